// The loader's own PNG, TIFF and PNM readers against GraphicsMagick: the same pixels and the same
// file record for every variant they read (files written here, by our own small writers where
// GraphicsMagick cannot write the variant, and by GraphicsMagick itself), GraphicsMagick still
// reading the variants they leave, size bombs refused before allocation and truncated files refused
// with the loader's messages.
#include "PictureLoader.h"
#include "PngReader.h"
#include "PnmReader.h"
#include "TiffReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <Magick++.h>
#include <tiffio.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using vantorel::ImageFileInfo;

namespace {

// --- pixel content ------------------------------------------------------------------------------

enum class Content { kColour, kGrey, kBilevel };

// Scrambles a position and a channel into a fixed number, so the writers and the checks all get
// the same varied levels without shared random state.
unsigned Hash(int x, int y, int channel) {
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
                 static_cast<unsigned>(channel + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ h >> 15;
}

// A level of 0..max: varied per channel, the same on every channel, or black and white only.
unsigned Level(Content content, int x, int y, int channel, unsigned max) {
    // Every channel of grey and bilevel content hashes as channel 0, so all its channels are
    // equal.
    const unsigned h = Hash(x, y, content == Content::kColour ? channel : 0);
    // Bilevel takes the low bit times max, so 0 or max only; otherwise the hash modulo max + 1,
    // e.g. max 3 and hash 10 give 2.
    return content == Content::kBilevel ? (h & 1) * max : h % (max + 1);
}

// Fully transparent, opaque and partly transparent pixels.
unsigned Alpha(int x, int y, unsigned max) {
    // Channel 7 keeps alpha apart from the colour channels, which hash as 0 to 3.
    const unsigned h = Hash(x, y, 7);
    // Hash modulo 3 picks fully transparent, fully opaque, or any level from 0 to max.
    return h % 3 == 0 ? 0 : h % 3 == 1 ? max : h % (max + 1);
}

// --- writers ------------------------------------------------------------------------------------

QByteArray BigEndian32(std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
}

std::uint32_t Crc32(const QByteArray& data) {
    // A bitwise CRC-32 that starts from all ones and is inverted at the end, as PNG chunks carry
    // it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// A chunk is the payload length, then type and payload, then the CRC of type and payload; the
// length itself is not in the CRC.
void AppendChunk(QByteArray& png, const char* type, const QByteArray& payload) {
    png += BigEndian32(static_cast<std::uint32_t>(payload.size()));
    const QByteArray body = QByteArray(type, 4) + payload;
    png += body;
    png += BigEndian32(Crc32(body));
}

// Colour types follow the PNG header: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
struct PngCase {
    const char* name;
    int colourType;
    int depth;
    Content content;
    bool transparent = false; // a tRNS chunk
    bool opaqueAlpha = false; // an alpha channel at full alpha everywhere
    // Entries in the PLTE chunk for colour type 3; pixel indices are taken modulo this count.
    int paletteSize = 0;
    bool interlaced = false;
    int width = 37; // odd sizes leave some Adam7 passes narrow or empty
    int height = 23;
};

// A PNG of any colour type, depth and interlace, written here (GraphicsMagick's writer chooses its
// own colour type and depth).
QByteArray MakePng(const PngCase& c) {
    // Samples per pixel for each colour type; palette and grey have one.
    const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
    // The largest sample, e.g. 15 at depth 4 and 65535 at depth 16.
    const unsigned max = (1u << c.depth) - 1;
    const auto sample = [&](int x, int y, int ch) -> unsigned {
        if (c.colourType == 3)
            return Hash(x, y, 0) % static_cast<unsigned>(c.paletteSize);
        const bool alphaChannel = (c.colourType == 4 && ch == 1) || (c.colourType == 6 && ch == 3);
        if (alphaChannel)
            return c.opaqueAlpha ? max : Alpha(x, y, max);
        return Level(c.content, x, y, ch, max);
    };
    const auto packRow = [&](int y, int first, int step) {
        // Each row begins with its filter byte.
        QByteArray row(1, '\0'); // filter: none
        unsigned bits = 0, bitCount = 0;
        for (int x = first; x < c.width; x += step)
            for (int ch = 0; ch < channels; ++ch) {
                const unsigned v = sample(x, y, ch);
                if (c.depth == 16) {
                    row += static_cast<char>(v >> 8);
                    row += static_cast<char>(v & 255);
                } else {
                    // Samples smaller than a byte are packed from the high bits down: at depth 2,
                    // values 1, 2, 3, 0 give 0b01101100.
                    bits = bits << c.depth | v;
                    bitCount += static_cast<unsigned>(c.depth);
                    if (bitCount == 8) {
                        row += static_cast<char>(bits);
                        bits = bitCount = 0;
                    }
                }
            }
        // A partly filled last byte is shifted up, leaving zero bits at the bottom: 37 one-bit
        // samples leave 5 bits, shifted left by 3.
        if (bitCount)
            row += static_cast<char>(bits << (8 - bitCount));
        return row;
    };
    QByteArray raw;
    if (!c.interlaced) {
        for (int y = 0; y < c.height; ++y)
            raw += packRow(y, 0, 1);
    } else {
        // Adam7's seven passes as (x, y) origins and (x, y) strides.
        const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        for (int pass = 0; pass < 7; ++pass) {
            // A pass whose first column lies past the width adds no rows at all; in the 3 × 2 case
            // pass 2 starts at x = 4. A pass starting below the last row adds none through the
            // loop below.
            if (start[pass][0] >= c.width)
                continue;
            for (int y = start[pass][1]; y < c.height; y += step[pass][1])
                raw += packRow(y, start[pass][0], step[pass][0]);
        }
    }
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header =
        BigEndian32(static_cast<std::uint32_t>(c.width)) + BigEndian32(static_cast<std::uint32_t>(c.height));
    header += static_cast<char>(c.depth);
    header += static_cast<char>(c.colourType);
    // Compression method and filter method, both 0.
    header += QByteArray(2, '\0');
    header += static_cast<char>(c.interlaced ? 1 : 0);
    AppendChunk(png, "IHDR", header);
    if (c.colourType == 3) {
        QByteArray palette;
        for (int i = 0; i < c.paletteSize; ++i)
            for (int ch = 0; ch < 3; ++ch)
                palette += static_cast<char>(Level(c.content, i, 1000, ch, 255));
        AppendChunk(png, "PLTE", palette);
    }
    if (c.transparent) {
        QByteArray trns;
        if (c.colourType == 3) {
            // Only the first half of the entries get an alpha; entries past the tRNS list stay
            // opaque in PNG.
            for (int i = 0; i < c.paletteSize / 2; ++i)
                trns += static_cast<char>(Alpha(i, 1000, 255));
        } else {
            // The colour of the pixel at (1, 1), so that some pixels match it.
            for (int ch = 0; ch < (c.colourType == 2 ? 3 : 1); ++ch) {
                const unsigned v = sample(1, 1, ch);
                // Two bytes, big-endian, at every depth, as tRNS stores grey and RGB values.
                trns += static_cast<char>(v >> 8);
                trns += static_cast<char>(v & 255);
            }
        }
        AppendChunk(png, "tRNS", trns);
    }
    // mid(4) drops qCompress's four-byte length prefix, leaving the zlib stream IDAT needs.
    AppendChunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress puts the length before the zlib stream
    AppendChunk(png, "IEND", {});
    return png;
}

// What, if anything, the single extra sample is declared to be.
enum class Extra { kNone, kUnassociated, kUnspecified, kAssociated };

struct TiffCase {
    const char* name;
    int photometric;
    int bits;
    Content content;
    int compression = COMPRESSION_NONE;
    int tile = 0;         // tile side; strips when 0
    // With the height of 27, a value of 27 puts the whole picture in one strip.
    int rowsPerStrip = 5; // the height for a single strip
    Extra extra = Extra::kNone;
    bool separatePlanes = false;
    int orientation = ORIENTATION_TOPLEFT;
    bool bigEndian = false;
    // When set, colour-map entries are stored as 0..255 in 16-bit fields instead of 0..65535.
    bool narrowColourMap = false; // colour-map levels of 0..255, as some writers store them
    int width = 45;
    int height = 27;
};

// libtiff's messages for the writer below (GraphicsMagick's process-wide handlers expect its own
// reads and abort on others).
int KeepTiffMessage(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    *static_cast<std::string*>(user) += std::string(text) + "\n";
    return 1;
}

// A TIFF written with libtiff, in any layout the reader meets. Gives libtiff's errors, or nothing.
std::string WriteTiff(const std::string& path, const TiffCase& c) {
    std::string errors;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The handlers are given only to this open, so the process-wide handlers are never called for
    // the writer.
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepTiffMessage, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, KeepTiffMessage, &errors);
    // "wb" writes big-endian, "wl" little-endian.
    TIFF* tiff = TIFFOpenExt(path.c_str(), c.bigEndian ? "wb" : "wl", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return "cannot create " + path + ": " + errors;
    // Colour samples per pixel: 3 for RGB, 4 for separated, 1 for grey and palette.
    const int colours = c.photometric == PHOTOMETRIC_RGB ? 3 : c.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    const int samples = colours + (c.extra == Extra::kNone ? 0 : 1);
    const unsigned max = (1u << c.bits) - 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, c.orientation);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (c.extra != Extra::kNone) {
        const std::uint16_t kind = c.extra == Extra::kUnassociated ? EXTRASAMPLE_UNASSALPHA
                                   : c.extra == Extra::kAssociated ? EXTRASAMPLE_ASSOCALPHA
                                                                   : EXTRASAMPLE_UNSPECIFIED;
        // One extra sample, whose kind is passed by pointer.
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // A palette has 2^bits entries in each of three 16-bit maps.
    std::vector<std::uint16_t> map[3];
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        for (int ch = 0; ch < 3; ++ch)
            for (unsigned i = 0; i <= max; ++i)
                map[ch].push_back(static_cast<std::uint16_t>(
                    Level(c.content, static_cast<int>(i), 1000, ch, c.narrowColourMap ? 255 : 65535)));
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (c.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, c.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, c.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    }
    const auto sample = [&](int x, int y, int s) -> unsigned {
        // The sample right after the colours is the alpha.
        if (s == colours)
            return Alpha(x, y, max);
        const unsigned level = Level(c.content, x, y, s, max);
        if (c.extra == Extra::kAssociated)
            return level * Alpha(x, y, max) / max;
        return level;
    };
    // Rows of packed samples: all of a pixel's samples, or one plane's.
    const auto packRow = [&](int y, int x0, int count, int plane, std::vector<std::uint8_t>& out) {
        unsigned bits = 0, bitCount = 0;
        for (int x = x0; x < x0 + count; ++x)
            for (int s = 0; s < samples; ++s) {
                // With separate planes a row carries only the sample of its plane.
                if (c.separatePlanes && s != plane)
                    continue;
                // Tiles may reach past the picture; samples there are written as 0. With a width
                // of 45 and 16-pixel tiles, columns 45 to 47 are padding.
                const unsigned v = x < c.width && y < c.height ? sample(x, y, s) : 0;
                if (c.bits == 16) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v);
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&wide);
                    out.insert(out.end(), bytes, bytes + 2); // libtiff swaps host order as needed
                } else {
                    bits = bits << c.bits | v;
                    bitCount += static_cast<unsigned>(c.bits);
                    if (bitCount == 8) {
                        out.push_back(static_cast<std::uint8_t>(bits));
                        bits = bitCount = 0;
                    }
                }
            }
        if (bitCount)
            out.push_back(static_cast<std::uint8_t>(bits << (8 - bitCount)));
    };
    bool ok = true;
    // Separate planes write every sample in its own pass; packed pixels take one pass.
    const int planes = c.separatePlanes ? samples : 1;
    if (c.tile) {
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < c.height; y += c.tile)
                for (int x = 0; x < c.width; x += c.tile) {
                    std::vector<std::uint8_t> tile;
                    // A tile is packed row after row, each row c.tile samples wide.
                    for (int r = 0; r < c.tile; ++r)
                        packRow(y + r, x, c.tile, plane, tile);
                    // Once a write fails, ok stays false and the && skips every later write.
                    ok = ok && TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(x),
                                             static_cast<std::uint32_t>(y), 0, static_cast<std::uint16_t>(plane)) > 0;
                }
    } else {
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < c.height; ++y) {
                std::vector<std::uint8_t> row;
                packRow(y, 0, c.width, plane, row);
                ok = ok && TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                             static_cast<std::uint16_t>(plane)) > 0;
            }
    }
    TIFFClose(tiff);
    // Any message, a warning as well, counts as a failure, so a clean write returns an empty
    // string.
    return ok && errors.empty() ? std::string() : "cannot write " + std::string(c.name) + ": " + errors;
}

