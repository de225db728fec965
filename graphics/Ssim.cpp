// SSIM with separable Gaussian passes: each band of output rows keeps the horizontally filtered
// rows of its window in a ring, and sums them down the window once per output row.
#include "Ssim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace vantorel {

namespace {

constexpr int kRadius = 5;
constexpr int kTaps = 2 * kRadius + 1;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
constexpr int kQuantities = 5; // a, b, a^2, b^2, ab

std::array<float, kTaps> GaussianWindow() {
    std::array<double, kTaps> w{};
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) {
        const double x = k - kRadius;
        w[static_cast<std::size_t>(k)] = std::exp(-x * x / (2 * 1.5 * 1.5));
        sum += w[static_cast<std::size_t>(k)];
    }
    std::array<float, kTaps> out{};
    for (int k = 0; k < kTaps; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<float>(w[static_cast<std::size_t>(k)] / sum);
    return out;
}

// out[x] = sum over the window of w[k] * in[x + k], for the `count` windows of the row.
void FilterRow(const float* __restrict in, float* __restrict out, int count, const std::array<float, kTaps>& w) {
    for (int x = 0; x < count; ++x) {
        float s = w[kRadius] * in[x + kRadius];
        for (int k = 0; k < kRadius; ++k)
            s += w[static_cast<std::size_t>(k)] * (in[x + k] + in[x + kTaps - 1 - k]);
        out[x] = s;
    }
}

// The sum of the SSIM index over output rows [first, end) (row r is the window centred on row
// r + kRadius).
double BandSum(PlaneView a, PlaneView b, int width, int first, int end) {
    static const std::array<float, kTaps> w = GaussianWindow();
    const int outWidth = width - 2 * kRadius;
    // Samples are centred on 128: the squares stay small, and float sums keep their precision.
    std::vector<float> samples(static_cast<std::size_t>(kQuantities) * static_cast<std::size_t>(width));
    std::vector<float> ring(static_cast<std::size_t>(kTaps) * kQuantities * static_cast<std::size_t>(outWidth));
    std::vector<float> column(static_cast<std::size_t>(kQuantities) * static_cast<std::size_t>(outWidth));
    std::vector<double> indexes(static_cast<std::size_t>(outWidth));
    const auto ringRow = [&](int y, int q) {
        return ring.data() + (static_cast<std::size_t>(y % kTaps) * kQuantities + static_cast<std::size_t>(q)) *
                                 static_cast<std::size_t>(outWidth);
    };
    const auto filterInputRow = [&](int y) {
        const std::uint8_t* pa = a.Data + a.Stride * y;
        const std::uint8_t* pb = b.Data + b.Stride * y;
        float* sa = samples.data();
        float* sb = sa + width;
        float* saa = sb + width;
        float* sbb = saa + width;
        float* sab = sbb + width;
        for (int x = 0; x < width; ++x) {
            const float va = static_cast<float>(pa[x]) - 128.0f, vb = static_cast<float>(pb[x]) - 128.0f;
            sa[x] = va;
            sb[x] = vb;
            saa[x] = va * va;
            sbb[x] = vb * vb;
            sab[x] = va * vb;
        }
        for (int q = 0; q < kQuantities; ++q)
            FilterRow(samples.data() + static_cast<std::size_t>(q) * static_cast<std::size_t>(width), ringRow(y, q),
                      outWidth, w);
    };
    for (int y = first; y < first + kTaps - 1; ++y)
        filterInputRow(y);
    double sum = 0;
    for (int r = first; r < end; ++r) {
        filterInputRow(r + kTaps - 1);
        for (int q = 0; q < kQuantities; ++q) {
            float* __restrict out = column.data() + static_cast<std::size_t>(q) * static_cast<std::size_t>(outWidth);
            const float* rows[kTaps];
            for (int k = 0; k < kTaps; ++k)
                rows[k] = ringRow(r + k, q);
            for (int x = 0; x < outWidth; ++x) {
                float s = w[kRadius] * rows[kRadius][x];
                for (int k = 0; k < kRadius; ++k)
                    s += w[static_cast<std::size_t>(k)] * (rows[k][x] + rows[kTaps - 1 - k][x]);
                out[x] = s;
            }
        }
        const float* ma = column.data();
        const float* mb = ma + outWidth;
        const float* maa = mb + outWidth;
        const float* mbb = maa + outWidth;
        const float* mab = mbb + outWidth;
        // The index of every window of the row first (a loop without a running sum is vectorised),
        // then their sum.
        double* __restrict index = indexes.data();
        for (int x = 0; x < outWidth; ++x) {
            // Variances and covariance do not change with the 128 offset; the means do.
            const double ca = ma[x], cb = mb[x];
            const double va = maa[x] - ca * ca, vb = mbb[x] - cb * cb, cov = mab[x] - ca * cb;
            const double mua = ca + 128, mub = cb + 128;
            index[x] = ((2 * mua * mub + kC1) * (2 * cov + kC2)) / ((mua * mua + mub * mub + kC1) * (va + vb + kC2));
        }
        double partial[4] = {0, 0, 0, 0};
        int x = 0;
        for (; x + 4 <= outWidth; x += 4)
            for (int i = 0; i < 4; ++i)
                partial[i] += index[x + i];
        for (; x < outWidth; ++x)
            partial[0] += index[x];
        sum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    return sum;
}

// The taps along one side of the planes: the window's own where the side holds it (it slides), else
// one window over the whole side, the Gaussian centred on its middle and cut to it, weights summing
// to one again. At exactly eleven samples both are the same window.
std::vector<double> SideTaps(int size) {
    const int taps = std::min(size, kTaps);
    std::vector<double> w(static_cast<std::size_t>(taps));
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
        const double x = k - (taps - 1) / 2.0;
        w[static_cast<std::size_t>(k)] = std::exp(-x * x / (2 * 1.5 * 1.5));
        sum += w[static_cast<std::size_t>(k)];
    }
    for (double& v : w)
        v /= sum;
    return w;
}

// Planes narrower or lower than the window, directly: each window position weighs its samples.
double SmallPlaneSsim(PlaneView a, PlaneView b, int width, int height) {
    const std::vector<double> wx = SideTaps(width), wy = SideTaps(height);
    const int tapsX = static_cast<int>(wx.size()), tapsY = static_cast<int>(wy.size());
    double total = 0;
    long long windows = 0;
    for (int y0 = 0; y0 + tapsY <= height; ++y0)
        for (int x0 = 0; x0 + tapsX <= width; ++x0) {
            double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
            for (int j = 0; j < tapsY; ++j) {
                const std::uint8_t* ra = a.Data + (y0 + j) * a.Stride + x0;
                const std::uint8_t* rb = b.Data + (y0 + j) * b.Stride + x0;
                for (int i = 0; i < tapsX; ++i) {
                    const double w = wx[static_cast<std::size_t>(i)] * wy[static_cast<std::size_t>(j)];
                    const double va = ra[i], vb = rb[i];
                    ma += w * va;
                    mb += w * vb;
                    aa += w * va * va;
                    bb += w * vb * vb;
                    ab += w * va * vb;
                }
            }
            const double varA = aa - ma * ma, varB = bb - mb * mb, cov = ab - ma * mb;
            total += ((2 * ma * mb + kC1) * (2 * cov + kC2)) / ((ma * ma + mb * mb + kC1) * (varA + varB + kC2));
            ++windows;
        }
    return total / static_cast<double>(windows);
}

} // namespace

