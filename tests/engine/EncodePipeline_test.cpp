// The encoder against libjpeg-turbo: same coefficients (up to rounding ties), byte-identical
// Huffman optimisation, and files every decoder reads.
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>

using testsupport::PictureKind;

namespace {

// One encoder configuration under test: the precision mode handed to SetPrecision, whether the
// output is grayscale, and the luma and chroma sampling factors. The sampling factors are passed
// to libjpeg for the reference encode, so they must match what the precision mode produces, or the
// coefficient arrays of the two files differ in size.
struct Layout {
    const char* name;
    int precision; // 0 Normal (4:2:0), 1 High (4:4:4), 2 Low
    bool grayscale;
    int lumaH, lumaV, chromaH, chromaV;
};

// Precision 0 samples luma 2x2 against chroma 1x1 (4:2:0), 1 samples all components 1x1, and 2
// inverts the usual arrangement with chroma 2x2 over luma 1x1. The grayscale row's chroma factors
// are still passed but describe no component.
const Layout kLayouts[] = {
    {"normal", 0, false, 2, 2, 1, 1},
    {"high", 1, false, 1, 1, 1, 1},
    {"low", 2, false, 1, 1, 2, 2},
    {"grayscale", 0, true, 1, 1, 1, 1},
};

// Picture dimensions in pixels for one test run.
struct Size {
    int width, height;
};

// Sizes on and off the MCU grid, down to a single pixel.
const Size kSizes[] = {{64, 48}, {67, 45}, {1, 1}, {17, 9}, {130, 3}, {5, 77}};

// Builds a fresh engine on every call, so no settings or results carry over between encodes. Only
// the luma level is set, so chroma quantisation stays at the engine's default level. Threads 0 is
// passed through unchanged, whatever the engine takes it to mean.
std::vector<std::uint8_t> Encode(const QImage& picture, const Layout& layout, int lumLevel = 50,
                                 bool optimize = true, unsigned restart = 0, int threads = 0) {
    TJPEGImage engine;
    engine.SetSource(picture);
    engine.Threads = threads;
    engine.Settings().LumCompressionLevel = static_cast<std::uint8_t>(lumLevel);
    engine.Settings().OptimizeHuffman = optimize;
    engine.Settings().RestartInterval = restart;
    engine.Settings().Grayscale = layout.grayscale;
    engine.SetPrecision(layout.precision);
    engine.Compress();
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void. A failure is recorded and the function still returns.
    EXPECT_EQ(engine.LastError(), "");
    // An encode that left no data yields an empty vector, so callers fail on comparisons instead
    // of dereferencing null.
    return engine.Data() ? engine.Data()->Stream : std::vector<std::uint8_t>{};
}

// Both encoders must quantise with identical tables for coefficients to be comparable. The test
// therefore reads back the tables our file actually carries and gives those same tables to
// libjpeg, leaving only DCT rounding as a source of differences.
TEST(EncodePipeline, CoefficientsMatchLibjpegUpToRoundingTies) {
    for (const Layout& layout : kLayouts) {
        for (const Size& size : kSizes) {
            SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const QImage picture = testsupport::MakePicture(size.width, size.height, PictureKind::kPhotoLike);
            const std::vector<std::uint8_t> ours = Encode(picture, layout, 40);
            const testsupport::JpegInfo info = testsupport::InspectJpeg(ours);
            ASSERT_FALSE(info.Tables.empty());
            // A grayscale file carries only table 0, so table 0 also stands in for the unused
            // chroma argument.
            const vantorel::QuantTable chroma = info.Tables.size() > 1 ? info.Tables[1] : info.Tables[0];
            const std::vector<std::uint8_t> peer =
                testsupport::CompressWithLibjpeg(picture, info.Tables[0], chroma, layout.lumaH, layout.lumaV,
                                                 layout.chromaH, layout.chromaV, true, layout.grayscale);
            const auto a = testsupport::ReadCoefficients(ours);
            const auto b = testsupport::ReadCoefficients(peer);
            // Equal outer sizes mean both files have the same number of components. The inner
            // check below compares block counts per component.
            ASSERT_EQ(a.size(), b.size());
            long differing = 0, total = 0;
            for (std::size_t c = 0; c < a.size(); ++c) {
                ASSERT_EQ(a[c].size(), b[c].size());
                for (std::size_t k = 0; k < a[c].size(); ++k) {
                    ++total;
                    if (a[c][k] != b[c][k]) {
                        ++differing;
                        // Only a rounding tie may differ (halves to even against halves away from 0).
                        EXPECT_LE(std::abs(a[c][k] - b[c][k]), 1) << "component " << c << " index " << k;
                    }
                }
            }
            // At most 0.2% of all coefficients may differ, but never fewer than 4 are tolerated.
            // For example, 64x48 at 4:2:0 has 48 luma and 2 x 12 chroma blocks, that is 72 x 64 =
            // 4608 coefficients, and 4608 / 500 = 9 allowed. Tiny pictures fall back to the floor
            // of 4.
            EXPECT_LE(differing, std::max<long>(4, total / 500)) << differing << " of " << total << " differ";
        }
    }
}

// The stream must survive testsupport::RewriteOptimized unchanged byte for byte, tables included.
// This is checked with restart markers after every MCU and after every third one, as well as
// without markers, since DC prediction resets at each marker and changes the symbol statistics.
TEST(EncodePipeline, OptimizedHuffmanTablesAreByteIdenticalToLibjpegs) {
    for (const Layout& layout : kLayouts) {
        for (const Size& size : kSizes) {
            for (unsigned restart : {0u, 1u, 3u}) {
                SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " restart " + std::to_string(restart));
                // Noise is used so that many coefficient symbols occur and the optimised tables
                // carry real frequency information.
                const QImage picture = testsupport::MakePicture(size.width, size.height, PictureKind::kNoise, 5);
                const std::vector<std::uint8_t> ours = Encode(picture, layout, 30, true, restart);
                EXPECT_EQ(ours, testsupport::RewriteOptimized(ours, true));
            }
        }
    }
}

