// The PNG reader: libspng hands over each scanline in the file's own format (palette indexes, packed
// grey levels, 16-bit samples); tables turn it into blue-green-red rows, with transparency composed
// over white. Interlaced passes are placed straight at their pixels' columns.
#include "PngReader.h"

#include <QFile>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

namespace {

// Ancillary chunks that libspng keeps (text, ICC profiles, EXIF): far beyond any real file's, and
// small beside a picture's bitmap.
constexpr std::size_t kChunkSizeLimit = 16u << 20;
constexpr std::size_t kChunkCacheLimit = 16u << 20;

constexpr int kAdam7XStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kAdam7XStep[7] = {8, 8, 4, 4, 2, 2, 1};

enum ColourType { kGreyType = 0, kRgbType = 2, kPaletteType = 3, kGreyAlphaType = 4, kRgbAlphaType = 6 };

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// IDAT chunks are handed to libspng in pieces of at most this size.
constexpr std::uint32_t kIdatPiece = 64u << 10;

void PutBigEndian(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(v >> (24 - 8 * i));
}

std::uint32_t BigEndian(const char* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(at[i]);
    return v;
}

// Watches the chunks that pass for the faults of ancillary chunks that decoders forgive (a damaged
// CRC, a second copy, a place after the image data or the palette, a wrong length): libspng drops
// such a chunk silently, the reader says what it dropped.
class ChunkChecker {
public:
    void Begin(const char* type, std::uint32_t length) {
        std::memcpy(m_type, type, 4);
        m_length = length;
        m_dataLeft = length;
        m_crcGot = 0;
        m_crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    }
    void SeenImageData() { m_afterImageData = true; }
    // Bytes of the chunk's data and CRC, in order.
    void Pass(const char* bytes, std::size_t size) {
        const std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(m_dataLeft, size));
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(data));
        m_dataLeft -= data;
        for (std::size_t i = data; i < size && m_crcGot < 4; ++i)
            m_crcBytes[m_crcGot++] = bytes[i];
    }
    void End(std::vector<std::string>& warnings) {
        const std::string type(m_type, 4);
        if (std::memcmp(m_type, "PLTE", 4) == 0)
            m_afterPalette = true;
        if (!(m_type[0] & 0x20) || m_crcGot < 4 || warnings.size() >= 16)
            return; // critical chunks are libspng's to judge; a short chunk ends the file
        // Each fault once: a third copy of a chunk says nothing the second did not.
        const auto warn = [&](const std::string& what) {
            const std::string text = "PNG file: " + what + "; it is ignored";
            if (std::find(warnings.begin(), warnings.end(), text) == warnings.end())
                warnings.push_back(text);
        };
        if (BigEndian(m_crcBytes) != static_cast<std::uint32_t>(m_crc)) {
            warn("the " + type + " chunk is damaged (CRC error)");
            return;
        }
        struct Rule {
            const char* type;
            int place;           // 0 before the palette, 1 before the image data, 2 anywhere
            std::uint32_t least; // the lengths the chunk may have
            std::uint32_t most;
        };
        static constexpr Rule kRules[] = {{"cHRM", 0, 32, 32}, {"gAMA", 0, 4, 4},          {"iCCP", 0, 3, 0xFFFFFFFF},
                                          {"sBIT", 0, 1, 4},   {"sRGB", 0, 1, 1},          {"bKGD", 1, 1, 6},
                                          {"hIST", 1, 2, 512}, {"tRNS", 1, 1, 256},        {"pHYs", 1, 9, 9},
                                          {"oFFs", 1, 9, 9},   {"sCAL", 1, 4, 0xFFFFFFFF}, {"pCAL", 1, 12, 0xFFFFFFFF},
                                          {"tIME", 2, 7, 7},   {"eXIf", 2, 8, 0xFFFFFFFF}};
        for (const Rule& rule : kRules) {
            if (type != rule.type)
                continue;
            if (std::find(m_seen.begin(), m_seen.end(), type) != m_seen.end())
                warn("a repeated " + type + " chunk");
            else if ((rule.place == 0 && (m_afterPalette || m_afterImageData)) || (rule.place == 1 && m_afterImageData))
                warn("the " + type + " chunk is out of place (after the " +
                     (m_afterImageData ? std::string("image data") : std::string("palette")) + ")");
            else if (m_length < rule.least || m_length > rule.most)
                warn("the " + type + " chunk has a wrong length (" + std::to_string(m_length) + " bytes)");
            else
                m_seen.push_back(type); // a chunk dropped does not count as the one there is
        }
    }

