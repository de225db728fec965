// The encode: transform and quantise bands of MCU rows in parallel, gather the Huffman statistics
// on the way, and let libjpeg code the coefficients with the tables built from them.
#include "EncodePipeline.h"

#include "BlockTransform.h"
#include "HuffmanOptimizer.h"
#include "StreamSizer.h"
#include "TrellisQuantizer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace vantorel {

namespace {

constexpr int kRowsPerChunk = 2; // iMCU rows a thread takes at a time
constexpr int kSampleStride = 8; // the rate model's first pass takes one chunk in this many

using Statistics = ScanStatistics;

struct QuantStage {
    const EncodeRequest* request = nullptr;
    const std::vector<ComponentLayout>* layout = nullptr;
    const CoefficientStore* store = nullptr;
    const CoefficientStore* cache = nullptr; // DCT output: filled (fillCache) or read
    bool fillCache = false;
    // With a size to compute, the coefficients are stored in the store's compact form, which is what
    // the sizer reads: a few megabytes written and read instead of every block.
    bool compact = false;
    // The largest AC magnitude of every block, per component: written with the DCT output, read
    // by a compact pass, which codes a block whose AC coefficients it all zeroes (magnitudes up
    // to zeroed[slot]) from its DC alone.
    std::vector<std::vector<std::uint16_t>>* largestAc = nullptr;
    std::array<int, 2> zeroed{-1, -1};
    std::array<Divisors, 6> divisors{};
    // Rate-distortion quantisation: the file tables' constants and the rate model, luma and chroma.
    bool rateDistortion = false;
    std::array<TrellisTable, 2> trellis{};
    std::array<RateModel, 2> rate{};
    bool gatherStatistics = false;
    int mcuRows = 0;
};

// A thread's working memory for the DC trellis: a row of blocks' DC outputs and λs, and in the
// compact form the row's quantised blocks, whose DCs the trellis still changes.
struct TrellisRow {
    std::vector<float> Dc, Lambda;
    std::vector<std::uint8_t> Path;
    std::vector<std::int16_t> Blocks;
    TrellisRow(const std::vector<ComponentLayout>& layout, bool compact) {
        std::size_t widest = 0;
        for (const ComponentLayout& l : layout)
            widest = std::max(widest, static_cast<std::size_t>(l.WidthInBlocks));
        Dc.resize(widest);
        Lambda.resize(widest);
        Path.resize(3 * widest);
        if (compact)
            Blocks.resize(64 * widest);
    }
};

void QuantizeMcuRow(const QuantStage& stage, ColorSampler* sampler, TrellisRow* trellisRow, int mcuRow,
                    Statistics& stats) {
    const EncodeRequest& req = *stage.request;
    const bool fromCache = stage.cache && !stage.fillCache;
    if (!fromCache)
        sampler->Sample(req.Rows, mcuRow);
    const std::uint8_t* rows[8];
    std::int16_t blockDct[64];
    alignas(32) std::int16_t block[64]; // the quantised block, in the compact form
    for (std::size_t c = 0; c < stage.layout->size(); ++c) {
        const ComponentLayout& l = (*stage.layout)[c];
        const int slot = c == 0 ? 0 : 1;
        const Divisors& file = stage.divisors[static_cast<std::size_t>(slot)];
        const std::vector<std::uint8_t>* mask = req.Selective && c < req.Masks.size() ? req.Masks[c] : nullptr;
        if (mask &&
            mask->size() != static_cast<std::size_t>(l.WidthInBlocks) * static_cast<std::size_t>(l.HeightInBlocks))
            mask = nullptr; // a mask for another layout would be read out of place
        SymbolCounts& ac = stats.Ac[static_cast<std::size_t>(slot)];
        for (int br = 0; br < l.VSamp; ++br) {
            const int blockRow = mcuRow * l.VSamp + br;
            if (blockRow >= l.HeightInBlocks)
                break;
            if (!fromCache)
                for (int i = 0; i < 8; ++i)
                    rows[i] = sampler->ComponentRow(static_cast<int>(c), br * 8 + i);
            // The compact form quantises into one block (or with the DC trellis to come, into the
            // thread's row) and writes only the non-zero AC values, from the start of the row on.
            std::int16_t* const storeRow = stage.store->BlockRow(static_cast<int>(c), blockRow);
            std::int16_t* packed = storeRow;
            std::int16_t* const firstBlock = !stage.compact         ? storeRow
                                             : stage.rateDistortion ? trellisRow->Blocks.data()
                                                                    : block;
            const int blockStep = stage.compact && !stage.rateDistortion ? 0 : 64;
            std::int16_t* out = firstBlock;
            std::int16_t* dct = stage.cache ? stage.cache->BlockRow(static_cast<int>(c), blockRow) : nullptr;
            std::int16_t* dcRow = stage.gatherStatistics ? stage.store->DcRow(static_cast<int>(c), blockRow) : nullptr;
            std::uint64_t* maskOut = stage.compact ? stage.store->MaskRow(static_cast<int>(c), blockRow) : nullptr;
            std::uint16_t* largestRow =
                stage.largestAc ? (*stage.largestAc)[c].data() +
                                      static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(l.WidthInBlocks)
                                : nullptr;
            const int zeroed = fromCache && stage.compact && !stage.rateDistortion && largestRow
                                   ? stage.zeroed[static_cast<std::size_t>(slot)]
                                   : -1;
            const std::uint8_t* maskRow =
                mask ? mask->data() + static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(l.WidthInBlocks)
                     : nullptr;
            for (int bc = 0; bc < l.WidthInBlocks; ++bc, out += blockStep) {
                const Divisors* area =
                    maskRow ? &stage.divisors[static_cast<std::size_t>(slot + (maskRow[bc] ? 4 : 2))] : nullptr;
                const std::int16_t* blockOutput = dct ? dct : blockDct;
                if (zeroed >= 0 && !area && largestRow[bc] <= zeroed) {
                    // No AC coefficient survives: the DC, and an end of block.
                    const std::int16_t dc = QuantizeDc(dct[0], file);
                    dcRow[bc] = dc;
                    maskOut[bc] = dc != 0;
                    ++ac[0];
                    dct += 64;
                    continue;
                }
                if (fromCache)
                    QuantizeStoredBlock(dct, file, area, out);
                else
                    TransformBlock(rows, bc * 8, file, area, out,
                                   dct                    ? dct
                                   : stage.rateDistortion ? blockDct
                                                          : nullptr);
                if (stage.rateDistortion) {
                    TrellisQuantizeBlock(blockOutput, stage.trellis[static_cast<std::size_t>(slot)],
                                         stage.rate[static_cast<std::size_t>(slot)], out);
                    trellisRow->Dc[static_cast<std::size_t>(bc)] = blockOutput[0];
                    trellisRow->Lambda[static_cast<std::size_t>(bc)] = TrellisLambda(blockOutput);
                }
                if (stage.fillCache && largestRow)
                    largestRow[bc] = static_cast<std::uint16_t>(LargestAcMagnitude(dct));
                if (dct)
                    dct += 64;
                if (stage.gatherStatistics) {
                    const std::uint64_t nonZero = NonZeroZigzagMask(out);
                    if (maskOut) {
                        packed = CountAndPackACSymbols(out, nonZero, ac, packed);
                        maskOut[bc] = nonZero;
                    } else {
                        CountACSymbolsMasked(out, nonZero, ac);
                    }
                    dcRow[bc] = out[0];
                }
            }
            if (stage.rateDistortion) {
                TrellisQuantizeDcRow(trellisRow->Dc.data(), trellisRow->Lambda.data(), l.WidthInBlocks,
                                     stage.trellis[static_cast<std::size_t>(slot)],
                                     stage.rate[static_cast<std::size_t>(slot)], firstBlock, trellisRow->Path.data());
                if (dcRow)
                    for (int bc = 0; bc < l.WidthInBlocks; ++bc)
                        dcRow[bc] = firstBlock[static_cast<std::size_t>(bc) * 64];
            }
        }
    }
}

// DC statistics of MCU rows [first, end) in the entropy coder's order, with its dummy blocks (DC
// repeated, AC zero) at the right and bottom edges and predictors reset at every restart. The first
// block of each component is left out unless a restart begins the rows: its predictor lies in the
// rows before, which another thread may still be quantising (CountFirstDCSymbols adds it).
void CountDCSymbols(const CoefficientStore& store, const std::vector<ComponentLayout>& layout, int mcusAcross,
                    unsigned restartInterval, int first, int end, Statistics& stats) {
    std::array<int, 3> last{};
    std::array<bool, 3> known{};
    long mcu = static_cast<long>(first) * mcusAcross;
    const auto restart = [&] {
        if (restartInterval && mcu % restartInterval == 0) {
            last.fill(0);
            known.fill(true);
        }
        ++mcu;
    };
    const auto count = [&](std::size_t c, std::size_t table, int dc) {
        if (known[c])
            ++stats.Dc[table][static_cast<std::size_t>(MagnitudeCategory(dc - last[c]))];
        last[c] = dc;
        known[c] = true;
    };
    if (layout.size() == 1) {
        for (int r = first; r < end; ++r) {
            const std::int16_t* row = store.DcRow(0, r);
            for (int b = 0; b < layout[0].WidthInBlocks; ++b) {
                restart();
                count(0, 0, row[b]);
            }
        }
        return;
    }
    for (int mr = first; mr < end; ++mr) {
        for (int mc = 0; mc < mcusAcross; ++mc) {
            restart();
            for (std::size_t c = 0; c < layout.size(); ++c) {
                const ComponentLayout& l = layout[c];
                const std::size_t table = c == 0 ? 0 : 1;
                for (int yi = 0; yi < l.VSamp; ++yi) {
                    const int r = mr * l.VSamp + yi;
                    const std::int16_t* row = r < l.HeightInBlocks ? store.DcRow(static_cast<int>(c), r) : nullptr;
                    for (int xi = 0; xi < l.HSamp; ++xi) {
                        const int col = mc * l.HSamp + xi;
                        if (row && col < l.WidthInBlocks) {
                            count(c, table, row[col]);
                        } else {
                            ++stats.Dc[table][0];
                            ++stats.Ac[table][0];
                        }
                    }
                }
            }
        }
    }
}

// The symbols CountDCSymbols left out for rows starting at MCU row `first`: the first block of each
// component (at the top left of the rows' first MCU, always a real block) against its predictor.
void CountFirstDCSymbols(const CoefficientStore& store, const std::vector<ComponentLayout>& layout, int mcusAcross,
                         unsigned restartInterval, int first, Statistics& stats) {
    if (restartInterval && (static_cast<long>(first) * mcusAcross) % restartInterval == 0)
        return;
    const std::array<int, 3> last = DcPredictorsBefore(store, layout, mcusAcross, first);
    for (std::size_t c = 0; c < layout.size(); ++c) {
        const int dc = store.DcRow(static_cast<int>(c), first * (layout.size() == 1 ? 1 : layout[c].VSamp))[0];
        ++stats.Dc[c == 0 ? 0 : 1][static_cast<std::size_t>(MagnitudeCategory(dc - last[c]))];
    }
}

} // namespace