// With optimisation off, the encoder must emit exactly the stream RewriteOptimized produces
// without optimisation. The test name ties this to the standard example tables from Annex K of the
// JPEG specification.
TEST(EncodePipeline, WithoutOptimisationUsesTheAnnexKTables) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const QImage picture = testsupport::MakePicture(75, 41, PictureKind::kPhotoLike);
        const std::vector<std::uint8_t> ours = Encode(picture, layout, 50, false);
        EXPECT_EQ(ours, testsupport::RewriteOptimized(ours, false));
    }
}

// Parallel encoding must be deterministic: 1 and 3 threads must produce byte-identical streams.
// The picture size is off the MCU grid in both directions.
TEST(EncodePipeline, ThreadCountDoesNotChangeTheStream) {
    const QImage picture = testsupport::MakePicture(333, 277, PictureKind::kPhotoLike);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(Encode(picture, layout, 50, true, 0, 1), Encode(picture, layout, 50, true, 0, 3));
    }
}

// Each case is written to a temporary file and decoded by the djpeg command-line tool. Its header
// is then parsed to confirm that size, component count, mode, restart interval, tables, sampling
// and marker order are what the settings requested.
TEST(EncodePipeline, FilesDecodeWithDjpegAndCarryWhatWasAskedFor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        int precision;
        bool grayscale, progressive;
        unsigned restart;
        int level;
    };
    // The cases cover levels from 1 to 100, every precision mode, and a restart interval combined
    // with progressive grayscale.
    const Case cases[] = {{"baseline 4:2:0", 0, false, false, 0, 50}, {"progressive 4:4:4", 1, false, true, 0, 20},
                          {"restart 2", 2, false, false, 2, 80},      {"grayscale progressive", 0, true, true, 5, 1},
                          {"finest", 0, false, false, 0, 100}};
    const QImage picture = testsupport::MakePicture(201, 133, PictureKind::kPhotoLike);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage engine;
        engine.SetSource(picture);
        engine.Settings().LumCompressionLevel = static_cast<std::uint8_t>(c.level);
        // Both levels are set here, so the expected tables below can be rebuilt from the single
        // case level.
        engine.Settings().ChromCompressionLevel = static_cast<std::uint8_t>(c.level);
        engine.Settings().Grayscale = c.grayscale;
        engine.Settings().ProgressiveEncoding = c.progressive;
        engine.Settings().RestartInterval = c.restart;
        engine.SetPrecision(c.precision);
        engine.Compress();
        const std::vector<std::uint8_t>& bytes = engine.Data()->Stream;
        const std::string path = testsupport::WriteTempFile(dir.path().toStdString(), "out.jpg", bytes);
        std::string output;
        // The path is wrapped in single quotes for the shell. The decoded image is discarded, so
        // the captured output can only hold diagnostics.
        EXPECT_EQ(testsupport::RunCommand("djpeg -outfile /dev/null '" + path + "'", &output), 0) << output;
        EXPECT_EQ(output, ""); // no warnings either

        const testsupport::JpegInfo info = testsupport::InspectJpeg(bytes);
        EXPECT_EQ(info.Width, 201);
        EXPECT_EQ(info.Height, 133);
        EXPECT_EQ(info.Components, c.grayscale ? 1 : 3);
        EXPECT_EQ(info.Progressive, c.progressive);
        EXPECT_EQ(info.RestartInterval, c.restart);
        // The first argument selects between the luma and chroma base tables. The expectation is
        // that the engine writes exactly the table this builder returns for the level.
        const vantorel::QuantTable luma = vantorel::BuildTable(true, {}, c.level, false);
        const vantorel::QuantTable chroma = vantorel::BuildTable(false, {}, c.level, false);
        ASSERT_GE(info.Tables.size(), c.grayscale ? 1u : 2u);
        EXPECT_EQ(info.Tables[0], luma);
        if (!c.grayscale) {
            EXPECT_EQ(info.Tables[1], chroma);
            // Luma is subsampled 2x2 only in the Normal mode. Chroma gets horizontal factor 2 only
            // in the Low mode.
            const int expectedH = c.precision == 0 ? 2 : 1;
            EXPECT_EQ(info.HSamp[0], expectedH);
            EXPECT_EQ(info.VSamp[0], expectedH);
            EXPECT_EQ(info.HSamp[1], c.precision == 2 ? 2 : 1);
            // Both chroma components must point at the same quantisation table slot, 1.
            EXPECT_EQ(info.QuantSlot[1], 1);
            EXPECT_EQ(info.QuantSlot[2], 1);
        }
        // Marker order: JFIF first, then tables, frame, (restart definition), scan.
        ASSERT_FALSE(info.Markers.empty());
        // 0xE0 is the APP0 marker that carries the JFIF header. Below, 0xDB is DQT, 0xC0 and 0xC2
        // are baseline and progressive SOF, 0xDD is DRI and 0xDA is SOS.
        EXPECT_EQ(info.Markers.front(), 0xE0);
        EXPECT_TRUE(info.HasJfif);
        const int sof = c.progressive ? 0xC2 : 0xC0;
        // Returns a marker's first position in the list, or the list's length when the marker is
        // absent. Without a restart interval, at(0xDD) is therefore never below at(0xDA), which
        // matches restart == 0.
        const auto at = [&](int code) {
            return std::find(info.Markers.begin(), info.Markers.end(), code) - info.Markers.begin();
        };
        EXPECT_LT(at(0xDB), at(sof));
        EXPECT_LT(at(sof), at(0xDA));
        EXPECT_EQ(at(0xDD) < at(0xDA), c.restart > 0);
        int scans = 0;
        // Scans are counted from raw FF DA byte pairs. This works because entropy-coded data
        // stuffs a 00 after every FF byte, so FF DA occurs only as a real marker.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            scans += bytes[i] == 0xFF && bytes[i + 1] == 0xDA;
        // These counts are those of libjpeg's standard progression script: 10 scans for three
        // components and 6 for one.
        EXPECT_EQ(scans, c.progressive ? (c.grayscale ? 6 : 10) : 1);
    }
}

