// The target size search: its stopping rules, warm starts, cancellation and the reuse of the DCT.
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using testsupport::PictureKind;
using vantorel::TJPEGProfile;

namespace {

const QImage& Picture() {
    static const QImage picture = testsupport::MakePicture(320, 240, PictureKind::kPhotoLike, 9);
    return picture;
}

double RatioOf(const TJPEGImage& engine) {
    return static_cast<double>(engine.Data()->Width) * engine.Data()->Height * 3 / engine.ResultSize();
}

TEST(TargetSearch, AFileSizeTargetIsPursuedAsAWholeRatio) {
    TJPEGImage engine;
    engine.SetSource(QImage(3000, 2000, QImage::Format_BGR888));
    engine.SetTargetKind(vantorel::TargetKind::kFileSize);
    engine.SetTargetSize(500);
    EXPECT_FLOAT_EQ(engine.Settings().ComprRatio, 35.0f); // 18,000,000 / 512,000 = 35.16
}

// One search for a ratio target, with the ratio and the working levels of every pass.
struct SearchRun {
    struct Pass {
        double Ratio;
        TJPEGProfile Working;
    };
    std::vector<Pass> Passes;
    int PassCount = 0;
    double Final = 0;
};

SearchRun SearchFor(double target) {
    TJPEGImage engine;
    engine.SetSource(Picture());
    engine.SetTargetKind(vantorel::TargetKind::kRatio);
    engine.SetTargetEnabled(true);
    engine.SetTargetRatio(static_cast<float>(target));
    SearchRun run;
    engine.OnSearchPass = [&](const TJPEGProfile& working, std::size_t size) {
        const QImage& picture = Picture();
        run.Passes.push_back({static_cast<double>(picture.width()) * picture.height() * 3 / size, working});
    };
    engine.Compress();
    EXPECT_GT(engine.ResultSize(), 0);
    EXPECT_FALSE(engine.Searching());
    // The user's levels are untouched; the working profile holds those found.
    EXPECT_EQ(engine.Settings().LumCompressionLevel, 50);
    EXPECT_EQ(engine.LastResultProfile().LumCompressionLevel, 50);
    run.PassCount = engine.PassCount();
    run.Final = RatioOf(engine);
    return run;
}

TEST(TargetSearch, StopsAtTheFirstPassInsideTheTolerance) {
    TJPEGImage plain;
    plain.SetSource(Picture());
    plain.Compress();
    const double reached = RatioOf(plain);
    constexpr int kMaxPasses = 10; // the defaults: 10 passes, 5 % of the target
    for (double factor : {0.98, 0.6, 1.5, 2.0, 3.0}) {
        const double target = static_cast<double>(static_cast<float>(reached * factor));
        SCOPED_TRACE("target " + std::to_string(factor) + " x the plain ratio " + std::to_string(reached));
        const SearchRun run = SearchFor(target);
        ASSERT_EQ(static_cast<int>(run.Passes.size()), run.PassCount);
        ASSERT_GE(run.PassCount, 1);
        const double tol = 5 * target * 0.01;
        // A pass above the target by less than the tolerance ends the search, and so does one within
        // the tolerance below it after pass m - 4 (a prepared pass whose steps are all 0 encodes
        // nothing, so the search may also end later than the last encode within the tolerance).
        for (int k = 1; k < run.PassCount; ++k) {
            const double r = run.Passes[static_cast<std::size_t>(k - 1)].Ratio;
            const double e = std::abs(target - r);
            EXPECT_FALSE(r > target && e < tol) << "pass " << k << " (" << r << ") was inside the tolerance";
            EXPECT_FALSE(e < tol && k > kMaxPasses - 4) << "pass " << k << " (" << r << ") was close enough";
        }
        EXPECT_LT(run.PassCount, kMaxPasses) << "a reachable target is found before the cap";
        EXPECT_LT(std::abs(run.Final - target), tol) << "reached " << run.Final;
        if (factor == 0.98) {
            EXPECT_EQ(run.PassCount, 1); // the plain levels are above the target and inside the tolerance
        }
    }
}

TEST(TargetSearch, UnreachableTargetsEndWithTheLevelsAtTheEndOfTheirRange) {
    struct Case {
        const char* name;
        double target;
        int level; // quality 1: the coarsest tables; 100: the finest
    };
    for (const Case& c : {Case{"far too small a file", 100000.0, 1}, Case{"far too large a file", 0.5, 100}}) {
        SCOPED_TRACE(c.name);
        const SearchRun run = SearchFor(c.target);
        ASSERT_FALSE(run.Passes.empty());
        EXPECT_GE(run.PassCount, 2);
        EXPECT_LE(run.PassCount, 10);
        const TJPEGProfile& last = run.Passes.back().Working;
        EXPECT_EQ(last.LumCompressionLevel, c.level);
        EXPECT_EQ(last.ChromCompressionLevel, c.level);
        // Each pass moves toward the end: no later pass compresses less (or more) than an earlier one.
        for (std::size_t k = 1; k < run.Passes.size(); ++k) {
            if (c.level == 1) {
                EXPECT_GE(run.Passes[k].Ratio, run.Passes[k - 1].Ratio) << "pass " << k + 1;
            } else {
                EXPECT_LE(run.Passes[k].Ratio, run.Passes[k - 1].Ratio) << "pass " << k + 1;
            }
        }
        // It ends at the cap, or once the bands too have reached their end and no step is left.
        if (run.PassCount < 10) {
            for (std::size_t b = 0; b < 3; ++b)
                EXPECT_EQ(std::abs(last.QualityEqualizerBand[b]), 50) << "band " << b + 1;
        }
    }
}

// End to end: vantorel-cli writes files whose size meets the target within the tolerance. A file
// size target is pursued as the whole ratio round(width x height x 3 / (KB x 1024)).
TEST(TargetSearch, TheCommandLineReachesSizeTargetsWithinTheTolerance) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    struct Case {
        const char* name;
        int width, height;
        PictureKind kind;
    };
    for (const Case& c :
         {Case{"photo-like", 480, 360, PictureKind::kPhotoLike}, Case{"noise", 160, 120, PictureKind::kNoise},
          Case{"wide photo-like", 1000, 300, PictureKind::kPhotoLike}}) {
        SCOPED_TRACE(c.name);
        const QImage picture = testsupport::MakePicture(c.width, c.height, c.kind, 5);
        const QString source = dir.filePath(QString(c.name) + ".png");
        ASSERT_TRUE(picture.save(source));
        // A target of about half the plain result keeps it reachable.
        TJPEGImage plain;
        plain.SetSource(picture);
        plain.Compress();
        const int kilobytes = std::max(1, static_cast<int>(plain.ResultSize() / 2048));
        std::string out;
        ASSERT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " --target-size " + std::to_string(kilobytes) +
                                              " -o '" + dir.filePath("out").toStdString() + "' '" +
                                              source.toStdString() + "'",
                                          &out),
                  0)
            << out;
        EXPECT_NE(out.find(" passes"), std::string::npos) << out;
        const auto written = testsupport::ReadFileBytes(dir.filePath(QString("out/%1.jpg").arg(c.name)).toStdString());
        ASSERT_FALSE(written.empty());
        const double pixels3 = static_cast<double>(c.width) * c.height * 3;
        const double target = std::nearbyint(pixels3 / (kilobytes * 1024.0));
        const double reached = pixels3 / static_cast<double>(written.size());
        EXPECT_LT(std::abs(reached - target), 0.05 * target)
            << kilobytes << " KB asked, " << written.size() << " bytes written: ratio " << reached << " for " << target;
    }
}

