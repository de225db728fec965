// The resize and resolution dialogs: sizes in their units, the aspect ratio, the OK rules and the
// remembered groups.
#include "ResamplingHistory.h"
#include "SettingsStore.h"
#include "TResizeForm.h"
#include "TResolutionForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture, so each has a new temporary folder and settings store, and
// groups remembered in one test never reach another.
class ResizeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        // If the folder cannot be made, the test stops here rather than building a store whose
        // path points nowhere.
        ASSERT_TRUE(m_dir.isValid());
        // Forms opened through Open read and write remembered groups through this store, so
        // LoadResamplingHistory sees what accept stored.
        m_store = std::make_unique<vantorel::SettingsStore>(m_dir.filePath("settings.ini"));
    }
    // The default picture is 1600 x 1200 at 100 DPI on both axes, giving an aspect of 1.333.
    vantorel::ResizeRequest Request(int width = 1600, int height = 1200, int dpi = 100) const {
        vantorel::ResizeRequest r;
        r.Source = QSize(width, height);
        r.Resolution = {dpi, dpi, false};
        return r;
    }
    // A dialog whose messages are recorded instead of shown.
    std::unique_ptr<vantorel::TResizeForm> Open(const vantorel::ResizeRequest& request) {
        auto form = std::make_unique<vantorel::TResizeForm>(request, *m_store);
        form->ShowMessage = [this](const QString& text) { m_messages << text; };
        return form;
    }
    // QLineEdit::setText does not emit textEdited, so Type emits it to make the form react as it
    // would to a user typing.
    static void Type(QLineEdit& edit, const QString& text) {
        edit.setText(text);
        emit edit.textEdited(text);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<vantorel::SettingsStore> m_store;
    // Collects every message from forms made by Open, in order; tests that open several forms
    // clear it before each one.
    QStringList m_messages;
};

TEST_F(ResizeDialog, OpensWithThePicturesSizeAndFollowsTheAspect) {
    auto form = Open(Request(1600, 1200));
    EXPECT_EQ(form->LastOptions().currentText(), "Original options");
    EXPECT_EQ(form->WidthEdit().text(), "1600");
    EXPECT_EQ(form->HeightEdit().text(), "1200");
    EXPECT_EQ(form->AspectText().text(), "1.333");
    EXPECT_EQ(form->DpiLabel().text(), "*at 100 DPI");
    EXPECT_TRUE(form->Fidelity().isEnabled());
    form->Methods().setCurrentIndex(2); // Bell
    EXPECT_FALSE(form->Fidelity().isEnabled());

    // Changing one side sets the other; the side typed last drives and is bold.
    Type(form->HeightEdit(), "300");
    // With the aspect kept, 300 high gives 300 * 1600 / 1200 = 400 wide.
    EXPECT_EQ(form->WidthEdit().text(), "400");
    EXPECT_FALSE(form->WidthDrives());
    form->WidthUpDown().setValue(801);
    EXPECT_EQ(form->HeightEdit().text(), "601"); // 600.75 rounded
    EXPECT_TRUE(form->WidthDrives());

    // Units convert the current size: percents of the picture, inches at the resolution.
    form->UnitsList().setCurrentIndex(vantorel::TResizeForm::kPercents);
    // 800 of the picture's 1600 pixels is 50 percent.
    EXPECT_EQ(form->WidthEdit().text(), "50");
    form->UnitsList().setCurrentIndex(vantorel::TResizeForm::kInches);
    EXPECT_TRUE(form->DpiLabel().isVisibleTo(form.get()));
    // 8.00 inches at 100 DPI is 800 pixels.
    EXPECT_EQ(form->WidthPixels(), 800);
    form->WidthUpDown().stepUp(); // 8.00 -> 8.10 inches
    // Built through QLocale so the decimal separator matches what the form writes.
    EXPECT_EQ(form->WidthEdit().text(), QLocale().toString(8.1, 'f', 2));
    // 8.10 inches at 100 DPI is 810 pixels.
    EXPECT_EQ(form->WidthPixels(), 810);
    form->ChangeResolution = [](vantorel::ResolutionValues& v) {
        v.Horz = 200;
        v.Vert = 300;
        return true;
    };
    // EditResolution takes the values that ChangeResolution returns. The label then names both
    // axes because they differ.
    form->EditResolution();
    EXPECT_EQ(form->DpiLabel().text(), "*at 200/300 DPI");
    EXPECT_EQ(form->WidthPixels(), 810) << "the size in pixels stays";

    // A thumbnail is sized in pixels with the aspect fixed.
    form->Purpose().setCurrentIndex(1);
    EXPECT_EQ(form->UnitsList().currentIndex(), vantorel::TResizeForm::kPixels);
    EXPECT_FALSE(form->UnitsList().isEnabled());
    EXPECT_FALSE(form->Aspect().isEnabled());
}