// Both images are assumed to have equal size and 3 bytes per pixel, since each row is read as
// width x 3 bytes. Identical images would divide by zero, so they are given a fixed 99 dB. For
// example, an MSE of 1 yields 10 log10(65025) ≈ 48.1 dB.
double Psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* p = a.constScanLine(y);
        const std::uint8_t* q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            sum += (p[x] - q[x]) * (p[x] - q[x]);
    }
    const double mse = sum / (a.width() * a.height() * 3.0);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(EncodePipeline, QualityFollowsTheLevel) {
    const QImage picture = testsupport::MakePicture(256, 192, PictureKind::kPhotoLike);
    double lastPsnr = 0;
    std::size_t lastSize = 0;
    // Each step up in level must strictly raise both the decoded PSNR and the file size over the
    // previous level. The starting values of 0 make the first level pass trivially.
    for (int level : {5, 30, 50, 75, 95}) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> bytes = Encode(picture, kLayouts[0], level);
        const double psnr = Psnr(picture, testsupport::DecodeWithLibjpeg(bytes));
        EXPECT_GT(psnr, lastPsnr);
        EXPECT_GT(bytes.size(), lastSize);
        lastPsnr = psnr;
        lastSize = bytes.size();
    }
    EXPECT_GT(lastPsnr, 28.0); // chroma subsampling of the grain bounds it
}

} // namespace

