// Rate-distortion quantisation: the trellis never does worse than rounding by its own measure, only
// lowers magnitudes, keeps the selective rule's zeros, and its files are as valid and as sized as
// the plain path's.
#include "BlockTransform.h"
#include "HuffmanOptimizer.h"
#include "JpegCodec.h"
#include "ProfileText.h"
#include "TJPEGImage.h"
#include "TrellisQuantizer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

using testsupport::PictureKind;
using vantorel::TJPEGProfile;

namespace {

// The blocks of a picture's green channel (a stand-in for luma) at the top-left of each 8 x 8 tile.
struct Blocks {
    std::vector<std::array<std::int16_t, 64>> Dct, Rounded;
};

// Only whole 8 x 8 tiles are transformed, so rows and columns beyond the last multiple of 8 are
// dropped. Blocks are stored in raster order.
Blocks TransformPicture(const QImage& picture, const vantorel::QuantTable& table) {
    Blocks blocks;
    const vantorel::Divisors divisors = vantorel::Divisors::For(table, false);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(picture.width() * picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            plane[static_cast<std::size_t>(y * picture.width() + x)] = picture.constScanLine(y)[3 * x + 1];
    for (int by = 0; by + 8 <= picture.height(); by += 8) {
        const std::uint8_t* rows[8];
        for (int i = 0; i < 8; ++i)
            rows[i] = plane.data() + static_cast<std::size_t>((by + i) * picture.width());
        for (int bx = 0; bx + 8 <= picture.width(); bx += 8) {
            std::array<std::int16_t, 64> coef{}, dct{};
            // The rounded coefficients and the unrounded DCT of the same block are both kept, so
            // the trellis can start from the rounding and measure error against the exact values.
            vantorel::TransformBlock(rows, bx, divisors, nullptr, coef.data(), dct.data());
            blocks.Dct.push_back(dct);
            blocks.Rounded.push_back(coef);
        }
    }
    return blocks;
}

// Index 0 picks the first of the standard DC/AC table pairs, index 1 the second.
vantorel::RateModel StandardModel(int table) {
    vantorel::HuffmanTable dc[2], ac[2];
    vantorel::StandardHuffmanTables(dc, ac);
    return vantorel::RateModel::Of(dc[table], ac[table]);
}

// A rate model as the encoder builds it: from the symbol counts of the rounded blocks.
vantorel::RateModel ModelOf(const Blocks& blocks) {
    vantorel::SymbolCounts counts{};
    for (const auto& block : blocks.Rounded)
        vantorel::CountACSymbols(block.data(), counts);
    vantorel::RateModel model = StandardModel(0);
    // The optimal AC table replaces the standard one, and the standard DC table is kept.
    model.Ac = vantorel::RateModel::Of({}, vantorel::BuildOptimalTable(counts)).Ac;
    return model;
}

TEST(RateDistortion, TheTrellisNeverCostsMoreThanRoundingAndOnlyLowersMagnitudes) {
    std::vector<QImage> pictures = {testsupport::MakePicture(96, 64, PictureKind::kPhotoLike, 2),
                                    testsupport::MakePicture(64, 64, PictureKind::kNoise, 3),
                                    testsupport::MakePicture(64, 32, PictureKind::kGradient)};
    const std::string corpus = testsupport::CorpusDir();
    // The photograph is used only when a corpus folder is set and the file decodes, so the test
    // runs without it.
    if (!corpus.empty()) { // a few hundred blocks of a real photograph
        const QImage photo =
            testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(corpus + "/medium/mate_Dune_canonRebel.jpg"));
        if (!photo.isNull())
            pictures.push_back(photo.copy(600, 400, 160, 120));
    }
    int changedBlocks = 0, totalBlocks = 0;
    for (const QImage& picture : pictures)
        for (int quality : {15, 50, 90}) {
            const vantorel::QuantTable table = vantorel::BuildTable(true, {}, quality, false);
            const vantorel::TrellisTable trellis = vantorel::TrellisTable::For(table, false);
            const Blocks blocks = TransformPicture(picture, table);
            // Every block is checked under both the standard tables and the tables fitted to this
            // picture.
            for (const vantorel::RateModel& model : {StandardModel(0), ModelOf(blocks)})
                for (std::size_t b = 0; b < blocks.Dct.size(); ++b) {
                    SCOPED_TRACE("quality " + std::to_string(quality) + " block " + std::to_string(b));
                    std::array<std::int16_t, 64> chosen = blocks.Rounded[b];
                    // The trellis starts from the rounded values and overwrites chosen with its
                    // result.
                    const double cost =
                        vantorel::TrellisQuantizeBlock(blocks.Dct[b].data(), trellis, model, chosen.data());
                    const double rounding =
                        vantorel::TrellisBlockCost(blocks.Dct[b].data(), trellis, model, blocks.Rounded[b].data());
                    EXPECT_NEAR(cost, vantorel::TrellisBlockCost(blocks.Dct[b].data(), trellis, model, chosen.data()),
                                1e-3 * (1 + std::abs(cost)))
                        << "the returned cost is that of the chosen values";
                    // The tolerance scales with the cost, 1e-3 x (1 + cost), so floating-point
                    // differences in large costs do not fail the check.
                    EXPECT_LE(cost, rounding + 1e-3 * (1 + rounding));
                    EXPECT_EQ(chosen[0], blocks.Rounded[b][0]) << "the block trellis leaves the DC alone";
                    for (int k = 1; k < 64; ++k) {
                        const int r = blocks.Rounded[b][static_cast<std::size_t>(k)];
                        const int c = chosen[static_cast<std::size_t>(k)];
                        ASSERT_LE(std::abs(c), std::abs(r)) << "index " << k;
                        // A chosen value is either 0 or has the sign of the rounded one, so the
                        // trellis never flips a sign.
                        ASSERT_TRUE(c == 0 || (c > 0) == (r > 0)) << "index " << k;
                    }
                    changedBlocks += chosen != blocks.Rounded[b];
                    ++totalBlocks;
                }
        }
    // Counting changed blocks keeps a trellis that always returns the rounding from passing the
    // bounds above.
    EXPECT_GT(changedBlocks, totalBlocks / 10) << "the trellis should change a fair share of blocks";
}

// The DC chain: each DC moves by at most one step, a zero DC stays, and the row's cost (weighted
// error + bits of the differences) is never above that of the rounded values.
TEST(RateDistortion, TheDcChainMovesEachValueAtMostOneStepAndNeverCostsMore) {
    // A picture 8 rows high gives a single row of 32 blocks, the unit the DC chain works on.
    const QImage picture = testsupport::MakePicture(256, 8, PictureKind::kGradient);
    for (int quality : {10, 40, 85}) {
        SCOPED_TRACE(quality);
        const vantorel::QuantTable table = vantorel::BuildTable(true, {}, quality, false);
        const vantorel::TrellisTable trellis = vantorel::TrellisTable::For(table, false);
        const vantorel::RateModel model = StandardModel(0);
        const Blocks blocks = TransformPicture(picture, table);
        const int count = static_cast<int>(blocks.Dct.size());
        std::vector<std::int16_t> row(static_cast<std::size_t>(count) * 64);
        std::vector<float> dc(static_cast<std::size_t>(count)), lambda(static_cast<std::size_t>(count));
        for (int b = 0; b < count; ++b) {
            std::copy(blocks.Rounded[static_cast<std::size_t>(b)].begin(),
                      blocks.Rounded[static_cast<std::size_t>(b)].end(), row.begin() + b * 64);
            dc[static_cast<std::size_t>(b)] = blocks.Dct[static_cast<std::size_t>(b)][0];
            lambda[static_cast<std::size_t>(b)] =
                vantorel::TrellisLambda(blocks.Dct[static_cast<std::size_t>(b)].data());
        }
        // The cost mirrors what the chain minimises: each DC's squared reconstruction error times
        // Weight[0] and the block's lambda, plus for each block after the first the DC code length
        // of its difference from the previous DC and its size in extra bits.
        const auto rowCost = [&](const std::vector<std::int16_t>& values) {
            double cost = 0;
            for (int b = 0; b < count; ++b) {
                const double error =
                    values[static_cast<std::size_t>(b) * 64] * trellis.Step[0] - dc[static_cast<std::size_t>(b)];
                cost += error * error * trellis.Weight[0] * lambda[static_cast<std::size_t>(b)];
                if (b > 0) {
                    const int size = vantorel::MagnitudeCategory(values[static_cast<std::size_t>(b) * 64] -
                                                                 values[static_cast<std::size_t>(b - 1) * 64]);
                    cost += model.Dc[static_cast<std::size_t>(size)] + size;
                }
            }
            return cost;
        };
        std::vector<std::int16_t> chosen = row;
        // The scratch buffer holds three bytes per block, its size as passed here.
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(3 * count));
        vantorel::TrellisQuantizeDcRow(dc.data(), lambda.data(), count, trellis, model, chosen.data(), scratch.data());
        EXPECT_LE(rowCost(chosen), rowCost(row) + 1e-6);
        for (int b = 0; b < count; ++b) {
            const int r = row[static_cast<std::size_t>(b) * 64], c = chosen[static_cast<std::size_t>(b) * 64];
            EXPECT_LE(std::abs(c - r), 1) << "block " << b;
            if (r == 0) {
                EXPECT_EQ(c, 0) << "block " << b;
            }
        }
    }
}

