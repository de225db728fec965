// What a target search ended with, as the window tells the user: whether the result met the target,
// and when not, whether the levels ran into their finest or coarsest end.
#pragma once

#include "TJPEGImage.h"

#include <QString>

namespace vantorel {

struct TargetOutcome {
    enum class Kind : std::uint8_t { kNone, kReached, kTooLarge, kTooSmall, kOutOfPasses };
    Kind Result = Kind::kNone;
    int Lum = 0; // the luma and chroma quality the search ended with (1..100)
    int Chrom = 0;
    int Passes = 0;
    long long ResultSize = 0;
    double Ssim = -1; // the result's, after a quality (SSIM) target
    // Counts the outcomes a document produced, so that a viewer sees a new one.
    int Serial = 0;

    bool Valid() const { return Result != Kind::kNone; }
    bool Reached() const { return Result == Kind::kReached; }
};

// The target as the search pursued it (taken when the job starts: the panels may change the
// settings while it runs).
struct TargetRequest {
    bool Held = false;
    TargetKind Target = TargetKind::kFileSize;
    float Ratio = 0;
    int FileSizeKb = 0;
    double Ssim = 0; // a quality target's
    int Tolerance = 5;
    bool EqualizerFullControl = false;
    static TargetRequest From(const EngineSettings& settings);
};

// Judges a finished search: reached when the result's ratio lies within the tolerance of the target;
// otherwise too large (the coarsest levels still give a bigger file), too small (the finest levels
// still give a smaller one) or out of passes. `working` holds the levels of the last pass. A quality
// target is reached when `resultSsim` is at least the target's, else too small (the search ends at
// the finest level when even that misses).
TargetOutcome JudgeTargetSearch(const TargetRequest& request, const TJPEGProfile& working, int passes,
                                long long resultSize, int resultWidth, int resultHeight, double resultSsim = -1);

// The status line's sentence, levels as the level sliders show them; empty without an outcome.
QString DescribeTargetOutcome(const TargetOutcome& outcome, const TargetRequest& request);

} // namespace vantorel
