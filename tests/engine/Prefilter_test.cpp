// The prefilters: the sliding windows against the direct definition, and the cases that pin the
// definition down.
#include "Prefilter.h"
#include "SelectionMask.h"
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using testsupport::PictureKind;

namespace {

// Each row is filtered on its own into a fresh BGR888 picture of the same size, so byte-for-byte
// comparison works. The setup is taken by value, so setting Source here leaves the caller's setup
// untouched. The `direct` flag chooses between the sliding-window path and the direct definition;
// the two share one signature: setup, row index, output scan line.
QImage Filter(const QImage& picture, vantorel::PrefilterSetup setup, bool direct = false) {
    setup.Source = TPixelView::OfShared(picture);
    QImage out(picture.size(), QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        (direct ? vantorel::PrefilterRowDirect : vantorel::PrefilterRow)(setup, y, out.scanLine(y));
    return out;
}

// Radius 1 gives the full 3x3 square of 9 pixels. Radius 2 gives 13, the pixels with dx² + dy² <=
// 4. Radii out of range are pinned, as the last two checks show: 0 becomes 1 and 99 becomes 32.
TEST(Prefilter, WindowsHaveTheirPixelCounts) {
    EXPECT_EQ(vantorel::FilterWindow::For(1).Count, 9);
    EXPECT_EQ(vantorel::FilterWindow::For(2).Count, 13);
    EXPECT_EQ(vantorel::FilterWindow::For(8).Count, 197);
    EXPECT_EQ(vantorel::FilterWindow::For(0).Radius, 1);
    EXPECT_EQ(vantorel::FilterWindow::For(99).Radius, 32);
}

// Every kind, radius and strength is run on noise, a photo-like picture and a 3 x 2 picture. The 3
// x 2 picture is smaller than any window, so most of its windows come from reflection.
TEST(Prefilter, SlidingWindowsEqualTheDirectDefinition) {
    const QImage noise = testsupport::MakePicture(37, 23, PictureKind::kNoise, 4);
    const QImage photo = testsupport::MakePicture(41, 19, PictureKind::kPhotoLike, 5);
    const QImage tiny = testsupport::MakePicture(3, 2, PictureKind::kNoise, 6); // smaller than the window
    QImage selection = vantorel::MakeSelectionBitmap(41, 23);
    vantorel::DrawUnits({{1, 100000, 0, 800000, 900000, {}, true}}, 41, 23, selection);
    // Kinds 1..5 are turned into operation codes by PrefilterOperationCode, so this loop does not
    // depend on the raw code values.
    for (int kind = 1; kind <= 5; ++kind)
        for (int radius = 1; radius <= 8; ++radius)
            for (int strength : {1, 37, 100}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " radius " + std::to_string(radius) + " strength " +
                             std::to_string(strength));
                vantorel::PrefilterSetup setup;
                setup.Base = {vantorel::PrefilterOperationCode(kind), radius, strength};
                // ASSERT stops at the first mismatch, so the scoped trace names the first failing
                // kind, radius and strength.
                for (const QImage* picture : {&noise, &photo, &tiny})
                    ASSERT_EQ(Filter(*picture, setup), Filter(*picture, setup, true));
                // Two areas with different filters.
                setup.Selected = {vantorel::PrefilterOperationCode(6 - kind), 9 - radius, 101 - strength};
                // Selection is a raw pointer into the selection bitmap's bits, so that bitmap must
                // outlive every Filter call below. The stride is the bitmap's own bytes per line,
                // not its width.
                setup.Selection = selection.constBits();
                setup.SelectionStride = static_cast<int>(selection.bytesPerLine());
                ASSERT_EQ(Filter(photo, setup), Filter(photo, setup, true));
            }
}

// A window over a uniform picture has every statistic equal to the pixel itself, so every kind
// must return the picture unchanged. Strength 0 must make the setup inactive, and Filter must then
// still copy the photo exactly.
TEST(Prefilter, UniformPicturesAndZeroStrengthsChangeNothing) {
    QImage uniform = testsupport::MakePicture(20, 12, PictureKind::kUniform);
    const QImage photo = testsupport::MakePicture(20, 12, PictureKind::kPhotoLike);
    for (int kind = 1; kind <= 5; ++kind) {
        vantorel::PrefilterSetup setup;
        setup.Base = {vantorel::PrefilterOperationCode(kind), 5, 100};
        EXPECT_EQ(Filter(uniform, setup), uniform) << kind;
        setup.Base.Strength = 0;
        EXPECT_FALSE(setup.Active());
        EXPECT_EQ(Filter(photo, setup), photo) << kind;
    }
}

// Code 4 at radius 1 and strength 100 must equal the plain per-channel mean of the 3x3
// neighbourhood, with borders reflected. sum / 9 can never end in exactly .5, so the rounding mode
// plays no part here.
TEST(Prefilter, SmoothingAtRadiusOneAndFullStrengthIsThe3x3Mean) {
    const QImage photo = testsupport::MakePicture(9, 7, PictureKind::kNoise, 8);
    vantorel::PrefilterSetup setup;
    setup.Base = {4, 1, 100};
    const QImage out = Filter(photo, setup);
    const auto at = [&](int x, int y, int ch) {
        // Reflection: column -1 reads column 0, column W reads column W-1.
        x = x < 0 ? -1 - x : x >= photo.width() ? 2 * photo.width() - 1 - x : x;
        y = y < 0 ? -1 - y : y >= photo.height() ? 2 * photo.height() - 1 - y : y;
        // In BGR888 memory, channel 0 is blue, 1 is green and 2 is red.
        return photo.constScanLine(y)[3 * x + ch];
    };
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += at(x + dx, y + dy, ch);
                EXPECT_EQ(out.constScanLine(y)[3 * x + ch], std::nearbyint(sum / 9.0)) << x << "," << y;
            }
}