struct PnmCase {
    const char* name;
    char kind; // '1' .. '6'
    int maxval;
    Content content;
    // A width of 19 leaves each P4 row ending in a byte with only 3 bits used.
    int width = 19; // not a multiple of 8: P4 rows end in a partial byte
    int height = 13;
};

QByteArray MakePnm(const PnmCase& c) {
    // The comment line checks that readers skip comments in the header.
    QByteArray out = QByteArray("P") + c.kind + "\n# made by the test\n" + QByteArray::number(c.width) + " " +
                     QByteArray::number(c.height) + "\n";
    // P1 and P4 have no maxval line.
    if (c.kind != '1' && c.kind != '4')
        out += QByteArray::number(c.maxval) + "\n";
    const int channels = c.kind == '3' || c.kind == '6' ? 3 : 1;
    const unsigned max = static_cast<unsigned>(c.maxval);
    for (int y = 0; y < c.height; ++y) {
        unsigned bits = 0, bitCount = 0;
        for (int x = 0; x < c.width; ++x)
            for (int ch = 0; ch < channels; ++ch) {
                const unsigned v = Level(c.content, x, y, ch, max);
                // Kinds 1 to 3 are text: numbers separated by spaces, with a line break after the
                // samples of every seventh pixel.
                if (c.kind <= '3') {
                    out += QByteArray::number(v) + (x % 7 == 6 ? "\n" : " ");
                } else if (c.kind == '4') {
                    // P4 packs one bit per pixel, high bit first, and each row ends on a whole
                    // byte.
                    bits = bits << 1 | v;
                    if (++bitCount == 8) {
                        out += static_cast<char>(bits);
                        bits = bitCount = 0;
                    }
                } else {
                    // Above a maxval of 255 each sample takes two bytes, high byte first.
                    if (max > 255)
                        out += static_cast<char>(v >> 8);
                    out += static_cast<char>(v & 255);
                }
            }
        if (bitCount)
            out += static_cast<char>(bits << (8 - bitCount));
    }
    return out;
}