TEST_F(ResizeDialog, OkRefusesTinySizesAndTheSameSizeIsACancel) {
    // The cases are a width of 7, a height of 7, a width that is not a number, and 9 wide with the
    // aspect kept. In the last case the height follows at 9 * 0.75 = 6.75, which is below 8, so
    // the empty height is never read.
    const struct {
        const char* Width;
        const char* Height;
        bool Aspect;
    } tooSmall[] = {{"7", "500", false}, {"500", "7", false}, {"abc", "500", false}, {"9", "", true}};
    for (const auto& c : tooSmall) {
        SCOPED_TRACE(std::string(c.Width) + " x " + c.Height);
        m_messages.clear();
        auto form = Open(Request(1600, 1200));
        form->Aspect().setChecked(c.Aspect);
        Type(form->WidthEdit(), c.Width);
        // With the aspect kept the height follows the width, so typing it would only overwrite the
        // derived value.
        if (!c.Aspect)
            Type(form->HeightEdit(), c.Height);
        form->accept();
        EXPECT_EQ(m_messages,
                  QStringList{"Size value is too small: the minimum value for the width or height is 8 pixels."});
        // Refused input leaves the dialog open, so its result is not Accepted, and nothing stores
        // a group.
        EXPECT_NE(form->result(), QDialog::Accepted);
    }
    auto same = Open(Request(1600, 1200));
    same->accept();
    // Accepting the picture's own size closes as Rejected and records no group.
    EXPECT_EQ(same->result(), QDialog::Rejected);
    EXPECT_TRUE(vantorel::LoadResamplingHistory(*m_store).empty());
}

TEST_F(ResizeDialog, OkStoresTheGroupWithTheDrivingSideOnly) {
    auto form = Open(Request(1600, 1200, 72));
    form->Methods().setCurrentIndex(3); // Mitchell
    Type(form->WidthEdit(), "800");
    form->accept();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const vantorel::ResizingGroup& g = form->Result().Group;
    EXPECT_EQ(g.ResamplingWidth, 800);
    EXPECT_EQ(g.ResamplingHeight, 0) << "it follows the aspect when applied";
    // The method's list position and its stored number differ: list index 3 stores 2.
    EXPECT_EQ(g.ResamplingMethod, 2);
    EXPECT_EQ(g.ResamplingWUnits, 0);
    EXPECT_EQ(g.KeepAspect, 1);
    EXPECT_EQ(g.ResolutionHorzDPI, 72);
    EXPECT_EQ(g.Params().Width, 800);

    auto inches = Open(Request(1600, 1200, 100));
    inches->Aspect().setChecked(false);
    inches->UnitsList().setCurrentIndex(vantorel::TResizeForm::kInches);
    Type(inches->WidthEdit(), "4.25");
    Type(inches->HeightEdit(), "3");
    inches->accept();
    ASSERT_EQ(inches->result(), QDialog::Accepted);
    // Inch sizes are stored in thousandths: 4.25 becomes 4250 and 3 becomes 3000, with units 2 for
    // inches.
    EXPECT_EQ(inches->Result().Group.ResamplingWidth, 4250);
    EXPECT_EQ(inches->Result().Group.ResamplingHeight, 3000);
    EXPECT_EQ(inches->Result().Group.ResamplingWUnits, 2);
}

