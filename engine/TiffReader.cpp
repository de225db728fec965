// The TIFF reader: libtiff decodes scanlines or tiles of raw samples through callbacks on the open
// file (no mapping, so memory stays at the bitmap plus one strip's or tile's buffers); tables turn
// them into blue-green-red rows.
#include "TiffReader.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

namespace {

// libtiff's largest single allocation, and the largest tile read directly: beyond the buffers of
// any real file, small beside a picture's bitmap.
constexpr tmsize_t kMaxLibraryAllocation = 64 << 20;
// A tile larger than this is refused as unsupported before its buffer is allocated.
constexpr tmsize_t kMaxTileBytes = 16 << 20;

// The client handle given to TIFFClientOpenExt is the caller's QFile, and every callback casts it
// back.
QFile& FileOf(thandle_t handle) {
    return *static_cast<QFile*>(handle);
}

// Reads from the file's current position, which SeekProc sets. QFile::read returns -1 on error,
// and libtiff takes that as failure.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    return FileOf(handle).read(static_cast<char*>(buffer), size);
}

// Writing always fails, since the file is opened read-only.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

// The target is computed in signed 64 bits from the start, the current position or the end. A
// negative target or a failed seek returns all ones, which is libtiff's failure value.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    QFile& file = FileOf(handle);
    const qint64 base = whence == SEEK_CUR ? file.pos() : whence == SEEK_END ? file.size() : 0;
    const qint64 target = base + static_cast<qint64>(offset);
    if (target < 0 || !file.seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}

// Closing does nothing: the QFile belongs to the caller and stays open after TIFFClose.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<toff_t>(FileOf(handle).size());
}

// Returning 0 declines mapping, so libtiff reads through ReadProc; the "m" in ReadTiff's open mode
// asks for no mapping as well.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's first error of this file (its words, without the function that raised it); warnings
// are not shown.
int KeepError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    // `user` is ReadTiff's message string. Only the first error is kept, and vsnprintf cuts it to
    // 511 characters. Returning 1 tells libtiff the message was handled.
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        *message = text;
    }
    return 1;
}

// Warnings are discarded unread.
int DropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Deleters let unique_ptr close the TIFF handle and free the options on every exit, including
// throws.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What the reader handles, from the first directory's tags.
struct Layout {
    // Width and height stay 0 when their tags are absent, because TIFFGetField leaves them
    // untouched. The other fields are filled with libtiff's defaults.
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    bool alpha = false;
};

Layout ReadLayout(TIFF* tiff) {
    Layout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    // The size is checked straight after the dimensions are read, before any bitmap is made.
    CheckPictureSize(l.width, l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric))
        throw UnsupportedVariant("no photometric interpretation");
    const bool rgb = l.photometric == PHOTOMETRIC_RGB;
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    if (!rgb && !palette && l.photometric != PHOTOMETRIC_MINISBLACK && l.photometric != PHOTOMETRIC_MINISWHITE)
        throw UnsupportedVariant("photometric interpretation " + std::to_string(l.photometric));
    // Extra samples are those beyond the colour channels. RGB with 4 samples or grey with 2 gives
    // one extra, which is read as alpha. Palettes may have none, and more than one extra is
    // refused.
    const int colours = rgb ? 3 : 1;
    const int extra = l.samples - colours;
    if (extra < 0 || extra > 1 || (extra == 1 && palette))
        throw UnsupportedVariant("extra samples");
    if (extra == 1) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        // Unspecified extra samples are taken as unassociated alpha, as GraphicsMagick takes them.
        if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count != 1 ||
            kinds[0] == EXTRASAMPLE_ASSOCALPHA)
            throw UnsupportedVariant("associated alpha or undeclared extra samples");
        l.alpha = true;
    }
    // Planar configuration matters only when there is more than one sample per pixel.
    if (l.samples > 1 && l.planar != PLANARCONFIG_CONTIG)
        throw UnsupportedVariant("separate planes");
    // The void sample format is read as unsigned integers.
    if (l.format != SAMPLEFORMAT_UINT && l.format != SAMPLEFORMAT_VOID)
        throw UnsupportedVariant("sample format");
    // Every kind may have 8 or 16 bits. Only one-channel grey or palette pictures without alpha
    // may have 1, 2 or 4 bits, and those go through the lookup table. A 16-bit palette is refused
    // because the table holds 256 entries.
    const bool depthRead =
        l.bits == 8 || l.bits == 16 || (!rgb && !l.alpha && (l.bits == 1 || l.bits == 2 || l.bits == 4));
    if (!depthRead || (palette && l.bits == 16))
        throw UnsupportedVariant("bits per sample");
    // A codec missing from this libtiff would only fail at the first read, so it is refused here
    // with the other checks. Old-style JPEG is refused in every build.
    if (!TIFFIsCODECConfigured(l.compression) || l.compression == COMPRESSION_OJPEG)
        throw UnsupportedVariant("compression");
    return l;
}