// --- comparisons --------------------------------------------------------------------------------

class DirectReaders : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Overwrites the file under the fixture's folder and returns its path; a failed open is
    // reported without stopping the test.
    QString Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    }

    // The direct reader reads the file itself (no fallback), and the loader gives the same pixels
    // and the same record as through GraphicsMagick.
    static void ExpectSameAsGraphicsMagick(const QString& file,
                                           const std::function<vantorel::DirectPicture(QFile&)>& reader) {
        {
            // The reader is first run on its own: an UnsupportedVariant means the loader would
            // hand the file to GraphicsMagick, so the comparison below would prove nothing.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            try {
                (void)reader(f);
            } catch (const vantorel::UnsupportedVariant& e) {
                FAIL() << "left to GraphicsMagick: " << e.what();
            }
        }
        ImageFileInfo direct, reference;
        const QImage mine = vantorel::LoadPictureWithInfo(file, false, direct);
        const QImage theirs = vantorel::LoadPictureWithInfoByGraphicsMagick(file, reference);
        ExpectSamePixels(mine, theirs);
        ExpectSameRecord(direct, reference);
    }

    static void ExpectSamePixels(const QImage& mine, const QImage& theirs) {
        // The loader's result must always be BGR888; the other image is only compared pixel by
        // pixel.
        ASSERT_EQ(mine.format(), QImage::Format_BGR888);
        ASSERT_EQ(mine.size(), theirs.size());
        for (int y = 0; y < mine.height(); ++y) {
            const int bytes = 3 * mine.width();
            // A whole-row memcmp covers the common case; only a differing row is walked pixel by
            // pixel to name the first difference.
            if (std::memcmp(mine.constScanLine(y), theirs.constScanLine(y), static_cast<std::size_t>(bytes)) == 0)
                continue;
            for (int x = 0; x < mine.width(); ++x)
                ASSERT_EQ(mine.pixel(x, y), theirs.pixel(x, y)) << "first difference at " << x << ", " << y;
        }
    }

    static void ExpectSameRecord(const ImageFileInfo& a, const ImageFileInfo& b) {
        EXPECT_EQ(a.Width, b.Width);
        EXPECT_EQ(a.Height, b.Height);
        EXPECT_EQ(a.FileSize, b.FileSize);
        EXPECT_EQ(a.BitsPerPixel, b.BitsPerPixel);
        EXPECT_EQ(a.StoredSize, b.StoredSize);
        EXPECT_EQ(a.Size24, b.Size24);
        EXPECT_EQ(a.Ratio, b.Ratio);
        EXPECT_EQ(a.Ratio24, b.Ratio24);
        EXPECT_EQ(a.FileBitsPerPixel, b.FileBitsPerPixel);
        EXPECT_EQ(a.FormatIndex, b.FormatIndex);
        EXPECT_EQ(a.FormatName, b.FormatName);
        EXPECT_EQ(a.FileName, b.FileName);
        EXPECT_EQ(a.ReadByContent, b.ReadByContent);
        EXPECT_EQ(a.KnownFormat, b.KnownFormat);
        EXPECT_EQ(a.ReducedPreview, b.ReducedPreview);
        EXPECT_EQ(a.LastWritten, b.LastWritten);
    }

    // A temporary folder for each test, removed with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(DirectReaders, PngVariantsReadAsGraphicsMagickReadsThem) {
    using C = Content;
    // Fields in order: name, colour type, depth, content, then tRNS, opaque alpha, palette size,
    // interlace, width, height.
    const PngCase cases[] = {
        {"grey1", 0, 1, C::kBilevel},
        {"grey2", 0, 2, C::kGrey},
        {"grey4", 0, 4, C::kGrey},
        {"grey8", 0, 8, C::kGrey},
        {"grey8 black and white", 0, 8, C::kBilevel},
        {"grey16", 0, 16, C::kGrey},
        {"grey2 tRNS", 0, 2, C::kGrey, true},
        {"grey8 tRNS", 0, 8, C::kGrey, true},
        {"grey8 black and white tRNS", 0, 8, C::kBilevel, true},
        {"grey16 tRNS", 0, 16, C::kGrey, true},
        {"rgb8", 2, 8, C::kColour},
        {"rgb8 grey pixels", 2, 8, C::kGrey},
        {"rgb8 black and white pixels", 2, 8, C::kBilevel},
        {"rgb16", 2, 16, C::kColour},
        {"rgb16 grey pixels", 2, 16, C::kGrey},
        {"rgb16 tRNS", 2, 16, C::kColour, true},
        {"palette1", 3, 1, C::kColour, false, false, 2},
        {"palette2 of 3", 3, 2, C::kColour, false, false, 3},
        {"palette4 of 12", 3, 4, C::kColour, false, false, 12},
        {"palette8 of 200", 3, 8, C::kColour, false, false, 200},
        {"palette8 grey entries", 3, 8, C::kGrey, false, false, 30},
        {"palette8 black and white entries", 3, 8, C::kBilevel, false, false, 2},
        {"palette8 tRNS", 3, 8, C::kColour, true, false, 40},
        {"palette4 grey entries tRNS", 3, 4, C::kGrey, true, false, 16},
        {"grey-alpha8", 4, 8, C::kGrey},
        {"grey-alpha8 opaque", 4, 8, C::kGrey, false, true},
        {"grey-alpha16", 4, 16, C::kGrey},
        {"rgba8", 6, 8, C::kColour},
        {"rgba8 opaque", 6, 8, C::kColour, false, true},
        {"rgba8 grey pixels", 6, 8, C::kGrey},
        {"rgba8 grey pixels opaque", 6, 8, C::kGrey, false, true},
        {"rgba8 black and white pixels", 6, 8, C::kBilevel},
        {"rgba16", 6, 16, C::kColour},
        {"rgb8 interlaced", 2, 8, C::kColour, false, false, 0, true},
        {"rgba16 interlaced", 6, 16, C::kColour, false, false, 0, true},
        {"grey1 interlaced", 0, 1, C::kBilevel, false, false, 0, true},
        {"palette2 interlaced", 3, 2, C::kColour, false, false, 4, true},
        {"grey4 tRNS interlaced", 0, 4, C::kGrey, true, false, 0, true},
        {"rgb8 interlaced 3 x 2 (empty passes)", 2, 8, C::kColour, false, false, 0, true, 3, 2},
        {"rgb8 one pixel", 2, 8, C::kColour, false, false, 0, false, 1, 1},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same file name, replacing the last one.
        ExpectSameAsGraphicsMagick(Write("case.png", MakePng(c)), vantorel::ReadPng);
    }
}