namespace {

// The encode; with `size` it stops after the Huffman tables and gives the stream's size instead.
std::vector<std::uint8_t> Encode(const EncodeRequest& request, WarningList& warnings,
                                 const PassProgressHandler& progress, std::size_t* size) {
    JpegWriter writer(&warnings);
    JpegWriterSetup setup = request.Setup;
    if (setup.Progressive)
        setup.OptimizeInCodec = true; // the codec's progressive coder always optimises its tables
    writer.Begin(setup);
    const std::vector<ComponentLayout>& layout = writer.Layout();
    CoefficientStore& store = *request.Coefficients;
    if (const BuiltHuffmanTables* built = request.WrittenTables;
        !size && built && built->Valid && built->Layout == layout && store.Layout() == layout && !setup.Progressive) {
        writer.SetHuffmanTables(built->Dc[0], built->Ac[0], built->Chroma ? &built->Dc[1] : nullptr,
                                built->Chroma ? &built->Ac[1] : nullptr);
        const JpegWriter::PassProgress codecProgress = [&](long counter, long limit, int completed, int total) {
            if (progress)
                progress(counter, limit, completed, total);
        };
        writer.Finish(store, request.Markers, codecProgress, request.SizeHint);
        return writer.TakeBytes();
    }
    store.Prepare(layout);
    DctCache* cache = request.Cache;
    if (cache && cache->Mode == DctCache::ModeKind::kUse && cache->Values.Layout() != layout)
        cache->Mode = DctCache::ModeKind::kFill; // a layout change makes the stored output useless
    if (cache && cache->Mode == DctCache::ModeKind::kFill) {
        cache->Values.Prepare(layout);
        cache->LargestAc.resize(layout.size());
        for (std::size_t c = 0; c < layout.size(); ++c)
            cache->LargestAc[c].resize(static_cast<std::size_t>(layout[c].WidthInBlocks) *
                                       static_cast<std::size_t>(layout[c].HeightInBlocks));
    }

    QuantStage stage;
    stage.request = &request;
    stage.layout = &layout;
    stage.store = &store;
    if (cache && cache->Mode != DctCache::ModeKind::kOff) {
        stage.cache = &cache->Values;
        stage.fillCache = cache->Mode == DctCache::ModeKind::kFill;
        if (cache->LargestAc.size() == layout.size())
            stage.largestAc = &cache->LargestAc;
    }
    stage.gatherStatistics = request.OptimizeHuffman && !setup.Progressive;
    stage.compact = size && stage.gatherStatistics;
    for (std::size_t s = 0; s < 6; ++s)
        if (request.Tables.Present[s])
            stage.divisors[s] = Divisors::For(request.Tables.Slots[s], s % 2 == 1);
    for (std::size_t t = 0; t < 2; ++t)
        stage.zeroed[t] = LargestZeroedMagnitude(stage.divisors[t]);
    if (request.RateDistortion) {
        stage.rateDistortion = true;
        HuffmanTable dc[2], ac[2];
        StandardHuffmanTables(dc, ac);
        for (std::size_t t = 0; t < 2; ++t) {
            stage.trellis[t] = TrellisTable::For(request.Tables.Slots[t], t == 1);
            stage.rate[t] = RateModel::Of(dc[t], ac[t]);
        }
    }
    int maxH = 1, maxV = 1;
    for (const ComponentLayout& l : layout) {
        maxH = std::max(maxH, l.HSamp);
        maxV = std::max(maxV, l.VSamp);
    }
    stage.mcuRows = (setup.Height + 8 * maxV - 1) / (8 * maxV);
    // A one-component scan is not interleaved: its MCU is one block.
    const int mcusAcross = layout.size() == 1 ? layout[0].WidthInBlocks : (setup.Width + 8 * maxH - 1) / (8 * maxH);

    const int totalPasses = 1 + writer.CodecPasses();
    int threads = request.Threads > 0 ? request.Threads : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, 8);
    threads = std::min(threads, std::max(1, stage.mcuRows / (2 * kRowsPerChunk)));