// Turns rows of raw samples into bitmap rows and gathers the flags that class the picture.
class SampleConverter {
public:
    SampleConverter(TIFF* tiff, const Layout& layout) : m_layout(layout), m_narrow(NarrowTable16()) {
        // max is the largest sample value, capped at 8 bits: 15 at 4 bits, 255 at 8, and also 255
        // at 16, where no table is built.
        const unsigned max = (1u << std::min<unsigned>(layout.bits, 8)) - 1;
        const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
        if (layout.photometric == PHOTOMETRIC_PALETTE) {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            // libtiff returns pointers into its own colour map, 2^bits entries per channel, valid
            // while the TIFF is open. Only entries 0..max are read.
            if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &r, &g, &b))
                throw EngineError("the TIFF data is damaged (a palette picture without a colour map)");
            // Some writers store the map's levels as 0..255: a map without a level above 255 is taken
            // as such and shifted into 16 bits, as GraphicsMagick does (so 255 reads as 254).
            const bool narrowMap = std::all_of(r, r + max + 1, [](unsigned v) { return v < 256; }) &&
                                   std::all_of(g, g + max + 1, [](unsigned v) { return v < 256; }) &&
                                   std::all_of(b, b + max + 1, [](unsigned v) { return v < 256; });
            // For a narrow map, 255 becomes 65280 before narrowing.
            const auto wide = [narrowMap](unsigned v) { return narrowMap ? v << 8 : v; };
            // All 256 entries start as opaque white, so an index beyond the map still reads four
            // valid bytes. Their flags are all set, so they never clear the picture's flags.
            m_entries.assign(4 * 256, 255);
            m_entryFlags.assign(256, kAllPixelFlags);
            for (unsigned i = 0; i <= max; ++i) {
                const unsigned red = wide(r[i]), green = wide(g[i]), blue = wide(b[i]);
                std::uint8_t* e = m_entries.data() + 4 * i;
                // Stored as blue, green, red to match the bitmap rows; the alpha byte keeps its
                // 255.
                e[0] = m_narrow[blue];
                e[1] = m_narrow[green];
                e[2] = m_narrow[red];
                m_entryFlags[i] = PixelFlags(red, green, blue, true, 65535);
                // m_mapFlags ends as the AND over every map entry, used or not, and Class reports
                // it for palettes.
                m_mapFlags &= m_entryFlags[i];
            }
        } else if (layout.bits <= 8 && layout.photometric != PHOTOMETRIC_RGB && !layout.alpha) {
            m_entries.assign(4 * 256, 255);
            m_entryFlags.assign(256, kAllPixelFlags);
            for (unsigned i = 0; i <= max; ++i) {
                // Levels are spread over 0..255. At 2 bits, max is 3, so index 1 gives 85 and
                // index 2 gives 170; for min-is-white, index 0 gives 255.
                const unsigned level = (inverted ? max - i : i) * 255 / max;
                std::fill_n(m_entries.data() + 4 * i, 3, static_cast<std::uint8_t>(level));
                m_entryFlags[i] = PixelFlags(level, level, level, true, 255);
            }
        }
    }

    // Takes count pixels of samples. target receives three bytes per pixel, in blue, green, red
    // order, and bgra is a scratch row of at least count * 4 bytes.
    void Convert(const std::uint8_t* samples, int count, std::uint8_t* target, std::uint8_t* bgra) {
        const Layout& l = m_layout;
        // 8-bit RGB without alpha is swapped straight into the target with no scratch row and no
        // alpha.
        if (l.photometric == PHOTOMETRIC_RGB && l.bits == 8 && !l.alpha) {
            const std::uint8_t* p = samples;
            for (int i = 0; i < count; ++i, p += 3) {
                target[3 * i] = p[2];
                target[3 * i + 1] = p[1];
                target[3 * i + 2] = p[0];
            }
            // Once a row clears the grey flag, later rows are no longer examined.
            if (m_flags & kGreyPixel)
                m_flags &= RowFlags24(samples, count);
            return;
        }
        unsigned flags = kAllPixelFlags;
        std::uint8_t* q = bgra;
        if (!m_entries.empty()) {
            // Indices are packed high bit first in each byte. At 2 bits, pixel 5 starts at bit 10:
            // byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
            const unsigned depth = l.bits, mask = (1u << depth) - 1;
            for (int i = 0; i < count; ++i, q += 4) {
                const unsigned bit = static_cast<unsigned>(i) * depth;
                const unsigned index = samples[bit >> 3] >> (8 - depth - (bit & 7)) & mask;
                std::copy_n(m_entries.data() + 4 * index, 4, q);
                flags &= m_entryFlags[index];
            }
        } else {
            // This path handles 16-bit pictures of every kind except palette, 8-bit RGB with
            // alpha, and 8-bit grey with alpha.
            const bool wide = l.bits == 16;
            const unsigned max = wide ? 65535 : 255;
            const bool inverted = l.photometric == PHOTOMETRIC_MINISWHITE;
            const int channels = l.samples;
            const auto* wideSamples = reinterpret_cast<const std::uint16_t*>(samples);
            // 16-bit samples are read as whole words from the buffer, which ReadTiff keeps 2-byte
            // aligned.
            const auto at = [&](int i) -> unsigned { return wide ? wideSamples[i] : samples[i]; };
            for (int i = 0, s = 0; i < count; ++i, s += channels, q += 4) {
                // Alpha is the last sample of each pixel; without an alpha channel it is full.
                unsigned r = at(s), g = r, b = r, a = max;
                if (l.photometric == PHOTOMETRIC_RGB) {
                    g = at(s + 1);
                    b = at(s + 2);
                } else if (inverted) {
                    r = g = b = max - r;
                }
                if (l.alpha)
                    a = at(s + channels - 1);
                // Flags are judged on the full-depth values before narrowing, and a pixel counts
                // as opaque only when its alpha is at the maximum.
                flags &= PixelFlags(r, g, b, a == max, max);
                if (wide) {
                    r = m_narrow[r];
                    g = m_narrow[g];
                    b = m_narrow[b];
                    a = m_narrow[a];
                }
                q[0] = static_cast<std::uint8_t>(b);
                q[1] = static_cast<std::uint8_t>(g);
                q[2] = static_cast<std::uint8_t>(r);
                q[3] = static_cast<std::uint8_t>(a);
            }
        }
        m_flags &= flags;
        // The BGRA scratch row is then placed into the target's three-byte pixels.
        PlaceOverWhite(bgra, count, target, 1);
    }

    // GraphicsMagick holds palette pictures as their colour map (of 2^bits entries), takes grey ones
    // as grey by their kind, and classes RGB ones by their pixels.
    PixelClass Class() const {
        PixelClass c;
        c.Alpha = m_layout.alpha;
        c.Opaque = (m_flags & kOpaquePixel) != 0;
        if (m_layout.photometric == PHOTOMETRIC_PALETTE) {
            c.Mapped = true;
            // A 4-bit palette, for example, gives MapSize 16.
            c.MapSize = 1 << m_layout.bits;
            c.Grey = (m_mapFlags & kGreyPixel) != 0;
            c.Bilevel = (m_mapFlags & kBilevelPixel) != 0;
        } else if (m_layout.photometric != PHOTOMETRIC_RGB) {
            c.Bilevel = m_layout.bits == 1; // grey by their kind: black and white only at one bit
        } else {
            c.Grey = (m_flags & kGreyPixel) != 0;
            c.Bilevel = (m_flags & kBilevelPixel) != 0;
        }
        return c;
    }