// Each pixel holds 10x + 50y in all three channels, so a reflected coordinate shows up directly in
// the value.
TEST(Prefilter, EdgesAndCornersReflectTheImage) {
    // Radius 2 at full strength is the plain mean of 13 pixels; in the corner both coordinates reflect.
    QImage picture(5, 4, QImage::Format_BGR888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            std::fill_n(picture.scanLine(y) + 3 * x, 3, static_cast<std::uint8_t>(10 * x + 50 * y));
    vantorel::PrefilterSetup setup;
    setup.Base = {4, 2, 100};
    const QImage out = Filter(picture, setup);
    // Window of (0,0): rows -2..2 reflect to 1,0,0,1,2; columns -2..2 to 1,0,0,1,2.
    const int cols[5] = {1, 0, 0, 1, 2}, rows[5] = {1, 0, 0, 1, 2};
    // Half-widths 0,1,2,1,0 give row lengths 1,3,5,3,1, which are the 13 pixels of the radius-2
    // window.
    const int half[5] = {0, 1, 2, 1, 0};
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -half[dy + 2]; dx <= half[dy + 2]; ++dx)
            sum += 10 * cols[dx + 2] + 50 * rows[dy + 2];
    // Traced: the rows add up to 50 + 10 + 40 + 160 + 100 = 360, and 360 / 13 = 27.69, so the
    // corner must hold 28.
    EXPECT_EQ(out.constScanLine(0)[0], std::nearbyint(sum / 13.0));
}

// A picture from rows of blue-green-red triples.
QImage Pixels(const std::vector<std::vector<std::array<int, 3>>>& rows) {
    // The width is taken from the first row, so there must be at least one row and every row must
    // be as long as the first. Each triple is written in memory order, so its first value is blue.
    QImage picture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            for (int ch = 0; ch < 3; ++ch)
                picture.scanLine(y)[3 * x + ch] = static_cast<std::uint8_t>(
                    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)][static_cast<std::size_t>(ch)]);
    return picture;
}