private:
    char m_type[4] = {};
    std::uint32_t m_length = 0;
    std::uint64_t m_dataLeft = 0;
    uLong m_crc = 0;
    char m_crcBytes[4] = {};
    int m_crcGot = 0;
    bool m_afterPalette = false;
    bool m_afterImageData = false;
    std::vector<std::string> m_seen;
};

// The file as libspng reads it, with each IDAT chunk over kIdatPiece bytes cut into pieces of that
// size, each with its own CRC (the chunk's own CRC is checked here): libspng reads a whole IDAT chunk
// into memory, and some writers put all of a picture's data in a single one. It also tells whether
// the file held its IEND chunk whole, which libspng does not insist on (libpng does).
class ChunkStream {
public:
    explicit ChunkStream(QFile& file) : m_file(file), m_pending(kIdatPiece + 12) {}

    // libspng's read callback: exactly `length` bytes, or SPNG_IO_EOF / SPNG_IO_ERROR.
    static int Read(spng_ctx*, void* user, void* dest, std::size_t length) {
        auto& stream = *static_cast<ChunkStream*>(user);
        auto* target = static_cast<char*>(dest);
        while (length > 0) {
            if (stream.m_at == stream.m_size && !stream.Produce())
                return stream.m_damaged ? SPNG_IO_ERROR : SPNG_IO_EOF;
            const std::size_t n = std::min(length, stream.m_size - stream.m_at);
            std::memcpy(target, stream.m_pending.data() + stream.m_at, n);
            stream.m_at += n;
            target += n;
            length -= n;
        }
        return 0;
    }

    bool Damaged() const { return m_damaged; }
    // What was wrong with ancillary chunks that the decoder ignores (as browsers do).
    std::vector<std::string> TakeWarnings() { return std::move(m_warnings); }
    bool EndWhole() const { return m_state == State::kAfterEnd && m_endWhole; }

private:
    enum class State { kSignature, kChunkStart, kPassing, kSplitting, kAfterEnd };