TEST_F(DirectReaders, TiffVariantsReadAsGraphicsMagickReadsThem) {
    using C = Content;
    constexpr int kRgb = PHOTOMETRIC_RGB, kBlack = PHOTOMETRIC_MINISBLACK, kWhite = PHOTOMETRIC_MINISWHITE,
                  kPalette = PHOTOMETRIC_PALETTE;
    constexpr int kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kDeflate = COMPRESSION_ADOBE_DEFLATE;
    // After compression come tile side, rows per strip, extra sample, separate planes,
    // orientation, big-endian and narrow colour map, in that order.
    const TiffCase cases[] = {
        {"rgb8 strips", kRgb, 8, C::kColour},
        {"rgb8 LZW", kRgb, 8, C::kColour, kLzw},
        {"rgb8 deflate", kRgb, 8, C::kColour, kDeflate},
        {"rgb8 PackBits", kRgb, 8, C::kColour, COMPRESSION_PACKBITS},
        {"rgb8 one LZW strip", kRgb, 8, C::kColour, kLzw, 0, 27},
        {"rgb8 tiles LZW", kRgb, 8, C::kColour, kLzw, 16},
        {"rgb8 tiles deflate", kRgb, 8, C::kColour, kDeflate, 32},
        {"rgb8 grey pixels", kRgb, 8, C::kGrey},
        {"rgb8 black and white pixels", kRgb, 8, C::kBilevel},
        {"rgb16", kRgb, 16, C::kColour},
        {"rgb16 big-endian", kRgb, 16, C::kColour, kLzw, 0, 5, Extra::kNone, false, 1, true},
        {"rgb16 tiles deflate", kRgb, 16, C::kColour, kDeflate, 16},
        {"grey8", kBlack, 8, C::kGrey},
        {"grey8 black and white", kBlack, 8, C::kBilevel},
        {"grey8 white is zero", kWhite, 8, C::kGrey, kLzw},
        {"grey16", kBlack, 16, C::kGrey, kDeflate},
        {"grey16 white is zero", kWhite, 16, C::kGrey},
        {"grey1", kBlack, 1, C::kBilevel},
        {"grey1 white is zero, CCITT G4", kWhite, 1, C::kBilevel, COMPRESSION_CCITTFAX4, 0, 27},
        {"grey2 white is zero", kWhite, 2, C::kGrey},
        {"grey4 tiles", kBlack, 4, C::kGrey, kLzw, 16},
        {"palette8", kPalette, 8, C::kColour, kLzw},
        {"palette4", kPalette, 4, C::kColour},
        {"palette1", kPalette, 1, C::kColour},
        {"palette8 grey entries", kPalette, 8, C::kGrey},
        {"palette2 black and white entries", kPalette, 2, C::kBilevel},
        {"palette8 colour map of 0..255", kPalette, 8, C::kColour, kNone, 0, 5, Extra::kNone, false, 1, false, true},
        {"rgba8 unassociated alpha", kRgb, 8, C::kColour, kLzw, 0, 5, Extra::kUnassociated},
        {"rgba8 unspecified extra sample", kRgb, 8, C::kColour, kNone, 0, 5, Extra::kUnspecified},
        {"rgba16 unassociated alpha tiles", kRgb, 16, C::kColour, kDeflate, 16, 5, Extra::kUnassociated},
        {"grey-alpha8", kBlack, 8, C::kGrey, kNone, 0, 5, Extra::kUnassociated},
        {"grey-alpha16", kBlack, 16, C::kGrey, kNone, 0, 5, Extra::kUnassociated},
        {"orientation bottom-right", kRgb, 8, C::kColour, kNone, 0, 5, Extra::kNone, false, ORIENTATION_BOTRIGHT},
        {"orientation right-top, tiles", kRgb, 8, C::kColour, kLzw, 16, 5, Extra::kNone, false, ORIENTATION_RIGHTTOP},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer must report no errors before the comparison means anything.
        ASSERT_EQ(WriteTiff(Path("case.tif").toStdString(), c), "");
        ExpectSameAsGraphicsMagick(Path("case.tif"), vantorel::ReadTiff);
    }
}

