// The picture loader: an allow-list of readers (our own PNG, TIFF, PNM and Autodesk readers,
// GraphicsMagick coders for the rest, stb_image for Photoshop files, the engine for JPEG), chosen by
// extension and then by content.
#include "PictureLoader.h"

#include "SourceMetadata.h"

#include "Bitmap24.h"
#include "DirectReader.h"
#include "EngineError.h"
#include "JpegCodec.h"
#include "MagickReader.h"
#include "PageCount.h"
#include "PngReader.h"
#include "PnmReader.h"
#include "TJPEGImage.h"
#include "TiffReader.h"

#include <stb/stb_image.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace vantorel {

namespace {

enum class ReaderKind { kJpeg, kMagick, kPsd, kAutodesk, kUnsupported };

struct Reader {
    const char* extensions; // ";"-separated, lower case
    ReaderKind kind;
    const char* coder; // the GraphicsMagick coder, forced by its prefix
    PictureFormatKind format;
    const char* name; // the open dialog's description
    bool byContent;   // may be chosen by the file's first bytes
};

// The formats offered, in the order of the open dialog. Only the coders named here stay registered
// in GraphicsMagick (scripting, vector, text, network and PostScript coders are removed at start),
// and each is handed only data that starts with its own format's signature. EPS is listed but not
// read: PostScript is a program, and running one from a picture file is not safe.
const Reader kReaders[] = {
    {"jpg;jpeg;jpe;jfif", ReaderKind::kJpeg, "JPEG", PictureFormatKind::kJpeg,
     "JPEG Image Files (JPG, JPEG, JPE, JFIF)", true},
    {"bmp;dib;rle", ReaderKind::kMagick, "BMP", PictureFormatKind::kBmp, "Bitmaps (BMP, DIB, RLE)", true},
    {"png", ReaderKind::kMagick, "PNG", PictureFormatKind::kPng, "Portable Network Graphic (PNG)", true},
    {"tif;tiff;fax", ReaderKind::kMagick, "TIFF", PictureFormatKind::kTiff, "Tagged Image File Format (TIFF, FAX)",
     true},
    {"gif", ReaderKind::kMagick, "GIF", PictureFormatKind::kGif, "Graphics Interchange Format (GIF)", true},
    {"pcx", ReaderKind::kMagick, "PCX", PictureFormatKind::kPcx, "Zsoft Paintbrush (PCX)", true},
    {"psd;pdd", ReaderKind::kPsd, "", PictureFormatKind::kPsd, "Adobe Photoshop (PSD, PDD)", true},
    {"pcd", ReaderKind::kMagick, "PCD", PictureFormatKind::kPcd, "Kodak PhotoCD (PCD)", false},
    {"psp", ReaderKind::kUnsupported, "", PictureFormatKind::kPsp, "Paint Shop Pro (PSP)", false},
    {"ppm;pgm;pbm", ReaderKind::kMagick, "PNM", PictureFormatKind::kPpm, "Portable Map Graphic (PPM, PGM, PBM)", true},
    {"sgi;rgb;bw", ReaderKind::kMagick, "SGI", PictureFormatKind::kSgi, "SGI Graphic (SGI, RGB, BW)", true},
    {"tga;win;vst;vda;icb", ReaderKind::kMagick, "TGA", PictureFormatKind::kTarga,
     "Truevision Targa (TGA, WIN, VST, VDA, ICB)", false},
    {"cut", ReaderKind::kMagick, "CUT", PictureFormatKind::kCut, "Dr. Halo (CUT)", false},
    {"rpf;rla", ReaderKind::kMagick, "RLA", PictureFormatKind::kRla, "Alias / Wavefront (RPF, RLA)", false},
    {"cel;pic", ReaderKind::kAutodesk, "", PictureFormatKind::kAutodesk, "Autodesk (CEL, PIC)", true},
    {"eps", ReaderKind::kUnsupported, "", PictureFormatKind::kEps, "Encapsulated Postscript (EPS)", false},
    {"webp", ReaderKind::kMagick, "WEBP", PictureFormatKind::kWebp, "WebP Image (WEBP)", true},
    {"heic;heif", ReaderKind::kMagick, "HEIC", PictureFormatKind::kHeic, "HEIF Image (HEIC, HEIF)", false},
    {"avif", ReaderKind::kMagick, "AVIF", PictureFormatKind::kAvif, "AV1 Image (AVIF)", false},
};

const Reader* ReaderForExtension(const QString& suffix) {
    const QString ext = suffix.toLower();
    for (const Reader& r : kReaders)
        if (QString::fromLatin1(r.extensions).split(';').contains(ext))
            return &r;
    return nullptr;
}

// The reader whose signature starts the data; BMP and JPEG are tried first, as the design says.
const Reader* ReaderForContent(const QByteArray& d) {
    const auto starts = [&](const char* magic, int size) { return d.startsWith(QByteArrayView(magic, size)); };
    const auto reader = [](PictureFormatKind f) -> const Reader* {
        for (const Reader& r : kReaders)
            if (r.format == f)
                return &r;
        return nullptr;
    };
    if (starts("BM", 2))
        return reader(PictureFormatKind::kBmp);
    if (starts("\xFF\xD8", 2))
        return reader(PictureFormatKind::kJpeg);
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return reader(PictureFormatKind::kPng);
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return reader(PictureFormatKind::kGif);
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return reader(PictureFormatKind::kTiff);
    if (starts("8BPS", 4))
        return reader(PictureFormatKind::kPsd);
    if (starts("\x19\x91", 2))
        return reader(PictureFormatKind::kAutodesk);
    if (starts("\x01\xDA", 2))
        return reader(PictureFormatKind::kSgi);
    if (d.size() >= 12 && starts("RIFF", 4) && d.mid(8, 4) == "WEBP")
        return reader(PictureFormatKind::kWebp);
    if (d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6')
        return reader(PictureFormatKind::kPpm);
    if (d.size() >= 128 && static_cast<std::uint8_t>(d[0]) == 0x0A && static_cast<std::uint8_t>(d[1]) <= 5 &&
        static_cast<std::uint8_t>(d[2]) == 1)
        return reader(PictureFormatKind::kPcx);
    return nullptr;
}

// The size that a PNG, GIF or BMP header states, so that a claim beyond the limits is refused with
// that reason before any reader (whose own limits give vaguer messages) sees the data.
std::optional<std::pair<long long, long long>> HeaderSize(const QByteArray& d) {
    const auto u8 = [&d](int i) { return static_cast<long long>(static_cast<std::uint8_t>(d[i])); };
    const auto be32 = [&](int i) { return u8(i) << 24 | u8(i + 1) << 16 | u8(i + 2) << 8 | u8(i + 3); };
    const auto le16 = [&](int i) { return u8(i) | u8(i + 1) << 8; };
    const auto le32 = [&](int i) {
        return static_cast<long long>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(le16(i) | le16(i + 2) << 16)));
    };
    if (d.size() >= 24 && d.startsWith("\x89PNG\r\n\x1a\n") && d.mid(12, 4) == "IHDR")
        return std::make_pair(be32(16), be32(20));
    if (d.size() >= 10 && d.startsWith("GIF8"))
        return std::make_pair(le16(6), le16(8));
    if (d.size() >= 26 && d.startsWith("BM")) {
        const long long header = le32(14);
        if (header == 12)
            return std::make_pair(le16(18), le16(20));
        if (header >= 40)
            return std::make_pair(le32(18), std::llabs(le32(22)));
    }
    return std::nullopt;
}