namespace {

// Selective compression: a coefficient survives only if the area's own table keeps it, and is then
// coded with the file's (finer) table. Both follow from the same DCT value, so the result can be
// predicted exactly from plain encodes at the two qualities.
TEST(EncodePipeline, SelectiveMasksZeroByTheAreaTableAndCodeByTheFileTable) {
    const QImage picture = testsupport::MakePicture(64, 48, PictureKind::kPhotoLike);
    // Unlike Encode, this lambda sets both levels and never calls SetPrecision, so it uses the
    // engine's default sampling. The selective encodes below use that same default, so the
    // coefficient arrays line up.
    const auto plain = [&](int quality) {
        TJPEGImage engine;
        engine.SetSource(picture);
        engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel = static_cast<std::uint8_t>(quality);
        engine.Compress();
        return testsupport::ReadCoefficients(engine.Data()->Stream);
    };
    const auto coarse = plain(30), fine = plain(80);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "all selected" : "all base area");
        TJPEGImage engine;
        engine.SetSource(picture);
        engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel = 30;
        engine.Settings().SelectiveCompression = true;
        engine.Settings().SelLumCompressionLevel = engine.Settings().SelChromCompressionLevel = 80;
        // A threshold of 100 requires every pixel of a block to be selected. The whole-picture
        // unit meets that for every block.
        engine.Settings().SelThreshold = 100;
        if (selected) // the whole picture
            engine.SelectionUnits().push_back({0, 0, 0, 1000000, 1000000, {}, true});
        engine.Compress();
        const testsupport::JpegInfo info = testsupport::InspectJpeg(engine.Data()->Stream);
        EXPECT_EQ(info.Tables[0], vantorel::BuildTable(true, {}, 80, false)); // the finer of the two areas
        const auto result = testsupport::ReadCoefficients(engine.Data()->Stream);
        for (std::size_t c = 0; c < result.size(); ++c)
            for (std::size_t k = 0; k < result[c].size(); ++k) {
                // Selected blocks carry the fine encode's values unchanged. Elsewhere, a
                // coefficient the level-30 table quantised to zero stays zero, and a surviving one
                // is coded at level 80.
                const int expected = selected ? fine[c][k] : (coarse[c][k] != 0 ? fine[c][k] : 0);
                ASSERT_EQ(result[c][k], expected) << "component " << c << " index " << k;
            }
    }
}

