// The quantiser.
#include "Quantizer.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vantorel {

namespace {

// Round to nearest with halves to even, as the current (default) rounding mode does.
inline std::int32_t RoundToInt(float v) {
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<std::int32_t>(std::lrintf(v));
#endif
}

} // namespace

Divisors Divisors::For(const QuantTable& table, bool chroma) {
    Divisors divisors;
    if (chroma && table[0] == 255)
        return divisors;
    for (int k = 0; k < 64; ++k)
        divisors.d[k] = 1.0f / static_cast<float>(8 * table[k]);
    return divisors;
}

void QuantizeBlock(const std::int32_t* dct, const Divisors& file, std::int16_t* coef) {
    for (int k = 0; k < 64; ++k)
        coef[k] = static_cast<std::int16_t>(RoundToInt(static_cast<float>(dct[k]) * file.d[k]));
}

std::int16_t QuantizeDc(std::int32_t dct, const Divisors& file) {
    return static_cast<std::int16_t>(RoundToInt(static_cast<float>(dct) * file.d[0]));
}

// Products of non-negative floats round monotonically: below one half at the largest divisor and
// magnitude, below one half everywhere.
int LargestZeroedMagnitude(const Divisors& d) {
    float largest = 0;
    for (int k = 1; k < 64; ++k)
        largest = std::max(largest, d.d[k]);
    if (largest == 0)
        return 32767;
    const auto zeroed = [largest](int v) { return static_cast<float>(v) * largest < 0.5f; };
    int v = std::min(32767, static_cast<int>(0.5f / largest));
    while (v > 0 && !zeroed(v))
        --v;
    while (v < 32767 && zeroed(v + 1))
        ++v;
    return zeroed(v) ? v : -1;
}

void QuantizeBlockSelective(const std::int32_t* dct, const Divisors& area, const Divisors& file, std::int16_t* coef) {
    for (int k = 0; k < 64; ++k) {
        const float x = static_cast<float>(dct[k]);
        coef[k] = RoundToInt(x * area.d[k]) != 0 ? static_cast<std::int16_t>(RoundToInt(x * file.d[k])) : 0;
    }
}

} // namespace vantorel