// The GraphicsMagick reader module, loaded and initialised on first use; throws when it cannot be.
const VantorelMagickReader& MagickReader() {
    struct Loaded {
        const VantorelMagickReader* reader = nullptr;
        std::string error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        // In lib/vantorel beside the program's folder: the installation's bin and lib, or the build
        // folder's program folders and its lib. Else wherever the system finds libraries.
        void* handle = nullptr;
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const std::filesystem::path module =
                program.parent_path().parent_path() / "lib/vantorel/libvantorel-magick.so";
            if (std::filesystem::exists(module, error))
                handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!handle)
            handle = ::dlopen("libvantorel-magick.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            l.error = std::string("the GraphicsMagick reader cannot be loaded") + (reason ? ": " : "") +
                      (reason ? reason : "");
            return l;
        }
        using Entry = const VantorelMagickReader* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "VantorelMagickReaderEntry"));
        const VantorelMagickReader* reader = entry ? entry() : nullptr;
        if (!reader || reader->Version != kVantorelMagickVersion) {
            l.error = "the GraphicsMagick reader module is of another version";
            return l;
        }
        reader->Initialize(kMaxPixels, kMaxSide);
        l.reader = reader;
        return l;
    }();
    if (!loaded.reader)
        throw EngineError(loaded.error);
    return *loaded.reader;
}