// Each grey value is copied into all three channels, which is why lumas equal the grey values in
// the cases below.
QImage Grey(const std::vector<std::vector<int>>& rows) {
    std::vector<std::vector<std::array<int, 3>>> bgr;
    for (const auto& row : rows) {
        bgr.emplace_back();
        for (int v : row)
            bgr.back().push_back({v, v, v});
    }
    return Pixels(bgr);
}

TEST(Prefilter, TinyWindowsGiveTheValuesWorkedOutFromTheRules) {
    // Radius 1: the whole 3x3 picture is the window of its centre (n = 9, h = round(4.5) = 4, ties
    // to even). Channels differ so that a mixed-up channel shows.
    //   blue  10 20 30 / 40 50 60 / 70 80 200: sum 560, mean 62.22; 4th largest 60 (not the 5th, 50)
    //   green 200 180 160 / 140 120 100 / 90 60 30: sum 1080, mean 120; 4th largest 140
    //   red   0 0 0 / 0 255 0 / 0 0 0: sum 255, mean 28.33; fewer than 4 values above 0, median 0
    const QImage colours = Pixels({{{10, 200, 0}, {20, 180, 0}, {30, 160, 0}},
                                   {{40, 140, 0}, {50, 120, 255}, {60, 100, 0}},
                                   {{70, 90, 0}, {80, 60, 0}, {200, 30, 0}}});
    // Radius 2: the 13 pixels with dx² + dy² <= 4; the 255s lie outside the circle. Sorted:
    // 10 20 30 40 50 60 70 80 90 100 110 120 130, sum 910, mean 70; h = round(6.5) = 6, so the
    // channel median (6th largest) is 80 and the luma median (6th smallest) is the luma of 60.
    const QImage circle = Grey({{255, 255, 10, 255, 255},
                                {255, 20, 30, 40, 255},
                                {50, 60, 100, 70, 80},
                                {255, 90, 110, 120, 255},
                                {255, 255, 130, 255, 255}});
    // A dark-green-and-red centre among light greys: luma 62 against 240, a gain far above 1.
    const QImage dark = Pixels({{{240, 240, 240}, {240, 240, 240}, {240, 240, 240}},
                                {{240, 240, 240}, {240, 40, 40}, {240, 240, 240}},
                                {{240, 240, 240}, {240, 240, 240}, {240, 240, 240}}});
    // Centres one step from their medians in one channel (and 0 + 0 in blue) or in two.
    const QImage oneOff = Pixels({{{0, 100, 100}, {0, 100, 100}, {0, 100, 100}},
                                  {{0, 100, 100}, {0, 101, 100}, {0, 100, 100}},
                                  {{0, 100, 100}, {0, 100, 100}, {0, 100, 100}}});
    const QImage twoOff = Pixels({{{100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
                                  {{100, 100, 100}, {101, 101, 100}, {100, 100, 100}},
                                  {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}});
    // The codes used below are operation codes directly (8, 7, 5, 9), unlike the kinds 1..5 mapped
    // by PrefilterOperationCode in the tests above.
    struct Case {
        const char* rule;
        const QImage* picture;
        int code, radius, strength;
        std::array<int, 3> centre; // expected blue, green, red
    };
    const Case cases[] = {
        // Unsharp Masking: x + (mean - x) * k.
        {"k = 0.03: 50.37, 120, 255 - 6.8", &colours, 8, 1, 1, {50, 120, 248}},
        {"k = 0.435: 55.32, 120, 255 - 98.6", &colours, 8, 1, 37, {55, 120, 156}},
        {"k = 0.8: 59.78, 120, 255 - 181.33", &colours, 8, 1, 100, {60, 120, 74}},
        {"k = 0.03: 100 - 0.9", &circle, 8, 2, 1, {99, 99, 99}},
        {"k = 0.3: 100 - 9", &circle, 8, 2, 10, {91, 91, 91}},
        {"k = 0.305: 100 - 9.15", &circle, 8, 2, 11, {91, 91, 91}},
        {"k = 0.5: 100 - 15", &circle, 8, 2, 50, {85, 85, 85}},
        {"k = 0.8: 100 - 24", &circle, 8, 2, 100, {76, 76, 76}},
        // Luma Equalizing: lumas 118 108 97 / 87 152 66 / 61 44 41, 4th smallest 66;
        // g = 1 + (67 / 153 - 1) * c / 100.
        {"g = 0.99438", &colours, 7, 1, 1, {50, 119, 254}},
        {"g = 0.71895", &colours, 7, 1, 50, {36, 86, 183}},
        {"g = 0.43791", &colours, 7, 1, 100, {22, 53, 112}},
        // Lumas equal the grey values here; m = 60, g = 1 - (40 / 101) * c / 100.
        {"g = 0.99604", &circle, 7, 2, 1, {100, 100, 100}},
        {"g = 0.80198", &circle, 7, 2, 50, {80, 80, 80}},
        {"g = 0.60396", &circle, 7, 2, 100, {60, 60, 60}},
        // Luma 12 + 23 + 27 = 62 against 240: g = 1 + (241 / 63 - 1) * c / 100, capped at 255.
        {"g = 1.28254, blue capped", &dark, 7, 1, 10, {255, 51, 51}},
        {"g = 3.82540, blue capped", &dark, 7, 1, 100, {255, 153, 153}},
        // Noise Removing: D = round(10 * 300 / 110) + round(20 * 300 / 260) + round(255 * 300 / 255)
        // = 27 + 23 + 300 = 350; t(78) = 150 + round(186.67) = 337, t(79) = 150 + 210 = 360.
        {"D 350 > t 337: kept", &colours, 5, 1, 78, {50, 120, 255}},
        {"D 350 <= t 360: the medians", &colours, 5, 1, 79, {60, 140, 0}},
        {"D = 0 + round(300 / 201) + 0 = 1 <= 1", &oneOff, 5, 1, 1, {0, 100, 100}},
        {"D = 1 + 1 + 0 = 2 > 1", &twoOff, 5, 1, 1, {101, 101, 100}},
        {"D = 2 <= 2", &twoOff, 5, 1, 2, {100, 100, 100}},
        // D = 3 x round(20 * 300 / 180) = 99; t(59) = 95, t(60) = 100.
        {"D 99 > t 95: kept", &circle, 5, 2, 59, {100, 100, 100}},
        {"D 99 <= t 100: the median", &circle, 5, 2, 60, {80, 80, 80}},
        // Range Equalizing: x + (m - x) * c / 100, halves to even.
        {"50.1, 120.2, 252.45", &colours, 9, 1, 1, {50, 120, 252}},
        {"53, 126, 178.5", &colours, 9, 1, 30, {53, 126, 178}},
        {"55, 130, 127.5", &colours, 9, 1, 50, {55, 130, 128}},
        {"the medians", &colours, 9, 1, 100, {60, 140, 0}},
        {"99.8", &circle, 9, 2, 1, {100, 100, 100}},
        {"92.6", &circle, 9, 2, 37, {93, 93, 93}},
        {"the median", &circle, 9, 2, 100, {80, 80, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " radius " + std::to_string(c.radius) + " strength " +
                     std::to_string(c.strength) + ": " + c.rule);
        vantorel::PrefilterSetup setup;
        setup.Base = {c.code, c.radius, c.strength};
        // The centre is (1,1) in the 3x3 pictures and (2,2) in the 5x5 one. Its window at the
        // case's radius lies wholly inside the picture, so no reflection enters the worked values.
        const int cx = c.picture->width() / 2, cy = c.picture->height() / 2;
        // Both implementations must hit the same worked numbers, so the rules pin down the sliding
        // path and the direct definition alike.
        for (bool direct : {false, true}) {
            const QImage out = Filter(*c.picture, setup, direct);
            const std::uint8_t* centre = out.constScanLine(cy) + 3 * cx;
            EXPECT_EQ((std::array<int, 3>{centre[0], centre[1], centre[2]}), c.centre)
                << (direct ? "direct" : "sliding");
        }
    }
}

// Only the Selected filter is set, not Base. Every pixel outside the selection, at x >= 24, must
// come out byte-identical to the photo. The selected half must show real change: more than 100 of
// its 768 pixels must differ.
TEST(Prefilter, OnlyTheSelectedAreaFilterLeavesTheBaseAreaAsItWas) {
    const QImage photo = testsupport::MakePicture(48, 32, PictureKind::kNoise, 2);
    QImage selection = vantorel::MakeSelectionBitmap(48, 32);
    vantorel::DrawUnits({{0, 0, 0, 500000, 1000000, {}, true}}, 48, 32, selection);
    vantorel::PrefilterSetup setup;
    setup.Selected = {5, 3, 80};
    setup.Selection = selection.constBits();
    setup.SelectionStride = static_cast<int>(selection.bytesPerLine());
    const QImage out = Filter(photo, setup);
    int changed = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool same = std::equal(out.constScanLine(y) + 3 * x, out.constScanLine(y) + 3 * x + 3,
                                         photo.constScanLine(y) + 3 * x);
            if (x >= 24)
                EXPECT_TRUE(same) << x << "," << y;
            else
                changed += !same;
        }
    EXPECT_GT(changed, 100);
}

// Noise Removing set in the encoder's settings, as filter 3 with its strength in slot 2 and radius
// 2, must produce exactly the same compressed stream as prefiltering by hand with code 5 at radius
// 2 and strength 60 and then compressing plainly.
TEST(Prefilter, TheEncoderFiltersWhatItEncodes) {
    const QImage photo = testsupport::MakePicture(96, 64, PictureKind::kPhotoLike, 3);
    TJPEGImage filtered;
    filtered.SetSource(photo);
    filtered.Settings().BaseFilter.ActiveFilter = 3; // Noise Removing
    filtered.Settings().BaseFilter.Strengths[2] = 60;
    filtered.Settings().BaseFilter.Radius = 2;
    filtered.Compress();

    vantorel::PrefilterSetup setup;
    setup.Base = {5, 2, 60};
    TJPEGImage plain;
    const QImage prefiltered = Filter(photo, setup);
    plain.SetSource(prefiltered);
    plain.Compress();
    // Equal streams mean the encoder applies the same filter, with the same parameters, before
    // encoding.
    EXPECT_EQ(filtered.Data()->Stream, plain.Data()->Stream);

    TJPEGImage unfiltered;
    unfiltered.SetSource(photo);
    unfiltered.Compress();
    // Compared with compressing the unfiltered photo, the filtered stream must be strictly
    // smaller.
    EXPECT_LT(filtered.ResultSize(), unfiltered.ResultSize()); // less grain, fewer bytes
}

} // namespace

namespace {

// VANTOREL_CORPUS_OR_SKIP provides the corpus path. It also controls whether this test runs.
TEST(Prefilter, SlidingMediansEqualTheDirectOnesOnAPhotograph) {
    VANTOREL_CORPUS_OR_SKIP(corpus);
    TJPEGImage source;
    source.LoadFromBytes(testsupport::ReadFileBytes(corpus + "/large/jolla_leaf_iso320.jpg"));
    source.Settings().DecodeScale = 3;
    // The photograph is cropped to 96 x 64 after decoding.
    const QImage photo = source.GetBitmap().copy(100, 80, 96, 64);
    // The width check makes sure the crop is a real 96-wide picture before any comparison runs.
    ASSERT_EQ(photo.width(), 96);
    // Codes 5, 7 and 9 are the filters whose worked cases above use window medians. Real
    // photographic texture exercises the sliding median bookkeeping at every radius from 1 to 8.
    for (int code : {5, 7, 9})
        for (int radius = 1; radius <= 8; ++radius) {
            vantorel::PrefilterSetup setup;
            setup.Base = {code, radius, 70};
            ASSERT_EQ(Filter(photo, setup), Filter(photo, setup, true)) << "code " << code << " radius " << radius;
        }
}

} // namespace