struct EncodeCase {
    const char* name;
    int precision;
    bool grayscale, progressive, optimize;
    unsigned restart;
    int level;
};

std::vector<std::uint8_t> Encode(const QImage& picture, const EncodeCase& c, bool rateDistortion) {
    TJPEGImage engine;
    engine.SetSource(picture);
    // The same value sets both settings, and it is a quality (the profile tests show settings hold
    // 101 - level), so "finest" at 100 is the highest quality.
    engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel =
        static_cast<std::uint8_t>(c.level);
    engine.Settings().Grayscale = c.grayscale;
    engine.Settings().ProgressiveEncoding = c.progressive;
    engine.Settings().OptimizeHuffman = c.optimize;
    engine.Settings().RestartInterval = c.restart;
    engine.Settings().Comments = "kept comment";
    engine.Settings().RateDistortionQuantization = rateDistortion;
    engine.SetPrecision(c.precision);
    engine.Compress();
    EXPECT_EQ(engine.LastError(), "");
    // The stream is empty when the engine produced no data, and the ASSERT at the call site then
    // stops that case.
    return engine.Data() ? engine.Data()->Stream : std::vector<std::uint8_t>{};
}

double Psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x) {
            const int d = a.constScanLine(y)[x] - b.constScanLine(y)[x];
            sum += d * d;
        }
    // The sum of squared errors runs over every byte of both pictures' 3-byte pixels. It is
    // floored at 1 so that identical pictures give a finite, high value instead of dividing by
    // zero.
    return 10 * std::log10(255.0 * 255.0 * a.width() * a.height() * 3.0 / std::max(sum, 1.0));
}

