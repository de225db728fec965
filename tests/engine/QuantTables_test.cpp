// Quantisation tables from levels and equaliser bands, and the quantiser's rounding.
#include "QuantTables.h"
#include "Quantizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <jpeglib.h>

namespace {

using vantorel::BuildTable;
using vantorel::EqualizerBands;
using vantorel::kChrominanceBaseTable;
using vantorel::kLuminanceBaseTable;
using vantorel::kZigzagToNatural;
using vantorel::QualityScale;

// The cases give quality 5 to 19 luma as 4000 / q (19 gives 210.5, rounded to the even 210) and
// luma from 20 up as 250 - 2.5q (21 gives 197.5 and then 198; 23 gives 192.5 and then 192).
// Out-of-range qualities follow the nearest end: luma 0 scales like 1, and chroma 101 gives 0.
TEST(QualityScale, FollowsTheThreeRanges) {
    struct Case {
        int q;
        bool luma;
        int scale;
    };
    const Case cases[] = {{1, true, 2500},   {4, true, 1000},   {5, true, 800},    {19, true, 210},  {20, true, 200},
                          {50, true, 125},   {100, true, 0},    {21, true, 198},   {23, true, 192},  {1, false, 2100},
                          {4, false, 525},   {5, false, 480},   {19, false, 200},  {20, false, 200}, {0, true, 2500},
                          {101, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(QualityScale(c.q, c.luma), c.scale) << "q " << c.q << (c.luma ? " luma" : " chroma");
}

TEST(BuildTable, BaseTablesAreTheAnnexKExamples) {
    // libjpeg's quality 50 is its base tables at scale 100.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline limits, which do not bite at scale 100, where every entry is the base
    // value.
    jpeg_set_quality(&cinfo, 50, TRUE);
    for (int k = 0; k < 64; ++k) {
        // libjpeg keeps quantval in natural (row-major) order, so the base tables are in natural
        // order too.
        EXPECT_EQ(kLuminanceBaseTable[static_cast<std::size_t>(k)], cinfo.quant_tbl_ptrs[0]->quantval[k]);
        EXPECT_EQ(kChrominanceBaseTable[static_cast<std::size_t>(k)], cinfo.quant_tbl_ptrs[1]->quantval[k]);
    }
    jpeg_destroy_compress(&cinfo);
}

TEST(BuildTable, LevelsScaleTheBaseTablesWithHalvesToEven) {
    const auto luma50 = BuildTable(true, {}, 50, false);
    EXPECT_EQ(luma50[0], 20); // 16 x 1.25
    EXPECT_EQ(luma50[1], 14); // 11 x 1.25 = 13.75
    EXPECT_EQ(luma50[2], 12); // 10 x 1.25 = 12.5, to even
    for (int q : {1, 4, 5, 19, 20, 50, 77}) {
        for (bool luma : {true, false}) {
            const auto& base = luma ? kLuminanceBaseTable : kChrominanceBaseTable;
            const auto table = BuildTable(luma, {}, q, false);
            const int s = QualityScale(q, luma);
            for (int k = 0; k < 64; ++k) {
                // The expected step is base x scale / 100, rounded by nearbyint (halves to even in
                // the default rounding mode) and clamped to 1..255. Luma 50 has scale 125, so base
                // 10 gives 12.5 and then 12.
                const double expected = std::clamp(std::nearbyint(base[static_cast<std::size_t>(k)] * s * 0.01), 1.0, 255.0);
                EXPECT_EQ(table[static_cast<std::size_t>(k)], expected) << "q " << q << " k " << k;
            }
        }
    }
    for (std::uint16_t v : BuildTable(true, {}, 100, false))
        EXPECT_EQ(v, 1); // scale 0 clamps to 1
    // Chroma at quality 1 has scale 2100. Even the smallest chroma base entry, 17, gives 357, so
    // every step clamps to 255.
    for (std::uint16_t v : BuildTable(false, {}, 1, false))
        EXPECT_EQ(v, 255); // 17 x 21 = 357, clamped
}

TEST(BuildTable, LiteralTablesWorkedOutByHand) {
    struct Case {
        const char* rule;
        bool luma;
        EqualizerBands bands;
        int q;
        vantorel::QuantTable expected;
    };
    const Case cases[] = {
        {"luma q 50: scale 125, halves to even (12.5 -> 12, 17.5 -> 18, 32.5 -> 32)",
         true,
         {},
         50,
         {20, 14,  12,  20,  30,  50,  64,  76,  //
          15, 15,  18,  24,  32,  72,  75,  69,  //
          18, 16,  20,  30,  50,  71,  86,  70,  //
          18, 21,  28,  36,  64,  109, 100, 78,  //
          22, 28,  46,  70,  85,  136, 129, 96,  //
          30, 44,  69,  80,  101, 130, 141, 115, //
          61, 80,  98,  109, 129, 151, 150, 126, //
          90, 115, 119, 122, 140, 125, 129, 124}},
        {"luma q 5: scale 4000 / 5 = 800, everything from 32 up clamped",
         true,
         {},
         5,
         {128, 88,  80,  128, 192, 255, 255, 255, //
          96,  96,  112, 152, 208, 255, 255, 255, //
          112, 104, 128, 192, 255, 255, 255, 255, //
          112, 136, 176, 232, 255, 255, 255, 255, //
          144, 176, 255, 255, 255, 255, 255, 255, //
          192, 255, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255}},
        {"chroma q 10: scale 4800 / 15 = 320 (17 x 3.2 = 54.4, 47 x 3.2 = 150.4, 99 x 3.2 clamped)",
         false,
         {50, 50, 50, 50, 50},
         10,
         {54,  58,  77,  150, 255, 255, 255, 255, //
          58,  67,  83,  211, 255, 255, 255, 255, //
          77,  83,  179, 255, 255, 255, 255, 255, //
          150, 211, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255, //
          255, 255, 255, 255, 255, 255, 255, 255}},
        // Weights 3.0 (band 1 negative), 1.0, 1.0, 1.3, 1.8: percentages -90 at zigzag 0, 20 at 5, 0 at
        // 17, 13 at 31, 72 at 63, linear between. Zigzag 0: a = round(-90 x 16 / 100) = -14, v =
        // round(30 x 1.25) = 38 (37.5 to even); zigzag 5 (natural 2): a = round(0.2 x 10) = 2, v = 10;
        // zigzag 63: a = round(0.72 x 99) = 71, v = 35.
        {"luma q 50 with bands -30 20 0 10 40", true, {-30, 20, 0, 10, 40}, 50, {38, 22, 10, 16, 29, 49, 58, 69, //
                                                                                 22, 15, 15, 22, 32, 66, 66, 46, //
                                                                                 21, 14, 19, 30, 46, 62, 59, 45, //
                                                                                 15, 19, 28, 34, 55, 76, 62, 36, //
                                                                                 20, 28, 44, 60, 61, 84, 62, 42, //
                                                                                 29, 41, 58, 59, 60, 65, 60, 39, //
                                                                                 59, 65, 74, 62, 68, 61, 52, 40, //
                                                                                 71, 90, 66, 66, 55, 46, 39, 35}},
    };
    // Each table is compared whole, and the rule text names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(BuildTable(c.luma, c.bands, c.q, false), c.expected) << c.rule;
}

TEST(BuildTable, EqualizerBandsAdjustAndInterpolate) {
    // Band 1 = +50 reduces the DC step by 75 % before scaling, -50 increases it by 150 %.
    EXPECT_EQ(BuildTable(true, {50, 0, 0, 0, 0}, 50, false)[0], 5);  // (16 - 12) x 1.25
    EXPECT_EQ(BuildTable(true, {-50, 0, 0, 0, 0}, 50, false)[0], 50); // (16 + 24) x 1.25
    // The chroma table ignores the bands.
    EXPECT_EQ(BuildTable(false, {50, 50, 50, 50, 50}, 50, false), BuildTable(false, {}, 50, false));

    // Band 2 = +40 alone: exact at its anchor (zigzag 5), interpolated on both sides.
    const EqualizerBands bands{0, 40, 0, 0, 0};
    const auto table = BuildTable(true, bands, 50, false);
    // The adjustment a = round(band x weight x T / 100) is taken from the base entry T at that
    // zigzag position, and the result is round((T - a) x 1.25) at quality 50. At zigzag 5 (natural
    // 2, T = 10), a = 4 and 6 x 1.25 = 7.5 rounds to 8.
    const auto expectAt = [&](int zigzag, double bandValue, double weight) {
        const double T = kLuminanceBaseTable[kZigzagToNatural[static_cast<std::size_t>(zigzag)]];
        const double a = std::nearbyint(bandValue * weight * T * 0.01);
        EXPECT_EQ(table[kZigzagToNatural[static_cast<std::size_t>(zigzag)]], std::nearbyint((T - a) * 125 * 0.01))
            << "zigzag " << zigzag;
    };
    expectAt(5, 40, 1.0);
    expectAt(3, 40 * 3.0 / 5.0, 1.0);          // t = 0.6 between anchors 0 and 5
    expectAt(11, 40 * (1 - 6.0 / 12.0), 1.0);  // t = 0.5 between anchors 5 and 17
    // Band 1 is 0 here, so the DC anchor is unadjusted whatever its weight.
    expectAt(0, 0, 1.5);
    expectAt(17, 0, 1.0);
}

TEST(BuildTable, FullControlIsSetByTheBandsAlone) {
    // Under full control the quality 5 passed in is ignored. With all bands at 0 the table lands
    // within 1 of the quality 50 table at every entry.
    const auto full = BuildTable(true, {}, 5, true); // the level does not enter
    const auto adjusted = BuildTable(true, {}, 50, false);
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(full[static_cast<std::size_t>(k)], adjusted[static_cast<std::size_t>(k)], 1) << k;
    // Band 1 = +50 means quality 100 at the DC anchor: scale 0, clamped to 1.
    EXPECT_EQ(BuildTable(true, {50, 0, 0, 0, 0}, 30, true)[0], 1);
    // Chroma tables are never under full control.
    EXPECT_EQ(BuildTable(false, {50, 0, 0, 0, 0}, 30, true), BuildTable(false, {}, 30, false));
}

TEST(BuildQuantTables, FillsTheSlotsForEachMode) {
    // By default only the luma and chroma slots 0 and 1 are filled, and slots 2 to 5 are reserved
    // for selective compression.
    vantorel::QuantSettings s;
    s.LumQuality = 30;
    s.ChromQuality = 40;
    auto set = vantorel::BuildQuantTables(s);
    EXPECT_TRUE(set.Present[0] && set.Present[1]);
    EXPECT_FALSE(set.Present[2] || set.Present[4]);
    EXPECT_EQ(set.Slots[0], BuildTable(true, {}, 30, false));
    EXPECT_EQ(set.Slots[1], BuildTable(false, {}, 40, false));

    // Selective: the file's tables are the finer of both areas, band by band.
    s.SelectiveCompression = true;
    s.SelLumQuality = 80;
    s.SelChromQuality = 20;
    s.Bands = {10, -20, 0, 0, 0};
    s.SelBands = {-5, 30, 0, 0, 0};
    set = vantorel::BuildQuantTables(s);
    // Slot 0 takes the higher quality of the two areas (80 over 30) and, band by band, the larger
    // value: 10 from 10 and -5, 30 from -20 and 30. Slot 1 likewise keeps the higher chroma
    // quality, 40 over 20. Slots 2 and 3 hold the background tables and slots 4 and 5 the selected
    // area's.
    EXPECT_EQ(set.Slots[0], BuildTable(true, {10, 30, 0, 0, 0}, 80, false));
    EXPECT_EQ(set.Slots[1], BuildTable(false, {}, 40, false));
    EXPECT_EQ(set.Slots[2], BuildTable(true, s.Bands, 30, false));
    EXPECT_EQ(set.Slots[3], BuildTable(false, {}, 40, false));
    EXPECT_EQ(set.Slots[4], BuildTable(true, s.SelBands, 80, false));
    EXPECT_EQ(set.Slots[5], BuildTable(false, {}, 20, false));

    // Original with the source's tables: taken as they are; without them quality 96.
    vantorel::QuantSettings original;
    original.CompressionMode = 1;
    original.SourceIsJpeg = true;
    std::array<std::uint8_t, 64> sourceTable{};
    sourceTable.fill(7);
    // Source tables are bytes, so a zero step can occur in them. It becomes 1, and the other
    // entries are taken as they are.
    sourceTable[0] = 0; // a zero step is clamped to 1
    original.SourceTables = {sourceTable, sourceTable};
    set = vantorel::BuildQuantTables(original);
    EXPECT_EQ(set.Slots[0][0], 1);
    EXPECT_EQ(set.Slots[1][5], 7);
    original.SourceIsJpeg = false;
    set = vantorel::BuildQuantTables(original);
    // Without a JPEG source the original mode has no tables to take, so it builds both tables at
    // quality 96.
    EXPECT_EQ(set.Slots[0], BuildTable(true, {}, 96, false));
    EXPECT_EQ(set.Slots[1], BuildTable(false, {}, 96, false));
}

TEST(Quantizer, RoundsHalvesToEvenAndZeroesBySelectedTable) {
    vantorel::QuantTable q{};
    q.fill(1);
    // All steps are 1, yet the inputs below are divided by 8 as well, so the DCT values carry a
    // factor of 8: 4 gives 0.5.
    const vantorel::Divisors d = vantorel::Divisors::For(q, false);
    std::int32_t dct[64] = {};
    // Each exact half rounds to the even neighbour: 0.5 to 0, 1.5 to 2, -0.5 to 0, -2.5 to -2.
    dct[0] = 4;   // 0.5 -> 0
    dct[1] = 12;  // 1.5 -> 2
    dct[2] = -4;  // -0.5 -> 0
    dct[3] = -20; // -2.5 -> -2
    dct[4] = 13;  // 1.625 -> 2
    std::int16_t out[64];
    vantorel::QuantizeBlock(dct, d, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], -2);
    EXPECT_EQ(out[4], 2);

    // A chroma table with DC 255 quantises everything to zero.
    vantorel::QuantTable coarse{};
    coarse.fill(255);
    std::int32_t big[64];
    std::fill(std::begin(big), std::end(big), 30000);
    // 30000 / 8 / 255 is about 14.7, yet every output is 0, so the chroma flag must change how
    // these divisors quantise.
    vantorel::QuantizeBlock(big, vantorel::Divisors::For(coarse, true), out);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::int16_t v) { return v == 0; }));

    // Selective: survives only if the area's table keeps it, then coded with the file's table.
    vantorel::QuantTable area{};
    area.fill(10);
    std::int32_t x[64] = {};
    x[0] = 8 * 4;  // area: 0.4 -> 0, dropped
    x[1] = 8 * 6;  // area: 0.6 -> 1, kept as 6 with the file's step 1
    // Each coefficient is first quantised with the area's divisors, and only one that survives is
    // coded with the file's divisors: 48 / 8 / 10 = 0.6 gives 1, so it is kept and coded as 48 / 8
    // / 1 = 6.
    vantorel::QuantizeBlockSelective(x, vantorel::Divisors::For(area, false), d, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 6);
}

} // namespace
