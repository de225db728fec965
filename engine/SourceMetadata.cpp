// Metadata of non-JPEG sources.
#include "SourceMetadata.h"

#include "ExifGlue.h"

#include <QFile>

#include <tiffio.h>
#include <zlib.h>

#include <cstdarg>
#include <cstring>
#include <memory>

namespace vantorel {

namespace {

// The cap serves three purposes. It is the largest chunk length read, the largest inflated iCCP
// size, and, times four, the largest single libtiff allocation.
constexpr std::uint32_t kMaxMetadataBytes = 16u << 20; // far beyond any real EXIF or profile

// Each byte passes through uint8_t so that a char with its top bit set cannot sign-extend into the
// high bits. For example, bytes 00 00 01 0D give 269; PNG chunk lengths are big-endian.
std::uint32_t Big32(const char* p) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 8 | static_cast<std::uint8_t>(p[3]);
}

// RIFF chunk lengths are little-endian, so bytes 0D 01 00 00 give 269.
std::uint32_t Little32(const char* p) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 8 | static_cast<std::uint8_t>(p[0]);
}

// zlib data of a PNG iCCP chunk, inflated.
bool Inflate(const std::string& compressed, std::vector<std::uint8_t>& out) {
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::vector<std::uint8_t> buffer(64 * 1024);
    int result = Z_OK;
    // Each pass inflates into the 64 KiB buffer and appends what was produced. Z_STREAM_END ends
    // with success; an error, or Z_BUF_ERROR when the input ends early, ends with failure. Passing
    // the cap forces Z_MEM_ERROR, which stops the loop and fails it.
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(buffer.size() - z.avail_out));
        if (out.size() > kMaxMetadataBytes)
            result = Z_MEM_ERROR;
    }
    // Reached on every path after a successful inflateInit, so zlib's state is always released.
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// After the 8-byte signature, each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte
// CRC. A short header or a failed skip ends the walk silently.
void ReadPngChunks(QFile& file, SourceMetadata& m) {
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return;
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return;
        const std::uint32_t length = Big32(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IEND")
            return; // eXIf may follow the pixels in files of older writers: read on to the end
        // A longer eXIf or iCCP falls through to the skip below, with no Problem set.
        if ((type == "eXIf" || type == "iCCP") && length <= kMaxMetadataBytes) {
            const QByteArray data = file.read(length);
            if (data.size() != static_cast<qsizetype>(length)) {
                m.Problem = "the " + type.toStdString() + " chunk is cut short";
                return;
            }
            if (type == "eXIf") {
                m.Exif = ExifTiffOf(data.toStdString());
                if (m.Exif.empty())
                    m.Problem = "the eXIf chunk holds no EXIF data";
            } else {
                // iCCP data holds the profile name, a null, a compression-method byte and then
                // zlib data. For "sRGB\0\0…", name is 4, the method byte sits at 5 and inflation
                // starts at 6.
                const qsizetype name = data.indexOf('\0');
                if (name < 0 || name + 2 > data.size() || data[name + 1] != 0 ||
                    !Inflate(data.mid(name + 2).toStdString(), m.Icc)) {
                    // Partial inflate output is discarded, so Icc never holds half a profile.
                    m.Icc.clear();
                    m.Problem = "the iCCP chunk is damaged";
                }
            }
            // The CRC is skipped, not checked. A failed skip shows up as a short read of the next
            // header.
            file.skip(4); // CRC
        } else if (!file.skip(static_cast<qint64>(length) + 4)) {
            return;
        }
    }
}

// The RIFF header is "RIFF", a 4-byte size and "WEBP". Each chunk that follows has a FourCC, a
// little-endian length and data padded to even length.
void ReadWebpChunks(QFile& file, SourceMetadata& m) {
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return;
        const std::uint32_t length = Little32(chunk.constData() + 4);
        const QByteArray type = chunk.left(4);
        if ((type == "EXIF" || type == "ICCP") && length <= kMaxMetadataBytes) {
            const QByteArray data = file.read(length);
            if (data.size() != static_cast<qsizetype>(length)) {
                m.Problem = "the " + type.toStdString() + " chunk is cut short";
                return;
            }
            if (type == "EXIF") {
                m.Exif = ExifTiffOf(data.toStdString());
                if (m.Exif.empty())
                    m.Problem = "the EXIF chunk holds no EXIF data";
            } else {
                // WebP's ICCP payload is the profile itself, uncompressed.
                m.Icc.assign(data.begin(), data.end());
            }
            // An odd length is followed by one pad byte; a length of 269 skips one more.
            if (length % 2)
                file.skip(1);
        } else if (!file.skip(static_cast<qint64>(length) + (length % 2))) {
            return;
        }
    }
}

// libtiff's messages for this file stay here: its global handlers may belong to another library
// loaded in the process (GraphicsMagick's throw exceptions that only its own calls can catch).
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) {
    // The message is dropped: nothing is printed and nothing is raised.
    return 1;
}

// Both handles carry their own release function, so the options and the open TIFF are freed on
// every return.
void ReadTiffProfile(const QString& path, SourceMetadata& m) {
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    if (!options)
        return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxMetadataBytes) * 4);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiff, nullptr);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
        TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options.get()), TIFFClose);
    if (!tiff)
        return;
    std::uint32_t length = 0;
    void* data = nullptr;
    // The pointer is into libtiff's memory, so the profile is copied before the TIFF is closed at
    // the end of scope.
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &length, &data) && data && length <= kMaxMetadataBytes)
        m.Icc.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
}

} // namespace

// The scan tries offsets 0 to 16 and returns from the first byte-order header found.
// "Exif\0\0II*\0…" matches at 6; HEIF's 4-byte offset followed by "Exif\0\0" matches at 10.
std::string ExifTiffOf(std::string data) {
    // What comes before the TIFF header: "Exif\0\0", or HEIF's four-byte offset (and "Exif\0\0").
    for (std::size_t at = 0; at <= 16 && at + 4 <= data.size(); ++at)
        if (data.compare(at, 4, std::string("II*\0", 4)) == 0 || data.compare(at, 4, std::string("MM\0*", 4)) == 0)
            return data.substr(at);
    return {};
}

SourceMetadata ReadSourceMetadata(const QString& path, PictureFormatKind format) {
    SourceMetadata m;
    try {
        if (format == PictureFormatKind::kTiff) {
            ReadTiffProfile(path, m);
            std::string problem;
            // When ExifOfTiffFile gives nothing, the text it put in problem is named instead.
            if (const auto exif = ExifOfTiffFile(QFile::encodeName(path).toStdString(), &problem))
                m.Exif = *exif;
            else
                m.Problem = "the TIFF file's EXIF data cannot be read: " + problem;
        } else if (format == PictureFormatKind::kPng || format == PictureFormatKind::kWebp) {
            QFile file(path);
            // A file that cannot be opened gives an empty record with no Problem.
            if (file.open(QIODevice::ReadOnly)) {
                if (format == PictureFormatKind::kPng)
                    ReadPngChunks(file, m);
                else
                    ReadWebpChunks(file, m);
            }
        }
    } catch (const std::exception&) {
        // Any std::exception, such as a failed allocation, discards everything read so far, not
        // just the failing part.
        m = SourceMetadata{};
        m.Problem = "not enough memory for the metadata";
    }
    return m;
}

} // namespace vantorel