// Files made with the option decode with djpeg without a warning, carry every marker and segment the
// plain path writes, are smaller, and lose little fidelity.
TEST(RateDistortion, FilesDecodeCleanlyKeepTheirMarkersAndAreSmaller) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const EncodeCase cases[] = {
        {"baseline 4:2:0", 0, false, false, true, 0, 50}, {"4:4:4 restart 3", 1, false, false, true, 3, 75},
        {"low precision", 2, false, false, true, 0, 30},  {"grey", 0, true, false, true, 0, 60},
        {"progressive", 0, false, true, true, 0, 50},     {"standard tables", 0, false, false, false, 2, 50},
        {"finest", 0, false, false, true, 0, 100},
    };
    const QImage picture = testsupport::MakePicture(203, 141, PictureKind::kPhotoLike, 7);
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> plain = Encode(picture, c, false);
        const std::vector<std::uint8_t> rd = Encode(picture, c, true);
        ASSERT_FALSE(rd.empty());
        const std::string path = testsupport::WriteTempFile(dir.path().toStdString(), "rd.jpg", rd);
        std::string output;
        // djpeg must exit with 0 and print nothing, since any warning would appear in output.
        EXPECT_EQ(testsupport::RunCommand("djpeg -outfile /dev/null '" + path + "'", &output), 0) << output;
        EXPECT_EQ(output, "");

        const testsupport::JpegInfo a = testsupport::InspectJpeg(plain), b = testsupport::InspectJpeg(rd);
        // Rate-distortion choice changes only coefficient values, so the markers, segments and
        // tables must match the plain file's.
        EXPECT_EQ(b.Markers, a.Markers);
        EXPECT_EQ(b.Segments, a.Segments);
        EXPECT_EQ(b.Tables, a.Tables);
        EXPECT_EQ(b.Progressive, c.progressive);
        EXPECT_EQ(b.RestartInterval, c.restart);
        // The tables are those of the coefficients as finally chosen (libjpeg rewrites them alike).
        if (!c.progressive) {
            // For sequential files, libjpeg's rewrite of the stream must produce identical bytes,
            // so the Huffman tables written fit the coefficients actually chosen.
            EXPECT_EQ(rd, testsupport::RewriteOptimized(rd, c.optimize));
        }
        EXPECT_LT(rd.size(), plain.size());
        const QImage plainPixels = testsupport::DecodeWithLibjpeg(plain), rdPixels = testsupport::DecodeWithLibjpeg(rd);
        // The option must shrink the file while losing less than 1.5 dB of PSNR against the plain
        // encode.
        EXPECT_GT(Psnr(picture, rdPixels), Psnr(picture, plainPixels) - 1.5);
    }
}

