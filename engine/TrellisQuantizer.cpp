// The trellis: a shortest path over the non-zero coefficients of a block in zigzag order, each
// step a run/size symbol, as in the rate-distortion quantisers of the JPEG literature.
#include "TrellisQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantorel {

namespace {

// λ = 2^14.75 / (2^16.5 + mean AC energy of the block): about 0.3 bits per squared step on flat
// blocks, falling as the block gets busier.
constexpr float kLambdaScale = 27554.0f;   // 2^14.75
constexpr float kMaskingEnergy = 92681.9f; // 2^16.5

// Bits charged for a symbol the rate model's table lacks: the trellis can still choose it (the
// tables are rebuilt from the chosen values afterwards), but only when it pays for itself.
constexpr int kAbsentSymbolBits = 20;

inline int Bits(std::uint8_t length) {
    return length ? length : kAbsentSymbolBits;
}

inline int DcBits(const RateModel& rate, int difference) {
    const int size = MagnitudeCategory(difference);
    return Bits(rate.Dc[static_cast<std::size_t>(size)]) + size;
}

} // namespace

float TrellisLambda(const std::int16_t* dct) {
    float energy = 0;
    for (int k = 1; k < 64; ++k)
        energy += static_cast<float>(dct[k]) * static_cast<float>(dct[k]);
    return kLambdaScale / (kMaskingEnergy + energy / 63.0f);
}

void TrellisQuantizeDcRow(const float* dc, const float* lambda, int count, const TrellisTable& table,
                          const RateModel& rate, std::int16_t* blocks, std::uint8_t* scratch) {
    if (!table.Active || count <= 0)
        return;
    const float step = table.Step[0];
    const float weight = table.Weight[0];
    float cost[3], next[3];
    int value[3], nextValue[3];
    const auto candidates = [&](int b, int* v, float* distance) {
        const int rounded = blocks[static_cast<std::size_t>(b) * 64];
        if (rounded == 0) { // kept as rounding (or the selective rule) left it
            v[0] = v[1] = v[2] = 0;
        } else {
            v[0] = rounded;
            v[1] = rounded - 1;
            v[2] = rounded + 1;
        }
        for (int k = 0; k < 3; ++k) {
            const float error = static_cast<float>(v[k]) * step - dc[b];
            distance[k] = error * error * weight * lambda[b];
        }
    };
    // The row's first difference is from a block of another row: only its error counts.
    candidates(0, value, cost);
    for (int b = 1; b < count; ++b) {
        float distance[3];
        candidates(b, nextValue, distance);
        for (int k = 0; k < 3; ++k) {
            float least = 3.0e38f;
            int leastFrom = 0;
            for (int j = 0; j < 3; ++j) {
                const float c = cost[j] + static_cast<float>(DcBits(rate, nextValue[k] - value[j]));
                if (c < least) {
                    least = c;
                    leastFrom = j;
                }
            }
            next[k] = least + distance[k];
            scratch[3 * b + k] = static_cast<std::uint8_t>(leastFrom);
        }
        for (int k = 0; k < 3; ++k) {
            cost[k] = next[k];
            value[k] = nextValue[k];
        }
    }
    int k = 0;
    for (int j = 1; j < 3; ++j)
        if (cost[j] < cost[k])
            k = j;
    for (int b = count - 1; b >= 0; --b) {
        std::int16_t& target = blocks[static_cast<std::size_t>(b) * 64];
        const int rounded = target;
        if (rounded != 0)
            target = static_cast<std::int16_t>(k == 0 ? rounded : k == 1 ? rounded - 1 : rounded + 1);
        if (b > 0)
            k = scratch[3 * b + k];
    }
}

RateModel RateModel::Of(const HuffmanTable& dc, const HuffmanTable& ac) {
    RateModel model;
    int p = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < ac.Bits[static_cast<std::size_t>(length)] && p < 256; ++i)
            model.Ac[ac.Values[static_cast<std::size_t>(p++)]] = static_cast<std::uint8_t>(length);
    p = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < dc.Bits[static_cast<std::size_t>(length)] && p < 256; ++i) {
            const int symbol = dc.Values[static_cast<std::size_t>(p++)];
            if (symbol < 16)
                model.Dc[static_cast<std::size_t>(symbol)] = static_cast<std::uint8_t>(length);
        }
    return model;
}

TrellisTable TrellisTable::For(const QuantTable& table, bool chroma) {
    TrellisTable t;
    if (chroma && table[0] == 255)
        return t;
    t.Active = true;
    for (std::size_t k = 0; k < 64; ++k) {
        const float q = static_cast<float>(table[k]);
        t.Step[k] = 8.0f * q;
        t.Weight[k] = 1.0f / (q * q);
    }
    return t;
}

