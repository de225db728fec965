// The portable anymap reader: header, text and binary rasters, levels scaled through one table.
#include "PnmReader.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel {

namespace {

constexpr qint64 kBufferBytes = 1 << 16;
// Header numbers beyond this are clipped: any of them is refused by the size limits anyway, and
// the product of two stays within a long long.
constexpr long long kNumberCap = 1000000000;

[[noreturn]] void Truncated() {
    throw EngineError("the PNM file is truncated");
}

// The file's bytes through a buffer, for the header and the text rasters. Raw rows are copied out
// of the buffer and then read straight from the file.
class ByteSource {
public:
    explicit ByteSource(QFile& file) : m_file(file), m_buffer(static_cast<std::size_t>(kBufferBytes)) {}

    // The next byte, or -1 at the end of the file.
    int Get() {
        if (m_pos == m_end && !Fill())
            return -1;
        return static_cast<unsigned char>(m_buffer[static_cast<std::size_t>(m_pos++)]);
    }

    void ReadExactly(std::uint8_t* target, qint64 size) {
        const qint64 buffered = std::min(size, m_end - m_pos);
        std::memcpy(target, m_buffer.data() + m_pos, static_cast<std::size_t>(buffered));
        m_pos += buffered;
        target += buffered;
        size -= buffered;
        while (size > 0) {
            const qint64 got = m_file.read(reinterpret_cast<char*>(target), size);
            if (got <= 0)
                Truncated();
            target += got;
            size -= got;
        }
    }

    // Bytes left to read, buffered ones included.
    qint64 Remaining() const { return m_file.size() - m_file.pos() + (m_end - m_pos); }

private:
    bool Fill() {
        const qint64 got = m_file.read(m_buffer.data(), kBufferBytes);
        if (got <= 0)
            return false;
        m_pos = 0;
        m_end = got;
        return true;
    }

    QFile& m_file;
    std::vector<char> m_buffer;
    qint64 m_pos = 0;
    qint64 m_end = 0;
};

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first character after blanks and "#" comments.
int SkipBlanks(ByteSource& in) {
    int c = in.Get();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1)
                c = in.Get();
        } else if (!IsBlank(c)) {
            return c;
        }
        c = in.Get();
    }
}

// The next decimal number of the header or of a text raster. The character that ends it is used
// up: after the maximum value that is the single blank before a binary raster.
long long Number(ByteSource& in, const char* what) {
    int c = SkipBlanks(in);
    if (c == -1)
        Truncated();
    if (c < '0' || c > '9')
        throw EngineError(std::string("the PNM data is damaged (") + what + " is not a number)");
    long long value = 0;
    for (; c >= '0' && c <= '9'; c = in.Get())
        value = std::min(kNumberCap, value * 10 + (c - '0'));
    if (c == '#')
        while (c != '\n' && c != '\r' && c != -1)
            c = in.Get();
    return value;
}

// A P1 pixel: one digit, blanks between pixels optional.
int Bit(ByteSource& in) {
    const int c = SkipBlanks(in);
    if (c == -1)
        Truncated();
    if (c != '0' && c != '1')
        throw EngineError("the PNM data is damaged (a bitmap pixel is neither 0 nor 1)");
    return c - '0';
}

// Levels from 0..maxval to 8 bits, as GraphicsMagick scales them to its 16-bit quantum and then to 8
// bits; samples over maxval count as maxval.
std::vector<std::uint8_t> LevelTable(int maxval, int entries) {
    std::vector<std::uint8_t> level(static_cast<std::size_t>(entries));
    for (int v = 0; v < entries; ++v) {
        const long long clipped = std::min(v, maxval);
        level[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((clipped * 65535 + maxval / 2) / maxval / 257);
    }
    return level;
}

void SwapRedBlue(std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x, row += 3)
        std::swap(row[0], row[2]);
}

unsigned Sample16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

} // namespace