// A pass computes its result's size without writing it; the size is that of the stream a fresh
// encode with the pass's levels writes, and the search's result is the last pass's stream.
TEST(TargetSearch, EveryPassEqualsAFreshEncodeWithItsSettings) {
    for (bool fullControl : {false, true}) {
        SCOPED_TRACE(fullControl ? "full control" : "adjustment");
        TJPEGImage engine;
        engine.SetSource(Picture());
        engine.Settings().EqualizerFullControl = fullControl;
        engine.SetTargetKind(vantorel::TargetKind::kRatio);
        engine.SetTargetEnabled(true);
        engine.SetTargetRatio(30.0f);
        std::vector<std::pair<TJPEGProfile, std::size_t>> passes;
        engine.OnSearchPass = [&](const TJPEGProfile& working, std::size_t size) {
            passes.emplace_back(working, size);
        };
        engine.Compress();
        ASSERT_GE(passes.size(), 2u);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            TJPEGProfile p = passes[i].first;
            p.MatchMask = 0x1FFFFF;
            p.ComprRatio = 0;
            p.TargetFileSize = 0;
            TJPEGImage fresh;
            fresh.SetSource(Picture());
            fresh.ApplyProfile(p);
            fresh.Compress();
            EXPECT_EQ(fresh.Data()->Stream.size(), passes[i].second) << "pass " << i + 1;
            if (i + 1 == passes.size()) {
                EXPECT_EQ(fresh.Data()->Stream, engine.Data()->Stream) << "the result is the last pass";
            }
            if (fullControl) {
                EXPECT_EQ(p.LumCompressionLevel, 50) << "the luma level is never moved under full control";
            }
        }
    }
}