TEST_F(DirectReaders, PnmVariantsReadAsGraphicsMagickReadsThem) {
    using C = Content;
    // Fields: name, kind digit, maxval, content, then width and height.
    const PnmCase cases[] = {
        {"P1", '1', 1, C::kBilevel},
        {"P2", '2', 255, C::kGrey},
        {"P2 black and white", '2', 255, C::kBilevel},
        {"P2 16-bit", '2', 65535, C::kGrey},
        {"P3", '3', 255, C::kColour},
        {"P3 grey pixels", '3', 255, C::kGrey},
        {"P3 black and white pixels", '3', 255, C::kBilevel},
        {"P4", '4', 1, C::kBilevel},
        {"P5", '5', 255, C::kGrey},
        {"P5 black and white", '5', 255, C::kBilevel},
        {"P5 16-bit", '5', 65535, C::kGrey},
        {"P6", '6', 255, C::kColour},
        {"P6 grey pixels", '6', 255, C::kGrey},
        {"P6 black and white pixels", '6', 255, C::kBilevel},
        {"P6 16-bit", '6', 65535, C::kColour},
        {"P6 16-bit grey pixels", '6', 65535, C::kGrey},
        {"P6 12-bit", '6', 4095, C::kColour},
        {"P6 one pixel", '6', 255, C::kColour, 1, 1},
    };
    for (const PnmCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsGraphicsMagick(Write("case.ppm", MakePnm(c)), vantorel::ReadPnm);
    }
}

// Where GraphicsMagick misreads a file the readers follow the format instead. GraphicsMagick scales
// the levels of some maxvals twice (with a maxval of 1 or 3 every level but 0, or every level, comes
// out white); the reader scales every maxval once, as GraphicsMagick does 255, 4095 and 65535.
TEST_F(DirectReaders, PnmLevelsOfAnyMaxvalAreScaledOnce) {
    struct Case {
        int maxval;
        unsigned level;
        int expected;
    };
    // Each expected level is level × 255 / maxval with the fraction dropped: 3 → 85 for 1, 127 for
    // 50 of 100, 1 for 257 of 65535, and 0 for 256 of 65535.
    const Case cases[] = {{1, 0, 0},        {1, 1, 255},       {3, 1, 85},      {3, 2, 170},
                          {3, 3, 255},      {100, 50, 127},    {100, 1, 2},     {1000, 500, 127},
                          {1000, 999, 254}, {1023, 1023, 255}, {65535, 257, 1}, {65535, 256, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxval) + " " + std::to_string(c.level));
        // A one-pixel P5 with its whole header on one line.
        QByteArray pgm = "P5 1 1 " + QByteArray::number(c.maxval) + "\n";
        if (c.maxval > 255)
            pgm += static_cast<char>(c.level >> 8);
        pgm += static_cast<char>(c.level & 255);
        ImageFileInfo info;
        const QImage picture = vantorel::LoadPictureWithInfo(Write("level.pgm", pgm), false, info);
        EXPECT_EQ(picture.pixel(0, 0), qRgb(c.expected, c.expected, c.expected));
        // A maxval of 1 is stored as one bit per pixel; every other maxval here counts as 8.
        EXPECT_EQ(info.BitsPerPixel, c.maxval == 1 ? 1 : 8);
    }
}

