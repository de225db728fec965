// The profile dialog: the parameter list a profile shows under its mask, the mask tree and the
// resizing it carries.
#include "ProfileSummary.h"
#include "ResamplingHistory.h"
#include "SettingsStore.h"
#include "TPrefsForm.h"
#include "TProfileForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using vantorel::ProfileRow;
using vantorel::TJPEGProfile;

// Returns the value of the first row with this name, or "<absent>" when none has it, so missing
// rows compare like values.
QString Value(const std::vector<ProfileRow>& rows, const QString& name) {
    for (const ProfileRow& row : rows)
        if (row.Name == name)
            return row.Value;
    return "<absent>";
}

TJPEGProfile Sample() {
    TJPEGProfile p;
    p.MatchMask = vantorel::kDefaultMatchMask;
    p.CompressionMode = 0;
    p.LumCompressionLevel = 71; // shown as 30
    p.ChromCompressionLevel = 61;
    p.QualityEqualizerBand = {1, -2, 3, 0, 5};
    p.ActiveFilter = 3;
    p.FilterValue = 40;
    p.FilterRadius = 7;
    // Bits 1 and 16 have their own rows (EXIF Data and Text Comment); bits 2 to 15 make up the
    // APPn row below.
    p.KeepJPEGDataMask = (1 << 1) | (1 << 16) | (1 << 2) | (1 << 13);
    p.Comments = "holiday";
    p.NumModifiers = 3;
    p.Modifiers[0] = {20, 0, 0, 0, 1, 1};  // Brightness +20
    p.Modifiers[1] = {1, 0, 0, 0, 7, 1};   // rotation clockwise
    p.Modifiers[2] = {10, -5, 0, 0, 2, 1}; // colour levels
    return p;
}

TEST(ProfileRows, WhatAProfileShowsUnderItsMask) {
    const auto rows = vantorel::ProfileRows(Sample(), false);
    // The mode row always comes first.
    EXPECT_EQ(rows.front(), (ProfileRow{"Compression Mode", "Free"}));
    EXPECT_EQ(Value(rows, "Resize"), "No");
    EXPECT_EQ(Value(rows, "Rotate"), "clockwise by 90°");
    EXPECT_EQ(Value(rows, "Color Levels"), "+10 R  -5 G  0 B");
    EXPECT_EQ(Value(rows, "Brightness"), "+20");
    EXPECT_EQ(Value(rows, "Filter"), "Noise Removing");
    EXPECT_EQ(Value(rows, "Filter parameters"), "40 (Radius: 7)");
    // Levels show as 101 minus the stored value: 71 gives 30 and 61 gives 40.
    EXPECT_EQ(Value(rows, "Luma Compression Level"), "30");
    EXPECT_EQ(Value(rows, "Chroma Compression Level"), "40");
    EXPECT_EQ(Value(rows, "Detail Quality Equalizer"), "1 | -2 | 3 | 0 | 5");
    EXPECT_EQ(Value(rows, "EXIF Data"), "Keep");
    EXPECT_EQ(Value(rows, "Text Comment"), "Keep, add own comment");
    EXPECT_EQ(Value(rows, "Own Text Comment"), "\"holiday\"");
    // Of bits 2 to 15, only 2 and 13 are set, so they are listed as kept and the rest as removed.
    EXPECT_EQ(Value(rows, "JPEG metadata (APPn)"), "Keep: 2,13  Remove: 3,4,5,6,7,8,9,10,11,12,14,15");
    EXPECT_EQ(Value(rows, "Horizontal Resolution, dpi"), "<absent>") << "bit 14 is off by default";
    // Modifications are listed from the last to the first.
    std::vector<QString> order;
    for (const ProfileRow& row : rows)
        if (row.Name == "Brightness" || row.Name == "Color Levels")
            order.push_back(row.Name);
    // Brightness was added first and Color Levels last, so Color Levels is listed before it.
    EXPECT_EQ(order, (std::vector<QString>{"Color Levels", "Brightness"}));

    // Without the mode bit the target row depends on the target bit alone, and is relative.
    TJPEGProfile target = Sample();
    // Clearing the mode bit removes the mode row; the target row then appears whenever
    // kMatchTarget is set.
    target.MatchMask &= ~vantorel::kMatchCompressionMode;
    target.CompressionMode = 1;
    target.TargetFileSize = 120;
    const auto targetRows = vantorel::ProfileRows(target, true);
    EXPECT_EQ(Value(targetRows, "Compression Mode"), "<absent>");
    EXPECT_EQ(Value(targetRows, "Target File Size"), "120 Kbytes");
    // With CompressionMode 1, the level row is marked as relative.
    EXPECT_EQ(Value(targetRows, "Luma Compression Level"), "30 (relative)");
    // With true as the second argument, Resize reads "Yes", against "No" above.
    EXPECT_EQ(Value(targetRows, "Resize"), "Yes");
    target.MatchMask &= ~vantorel::kMatchTarget;
    EXPECT_EQ(Value(vantorel::ProfileRows(target, true), "Target File Size"), "<absent>");

    // Lossless shows no equaliser control, no levels of the base area and no resize.
    TJPEGProfile lossless = Sample();
    lossless.CompressionMode = 2;
    const auto losslessRows = vantorel::ProfileRows(lossless, false);
    EXPECT_EQ(Value(losslessRows, "Compression Mode"), "Lossless");
    for (const char* absent : {"Equalizer control", "Resize", "Luma Compression Level", "Filter", "Colors"})
        EXPECT_EQ(Value(losslessRows, absent), "<absent>") << absent;
}