private:
    Layout m_layout;
    // Indexed by a 16-bit level; it gives the 8-bit level stored in the bitmap.
    const std::uint8_t* m_narrow;
    std::vector<std::uint8_t> m_entries; // palette entries or grey levels up to 8 bits: blue, green, red, alpha
    // The flags of each table entry, ANDed into the row's flags whenever a pixel uses that entry.
    std::vector<unsigned> m_entryFlags;
    unsigned m_mapFlags = kAllPixelFlags;
    // The AND of the flags of every pixel converted so far; it starts with all flags set.
    unsigned m_flags = kAllPixelFlags;
};

// `what` happened, with libtiff's reason when it gave one.
[[noreturn]] void Fail(const std::string& message, const char* what) {
    // With a reason, the message reads as "the TIFF data is damaged (reason)".
    throw EngineError(message.empty() ? std::string(what) : std::string(what) + " (" + message + ")");
}

} // namespace

DirectPicture ReadTiff(QFile& file) {
    // Declared before the TIFF handle so that it outlives it: the error handler may write into it
    // until TIFFClose.
    std::string message;
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw EngineError("not enough memory for the picture");
    // Caps every single allocation libtiff makes for this file at 64 MB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
    // The callbacks read from the current position, and the picture must be read from the file's
    // start.
    if (!file.seek(0))
        throw EngineError("cannot read the file");
    // The file's name appears only in libtiff's messages.
    const QByteArray name = QFileInfo(file.fileName()).fileName().toLocal8Bit();
    // "r" opens read-only and "m" turns off mapping. owner is declared after options, so the TIFF
    // is closed before the options are freed.
    const std::unique_ptr<TIFF, TiffCloser> owner(TIFFClientOpenExt(name.constData(), "rm", &file, ReadProc, WriteProc,
                                                                    SeekProc, CloseProc, SizeProc, MapProc, UnmapProc,
                                                                    options.get()));
    TIFF* tiff = owner.get();
    if (!tiff)
        Fail(message, "not a readable TIFF file");
    const Layout layout = ReadLayout(tiff);
    SampleConverter converter(tiff, layout);
    const int width = static_cast<int>(layout.width), height = static_cast<int>(layout.height);
    // One BGRA scratch row of the full width serves both strips and tiles, since a tile's used
    // columns never exceed the width.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);

    if (TIFFIsTiled(tiff)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        // TIFFTileRowSize is the byte count of one row of a tile, so row r of the tile starts at r
        // * rowBytes.
        const tmsize_t tileBytes = TIFFTileSize(tiff), rowBytes = TIFFTileRowSize(tiff);
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || rowBytes <= 0)
            Fail(message, "the TIFF data is damaged: no tile size");
        if (tileBytes > kMaxTileBytes)
            throw UnsupportedVariant("tiles over 16 MB");
        QImage out = NewBitmap(width, height);
        // 16-bit samples are read as such: the buffer is kept aligned for them.
        std::vector<std::uint16_t> tile(static_cast<std::size_t>(tileBytes) / 2 + 1);
        auto* tileData = reinterpret_cast<std::uint8_t*>(tile.data());
        // Each tile is read whole and then clipped at the picture's edges. With a width of 1000
        // and tiles 256 wide, the last column of tiles starts at 768 and uses 232 columns.
        for (std::uint32_t y = 0; y < layout.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
                if (TIFFReadTile(tiff, tileData, x, y, 0, 0) < 0)
                    Fail(message, "the TIFF data is damaged");
                const int rows = static_cast<int>(std::min(tileHeight, layout.height - y));
                const int columns = static_cast<int>(std::min(tileWidth, layout.width - x));
                for (int r = 0; r < rows; ++r)
                    converter.Convert(tileData + r * rowBytes, columns,
                                      out.scanLine(static_cast<int>(y) + r) + 3 * static_cast<std::ptrdiff_t>(x),
                                      bgra.data());
            }
        }
        // The bitmap is returned with the bits per pixel of the class the converter gathered over
        // all pixels.
        return {out, converter.Class().BitsPerPixel(), {}};
    }

    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes <= 0)
        Fail(message, "the TIFF data is damaged: no scanline size");
    QImage out = NewBitmap(width, height);
    // Sized and aligned like the tile buffer, so 16-bit samples can be read as words.
    std::vector<std::uint16_t> line(static_cast<std::size_t>(lineBytes) / 2 + 1);
    auto* lineData = reinterpret_cast<std::uint8_t*>(line.data());
    for (int y = 0; y < height; ++y) {
        // Rows are read in increasing order, as libtiff needs for compressed strips.
        if (TIFFReadScanline(tiff, lineData, static_cast<std::uint32_t>(y), 0) < 0)
            Fail(message, "the TIFF data is damaged");
        converter.Convert(lineData, width, out.scanLine(y), bgra.data());
    }
    return {out, converter.Class().BitsPerPixel(), {}};
}

} // namespace vantorel