// GraphicsMagick takes the tRNS colour of an 8-bit RGB file as present (its depth says 32 bits) but
// leaves the pixels of that colour opaque; they are transparent, so the reader turns them white.
// The rest of the picture and the record are GraphicsMagick's.
TEST_F(DirectReaders, TransparentColourOfAn8BitRgbPngIsWhite) {
    const PngCase c{"rgb8 tRNS", 2, 8, Content::kColour, true};
    const QString file = Write("trns.png", MakePng(c));
    ImageFileInfo direct, reference;
    const QImage mine = vantorel::LoadPictureWithInfo(file, false, direct);
    QImage theirs = vantorel::LoadPictureWithInfoByGraphicsMagick(file, reference);
    ExpectSameRecord(direct, reference);
    // 32 bits, as GraphicsMagick reports for an RGB file with a tRNS colour.
    EXPECT_EQ(direct.BitsPerPixel, 32);
    const QRgb transparent = theirs.pixel(1, 1); // the tRNS colour is the pixel at (1, 1)
    int matches = 0;
    for (int y = 0; y < theirs.height(); ++y)
        for (int x = 0; x < theirs.width(); ++x)
            if (theirs.pixel(x, y) == transparent) {
                // GraphicsMagick's picture with the transparent colour made white is what the
                // reader must give.
                theirs.setPixel(x, y, qRgb(255, 255, 255));
                ++matches;
            }
    // The pixel at (1, 1) always matches, so at least one does.
    EXPECT_GE(matches, 1);
    ExpectSamePixels(mine, theirs);
}

// Files as GraphicsMagick itself writes them, from a photograph-like picture.
TEST_F(DirectReaders, FilesWrittenByGraphicsMagickReadAsItReadsThem) {
    const QImage source = testsupport::MakePicture(61, 43, testsupport::PictureKind::kPhotoLike);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = source.pixel(x, y);
            // Row-major RGB bytes for Magick::Image's CharPixel constructor.
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                                   static_cast<std::uint8_t>(qBlue(p))});
        }
    Magick::InitializeMagick(nullptr);
    struct Case {
        const char* file;
        std::function<void(Magick::Image&)> options;
        std::function<vantorel::DirectPicture(QFile&)> reader;
    };
    const Case cases[] = {
        {"gm.png", [](Magick::Image&) {}, vantorel::ReadPng},
        {"gm16.png", [](Magick::Image& i) { i.depth(16); }, vantorel::ReadPng},
        {"gm-interlaced.png", [](Magick::Image& i) { i.interlaceType(Magick::LineInterlace); }, vantorel::ReadPng},
        {"gm-grey.png", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, vantorel::ReadPng},
        {"gm-palette.png",
         [](Magick::Image& i) {
             i.quantizeColors(50);
             i.quantize();
         },
         vantorel::ReadPng},
        {"gm-lzw.tif", [](Magick::Image& i) { i.compressType(Magick::LZWCompression); }, vantorel::ReadTiff},
        {"gm-tiles.tif",
         [](Magick::Image& i) {
             i.compressType(Magick::ZipCompression);
             i.defineValue("tiff", "tile-geometry", "16x16");
         },
         vantorel::ReadTiff},
        {"gm16.tif", [](Magick::Image& i) { i.depth(16); }, vantorel::ReadTiff},
        {"gm-grey.tif", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, vantorel::ReadTiff},
        {"gm-palette.tif", [](Magick::Image& i) { i.type(Magick::PaletteType); }, vantorel::ReadTiff},
        {"gm-bilevel.tif",
         [](Magick::Image& i) {
             i.type(Magick::BilevelType);
             i.compressType(Magick::Group4Compression);
         },
         vantorel::ReadTiff},
        {"gm.ppm", [](Magick::Image&) {}, vantorel::ReadPnm},
        {"gm16.ppm", [](Magick::Image& i) { i.depth(16); }, vantorel::ReadPnm},
        {"gm.pgm", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, vantorel::ReadPnm},
        {"gm.pbm", [](Magick::Image& i) { i.type(Magick::BilevelType); }, vantorel::ReadPnm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh image for each case, so one case's options never carry over to the next.
        Magick::Image image(static_cast<unsigned>(source.width()), static_cast<unsigned>(source.height()), "RGB",
                            Magick::CharPixel, rgb.data());
        c.options(image);
        image.write(Path(c.file).toStdString());
        ExpectSameAsGraphicsMagick(Path(c.file), c.reader);
    }
}

// Plain RGB and RGBA files, which the reader inflates and unfilters itself: GraphicsMagick's filter
// choices for qualities 90 to 95 (its adaptive ones put Sub, Up, Average and Paeth rows in every
// file, the others None), widths of one pixel up, each read as GraphicsMagick reads it; a fault of
// any kind leaves the file to libspng.
TEST_F(DirectReaders, PlainPngFiltersOfEveryTypeReadExactly) {
    Magick::InitializeMagick(nullptr);
    // PlainPngReads counts reads that took the plain path; only its growth is checked.
    const long before = vantorel::PlainPngReads();
    int plainFiles = 0;
    for (const int width : {1, 2, 3, 17, 257}) {
        const QImage source =
            testsupport::MakePicture(width, 23, testsupport::PictureKind::kPhotoLike, static_cast<unsigned>(width));
        for (const bool alpha : {false, true}) {
            std::vector<std::uint8_t> pixels;
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    const QRgb p = source.pixel(x, y);
                    pixels.insert(pixels.end(),
                                  {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                                   static_cast<std::uint8_t>(qBlue(p))});
                    if (alpha)
                        pixels.push_back(static_cast<std::uint8_t>((x * 37 + y * 11) % 256));
                }
            for (int filter = 0; filter <= 5; ++filter) {
                SCOPED_TRACE(testing::Message() << width << " wide, alpha " << alpha << ", filter " << filter);
                Magick::Image image(static_cast<unsigned>(width), 23, alpha ? "RGBA" : "RGB", Magick::CharPixel,
                                    pixels.data());
                // Qualities 90 to 95 give zlib level 9 with each of six filter choices.
                image.quality(static_cast<std::size_t>(90 + filter)); // zlib level 9, a filter choice
                image.defineValue("png", "color-type", alpha ? "6" : "2");
                image.defineValue("png", "bit-depth", "8");
                const QString file = Path(QString("plain-%1-%2-%3.png").arg(width).arg(alpha).arg(filter));
                image.write(file.toStdString());
                ExpectSameAsGraphicsMagick(file, vantorel::ReadPng);
                plainFiles += 2; // the reader's own read, and the loader's
            }
        }
    }
    // Each file was read twice, so the count must grow by exactly two per file.
    EXPECT_EQ(vantorel::PlainPngReads() - before, plainFiles) << "every one of them took the plain path";

    // Faults of the image data: libspng reads or refuses the file, with its own words.
    QFile plainFile(Path("plain-17-0-4.png"));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    const int idat = static_cast<int>(plain.indexOf("IDAT"));
    ASSERT_GT(idat, 0);
    QByteArray badCrc = plain;
    // Four bytes before the IEND type lies IEND's length, so one further back is the last byte of
    // IDAT's CRC, since IDAT comes right before IEND.
    badCrc[plain.indexOf("IEND") - 5] = static_cast<char>(badCrc[plain.indexOf("IEND") - 5] ^ 1); // IDAT's CRC
    const long start = vantorel::PlainPngReads();
    // The cut file ends 30 bytes past the IDAT type, in the middle of the image data.
    for (const auto& [name, bytes] : {std::pair{"crc.png", badCrc}, std::pair{"cut.png", plain.left(idat + 30)}}) {
        SCOPED_TRACE(name);
        QFile f(Write(name, bytes));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Such faults give an EngineError, not an UnsupportedVariant, so the file is not handed to
        // GraphicsMagick.
        EXPECT_THROW((void)vantorel::ReadPng(f), vantorel::EngineError);
    }
    // Neither faulty file counted as a plain read.
    EXPECT_EQ(vantorel::PlainPngReads(), start);
}

