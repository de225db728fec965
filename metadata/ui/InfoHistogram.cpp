/*
 * Turns the source's red, green, blue and luma counts into display curves: each is smoothed over a
 * window of levels, all four share one vertical scale taken from their counts at their own
 * medians, and each becomes a polyline of 257 points across the box.
 */
#include "InfoHistogram.h"

#include <cmath>

namespace vantorel {

namespace {

std::array<std::int64_t, 256> Smooth(const std::array<std::int64_t, 256>& counts) {
    std::array<std::int64_t, 256> out = counts;
    // Level 255 is never averaged and keeps its count; near the top the window shrinks, so level
    // 250 averages the six levels 250 to 255.
    for (int i = 0; i < 255; ++i) {
        const int last = std::min(i + 7, 255);
        std::int64_t sum = 0;
        for (int k = i; k <= last; ++k)
            sum += counts[static_cast<std::size_t>(k)];
        // The reciprocal of the number of levels is held in single precision.
        const float reciprocal = 1.0f / static_cast<float>(last - i + 1);
        out[static_cast<std::size_t>(i)] = std::llround(static_cast<double>(sum) * static_cast<double>(reciprocal));
    }
    return out;
}

} // namespace

InfoHistogram MakeInfoHistogram(const Histograms& h, QSize box) {
    InfoHistogram result;
    const std::array<const std::array<std::int64_t, 256>*, 4> sources = {&h.Red, &h.Green, &h.Blue, &h.Luma};
    double atMedians = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        result.Smoothed[c] = Smooth(*sources[c]);
        const int median = HistogramMedian(result.Smoothed[c], h.Count);
        atMedians += static_cast<double>(result.Smoothed[c][static_cast<std::size_t>(std::clamp(median, 0, 255))]);
    }
    const double mean = atMedians / 4;
    // With a box 120 high and a mean of 300 the scale is 0.2, so a count of 300 reaches row 60,
    // the middle; a zero mean gives scale 0 and flat curves along the bottom.
    result.Scale = mean > 0 ? box.height() / (2 * mean) : 0;
    for (std::size_t c = 0; c < 4; ++c) {
        QVector<QPoint>& curve = result.Curves[c];
        curve.reserve(257);
        // The first point sits on the bottom row at x 0, so each curve rises from the baseline;
        // level i then goes to x = round(i x width / 255).
        curve.append(QPoint(0, box.height() - 1));
        for (int i = 0; i <= 255; ++i)
            curve.append(
                QPoint(static_cast<int>(std::lround(i * box.width() / 255.0)),
                       static_cast<int>(std::lround(
                           box.height() -
                           result.Scale * static_cast<double>(result.Smoothed[c][static_cast<std::size_t>(i)])))));
    }
    return result;
}

} // namespace vantorel