    // The next bytes into m_pending; false at the end of the file or of a damaged IDAT chunk.
    bool Produce() {
        m_at = m_size = 0;
        char* out = m_pending.data();
        switch (m_state) {
        case State::kSignature:
            m_state = State::kChunkStart;
            return Fill(8);
        case State::kChunkStart: {
            if (!Fill(8))
                return false;
            if (m_size < 8) {
                m_state = State::kAfterEnd;
                return true; // the short rest; libspng then asks for more and gets the end of the file
            }
            const std::uint32_t length = BigEndian(out);
            if (std::memcmp(out + 4, "IDAT", 4) == 0)
                m_chunk.SeenImageData();
            if (std::memcmp(out + 4, "IDAT", 4) == 0 && length > kIdatPiece) {
                m_left = length;
                m_crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
                m_state = State::kSplitting;
                return Produce();
            }
            m_left = static_cast<qint64>(length) + 4; // data and CRC
            m_inEnd = std::memcmp(out + 4, "IEND", 4) == 0;
            m_state = State::kPassing;
            m_chunk.Begin(out + 4, length);
            return true;
        }
        case State::kPassing:
            if (!Fill(static_cast<qint64>(std::min<qint64>(m_left, kIdatPiece))))
                return false;
            m_chunk.Pass(m_pending.data(), m_size);
            m_left -= static_cast<qint64>(m_size);
            if (m_left == 0) {
                m_chunk.End(m_warnings);
                m_endWhole = m_inEnd;
                m_state = m_inEnd ? State::kAfterEnd : State::kChunkStart;
            }
            return true;
        case State::kSplitting: {
            const std::uint32_t piece = static_cast<std::uint32_t>(std::min<qint64>(m_left, kIdatPiece));
            const qint64 got = m_file.read(out + 8, piece);
            if (got != piece)
                return false;
            const auto* data = reinterpret_cast<const Bytef*>(out + 8);
            m_crc = crc32(m_crc, data, piece);
            PutBigEndian(out, piece);
            std::memcpy(out + 4, "IDAT", 4);
            PutBigEndian(out + 8 + piece, static_cast<std::uint32_t>(
                                              crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4), data, piece)));
            m_size = piece + 12;
            m_left -= piece;
            if (m_left == 0) {
                char crc[4];
                if (m_file.read(crc, 4) != 4)
                    return false;
                m_damaged = BigEndian(crc) != static_cast<std::uint32_t>(m_crc);
                if (m_damaged)
                    return false;
                m_state = State::kChunkStart;
            }
            return true;
        }
        case State::kAfterEnd:
            return false;
        }
        return false;
    }

    // Up to `bytes` bytes of the file into m_pending; false when none.
    bool Fill(qint64 bytes) {
        const qint64 got = m_file.read(m_pending.data(), bytes);
        m_size = got > 0 ? static_cast<std::size_t>(got) : 0;
        return got > 0;
    }

    QFile& m_file;
    std::vector<char> m_pending;
    std::size_t m_at = 0;
    std::size_t m_size = 0;
    State m_state = State::kSignature;
    qint64 m_left = 0;
    uLong m_crc = 0;
    bool m_inEnd = false;
    bool m_endWhole = false;
    bool m_damaged = false;
    ChunkChecker m_chunk;
    std::vector<std::string> m_warnings;
};

[[noreturn]] void Fail(int code, const ChunkStream& stream) {
    if (stream.Damaged())
        throw EngineError("the PNG data is damaged (IDAT CRC error)");
    if (code == SPNG_IO_EOF)
        throw EngineError("the PNG file is truncated");
    throw EngineError(std::string("the PNG data is damaged (") + spng_strerror(code) + ")");
}

// Turns decoded scanlines into bitmap rows and gathers the flags that class the picture.
class ScanlineConverter {
public:
    ScanlineConverter(const spng_ihdr& header, const spng_plte* palette, const spng_trns* transparent)
        : m_type(header.color_type), m_depth(header.bit_depth), m_transparent(transparent), m_narrow(NarrowTable16()) {
        if (m_type == kPaletteType || (m_type == kGreyType && m_depth <= 8))
            BuildEntries(palette);
    }

