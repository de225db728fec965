// SSIM against reference values of scikit-image's structural_similarity (gaussian_weights=True,
// sigma=1.5, use_sample_covariance=False, data_range=255: the definition of Wang et al.) on pairs
// made by formula, and its bounds.
#include "Ssim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vantorel;

namespace {

struct Pair {
    std::vector<std::uint8_t> a, b;
};

// The same formulas as the script that computed the reference values.
Pair MakePair(int kind, int w, int h) {
    Pair p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int a = 0, b = 0;
            if (kind == 0) {
                a = (x * 7 + y * 13 + (x * y) % 17) % 256;
                b = std::clamp(a + (x * 31 + y * 17) % 21 - 10, 0, 255);
            } else if (kind == 1) {
                a = x * 255 / (w - 1);
                b = a / 16 * 16;
            } else {
                a = ((x / 8) + (y / 8)) % 2 == 0 ? 60 : 190;
                b = 255 - a;
            }
            p.a.push_back(static_cast<std::uint8_t>(a));
            p.b.push_back(static_cast<std::uint8_t>(b));
        }
    return p;
}

} // namespace

TEST(Ssim, EqualsTheReferenceImplementation) {
    struct Case {
        int kind, width, height;
        double reference;
    };
    const Case cases[] = {
        {0, 37, 29, 0.9790149784},  {0, 64, 48, 0.9791969639},  {0, 11, 11, 0.9656095180},
        {1, 37, 29, 0.9299208974},  {1, 64, 48, 0.8620416968},  {1, 11, 11, 0.9906390676},
        {2, 37, 29, -0.8302694142}, {2, 64, 48, -0.8298342413}, {2, 11, 11, -0.6433950192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const Pair p = MakePair(c.kind, c.width, c.height);
        for (int threads : {1, 3}) {
            const double value = Ssim({p.a.data(), c.width}, {p.b.data(), c.width}, c.width, c.height, threads);
            EXPECT_NEAR(value, c.reference, 2e-6) << threads << " threads";
        }
    }
}

TEST(Ssim, IdenticalPlanesGiveOneAndSmallOnesAWindowCutToThem) {
    const Pair p = MakePair(0, 300, 200);
    EXPECT_NEAR(Ssim({p.a.data(), 300}, {p.a.data(), 300}, 300, 200, 0), 1.0, 1e-9);
    // A band split over many threads sums to the same mean as one.
    const Pair q = MakePair(1, 300, 200);
    EXPECT_NEAR(Ssim({p.a.data(), 300}, {q.a.data(), 300}, 300, 200, 1),
                Ssim({p.a.data(), 300}, {q.a.data(), 300}, 300, 200, 8), 1e-9);
    // Planes under eleven samples on a side (tiny pictures, thin strips) had no window and no SSIM
    // (-1), so an SSIM target took their finest level: one window spans such a side now.
    EXPECT_EQ(Ssim({p.a.data(), 300}, {p.b.data(), 300}, 0, 200), -1);
    for (const auto& [w, h] : {std::pair{10, 200}, std::pair{300, 2}, std::pair{9, 9}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_NEAR(Ssim({p.a.data(), 300}, {p.a.data(), 300}, w, h), 1.0, 1e-9);
        const double near = Ssim({p.a.data(), 300}, {p.b.data(), 300}, w, h);
        EXPECT_GT(near, 0.5);
        if (w * h > 1) { // a single sample differing by a few levels keeps an index of nearly 1
            EXPECT_LT(near, 1.0);
        }
    }
    // Inverted structure gives a negative index, as with full windows.
    std::vector<std::uint8_t> ramp, inverted;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) {
            ramp.push_back(static_cast<std::uint8_t>(100 + 3 * x + 5 * y));
            inverted.push_back(static_cast<std::uint8_t>(255 - ramp.back()));
        }
    EXPECT_LT(Ssim({ramp.data(), 40}, {inverted.data(), 40}, 40, 6), 0.0);
}
