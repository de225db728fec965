// The pixel routines round as their rules say: a factor or weight held in single precision, the
// product and the sum formed in double precision, then rounded to the nearest value, halves to even.
// The expected values are worked out from those rules; a single-precision product would give the
// value in the comment instead.
#include "Bitmap24.h"
#include "Corrections.h"
#include "GrLib.h"
#include "TOverlay.h"

#include <gtest/gtest.h>

namespace {

using namespace vantorel;

QImage Flat(int w, int h, QColor colour) {
    QImage image = MakeBitmap24(w, h);
    image.fill(colour);
    return image;
}

TEST(RoundingRules, ScaleChannelsAndLuminance) {
    // Brightness +7 scales by 1 + 3 × 0.01 = 1.0299999713897705 (single): 50 × it = 51.4999986 → 51 (not 52).
    QImage grey = Flat(2, 1, QColor(50, 50, 50));
    ScaleChannels(TPixelView::Of(grey), TPixelView::Of(grey), 3, 3, 3);
    EXPECT_EQ(grey.pixelColor(0, 0), QColor(51, 51, 51));
    // Blue 250 weighs 250 × 0.114 (single: 0.11400000005960464) = 28.500000015 → 29 (not 28), so
    // saturation −100 on (0, 0, 250) gives the grey 29.
    EXPECT_EQ(Luminance().YB32[250], 29);
    QImage blue = Flat(1, 1, QColor(0, 0, 250));
    AdjustSaturation(TPixelView::Of(blue), TPixelView::Of(blue), -100);
    EXPECT_EQ(blue.pixelColor(0, 0), QColor(29, 29, 29));
}

TEST(RoundingRules, BlendBuffers) {
    // Weight 3 → 0.029999999329447746 (single); 105 + 150 × it = 109.4999999 → 109 (not 110).
    // Weight 5 → 0.05000000074505806; 105 + 150 × it = 112.5000001 → 113 (not 112).
    struct Case {
        int weight, source, equalised, expected;
    };
    for (const Case c : {Case{3, 105, 255, 109}, Case{5, 105, 255, 113}, Case{5, 210, 0, 199}, Case{6, 28, 3, 27}}) {
        QImage destination = Flat(1, 1, QColor(c.equalised, c.equalised, c.equalised));
        const QImage source = Flat(1, 1, QColor(c.source, c.source, c.source));
        BlendBuffers(TPixelView::Of(destination), TPixelView::OfShared(source), c.weight);
        EXPECT_EQ(destination.pixelColor(0, 0).red(), c.expected) << c.weight << " " << c.source;
    }
}

TEST(RoundingRules, CompositeOverlay) {
    // Opacity 1 → 0.009999999776482582 (single); 50 + 150 × it = 51.49999997 → 51 (not 52).
    auto overlay = std::make_unique<TOverlay>(4, 2);
    overlay->Entry.OverlayType = 1;
    overlay->Entry.OverlayImageFileName = "preloaded.png";
    overlay->Entry.OverlayOpacity = 1;
    ImageFileInfo info;
    info.Width = 4;
    info.Height = 2;
    overlay->SetPreloadedPicture(Flat(4, 2, QColor(200, 200, 200)), info);
    overlay->Flags = TOverlay::kContentChanged | TOverlay::kReloadPicture;
    PrepareOverlay(*overlay, 4, 2);
    std::vector<std::uint8_t> row(12, 50);
    ASSERT_TRUE(CompositeOverlay(*overlay, row.data(), row.data(), 0, 4));
    EXPECT_EQ(row[0], 51);
}

} // namespace