// The coder GraphicsMagick used is the one asked for, or one of its own variants.
bool SameCoder(const std::string& used, const std::string& asked) {
    static const char* const kFamilies[][6] = {{"PNM", "PPM", "PGM", "PBM", "PAM", nullptr},
                                               {"TIFF", "TIF", "PTIF", nullptr},
                                               {"TGA", "ICB", "VDA", "VST", nullptr},
                                               {"GIF", "GIF87", nullptr},
                                               {"PCD", "PCDS", nullptr},
                                               {"HEIC", "HEIF", "AVIF", nullptr},
                                               {"EPS", "EPT", "EPSF", "EPSI", nullptr}};
    if (used.rfind(asked, 0) == 0)
        return true; // numbered variants such as BMP3 or PNG24
    for (const auto& family : kFamilies) {
        bool hasUsed = false, hasAsked = false;
        for (const char* const* c = family; *c; ++c) {
            hasUsed = hasUsed || used == *c;
            hasAsked = hasAsked || asked == *c;
        }
        if (hasUsed && hasAsked)
            return true;
    }
    return false;
}

// Whether the data starts as the coder's format does. Formats without a signature (Targa, Dr. Halo,
// RLA) must at least not be text: scripts, drawings and PostScript are.
bool HasSignature(const QByteArray& d, const std::string& coder) {
    const auto starts = [&](const char* magic, int size) { return d.startsWith(QByteArrayView(magic, size)); };
    const auto u8 = [&d](int i) { return i < d.size() ? static_cast<std::uint8_t>(d[i]) : 0; };
    if (coder == "BMP")
        return starts("BM", 2);
    if (coder == "PNG")
        return starts("\x89PNG\r\n\x1A\n", 8);
    if (coder == "TIFF")
        return starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4);
    if (coder == "GIF")
        return starts("GIF87a", 6) || starts("GIF89a", 6);
    if (coder == "PCX")
        return d.size() >= 128 && u8(0) == 0x0A && u8(1) <= 5 && u8(2) <= 1;
    if (coder == "PCD")
        return d.size() >= 2048 + 4 && d.mid(2048, 4) == "PCD_";
    if (coder == "PNM")
        return d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7';
    if (coder == "SGI")
        return starts("\x01\xDA", 2);
    if (coder == "WEBP")
        return d.size() >= 12 && starts("RIFF", 4) && d.mid(8, 4) == "WEBP";
    if (coder == "HEIC" || coder == "AVIF")
        return d.size() >= 12 && d.mid(4, 4) == "ftyp";
    // Targa, Dr. Halo, RLA: a binary header.
    const int head = static_cast<int>(std::min<qsizetype>(d.size(), 32));
    int text = 0;
    for (int i = 0; i < head; ++i) {
        const std::uint8_t c = u8(i);
        text += (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c >= 0xC2;
    }
    return head >= 18 && text < head;
}

