// The batch dialogs: the options dialog's checks at OK, its example name, enabling rules and the
// record it reads back; the log window's lines; the progress window's counts and close query.
#include "TBatchOptionsForm.h"
#include "TBatchProgressForm.h"
#include "TLogForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using vantorel::TBatchOptionsForm;
using vantorel::TBatchProcOptions;

// A profile folder with two real profiles and a source folder, both in a temporary folder.
class BatchOptionsTest : public ::testing::Test {
protected:
    // Writes "Fine.jcp" and "Web.jcp", each holding only a "[Profile]" line, into the temporary
    // folder. The photo folder itself is never created.
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"Fine", "Web"}) {
            QFile file(ProfileFolder() + "/" + name + ".jcp");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Profile]\n");
        }
    }
    QString ProfileFolder() const { return m_dir.path(); }
    QString SourceFolder() const { return m_dir.path() + "/photos/"; }
    QString FirstFile() const { return SourceFolder() + "photo.jpg"; }
    // A record that passes every check: a listed profile, results in another folder.
    TBatchProcOptions GoodRecord() const {
        TBatchProcOptions o;
        o.BatchProfile = ProfileFolder() + "/Fine.jcp";
        // The destination differs from the source folder, so the same-names question is not asked.
        o.BatchDestFolder = "/results/";
        o.BatchDestFoldersList = "/results";
        o.BatchFNContOrig = true;
        return o;
    }
    // modes is passed to the dialog; the LoadingFallsBackToDefaults cases show it is how many
    // entries the "Modes" box holds.
    std::unique_ptr<TBatchOptionsForm> MakeForm(const TBatchProcOptions& o, int modes = 4) const {
        return std::make_unique<TBatchOptionsForm>(o, QStringList{"Fine", "Web"}, ProfileFolder(), SourceFolder(),
                                                   FirstFile(), modes);
    }
    // Looks up a dialog child by object name. EXPECT_NE reports the name of a widget that is not
    // found.
    template <class T> static T& Find(const TBatchOptionsForm& form, const char* name) {
        T* widget = form.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }

    QTemporaryDir m_dir;
};

// What the checks asked: the warnings in order, the overwrite question's count.
struct Asked {
    // Warnings are kept in the order the dialog gave them.
    QStringList Warnings;
    // Counts how many times the overwrite question was asked.
    int Questions = 0;
};

// Replaces the dialog's hooks so that no message box or folder browser opens. Warnings are
// recorded, each question is counted and answered with answer, and the folder browser acts as if
// cancelled.
void Record(TBatchOptionsForm& form, Asked& asked, bool answer) {
    form.Warn = [&asked](const QString& text) { asked.Warnings << text; };
    form.ConfirmOverwrite = [&asked, answer](const QString& text) {
        ++asked.Questions;
        // The question must start with a fixed header and a first numbered point, and end with the
        // proceed prompt.
        EXPECT_TRUE(text.startsWith("Source and resulting file names are identical. This may cause: \r\n\r\n1     "));
        EXPECT_TRUE(text.endsWith("\r\n\r\nWould you like to proceed?"));
        return answer;
    };
    form.ChooseFolder = [](const QString&) { return QString(); };
}

