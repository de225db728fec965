// The size of a sequential stream: the codec's bit packing (codes and extra bits MSB first, a 0x00
// after every 0xFF byte, partial bytes padded with one bits before a restart marker and at the end)
// replayed over the coefficients, counting bytes instead of storing them.
#include "StreamSizer.h"

#include "QuantTables.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace vantorel {

namespace {

// Code words and lengths by symbol, derived from a table as the codec derives them (canonical
// codes in order of length, then of the table's symbol list). Length 0: the symbol has no code.
struct CodeTable {
    std::array<std::uint32_t, 256> Code{};
    std::array<std::uint8_t, 256> Length{};

    explicit CodeTable(const HuffmanTable* table) {
        if (!table)
            return;
        std::uint32_t code = 0;
        std::size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < table->Bits[static_cast<std::size_t>(length)] && k < 256; ++i, ++k) {
                const std::uint8_t symbol = table->Values[k];
                Code[symbol] = code++;
                Length[symbol] = static_cast<std::uint8_t>(length);
            }
            code <<= 1;
        }
    }
};

// Counts the bytes the codec's bit packer would emit. It may start `offset` bits into a byte (a band
// of the stream): those bits are zeros here, so the byte they share is never counted as 0xFF; the
// band's bits of that byte and of its last partial byte are kept for joining the bands.
class ByteCounter {
public:
    explicit ByteCounter(int offset = 0) : m_pending(offset), m_offset(offset) {}

    void Put(std::uint32_t bits, int count) {
        m_buffer = m_buffer << count | bits;
        m_pending += count;
        if (m_pending >= 32)
            DrainWord();
    }

    // Pads the last partial byte with one bits, as before a restart marker and at the end.
    void Flush() {
        Drain();
        if (m_pending > 0) {
            const unsigned byte = static_cast<unsigned>((m_buffer << (8 - m_pending)) | (0xFFu >> m_pending)) & 0xFF;
            ++m_drained;
            m_stuffed += byte == 0xFF;
            m_pending = 0;
        }
        m_buffer = 0;
    }

    // Ends a band: the bits of its last partial byte stay in Tail().
    void EndBand() { Drain(); }

    void AddMarker() { ++m_markers; }
    std::size_t Bytes() const { return m_drained + m_stuffed + 2 * m_markers; }
    std::size_t Stuffed() const { return m_stuffed; }
    // The band's own bits (before a Flush).
    std::uint64_t Bits() const { return 8 * static_cast<std::uint64_t>(m_drained) + m_pending - m_offset; }
    // The first byte, whose top `offset` bits belong to the band before (zeros here).
    unsigned Head() const { return m_head; }
    unsigned Tail() const { return static_cast<unsigned>(m_buffer) & ((1u << m_pending) - 1); }
    int TailBits() const { return m_pending; }

private:
    void Count(unsigned byte) {
        if (m_drained == 0)
            m_head = byte;
        ++m_drained;
        m_stuffed += byte == 0xFF;
    }