// Each test gets its own settings file in a fresh temporary folder, so the resampling history
// written by one test cannot reach another.
class ProfileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<vantorel::SettingsStore>(m_dir.filePath("settings.ini"));
    }
    // Collects the column-0 text of each top-level row, in order.
    static QStringList Names(const QTreeWidget& list) {
        QStringList names;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            names << list.topLevelItem(i)->text(0);
        return names;
    }
    QTemporaryDir m_dir;
    std::unique_ptr<vantorel::SettingsStore> m_store;
};

TEST_F(ProfileDialog, TheMaskTreeAndItsDefaults) {
    TJPEGProfile p = Sample();
    // Only the levels and mode bits are set, and the tree must start with exactly this mask.
    p.MatchMask = vantorel::kMatchLevels | vantorel::kMatchCompressionMode;
    vantorel::TProfileForm form(p, *m_store);
    EXPECT_EQ(form.Pages().currentIndex(), 0);
    EXPECT_EQ(form.TreeMask(), p.MatchMask);
    EXPECT_TRUE(Names(form.Parameters()).contains("Compression Mode"));
    // Unchecking "Compression mode" and going back to General drops its row.
    form.Pages().setCurrentIndex(1);
    // Item 20 is the mode bit here. Unchecking it on the mask page and returning to General
    // rebuilds the list without the mode row.
    form.ToggleMaskItem(20);
    form.Pages().setCurrentIndex(0);
    EXPECT_FALSE(Names(form.Parameters()).contains("Compression Mode"));
    form.Pages().setCurrentIndex(1);
    // Restore defaults replaces the tree's mask with 0x1FBF7F, and accept returns that same value
    // in the profile.
    form.findChild<QPushButton*>("RestoreDefaultsBtn")->click();
    EXPECT_EQ(form.TreeMask(), 0x1FBF7Fu);
    form.accept();
    EXPECT_EQ(form.Result().MatchMask, 0x1FBF7Fu);
    // Four headings with 11, 3, 3 and 2 items.
    ASSERT_EQ(form.MaskTree().topLevelItemCount(), 4);
    EXPECT_EQ(form.MaskTree().topLevelItem(0)->childCount(), 11);
    // Under the fourth heading, the first item groups several image modifications under one entry.
    EXPECT_EQ(form.MaskTree().topLevelItem(3)->child(0)->text(0), "Brightness, Color Levels, Saturation, ...");
}

TEST_F(ProfileDialog, TheSizeGroupChoosesFromTheHistoryAndOkRewritesIt) {
    vantorel::ResamplingEntry older;
    // One older history group, 640 pixels wide, is stored before the dialog opens.
    older.WUnits = older.HUnits = 0;
    older.Width = 640;
    vantorel::SaveResamplingHistory(*m_store, {older});

    TJPEGProfile p = Sample();
    p.ResamplingWidth = 1024;
    p.ResamplingMethod = 3;
    p.ResamplingFidLevel = 256;
    p.KeepAspect = 1;
    {
        vantorel::TProfileForm form(p, *m_store);
        EXPECT_TRUE(form.SizeBox().isChecked());
        // Three entries: the profile's own 1024 group sits at index 1, ahead of the stored 640 at
        // index 2.
        ASSERT_EQ(form.SizeList().count(), 3);
        EXPECT_EQ(form.SizeList().currentIndex(), 1) << "the profile's own group, newest";
        EXPECT_EQ(form.SizeList().itemText(1), "Resized Image Width:1024 pixels {Bicubic HQ VF}");
        // The stored history is rewritten only on accept.
        EXPECT_EQ(vantorel::LoadResamplingHistory(*m_store).size(), 1u) << "nothing written before OK";
        form.SizeList().setCurrentIndex(2); // the older 640
        form.accept();
        EXPECT_EQ(form.Result().ResamplingWidth, 640);
        // After accept, the store holds two groups, with the chosen one moved to the end as the
        // newest.
        const auto history = vantorel::LoadResamplingHistory(*m_store);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history.back().Width, 640) << "the chosen group is the newest";
    }
    {
        vantorel::TProfileForm form(p, *m_store);
        // With the size box unchecked, accept returns zero width and height.
        form.SizeBox().setChecked(false);
        EXPECT_EQ(Names(form.Parameters()).indexOf("Resize") >= 0 ? "present" : "absent", std::string("present"));
        form.accept();
        EXPECT_EQ(form.Result().ResamplingWidth + form.Result().ResamplingHeight, 0) << "no resizing";
    }
    // A Lossless profile with the mode bit leaves nothing to resize.
    p.CompressionMode = 2;
    vantorel::TProfileForm lossless(p, *m_store);
    EXPECT_FALSE(lossless.SizeGroup().isEnabled());
}

} // namespace

