/*
 * Judges how a finished target search ended and turns that judgment into a status sentence.
 * TargetRequest::From copies the target fields from the engine settings. JudgeTargetSearch
 * compares the result's SSIM or compression ratio with the request. For a missed ratio it also
 * checks whether the working profile already sits at the end the search was moving towards.
 * DescribeTargetOutcome formats the outcome, giving an empty string when the outcome is not valid.
 */
#include "TargetOutcome.h"

#include "StatusFigures.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

TargetRequest TargetRequest::From(const EngineSettings& s) {
    TargetRequest r;
    // A target counts as held only while it is enabled and the compression mode is 0.
    r.Held = s.TargetEnabled && s.CompressionMode == 0;
    r.Target = s.Target;
    r.Ratio = s.ComprRatio;
    r.FileSizeKb = s.TargetFileSize;
    r.Ssim = s.TargetSsim;
    r.Tolerance = s.Tolerance;
    r.EqualizerFullControl = s.EqualizerFullControl;
    return r;
}

TargetOutcome JudgeTargetSearch(const TargetRequest& request, const TJPEGProfile& working, int passes,
                                long long resultSize, int resultWidth, int resultHeight, double resultSsim) {
    TargetOutcome o;
    const bool quality = request.Target == TargetKind::kSsim;
    // The outcome is returned untouched when no target is held or a figure it needs is not
    // positive; an SSIM below -1 counts as missing.
    if (!request.Held || resultSize <= 0 || resultWidth <= 0 || resultHeight <= 0 ||
        (quality ? request.Ssim <= 0 || resultSsim < -1 : request.Ratio <= 0))
        return o;
    o.Lum = working.LumCompressionLevel;
    o.Chrom = working.ChromCompressionLevel;
    o.Passes = passes;
    o.ResultSize = resultSize;
    if (quality) {
        o.Ssim = resultSsim;
        o.Result = resultSsim >= request.Ssim ? TargetOutcome::Kind::kReached : TargetOutcome::Kind::kTooSmall;
        return o;
    }
    const double target = request.Ratio;
    // The reached ratio is the raw 3-bytes-per-pixel size over the file size: 1000 x 800 x 3 =
    // 2,400,000 bytes over 120,000 gives 20.
    const double reached = double(resultWidth) * resultHeight * 3 / double(resultSize);
    // The tolerance is a percentage of the target: 5 with a target of 20 allows a gap under 1, so
    // 19.5 counts as reached.
    const double tolerance = request.Tolerance * target * 0.01;
    if (std::abs(target - reached) < tolerance) {
        o.Result = TargetOutcome::Kind::kReached;
        return o;
    }
    // The ends the search moves towards: quality 1 (bands at -50) for a smaller file, 100 (bands
    // at 50) for a larger one.
    const bool smaller = reached < target;
    const int end = smaller ? 1 : 100;
    const int band = smaller ? -50 : 50;
    const auto& b = working.QualityEqualizerBand;
    // With full equalizer control, the luma end is judged by all three equalizer bands instead of
    // the luma level; chroma is still judged by its level.
    const bool atEnd = request.EqualizerFullControl ? b[0] == band && b[1] == band && b[2] == band && o.Chrom == end
                                                    : o.Lum == end && o.Chrom == end;
    // Off the end, more passes could still have moved the result. At the end, a ratio below target
    // means even the strongest compression left the file too large.
    o.Result = !atEnd    ? TargetOutcome::Kind::kOutOfPasses
               : smaller ? TargetOutcome::Kind::kTooLarge
                         : TargetOutcome::Kind::kTooSmall;
    return o;
}

QString DescribeTargetOutcome(const TargetOutcome& o, const TargetRequest& request) {
    if (!o.Valid())
        return {};
    const bool quality = request.Target == TargetKind::kSsim;
    // After a quality target the size and the SSIM it gave.
    const QString size = FormatFileSize(o.ResultSize, true) + (quality ? QString::asprintf(", SSIM %.4f", o.Ssim) : "");
    const QString target = quality                                ? QString::asprintf("SSIM %.3f", request.Ssim)
                           : request.Target == TargetKind::kRatio ? QString::asprintf("1:%.0f", double(request.Ratio))
                                                                  : QString::number(request.FileSizeKb) + " Kbytes";
    // The sliders show 101 - quality.
    const QString levels = QString("luma %1, chroma %2").arg(101 - o.Lum).arg(101 - o.Chrom);
    switch (o.Result) {
    case TargetOutcome::Kind::kReached:
        return QString("Target %1 reached: %2 at %3 (%4 %5)")
            .arg(target, size, levels)
            .arg(o.Passes)
            .arg(o.Passes == 1 ? "pass" : "passes");
    case TargetOutcome::Kind::kTooLarge:
        return QString("Target %1 cannot be reached: the strongest compression gives %2 (%3)")
            .arg(target, size, levels);
    case TargetOutcome::Kind::kTooSmall:
        return QString("Target %1 cannot be reached: the finest quality gives %2 (%3)").arg(target, size, levels);
    case TargetOutcome::Kind::kOutOfPasses:
        return QString("Target %1 not reached in %2 passes: %3 at %4").arg(target).arg(o.Passes).arg(size, levels);
    case TargetOutcome::Kind::kNone:
        break;
    }
    return {};
}

} // namespace vantorel