// Under selective compression a coefficient the area's table zeroes stays zero with the option.
TEST(RateDistortion, SelectiveAreasKeepTheirZeros) {
    const QImage picture = testsupport::MakePicture(64, 48, PictureKind::kPhotoLike, 4);
    // Both levels are set to the same quality. Under selective compression the selection gets 80
    // and background 30.
    const auto encode = [&](int quality, bool selective, bool rateDistortion) {
        TJPEGImage engine;
        engine.SetSource(picture);
        engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel =
            static_cast<std::uint8_t>(quality);
        engine.Settings().RateDistortionQuantization = rateDistortion;
        if (selective) {
            engine.Settings().SelectiveCompression = true;
            engine.Settings().SelLumCompressionLevel = engine.Settings().SelChromCompressionLevel = 80;
            engine.Settings().SelThreshold = 50;
            // Coordinates are in millionths of the picture, so 312500 of 64 pixels is x 0..20,
            // reaching into luma block columns 0..2.
            engine.SelectionUnits().push_back({0, 0, 0, 312500, 1000000, {}, true});
        }
        engine.Compress();
        EXPECT_GT(engine.ResultSize(), 0) << engine.LastError();
        return testsupport::ReadCoefficients(engine.Data()->Stream);
    };
    // coarse and fine are the plain encodes at the background and selected qualities, the bounds
    // the selective result is held to.
    const auto coarse = encode(30, false, false);
    const auto fine = encode(80, false, false);
    const auto result = encode(30, true, true);
    ASSERT_EQ(result.size(), coarse.size());
    // The selection covers block columns 0..2 of the luma (8 columns) and column 0 of the chroma (4).
    int zeroedByRule = 0;
    for (std::size_t c = 0; c < result.size(); ++c)
        for (std::size_t k = 0; k < result[c].size(); ++k) {
            if (k % 64 == 0)
                continue;
            // The block index is k / 64 in raster order, and its column is that index modulo 8
            // (luma) or 4 (chroma, subsampled across 64 pixels).
            const bool selected = (k / 64) % (c == 0 ? 8 : 4) < (c == 0 ? 3u : 1u);
            // No coefficient may exceed in size what the finer selected quality would give, since
            // the file's tables are at least that fine.
            ASSERT_LE(std::abs(result[c][k]), std::abs(fine[c][k])) << "component " << c << " index " << k;
            // Outside the selection, a coefficient the background quality zeroes must stay zero.
            // Those that the fine quality keeps are counted to show that the rule did zero
            // something.
            if (!selected && coarse[c][k] == 0) {
                ASSERT_EQ(result[c][k], 0) << "component " << c << " index " << k;
                zeroedByRule += fine[c][k] != 0;
            }
        }
    EXPECT_GT(zeroedByRule, 0);
}