// The same with a block that is only partly selected, at each precision and without Huffman
// optimisation. The selection covers x < 20 of a 64 x 48 picture, every row: the full-size grid's
// block columns 0 and 1 wholly and column 2 with 4 x 8 = 32 pixels, which a threshold of 50 (round(50
// x 0.64) = 32) selects and one of 51 (33) does not. A block of the smaller grid is selected only
// when every full-size block it covers is: its column 0 (full-size columns 0 and 1) is, its column 1
// (columns 2 and 3) never.
TEST(EncodePipeline, SelectiveMasksOfPartlySelectedBlocksAtEachPrecision) {
    const QImage picture = testsupport::MakePicture(64, 48, PictureKind::kPhotoLike, 4);
    struct Case {
        const char* name;
        int precision; // 0 Normal (4:2:0), 1 High (no subsampling), 2 Low (chroma at full size, luma halved)
        bool optimizeHuffman;
        int threshold;
        std::array<int, 3> selectedColumns; // per component: block columns 0 .. n - 1 are selected
    };
    const Case cases[] = {
        {"4:2:0, the partly selected block counts", 0, true, 50, {3, 1, 1}},
        {"4:2:0, the partly selected block falls short", 0, true, 51, {2, 1, 1}},
        {"4:2:0 without Huffman optimisation", 0, false, 50, {3, 1, 1}},
        {"High", 1, true, 50, {3, 3, 3}},
        {"Low, the partly selected block counts", 2, true, 50, {1, 3, 3}},
        {"Low, the partly selected block falls short", 2, true, 51, {1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encode = [&](int quality, bool selective) {
            TJPEGImage engine;
            engine.SetSource(picture);
            engine.SetPrecision(c.precision);
            engine.Settings().OptimizeHuffman = c.optimizeHuffman;
            engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel =
                static_cast<std::uint8_t>(quality);
            if (selective) {
                engine.Settings().SelectiveCompression = true;
                engine.Settings().SelLumCompressionLevel = engine.Settings().SelChromCompressionLevel = 80;
                engine.Settings().SelThreshold = static_cast<std::uint8_t>(c.threshold);
                // 312500 millionths of 64 pixels is 20 pixels, covering full-size block columns 0
                // to 1 wholly and half of column 2.
                engine.SelectionUnits().push_back({0, 0, 0, 312500, 1000000, {}, true}); // 20 / 64 = 0.3125
            }
            engine.Compress();
            EXPECT_GT(engine.ResultSize(), 0) << engine.LastError();
            return engine.Data()->Stream;
        };
        const auto coarse = testsupport::ReadCoefficients(encode(30, false));
        const auto fine = testsupport::ReadCoefficients(encode(80, false));
        const std::vector<std::uint8_t> stream = encode(30, true);
        const testsupport::JpegInfo info = testsupport::InspectJpeg(stream);
        const auto result = testsupport::ReadCoefficients(stream);
        ASSERT_EQ(result.size(), 3u);
        for (std::size_t comp = 0; comp < 3; ++comp) {
            // A component's block columns scale with its horizontal factor relative to the largest
            // factor. At 4:2:0, luma has 8 columns and chroma 4; in the Low mode, luma has 4
            // columns and chroma 8.
            const int maxH = std::max({info.HSamp[0], info.HSamp[1], info.HSamp[2]});
            const int columns = 64 / 8 * info.HSamp[comp] / maxH; // block columns of the component
            ASSERT_EQ(result[comp].size(), fine[comp].size());
            int selectedBlocks = 0;
            for (std::size_t k = 0; k < result[comp].size(); ++k) {
                // Coefficients come 64 per block with blocks row by row, so block % columns is the
                // block's column in the component.
                const int block = static_cast<int>(k / 64);
                const bool selected = block % columns < c.selectedColumns[comp];
                // Counted once per block, at its first coefficient.
                selectedBlocks += selected && k % 64 == 0;
                const int expected = selected ? fine[comp][k] : (coarse[comp][k] != 0 ? fine[comp][k] : 0);
                ASSERT_EQ(result[comp][k], expected)
                    << "component " << comp << " block " << block << " index " << k % 64;
            }
            // Guards against a vacuous pass in which no block of a component was ever selected.
            EXPECT_GT(selectedBlocks, 0) << "component " << comp;
        }
    }
}

TEST(EncodePipeline, UnsupportedSettingsEmptyTheResultWithAMessage) {
    struct Case {
        const char* name;
        void (*set)(TJPEGImage&);
        const char* message;
    };
    const Case cases[] = {
        {"fast DCT", [](TJPEGImage& e) { e.Settings().DctMethod = 1; }, "Requested feature was omitted at compile time"},
        {"lossless without a JPEG source", [](TJPEGImage& e) { e.Settings().CompressionMode = 2; }, "Lossless"},
        {"original with one source table", [](TJPEGImage& e) {
             e.Settings().CompressionMode = 1;
             // Only table 0 is supplied, while the chroma components need table slot 1, which is
             // what the expected message reports.
             e.SetSourceTables({std::array<std::uint8_t, 64>{}}, true);
         }, "Quantization table 0x01 was not defined"},
    };
    for (const Case& c : cases) {
        TJPEGImage engine;
        engine.SetSource(testsupport::MakePicture(16, 16, PictureKind::kGradient));
        engine.Compress();
        // The first encode must succeed, so the empty result after the failing one proves that a
        // failure clears a previous result instead of leaving it behind.
        ASSERT_GT(engine.ResultSize(), 0);
        // The setting is applied only after the successful compress, on the same engine.
        c.set(engine);
        engine.Compress();
        EXPECT_EQ(engine.ResultSize(), 0) << c.name;
        EXPECT_NE(engine.LastError().find(c.message), std::string::npos) << c.name << ": " << engine.LastError();
    }
}

} // namespace