TEST_F(DirectReaders, VariantsTheReadersLeaveAreReadByGraphicsMagick) {
    const TiffCase cases[] = {
        {"planes stored apart", PHOTOMETRIC_RGB, 8, Content::kColour, COMPRESSION_NONE, 0, 5, Extra::kNone, true},
        {"CMYK", PHOTOMETRIC_SEPARATED, 8, Content::kColour},
        {"associated alpha", PHOTOMETRIC_RGB, 8, Content::kColour, COMPRESSION_NONE, 0, 5, Extra::kAssociated},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteTiff(Path("left.tif").toStdString(), c), "");
        QFile f(Path("left.tif"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // ReadTiff leaves each of these layouts; the loader must then give GraphicsMagick's pixels
        // and record.
        EXPECT_THROW(vantorel::ReadTiff(f), vantorel::UnsupportedVariant);
        ImageFileInfo direct, reference;
        const QImage mine = vantorel::LoadPictureWithInfo(Path("left.tif"), false, direct);
        const QImage theirs = vantorel::LoadPictureWithInfoByGraphicsMagick(Path("left.tif"), reference);
        ExpectSamePixels(mine, theirs);
        ExpectSameRecord(direct, reference);
    }

    // A PNG under a PNM name is read by content, by the PNG reader, as before.
    const QString mislabelled = Write("really-png.ppm", MakePng({"rgb8", 2, 8, Content::kColour}));
    ImageFileInfo direct, reference;
    const QImage mine = vantorel::LoadPictureWithInfo(mislabelled, false, direct);
    const QImage theirs = vantorel::LoadPictureWithInfoByGraphicsMagick(mislabelled, reference);
    // ReadByContent shows the content, not the name, chose the reader.
    EXPECT_TRUE(direct.ReadByContent);
    ExpectSamePixels(mine, theirs);
    ExpectSameRecord(direct, reference);
}

// Ancillary chunks as files from the wild have them: the picture opens with the pixels it would have
// without them, as libpng (with benign errors) shows it.
TEST_F(DirectReaders, PngWithFaultyAncillaryChunksOpens) {
    const QByteArray clean = MakePng({"rgb8", 2, 8, Content::kColour});
    // Both offsets point at a chunk's length field, four bytes before its type.
    const qsizetype idat = clean.indexOf("IDAT") - 4;
    const qsizetype iend = clean.indexOf("IEND") - 4;
    const auto chunk = [](const char* type, const QByteArray& payload, bool badCrc = false) {
        QByteArray c;
        AppendChunk(c, type, payload);
        if (badCrc)
            c[c.size() - 1] = static_cast<char>(c[c.size() - 1] ^ 0x55);
        return c;
    };
    const QByteArray gamma = BigEndian32(45455);
    struct Case {
        const char* name;
        QByteArray beforeData; // inserted before the first IDAT
        QByteArray afterData;  // inserted before IEND
    };
    const Case cases[] = {
        {"an ancillary CRC error", chunk("tEXt", QByteArray("Title\0x", 7), true), {}},
        {"a repeated gAMA", chunk("gAMA", gamma) + chunk("gAMA", gamma), {}},
        {"a mis-sized gAMA", chunk("gAMA", gamma.left(3)), {}},
        {"a gAMA after the data", {}, chunk("gAMA", gamma)},
        {"an unknown ancillary chunk", chunk("vpAg", QByteArray(9, '\1')), chunk("zzZz", "abc")},
        {"text after the data", {}, chunk("tEXt", QByteArray("Comment\0after", 13))},
    };
    ImageFileInfo cleanInfo;
    const QImage expected = vantorel::LoadPictureWithInfo(Write("clean.png", clean), false, cleanInfo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clean file, with the case's chunks spliced in before the first IDAT and before IEND.
        const QByteArray wild =
            clean.left(idat) + c.beforeData + clean.mid(idat, iend - idat) + c.afterData + clean.mid(iend);
        ImageFileInfo info;
        try {
            ExpectSamePixels(vantorel::LoadPictureWithInfo(Write("wild.png", wild), false, info), expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// A minimal little-endian RGB TIFF of one strip: the directory first, then the strip (16 bytes
// when the picture would need more).
QByteArray TinyTiff(std::uint32_t width, std::uint32_t height) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // The real pixel data for up to 64 pixels, 3 bytes each; bigger pictures get 16 bytes. A 2 × 2
    // picture gives 12.
    const std::uint32_t dataBytes = width * height <= 64 ? 3 * width * height : 16;
    // TIFF tags as (tag, type, count, value): width, length, bits per sample, compression,
    // photometric, strip offset, samples per pixel, rows per strip, strip byte count. Type 3 is
    // SHORT and type 4 is LONG.
    const std::vector<Entry> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                        {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, 0},
                                        {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, dataBytes}};
    const auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> (8 * i));
    };
    // The little-endian header, followed by the offset 8 of the first directory.
    QByteArray out("II*\0", 4);
    le(out, 8, 4);
    le(out, static_cast<std::uint32_t>(entries.size()), 2);
    // The strip follows the directory: 8 + 2 + 12 × 9 + 4 = 122 for the nine entries.
    const std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    for (const Entry& e : entries) {
        le(out, e.tag, 2);
        le(out, e.type, 2);
        le(out, e.count, 4);
        // A SHORT value is written in two bytes, and the two zero bytes below fill its four-byte
        // field.
        le(out, e.tag == 273 ? dataAt : e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3)
            le(out, 0, 2);
    }
    // A next-directory offset of 0 ends the chain.
    le(out, 0, 4);
    out += QByteArray(static_cast<qsizetype>(dataBytes), '\x40');
    return out;
}

TEST_F(DirectReaders, SizeBombsAreRefusedBeforeAllocation) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<std::uint8_t> png = testsupport::PngSizeBomb(100000, 100000);
    const Case cases[] = {
        {"bomb.png", QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()))},
        {"bomb.tif", TinyTiff(100000, 100000)},
        {"bomb.ppm", QByteArray("P6\n100000 100000\n255\n") + QByteArray(200, '\x7F')},
        {"side.pgm", QByteArray("P5 70000 2 255\n") + QByteArray(200, '\x7F')},
        {"side.tif", TinyTiff(2, 70000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file stays under 1100 bytes, so any large allocation could only come from the
        // declared size.
        ASSERT_LT(c.bytes.size(), 1100);
        const QString file = Write(c.name, c.bytes);
        // The peak resident size may grow by less than 16 MiB (16 << 20 bytes) while the file is
        // refused.
        const long long rss = testsupport::PeakRss();
        ImageFileInfo info;
        try {
            vantorel::LoadPictureWithInfo(file, false, info);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            // rfind at position 0 is a starts-with test on the message.
            EXPECT_EQ(message.rfind("Cannot read " + file.toStdString() + ": the picture is too large (", 0), 0)
                << message;
        }
        EXPECT_LT(testsupport::PeakRss() - rss, 16LL << 20);
    }
    // Within the limits, the tiny TIFF is read: the refusal above was the size's.
    ImageFileInfo info;
    // 2 × 2 fits within the limits and carries its full 12 bytes of data.
    EXPECT_EQ(vantorel::LoadPictureWithInfo(Write("tiny.tif", TinyTiff(2, 2)), false, info).size(), QSize(2, 2));
}