double TrellisBlockCost(const std::int16_t* dct, const TrellisTable& table, const RateModel& rate,
                        const std::int16_t* coef) {
    if (!table.Active)
        return 0;
    const float lambda = TrellisLambda(dct);
    double cost = 0;
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        const std::size_t z = kZigzagToNatural[static_cast<std::size_t>(i)];
        const float error = static_cast<float>(coef[z]) * table.Step[z] - static_cast<float>(dct[z]);
        cost += static_cast<double>(error * error * table.Weight[z] * lambda);
        if (coef[z] == 0) {
            ++run;
            continue;
        }
        const int size = MagnitudeCategory(coef[z]);
        cost +=
            (run >> 4) * Bits(rate.Ac[0xF0]) + Bits(rate.Ac[static_cast<std::size_t>(((run & 15) << 4) + size)]) + size;
        run = 0;
    }
    if (run > 0)
        cost += Bits(rate.Ac[0]);
    return cost;
}

double TrellisQuantizeBlock(const std::int16_t* dct, const TrellisTable& table, const RateModel& rate,
                            std::int16_t* coef) {
    if (!table.Active)
        return 0;
    const float lambda = TrellisLambda(dct);

    // State 0 is the block's start; state m the m-th coefficient that rounding left non-zero.
    int position[64];           // zigzag index of each state
    float zeroDistance[64];     // Σ of the distortion of zeroing the states 1..m
    float best[64];             // least cost of a path ending with state m coded non-zero
    int from[64];               // the state before m on that path
    std::int16_t chosen[64];    // the magnitude state m takes on that path
    float constantDistance = 0; // of the coefficients rounding made zero: the same on every path
    int states = 0;
    position[0] = 0;
    zeroDistance[0] = 0;
    best[0] = 0;
    const int zrlBits = Bits(rate.Ac[0xF0]);

    for (int i = 1; i < 64; ++i) {
        const std::size_t z = kZigzagToNatural[static_cast<std::size_t>(i)];
        const float x = std::fabs(static_cast<float>(dct[z]));
        const float w = table.Weight[z] * lambda;
        const int rounded = std::abs(static_cast<int>(coef[z]));
        if (rounded == 0) {
            constantDistance += x * x * w;
            continue;
        }
        const int m = ++states;
        position[m] = i;
        zeroDistance[m] = zeroDistance[m - 1] + x * x * w;

        // The candidates: the largest value of each smaller magnitude category, and the rounded one.
        const int categories = MagnitudeCategory(rounded);
        int candidate[16];
        float distance[16];
        const int count = categories < 16 ? categories : 15;
        for (int k = 0; k < count; ++k) {
            candidate[k] = k < count - 1 ? (2 << k) - 1 : rounded;
            const float error = static_cast<float>(candidate[k]) * table.Step[z] - x;
            distance[k] = error * error * w;
        }

        // Every step costs at least one bit of code and its candidate's size and error.
        float cheapest = 3.0e38f;
        for (int k = 0; k < count; ++k)
            cheapest = std::min(cheapest, distance[k] + static_cast<float>(k + 2));
        float least = 3.0e38f;
        int leastFrom = 0, leastValue = rounded;
        // The nearest predecessors first: the farther ones zero more and cost more, and once the
        // zeroed coefficients alone cost more than the best path so far, so do all farther ones.
        for (int j = m - 1; j >= 0; --j) {
            const float zeroed = zeroDistance[m - 1] - zeroDistance[j];
            if (zeroed >= least)
                break;
            const int run = i - position[j] - 1;
            const float base = best[j] + zeroed + static_cast<float>((run >> 4) * zrlBits);
            if (base + cheapest >= least)
                continue;
            const std::uint8_t* symbols = rate.Ac.data() + ((run & 15) << 4);
            for (int k = 0; k < count; ++k) {
                const float c = base + static_cast<float>(Bits(symbols[k + 1]) + k + 1) + distance[k];
                if (c < least) {
                    least = c;
                    leastFrom = j;
                    leastValue = candidate[k];
                }
            }
        }
        best[m] = least;
        from[m] = leastFrom;
        chosen[m] = static_cast<std::int16_t>(leastValue);
    }
    if (states == 0)
        return static_cast<double>(constantDistance) + Bits(rate.Ac[0]);

    // Where the block ends: after state m (then EOB unless m is the last coefficient), or at once.
    const float eobBits = static_cast<float>(Bits(rate.Ac[0]));
    float total = zeroDistance[states] + eobBits;
    int last = 0;
    for (int m = 1; m <= states; ++m) {
        const float c = best[m] + (zeroDistance[states] - zeroDistance[m]) + (position[m] < 63 ? eobBits : 0.0f);
        if (c < total) {
            total = c;
            last = m;
        }
    }

    for (int m = 1; m <= states; ++m)
        coef[kZigzagToNatural[static_cast<std::size_t>(position[m])]] = 0;
    for (int m = last; m > 0; m = from[m]) {
        const std::size_t z = kZigzagToNatural[static_cast<std::size_t>(position[m])];
        coef[z] = static_cast<std::int16_t>(dct[z] < 0 ? -chosen[m] : chosen[m]);
    }
    return static_cast<double>(total + constantDistance);
}

} // namespace vantorel