// GraphicsMagick's message in words a person can act on: "damaged GIF file: corrupt image" rather
// than "Magick: Corrupt image () reported by coders/gif.c:404 (DecodeImage)".
std::string PlainMagickMessage(std::string message, const char* coder) {
    if (message.rfind("Magick: ", 0) == 0)
        message.erase(0, 8);
    if (const std::size_t at = message.find(" reported by "); at != std::string::npos)
        message.erase(at);
    for (std::size_t at; (at = message.find("()")) != std::string::npos;)
        message.erase(at, 2);
    while (!message.empty() && (message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "the reader gave no reason";
    std::string lower = message;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    static const char* const kDamage[] = {"corrupt", "improper",         "unexpected end", "insufficient", "truncat",
                                          "invalid", "negative or zero", "premature",      "bad"};
    for (const char* word : kDamage)
        if (lower.find(word) != std::string::npos)
            return std::string("damaged ") + coder + " file: " + message;
    return std::string("cannot read the ") + coder + " file: " + message;
}

QImage ReadWithMagick(const QByteArray& data, const char* coder, int& bits, ImageFileInfo& info) {
    const VantorelMagickReader& magick = MagickReader();
    if (!HasSignature(data, coder))
        throw EngineError(std::string("the content is not ") + coder + " data");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    // GraphicsMagick recognises content by itself whatever coder is asked for: content that looks
    // like another format is read only by that format's own reader, and never when that format is
    // not on the list (scripts and vector drawings above all).
    const char* detected = magick.Detect(bytes, size);
    if (detected && !SameCoder(detected, coder))
        throw EngineError(std::string("the content is ") + detected + ", not " + coder);
    // A header of no size is left to the reader (some GIFs state a screen of 0 x 0).
    if (const auto claimed = HeaderSize(data); claimed && claimed->first > 0 && claimed->second > 0)
        CheckPictureSize(claimed->first, claimed->second);
    char message[512] = "";
    long long pingedWidth = 0, pingedHeight = 0;
    VantorelMagickImage* handle = nullptr;
    switch (magick.Read(bytes, size, coder, &pingedWidth, &pingedHeight, &handle, message, sizeof message)) {
    case kVantorelMagickOk:
        break;
    case kVantorelMagickSizeRefused:
        CheckPictureSize(pingedWidth, pingedHeight);
        throw EngineError("the picture has no pixels"); // not reached: the limits are the same
    case kVantorelMagickTooLarge:
        // The reader's own memory limit (its disk is off) said no: say it in our words.
        throw EngineError("the picture is too large to read (" + std::to_string(pingedWidth) + " x " +
                          std::to_string(pingedHeight) + " pixels need more than the reader's 1 GiB of memory)");
    default:
        throw EngineError(PlainMagickMessage(message, coder));
    }
    const std::unique_ptr<VantorelMagickImage, void (*)(VantorelMagickImage*)> image(handle, magick.Release);
    char used[64] = "";
    long long width = 0, height = 0;
    int alpha = 0;
    magick.Describe(image.get(), used, sizeof used, &width, &height, &alpha, &bits);
    if (!SameCoder(used, coder))
        throw EngineError(std::string("the content is ") + used + ", not " + coder);
    CheckPictureSize(width, height);
    // The camera's data and the colour profile, as GraphicsMagick's coder found them.
    for (const char* name : {"EXIF", "ICC"}) {
        const std::size_t length = magick.Profile(image.get(), name, nullptr, 0);
        if (length == 0 || length > (16u << 20))
            continue;
        std::string profile(length, '\0');
        magick.Profile(image.get(), name, reinterpret_cast<unsigned char*>(profile.data()), length);
        if (name[0] == 'E') {
            info.ExifTiff = ExifTiffOf(std::move(profile));
            if (info.ExifTiff.empty())
                info.MetadataProblem = "its EXIF data is damaged";
        } else
            info.IccProfile.assign(profile.begin(), profile.end());
    }
    QImage out = MakeBitmap24(static_cast<int>(width), static_cast<int>(height));
    if (out.isNull())
        throw EngineError("not enough memory for the picture");
    std::vector<std::uint8_t> row(alpha ? static_cast<std::size_t>(width) * 4 : 0);
    for (int y = 0; y < static_cast<int>(height); ++y) {
        std::uint8_t* target = out.scanLine(y);
        if (magick.Row(image.get(), y, static_cast<int>(width), alpha, alpha ? row.data() : target, message,
                       sizeof message) != kVantorelMagickOk)
            throw EngineError(PlainMagickMessage(message, coder));
        if (!alpha)
            continue;
        for (int x = 0; x < static_cast<int>(width); ++x) {
            const std::uint8_t* p = row.data() + 4 * x;
            for (int c = 0; c < 3; ++c) // transparency composed over white
                target[3 * x + c] = static_cast<std::uint8_t>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
        }
    }
    return out;
}

QImage ReadPsd(const QByteArray& data, int& bits) {
    // stb_image holds other decoders too; only Photoshop data reaches it.
    if (!data.startsWith("8BPS"))
        throw EngineError("the content is not a Photoshop file");
    int width = 0, height = 0, channels = 0;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.constData());
    if (!stbi_info_from_memory(bytes, data.size(), &width, &height, &channels))
        throw EngineError(std::string("not a readable Photoshop file: ") + stbi_failure_reason());
    CheckPictureSize(width, height);
    stbi_uc* rgb = stbi_load_from_memory(bytes, data.size(), &width, &height, &channels, 3);
    if (!rgb)
        throw EngineError(std::string("not a readable Photoshop file: ") + stbi_failure_reason());
    QImage out = MakeBitmap24(width, height);
    for (int y = 0; !out.isNull() && y < height; ++y) {
        const stbi_uc* in = rgb + static_cast<std::size_t>(y) * width * 3;
        std::uint8_t* target = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            target[3 * x] = in[3 * x + 2];
            target[3 * x + 1] = in[3 * x + 1];
            target[3 * x + 2] = in[3 * x];
        }
    }
    stbi_image_free(rgb);
    if (out.isNull())
        throw EngineError("not enough memory for the picture");
    bits = 8 * channels;
    return out;
}