    // The scanline's `count` pixels to `target`, one each `step` pixels.
    void Convert(const std::uint16_t* line, int count, std::uint8_t* target, int step, std::uint8_t* bgra) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line);
        if (m_type == kRgbType && m_depth == 8 && !m_transparent && step == 1) {
            for (int i = 0; i < count; ++i, bytes += 3, target += 3) {
                target[0] = bytes[2];
                target[1] = bytes[1];
                target[2] = bytes[0];
            }
            if (m_flags & kGreyPixel)
                m_flags &= RowFlags24(bytes - 3 * count, count);
            return;
        }
        unsigned flags = kAllPixelFlags;
        std::uint8_t* q = bgra;
        const auto put = [&q](unsigned b, unsigned g, unsigned r, unsigned a) {
            q[0] = static_cast<std::uint8_t>(b);
            q[1] = static_cast<std::uint8_t>(g);
            q[2] = static_cast<std::uint8_t>(r);
            q[3] = static_cast<std::uint8_t>(a);
            q += 4;
        };
        const std::uint8_t* n = m_narrow;
        if (!m_entries.empty()) {
            const unsigned mask = (1u << m_depth) - 1;
            for (int i = 0; i < count; ++i) {
                const unsigned bit = static_cast<unsigned>(i) * m_depth;
                const unsigned index = bytes[bit >> 3] >> (8 - m_depth - (bit & 7)) & mask;
                const std::uint8_t* e = m_entries.data() + 4 * index;
                put(e[0], e[1], e[2], e[3]);
                flags &= m_entryFlags[index];
            }
        } else if (m_depth == 8) {
            const int channels = m_type == kRgbType ? 3 : m_type == kGreyAlphaType ? 2 : 4;
            for (int i = 0; i < count; ++i, bytes += channels) {
                unsigned r = bytes[0], g = r, b = r, a = 255;
                if (channels >= 3) {
                    g = bytes[1];
                    b = bytes[2];
                }
                if (channels == 2 || channels == 4)
                    a = bytes[channels - 1];
                else if (m_transparent && r == m_transparent->red && g == m_transparent->green &&
                         b == m_transparent->blue)
                    a = 0;
                put(b, g, r, a);
                flags &= PixelFlags(r, g, b, a == 255, 255);
            }
        } else {
            const int channels = m_type == kGreyType ? 1 : m_type == kRgbType ? 3 : m_type == kGreyAlphaType ? 2 : 4;
            for (int i = 0; i < count; ++i, line += channels) {
                unsigned r = line[0], g = r, b = r, a = 65535;
                if (channels >= 3) {
                    g = line[1];
                    b = line[2];
                }
                if (channels == 2 || channels == 4)
                    a = line[channels - 1];
                else if (m_transparent && channels == 1 && r == m_transparent->gray)
                    a = 0;
                else if (m_transparent && channels == 3 && r == m_transparent->red && g == m_transparent->green &&
                         b == m_transparent->blue)
                    a = 0;
                put(n[b], n[g], n[r], n[a]);
                flags &= PixelFlags(r, g, b, a == 65535, 65535);
            }
        }
        m_flags &= flags;
        PlaceOverWhite(bgra, count, target, step);
    }

    // GraphicsMagick holds grey files without tRNS, grey-alpha files and palette files without tRNS
    // as colour-map entries (a grey ramp of 2^depth levels, or the palette); the rest as pixels.
    PixelClass Class(const spng_plte* palette) const {
        PixelClass c;
        c.Alpha = m_type == kGreyAlphaType || m_type == kRgbAlphaType || m_transparent;
        c.Opaque = (m_flags & kOpaquePixel) != 0;
        if (m_type == kGreyAlphaType || (m_type == kGreyType && !m_transparent)) {
            c.Mapped = true;
            c.MapSize = 1 << m_depth;
            c.Bilevel = m_depth == 1;
        } else if (m_type == kPaletteType && !m_transparent) {
            c.Mapped = true;
            c.MapSize = static_cast<int>(palette->n_entries);
            unsigned mapFlags = kAllPixelFlags;
            for (std::uint32_t i = 0; i < palette->n_entries; ++i)
                mapFlags &= m_entryFlags[i];
            c.Grey = (mapFlags & kGreyPixel) != 0;
            c.Bilevel = (mapFlags & kBilevelPixel) != 0;
        } else {
            c.Grey = (m_flags & kGreyPixel) != 0;
            c.Bilevel = (m_flags & kBilevelPixel) != 0;
        }
        return c;
    }

