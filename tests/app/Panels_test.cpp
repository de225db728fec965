// The compression and prefilter panels' handlers against a real image document.
#include "CompressionPanel.h"
#include "ImageDocument.h"
#include "PrefilterPanel.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Widgets need the application before the fixture's members are made.
struct WithApplication {
    // Base classes are built before members, so deriving from this makes the GUI application exist
    // before the panels' widgets are constructed.
    WithApplication() { testsupport::EnsureGuiApplication(); }
};

class Panels : public ::testing::Test, WithApplication {
protected:
    // Loads a 320×240 picture, attaches both panels to the same document and enables them. The
    // change mark is cleared last, so every test starts with a counter of 0.
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        m_doc = std::make_unique<vantorel::ImageDocument>(vantorel::Preferences{});
        m_doc->LoadBitmap(testsupport::MakePicture(320, 240, testsupport::PictureKind::kPhotoLike), "NoName1");
        m_compr.SetDocument(m_doc.get());
        m_prefilt.SetDocument(m_doc.get());
        m_compr.EnablePanels(true, 0, 0);
        m_prefilt.EnablePanels(true, 0, 0);
        m_doc->MarkChanged(false);
    }
    vantorel::EngineSettings& S() { return m_doc->Engine().Settings(); }

    std::unique_ptr<vantorel::ImageDocument> m_doc;
    vantorel::CompressionPanel m_compr;
    vantorel::PrefilterPanel m_prefilt;
};

TEST_F(Panels, TheTieMovesBothLevelsAndMarksOncePerSlider) {
    // Sliders show 101 minus the level, so a level of 61 sits at position 40.
    S().LumCompressionLevel = S().ChromCompressionLevel = 61; // level 40
    m_compr.Refresh(vantorel::CompressionPanel::kCompression);
    // Turning the tie on is not itself a change: the counter stays 0.
    m_compr.LumChromSyncBtnClick();
    ASSERT_TRUE(m_doc->LevelsTied);
    EXPECT_TRUE(m_compr.LumChromSyncBtn().isChecked());
    ASSERT_EQ(m_doc->ChangeCounter(), 0);
    // Position 60 gives luma 101 − 60 = 41, and the tie moves chroma's slider as well. Each slider
    // marks the document once, hence a counter of 2.
    m_compr.Lum().Slider->setValue(60);
    EXPECT_EQ(m_compr.Chrom().Slider->value(), 60);
    EXPECT_EQ(S().LumCompressionLevel, 41);
    EXPECT_EQ(S().ChromCompressionLevel, 41);
    EXPECT_EQ(m_doc->ChangeCounter(), 2);
    EXPECT_EQ(m_compr.Lum().NumberBox->text(), "60");
    EXPECT_EQ(m_compr.Chrom().UpDown->value(), 60);

    // An up-down click goes through its slider; without the tie the partner stays.
    m_compr.LumChromSyncBtnClick();
    m_compr.Chrom().UpDown->setValue(70);
    EXPECT_EQ(S().ChromCompressionLevel, 31);
    EXPECT_EQ(S().LumCompressionLevel, 41);
}

// Refresh writes the settings into the controls. It must not write back, even with the tie set,
// which would otherwise copy one level into the other.
TEST_F(Panels, RefreshingFromTheImageNeverMarksItChanged) {
    m_doc->LevelsTied = true; // a tie must not pull the other level along while refreshing
    S().LumCompressionLevel = 30;
    S().ChromCompressionLevel = 80;
    S().SelThreshold = 70;
    S().QualityEqualizerBand = {10, -20, 0, 5, 50};
    S().BaseFilter.ActiveFilter = 3;
    S().BaseFilter.Strengths = {10, 20, 30, 40, 50};
    S().BaseFilter.Radius = 7;
    m_compr.Refresh(vantorel::CompressionPanel::kCompression | vantorel::CompressionPanel::kEqualizer);
    m_prefilt.Refresh();
    EXPECT_EQ(m_doc->ChangeCounter(), 0);
    // Luma 30 and chroma 80 show at positions 71 and 21, and the settings keep their different
    // values.
    EXPECT_EQ(m_compr.Lum().Slider->value(), 71);
    EXPECT_EQ(m_compr.Chrom().Slider->value(), 21);
    EXPECT_EQ(S().LumCompressionLevel, 30);
    EXPECT_EQ(S().ChromCompressionLevel, 80);
    EXPECT_EQ(m_compr.SThreshold().Slider->value(), 70);
    // Equaliser sliders show 50 minus the band: band 10 at 40, band 50 at 0, and band −20 as "70".
    EXPECT_EQ(m_compr.Eq(0).Slider->value(), 40);
    EXPECT_EQ(m_compr.Eq(4).Slider->value(), 0);
    EXPECT_EQ(m_compr.Eq(1).NumberBox->text(), "70");
    // Filter buttons and controls are numbered from 1 while Strengths is indexed from 0, so
    // Filt(2) shows Strengths[1] = 20.
    EXPECT_TRUE(m_prefilt.FiltBtn(3).isChecked());
    EXPECT_FALSE(m_prefilt.FiltBtn(1).isChecked());
    EXPECT_EQ(m_prefilt.Filt(2).Slider->value(), 20);
    // Only the active filter's up-down is enabled.
    EXPECT_FALSE(m_prefilt.Filt(2).UpDown->isEnabled());
    EXPECT_TRUE(m_prefilt.Filt(2).Slider->isEnabled()) << "an inactive filter's slider stays usable";
    EXPECT_EQ(m_prefilt.Radius().Slider->value(), 7);
}