// The preferences dialog edits a copy: what OK gives back, page by page.
namespace {

// Each block opens a fresh dialog on the same stored preferences, so edits in one block never
// reach the next.
TEST(PrefsDialog, OkReturnsTheControlsAndTheTree) {
    testsupport::EnsureGuiApplication();
    vantorel::Preferences stored;
    stored.ComprDelay = 1500;
    stored.InitComprParams = 2;
    stored.NameDefProfile = "Gone"; // no longer in the folder
    stored.ImageBrowseDirection = 1;
    const QStringList profiles{"Web", "Archive"};
    {
        vantorel::TPrefsForm form(stored, profiles, {});
        EXPECT_TRUE(form.ProfileRadio().isChecked());
        // "Gone" is not among the profiles, so the list shows no selection, and accept gives
        // InitComprParams 0 instead of the stored 2.
        EXPECT_EQ(form.ProfileList().currentIndex(), -1) << "a missing profile shows no entry";
        EXPECT_EQ(form.Delay().value(), 1500);
        form.accept();
        EXPECT_EQ(form.Result().ComprDelay, 1500);
        EXPECT_EQ(form.Result().InitComprParams, 0);
    }
    {
        vantorel::TPrefsForm form(stored, profiles, {});
        // Index 3 is "Archive", so the profile names come after two leading entries.
        form.ProfileList().setCurrentIndex(3); // "Archive"
        // The controls clamp out-of-range values: 500 comes back as 100 and 0 as 1.
        form.MaxAttempts().setValue(500);      // beyond its range
        form.MaxDiff().setValue(0);
        // These clicks change the option states read below. Accept turns them into InitWindowSize
        // 2, InitImagesArrangement 2 and a browse direction of −1 instead of the stored 1.
        form.ClickOption(6);  // "Maximized"
        form.ClickOption(13); // dragging direction
        form.ClickOption(4);  // "Result only"
        EXPECT_EQ(form.OptionState(6), 3);
        EXPECT_EQ(form.OptionState(5), 2);
        EXPECT_EQ(form.OptionState(13), 0);
        // A pasted control-page address leaves the ID.
        form.SharingId().setText("https://share.example/1/AbCdEfGh_ctr.htm");
        EXPECT_EQ(form.SharingId().text(), "abcdefgh");
        EXPECT_TRUE(form.ControlPageButton().isEnabled());
        form.accept();
        const vantorel::Preferences& p = form.Result();
        EXPECT_EQ(p.InitComprParams, 2);
        EXPECT_EQ(p.NameDefProfile, "Archive");
        EXPECT_EQ(p.ComprRatioMaxNumAppr, 100);
        EXPECT_EQ(p.ComprRatioMaxDiff, 1);
        EXPECT_EQ(p.InitWindowSize, 2);
        EXPECT_EQ(p.ImageBrowseDirection, -1);
        EXPECT_EQ(p.InitImagesArrangement, 2);
        EXPECT_EQ(p.SharingUserID, "abcdefgh");
    }
    {
        vantorel::TPrefsForm form(stored, profiles, {});
        // The mode radio swaps which list is enabled, and mode index 2 comes back as
        // InitComprParams 4.
        form.ModeRadio().setChecked(true);
        EXPECT_TRUE(form.ModeList().isEnabled());
        EXPECT_FALSE(form.ProfileList().isEnabled());
        form.ModeList().setCurrentIndex(2);
        // An ID taken as "short" leaves the button disabled, and accept stores an empty ID.
        form.SharingId().setText("https://share.example/1/short_ctr.htm");
        EXPECT_FALSE(form.ControlPageButton().isEnabled());
        form.accept();
        EXPECT_EQ(form.Result().InitComprParams, 4);
        EXPECT_EQ(form.Result().SharingUserID, "");
    }
}

} // namespace