    // Four bytes at once: each 0xFF among them is followed by a stuffed 0x00.
    void DrainWord() {
        if (m_drained == 0) {
            Drain(); // the first byte is the head
            return;
        }
        m_pending -= 32;
        const std::uint32_t inverted = ~static_cast<std::uint32_t>(m_buffer >> m_pending);
        const std::uint32_t zeroBytes = ~(((inverted & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | inverted | 0x7F7F7F7Fu);
        // One bit at most in each byte: their sum, in the top byte of a product.
        m_stuffed += ((zeroBytes >> 7) * 0x01010101u) >> 24;
        m_drained += 4;
    }

    void Drain() {
        while (m_pending >= 8) {
            m_pending -= 8;
            Count(static_cast<unsigned>(m_buffer >> m_pending) & 0xFF);
        }
    }

    std::uint64_t m_buffer = 0;
    int m_pending = 0; // bits in m_buffer not yet counted as bytes (under 32 between calls)
    int m_offset = 0;
    unsigned m_head = 0;
    std::size_t m_drained = 0; // bytes of data counted, without stuffing
    std::size_t m_stuffed = 0;
    std::size_t m_markers = 0;
};

// The extra bits of a value in its magnitude category: the value, or for a negative one its one's
// complement, in `category` bits.
inline std::uint32_t ExtraBits(int value, int category) {
    return static_cast<std::uint32_t>(value < 0 ? value - 1 : value) & ((1u << category) - 1);
}

// With kCheckCodes, whether a symbol without a code was met; without, such a symbol takes no bits
// (the bands' bit counts, from tables that code every counted symbol, show any mismatch).
template <bool kCheckCodes> struct Coder {
    const CodeTable* dc;
    const CodeTable* ac;
    bool missing = false;

    void Symbol(ByteCounter& out, const CodeTable& table, int symbol) {
        const std::size_t s = static_cast<std::size_t>(symbol);
        if constexpr (kCheckCodes)
            missing |= table.Length[s] == 0;
        out.Put(table.Code[s], table.Length[s]);
    }

    // A symbol's code and its `count` extra bits, in one go (at most 16 + 11 bits).
    void Symbol(ByteCounter& out, const CodeTable& table, int symbol, std::uint32_t extra, int count) {
        const std::size_t s = static_cast<std::size_t>(symbol);
        if constexpr (kCheckCodes)
            missing |= table.Length[s] == 0;
        out.Put(table.Code[s] << count | extra, table.Length[s] + count);
    }

    // A block given by its DC value, zigzag non-zero mask and non-zero AC values (in zigzag order,
    // read from `values` on).
    void Block(ByteCounter& out, int dcValue, std::uint64_t nonZero, const std::int16_t*& values, int& lastDc) {
        const int diff = dcValue - lastDc;
        lastDc = dcValue;
        const int category = MagnitudeCategory(diff);
        Symbol(out, *dc, category, ExtraBits(diff, category), category);
        std::uint64_t mask = nonZero & ~std::uint64_t{1};
        int last = 0;
        while (mask) {
            const int k = __builtin_ctzll(mask);
            mask &= mask - 1;
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                Symbol(out, *ac, 0xF0);
            const int value = *values++;
            const int size = MagnitudeCategory(value);
            Symbol(out, *ac, (run << 4) + size, ExtraBits(value, size), size);
            last = k;
        }
        if (last < 63)
            Symbol(out, *ac, 0); // end of block
    }

    // A dummy block at a right or bottom edge: the previous block's DC (a difference of 0), no AC.
    void Dummy(ByteCounter& out) {
        Symbol(out, *dc, 0);
        Symbol(out, *ac, 0);
    }
};

std::size_t TableBytes(const HuffmanTable* table) {
    if (!table)
        return 0;
    std::size_t symbols = 0;
    for (int length = 1; length <= 16; ++length)
        symbols += table->Bits[static_cast<std::size_t>(length)];
    return 2 + 2 + 1 + 16 + symbols; // DHT marker, length, class and number, counts, symbols
}

// The scan's MCUs in the codec's order, from the compact form of the coefficients.
class ScanWalker {
public:
    ScanWalker(const JpegWriterSetup& setup, const std::vector<ComponentLayout>& layout,
               const CoefficientStore& coefficients)
        : m_layout(layout), m_coefficients(coefficients) {
        for (const ComponentLayout& l : layout) {
            m_maxH = std::max(m_maxH, l.HSamp);
            m_maxV = std::max(m_maxV, l.VSamp);
        }
        if (layout.size() == 1) {
            m_mcusAcross = layout[0].WidthInBlocks;
            m_mcuRows = layout[0].HeightInBlocks;
        } else {
            m_mcusAcross = (setup.Width + 8 * m_maxH - 1) / (8 * m_maxH);
            m_mcuRows = (setup.Height + 8 * m_maxV - 1) / (8 * m_maxV);
        }
    }

    int McuRows() const { return m_mcuRows; }
    int McusAcross() const { return m_mcusAcross; }

    // Codes MCU rows [first, end); `beforeMcu` runs before each MCU (restart handling).
    template <typename Coders, typename BeforeMcu>
    void Walk(int first, int end, ByteCounter& out, Coders& coders, std::array<int, 3>& lastDc,
              BeforeMcu&& beforeMcu) const {
        if (m_layout.size() == 1) {
            // A one-component scan is not interleaved: an MCU is one block, and there are no dummies.
            const int width = m_layout[0].WidthInBlocks;
            for (int r = first; r < end; ++r) {
                const std::int16_t* values = m_coefficients.BlockRow(0, r);
                const std::int16_t* dc = m_coefficients.DcRow(0, r);
                const std::uint64_t* nonZero = m_coefficients.MaskRow(0, r);
                for (int b = 0; b < width; ++b) {
                    beforeMcu();
                    coders[0].Block(out, dc[b], nonZero[b], values, lastDc[0]);
                }
            }
            return;
        }
        // Each block row of an MCU row: its DC values, masks, and where its next block's values are.
        struct Row {
            const std::int16_t* dc = nullptr;
            const std::uint64_t* nonZero = nullptr;
            const std::int16_t* values = nullptr;
        };
        std::array<std::array<Row, 4>, 3> rows{};
        for (int mr = first; mr < end; ++mr) {
            for (std::size_t c = 0; c < m_layout.size(); ++c) {
                const ComponentLayout& l = m_layout[c];
                for (int yi = 0; yi < l.VSamp; ++yi) {
                    const int r = mr * l.VSamp + yi;
                    Row& row = rows[c][static_cast<std::size_t>(yi)];
                    row = r < l.HeightInBlocks ? Row{m_coefficients.DcRow(static_cast<int>(c), r),
                                                     m_coefficients.MaskRow(static_cast<int>(c), r),
                                                     m_coefficients.BlockRow(static_cast<int>(c), r)}
                                               : Row{};
                }
            }
            for (int mc = 0; mc < m_mcusAcross; ++mc) {
                beforeMcu();
                for (std::size_t c = 0; c < m_layout.size(); ++c) {
                    const ComponentLayout& l = m_layout[c];
                    for (int yi = 0; yi < l.VSamp; ++yi) {
                        Row& row = rows[c][static_cast<std::size_t>(yi)];
                        for (int xi = 0; xi < l.HSamp; ++xi) {
                            const int col = mc * l.HSamp + xi;
                            if (row.dc && col < l.WidthInBlocks)
                                coders[c].Block(out, row.dc[col], row.nonZero[col], row.values, lastDc[c]);
                            else
                                coders[c].Dummy(out);
                        }
                    }
                }
            }
        }
    }

    std::array<int, 3> PredictorsBefore(int mcuRow) const {
        return DcPredictorsBefore(m_coefficients, m_layout, m_mcusAcross, mcuRow);
    }

private:
    const std::vector<ComponentLayout>& m_layout;
    const CoefficientStore& m_coefficients;
    int m_maxH = 1, m_maxV = 1;
    int m_mcusAcross = 0, m_mcuRows = 0;
};

// The bits a band's symbols take: code lengths and extra bits (a DC symbol's number is its count of
// extra bits, an AC symbol's low four bits); false when a counted symbol has no code.
bool BandBits(const ScanStatistics& band, const std::array<const CodeTable*, 2>& dc,
              const std::array<const CodeTable*, 2>& ac, std::size_t tableCount, std::uint64_t& bits) {
    bits = 0;
    for (std::size_t t = 0; t < tableCount; ++t)
        for (std::size_t symbol = 0; symbol < 256; ++symbol) {
            if (const std::int64_t n = band.Dc[t][symbol]) {
                if (symbol > 16 || dc[t]->Length[symbol] == 0)
                    return false;
                bits += static_cast<std::uint64_t>(n) * (dc[t]->Length[symbol] + symbol);
            }
            if (const std::int64_t n = band.Ac[t][symbol]) {
                if (ac[t]->Length[symbol] == 0)
                    return false;
                bits += static_cast<std::uint64_t>(n) * (ac[t]->Length[symbol] + (symbol & 15));
            }
        }
    return true;
}

} // namespace

std::array<int, 3> DcPredictorsBefore(const CoefficientStore& coefficients, const std::vector<ComponentLayout>& layout,
                                      int mcusAcross, int mcuRow) {
    std::array<int, 3> last{};
    if (mcuRow == 0)
        return last;
    if (layout.size() == 1) {
        last[0] = coefficients.DcRow(0, mcuRow - 1)[layout[0].WidthInBlocks - 1];
        return last;
    }
    const int mc = mcusAcross - 1;
    for (std::size_t c = 0; c < layout.size(); ++c) {
        const ComponentLayout& l = layout[c];
        for (int yi = 0; yi < l.VSamp; ++yi)
            for (int xi = 0; xi < l.HSamp; ++xi) {
                const int r = (mcuRow - 1) * l.VSamp + yi;
                const int col = mc * l.HSamp + xi;
                if (r < l.HeightInBlocks && col < l.WidthInBlocks)
                    last[c] = coefficients.DcRow(static_cast<int>(c), r)[col];
            }
    }
    return last;
}

std::size_t SequentialStreamSize(const JpegWriterSetup& setup, const std::vector<ComponentLayout>& layout,
                                 const CoefficientStore& coefficients, const ScanTables& tables,
                                 const std::vector<JpegMarker>& markers, int threads,
                                 const std::vector<ScanStatistics>* bands, int mcuRowsPerBand) {
    const std::size_t components = layout.size();
    if (components == 0 || components > 3 || !coefficients.Compact() || coefficients.Layout() != layout ||
        !tables.Dc[0] || !tables.Ac[0] || (components > 1 && (!tables.Dc[1] || !tables.Ac[1])))
        return 0;

    // Headers: SOI, JFIF APP0, the markers, one DQT per table (8-bit entries: the writer keeps
    // baseline tables), SOF, one DHT per table, DRI, SOS; EOI at the end.
    std::size_t size = 2;
    if (setup.WriteJfif)
        size += 18;
    for (const JpegMarker& marker : markers)
        size += 4 + marker.Payload.size();
    const std::size_t tableSlots = components > 1 ? 2 : 1;
    size += tableSlots * (4 + 65);
    size += 2 + 8 + 3 * components;
    for (std::size_t t = 0; t < tableSlots; ++t)
        size += TableBytes(tables.Dc[t]) + TableBytes(tables.Ac[t]);
    if (setup.RestartInterval)
        size += 6;
    size += 2 + 6 + 2 * components;
    size += 2;

    const CodeTable dc0(tables.Dc[0]), ac0(tables.Ac[0]), dc1(tables.Dc[1]), ac1(tables.Ac[1]);
    const ScanWalker walker(setup, layout, coefficients);

    // Bands on several threads: each band's place in the stream follows from the bits of the bands
    // before it; a byte two bands share and the last one are joined at the end.
    int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    workers = std::clamp(workers, 1, 8);
    const std::size_t bandCount = bands ? bands->size() : 0;
    if (bands && workers > 1 && bandCount >= 2 && !setup.RestartInterval && mcuRowsPerBand > 0 &&
        static_cast<long long>(bandCount) * mcuRowsPerBand >= walker.McuRows()) {
        std::vector<std::uint64_t> start(bandCount + 1, 0);
        bool placed = true;
        for (std::size_t b = 0; b < bandCount && placed; ++b) {
            std::uint64_t bits = 0;
            placed = BandBits((*bands)[b], {&dc0, &dc1}, {&ac0, &ac1}, tableSlots, bits) && bits >= 16;
            start[b + 1] = start[b] + bits;
        }
        if (placed) {
            struct Band {
                std::size_t stuffed = 0;
                unsigned head = 0, tail = 0;
                int tailBits = 0;
                bool ok = true;
            };
            std::vector<Band> results(bandCount);
            std::atomic<std::size_t> next{0};
            const auto work = [&] {
                for (std::size_t b; (b = next.fetch_add(1)) < bandCount;) {
                    const int first = static_cast<int>(b) * mcuRowsPerBand;
                    const int end = std::min(walker.McuRows(), first + mcuRowsPerBand);
                    ByteCounter out(static_cast<int>(start[b] % 8));
                    std::array<Coder<false>, 3> coders = {Coder<false>{&dc0, &ac0}, Coder<false>{&dc1, &ac1},
                                                          Coder<false>{&dc1, &ac1}};
                    std::array<int, 3> lastDc = walker.PredictorsBefore(first);
                    walker.Walk(first, end, out, coders, lastDc, [] {});
                    out.EndBand();
                    Band& r = results[b];
                    r.ok = out.Bits() == start[b + 1] - start[b];
                    r.stuffed = out.Stuffed();
                    r.head = out.Head();
                    r.tail = out.Tail();
                    r.tailBits = out.TailBits();
                }
            };
            std::vector<std::thread> helpers;
            for (int t = 1; t < workers; ++t)
                helpers.emplace_back(work);
            work();
            for (std::thread& h : helpers)
                h.join();
            if (std::all_of(results.begin(), results.end(), [](const Band& r) { return r.ok; })) {
                std::size_t stuffed = 0;
                for (std::size_t b = 0; b < bandCount; ++b) {
                    stuffed += results[b].stuffed;
                    const int shared = results[b].tailBits; // bits of the byte the next band completes
                    if (shared == 0)
                        continue;
                    const unsigned byte = b + 1 < bandCount ? (results[b].tail << (8 - shared)) | results[b + 1].head
                                                            : (results[b].tail << (8 - shared)) | (0xFFu >> shared);
                    stuffed += (byte & 0xFF) == 0xFF;
                }
                return size + static_cast<std::size_t>((start[bandCount] + 7) / 8) + stuffed;
            }
        }
    }

    using Checked = Coder<true>;
    std::array<Checked, 3> coders = {Checked{&dc0, &ac0}, Checked{&dc1, &ac1}, Checked{&dc1, &ac1}};
    ByteCounter out;
    std::array<int, 3> lastDc{};
    const unsigned interval = setup.RestartInterval;
    long mcu = 0;
    walker.Walk(0, walker.McuRows(), out, coders, lastDc, [&] {
        if (interval && mcu > 0 && mcu % interval == 0) {
            out.Flush();
            out.AddMarker();
            lastDc.fill(0);
        }
        ++mcu;
    });
    out.Flush();
    if (std::any_of(coders.begin(), coders.end(), [](const Checked& c) { return c.missing; }))
        return 0;
    return size + out.Bytes();
}

} // namespace vantorel