private:
    // Palette entries, or the levels of a grey file of up to 8 bits, as blue, green, red, alpha.
    void BuildEntries(const spng_plte* palette) {
        m_entries.assign(4 * 256, 0);
        m_entryFlags.assign(256, kAllPixelFlags); // indexes past the palette: opaque black
        for (int i = 0; i < 256; ++i)
            m_entries[4 * i + 3] = 255;
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = 0, g = 0, b = 0, a = 255;
            if (m_type == kPaletteType) {
                if (i >= palette->n_entries)
                    continue;
                r = palette->entries[i].red;
                g = palette->entries[i].green;
                b = palette->entries[i].blue;
                if (m_transparent && i < m_transparent->n_type3_entries)
                    a = m_transparent->type3_alpha[i];
            } else {
                const unsigned max = (1u << m_depth) - 1;
                if (i > max)
                    break;
                r = g = b = i * 255 / max;
                if (m_transparent && i == m_transparent->gray)
                    a = 0;
            }
            std::uint8_t* e = m_entries.data() + 4 * i;
            e[0] = static_cast<std::uint8_t>(b);
            e[1] = static_cast<std::uint8_t>(g);
            e[2] = static_cast<std::uint8_t>(r);
            e[3] = static_cast<std::uint8_t>(a);
            m_entryFlags[i] = PixelFlags(r, g, b, a == 255, 255);
        }
    }

    int m_type;
    int m_depth;
    const spng_trns* m_transparent;
    const std::uint8_t* m_narrow;
    std::vector<std::uint8_t> m_entries;
    std::vector<unsigned> m_entryFlags;
    unsigned m_flags = kAllPixelFlags;
};

// --- plain files --------------------------------------------------------------------------------
//
// Most PNG photographs are 8-bit RGB or RGBA, not interlaced, with a few well-formed ancillary
// chunks. For those the reader inflates the image data itself and undoes the row filters a pixel at
// a time with vector instructions (libspng undoes them a byte at a time, which is most of its time
// on a photograph). Anything else, and any fault at all (a CRC, an unexpected chunk or order, a bad
// filter, a zlib error, data too short or too long), hands the whole file to libspng, so that what
// is accepted, refused and said is what libspng and the chunk checks decide.

// Ancillary chunks a plain file may have before its image data, and after it.
bool PlainBefore(const char* type) {
    static const char* const kTypes[] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "pHYs", "tEXt",
                                         "zTXt", "iTXt", "tIME", "eXIf", "bKGD", "cICP"};
    for (const char* t : kTypes)
        if (std::memcmp(type, t, 4) == 0)
            return true;
    return false;
}

bool PlainAfter(const char* type) {
    static const char* const kTypes[] = {"tEXt", "zTXt", "iTXt", "tIME", "eXIf"};
    for (const char* t : kTypes)
        if (std::memcmp(type, t, 4) == 0)
            return true;
    return false;
}

#if defined(__SSE2__)
// One pixel into 16-bit lanes (four bytes are read: a three-byte pixel's fourth lane holds the next
// pixel's first byte, which every lane-wise step carries along and the store leaves out; rows are
// followed by spare bytes), and back.
inline __m128i LoadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <int kBpp> inline void StorePixel(std::uint8_t* p, __m128i v) {
    const std::uint32_t packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &packed, kBpp);
}

inline __m128i Absolute16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Sub (1), Average (3) and Paeth (4) a pixel at a time: each pixel needs the one before it.
template <int kBpp, int kFilter> void UnfilterPixels(std::uint8_t* row, const std::uint8_t* above, std::size_t length) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    const __m128i all = _mm_set1_epi16(-1);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i + kBpp <= length; i += kBpp) {
        const __m128i raw = LoadPixel(row + i);
        const __m128i b = LoadPixel(above + i);
        __m128i predicted;
        if constexpr (kFilter == 1) {
            predicted = a;
        } else if constexpr (kFilter == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            // Paeth: the neighbour (left a, above b, upper left c) nearest to a + b - c, in that order.
            const __m128i pa = Absolute16(_mm_sub_epi16(b, c));
            const __m128i pb = Absolute16(_mm_sub_epi16(a, c));
            const __m128i pc = Absolute16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
            const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), all);
            const __m128i takeB = _mm_andnot_si128(_mm_or_si128(takeA, _mm_cmpgt_epi16(pb, pc)), all);
            const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), all);
            predicted =
                _mm_or_si128(_mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)), _mm_and_si128(takeC, c));
        }
        a = _mm_and_si128(_mm_add_epi16(raw, predicted), mask);
        c = b;
        StorePixel<kBpp>(row + i, a);
    }
}
#endif

