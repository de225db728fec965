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
    // The DC coefficient of every block, per component (row-major, WidthInBlocks wide): the DC
    // statistics then read a few hundred kilobytes instead of every block of the coefficients.
    std::vector<std::vector<std::int16_t>>* dc = nullptr;
    // With a size to compute: the zigzag non-zero mask of every block, as the sizer reads them.
    std::vector<std::vector<std::uint64_t>>* masks = nullptr;
    std::array<Divisors, 6> divisors{};
    // Rate-distortion quantisation: the file tables' constants and the rate model, luma and chroma.
    bool rateDistortion = false;
    std::array<TrellisTable, 2> trellis{};
    std::array<RateModel, 2> rate{};
    bool gatherStatistics = false;
    int mcuRows = 0;
};

// A thread's working memory for the DC trellis: a row of blocks' DC outputs and λs.
struct TrellisRow {
    std::vector<float> Dc, Lambda;
    std::vector<std::uint8_t> Path;
    explicit TrellisRow(const std::vector<ComponentLayout>& layout) {
        std::size_t widest = 0;
        for (const ComponentLayout& l : layout)
            widest = std::max(widest, static_cast<std::size_t>(l.WidthInBlocks));
        Dc.resize(widest);
        Lambda.resize(widest);
        Path.resize(3 * widest);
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
            std::int16_t* out = stage.store->BlockRow(static_cast<int>(c), blockRow);
            std::int16_t* dct = stage.cache ? stage.cache->BlockRow(static_cast<int>(c), blockRow) : nullptr;
            const std::size_t rowStart = static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(l.WidthInBlocks);
            std::int16_t* dcRow = stage.dc ? (*stage.dc)[c].data() + rowStart : nullptr;
            std::uint64_t* maskOut = stage.masks ? (*stage.masks)[c].data() + rowStart : nullptr;
            const std::uint8_t* maskRow =
                mask ? mask->data() + static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(l.WidthInBlocks)
                     : nullptr;
            for (int bc = 0; bc < l.WidthInBlocks; ++bc, out += 64) {
                const Divisors* area =
                    maskRow ? &stage.divisors[static_cast<std::size_t>(slot + (maskRow[bc] ? 4 : 2))] : nullptr;
                const std::int16_t* blockOutput = dct ? dct : blockDct;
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
                if (dct)
                    dct += 64;
                if (stage.gatherStatistics) {
                    const std::uint64_t nonZero = NonZeroZigzagMask(out);
                    CountACSymbolsMasked(out, nonZero, ac);
                    dcRow[bc] = out[0];
                    if (maskOut)
                        maskOut[bc] = nonZero;
                }
            }
            if (stage.rateDistortion) {
                std::int16_t* first = stage.store->BlockRow(static_cast<int>(c), blockRow);
                TrellisQuantizeDcRow(trellisRow->Dc.data(), trellisRow->Lambda.data(), l.WidthInBlocks,
                                     stage.trellis[static_cast<std::size_t>(slot)],
                                     stage.rate[static_cast<std::size_t>(slot)], first, trellisRow->Path.data());
                if (dcRow)
                    for (int bc = 0; bc < l.WidthInBlocks; ++bc)
                        dcRow[bc] = first[static_cast<std::size_t>(bc) * 64];
            }
        }
    }
}