double Ssim(PlaneView a, PlaneView b, int width, int height, int threads) {
    if (width < 1 || height < 1 || !a.Data || !b.Data)
        return -1;
    if (width < kTaps || height < kTaps)
        return SmallPlaneSsim(a, b, width, height);
    const int rows = height - 2 * kRadius;
    int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    workers = std::clamp(workers, 1, std::max(1, rows / 64));
    std::vector<double> sums(static_cast<std::size_t>(workers), 0.0);
    const auto band = [&](int i) {
        const int first = static_cast<int>(static_cast<long long>(rows) * i / workers);
        const int end = static_cast<int>(static_cast<long long>(rows) * (i + 1) / workers);
        sums[static_cast<std::size_t>(i)] = BandSum(a, b, width, first, end);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < workers; ++i)
        helpers.emplace_back(band, i);
    band(0);
    for (std::thread& h : helpers)
        h.join();
    double total = 0;
    for (const double s : sums)
        total += s;
    return total / (static_cast<double>(rows) * (width - 2 * kRadius));
}

std::vector<std::uint8_t> LumaPlane(const QImage& bitmap) {
    if (bitmap.isNull() || bitmap.format() != QImage::Format_BGR888)
        return {};
    // libjpeg's jccolor.c: Y = 0.299 R + 0.587 G + 0.114 B with 16 fraction bits, rounded.
    constexpr std::int32_t kR = 19595, kG = 38470, kB = 7471, kHalf = 1 << 15;
    const int width = bitmap.width(), height = bitmap.height();
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = bitmap.constScanLine(y);
        std::uint8_t* out = luma.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x, p += 3)
            out[x] = static_cast<std::uint8_t>((kR * p[2] + kG * p[1] + kB * p[0] + kHalf) >> 16);
    }
    return luma;
}

} // namespace vantorel