// Undoes one row's filter in place (`row` and `above` hold `length` bytes and at least one spare
// byte after them; `above` is zeros for the first row). False for a filter type PNG does not have.
bool Unfilter(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t length, int bpp) {
    const std::size_t n = length;
    switch (filter) {
    case 0:
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        return true;
    case 1:
    case 3:
    case 4:
        break;
    default:
        return false;
    }
#if defined(__SSE2__)
    if (bpp == 3)
        (filter == 1 ? UnfilterPixels<3, 1> : filter == 3 ? UnfilterPixels<3, 3> : UnfilterPixels<3, 4>)(row, above, n);
    else
        (filter == 1 ? UnfilterPixels<4, 1> : filter == 3 ? UnfilterPixels<4, 3> : UnfilterPixels<4, 4>)(row, above, n);
#else
    for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= static_cast<std::size_t>(bpp) ? row[i - static_cast<std::size_t>(bpp)] : 0;
        const int up = above[i];
        const int corner = i >= static_cast<std::size_t>(bpp) ? above[i - static_cast<std::size_t>(bpp)] : 0;
        int predicted = left;
        if (filter == 3) {
            predicted = (left + up) >> 1;
        } else if (filter == 4) {
            const int pa = std::abs(up - corner), pb = std::abs(left - corner), pc = std::abs(up + left - 2 * corner);
            predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
        }
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
#endif
    return true;
}