// DC statistics in the entropy coder's MCU order, with its dummy blocks (DC repeated, AC zero) at
// the right and bottom edges and predictors reset at every restart.
// With `chunks` the counts of each chunk of kRowsPerChunk MCU rows go to its own entry instead.
void CountDCSymbols(const std::vector<std::vector<std::int16_t>>& dcPlanes, const std::vector<ComponentLayout>& layout,
                    unsigned restartInterval, int width, int height, Statistics& total,
                    std::vector<Statistics>* chunks) {
    const auto statsOf = [&](int mcuRow) -> Statistics& {
        return chunks ? (*chunks)[static_cast<std::size_t>(mcuRow / kRowsPerChunk)] : total;
    };
    std::array<int, 3> last{};
    long mcu = 0;
    const auto restart = [&] {
        if (restartInterval && mcu > 0 && mcu % restartInterval == 0)
            last.fill(0);
        ++mcu;
    };
    if (layout.size() == 1) {
        const ComponentLayout& l = layout[0];
        for (int r = 0; r < l.HeightInBlocks; ++r) {
            const std::int16_t* row =
                dcPlanes[0].data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(l.WidthInBlocks);
            Statistics& stats = statsOf(r);
            for (int b = 0; b < l.WidthInBlocks; ++b) {
                restart();
                const int dc = row[b];
                ++stats.Dc[0][static_cast<std::size_t>(MagnitudeCategory(dc - last[0]))];
                last[0] = dc;
            }
        }
        return;
    }
    int maxH = 1, maxV = 1;
    for (const ComponentLayout& l : layout) {
        maxH = std::max(maxH, l.HSamp);
        maxV = std::max(maxV, l.VSamp);
    }
    const int mcusAcross = (width + 8 * maxH - 1) / (8 * maxH);
    const int mcuRows = (height + 8 * maxV - 1) / (8 * maxV);
    for (int mr = 0; mr < mcuRows; ++mr) {
        Statistics& stats = statsOf(mr);
        for (int mc = 0; mc < mcusAcross; ++mc) {
            restart();
            for (std::size_t c = 0; c < layout.size(); ++c) {
                const ComponentLayout& l = layout[c];
                const std::size_t table = c == 0 ? 0 : 1;
                for (int yi = 0; yi < l.VSamp; ++yi) {
                    const int r = mr * l.VSamp + yi;
                    const std::int16_t* row = r < l.HeightInBlocks
                                                  ? dcPlanes[c].data() + static_cast<std::size_t>(r) *
                                                                             static_cast<std::size_t>(l.WidthInBlocks)
                                                  : nullptr;
                    for (int xi = 0; xi < l.HSamp; ++xi) {
                        const int col = mc * l.HSamp + xi;
                        if (row && col < l.WidthInBlocks) {
                            const int dc = row[col];
                            ++stats.Dc[table][static_cast<std::size_t>(MagnitudeCategory(dc - last[c]))];
                            last[c] = dc;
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
    if (cache && cache->Mode == DctCache::ModeKind::kFill)
        cache->Values.Prepare(layout);

    QuantStage stage;
    stage.request = &request;
    stage.layout = &layout;
    stage.store = &store;
    if (cache && cache->Mode != DctCache::ModeKind::kOff) {
        stage.cache = &cache->Values;
        stage.fillCache = cache->Mode == DctCache::ModeKind::kFill;
    }
    stage.gatherStatistics = request.OptimizeHuffman && !setup.Progressive;
    std::vector<std::vector<std::int16_t>> dcPlanes;
    std::vector<std::vector<std::uint64_t>> maskPlanes;
    if (stage.gatherStatistics) {
        for (const ComponentLayout& l : layout) {
            const std::size_t blocks =
                static_cast<std::size_t>(l.WidthInBlocks) * static_cast<std::size_t>(l.HeightInBlocks);
            dcPlanes.emplace_back(blocks);
            if (size)
                maskPlanes.emplace_back(blocks);
        }
        stage.dc = &dcPlanes;
        if (size)
            stage.masks = &maskPlanes;
    }
    for (std::size_t s = 0; s < 6; ++s)
        if (request.Tables.Present[s])
            stage.divisors[s] = Divisors::For(request.Tables.Slots[s], s % 2 == 1);
    if (request.RateDistortion) {
        stage.rateDistortion = true;
        HuffmanTable dc[2], ac[2];
        StandardHuffmanTables(dc, ac);
        for (std::size_t t = 0; t < 2; ++t) {
            stage.trellis[t] = TrellisTable::For(request.Tables.Slots[t], t == 1);
            stage.rate[t] = RateModel::Of(dc[t], ac[t]);
        }
    }
    int maxV = 1;
    for (const ComponentLayout& l : layout)
        maxV = std::max(maxV, l.VSamp);
    stage.mcuRows = (setup.Height + 8 * maxV - 1) / (8 * maxV);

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
                trellisRow.emplace(layout);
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

    if (stage.gatherStatistics) {
        Statistics total;
        CountDCSymbols(dcPlanes, layout, setup.RestartInterval, setup.Width, setup.Height, total,
                       countByChunk ? &stats : nullptr);
        for (const Statistics& s : stats)
            for (std::size_t t = 0; t < 2; ++t)
                for (std::size_t k = 0; k < 257; ++k) {
                    total.Ac[t][k] += s.Ac[t][k];
                    if (countByChunk)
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
            *size = SequentialStreamSize(setup, layout, store, maskPlanes, scan, request.Markers, request.Threads,
                                         &stats, kRowsPerChunk);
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
