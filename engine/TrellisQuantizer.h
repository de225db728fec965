// Rate-distortion optimised quantisation: per block, the quantised values that minimise the
// distortion plus λ times the bits the entropy coder will spend on them.
#pragma once

#include "HuffmanOptimizer.h"
#include "QuantTables.h"

#include <array>
#include <cstdint>

namespace vantorel {

// The code length in bits of every symbol of one Huffman table pair (0 = the table lacks it):
// the rate model of the trellis.
struct RateModel {
    std::array<std::uint8_t, 256> Ac{};
    std::array<std::uint8_t, 16> Dc{};

    static RateModel Of(const HuffmanTable& dc, const HuffmanTable& ac);
};

// The per-coefficient constants of one quantisation table: the step of the DCT output (scaled by
// 8, as the transform gives it) and the distortion weight 1 / Q², which makes an error of one step
// cost the same at every frequency and every quality, so that one λ serves every level.
struct TrellisTable {
    std::array<float, 64> Step{};
    std::array<float, 64> Weight{};
    bool Active = false; // false for a table that zeroes everything (a chroma table with DC step 255)

    static TrellisTable For(const QuantTable& table, bool chroma);
};

// Revises the AC coefficients of a block that was quantised by rounding (coef, natural order) from
// its DCT output (dct, scaled by 8): each coefficient keeps its rounded value, or is lowered to the
// largest value of a smaller magnitude category, or becomes zero, whichever path through the
// block's run/size symbols has the least cost = Σ weight·error²·λ + bits. Magnitudes only ever go
// down and a coefficient that rounding made zero stays zero, so a selective area's zeroing is
// kept. λ falls with the block's AC energy (busy blocks hide more error). The DC is left alone.
// Returns the block's cost for the chosen values.
double TrellisQuantizeBlock(const std::int16_t* dct, const TrellisTable& table, const RateModel& rate,
                            std::int16_t* coef);

// The λ of a block (the bits one squared step of weighted error is worth), from its DCT output.
float TrellisLambda(const std::int16_t* dct);

// Revises the rounded DC values of a row of `count` blocks (the first at `blocks`, 64 values apart)
// as one chain of differences, the way the entropy coder predicts them from block to block: each
// keeps its rounded value or moves one step up or down, whichever path costs least in weighted
// error·λ + bits of the differences. dc[i] is the DC output of the DCT of block i, lambda[i] its
// TrellisLambda; `scratch` holds 3·count bytes. A DC that rounding made zero stays zero.
void TrellisQuantizeDcRow(const float* dc, const float* lambda, int count, const TrellisTable& table,
                          const RateModel& rate, std::int16_t* blocks, std::uint8_t* scratch);

// The cost TrellisQuantizeBlock minimises, of the values in coef (for tests and tuning).
double TrellisBlockCost(const std::int16_t* dct, const TrellisTable& table, const RateModel& rate,
                        const std::int16_t* coef);

} // namespace vantorel