TEST_F(DirectReaders, TruncatedFilesAreRefusedWithTheFileNamed) {
    std::vector<std::pair<QString, QByteArray>> files = {
        {"cut.png", MakePng({"rgb8", 2, 8, Content::kColour})},
        {"cut-interlaced.png", MakePng({"rgba16", 6, 16, Content::kColour, false, false, 0, true})},
        {"cut-palette.png", MakePng({"palette4", 3, 4, Content::kColour, true, false, 12})},
        {"cut.ppm", MakePnm({"P6", '6', 255, Content::kColour})},
        {"cut16.ppm", MakePnm({"P6", '6', 65535, Content::kColour})},
        {"cut.pbm", MakePnm({"P4", '4', 1, Content::kBilevel})},
        {"cut-text.ppm", MakePnm({"P3", '3', 255, Content::kColour})},
        {"cut-text.pbm", MakePnm({"P1", '1', 1, Content::kBilevel})},
    };
    // Each TIFF is written by libtiff and then read back whole into memory for the cuts below.
    for (const TiffCase& c : {TiffCase{"lzw", PHOTOMETRIC_RGB, 8, Content::kColour, COMPRESSION_LZW, 0, 27},
                              TiffCase{"tiles", PHOTOMETRIC_RGB, 16, Content::kColour, COMPRESSION_ADOBE_DEFLATE, 16},
                              TiffCase{"strips", PHOTOMETRIC_MINISBLACK, 8, Content::kGrey}}) {
        ASSERT_EQ(WriteTiff(Path("whole.tif").toStdString(), c), "");
        QFile f(Path("whole.tif"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        files.emplace_back(QString("cut-%1.tif").arg(c.name), f.readAll());
    }
    // A TIFF whose directory comes first, its strip after: cut, it still has its directory.
    files.emplace_back("cut-early.tif", TinyTiff(4, 4));

    for (const auto& [name, whole] : files) {
        ImageFileInfo info;
        // The whole file must load first, so a later refusal can only come from the cut.
        ASSERT_NO_THROW(vantorel::LoadPictureWithInfo(Write("whole-" + name, whole), false, info))
            << name.toStdString();
        // Cuts to nothing, inside the header, just after it, to half the file, and to 20 bytes and
        // 1 byte short.
        for (const qsizetype size :
             {qsizetype(0), qsizetype(7), qsizetype(30), whole.size() / 2, whole.size() - 20, whole.size() - 1}) {
            if (size == whole.size() - 1 && name.contains("text"))
                continue; // a text raster cut after its last digit is whole
            SCOPED_TRACE(name.toStdString() + " cut to " + std::to_string(size));
            // The cut file takes the plain name; its whole version was written as "whole-" plus
            // that name.
            const QString file = Write(name, whole.left(size));
            try {
                vantorel::LoadPictureWithInfo(file, false, info);
                ADD_FAILURE() << "read";
            } catch (const std::exception& e) {
                const std::string message = e.what();
                // Every refusal must name the file it was reading.
                EXPECT_EQ(message.rfind("Cannot read " + file.toStdString() + ": ", 0), 0) << message;
            }
        }
    }
}

} // namespace