// The sizes a target search computes without writing are those of the streams written, with the
// option too; the search's result is the last pass's stream.
TEST(RateDistortion, SearchPassSizesEqualFreshEncodes) {
    const QImage picture = testsupport::MakePicture(150, 97, PictureKind::kPhotoLike, 5);
    // Restart intervals 0 and 2 are both tried, so sizes with restart markers are checked too.
    for (unsigned restart : {0u, 2u}) {
        SCOPED_TRACE(restart);
        const auto configure = [&](TJPEGImage& engine) {
            engine.SetSource(picture);
            engine.Settings().RateDistortionQuantization = true;
            engine.Settings().RestartInterval = restart;
        };
        TJPEGImage engine;
        configure(engine);
        engine.SetTargetKind(vantorel::TargetKind::kRatio);
        // Ratio 25 starts a search, and OnSearchPass reports each pass's working profile and the
        // size computed for it.
        engine.SetTargetEnabled(true);
        engine.SetTargetRatio(25.0f);
        std::vector<std::pair<TJPEGProfile, std::size_t>> passes;
        engine.OnSearchPass = [&](const TJPEGProfile& working, std::size_t size) {
            passes.emplace_back(working, size);
        };
        engine.Compress();
        ASSERT_GE(passes.size(), 2u);
        // Each pass is repeated as a plain encode with that pass's levels and bands, and its
        // written size must equal the reported size.
        for (const auto& [working, size] : passes) {
            TJPEGImage fresh;
            configure(fresh);
            fresh.Settings().LumCompressionLevel = working.LumCompressionLevel;
            fresh.Settings().ChromCompressionLevel = working.ChromCompressionLevel;
            fresh.Settings().QualityEqualizerBand = working.QualityEqualizerBand;
            fresh.Compress();
            EXPECT_EQ(static_cast<std::size_t>(fresh.ResultSize()), size);
            // Only the last pass is compared byte for byte, since the search result must be that
            // pass's stream.
            if (&size == &passes.back().second) {
                EXPECT_EQ(fresh.Data()->Stream, engine.Data()->Stream);
            }
        }
    }
}

// The profile key: written only when set, read back, part of the Progressive / Optimized part.
TEST(RateDistortion, TheProfileKeyIsWrittenOnlyWhenSetAndTravelsWithItsPart) {
    const TJPEGProfile base = TJPEGImage().GetProfile();
    // The key is absent from the default text, so default files do not change.
    EXPECT_EQ(vantorel::WriteProfileText(base).find("RateDistortionQuantization"), std::string::npos);
    TJPEGProfile on = base;
    on.RateDistortionQuantization = 1;
    const std::string text = vantorel::WriteProfileText(on);
    EXPECT_NE(text.find("RateDistortionQuantization=1"), std::string::npos);
    EXPECT_EQ(vantorel::ReadProfileText(text, base, "rd").RateDistortionQuantization, 1);
    EXPECT_EQ(vantorel::MatchBitsOfKey("RateDistortionQuantization"), vantorel::kMatchProgressive);

    TJPEGImage engine;
    // With the progressive part's bit cleared from the mask, applying the profile skips the
    // option, and ProfilesMatch ignores it. Restoring the full mask makes the difference show
    // until the profile is applied again.
    on.MatchMask = vantorel::kDefaultMatchMask & ~vantorel::kMatchProgressive;
    engine.ApplyProfile(on);
    EXPECT_FALSE(engine.Settings().RateDistortionQuantization);
    EXPECT_TRUE(TJPEGImage::ProfilesMatch(engine.GetProfile(), on));
    on.MatchMask = vantorel::kDefaultMatchMask;
    EXPECT_FALSE(TJPEGImage::ProfilesMatch(engine.GetProfile(), on));
    engine.ApplyProfile(on);
    EXPECT_TRUE(engine.Settings().RateDistortionQuantization);
    EXPECT_EQ(engine.GetProfile().RateDistortionQuantization, 1);
}

} // namespace
