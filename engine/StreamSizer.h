// The size of a sequential Huffman-coded JPEG stream, computed from its coefficients and tables
// without writing it: a pass of a size search needs the number, not the bytes.
#pragma once

#include "CoefficientStore.h"
#include "HuffmanOptimizer.h"
#include "JpegCodec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel {

// Symbol counts of a sequential scan or part of one: slot 0 for the first component, 1 for the others.
struct ScanStatistics {
    std::array<SymbolCounts, 2> Dc{};
    std::array<SymbolCounts, 2> Ac{};
};

// The Huffman tables of a sequential scan: slot 0 codes the first component, slot 1 the others
// (null for a one-component scan).
struct ScanTables {
    const HuffmanTable* Dc[2] = {nullptr, nullptr};
    const HuffmanTable* Ac[2] = {nullptr, nullptr};
};

// The bytes JpegWriter::Finish writes for a sequential (not progressive) stream of `setup` with these
// coefficients (in the writer's layout and the store's compact form), tables and markers: SOI, the JFIF header when
// asked for, the markers, the quantisation and Huffman tables, the frame and scan headers, the entropy-coded data with
// its 0xFF stuffing, padding and restart markers, and EOI. The data is packed bit by bit as the codec packs it, bands
// of rows on up to `threads` threads (0 = one per core). 0 when the tables lack a code the data needs (the codec would
// refuse to write it), or the coefficients are not in the compact form of this layout. `bands`, when given, holds the
// symbol counts of every band of `mcuRowsPerBand` MCU rows, dummy blocks included (their sum made the tables): each
// band's bit count then places it in the stream, and the bands are packed on several threads at once (without restart
// markers). The DC predictors of the scan's components before MCU row `mcuRow` (without restarts): the DC of each
// component's last block coded (a dummy block repeats the one before it), from the store's DC values; zeros before the
// first row. `mcusAcross`: the MCUs of a row (a one-component scan's MCU is one block).
std::array<int, 3> DcPredictorsBefore(const CoefficientStore& coefficients, const std::vector<ComponentLayout>& layout,
                                      int mcusAcross, int mcuRow);

std::size_t SequentialStreamSize(const JpegWriterSetup& setup, const std::vector<ComponentLayout>& layout,
                                 const CoefficientStore& coefficients, const ScanTables& tables,
                                 const std::vector<JpegMarker>& markers, int threads,
                                 const std::vector<ScanStatistics>* bands = nullptr, int mcuRowsPerBand = 0);

} // namespace vantorel