// Reads a plain file whole, or says it is not one (nothing: the file's position is then undefined).
// Throws only for a picture over the loader's limits, as the libspng path would.
std::optional<DirectPicture> ReadPlainPng(QFile& file) {
    char signature[8];
    if (file.read(signature, 8) != 8 || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0)
        return std::nullopt;
    // One chunk: its header, then its data in pieces through `take`, then its CRC checked.
    char head[8];
    std::vector<char> data;
    const auto readChunk = [&](std::uint32_t& length) -> bool {
        if (file.read(head, 8) != 8)
            return false;
        length = BigEndian(head);
        return length <= 0x7FFFFFFFu;
    };
    const auto crcOf = [&](const char* bytes, std::size_t size, uLong crc) {
        return crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size));
    };
    const auto checkCrc = [&](uLong crc) {
        char stored[4];
        return file.read(stored, 4) == 4 && BigEndian(stored) == static_cast<std::uint32_t>(crc);
    };
    // A whole small chunk's data, checked: its CRC, and whatever the chunk checks of the libspng
    // path would say of it (a second copy, a wrong place or length) makes the file not plain.
    ChunkChecker checker;
    std::vector<std::string> faults;
    const auto readSmall = [&](std::uint32_t length) -> bool {
        if (length > kChunkSizeLimit)
            return false;
        data.resize(length + 4);
        if (file.read(data.data(), length + 4) != static_cast<qint64>(length) + 4)
            return false;
        checker.Begin(head + 4, length);
        checker.Pass(data.data(), length + 4);
        checker.End(faults);
        return faults.empty() &&
               BigEndian(data.data() + length) ==
                   static_cast<std::uint32_t>(crcOf(data.data(), length, crcOf(head + 4, 4, crc32(0, nullptr, 0))));
    };

    std::uint32_t length = 0;
    if (!readChunk(length) || std::memcmp(head + 4, "IHDR", 4) != 0 || length != 13 || !readSmall(length))
        return std::nullopt;
    const std::uint32_t width = BigEndian(data.data()), height = BigEndian(data.data() + 4);
    const int depth = static_cast<std::uint8_t>(data[8]), type = static_cast<std::uint8_t>(data[9]);
    if (depth != 8 || (type != kRgbType && type != kRgbAlphaType) || data[10] != 0 || data[11] != 0 || data[12] != 0 ||
        width == 0 || height == 0)
        return std::nullopt;
    CheckPictureSize(width, height);
    const int bpp = type == kRgbType ? 3 : 4;
    for (;;) {
        if (!readChunk(length))
            return std::nullopt;
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            break;
        if (!PlainBefore(head + 4) || !readSmall(length))
            return std::nullopt;
    }

    QImage out = NewBitmap(static_cast<int>(width), static_cast<int>(height));
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = static_cast<std::uint8_t>(depth);
    header.color_type = static_cast<std::uint8_t>(type);
    ScanlineConverter converter(header, nullptr, nullptr);
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
    // Two rows, each after a byte for its filter type; the rows themselves 16-byte aligned.
    std::vector<std::uint8_t> rows(2 * (stride + 32), 0);
    std::uint8_t* current = rows.data() + 16;
    std::uint8_t* previous = rows.data() + stride + 32 + 16;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    checker.SeenImageData();
    std::vector<char> input(kIdatPiece);
    std::uint32_t y = 0;
    std::size_t filled = 0; // of the current row, its filter byte included
    bool streamEnded = false;
    // The image data: IDAT chunks one after another, inflated into rows as they come.
    for (;;) {
        uLong crc = crcOf("IDAT", 4, crc32(0, nullptr, 0));
        std::uint32_t left = length;
        while (left > 0) {
            const std::uint32_t piece = std::min<std::uint32_t>(left, kIdatPiece);
            if (file.read(input.data(), piece) != static_cast<qint64>(piece))
                return std::nullopt;
            crc = crcOf(input.data(), piece, crc);
            left -= piece;
            if (streamEnded)
                return std::nullopt; // data after the end of the compressed stream
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = piece;
            while (z.avail_in > 0 && !streamEnded) {
                if (y == height) {
                    // Every row is there: only the stream's end may follow.
                    std::uint8_t spare;
                    z.next_out = &spare;
                    z.avail_out = 1;
                    const int e = inflate(&z, Z_NO_FLUSH);
                    if (e != Z_STREAM_END || z.avail_out == 0)
                        return std::nullopt;
                    streamEnded = true;
                    break;
                }
                z.next_out = current - 1 + filled;
                z.avail_out = static_cast<uInt>(stride + 1 - filled);
                const int e = inflate(&z, Z_NO_FLUSH);
                if (e != Z_OK && e != Z_STREAM_END && e != Z_BUF_ERROR)
                    return std::nullopt;
                filled = stride + 1 - z.avail_out;
                if (filled == stride + 1) {
                    if (!Unfilter(current[-1], current, previous, stride, bpp))
                        return std::nullopt;
                    converter.Convert(reinterpret_cast<const std::uint16_t*>(current), static_cast<int>(width),
                                      out.scanLine(static_cast<int>(y)), 1, bgra.data());
                    std::swap(current, previous);
                    filled = 0;
                    ++y;
                }
                if (e == Z_STREAM_END) {
                    if (y != height)
                        return std::nullopt;
                    streamEnded = true;
                } else if (e == Z_BUF_ERROR && z.avail_in > 0) {
                    return std::nullopt;
                }
            }
            if (streamEnded && z.avail_in > 0)
                return std::nullopt; // bytes after the end of the compressed stream
        }
        if (!checkCrc(crc) || !readChunk(length))
            return std::nullopt;
        if (std::memcmp(head + 4, "IDAT", 4) != 0)
            break;
    }
    if (y != height || !streamEnded)
        return std::nullopt;
    // After the image data: text and time chunks, then IEND.
    for (;;) {
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            if (length != 0 || !readSmall(0))
                return std::nullopt;
            break;
        }
        if (!PlainAfter(head + 4) || !readSmall(length) || !readChunk(length))
            return std::nullopt;
    }
    PixelClass c = converter.Class(nullptr);
    return DirectPicture{out, c.BitsPerPixel(), {}};
}

