// One encode from 24-bit rows to a JPEG stream: our colour conversion, DCT and quantiser on all
// cores, then libjpeg's entropy coder and marker writer.
#pragma once

#include "CoefficientStore.h"
#include "ColorSampler.h"
#include "HuffmanOptimizer.h"
#include "JpegCodec.h"
#include "QuantTables.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vantorel {

// The DCT output of every block of one encode, kept so that further encodes of the same picture
// with other tables (the passes of a target search) quantise again without converting, sampling
// and transforming again.
struct DctCache {
    enum class ModeKind { kOff, kFill, kUse };
    ModeKind Mode = ModeKind::kOff;
    CoefficientStore Values; // same layout as the coefficients; DCT output (scaled by 8) per block
    // Per component, the largest AC magnitude of each block (row-major, WidthInBlocks wide): a pass
    // whose divisors zero it skips the block's AC coefficients.
    std::vector<std::vector<std::uint16_t>> LargestAc;
    void Release() {
        Values.Release();
        LargestAc.clear();
        Mode = ModeKind::kOff;
    }
};

// The Huffman tables an encode built from its coefficients. A pass that only computed its size
// keeps them, so that its stream can be written later from the same coefficients without
// quantising again.
struct BuiltHuffmanTables {
    bool Valid = false;
    bool Chroma = false;
    HuffmanTable Dc[2];
    HuffmanTable Ac[2];
    std::vector<ComponentLayout> Layout; // of the coefficients they were built for
};

struct EncodeRequest {
    RowSource Rows;
    JpegWriterSetup Setup; // size, sampling, file tables, progressive, restart, density, JFIF
    QuantTableSet Tables;
    bool OptimizeHuffman = true; // off = the Annex K example tables
    // Rate-distortion optimised quantisation of the AC coefficients (see TrellisQuantizeBlock).
    bool RateDistortion = false;
    // With Selective, Masks[c] holds one byte per block of component c (row-major, WidthInBlocks
    // wide; 1 = selected area), and the quantiser zeroes by slot 4/5 or 2/3 before coding with 0/1.
    bool Selective = false;
    std::vector<const std::vector<std::uint8_t>*> Masks;
    std::vector<JpegMarker> Markers;
    int Threads = 0;                          // 0 = one per core
    CoefficientStore* Coefficients = nullptr; // working memory, reused between encodes (required)
    DctCache* Cache = nullptr;                // optional
    std::size_t SizeHint = 0;                 // expected stream size, to size the output once
    // RunEncodeSize: where to keep the tables of a stream it sized without writing (optional).
    BuiltHuffmanTables* KeepTables = nullptr;
    // RunEncode: write the coefficients already in Coefficients with these tables, without
    // quantising (the stream a RunEncodeSize with the same request sized). Ignored unless Valid
    // and built for the request's layout.
    const BuiltHuffmanTables* WrittenTables = nullptr;
};

// (pass counter, pass limit, completed passes, total passes) over all passes of the encode; the
// first pass is the transform and quantisation. The handler may throw to cancel.
using PassProgressHandler = std::function<void(long, long, int, int)>;

// Runs the encode and returns the stream. Throws EJPEG for codec errors, and whatever the progress
// handler throws.
std::vector<std::uint8_t> RunEncode(const EncodeRequest& request, WarningList& warnings,
                                    const PassProgressHandler& progress);

// Whether RunEncodeSize can give the size without writing the stream: sequential output with
// optimised tables.
bool CanSizeWithoutWriting(const EncodeRequest& request);

// The size of the stream RunEncode returns for the request. The coefficients are quantised and the
// tables built as for the stream; when CanSizeWithoutWriting the size is computed from them and
// `stream` is left empty, otherwise the stream is written into `stream`. Throws as RunEncode.
std::size_t RunEncodeSize(const EncodeRequest& request, WarningList& warnings, const PassProgressHandler& progress,
                          std::vector<std::uint8_t>& stream);

} // namespace vantorel