TEST_F(ResizeDialog, RememberedGroupsNewestFirstWithoutRepeatsAndAtMost25) {
    // Entry 0 of the list is "Original options", so each use starts from the picture's size and
    // not from the newest remembered group.
    const auto use = [this](const char* width, int method) {
        auto form = Open(Request(1600, 1200));
        form->LastOptions().setCurrentIndex(0);
        form->Methods().setCurrentIndex(method);
        Type(form->WidthEdit(), width);
        form->accept();
        ASSERT_EQ(form->result(), QDialog::Accepted);
    };
    use("800", 0);
    use("640", 0);
    use("800", 2); // the same group with another method replaces the older one
    auto form = Open(Request(1600, 1200));
    ASSERT_EQ(form->LastOptions().count(), 3);
    EXPECT_EQ(form->LastOptions().itemText(1), "Resized Image Width:800 pixels {Bell}");
    EXPECT_EQ(form->LastOptions().itemText(2), "Resized Image Width:640 pixels {Bicubic HQ VF}");
    // It opens on the newest group.
    EXPECT_EQ(form->LastOptions().currentIndex(), 1);
    EXPECT_EQ(form->WidthEdit().text(), "800");
    // 800 wide at 4:3 gives 600 high.
    EXPECT_EQ(form->HeightEdit().text(), "600");
    EXPECT_EQ(form->Methods().currentText(), "Bell");
    form.reset();

    // Two groups (800 and 640) plus 24 new ones make 26. That is one over 25, so the oldest, 640,
    // is dropped and the history runs oldest first from 800 to 123.
    for (int width = 100; width < 124; ++width)
        use(std::to_string(width).c_str(), 0);
    const auto history = vantorel::LoadResamplingHistory(*m_store);
    ASSERT_EQ(history.size(), 25u);
    EXPECT_EQ(history.front().Width, 800) << "the oldest (640) went";
    EXPECT_EQ(history.back().Width, 123);

    vantorel::ResamplingEntry both;
    both.Width = 800;
    both.Height = 600;
    both.WUnits = both.HUnits = 0;
    both.Method = 3;
    both.Aspect = false;
    // With the aspect off, the description names both sides.
    EXPECT_EQ(vantorel::TResizeForm::Description(both),
              "Resized Image Width:800 pixels Height:600 pixels {Bicubic HQ VF}");
    both.Purpose = 1;
    both.WUnits = both.HUnits = 2;
    both.Width = 4250;
    both.Height = 0;
    // Purpose 1 is named "Thumbnail". A zero height is left out, and 4250 in inch units is shown
    // as 4.25.
    EXPECT_EQ(vantorel::TResizeForm::Description(both), "Thumbnail Width:4.25 inches {Bicubic HQ VF}");
}

TEST(ResolutionDialog, BoundsAndTheTie) {
    testsupport::EnsureGuiApplication();
    vantorel::TResolutionForm unequal({72, 300, true});
    EXPECT_FALSE(unequal.Equal().isChecked());
    EXPECT_TRUE(unequal.WithProfile().isChecked());
    unequal.Horz().setValue(100);
    EXPECT_EQ(unequal.Vert().value(), 300);
    // Tying the axes sets both to the larger value, 300 rather than 72.
    unequal.Equal().setChecked(true);
    EXPECT_EQ(unequal.Result(), (vantorel::ResolutionValues{300, 300, true})) << "the larger for both";
    unequal.Vert().setValue(150);
    EXPECT_EQ(unequal.Horz().value(), 150);

    vantorel::TResolutionForm bounds({0, 99999, false});
    // Values are clamped to the range 1 to 32000, on opening and on setValue alike.
    EXPECT_EQ(bounds.Horz().value(), 1);
    EXPECT_EQ(bounds.Vert().value(), 32000);
    bounds.Horz().setValue(-5);
    EXPECT_EQ(bounds.Horz().value(), 1);
}

} // namespace