// Autodesk Animator cels: a 32-byte header (0x9119, width, height, offsets, depth 8, no
// compression), a 256-entry palette of 6-bit values, then one byte per pixel.
QImage ReadAutodesk(const QByteArray& data, int& bits) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto u16 = [&](int at) { return d[at] | d[at + 1] << 8; };
    if (data.size() < 32 + 768 || u16(0) != 0x9119)
        throw EngineError("not an Autodesk cel");
    const int width = u16(2), height = u16(4);
    if (d[10] != 8 || d[11] != 0)
        throw EngineError("unsupported Autodesk cel (only 8-bit uncompressed cels are read)");
    CheckPictureSize(width, height);
    if (data.size() < 32 + 768 + static_cast<long long>(width) * height)
        throw EngineError("the Autodesk cel is truncated");
    QImage out = MakeBitmap24(width, height);
    if (out.isNull())
        throw EngineError("not enough memory for the picture");
    const std::uint8_t* palette = d + 32;
    const std::uint8_t* pixels = palette + 768;
    const auto level = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, (v & 63) * 255 / 63)); };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* c = palette + 3 * pixels[static_cast<std::size_t>(y) * width + x];
            target[3 * x] = level(c[2]);
            target[3 * x + 1] = level(c[1]);
            target[3 * x + 2] = level(c[0]);
        }
    }
    bits = 8;
    return out;
}

QImage ReadJpeg(const QByteArray& data, bool preview, int previewWidth, int previewHeight, ImageFileInfo& info,
                int& bits) {
    TJPEGImage engine;
    engine.LoadFromBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
    if (preview && previewWidth > 0 && previewHeight > 0)
        info.ReducedPreview = engine.ChooseScale(previewWidth, previewHeight);
    QImage picture = engine.GetBitmap();
    bits = engine.Data()->Grayscale ? 8 : 24;
    if (info.ReducedPreview) {
        // The record tells the picture's own size, not the preview's (turned as the preview is).
        int w = engine.Data()->Width, h = engine.Data()->Height;
        if (picture.width() != picture.height() && (picture.width() > picture.height()) != (w > h))
            std::swap(w, h);
        info.Width = w;
        info.Height = h;
    }
    if (preview && engine.HasExif())
        info.FormatName = "JPEG/EXIF compliant";
    return picture;
}