    std::atomic<int> nextRow{0};
    std::atomic<int> rowsDone{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    // A size is computed from the counts of each chunk of rows; the tables need only the totals.
    const std::size_t chunkCount = static_cast<std::size_t>((stage.mcuRows + kRowsPerChunk - 1) / kRowsPerChunk);
    const bool countByChunk = size && stage.gatherStatistics;
    std::vector<Statistics> stats(countByChunk ? chunkCount : static_cast<std::size_t>(threads));
    // The pass under way: every chunk, or with `sampling` every kSampleStride-th chunk into `samples`.
    bool sampling = false;
    std::vector<Statistics> samples;

    const auto work = [&](int index) {
        try {
            // Passes that quantise stored DCT output read no pixels.
            std::optional<ColorSampler> sampler;
            if (!stage.cache || stage.fillCache)
                sampler.emplace(setup.Width, setup.Height, setup.Grayscale, layout);
            std::optional<TrellisRow> trellisRow;
            if (stage.rateDistortion)
                trellisRow.emplace(layout, stage.compact);
            for (;;) {
                if (stop.load(std::memory_order_relaxed))
                    return;
                const int first = nextRow.fetch_add(sampling ? kRowsPerChunk * kSampleStride : kRowsPerChunk);
                if (first >= stage.mcuRows)
                    return;
                const int end = std::min(first + kRowsPerChunk, stage.mcuRows);
                Statistics& mine = sampling
                                       ? samples[static_cast<std::size_t>(index)]
                                       : stats[static_cast<std::size_t>(countByChunk ? first / kRowsPerChunk : index)];
                for (int r = first; r < end; ++r)
                    QuantizeMcuRow(stage, sampler ? &*sampler : nullptr, trellisRow ? &*trellisRow : nullptr, r, mine);
                if (sampling)
                    continue;
                if (stage.gatherStatistics)
                    CountDCSymbols(store, layout, mcusAcross, setup.RestartInterval, first, end, mine);
                rowsDone.fetch_add(end - first);
                if (index == 0 && progress)
                    progress(rowsDone.load(), stage.mcuRows, 0, totalPasses);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };

    const auto runPass = [&] {
        nextRow = 0;
        std::vector<std::thread> helpers;
        helpers.reserve(static_cast<std::size_t>(threads - 1));
        try {
            for (int t = 1; t < threads; ++t)
                helpers.emplace_back(work, t);
        } catch (...) {
            stop = true;
            for (std::thread& h : helpers)
                h.join();
            throw;
        }
        work(0);
        for (std::thread& h : helpers)
            h.join();
        if (failure)
            std::rethrow_exception(failure);
    };

    // Rate-distortion quantisation codes with tables built from its own choices: a first pass over a
    // sample of the rows, rated with the standard tables, gives the statistics of the rate model of
    // the real pass.
    if (stage.rateDistortion && stage.gatherStatistics) {
        sampling = true;
        samples.resize(static_cast<std::size_t>(threads));
        runPass();
        sampling = false;
        const bool chroma = layout.size() > 1;
        for (std::size_t t = 0; t < (chroma ? 2u : 1u); ++t) {
            SymbolCounts ac{};
            for (const Statistics& s : samples)
                for (std::size_t k = 0; k < 257; ++k)
                    ac[k] += s.Ac[t][k];
            stage.rate[t].Ac = RateModel::Of(HuffmanTable{}, BuildOptimalTable(ac)).Ac;
        }
    }
    runPass();
    store.SetCompact(stage.compact);

    if (stage.gatherStatistics) {
        for (int first = 0; first < stage.mcuRows; first += kRowsPerChunk)
            CountFirstDCSymbols(store, layout, mcusAcross, setup.RestartInterval, first,
                                stats[countByChunk ? static_cast<std::size_t>(first / kRowsPerChunk) : 0]);
        Statistics total;
        for (const Statistics& s : stats)
            for (std::size_t t = 0; t < 2; ++t)
                for (std::size_t k = 0; k < 257; ++k) {
                    total.Ac[t][k] += s.Ac[t][k];
                    total.Dc[t][k] += s.Dc[t][k];
                }
        const HuffmanTable dc0 = BuildOptimalTable(total.Dc[0]);
        const HuffmanTable ac0 = BuildOptimalTable(total.Ac[0]);
        const bool chroma = layout.size() > 1;
        const HuffmanTable dc1 = chroma ? BuildOptimalTable(total.Dc[1]) : HuffmanTable{};
        const HuffmanTable ac1 = chroma ? BuildOptimalTable(total.Ac[1]) : HuffmanTable{};
        if (size) {
            ScanTables scan;
            scan.Dc[0] = &dc0;
            scan.Ac[0] = &ac0;
            if (chroma) {
                scan.Dc[1] = &dc1;
                scan.Ac[1] = &ac1;
            }
            *size = SequentialStreamSize(setup, layout, store, scan, request.Markers, request.Threads, &stats,
                                         kRowsPerChunk);
            if (*size > 0) {
                if (BuiltHuffmanTables* keep = request.KeepTables) {
                    keep->Valid = true;
                    keep->Chroma = chroma;
                    keep->Dc[0] = dc0;
                    keep->Ac[0] = ac0;
                    keep->Dc[1] = dc1;
                    keep->Ac[1] = ac1;
                    keep->Layout = layout;
                }
                if (cache && cache->Mode == DctCache::ModeKind::kFill)
                    cache->Mode = DctCache::ModeKind::kUse;
                return {};
            }
        }
        writer.SetHuffmanTables(dc0, ac0, chroma ? &dc1 : nullptr, chroma ? &ac1 : nullptr);
    }

    const JpegWriter::PassProgress codecProgress = [&](long counter, long limit, int completed, int total) {
        if (progress)
            progress(counter, limit, completed + 1, total + 1);
    };
    writer.Finish(store, request.Markers, codecProgress, request.SizeHint);
    if (cache && cache->Mode == DctCache::ModeKind::kFill)
        cache->Mode = DctCache::ModeKind::kUse;
    std::vector<std::uint8_t> bytes = writer.TakeBytes();
    if (size)
        *size = bytes.size();
    return bytes;
}

} // namespace

std::vector<std::uint8_t> RunEncode(const EncodeRequest& request, WarningList& warnings,
                                    const PassProgressHandler& progress) {
    return Encode(request, warnings, progress, nullptr);
}

bool CanSizeWithoutWriting(const EncodeRequest& request) {
    return request.OptimizeHuffman && !request.Setup.Progressive;
}

std::size_t RunEncodeSize(const EncodeRequest& request, WarningList& warnings, const PassProgressHandler& progress,
                          std::vector<std::uint8_t>& stream) {
    std::size_t size = 0;
    stream = Encode(request, warnings, progress, CanSizeWithoutWriting(request) ? &size : nullptr);
    return stream.empty() ? size : stream.size();
}

} // namespace vantorel
