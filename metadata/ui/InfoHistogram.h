// The histogram of the Image Information window: the four histograms of the source smoothed over
// 8 levels, one vertical scale for all four, and the curves through them.
#pragma once

#include "Corrections.h"

#include <QPoint>
#include <QSize>
#include <QVector>

#include <array>

namespace vantorel {

struct InfoHistogram {
    // Smoothed counts in the order red, green, blue, luminance.
    std::array<std::array<std::int64_t, 256>, 4> Smoothed{};
    double Scale = 0;
    // The polylines for a box of the given size, in the same order.
    std::array<QVector<QPoint>, 4> Curves;
};

// Each count of levels 0..248 becomes the mean of levels i..i+7, of 249..254 the mean of i..255
// (rounded to the nearest integer, from the unsmoothed counts); 255 stays. The scale is the box
// height over twice the mean of the four smoothed counts at their own medians.
InfoHistogram MakeInfoHistogram(const Histograms& histograms, QSize box);

} // namespace vantorel