// The file being read: its first bytes to choose and check a reader by, its whole content for the
// readers that take it in memory (read once, when first needed), and the open file itself for the
// direct readers, which stream it and never hold it whole.
class PictureSource {
public:
    explicit PictureSource(QFile& file) : m_file(file) {}

    // Enough for every signature and header size the loader checks (PhotoCD's sits at 2048).
    const QByteArray& Head() {
        if (!m_headRead) {
            m_head = m_all.isEmpty() && m_file.seek(0) ? m_file.read(4096) : m_all.left(4096);
            m_headRead = true;
        }
        return m_head;
    }
    const QByteArray& All() {
        if (!m_allRead) {
            if (m_file.seek(0))
                m_all = m_file.readAll();
            m_allRead = true;
        }
        return m_all;
    }
    // The file at its start.
    QFile& Stream() {
        if (!m_file.seek(0))
            throw EngineError("cannot read: " + m_file.errorString().toStdString());
        return m_file;
    }

private:
    QFile& m_file;
    QByteArray m_head;
    QByteArray m_all;
    bool m_headRead = false;
    bool m_allRead = false;
};

// The formats with a reader of the loader's own. The checks GraphicsMagick's path makes before its
// reader sees the data come first: the format's signature and a header's size claim within the
// limits. Nothing when the format has no direct reader, or when its reader leaves this variant to
// GraphicsMagick.
std::optional<QImage> ReadDirect(const std::string& coder, PictureSource& source, int& bits,
                                 std::vector<std::string>& warnings) {
    DirectPicture (*reader)(QFile&) = coder == "PNG"    ? ReadPng
                                      : coder == "TIFF" ? ReadTiff
                                      : coder == "PNM"  ? ReadPnm
                                                        : nullptr;
    if (!reader)
        return std::nullopt;
    const QByteArray& head = source.Head();
    if (!HasSignature(head, coder))
        throw EngineError("the content is not " + coder + " data");
    if (const auto claimed = HeaderSize(head); claimed && claimed->first > 0 && claimed->second > 0)
        CheckPictureSize(claimed->first, claimed->second);
    try {
        DirectPicture picture = reader(source.Stream());
        bits = picture.BitsPerPixel;
        for (std::string& warning : picture.Warnings)
            warnings.push_back(std::move(warning));
        return std::move(picture.Bitmap);
    } catch (const UnsupportedVariant&) {
        return std::nullopt;
    }
}

QImage ReadWith(const Reader& r, PictureSource& source, bool direct, bool preview, int pw, int ph, ImageFileInfo& info,
                int& bits) {
    switch (r.kind) {
    case ReaderKind::kJpeg:
        return ReadJpeg(source.All(), preview, pw, ph, info, bits);
    case ReaderKind::kMagick:
        if (direct)
            if (std::optional<QImage> picture = ReadDirect(r.coder, source, bits, info.Warnings))
                return std::move(*picture);
        return ReadWithMagick(source.All(), r.coder, bits, info);
    case ReaderKind::kPsd:
        return ReadPsd(source.All(), bits);
    case ReaderKind::kAutodesk:
        return ReadAutodesk(source.All(), bits);
    case ReaderKind::kUnsupported:
        if (r.format == PictureFormatKind::kEps)
            throw EngineError("format not supported: EPS files are not read (PostScript is a program, and running "
                              "one from a file is not safe)");
        break;
    }
    throw EngineError("format not supported");
}