// The sizes the passes compute are those of the streams written with their levels, to the byte:
// sampling layouts, sizes off the MCU grid (dummy blocks at the edges), restart intervals (padding
// and markers), noise (many 0xFF bytes to stuff) and a comment marker. The search's result, written
// from what its last pass left, is the stream a plain encode with its levels writes.
TEST(TargetSearch, ComputedSizesEqualTheWrittenOnesToTheByte) {
    struct Layout {
        const char* name;
        int precision;
        bool grayscale;
    };
    const Layout layouts[] = {{"4:2:0", 0, false}, {"4:4:4", 1, false}, {"low", 2, false}, {"grey", 0, true}};
    // The tall one has a hundred bands of rows whose shared bytes are sized on their own.
    const std::pair<int, int> sizes[] = {{67, 45}, {17, 9}, {130, 3}, {201, 133}, {40, 1600}};
    for (const Layout& layout : layouts)
        for (const auto& [width, height] : sizes)
            for (unsigned restart : {0u, 1u, 3u})
                for (PictureKind kind : {PictureKind::kNoise, PictureKind::kPhotoLike}) {
                    SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(width) + "x" + std::to_string(height) +
                                 " restart " + std::to_string(restart) + (kind == PictureKind::kNoise ? " noise" : ""));
                    const QImage picture = testsupport::MakePicture(width, height, kind, 3);
                    const auto configure = [&](TJPEGImage& engine) {
                        engine.SetSource(picture);
                        engine.SetPrecision(layout.precision);
                        engine.Settings().Grayscale = layout.grayscale;
                        engine.Settings().RestartInterval = restart;
                        engine.Settings().Comments = "sized";
                    };
                    TJPEGImage engine;
                    configure(engine);
                    engine.SetTargetKind(vantorel::TargetKind::kRatio);
                    engine.SetTargetEnabled(true);
                    engine.SetTargetRatio(kind == PictureKind::kNoise ? 3.0f : 25.0f);
                    std::vector<std::pair<TJPEGProfile, std::size_t>> passes;
                    engine.OnSearchPass = [&](const TJPEGProfile& working, std::size_t size) {
                        passes.emplace_back(working, size);
                    };
                    engine.Compress();
                    ASSERT_FALSE(passes.empty());
                    std::vector<std::uint8_t> lastFresh;
                    for (const auto& [working, size] : passes) {
                        TJPEGImage fresh;
                        configure(fresh);
                        fresh.Settings().LumCompressionLevel = working.LumCompressionLevel;
                        fresh.Settings().ChromCompressionLevel = working.ChromCompressionLevel;
                        fresh.Settings().QualityEqualizerBand = working.QualityEqualizerBand;
                        fresh.Compress();
                        EXPECT_EQ(static_cast<std::size_t>(fresh.ResultSize()), size)
                            << "levels " << int(working.LumCompressionLevel) << "/"
                            << int(working.ChromCompressionLevel);
                        lastFresh = fresh.Data()->Stream;
                    }
                    EXPECT_EQ(static_cast<std::size_t>(engine.ResultSize()), passes.back().second);
                    EXPECT_TRUE(engine.Data()->Stream == lastFresh)
                        << "the search's result differs from a plain encode";
                }
}