TEST_F(BatchOptionsTest, OkChecksStopAtTheFirstFailure) {
    const QString missing = ProfileFolder() + "/gone/Missing.jcp";
    // Each case gives an edit to the good record, the answer to the question, and what should
    // result: the warnings, the number of questions and whether OK closes the dialog.
    struct Case {
        const char* Name;
        std::function<void(TBatchProcOptions&)> Edit;
        bool Answer; // to the overwrite question
        QStringList Warnings;
        int Questions;
        bool Closes;
    };
    const Case cases[] = {
        // Each record also fails the checks after the one it is named for.
        {"no profile",
         [](TBatchProcOptions& o) {
             // This record also lacks a destination and an original name, yet only the profile
             // warning appears, so the checks stop at the first failure.
             o.BatchProfile.clear();
             o.BatchDestFolder.clear();
             o.BatchFNContOrig = false;
         },
         true,
         {"Compresssion profile is not selected"},
         0,
         false},
        {"missing profile",
         [&](TBatchProcOptions& o) {
             // The path lies in a folder that does not exist, so loading the profile fails.
             o.BatchProfile = missing;
             o.BatchFNContOrig = false;
         },
         true,
         {"Cannot load file " + missing},
         0,
         false},
        {"names do not differ",
         [](TBatchProcOptions& o) { o.BatchFNContOrig = false; },
         true,
         {"Resulting file names will not differ"},
         0,
         false},
        {"a numeral makes names differ",
         [](TBatchProcOptions& o) {
             // Suffix kind 2, a numeral, makes every name unique even without the original name,
             // so OK closes with no warning.
             o.BatchFNContOrig = false;
             o.BatchFNSufType = 2;
         },
         true,
         {},
         0,
         true},
        {"same names, No", [](TBatchProcOptions& o) { o.BatchDestFolder.clear(); }, false, {}, 1, false},
        {"same names, Yes", [](TBatchProcOptions& o) { o.BatchDestFolder.clear(); }, true, {}, 1, true},
        {"same names without the original name, Yes",
         [](TBatchProcOptions& o) {
             // The destination is the source folder and names lack the original. The question is
             // asked first and, even after a Yes, the names warning still stops OK.
             o.BatchDestFolder.clear();
             o.BatchFNContOrig = false;
             o.BatchFNPrefType = 1;
             o.BatchFNPrefix = "photo";
         },
         true,
         {"Resulting file names will not differ"},
         1,
         false},
        {"same names for a web batch",
         [](TBatchProcOptions& o) {
             // For a web batch, neither the same-names question nor the names check is raised, and
             // OK closes.
             o.BatchDestFolder.clear();
             o.BatchFNContOrig = false;
             o.BatchToWeb = true;
         },
         true,
         {},
         0,
         true},
        {"a web batch one picture at a time",
         [](TBatchProcOptions& o) {
             // Mode 3, one picture at a time, cannot be combined with a web batch.
             o.BatchToWeb = true;
             o.BatchUIMode = 3;
         },
         true,
         {"Pictures processed one by one cannot be sent to the web: choose another interface"},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchProcOptions record = GoodRecord();
        c.Edit(record);
        auto form = MakeForm(record);
        Asked asked;
        Record(*form, asked, c.Answer);
        // The choices are read before the click so the test can show that a failed OK leaves every
        // control as it was.
        const TBatchProcOptions before = form->ReadOptions();
        Find<QPushButton>(*form, "OkButton").click();
        EXPECT_EQ(asked.Warnings, c.Warnings);
        EXPECT_EQ(asked.Questions, c.Questions);
        // The dialog is Accepted only in the cases marked Closes.
        EXPECT_EQ(form->result() == QDialog::Accepted, c.Closes);
        const TBatchProcOptions after = form->ReadOptions();
        EXPECT_EQ(after.BatchDestFolder, before.BatchDestFolder) << "the choices stay as they were";
        EXPECT_EQ(after.BatchProfile, before.BatchProfile);
        EXPECT_EQ(after.BatchFNContOrig, before.BatchFNContOrig);
        // Options() is the record of a successful OK, else the record given.
        EXPECT_EQ(form->Options().BatchProfile, c.Closes ? before.BatchProfile : record.BatchProfile);
        // The source folder is filled in only on a successful OK, from the folder given to the
        // constructor.
        EXPECT_EQ(form->Options().BatchSrcFolder, c.Closes ? SourceFolder() : QString());
    }
}

TEST_F(BatchOptionsTest, OtherWithoutAFolderAsksForOneAndThenWarns) {
    TBatchProcOptions record = GoodRecord();
    record.BatchDestFolder.clear();
    record.BatchDestFoldersList.clear();
    auto form = MakeForm(record);
    Asked asked;
    Record(*form, asked, true);
    QStringList starts;
    form->ChooseFolder = [&starts](const QString& start) {
        starts << start;
        return QString(); // cancelled
    };
    // Checking Other with no folder calls ChooseFolder at once, starting at the source folder.
    // Here it returns empty, as if cancelled.
    Find<QRadioButton>(*form, "DestOther").setChecked(true);
    EXPECT_EQ(starts, QStringList{SourceFolder()}) << "selecting Other with no folder opens the browser at once";
    // After the cancelled browse the destination is still empty, so the check fails with the
    // folder warning.
    EXPECT_FALSE(form->CheckOptions());
    EXPECT_EQ(asked.Warnings, QStringList{"Destination folder is not selected"});

    // The chosen "/picked" is stored with a trailing slash, as "/picked/".
    form->ChooseFolder = [](const QString&) { return QString("/picked"); };
    Find<QToolButton>(*form, "DestBrowse").click();
    EXPECT_TRUE(form->CheckOptions());
    EXPECT_EQ(form->Options().BatchDestFolder, "/picked/");
}

TEST_F(BatchOptionsTest, ExampleFollowsEveryChange) {
    TBatchProcOptions record = GoodRecord();
    record.BatchFNPrefType = 2;
    record.BatchFNPrefInitN = 7;
    record.BatchFNLeadZeroes = true;
    record.BatchFNLeadZeroesN = 3;
    record.BatchFNSufType = 1;
    record.BatchFNSuffix = "_web";
    auto form = MakeForm(record);
    const QLabel& example = Find<QLabel>(*form, "Example");
    // Number 7 padded to 3 digits gives "007", then "filename", the "_web" suffix and ".jpg".
    EXPECT_EQ(form->ExampleText(), "007filename_web.jpg") << "the destination folder plays no part";
    EXPECT_EQ(example.text(), "007filename_web.jpg");

    // The steps build on one another. For example, "121.jpg" is prefix number 12 followed by a
    // numeral suffix at its default of 1, and dropping the prefix then leaves "1.jpg".
    const std::pair<std::function<void()>, QString> steps[] = {
        {[&] { Find<QSpinBox>(*form, "LeadDigits").setValue(5); }, "00007filename_web.jpg"},
        {[&] { Find<QLineEdit>(*form, "SuffixText").setText("-s"); }, "00007filename-s.jpg"},
        {[&] { Find<QCheckBox>(*form, "LeadZeroes").setChecked(false); }, "7filename-s.jpg"},
        {[&] { Find<QSpinBox>(*form, "PrefixNumber").setValue(12); }, "12filename-s.jpg"},
        {[&] { Find<QCheckBox>(*form, "ContainsOriginal").setChecked(false); }, "12-s.jpg"},
        {[&] { Find<QComboBox>(*form, "SuffixKind").setCurrentIndex(2); }, "121.jpg"},
        {[&] { Find<QComboBox>(*form, "PrefixKind").setCurrentIndex(0); }, "1.jpg"},
    };
    // After each step, the shown label must already hold the new example, with no further call.
    for (const auto& [step, expected] : steps) {
        step();
        EXPECT_EQ(example.text(), expected);
    }
}

TEST_F(BatchOptionsTest, ControlsFollowTheKindsAndTheDestination) {
    auto form = MakeForm(GoodRecord());
    auto& prefix = Find<QComboBox>(*form, "PrefixKind");
    auto& suffix = Find<QComboBox>(*form, "SuffixKind");
    auto& zeroes = Find<QCheckBox>(*form, "LeadZeroes");
    auto& other = Find<QRadioButton>(*form, "DestOther");
    auto& source = Find<QRadioButton>(*form, "DestSource");
    struct Case {
        int Prefix, Suffix;
        bool Zeroes, Other;
        // Expected: prefix text, prefix number, suffix text, suffix number, zeroes box, digits, folders
        bool PText, PNumber, SText, SNumber, ZeroesOn, Digits, Folders;
    };
    // The rows show the rules: a text field is enabled for kind 1 and a number for kind 2. The
    // zeroes box is enabled when either kind is 2, the digits only when the box is also checked,
    // and the folder list and browse button only with Other.
    const Case cases[] = {
        {0, 0, true, true, false, false, false, false, false, false, true},
        {1, 0, true, false, true, false, false, false, false, false, false},
        {2, 1, false, true, false, true, true, false, true, false, true},
        {2, 0, true, true, false, true, false, false, true, true, true},
        {0, 2, true, false, false, false, false, true, true, true, false},
        {1, 1, true, true, true, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Prefix << "/" << c.Suffix << " zeroes " << c.Zeroes << " other "
                                        << c.Other);
        // Kinds, zeroes and destination are set in this order before checking; each row starts
        // from the state the previous row left.
        prefix.setCurrentIndex(c.Prefix);
        suffix.setCurrentIndex(c.Suffix);
        zeroes.setChecked(c.Zeroes);
        (c.Other ? other : source).setChecked(true);
        EXPECT_EQ(Find<QLineEdit>(*form, "PrefixText").isEnabled(), c.PText);
        EXPECT_EQ(Find<QLabel>(*form, "PrefixTextLabel").isEnabled(), c.PText);
        EXPECT_EQ(Find<QSpinBox>(*form, "PrefixNumber").isEnabled(), c.PNumber);
        EXPECT_EQ(Find<QLabel>(*form, "PrefixNumberLabel").isEnabled(), c.PNumber);
        EXPECT_EQ(Find<QLineEdit>(*form, "SuffixText").isEnabled(), c.SText);
        EXPECT_EQ(Find<QLabel>(*form, "SuffixTextLabel").isEnabled(), c.SText);
        EXPECT_EQ(Find<QSpinBox>(*form, "SuffixNumber").isEnabled(), c.SNumber);
        EXPECT_EQ(Find<QLabel>(*form, "SuffixNumberLabel").isEnabled(), c.SNumber);
        EXPECT_EQ(zeroes.isEnabled(), c.ZeroesOn);
        EXPECT_EQ(Find<QSpinBox>(*form, "LeadDigits").isEnabled(), c.Digits);
        EXPECT_EQ(Find<QLabel>(*form, "DigitsLabel").isEnabled(), c.Digits);
        EXPECT_EQ(Find<QComboBox>(*form, "DestFolders").isEnabled(), c.Folders);
        EXPECT_EQ(Find<QToolButton>(*form, "DestBrowse").isEnabled(), c.Folders);
    }
}

TEST_F(BatchOptionsTest, RecordRoundTrip) {
    TBatchProcOptions record;
    QStringList folders;
    // Twenty-two folders, "/data/f00" to "/data/f21", are stored as one newline-separated string.
    for (int i = 0; i < 22; ++i)
        folders << QString::asprintf("/data/f%02d", i);
    record.BatchDestFolder = "/data/f00/";
    record.BatchDestFoldersList = folders.join('\n');
    record.BatchProfile = "/elsewhere/Custom.jcp";
    record.BatchFNContOrig = true;
    record.BatchFNPrefType = 1;
    record.BatchFNPrefix = "web-";
    record.BatchFNSufType = 2;
    // The suffix text is kept even though suffix kind 2 does not use it.
    record.BatchFNSuffix = "unused";
    record.BatchFNPrefInitN = 5;
    record.BatchFNSufInitN = 300;
    record.BatchFNLeadZeroes = true;
    record.BatchFNLeadZeroesN = 6;
    record.BatchUIMode = 2;
    record.BatchMinGain = 7;
    record.BatchRemoveLocation = true;
    // The dialog has no control for this field, so it is not read back.
    record.BatchWebID = "not the dialog's";
    auto form = MakeForm(record);

    EXPECT_TRUE(Find<QRadioButton>(*form, "DestOther").isChecked());
    auto& list = Find<QComboBox>(*form, "DestFolders");
    EXPECT_EQ(list.count(), 22) << "the saved folder is the first entry, not a new one";
    // The saved "/data/f00/" is shown without its trailing slash and matched to the existing first
    // entry.
    EXPECT_EQ(list.currentText(), "/data/f00");
    EXPECT_EQ(list.toolTip(), "/data/f00");
    EXPECT_EQ(list.maxVisibleItems(), 11);
    auto& profiles = Find<QComboBox>(*form, "Profiles");
    // The profile outside the profile folder is listed by full path at index 0, ahead of "Fine"
    // and "Web".
    EXPECT_EQ(profiles.count(), 3);
    EXPECT_EQ(profiles.currentIndex(), 0);

    QString browsedFrom;
    form->ChooseFolder = [&browsedFrom](const QString& start) {
        browsedFrom = start;
        return QString("/data/new");
    };
    Find<QToolButton>(*form, "DestBrowse").click();
    // Browsing starts at the folder currently shown.
    EXPECT_EQ(browsedFrom, "/data/f00");
    EXPECT_EQ(list.toolTip(), "/data/new");

    TBatchProcOptions read = form->ReadOptions();
    EXPECT_EQ(read.BatchSrcFolder, SourceFolder());
    EXPECT_EQ(read.BatchDestFolder, "/data/new/");
    // Adding "/data/new" makes 23 entries; keeping 20 keeps the new one plus f00..f18 and drops
    // f19..f21.
    EXPECT_EQ(read.BatchDestFoldersList, (QStringList{"/data/new"} + folders.mid(0, 19)).join('\n'))
        << "at most 20 folders: the last ones go";
    EXPECT_EQ(read.BatchProfile, "/elsewhere/Custom.jcp");
    EXPECT_TRUE(read.BatchFNContOrig);
    EXPECT_EQ(read.BatchFNPrefType, 1);
    EXPECT_EQ(read.BatchFNPrefix, "web-");
    EXPECT_EQ(read.BatchFNSufType, 2);
    EXPECT_EQ(read.BatchFNSuffix, "unused");
    EXPECT_EQ(read.BatchFNPrefInitN, 5);
    EXPECT_EQ(read.BatchFNSufInitN, 300);
    EXPECT_TRUE(read.BatchFNLeadZeroes);
    EXPECT_EQ(read.BatchFNLeadZeroesN, 6);
    EXPECT_EQ(read.BatchUIMode, 2);
    EXPECT_EQ(read.BatchMinGain, 7);
    EXPECT_TRUE(read.BatchRemoveLocation);
    EXPECT_EQ(read.BatchWebID, "") << "reading starts from a fresh record";
    // Unchecked, the gain is off whatever the number says.
    Find<QCheckBox>(*form, "MinGain").setChecked(false);
    EXPECT_FALSE(Find<QSpinBox>(*form, "MinGainPercent").isEnabled());
    // With the box unchecked the gain reads as -1, although 7 was loaded.
    EXPECT_EQ(form->ReadOptions().BatchMinGain, -1);

    // A folder chosen from further down the list comes to the top.
    list.setCurrentIndex(4);
    // The list is now "/data/new", f00, f01, f02, f03…, so index 4 is "/data/f03". It moves to the
    // top and the list still holds 20 entries.
    emit list.activated(4);
    EXPECT_EQ(list.itemText(0), "/data/f03");
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.count(), 20);

    // Index 2 is "Web", after the custom entry and "Fine". A listed profile is read back as a path
    // inside the profile folder.
    profiles.setCurrentIndex(2);
    Find<QRadioButton>(*form, "DestSource").setChecked(true);
    read = form->ReadOptions();
    EXPECT_EQ(read.BatchProfile, ProfileFolder() + "/Web.jcp");
    EXPECT_EQ(read.BatchDestFolder, "");
    // The 20 entries are joined by 19 newlines.
    EXPECT_EQ(read.BatchDestFoldersList.count('\n'), 19) << "the list is kept with Source";
}