QImage ReadTransferFile(const QString& fileName, ImageFileInfo& info) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError("cannot open: " + file.errorString().toStdString());
    const QByteArray head = file.read(8);
    if (head.size() < 8)
        throw EngineError("the transfer file is truncated");
    const auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(
            static_cast<std::uint8_t>(head[at]) | static_cast<std::uint8_t>(head[at + 1]) << 8 |
            static_cast<std::uint8_t>(head[at + 2]) << 16 | static_cast<std::uint8_t>(head[at + 3]) << 24);
    };
    const long long width = u32(0), height = u32(4);
    CheckPictureSize(width, height);
    QImage out = MakeBitmap24(static_cast<int>(width), static_cast<int>(height));
    if (out.isNull())
        throw EngineError("not enough memory for the picture");
    QByteArray row;
    for (int y = 0; y < height; ++y) {
        row = file.read(width * 4);
        if (row.size() < width * 4)
            throw EngineError("the transfer file is truncated");
        std::uint8_t* target = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) // the first three bytes in reverse order
                target[3 * x + c] = static_cast<std::uint8_t>(row[4 * x + 2 - c]);
    }
    file.close();
    QFile::remove(fileName);
    info.FileName.clear();
    info.FileSize = static_cast<std::int32_t>(width * height * 3);
    info.BitsPerPixel = 24;
    info.Created = info.LastWritten = QDateTime::currentDateTime();
    info.TimesRead = true;
    info.FormatIndex = PictureFormatKind::kBmp;
    info.FormatName = "Windows Bitmap";
    return out;
}

std::int32_t StoredSize(long long width, long long height, int bits) {
    const long long row = (width * bits + 7) / 8;
    return static_cast<std::int32_t>(std::min<long long>((row + 3) / 4 * 4 * height, INT32_MAX));
}

QImage LoadPicture(const QString& fileName, bool preview, ImageFileInfo& info, int previewHeight, int previewWidth,
                   bool direct) {
    info.Width = info.Height = info.FileSize = info.StoredSize = info.Size24 = info.BitsPerPixel = 0;
    info.FileName = fileName;
    info.ReadByContent = info.ReducedPreview = false;
    info.ExifTiff.clear();
    info.IccProfile.clear();
    info.MetadataProblem.clear();
    info.PageCount = 1;
    info.Warnings.clear();
    const std::string name = fileName.toStdString();
    const QFileInfo fileInfo(fileName);
    QImage picture;
    int bits = 0;
    try {
        // Checked before opening: opening a pipe waits for a writer, and a device never ends.
        struct stat status {};
        if (::stat(QFile::encodeName(fileName).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode))
            throw EngineError("not a regular file");
        if (IsTransferFileName(fileName)) {
            throw EngineError("a transfer file is read only when the program opens it, never as a named picture");
        } else {
            if (fileInfo.isDir())
                throw EngineError("it is a folder");
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw EngineError("cannot open: " + file.errorString().toStdString());
            info.FileSize = static_cast<std::int32_t>(std::min<qint64>(file.size(), INT32_MAX));
            info.Created =
                (fileInfo.birthTime().isValid() ? fileInfo.birthTime() : fileInfo.lastModified()).toLocalTime();
            info.LastWritten = fileInfo.lastModified().toLocalTime();
            info.TimesRead = true;
            PictureSource source(file);
            const Reader* byName = ReaderForExtension(fileInfo.suffix());
            std::string firstError;
            const Reader* used = nullptr;
            if (byName) {
                try {
                    picture = ReadWith(*byName, source, direct, preview, previewWidth, previewHeight, info, bits);
                    used = byName;
                } catch (const std::exception& e) {
                    firstError = e.what();
                }
            }
            if (!used) {
                const Reader* byContent = ReaderForContent(source.Head());
                if (byContent && byContent != byName && byContent->byContent) {
                    try {
                        picture =
                            ReadWith(*byContent, source, direct, preview, previewWidth, previewHeight, info, bits);
                        used = byContent;
                        info.ReadByContent = true;
                    } catch (const std::exception& e) {
                        // The content tells what the file is: its reader's reason is the one to give
                        // (a damaged PNG named .jpg is not "not a JPEG file").
                        firstError = e.what();
                    }
                }
            }
            if (!used)
                throw EngineError(firstError.empty() ? "format not supported" : firstError);
            info.FormatIndex = used->format;
            // The formats read directly carry their data in chunks or tags of their own.
            if (info.ExifTiff.empty() && info.IccProfile.empty() &&
                (used->format == PictureFormatKind::kPng || used->format == PictureFormatKind::kWebp ||
                 used->format == PictureFormatKind::kTiff)) {
                SourceMetadata metadata = ReadSourceMetadata(fileName, used->format);
                info.ExifTiff = std::move(metadata.Exif);
                info.IccProfile = std::move(metadata.Icc);
                info.MetadataProblem = std::move(metadata.Problem);
            }
            if (info.FormatName.isEmpty())
                info.FormatName = QString::fromLatin1(used->name).left(40);
            // Only the first page or frame is read; the others are counted, not decoded.
            info.PageCount = CountPages(file, used->format);
        }
    } catch (const EngineError& e) {
        throw EngineError("Cannot read " + name + ": " + e.what());
    }
    info.KnownFormat = info.FormatIndex != PictureFormatKind::kUnknown;
    if (!info.ReducedPreview) {
        info.Width = picture.width();
        info.Height = picture.height();
    }
    info.BitsPerPixel = info.FormatIndex == PictureFormatKind::kGif ? std::min(bits, 8) : bits;
    info.StoredSize = StoredSize(info.Width, info.Height, info.BitsPerPixel);
    info.Size24 = StoredSize(info.Width, info.Height, 24);
    if (info.FileSize > 0) {
        info.Ratio = static_cast<float>(info.StoredSize) / info.FileSize;
        info.Ratio24 = static_cast<float>(info.Size24) / info.FileSize;
    }
    if (static_cast<long long>(info.Width) * info.Height > 0)
        info.FileBitsPerPixel =
            static_cast<float>(info.FileSize * 8.0 / (static_cast<double>(info.Width) * info.Height));
    return picture;
}

} // namespace