// A size cap finishes the search as it is, then takes one level coarser at a time until the result
// fits: every step but the last is still above the cap.
TEST(TargetSearch, ACapStepsDownFromTheSearchsLevelsUntilTheResultFits) {
    int stepped = 0;
    for (int targetKb : {6, 7, 8, 9, 10, 11, 12, 14}) {
        SCOPED_TRACE("target " + std::to_string(targetKb) + " KB");
        const auto search = [&](int capKb, std::vector<std::pair<TJPEGProfile, std::size_t>>& passes) {
            TJPEGImage engine;
            engine.SetSource(Picture());
            engine.SetTargetKind(vantorel::TargetKind::kFileSize);
            engine.SetTargetEnabled(true);
            engine.Settings().ComprRatio = 0;
            engine.SetTargetSize(targetKb);
            engine.Settings().SizeCapKb = capKb;
            engine.OnSearchPass = [&](const TJPEGProfile& working, std::size_t size) {
                passes.emplace_back(working, size);
            };
            engine.Compress();
            return static_cast<std::size_t>(engine.ResultSize());
        };
        std::vector<std::pair<TJPEGProfile, std::size_t>> plain, capped;
        const std::size_t free = search(0, plain);
        const std::size_t fitted = search(targetKb, capped);
        const std::size_t cap = static_cast<std::size_t>(targetKb) * 1024;
        ASSERT_GE(capped.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(capped[i].second, plain[i].second) << "pass " << i + 1 << " is the search's own";
        EXPECT_LE(fitted, cap);
        EXPECT_EQ(fitted, capped.back().second);
        if (free <= cap) {
            EXPECT_EQ(capped.size(), plain.size());
            continue;
        }
        ++stepped;
        for (std::size_t i = plain.size(); i < capped.size(); ++i) {
            const TJPEGProfile& before = capped[i - 1].first;
            EXPECT_EQ(capped[i].first.LumCompressionLevel, std::max(1, before.LumCompressionLevel - 1));
            EXPECT_EQ(capped[i].first.ChromCompressionLevel, std::max(1, before.ChromCompressionLevel - 1));
            if (i + 1 < capped.size()) {
                EXPECT_GT(capped[i].second, cap) << "a step that fits is the last";
            }
        }
    }
    EXPECT_GT(stepped, 0) << "no target of the table ended above its size";
}

TEST(TargetSearch, ASecondSearchStartsWhereTheFirstEnded) {
    TJPEGImage engine;
    engine.SetSource(Picture());
    engine.SetTargetKind(vantorel::TargetKind::kRatio);
    engine.SetTargetEnabled(true);
    engine.SetTargetRatio(40.0f);
    std::vector<TJPEGProfile> first, second;
    engine.OnSearchPass = [&](const TJPEGProfile& w, std::size_t) { first.push_back(w); };
    engine.Compress();
    const int coldPasses = engine.PassCount();
    engine.OnSearchPass = [&](const TJPEGProfile& w, std::size_t) { second.push_back(w); };
    engine.Compress();
    ASSERT_FALSE(second.empty());
    EXPECT_LE(engine.PassCount(), coldPasses);
    // The warm start takes the levels of the last pass (then shaped by the start step).
    EXPECT_NEAR(second.front().LumCompressionLevel, first.back().LumCompressionLevel, 3);

    // A file-size target never warm-starts: its profile carries no ratio.
    TJPEGImage sized;
    sized.SetSource(Picture());
    sized.SetTargetKind(vantorel::TargetKind::kFileSize);
    sized.SetTargetEnabled(true);
    sized.SetTargetSize(8);
    sized.Compress();
    std::vector<TJPEGProfile> again;
    sized.OnSearchPass = [&](const TJPEGProfile& w, std::size_t) { again.push_back(w); };
    sized.Compress();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().LumCompressionLevel, 50);
}

// The search reports its whole span as the percentage and each attempt's own progress beside it.
TEST(TargetSearch, ProgressCarriesTheAttemptBesideTheWholeSearch) {
    TJPEGImage engine;
    engine.SetSource(Picture());
    engine.SetTargetKind(vantorel::TargetKind::kRatio);
    engine.SetTargetEnabled(true);
    engine.SetTargetRatio(40.0f);
    engine.ProgressIntervalMs = 0;
    std::vector<vantorel::ProgressEvent> running;
    engine.OnProgress = [&](const vantorel::ProgressEvent& e) {
        if (e.Stage == vantorel::ProgressStage::kRunning)
            running.push_back(e);
    };
    int passes = 0;
    engine.OnSearchPass = [&](const TJPEGProfile&, std::size_t) { ++passes; };
    engine.Compress();
    ASSERT_GE(passes, 2);
    ASSERT_FALSE(running.empty());
    int restarts = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
        EXPECT_GE(running[i].AttemptPercent, 0);
        EXPECT_LE(running[i].AttemptPercent, 100);
        if (i > 0) {
            EXPECT_GE(running[i].Percent, running[i - 1].Percent);
            restarts += running[i].AttemptPercent < running[i - 1].AttemptPercent;
        }
    }
    EXPECT_GE(restarts, 1) << "a later attempt starts again from its beginning";
    // A plain encode has no attempts.
    engine.SetTargetEnabled(false);
    running.clear();
    engine.Compress();
    for (const auto& e : running)
        EXPECT_EQ(e.AttemptPercent, -1);
}

TEST(TargetSearch, CancellationRestoresThePreviousResultQuietly) {
    TJPEGImage engine;
    engine.SetSource(Picture());
    engine.Compress();
    const TJPEGDataPtr previous = engine.Data();
    engine.SetTargetKind(vantorel::TargetKind::kRatio);
    engine.SetTargetEnabled(true);
    engine.SetTargetRatio(60.0f);
    engine.ProgressIntervalMs = 0;
    int reports = 0, lastPercent = -1;
    bool monotonic = true;
    engine.OnProgress = [&](const vantorel::ProgressEvent& e) {
        monotonic = monotonic && e.Percent >= lastPercent && e.Percent <= 100;
        lastPercent = e.Percent;
        if (++reports == 12)
            throw vantorel::OperationAborted();
    };
    EXPECT_NO_THROW(engine.Compress());
    EXPECT_EQ(engine.Data(), previous);
    EXPECT_TRUE(monotonic);
    EXPECT_FALSE(engine.Searching());
}

} // namespace