TEST_F(BatchOptionsTest, LoadingFallsBackToDefaults) {
    struct Case {
        const char* Name;
        QString Profile;
        int Modes;
        int Mode;
        int ProfileIndex;
        int ModeIndex;
        int ModeCount;
    };
    // No profile leaves none selected. A listed base name selects that entry wherever its folder
    // is. A bare unlisted name selects nothing. An unlisted path is inserted at index 0. A mode
    // beyond the modes given falls back to index 0; for example, mode 3 with 3 modes.
    const Case cases[] = {
        {"no profile", "", 4, 3, -1, 3, 4},
        {"a listed name anywhere", "/other/place/Web.jcp", 4, 1, 1, 1, 4},
        {"an unlisted name without a folder", "Unknown", 3, 3, -1, 0, 3},
        {"an unlisted path", "/p/Unknown.jcp", 2, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The number fields are 0, and reading back gives 1, 1 and 4, so the dialog's own defaults
        // are kept in place of zeros.
        TBatchProcOptions record; // numbers 0: the dialog's defaults stay
        record.BatchProfile = c.Profile;
        record.BatchUIMode = static_cast<std::uint8_t>(c.Mode);
        auto form = MakeForm(record, c.Modes);
        EXPECT_TRUE(Find<QRadioButton>(*form, "DestSource").isChecked());
        EXPECT_EQ(Find<QComboBox>(*form, "Profiles").currentIndex(), c.ProfileIndex);
        const auto& modes = Find<QComboBox>(*form, "Modes");
        EXPECT_EQ(modes.count(), c.ModeCount);
        EXPECT_EQ(modes.currentIndex(), c.ModeIndex);
        // The tooltip of the mode box shows the selected mode's text.
        EXPECT_EQ(modes.toolTip(), modes.currentText());
        const TBatchProcOptions read = form->ReadOptions();
        EXPECT_EQ(read.BatchFNPrefInitN, 1);
        EXPECT_EQ(read.BatchFNSufInitN, 1);
        EXPECT_EQ(read.BatchFNLeadZeroesN, 4);
        EXPECT_EQ(read.BatchDestFolder, "");
        // The profile reads back empty exactly when no entry is selected.
        EXPECT_EQ(read.BatchProfile.isEmpty(), c.ProfileIndex < 0);
    }
}

TEST_F(BatchOptionsTest, BrowsedProfileReplacesTheEarlierOne) {
    TBatchProcOptions record = GoodRecord();
    record.BatchProfile.clear();
    auto form = MakeForm(record);
    auto& profiles = Find<QComboBox>(*form, "Profiles");
    // A listed base name is selected without being added. An unlisted path is inserted first and
    // takes the place of an earlier browsed entry. A cancel changes nothing.
    const std::pair<QString, QStringList> choices[] = {
        {"/x/Web.jcp", {"Fine", "Web"}}, // a listed name is selected, wherever the file is
        {"/x/Mine.jcp", {"/x/Mine.jcp", "Fine", "Web"}},
        {"/y/Yours.jcp", {"/y/Yours.jcp", "Fine", "Web"}},
        {"", {"/y/Yours.jcp", "Fine", "Web"}}, // cancelled
    };
    // The entry expected to be selected after each step, in the same order as choices.
    const QString expectedSelection[] = {"Web", "/x/Mine.jcp", "/y/Yours.jcp", "/y/Yours.jcp"};
    int step = 0;
    for (const auto& [chosen, entries] : choices) {
        SCOPED_TRACE(chosen.toStdString());
        // chosen is captured by value so the hook keeps its own copy for the step.
        form->ChooseProfile = [chosen] { return chosen; };
        Find<QToolButton>(*form, "ProfileBrowse").click();
        QStringList items;
        for (int i = 0; i < profiles.count(); ++i)
            items << profiles.itemText(i);
        EXPECT_EQ(items, entries);
        EXPECT_EQ(profiles.currentText(), expectedSelection[step++]);
    }
}

TEST(LogForm, CaptionAndLines) {
    testsupport::EnsureGuiApplication();
    const QStringList errors{"/photos/a.jpg: Cannot load file", "/photos/b b.jpg: not a picture"};
    // The arguments are 1 error, 2 processed and 3 in all, as the caption shows.
    vantorel::TLogForm form(1, 2, 3, errors);
    EXPECT_EQ(form.CaptionLine(),
              "1 errors encountered during batch processing.\r\nSuccessfully processed 2 image(s) of 3");
    // Lines are joined with "\n", while the caption uses "\r\n".
    EXPECT_EQ(form.Lines(), "/photos/a.jpg: Cannot load file\n/photos/b b.jpg: not a picture");
    EXPECT_EQ(form.windowTitle(), "Vantorel");
}

TEST(ProgressForm, CountsAndCloseQuery) {
    testsupport::EnsureGuiApplication();
    vantorel::TBatchProgressForm form;
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form.windowType(), Qt::Tool);
    // Before any progress, the elapsed time shows "0" and the estimate "?".
    EXPECT_EQ(form.ElapsedText(), "0");
    EXPECT_EQ(form.EstimateText(), "?");

    vantorel::TBatchProcProgress progress;
    progress.FileIndex = 3;
    progress.FileCount = 12;
    progress.Percent = 25;
    progress.SourceFile = "/photos/trip/beach.jpg";
    progress.ResultFile = "/results/trip/beach_web.jpg";
    form.ShowProgress(progress);
    EXPECT_EQ(form.CountText(), "3 file(s) of 12");
    // After a first report at 25 percent, an estimate can be shown.
    EXPECT_NE(form.EstimateText(), "?");
    // Only the file name of the source is shown, and the result's folder without a trailing slash.
    EXPECT_EQ(form.findChild<QLabel*>("SourceName")->text(), "beach.jpg");
    EXPECT_EQ(form.findChild<QLabel*>("ResultFolder")->text(), "/results/trip");

    int stops = 0;
    int questions = 0;
    bool answer = false;
    form.OnStop = [&stops] { ++stops; };
    // answer is read at each close, so the test can change it between the two attempts.
    form.ConfirmStop = [&] {
        ++questions;
        return answer;
    };
    form.show();
    // While running, a close asks first, and a No keeps the window open without calling OnStop.
    EXPECT_FALSE(form.close()) << "running: No keeps the window";
    EXPECT_EQ(stops, 0);
    answer = true;
    // A Yes closes the window and calls OnStop once.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(stops, 1) << "a confirmed close stops the run";
    EXPECT_EQ(questions, 2);

    vantorel::TBatchProgressForm finished;
    finished.ConfirmStop = [&] {
        ++questions;
        return false;
    };
    finished.OnStop = [&stops] { ++stops; };
    finished.show();
    // After Finish, closing neither asks nor calls OnStop, so both counts stay where they were.
    finished.Finish();
    EXPECT_TRUE(finished.close());
    EXPECT_EQ(questions, 2) << "a finished run closes without asking";
    EXPECT_EQ(stops, 1);
}

} // namespace