QImage LoadPictureWithInfo(const QString& fileName, bool preview, ImageFileInfo& info, int previewHeight,
                           int previewWidth) {
    return LoadPicture(fileName, preview, info, previewHeight, previewWidth, true);
}

QImage LoadPictureWithInfoByGraphicsMagick(const QString& fileName, ImageFileInfo& info) {
    return LoadPicture(fileName, false, info, 0, 0, false);
}

bool IsTransferFileName(const QString& fileName) {
    return fileName.endsWith(".pskwk", Qt::CaseInsensitive);
}

QImage LoadTransferFile(const QString& fileName, ImageFileInfo& info) {
    info = ImageFileInfo{};
    try {
        struct stat status {};
        if (::stat(QFile::encodeName(fileName).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            throw EngineError("not a regular file");
        QImage picture = ReadTransferFile(fileName, info);
        info.KnownFormat = true;
        info.Width = picture.width();
        info.Height = picture.height();
        info.StoredSize = info.Size24 = StoredSize(info.Width, info.Height, 24);
        return picture;
    } catch (const EngineError& e) {
        throw EngineError("Cannot read " + fileName.toStdString() + ": " + e.what());
    }
}

bool IsPictureFileName(const QString& fileName) {
    if (IsTransferFileName(fileName))
        return false; // transfer files are deleted when read: never taken from a folder
    const Reader* r = ReaderForExtension(QFileInfo(fileName).suffix());
    return r && r->kind != ReaderKind::kUnsupported;
}

QString PictureFileFilter() {
    QStringList all, entries;
    for (const Reader& r : kReaders) {
        QStringList masks;
        for (const QString& ext : QString::fromLatin1(r.extensions).split(';'))
            masks << "*." + ext;
        all << masks;
        entries << QString::fromLatin1(r.name) << masks.join(';');
    }
    return "All supported formats|" + all.join(';') + "|" + entries.join('|');
}

} // namespace vantorel