// Ratio text is rounded to the nearest whole number and never drops below 1. Text that leaves the
// stored value as it was marks nothing.
TEST_F(Panels, TypedTargetsAreRoundedAndAtLeastOne) {
    m_doc->Engine().SetTargetKind(vantorel::TargetKind::kRatio);
    m_compr.HoldTargetValueAction(true);
    ASSERT_TRUE(m_doc->Engine().TargetEnabled());
    ASSERT_TRUE(m_compr.ComprRatioEdit().isEnabled());
    m_doc->MarkChanged(false);
    struct Case {
        const char* Text;
        float Ratio;
        bool Marks;
    };
    // "80.6" rounds to 81; "81" then matches the stored value; "0" is raised to 1; "abc" leaves
    // the ratio at 1 with no mark.
    for (const Case& c : {Case{"80.6", 81, true}, Case{"81", 81, false}, Case{"0", 1, true}, Case{"abc", 1, false}}) {
        m_doc->MarkChanged(false);
        m_compr.ComprRatioEdit().setText(c.Text);
        m_compr.ComprRatioEditChange();
        EXPECT_EQ(m_doc->Engine().Settings().ComprRatio, c.Ratio) << c.Text;
        EXPECT_EQ(m_doc->ChangeCounter() > 0, c.Marks) << c.Text;
    }
    // The size unit stores kilobytes.
    m_compr.TargetUnitComboChange(0);
    EXPECT_EQ(m_compr.TargetUnitCombo().currentIndex(), 0);
    m_compr.ComprRatioEdit().setText("12.4");
    m_compr.ComprRatioEditChange();
    EXPECT_EQ(m_doc->Engine().Settings().TargetFileSize, 12);
}

// A typed number is taken on editingFinished and limited to the slider's range. The box, slider
// and up-down then all show the same position.
TEST_F(Panels, NumberBoxesTakeTypedValuesWithinTheSliderRange) {
    struct Case {
        const vantorel::SliderControl* Control;
        const char* Text;
        int Position;
        bool Marks; // the radius of no active filter changes no result
    };
    const vantorel::SliderControl& lum = m_compr.Lum();
    const vantorel::SliderControl& band = m_compr.Eq(2);
    const vantorel::SliderControl& radius = m_prefilt.Radius();
    // "0" is below luma's lowest position of 1, giving level 101 − 1 = 100. Band position 75
    // stores 50 − 75. The radius tops out at 9 and, with no filter active, marks nothing.
    for (const Case& c : {Case{&lum, "30", 30, true}, Case{&lum, "0", 1, true}, Case{&band, "75", 75, true},
                          Case{&radius, "10", 9, false}}) {
        m_doc->MarkChanged(false);
        QLineEdit& box = *c.Control->NumberBox;
        EXPECT_FALSE(box.isReadOnly());
        box.setText(c.Text);
        // setText resets the modified flag, so it is raised again, as a user's edit would leave
        // it.
        box.setModified(true);
        // editingFinished is emitted directly instead of through focus loss or the Return key.
        emit box.editingFinished();
        EXPECT_EQ(c.Control->Slider->value(), c.Position) << c.Text;
        EXPECT_EQ(box.text(), QString::number(c.Position)) << "the box shows what was taken";
        EXPECT_EQ(c.Control->UpDown->value(), c.Position);
        EXPECT_EQ(m_doc->ChangeCounter() > 0, c.Marks) << c.Text;
    }
    EXPECT_EQ(S().LumCompressionLevel, 100);
    EXPECT_EQ(S().QualityEqualizerBand[2], 50 - 75);
    EXPECT_EQ(S().BaseFilter.Radius, 9);
    // The up-down is only its arrows: it never holds the keyboard.
    EXPECT_EQ(lum.UpDown->focusPolicy(), Qt::NoFocus);
}