std::atomic<long> g_plainReads{0};

} // namespace

long PlainPngReads() {
    return g_plainReads.load();
}

DirectPicture ReadPng(QFile& file) {
    const qint64 start = file.pos();
    if (std::optional<DirectPicture> plain = ReadPlainPng(file)) {
        ++g_plainReads;
        return std::move(*plain);
    }
    if (!file.seek(start))
        throw EngineError("cannot read the PNG file again: " + file.errorString().toStdString());
    const std::unique_ptr<spng_ctx, ContextDeleter> owner(spng_ctx_new(0));
    spng_ctx* context = owner.get();
    if (!context)
        throw EngineError("not enough memory for the picture");
    ChunkStream stream(file);
    spng_set_png_stream(context, ChunkStream::Read, &stream);
    // As libpng does for GraphicsMagick: a damaged ancillary chunk is dropped, a critical one fails.
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(context, kChunkSizeLimit, kChunkCacheLimit);

    spng_ihdr header{};
    if (const int e = spng_get_ihdr(context, &header))
        Fail(e, stream);
    CheckPictureSize(header.width, header.height);
    spng_plte palette{};
    spng_trns transparent{};
    int e = spng_get_plte(context, &palette);
    if (e && e != SPNG_ECHUNKAVAIL)
        Fail(e, stream);
    e = spng_get_trns(context, &transparent);
    if (e && e != SPNG_ECHUNKAVAIL)
        Fail(e, stream);
    const bool hasTransparent = e == 0 && header.color_type != kGreyAlphaType && header.color_type != kRgbAlphaType;
    if (header.color_type == kPaletteType && palette.n_entries == 0)
        throw EngineError("the PNG data is damaged (a palette picture without a palette)");

    const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
    QImage out = NewBitmap(width, height);
    if ((e = spng_decode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)))
        Fail(e, stream);
    const int channels = header.color_type == kRgbType         ? 3
                         : header.color_type == kGreyAlphaType ? 2
                         : header.color_type == kRgbAlphaType  ? 4
                                                               : 1;
    const std::size_t lineBytes = (static_cast<std::size_t>(width) * channels * header.bit_depth + 7) / 8;
    std::vector<std::uint16_t> line(lineBytes / 2 + 1);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);
    ScanlineConverter converter(header, &palette, hasTransparent ? &transparent : nullptr);
    const bool interlaced = header.interlace_method != 0;
    for (;;) {
        spng_row_info row{};
        if ((e = spng_get_row_info(context, &row)))
            Fail(e, stream);
        e = spng_decode_scanline(context, line.data(), lineBytes);
        if (e && e != SPNG_EOI)
            Fail(e, stream);
        const int first = interlaced ? kAdam7XStart[row.pass] : 0;
        const int step = interlaced ? kAdam7XStep[row.pass] : 1;
        const int count = (width - first + step - 1) / step;
        if (count > 0 && row.row_num < header.height)
            converter.Convert(line.data(), count, out.scanLine(static_cast<int>(row.row_num)) + 3 * first, step,
                              bgra.data());
        if (e == SPNG_EOI)
            break;
    }
    // On to IEND, as libpng reads for GraphicsMagick: a file cut after its last pixels is truncated too.
    if ((e = spng_decode_chunks(context)))
        Fail(e, stream);
    if (!stream.EndWhole())
        Fail(SPNG_IO_EOF, stream);
    return {out, converter.Class(&palette).BitsPerPixel(), stream.TakeWarnings()};
}

} // namespace vantorel