DirectPicture ReadPnm(QFile& file) {
    ByteSource in(file);
    const int magic = in.Get();
    const int kind = in.Get();
    if (magic != 'P' || kind < '1' || kind > '7')
        throw EngineError("the content is not PNM data");
    if (kind == '7')
        throw UnsupportedVariant("PAM data");
    const long long width = Number(in, "the width");
    const long long height = Number(in, "the height");
    const bool bitmap = kind == '1' || kind == '4';
    const long long maxval = bitmap ? 1 : Number(in, "the maximum value");
    CheckPictureSize(width, height);
    if (maxval < 1 || maxval > 65535)
        throw EngineError("the PNM data is damaged (maximum value " + std::to_string(maxval) + ")");

    const int w = static_cast<int>(width), h = static_cast<int>(height), max = static_cast<int>(maxval);
    const int sampleBytes = max > 255 ? 2 : 1;
    // A binary raster's size is known: a file too short for it is refused before the bitmap exists.
    if (kind >= '4') {
        const long long rowBytes = kind == '4' ? (width + 7) / 8 : width * sampleBytes * (kind == '6' ? 3 : 1);
        if (in.Remaining() < rowBytes * height)
            Truncated();
    }
    const std::vector<std::uint8_t> level = LevelTable(max, sampleBytes == 2 ? 65536 : 256);
    const std::uint8_t* lv = level.data();
    QImage out = NewBitmap(w, h);
    unsigned flags = kAllPixelFlags;
    std::vector<std::uint8_t> row;
    switch (kind) {
    case '1':
    case '4':
        row.resize(static_cast<std::size_t>((w + 7) / 8));
        for (int y = 0; y < h; ++y) {
            std::uint8_t* target = out.scanLine(y);
            if (kind == '4')
                in.ReadExactly(row.data(), static_cast<qint64>(row.size()));
            for (int x = 0; x < w; ++x) {
                const int black = kind == '4' ? row[static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7)) & 1 : Bit(in);
                std::memset(target + 3 * x, black ? 0 : 255, 3);
            }
        }
        break;
    case '2':
    case '3': {
        const int channels = kind == '3' ? 3 : 1;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* target = out.scanLine(y);
            for (int x = 0; x < w; ++x, target += 3) {
                long long s[3] = {};
                for (int c = 0; c < channels; ++c)
                    s[c] = std::min<long long>(Number(in, "a level"), max);
                if (channels == 1)
                    s[1] = s[2] = s[0];
                flags &= PixelFlags(static_cast<unsigned>(s[0]), static_cast<unsigned>(s[1]),
                                    static_cast<unsigned>(s[2]), true, static_cast<unsigned>(max));
                target[0] = lv[s[2]];
                target[1] = lv[s[1]];
                target[2] = lv[s[0]];
            }
        }
        break;
    }
    case '5':
        row.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(sampleBytes));
        for (int y = 0; y < h; ++y) {
            in.ReadExactly(row.data(), static_cast<qint64>(row.size()));
            std::uint8_t* target = out.scanLine(y);
            for (int x = 0; x < w; ++x, target += 3) {
                const std::uint8_t* p = row.data() + static_cast<std::ptrdiff_t>(x) * sampleBytes;
                std::memset(target, lv[sampleBytes == 2 ? Sample16(p) : *p], 3);
            }
        }
        break;
    case '6':
        if (sampleBytes == 2)
            row.resize(static_cast<std::size_t>(w) * 6);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* target = out.scanLine(y);
            if (sampleBytes == 1) {
                // Straight into the bitmap's row, then into blue-green-red order.
                in.ReadExactly(target, 3LL * w);
                if (flags & kGreyPixel)
                    flags &= RowFlags24(target, w);
                if (max == 255) {
                    SwapRedBlue(target, w);
                } else {
                    for (int x = 0; x < w; ++x, target += 3) {
                        const std::uint8_t r = lv[target[0]];
                        target[0] = lv[target[2]];
                        target[1] = lv[target[1]];
                        target[2] = r;
                    }
                }
                continue;
            }
            in.ReadExactly(row.data(), static_cast<qint64>(row.size()));
            const std::uint8_t* p = row.data();
            for (int x = 0; x < w; ++x, p += 6, target += 3) {
                const unsigned r = Sample16(p), g = Sample16(p + 2), b = Sample16(p + 4);
                if (flags & kGreyPixel)
                    flags &= PixelFlags(r, g, b, true, 65535);
                target[0] = lv[b];
                target[1] = lv[g];
                target[2] = lv[r];
            }
        }
        break;
    }
    // GraphicsMagick's classes: bitmaps and one-bit grey maps are black and white; a binary grey map
    // is grey whatever its levels, a binary pixmap grey when its pixels are (never black and white);
    // the text formats are classed by their pixels.
    const bool grey = (flags & kGreyPixel) != 0, bilevel = (flags & kBilevelPixel) != 0;
    int bits = 24;
    switch (kind) {
    case '1':
    case '4':
        bits = 1;
        break;
    case '2':
    case '3':
        bits = bilevel ? 1 : grey ? 8 : 24;
        break;
    case '5':
        bits = max == 1 ? 1 : 8;
        break;
    default:
        bits = grey ? 8 : 24;
        break;
    }
    return {out, bits, {}};
}

} // namespace vantorel