// Full equaliser control disables the luma sliders and collapses their highlight to an empty span;
// grayscale disables the chroma sliders.
TEST_F(Panels, EqualiserModeAndGrayscaleDisableTheirLevels) {
    m_doc->LevelsTied = true;
    S().EqualizerFullControl = 1;
    S().SelectiveCompression = 1;
    m_compr.EnablePanels(true, 0, 0);
    EXPECT_FALSE(m_compr.Lum().Slider->isEnabled());
    EXPECT_FALSE(m_compr.SLum().Slider->isEnabled());
    EXPECT_EQ(m_compr.Lum().Slider->HighlightFrom(), m_compr.Lum().Slider->HighlightTo());
    // With the tie on, this chroma move also sets luma, which the refresh after the mode is
    // switched off must show.
    m_compr.Chrom().Slider->setValue(30);
    S().EqualizerFullControl = 0;
    m_compr.Refresh(vantorel::CompressionPanel::kCompression);
    EXPECT_TRUE(m_compr.Lum().Slider->isEnabled());
    EXPECT_EQ(m_compr.Lum().Slider->value(), 30) << "luma takes chroma's position when the tie is on";

    S().Grayscale = 1;
    m_compr.Refresh(vantorel::CompressionPanel::kCompression);
    EXPECT_FALSE(m_compr.Chrom().Slider->isEnabled());
    EXPECT_FALSE(m_compr.SChrom().Slider->isEnabled());
}

TEST_F(Panels, EqualiserBandsAndResets) {
    // Position 30 stores band 50 − 30 = 20, with one mark.
    m_compr.Eq(2).Slider->setValue(30);
    EXPECT_EQ(S().QualityEqualizerBand[2], 20);
    EXPECT_EQ(m_doc->ChangeCounter(), 1);
    m_doc->MarkChanged(false);
    // Reset puts every band back to 0, which is position 50, and marks only when some band
    // actually changed.
    m_compr.ComprEqResetBtnClick();
    EXPECT_EQ(S().QualityEqualizerBand[2], 0);
    EXPECT_EQ(m_compr.Eq(2).Slider->value(), 50);
    EXPECT_EQ(m_doc->ChangeCounter(), 1);
    m_doc->MarkChanged(false);
    m_compr.ComprEqResetBtnClick(); // nothing to reset: stays unchanged
    EXPECT_EQ(m_doc->ChangeCounter(), 0);
}

TEST_F(Panels, PrefilterButtonsAndSliders) {
    // A filter whose strength is 0 switched on while none is active changes nothing.
    S().BaseFilter.Strengths[0] = 0;
    m_prefilt.Refresh();
    m_prefilt.FiltBtn(1).setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand after each state change.
    m_prefilt.FiltBtnClick(1);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 1);
    // A strength of 0 changes no result, so ActiveFilter becomes 1 without a mark.
    EXPECT_EQ(m_doc->ChangeCounter(), 0);
    m_prefilt.FiltBtn(1).setChecked(false);
    m_prefilt.FiltBtnClick(1);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 0);

    // Moving the slider of an inactive filter activates it.
    m_prefilt.Filt(4).Slider->setValue(70);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 4);
    EXPECT_EQ(S().BaseFilter.Strengths[3], 70);
    EXPECT_TRUE(m_prefilt.FiltBtn(4).isChecked());
    EXPECT_GT(m_doc->ChangeCounter(), 0);
    // The radius up-down allows 10; the slider keeps 9.
    m_prefilt.Radius().UpDown->setValue(10);
    EXPECT_EQ(S().BaseFilter.Radius, 9);
    // The menu item inverts its filter.
    m_prefilt.PrefilteringItemClick(4);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 0);
    m_prefilt.PrefilteringItemClick(2);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 2);
    // The Selected tab edits the selected area's filters.
    m_prefilt.SetAreaTab(1);
    m_prefilt.Filt(5).Slider->setValue(10);
    EXPECT_EQ(S().SelFilter.ActiveFilter, 5);
    EXPECT_EQ(S().BaseFilter.ActiveFilter, 2);
}

} // namespace
