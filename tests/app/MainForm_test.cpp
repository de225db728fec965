// The main window on the offscreen platform: the whole road of an image (open, live
// recompression, save), the saving rules and questions, incoming files, the command states, and
// the hand-over between two running programs.
#include "CompressionPanel.h"
#include "CorrectionPanel.h"
#include "HelpWindow.h"
#include "InfoCBox.h"
#include "InstanceHandOver.h"
#include "PrefilterPanel.h"
#include "ProfileText.h"
#include "SettingsStore.h"
#include "StatusFigures.h"
#include "StatusLamps.h"
#include "StatusProgress.h"
#include "TJPEGImage.h"
#include "TMainForm.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <map>
#include <optional>

#include "MainFormFixture.h"

namespace {

TEST_F(MainForm, TheWholeRoadOfOneImage) {
    const QString source = WriteJpeg("road.jpg", 640, 480);
    vantorel::TImageForm* f = OpenThroughDialog(source);
    ASSERT_NE(f, nullptr);
    const int first = f->Document().ResultSize();
    const int jobs = f->Document().JobsStarted();
    // A level change recompresses after the delay, once.
    m_form->ComprPanel().Lum().Slider->setValue(80);
    m_form->ComprPanel().Lum().Slider->setValue(85);
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(f->Document().JobsStarted(), jobs + 1);
    EXPECT_LT(f->Document().ResultSize(), first);
    m_form->IdleHandler();
    EXPECT_TRUE(m_form->Action("FileSaveAction")->isEnabled());
    // Saving writes the result over the source after the overwrite question.
    m_form->FileSaveActionExecute();
    EXPECT_EQ(m_dialogs->Asked, QStringList{"ConfirmOverwrite"});
    const auto saved = testsupport::ReadFileBytes(source.toStdString());
    EXPECT_EQ(static_cast<int>(saved.size()), f->Document().ResultSize());
    EXPECT_EQ(testsupport::DecodeWithLibjpeg(saved).size(), QSize(640, 480));
    EXPECT_TRUE(f->Document().Saved);
    // Later saves in the same window do not ask again.
    m_form->ComprPanel().Lum().Slider->setValue(60);
    ASSERT_TRUE(Settled(f));
    m_form->FileSaveActionExecute();
    EXPECT_EQ(m_dialogs->Asked.size(), 1);
}

TEST_F(MainForm, SavingRulesForBitmapsPastedAndCommandLineImages) {
    // A BMP opened through the dialog is saved beside it as .jpg, without a question.
    const QString bmp = Path("shot.bmp");
    ASSERT_TRUE(testsupport::MakePicture(200, 150, testsupport::PictureKind::kGradient).save(bmp, "BMP"));
    QFile::copy(bmp, Path("shot.jpg")); // an unrelated file of that name: replaced after a question
    vantorel::TImageForm* f = OpenThroughDialog(bmp);
    ASSERT_NE(f, nullptr);
    m_form->FileSaveActionExecute();
    EXPECT_EQ(m_dialogs->Asked, QStringList{"The file " + Path("shot.jpg") + " already exists."});
    m_dialogs->Asked.clear();
    m_form->FileSaveActionExecute(); // the result saved before: no question
    EXPECT_TRUE(m_dialogs->Asked.isEmpty());
    EXPECT_TRUE(m_dialogs->SaveSuggestions.isEmpty());
    EXPECT_EQ(testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Path("shot.jpg").toStdString())).size(),
              QSize(200, 150));

    // A file from the command line has no file of its own: Save goes to Save As. a.jpeg saved as
    // b.jpg is written as b.jpeg, in a folder that did not exist.
    const QString a = WriteJpeg("a.jpeg");
    m_form->QueueIncomingFiles({"file://" + QString(a).replace(" ", "%20")});
    m_form->IdleHandler();
    vantorel::TImageForm* g = m_form->ActiveImage();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(Settled(g));
    m_dialogs->SaveName = Path("new/deeper/b.jpg");
    m_form->FileSaveActionExecute();
    EXPECT_EQ(m_dialogs->SaveSuggestions, QStringList{"a.jpeg"});
    EXPECT_TRUE(QFileInfo::exists(Path("new/deeper/b.jpeg")));
    EXPECT_FALSE(QFileInfo::exists(Path("new/deeper/b.jpg")));
    EXPECT_EQ(g->Document().FileName(), Path("new/deeper/b.jpeg"));
    // The kept file date is the source's.
    EXPECT_EQ(QFileInfo(Path("new/deeper/b.jpeg")).lastModified().toSecsSinceEpoch(),
              QFileInfo(a).lastModified().toSecsSinceEpoch());

    // A pasted picture is NoName<counter>; its Save goes to Save As with that name.
    const int counter = m_form->NewImageCounter();
    vantorel::TImageForm* p =
        m_form->CreateImageWindowFromBitmap(testsupport::MakePicture(100, 80, testsupport::PictureKind::kNoise));
    ASSERT_TRUE(Settled(p));
    EXPECT_EQ(p->Document().FileName(), QString("NoName%1").arg(counter));
    m_dialogs->SaveName.clear(); // cancelled: nothing written
    m_form->FileSaveActionExecute();
    EXPECT_EQ(m_dialogs->SaveSuggestions.last(), QString("NoName%1").arg(counter));
    EXPECT_FALSE(p->Document().Saved);
}

TEST_F(MainForm, AWriteErrorKeepsTheResultUnsavedAndCloseAfterSavingCloses) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("c.jpg"));
    ASSERT_NE(f, nullptr);
    // The target's folder is taken by a file: the folder cannot be made.
    QFile blocker(Path("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_dialogs->SaveName = Path("taken/x.jpg");
    m_form->FileSaveAsActionExecute();
    ASSERT_EQ(m_dialogs->Warnings.size(), 1);
    EXPECT_TRUE(m_dialogs->Warnings[0].startsWith("Cannot save file " + Path("taken/x.jpg")));
    EXPECT_FALSE(f->Document().Saved);

    m_form->Prefs().CloseAfterSaving = true;
    m_dialogs->SaveName = Path("closing.jpg");
    QPointer<QWidget> window = f;
    m_form->FileSaveAsActionExecute();
    EXPECT_TRUE(QFileInfo::exists(Path("closing.jpg")));
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(m_form->ImageWindows().isEmpty());
}

TEST_F(MainForm, ClosingAsksForUnsavedResultsOfTheRightWindow) {
    vantorel::TImageForm* pasted =
        m_form->CreateImageWindowFromBitmap(testsupport::MakePicture(120, 90, testsupport::PictureKind::kNoise));
    ASSERT_TRUE(Settled(pasted));
    const QString pastedName = pasted->Document().FileName();
    vantorel::TImageForm* other = OpenThroughDialog(WriteJpeg("d.jpg"));
    ASSERT_NE(other, nullptr);
    other->Document().Saved = true;
    ASSERT_EQ(m_form->ActiveImage(), other);
    // Cancel keeps everything open.
    m_dialogs->QuestionAnswer = vantorel::kInfoCancel;
    m_form->close();
    EXPECT_EQ(m_form->ImageWindows().size(), 2);
    // Yes on the pasted image (not the active one) shows Save As with its own name.
    m_dialogs->QuestionAnswer = vantorel::kInfoYes;
    m_dialogs->SaveName = Path("pasted.jpg");
    m_form->close();
    EXPECT_EQ(m_dialogs->SaveSuggestions.last(), pastedName);
    EXPECT_TRUE(QFileInfo::exists(Path("pasted.jpg")));
    EXPECT_TRUE(WaitFor([&] { return m_form->ImageWindows().isEmpty(); }));
}

TEST_F(MainForm, CommandStatesWithoutImagesAndTheAreaTabs) {
    m_form->IdleHandler();
    const QStringList enabled = {
        "FileOpenAction",      "FileBatchProcAction",    "FileExitAction",        "FileSelSourceAction",
        "FileAcquireAction",   "ModeCompressionAction",  "ModeCorrectionAction",  "OptCompAutAction",
        "OptCompCmdAction",    "EditAutoRotateAction",   "OptMaxOptAction",       "OptKeepDateAction",
        "HelpAboutAction",     "ViewLargeButtonsAction", "ViewShowTipsAction",    "ViewFlatBtnsAction",
        "ViewHighlightAction", "OptPrefsAction",         "HelpContentsAction",    "HelpGettingStartedAction",
        "HelpSupportAction",   "HelpFeedbackAction",     "HelpTellFriendsAction", "HelpWebSiteAction"};
    for (QAction* action : m_form->findChildren<QAction*>()) {
        if (action->objectName().isEmpty() || action->objectName() == "EditPasteAction")
            continue;
        EXPECT_EQ(action->isEnabled(), enabled.contains(action->objectName())) << action->objectName().toStdString();
    }
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("e.jpg"));
    ASSERT_NE(f, nullptr);
    m_form->IdleHandler();
    EXPECT_TRUE(m_form->Action("FileSaveAction")->isEnabled());
    EXPECT_TRUE(m_form->Action("ModeLosslessComprAction")->isEnabled());
    // Switching the compression tab to Selected also switches the prefilter tab, and back.
    auto* tabs = dynamic_cast<QTabBar*>(&m_form->ComprPanel().AreaTabs());
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(m_form->PrefiltPanel().AreaTab(), 1);
    m_form->PrefiltPanel().SetAreaTab(0);
    EXPECT_EQ(m_form->ComprPanel().AreaTab(), 0);
    // Lossless while the Selected tab shows: back to Base and the move tool.
    tabs->setCurrentIndex(1);
    f->SetTool(vantorel::TImageForm::kSelectionTool);
    m_form->Action("ModeLosslessComprAction")->trigger();
    EXPECT_EQ(m_form->ComprPanel().AreaTab(), 0);
    EXPECT_EQ(f->CurrentTool(), vantorel::TImageForm::kMoveTool);
    ASSERT_TRUE(Settled(f));
    // The Lossless result keeps the source's coefficients.
    EXPECT_EQ(testsupport::ReadCoefficients(std::vector<std::uint8_t>(f->Document().Engine().Data()->Stream)),
              testsupport::ReadCoefficients(testsupport::ReadFileBytes(Path("e.jpg").toStdString())));
}

TEST_F(MainForm, GrayscaleRestoresThePrecisionAndFullControlResetsTheEqualisers) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("g.jpg"));
    ASSERT_NE(f, nullptr);
    m_form->Action("OptPrecHighAction")->trigger();
    m_form->Action("OptGrayAction")->trigger();
    EXPECT_FALSE(m_form->Action("OptPrecNormAction")->isEnabled());
    EXPECT_FALSE(m_form->ComprPanel().Chrom().Slider->isEnabled());
    m_form->Action("OptPrecLowAction")->setEnabled(true);
    f->Document().Engine().SetPrecision(0);
    m_form->Action("OptColorAction")->trigger();
    EXPECT_EQ(f->Document().Engine().GetPrecision(), 1);
    f->Document().Engine().Settings().QualityEqualizerBand = {5, 5, 5, 5, 5};
    m_form->Action("OptEqFullAction")->trigger();
    m_form->Action("OptEqAdjAction")->trigger();
    EXPECT_EQ(f->Document().Engine().Settings().QualityEqualizerBand, (vantorel::EqualizerBands{0, 0, 0, 0, 0}));
    EXPECT_GT(f->Document().ChangeCounter(), 0);
    ASSERT_TRUE(Settled(f));
    const auto info = testsupport::InspectJpeg(std::vector<std::uint8_t>(f->Document().Engine().Data()->Stream));
    EXPECT_EQ(info.Components, 3);
}

TEST_F(MainForm, WithCommandCompressionAChangeStartsNothing) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("h.jpg"));
    ASSERT_NE(f, nullptr);
    m_form->Action("OptCompCmdAction")->trigger();
    const int jobs = f->Document().JobsStarted();
    m_form->ComprPanel().Lum().Slider->setValue(20);
    WaitFor([] { return false; }, 400);
    EXPECT_EQ(f->Document().JobsStarted(), jobs);
    m_form->Action("EditCompressAction")->trigger();
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(f->Document().JobsStarted(), jobs + 1);
}

TEST_F(MainForm, TheCommonProfileFollowsTheActiveImage) {
    vantorel::TImageForm* first = OpenThroughDialog(WriteJpeg("p1.jpg"));
    ASSERT_NE(first, nullptr);
    m_form->ComprPanel().Lum().Slider->setValue(77);
    ASSERT_TRUE(Settled(first));
    m_form->CommonProfileAction();
    ASSERT_TRUE(m_form->CommonProfileOn());
    EXPECT_TRUE(m_form->ComprPanel().CommonProfileBtn().isChecked());
    vantorel::TImageForm* second = OpenThroughDialog(WriteJpeg("p2.jpg"));
    ASSERT_NE(second, nullptr);
    m_form->IdleHandler();
    EXPECT_EQ(second->Document().Engine().Settings().LumCompressionLevel, 101 - 77);
    ASSERT_TRUE(Settled(second));
    // An image whose profile already equals the common one is left unchanged.
    const int jobs = first->Document().JobsStarted();
    m_form->ActivateImage(first);
    ASSERT_EQ(m_form->ActiveImage(), first);
    m_form->IdleHandler();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(first->Document().ChangeCounter(), 0);
    EXPECT_EQ(first->Document().JobsStarted(), jobs);
}

// "InitComprParams" gives a new image its parameters before its first compression.
TEST_F(MainForm, NewImagesStartWithTheChosenDefaultParameters) {
    const QString profiles = Path("Profiles/");
    ASSERT_TRUE(QDir().mkpath(profiles));
    {
        TJPEGImage web;
        web.Settings().LumCompressionLevel = 40;
        web.Settings().ChromCompressionLevel = 55;
        web.SaveProfileText((profiles + "Web.jcp").toStdString());
    }
    m_form->SetProfilesFolder(profiles);
    QImage png(64, 48, QImage::Format_RGB32);
    png.fill(Qt::darkCyan);
    ASSERT_TRUE(png.save(Path("flat.png")));
    const QString jpeg = WriteJpeg("defaults.jpg");
    const int defaultLum = TJPEGImage().Settings().LumCompressionLevel;
    struct Case {
        int choice;
        QString profile;
        QString file;
        int lum, mode;
        bool warns;
    };
    const Case cases[] = {
        {2, "Web", jpeg, 40, 0, false},
        {1, "Web", Path("flat.png"), 40, 0, false},
        {2, "Gone", jpeg, defaultLum, 0, true}, // the image keeps its parameters
        {3, "", jpeg, defaultLum, 1, false},
        {4, "", jpeg, defaultLum, 2, false},
        {4, "", Path("flat.png"), defaultLum, 1, false}, // no JPEG data to keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        SCOPED_TRACE(c.file.toStdString());
        m_form->Prefs().InitComprParams = static_cast<std::uint8_t>(c.choice);
        m_form->Prefs().NameDefProfile = c.profile;
        m_dialogs->Warnings.clear();
        vantorel::TImageForm* f = OpenThroughDialog(c.file);
        ASSERT_NE(f, nullptr);
        const auto& doc = f->Document();
        EXPECT_EQ(doc.Engine().Settings().LumCompressionLevel, c.lum);
        EXPECT_EQ(doc.Engine().Settings().CompressionMode, c.mode);
        EXPECT_EQ(doc.JobsStarted(), 1); // the first compression already had them
        ASSERT_EQ(m_dialogs->Warnings.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_TRUE(m_dialogs->Warnings[0].contains(profiles + "Gone.jcp"));
        }
        // They are given once: activating the window again changes nothing.
        m_form->IdleHandler();
        EXPECT_EQ(doc.ChangeCounter(), 0);
        EXPECT_EQ(m_dialogs->Warnings.size(), c.warns ? 1 : 0);
        EXPECT_EQ(m_form->Action("ModeLosslessComprAction")->isChecked(), c.mode == 2);
    }
}

// A profile asking for a mode that the image does not allow falls back and says why, once.
TEST_F(MainForm, AProfileModeTheSourceDoesNotAllowIsWarnedAbout) {
    const QString profiles = Path("Profiles/");
    ASSERT_TRUE(QDir().mkpath(profiles));
    {
        TJPEGImage lossless;
        lossless.Settings().CompressionMode = 2;
        lossless.SaveProfileText((profiles + "Keep.jcp").toStdString());
    }
    m_form->SetProfilesFolder(profiles);
    m_form->Prefs().InitComprParams = 2;
    m_form->Prefs().NameDefProfile = "Keep";
    QImage png(40, 30, QImage::Format_RGB32);
    png.fill(Qt::darkRed);
    ASSERT_TRUE(png.save(Path("lossless.png")));
    vantorel::TImageForm* f = OpenThroughDialog(Path("lossless.png"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Document().Engine().Settings().CompressionMode, 1);
    for (int pass = 0; pass < 3; ++pass)
        m_form->IdleHandler();
    EXPECT_EQ(m_dialogs->Warnings,
              QStringList{"The compression mode set with the profile cannot be applied for this source image format."});
    EXPECT_TRUE(m_form->Action("ModeOriginalComprAction")->isChecked());
    EXPECT_FALSE(f->Document().HasProfileWarnings());
}

// The status bar's job panel and lamps follow the active image's work.
TEST_F(MainForm, TheStatusBarShowsTheJobAndWhetherWorkRuns) {
    // The status widgets have no meta-objects of their own: found by name, then cast.
    auto* lamps = dynamic_cast<vantorel::StatusLamps*>(m_form->findChild<QWidget*>("StatusLamps"));
    ASSERT_NE(lamps, nullptr);
    m_dialogs->OpenName = WriteJpeg("status.jpg", 1600, 1200);
    m_form->FileOpenActionExecute();
    vantorel::TImageForm* f = m_form->ActiveImage();
    ASSERT_NE(f, nullptr);
    bool sawWork = false;
    WaitFor([&] {
        m_form->TimerTimer();
        if (f->Document().Busy())
            sawWork = sawWork || (lamps->First() == vantorel::StatusLamps::kDark &&
                                  lamps->Second() == vantorel::StatusLamps::kWorking);
        return sawWork;
    });
    EXPECT_TRUE(sawWork);
    ASSERT_TRUE(Settled(f));
    m_form->TimerTimer();
    EXPECT_EQ(lamps->First(), vantorel::StatusLamps::kReady);
    EXPECT_EQ(lamps->Second(), vantorel::StatusLamps::kDark);
    auto* progress = dynamic_cast<vantorel::StatusProgress*>(m_form->findChild<QWidget*>("StatusProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->Text(), "Done.");
}

// A target search shows its whole span as the bar and the current attempt as the edge strips.
TEST(StatusProgress, TheAttemptShowsAsStripsAboveAndBelowTheBar) {
    testsupport::EnsureGuiApplication();
    vantorel::StatusProgress bar;
    bar.resize(100, 20);
    bar.Show("Compressing", 30, 70, false);
    EXPECT_EQ(bar.Text(), "Compressing.. 30%");
    const QImage shot = bar.grab().toImage();
    const QColor navy(0, 0, 128);
    EXPECT_EQ(shot.pixelColor(60, 0), navy); // the attempt's strip reaches 70 %
    EXPECT_NE(shot.pixelColor(80, 0), navy);
    EXPECT_NE(shot.pixelColor(25, 1), navy); // the bar leaves the strips' rows free
    EXPECT_EQ(shot.pixelColor(28, 2), navy); // the search's bar reaches 30 %
    EXPECT_NE(shot.pixelColor(32, 2), navy);
}

// The toolbars' look follows its four switches and is kept for the next run.
TEST_F(MainForm, ToolbarLookSwitchesAndTheirKeeping) {
    const auto openButton = [this] {
        return m_form->findChild<QToolBar*>("FileToolbar")->findChildren<QToolButton*>().value(0);
    };
    ASSERT_NE(openButton(), nullptr);
    EXPECT_EQ(openButton()->minimumSize(), QSize(23, 22));
    EXPECT_FALSE(openButton()->autoRaise()) << "buttons have borders by default";
    EXPECT_FALSE(m_form->Action("ViewFlatBtnsAction")->isChecked());
    m_form->Action("ViewLargeButtonsAction")->trigger();
    EXPECT_EQ(openButton()->minimumSize(), QSize(37, 36));
    EXPECT_EQ(m_form->findChild<QToolBar*>("FileToolbar")->iconSize(), QSize(32, 32));
    EXPECT_EQ(m_form->findChild<QSlider*>("ZoomTrackBar")->width(), 30);
    m_form->Action("ViewFlatBtnsAction")->trigger();
    EXPECT_TRUE(openButton()->autoRaise());
    // Without tips a tool tip request never reaches the button.
    // (The application's filters run before the button's own, which records what gets through.)
    struct TipRecorder : QObject {
        int Tips = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            Tips += e->type() == QEvent::ToolTip;
            return false;
        }
    } recorder;
    openButton()->installEventFilter(&recorder);
    const auto tipArrives = [&] {
        const int before = recorder.Tips;
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), openButton()->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(openButton(), &tip);
        return recorder.Tips > before;
    };
    EXPECT_TRUE(tipArrives());
    m_form->Action("ViewShowTipsAction")->trigger();
    EXPECT_FALSE(m_form->Prefs().ShowTips);
    EXPECT_FALSE(tipArrives());
    openButton()->removeEventFilter(&recorder);
    // The menu lists the switches, then the toolbars in their order.
    QStringList items;
    for (QAction* a : m_form->findChild<QMenu*>("ToolbarsMenu")->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(items, (QStringList{"&Large Buttons",
                                  "Show &Tips",
                                  "&Flat Buttons",
                                  "H&ighlight Pressed Buttons",
                                  "-",
                                  "&File",
                                  "&Edit",
                                  "&Mode",
                                  "&Selection",
                                  "&Tools",
                                  "&Zoom",
                                  "&View",
                                  "&Window",
                                  "&Options",
                                  "&Controls",
                                  "&Filters",
                                  "-",
                                  "Com&pression",
                                  "&Correction",
                                  "&Watermark",
                                  "&Image Prefiltering"}));
    // The next run starts with the same look.
    m_form.reset();
    m_form = std::make_unique<vantorel::TMainForm>(*m_store, std::make_unique<ScriptedDialogs>());
    EXPECT_TRUE(m_form->Action("ViewLargeButtonsAction")->isChecked());
    EXPECT_TRUE(m_form->Action("ViewFlatBtnsAction")->isChecked());
    EXPECT_FALSE(m_form->Action("ViewShowTipsAction")->isChecked());
    EXPECT_TRUE(m_form->Action("ViewHighlightAction")->isChecked());
    EXPECT_EQ(openButton()->minimumSize(), QSize(37, 36));
}

TEST_F(MainForm, DroppedFilesAreQueuedAndOpenedOneWindowEach) {
    const QString a = WriteJpeg("drop a.jpg");
    const QString b = WriteJpeg("drop b.jpg");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(Path("missing.jpg")), QUrl::fromLocalFile(b)});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(m_form.get())->event(&drop); // delivered as the window system would, without a drag
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(m_form->PendingFiles(), (QStringList{a, b}));
    m_form->IdleHandler();
    const auto windows = m_form->ImageWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0]->Document().FileName(), a);
    EXPECT_EQ(windows[1]->Document().FileName(), b);
    // The active window compresses first; the other one gets its result in turn, unactivated.
    ASSERT_EQ(m_form->ActiveImage(), windows[1]);
    EXPECT_TRUE(Settled(windows[1]));
    EXPECT_TRUE(Settled(windows[0]));
    EXPECT_EQ(m_form->ActiveImage(), windows[1]);
    EXPECT_EQ(windows[0]->Document().JobsStarted(), 1);
    EXPECT_FALSE(windows[0]->Document().OwnFile) << "a dropped file has no file of its own";
}

TEST_F(MainForm, ATooAmbitiousTargetWarnsOnce) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("q.jpg", 640, 480));
    ASSERT_NE(f, nullptr);
    m_dialogs->Asked.clear();
    m_form->Action("OptHoldTargetAction")->trigger();
    ASSERT_TRUE(f->Document().Engine().TargetEnabled());
    // 921,600 bytes of pixels into 5 KB: a ratio of 180.
    m_form->ComprPanel().ComprRatioEdit().setText("5");
    m_form->ComprPanel().ComprRatioEditChange();
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(m_dialogs->Asked, QStringList{"Quality1"});
}

// "Never Above the Target": a preference of every window, kept with the others; with it a held
// file-size target is a cap the result never exceeds.
TEST_F(MainForm, NeverAboveTheTargetMakesTheHeldSizeACap) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("cap.jpg", 640, 480));
    ASSERT_NE(f, nullptr);
    m_form->Action("OptHoldTargetAction")->trigger();
    m_form->Action("OptTargetSizeAction")->trigger();
    ASSERT_TRUE(Settled(f));
    QAction& never = *m_form->Action("OptNeverAboveAction");
    EXPECT_TRUE(never.isEnabled());
    EXPECT_FALSE(never.isChecked());
    never.trigger();
    EXPECT_TRUE(never.isChecked());
    EXPECT_TRUE(m_form->Prefs().NeverAboveTarget);
    EXPECT_TRUE(f->Document().Engine().Settings().NeverAboveTarget);
    for (const char* kb : {"20", "27", "33"}) {
        SCOPED_TRACE(kb);
        m_form->ComprPanel().ComprRatioEdit().setText(kb);
        m_form->ComprPanel().ComprRatioEditChange();
        ASSERT_TRUE(Settled(f));
        ASSERT_GT(f->Document().Engine().ResultSize(), 0);
        EXPECT_LE(f->Document().Engine().ResultSize(), QString(kb).toInt() * 1024);
    }
    // A cap the result cannot get under: Save asks before writing it (No writes nothing).
    m_form->ComprPanel().ComprRatioEdit().setText("1");
    m_form->ComprPanel().ComprRatioEditChange();
    ASSERT_TRUE(Settled(f));
    ASSERT_GT(f->Document().Engine().ResultSize(), 1024);
    m_dialogs->QuestionAnswer = vantorel::kInfoNo;
    m_dialogs->Asked.clear();
    EXPECT_FALSE(m_form->SaveResult(*f, Path("over-the-cap.jpg")));
    EXPECT_TRUE(m_dialogs->LastQuestion.contains("above the target of 1 Kbytes"))
        << m_dialogs->LastQuestion.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("over-the-cap.jpg")));
    m_dialogs->QuestionAnswer = vantorel::kInfoYes;
    EXPECT_TRUE(m_form->SaveResult(*f, Path("over-the-cap.jpg")));
    EXPECT_TRUE(QFileInfo::exists(Path("over-the-cap.jpg")));
    // Kept in the preferences, and given to the windows opened later.
    vantorel::SavePreferences(*m_store, m_form->Prefs(), vantorel::TBatchProcOptions{});
    vantorel::Preferences stored;
    vantorel::TBatchProcOptions batch;
    vantorel::LoadPreferences(*m_store, stored, batch);
    EXPECT_TRUE(stored.NeverAboveTarget);
    vantorel::TImageForm* g = OpenThroughDialog(WriteJpeg("later.jpg", 64, 48));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Document().Engine().Settings().NeverAboveTarget);
}

// "Rate-distortion quantization": part of the active image's profile (it recompresses smaller), the
// preference of the windows opened later, and disabled in the Lossless mode.
TEST_F(MainForm, RateDistortionQuantizationFollowsTheActiveImage) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("rd.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Settled(f));
    const int plainSize = f->Document().Engine().ResultSize();
    QAction& rd = *m_form->Action("OptRateDistAction");
    m_form->IdleHandler();
    EXPECT_TRUE(rd.isEnabled());
    EXPECT_FALSE(rd.isChecked());
    rd.trigger();
    ASSERT_TRUE(Settled(f));
    EXPECT_TRUE(f->Document().Engine().Settings().RateDistortionQuantization);
    EXPECT_EQ(f->Document().Engine().GetProfile().RateDistortionQuantization, 1);
    EXPECT_LT(f->Document().Engine().ResultSize(), plainSize);
    EXPECT_TRUE(m_form->Prefs().RateDistortionQuantization);

    vantorel::SavePreferences(*m_store, m_form->Prefs(), vantorel::TBatchProcOptions{});
    vantorel::Preferences stored;
    vantorel::TBatchProcOptions batch;
    vantorel::LoadPreferences(*m_store, stored, batch);
    EXPECT_TRUE(stored.RateDistortionQuantization);
    vantorel::TImageForm* g = OpenThroughDialog(WriteJpeg("rd-later.jpg", 64, 48));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Document().Engine().Settings().RateDistortionQuantization);
    // The check follows the active image.
    m_form->IdleHandler();
    EXPECT_TRUE(rd.isChecked());
    rd.trigger();
    EXPECT_FALSE(g->Document().Engine().Settings().RateDistortionQuantization);
    EXPECT_FALSE(m_form->Prefs().RateDistortionQuantization);
    auto* mdi = m_form->findChild<QMdiArea*>();
    ASSERT_NE(mdi, nullptr);
    mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rd.isChecked());
    mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(g->parentWidget()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(rd.isChecked());
    m_form->Action("ModeLosslessComprAction")->trigger();
    m_form->IdleHandler();
    EXPECT_FALSE(rd.isEnabled());
}

// "Quality (SSIM)": the held target is the coarsest level whose result reaches the typed SSIM; a
// profile keeps no such target.
TEST_F(MainForm, AQualityTargetTakesTheCoarsestLevelThatReachesIt) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("quality.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    m_form->Action("OptHoldTargetAction")->trigger();
    m_form->Action("OptTargetSsimAction")->trigger();
    ASSERT_TRUE(Settled(f));
    EXPECT_TRUE(m_form->Action("OptTargetSsimAction")->isChecked());
    EXPECT_FALSE(m_form->Action("OptTargetSizeAction")->isChecked());
    EXPECT_EQ(m_form->ComprPanel().TargetUnitCombo().currentText(), "Quality (SSIM)");
    // A ratio left by an earlier size target says nothing of a quality target: no "low target" box.
    f->Document().Engine().Settings().ComprRatio = 400;
    m_dialogs->Asked.clear();
    m_form->ComprPanel().ComprRatioEdit().setText("0.95");
    m_form->ComprPanel().ComprRatioEditChange();
    ASSERT_TRUE(Settled(f));
    EXPECT_FALSE(m_dialogs->Asked.contains("Quality1"));
    TJPEGImage& engine = f->Document().Engine();
    EXPECT_DOUBLE_EQ(engine.Settings().TargetSsim, 0.95);
    EXPECT_GE(f->Document().ResultSsim(), 0.95);
    EXPECT_NEAR(f->Document().ResultSsim(), engine.SearchedSsim(), 1e-12);
    const int level = engine.WorkingProfile().LumCompressionLevel;
    ASSERT_GT(level, 1);
    // The status line tells how it ended, and the level sliders show the level it chose (they
    // showed the image's own levels, which the search never used).
    m_form->TimerTimer();
    EXPECT_TRUE(f->Document().LastTargetOutcome().Reached());
    const QString status = m_form->findChild<QLabel*>("TargetPanel")->text();
    EXPECT_TRUE(status.startsWith("Target SSIM 0.950 reached")) << status.toStdString();
    EXPECT_EQ(m_form->ComprPanel().Lum().Slider->value(), 101 - level);
    // One level coarser misses the target.
    TJPEGImage coarser;
    coarser.SetSource(engine.SourceBitmap());
    coarser.Settings().LumCompressionLevel = static_cast<std::uint8_t>(level - 1);
    coarser.Settings().ChromCompressionLevel = static_cast<std::uint8_t>(level - 1);
    coarser.Compress();
    EXPECT_LT(coarser.ResultSsim(), 0.95);
    const vantorel::TJPEGProfile profile = engine.GetProfile();
    EXPECT_EQ(profile.TargetFileSize, 0);
    EXPECT_EQ(profile.ComprRatio, 0);
    // Out of range: the value is not taken, and shows it (red) while it stands in the field.
    QLineEdit& edit = m_form->ComprPanel().ComprRatioEdit();
    edit.setFocus();
    edit.setText("1.5");
    m_form->ComprPanel().ComprRatioEditChange();
    EXPECT_DOUBLE_EQ(engine.Settings().TargetSsim, 0.95);
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::red));
    edit.setText("0.96");
    m_form->ComprPanel().ComprRatioEditChange();
    EXPECT_DOUBLE_EQ(engine.Settings().TargetSsim, 0.96);
    EXPECT_NE(edit.palette().color(QPalette::Text), QColor(Qt::red));
}

namespace {

void TypeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
    }
}

void PressReturn(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

} // namespace

TEST_F(MainForm, ALowTargetBeingTypedIsWarnedAboutWhenConfirmed) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("typed.jpg", 640, 480));
    ASSERT_NE(f, nullptr);
    m_form->Action("OptHoldTargetAction")->trigger();
    ASSERT_TRUE(Settled(f));
    m_dialogs->Asked.clear();
    QLineEdit& edit = m_form->ComprPanel().ComprRatioEdit();
    edit.setFocus();
    edit.selectAll();
    // 921,600 bytes of pixels into 5 KB: a ratio of 180. The search runs while the edit keeps
    // its focus, and the box waits.
    TypeInto(&edit, "5");
    ASSERT_TRUE(WaitFor([f] { return f->Document().JobsStarted() > 0 && f->Document().ChangeCounter() == 0; }));
    ASSERT_TRUE(Settled(f));
    EXPECT_TRUE(m_dialogs->Asked.isEmpty()) << "no box while the value is typed";
    PressReturn(&edit);
    EXPECT_EQ(m_dialogs->Asked, QStringList{"Quality1"});
    EXPECT_EQ(edit.text(), "5");
    EXPECT_EQ(f->Document().Engine().Settings().TargetFileSize, 5);
    // Leaving the edit afterwards asks nothing more.
    edit.clearFocus();
    for (int i = 0; i < 5; ++i)
        m_form->TimerTimer();
    EXPECT_EQ(m_dialogs->Asked.size(), 1);
}

TEST_F(MainForm, ATargetSearchTellsHowItEnded) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("unreachable.jpg", 640, 480));
    ASSERT_NE(f, nullptr);
    const int userLuma = f->Document().Engine().Settings().LumCompressionLevel;
    m_form->Action("OptHoldTargetAction")->trigger();
    ASSERT_TRUE(Settled(f));
    auto statusText = [this] { return m_form->findChild<QLabel*>("TargetPanel")->text(); };
    // 1 KB is out of reach for this picture even at the strongest compression.
    m_form->ComprPanel().ComprRatioEdit().setText("1");
    m_form->ComprPanel().ComprRatioEditChange();
    ASSERT_TRUE(Settled(f));
    m_form->TimerTimer();
    const vantorel::TargetOutcome& outcome = f->Document().LastTargetOutcome();
    EXPECT_EQ(outcome.Result, vantorel::TargetOutcome::Kind::kTooLarge);
    EXPECT_EQ(outcome.Lum, 1);
    EXPECT_TRUE(statusText().startsWith("Target 1 Kbytes cannot be reached")) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(vantorel::FormatFileSize(f->Document().ResultSize(), true)));
    // The level sliders show where the search ended; the image's own levels are unchanged.
    EXPECT_EQ(m_form->ComprPanel().Lum().Slider->value(), 100);
    EXPECT_EQ(m_form->ComprPanel().Lum().NumberBox->text(), "100");
    EXPECT_EQ(f->Document().Engine().Settings().LumCompressionLevel, userLuma);
    // A reachable target says so.
    m_form->ComprPanel().ComprRatioEdit().setText("30");
    m_form->ComprPanel().ComprRatioEditChange();
    ASSERT_TRUE(Settled(f));
    m_form->TimerTimer();
    EXPECT_TRUE(f->Document().LastTargetOutcome().Reached()) << statusText().toStdString();
    EXPECT_TRUE(statusText().startsWith("Target 30 Kbytes reached")) << statusText().toStdString();
    // Without a held target the line is empty.
    m_form->Action("OptHoldTargetAction")->trigger();
    m_form->TimerTimer();
    EXPECT_TRUE(statusText().isEmpty());
}

TEST_F(MainForm, ClosingWhileLoadingOrCompressingIsSafe) {
    const QString big = WriteJpeg("big.jpg", 3000, 2000);
    // A window closed while its picture is still being read.
    vantorel::TImageForm* loading = m_form->CreateImageWindowFromFile(big, false);
    ASSERT_TRUE(loading->Document().Busy());
    QPointer<QWidget> gone = loading;
    qobject_cast<QMdiSubWindow*>(loading->parentWidget())->close();
    ASSERT_TRUE(WaitFor([&] { return gone.isNull(); }));
    EXPECT_TRUE(m_dialogs->Warnings.isEmpty());
    // A window closed during its compression.
    vantorel::TImageForm* compressing = m_form->CreateImageWindowFromFile(big, false);
    ASSERT_TRUE(WaitFor([&] { return compressing->Document().Busy() && compressing->Document().Phase() == 0; }));
    gone = compressing;
    qobject_cast<QMdiSubWindow*>(compressing->parentWidget())->close();
    ASSERT_TRUE(WaitFor([&] { return gone.isNull(); }));
    // The main window goes while a window loads.
    m_form->CreateImageWindowFromFile(big, false);
    m_form.reset();
}

TEST_F(MainForm, ADamagedSourceIsReplacedOnlyWhenTheUserAgrees) {
    const QString source = WriteJpeg("cut.jpg", 320, 240);
    auto bytes = testsupport::ReadFileBytes(source.toStdString());
    bytes.resize(bytes.size() * 2 / 3);
    testsupport::WriteTempFile(m_dir.path().toStdString(), "cut.jpg", bytes);
    vantorel::TImageForm* f = OpenThroughDialog(source);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(m_dialogs->Warnings.size(), 1);
    EXPECT_TRUE(m_dialogs->Warnings[0].contains("cut.jpg is damaged (Premature end of JPEG file)"))
        << m_dialogs->Warnings[0].toStdString();
    m_dialogs->QuestionAnswer = vantorel::kInfoNo;
    m_form->FileSaveActionExecute();
    ASSERT_FALSE(m_dialogs->Asked.isEmpty());
    EXPECT_TRUE(m_dialogs->Asked.last().startsWith("The source file " + source + " is damaged"))
        << m_dialogs->Asked.join('|').toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(source.toStdString()), bytes);
    EXPECT_FALSE(f->Document().Saved);
    m_dialogs->QuestionAnswer = vantorel::kInfoYes;
    m_form->FileSaveActionExecute();
    EXPECT_TRUE(f->Document().Saved);
    EXPECT_NE(testsupport::ReadFileBytes(source.toStdString()), bytes);
}

TEST_F(MainForm, AResultThatArrivesAfterASaveIsNotLost) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("late.jpg"));
    ASSERT_NE(f, nullptr);
    // Saved within the compression delay: the file gets the previous result.
    m_form->ComprPanel().Lum().Slider->setValue(70);
    m_form->FileSaveActionExecute();
    EXPECT_TRUE(f->Document().Saved);
    ASSERT_TRUE(Settled(f)); // the newer result arrives
    EXPECT_FALSE(f->Document().Saved);
    m_dialogs->Asked.clear();
    m_dialogs->QuestionAnswer = vantorel::kInfoCancel;
    EXPECT_FALSE(m_form->ImageMayClose(*f));
    EXPECT_EQ(m_dialogs->Asked, QStringList{"Current compression settings have been applied"});
}

TEST_F(MainForm, TheKeepSwitchesSwitchTheExifAndCommentBits) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("keep.jpg"));
    ASSERT_NE(f, nullptr);
    const std::int32_t before = f->Document().Engine().Settings().KeepJPEGDataMask;
    m_form->Action("OptKeepEXIFAction")->trigger();
    EXPECT_EQ(f->Document().Engine().Settings().KeepJPEGDataMask ^ before, 1 << 1); // APP1
    EXPECT_EQ(m_form->Action("OptKeepEXIFAction")->isChecked(), ((before >> 1) & 1) == 0);
    m_form->Action("OptKeepCommAction")->trigger();
    EXPECT_EQ(f->Document().Engine().Settings().KeepJPEGDataMask ^ before, (1 << 1) | 0x10000);
    EXPECT_EQ(m_form->Action("OptKeepCommAction")->isChecked(), ((before >> 16) & 1) == 0);
}

TEST_F(MainForm, OriginalAfterFreeUsesTheSourcesTables) {
    const auto bytes =
        testsupport::CjpegCompress(testsupport::MakePicture(160, 120, testsupport::PictureKind::kPhotoLike),
                                   "-quality 40", m_dir.path().toStdString());
    const QString source =
        QString::fromStdString(testsupport::WriteTempFile(m_dir.path().toStdString(), "orig.jpg", bytes));
    vantorel::TImageForm* f = OpenThroughDialog(source); // compressed once in the Free mode
    ASSERT_NE(f, nullptr);
    m_form->Action("ModeOriginalComprAction")->trigger();
    ASSERT_TRUE(Settled(f));
    const auto& stream = f->Document().Engine().Data()->Stream;
    EXPECT_EQ(testsupport::InspectJpeg(stream).Tables, testsupport::InspectJpeg(bytes).Tables);
}

TEST_F(MainForm, CaptionAndCloseQuestionNameTheFileAsItIs) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("photo%1 %2.jpg"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->windowTitle().startsWith(Path("photo%1 %2.jpg") + "  [zoom:")) << f->windowTitle().toStdString();
    m_dialogs->QuestionAnswer = vantorel::kInfoCancel;
    EXPECT_FALSE(m_form->ImageMayClose(*f));
    ASSERT_FALSE(m_dialogs->Asked.isEmpty());
    const QString question = m_dialogs->Asked.last();
    EXPECT_EQ(question, "Current compression settings have been applied");
    EXPECT_TRUE(m_dialogs->LastQuestion.contains("(photo%1 %2.jpg)")) << m_dialogs->LastQuestion.toStdString();
    EXPECT_FALSE(m_dialogs->LastQuestion.contains(m_dir.path())) << m_dialogs->LastQuestion.toStdString();
    // A pasted picture has the size of its rows in memory, not 0 bytes.
    vantorel::TImageForm* p =
        m_form->CreateImageWindowFromBitmap(testsupport::MakePicture(100, 80, testsupport::PictureKind::kNoise));
    ASSERT_TRUE(Settled(p));
    EXPECT_EQ(p->Document().FileInfo().FileSize, 100 * 3 * 80);
    EXPECT_TRUE(p->Document().FileInfo().LastWritten.isValid());
}

// Every key sequence has one owner, so no shortcut is dead as an ambiguous one: the commands, the
// menu bar's menu keys and the image window's own menu.
// The correction commands lead to the correction mode with their panel; the preview waits for
// Apply (Return there), which makes the correction part of the picture once.
TEST_F(MainForm, ACorrectionIsPreviewedThenAppliedOnce) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("levels.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    const QImage original = doc.SourceBitmap().copy();
    QAction* apply = m_form->Action("EditApplyAction");
    EXPECT_FALSE(apply->shortcuts().contains(QKeySequence(Qt::Key_Return)));
    m_form->Action("ModifyColorsAction")->trigger();
    EXPECT_EQ(m_form->InterfaceMode(), 1);
    EXPECT_EQ(m_form->CorrPanel().ListIndex(), vantorel::CorrectionPanel::kColorLevels);
    EXPECT_TRUE(apply->shortcuts().contains(QKeySequence(Qt::Key_Return)));
    EXPECT_FALSE(apply->isEnabled()) << "nothing to apply yet";
    m_form->CorrPanel().Level(0).Slider->setValue(40);
    ASSERT_TRUE(WaitFor([&] { return !doc.Busy() && doc.ChangeCounter() == 0 && doc.ResultBitmap() != original; }));
    EXPECT_EQ(doc.SourceBitmap(), original);
    EXPECT_TRUE(apply->isEnabled());
    apply->trigger();
    EXPECT_NE(doc.SourceBitmap(), original);
    ASSERT_EQ(doc.Engine().Modifications().Count(), 1);
    EXPECT_EQ(doc.Engine().Modifications().Entry(1).ModifyType, 2);
    EXPECT_EQ(doc.Engine().Modifications().Entry(1).Value1_, 40);
    EXPECT_EQ(m_form->CorrPanel().Level(0).Slider->value(), 0) << "the panel starts from zero again";
    EXPECT_FALSE(apply->isEnabled());
    // Back in the compression mode the corrected picture is compressed.
    m_form->Action("ModeCompressionAction")->trigger();
    EXPECT_FALSE(apply->shortcuts().contains(QKeySequence(Qt::Key_Return)));
    ASSERT_TRUE(Settled(f));
}

// A picture that came without the Open dialog (command line, a drop) gives that dialog its first
// folder, so that it does not start where another dialog (a profile's) was last.
TEST_F(MainForm, TheOpenDialogStartsWhereThePictureInFrontIs) {
    QDir(m_dir.path()).mkpath("holiday");
    const QString photo = WriteJpeg("holiday/beach.jpg", 160, 120);
    m_form->CreateImageWindowFromFile(photo, true);
    ASSERT_NE(m_form->ActiveImage(), nullptr);
    m_dialogs->OpenName.clear();
    m_form->Action("FileOpenAction")->trigger();
    ASSERT_EQ(m_dialogs->OpenStartFolders.size(), 1);
    EXPECT_EQ(m_dialogs->OpenStartFolders[0], QFileInfo(photo).absolutePath());
}

// The correction list names the panel shown below it, also for a window that has no edit of its own.
TEST_F(MainForm, TheCorrectionListNamesThePanelShown) {
    vantorel::TImageForm* first = OpenThroughDialog(WriteJpeg("first.jpg", 320, 240));
    ASSERT_NE(first, nullptr);
    m_form->Action("ModifyBrightAction")->trigger();
    EXPECT_EQ(m_form->CorrPanel().ListIndex(), vantorel::CorrectionPanel::kBrightness);
    EXPECT_EQ(m_form->CorrPanel().PageIndex(), vantorel::CorrectionPanel::kBrightness);
    vantorel::TImageForm* second = OpenThroughDialog(WriteJpeg("second.jpg", 320, 240));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_form->CorrPanel().PageIndex(), vantorel::CorrectionPanel::kRotate);
    EXPECT_EQ(m_form->CorrPanel().ListIndex(), vantorel::CorrectionPanel::kRotate);
}

// A profile's crop entry offers the crop tool once; the picture compresses again afterwards,
// whether the tool is used or left.
TEST_F(MainForm, AProfilesCropOffersTheToolAndNeverBlocksCompression) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("cropme.jpg", 400, 300));
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    doc.Engine().Modifications().AddModification(8, 0, 0, 0, false, false);
    doc.Engine().Settings().LumCompressionLevel = 30;
    doc.MarkChanged(true);
    ASSERT_TRUE(WaitFor([&] { return doc.ActiveEditTool() == vantorel::ImageDocument::kCropEditTool; }));
    EXPECT_EQ(m_form->InterfaceMode(), 1);
    EXPECT_EQ(m_form->CorrPanel().ListIndex(), vantorel::CorrectionPanel::kCrop);
    m_form->Action("ModeCompressionAction")->trigger();
    EXPECT_EQ(doc.ActiveEditTool(), vantorel::ImageDocument::kNoEditTool);
    const int jobs = doc.JobsStarted();
    doc.MarkChanged(true);
    ASSERT_TRUE(Settled(f));
    EXPECT_GT(doc.JobsStarted(), jobs);
    EXPECT_EQ(doc.SourceBitmap().size(), QSize(400, 300));
}

// Quick Resize opens the smaller picture in a window of its own; the first window stays as it was.
TEST_F(MainForm, QuickResizeOpensANewWindow) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("big.jpg", 1600, 1200));
    ASSERT_NE(f, nullptr);
    const QImage original = f->Document().SourceBitmap().copy();
    m_form->CorrPanel().SelectIndex(vantorel::CorrectionPanel::kQuickResize);
    m_form->CorrPanel().QuickSizes().setCurrentIndex(2); // 1024
    EXPECT_TRUE(m_dialogs->Asked.contains("ResizeInfo"));
    ASSERT_TRUE(m_form->Action("EditApplyAction")->isEnabled());
    m_form->Action("EditApplyAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return m_form->ImageWindows().size() == 2; }));
    vantorel::TImageForm* resized = m_form->ActiveImage();
    ASSERT_NE(resized, f);
    ASSERT_TRUE(Settled(resized));
    EXPECT_EQ(resized->Document().SourceBitmap().size(), QSize(1024, 768));
    EXPECT_EQ(f->Document().SourceBitmap(), original);
    EXPECT_EQ(f->Document().Engine().Modifications().Count(), 0);
    EXPECT_EQ(m_form->Prefs().QResizeIndex, 3);
}

// The rotate commands turn the picture on a worker and are refused while a turn runs.
TEST_F(MainForm, RotateCommandsTurnThePicture) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("turn.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    // The rotate buttons show the picture turned, made on the window's own worker.
    ASSERT_TRUE(WaitFor([&] { return !m_form->CorrPanel().RotateIcon(0).isNull(); }, 10000));
    const int side = vantorel::CorrectionPanel::kRotatePreviewSide;
    EXPECT_EQ(f->RotatePreviews()[0].size(), QSize(side, side));
    // 320 x 240 fits as 54 x 41 inside the frame: turned a quarter, it stands upright.
    const QImage& ccw = f->RotatePreviews()[0];
    EXPECT_EQ(ccw.pixelColor(2, side / 2), QColor(0xFD, 0xC5, 0xFE)) << "the key colour beside the picture";
    EXPECT_NE(ccw.pixelColor(side / 2, side / 2), QColor(0xFD, 0xC5, 0xFE));
    const qint64 before = f->RotatePreviews()[0].cacheKey();
    m_form->Action("ModifyRot90RAction")->trigger();
    EXPECT_FALSE(m_form->Action("ModifyRot90LAction")->isEnabled());
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(f->Document().SourceBitmap().size(), QSize(240, 320));
    EXPECT_TRUE(WaitFor([&] { return f->RotatePreviews()[0].cacheKey() != before; }, 10000)) << "new previews";
    m_form->Action("ModifyRot180Action")->trigger();
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(f->Document().CurrentRotation, 2);
    EXPECT_TRUE(m_form->Action("ModifyRot90LAction")->isEnabled());
    // With the last window closed (unsaved), the buttons show no picture.
    m_dialogs->QuestionAnswer = vantorel::kInfoNo;
    m_form->Action("FileCloseAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return m_form->ImageWindows().isEmpty(); }, 3000));
    EXPECT_TRUE(WaitFor([&] { return m_form->CorrPanel().RotateIcon(0).isNull(); }, 3000));
}

// Resize opens the resampled picture in a new window and leaves the first one as it was; a size
// beyond what the program can hold is refused with a message.
TEST_F(MainForm, ResizeOpensTheResultInANewWindow) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("resize.jpg", 800, 600));
    ASSERT_NE(f, nullptr);
    const QImage original = f->Document().SourceBitmap().copy();
    QAction* resize = m_form->Action("EditResizeAction");
    ASSERT_TRUE(WaitFor([&] { return resize->isEnabled(); }, 3000));
    m_dialogs->ResizeAnswer = [](vantorel::ResizeRequest& r) {
        r.Group.ResamplingWidth = 400;
        r.Group.ResamplingHeight = 0;
        r.Group.KeepAspect = 1;
        r.Group.ResamplingMethod = 3;
        r.Group.ResamplingFidLevel = 256;
        r.Resolution = {150, 150, true};
        r.Group.ResolutionHorzDPI = r.Group.ResolutionVertDPI = 150;
        return true;
    };
    resize->trigger();
    EXPECT_EQ(m_dialogs->ResizeAsked.Source, QSize(800, 600));
    ASSERT_TRUE(WaitFor([&] { return m_form->ImageWindows().size() == 2; }));
    vantorel::TImageForm* resized = m_form->ActiveImage();
    ASSERT_NE(resized, f);
    ASSERT_TRUE(Settled(resized));
    EXPECT_EQ(resized->Document().SourceBitmap().size(), QSize(400, 300));
    EXPECT_EQ(resized->Document().Engine().Settings().Resizing.ResolutionHorzDPI, 150);
    EXPECT_EQ(f->Document().SourceBitmap(), original);
    EXPECT_TRUE(f->Document().Engine().Settings().MatchMask & vantorel::kMatchResolution);

    m_dialogs->ResizeAnswer = [](vantorel::ResizeRequest& r) {
        r.Group.ResamplingWidth = 200000;
        r.Group.KeepAspect = 1;
        return true;
    };
    m_form->ActivateImage(f);
    ASSERT_TRUE(WaitFor([&] { return m_form->ActiveImage() == f && resize->isEnabled(); }, 3000));
    resize->trigger();
    ASSERT_TRUE(WaitFor([&] { return !m_dialogs->Warnings.isEmpty(); }, 5000));
    EXPECT_EQ(m_form->ImageWindows().size(), 2);
}

// A correction command brings its hidden toolbar back into the window and lets it glow briefly.
TEST_F(MainForm, ACorrectionCommandRevealsItsToolbar) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("reveal.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    auto* toolbar = m_form->findChild<QToolBar*>("CorrectionToolbar");
    ASSERT_NE(toolbar, nullptr);
    const QColor normal = toolbar->palette().color(QPalette::Window);
    toolbar->hide();
    m_form->Action("ModifySaturAction")->trigger();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_FALSE(toolbar->isFloating());
    EXPECT_EQ(m_form->toolBarArea(toolbar), Qt::BottomToolBarArea);
    EXPECT_TRUE(WaitFor([&] { return toolbar->palette().color(QPalette::Window) != normal; }, 1000)) << "no glow";
    EXPECT_TRUE(WaitFor([&] { return toolbar->palette().color(QPalette::Window) == normal; }, 3000));
}

// The profiles folder fills the File menu's "Load Profile"; an item loads its profile onto the
// image as the engine reads that file; a broken file is refused by name and changes nothing.
TEST_F(MainForm, ProfilesFromTheFolderLoadOntoTheImage) {
    const QString profiles = Path("Profiles/");
    ASSERT_TRUE(QDir().mkpath(profiles));
    for (const auto& [name, lum] : {std::pair{"Archive", 90}, std::pair{"Web", 35}}) {
        TJPEGImage engine;
        engine.Settings().LumCompressionLevel = static_cast<std::uint8_t>(lum);
        engine.Settings().ProgressiveEncoding = lum < 50;
        engine.SaveProfileText((profiles + name + ".jcp").toStdString());
    }
    {
        QFile broken(profiles + "Broken.jcp");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("[Base]\r\nLumCompressionLevel=loud\r\n");
    }
    m_form->SetProfilesFolder(profiles);
    m_form->RebuildProfileMenus();
    const QStringList listed = vantorel::TMainForm::ReadProfileList(profiles);
    ASSERT_EQ(listed.size(), 3);
    auto* menu = m_form->findChild<QMenu*>("LoadProfileMenu");
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    for (QAction* a : menu->actions())
        shown << (a->isSeparator() ? QString("-") : a->text());
    QStringList expected(listed.rbegin(), listed.rend()); // the last listed on top
    expected << "-"
             << "Load &From...";
    EXPECT_EQ(shown, expected);

    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("profiled.jpg"));
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    const auto item = [&](const QString& name) {
        for (QAction* a : menu->actions())
            if (a->text() == name)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    m_form->Prefs().InitComprParams = 1;
    const vantorel::TJPEGProfile before = doc.Engine().GetProfile();
    const QString webFile = profiles + "Web.jcp";
    const auto bytes = testsupport::ReadFileBytes(webFile.toStdString());
    const std::string text(bytes.begin(), bytes.end());
    const vantorel::TJPEGProfile expectedWeb = vantorel::ReadProfileText(text, before, "Web");
    const int jobs = doc.JobsStarted();
    item("Web")->trigger();
    EXPECT_TRUE(TJPEGImage::ProfilesMatch(doc.Engine().GetProfile(), expectedWeb));
    EXPECT_EQ(doc.Engine().Settings().LumCompressionLevel, 35);
    ASSERT_TRUE(Settled(f));
    EXPECT_GT(doc.JobsStarted(), jobs) << "it recompresses";
    // "Most recently used": Web becomes the default item, in bold.
    EXPECT_EQ(m_form->Prefs().NameDefProfile, "Web");
    m_form->RebuildProfileMenus();
    EXPECT_TRUE(item("Web")->font().bold());
    EXPECT_FALSE(item("Archive")->font().bold());

    vantorel::TJPEGProfile loaded = doc.Engine().GetProfile();
    loaded.MatchMask = 0xFFFFFFFF;
    item("Broken")->trigger();
    ASSERT_EQ(m_dialogs->Warnings.size(), 1);
    EXPECT_TRUE(m_dialogs->Warnings[0].contains("Broken.jcp")) << m_dialogs->Warnings[0].toStdString();
    EXPECT_TRUE(m_dialogs->Warnings[0].contains("is not a valid integer value"));
    EXPECT_TRUE(TJPEGImage::ProfilesMatch(doc.Engine().GetProfile(), loaded)) << "the image is unchanged";
}

// Save Profile writes what the image has; loading that file onto a changed image gives it back. A
// folder that cannot be written is named in the message.
TEST_F(MainForm, SaveProfileThenLoadGivesTheSameProfile) {
    const QString profiles = Path("Profiles/");
    ASSERT_TRUE(QDir().mkpath(profiles));
    m_form->SetProfilesFolder(profiles);
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("saved.jpg"));
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    doc.Engine().Settings().LumCompressionLevel = 42;
    doc.Engine().Settings().Grayscale = true;
    doc.MarkChanged(true);
    ASSERT_TRUE(Settled(f));
    vantorel::TJPEGProfile saved = doc.Engine().GetProfile();
    saved.MatchMask = 0xFFFFFFFF;

    m_dialogs->EditProfileAnswer = [](vantorel::TJPEGProfile& p) {
        p.ProfileName = "Mine";
        return true;
    };
    m_dialogs->SaveProfile = profiles + "Mine.jcp";
    const int jobs = doc.JobsStarted();
    m_form->Action("FileSaveProfileAction")->trigger();
    EXPECT_EQ(m_dialogs->SuggestedProfileNames, QStringList{"Mine"});
    ASSERT_TRUE(QFileInfo::exists(profiles + "Mine.jcp"));
    EXPECT_TRUE(m_form->ProfileNames().contains("Mine"));
    EXPECT_EQ(doc.ChangeCounter(), 0) << "saving a profile changes nothing in the image";
    EXPECT_EQ(doc.JobsStarted(), jobs);

    doc.Engine().Settings().LumCompressionLevel = 80;
    doc.Engine().Settings().Grayscale = false;
    doc.MarkChanged(true);
    ASSERT_TRUE(Settled(f));
    m_dialogs->OpenProfile = profiles + "Mine.jcp";
    m_form->Action("FileLoadProfileAction")->trigger();
    EXPECT_TRUE(TJPEGImage::ProfilesMatch(doc.Engine().GetProfile(), saved));

    m_dialogs->SaveProfile = Path("no/such/folder/Mine.jcp");
    m_form->Action("FileSaveProfileAction")->trigger();
    ASSERT_EQ(m_dialogs->Warnings.size(), 1);
    EXPECT_TRUE(m_dialogs->Warnings[0].contains("no/such/folder/Mine.jcp")) << m_dialogs->Warnings[0].toStdString();
}

// Edit Profile gives the image the dialog's profile; a change recompresses, a cancel does nothing.
TEST_F(MainForm, EditProfileAppliesTheDialogsProfile) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("edited.jpg"));
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    const int jobs = doc.JobsStarted();
    m_dialogs->EditProfileAnswer = [](vantorel::TJPEGProfile&) { return false; };
    m_form->Action("EditProfileAction")->trigger();
    EXPECT_EQ(doc.ChangeCounter(), 0);
    m_dialogs->EditProfileAnswer = [](vantorel::TJPEGProfile& p) {
        p.LumCompressionLevel = 33;
        return true;
    };
    m_form->Action("EditProfileAction")->trigger();
    EXPECT_EQ(m_dialogs->ProfileDialogs, 2);
    EXPECT_EQ(doc.Engine().Settings().LumCompressionLevel, 33);
    EXPECT_EQ(m_form->ComprPanel().Lum().Slider->value(), 101 - 33) << "the panels show the new levels";
    ASSERT_TRUE(Settled(f));
    EXPECT_GT(doc.JobsStarted(), jobs);
}

// Preferences confirmed in the dialog are stored and reach the open images: the target search's
// limits and the delay; new windows open maximised when asked to.
TEST_F(MainForm, PreferencesReachTheOpenImages) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("prefs.jpg"));
    ASSERT_NE(f, nullptr);
    m_dialogs->PreferencesAnswer = [](vantorel::Preferences& p) {
        p.ComprRatioMaxNumAppr = 4;
        p.ComprRatioMaxDiff = 9;
        p.ComprDelay = 700;
        p.InitWindowSize = 2;
        return true;
    };
    m_form->Action("OptPrefsAction")->trigger();
    const vantorel::EngineSettings& s = f->Document().Engine().Settings();
    EXPECT_EQ(s.MaxPasses, 4);
    EXPECT_EQ(s.Tolerance, 9);
    EXPECT_EQ(f->Document().Prefs().ComprDelay, 700);
    vantorel::Preferences stored;
    vantorel::TBatchProcOptions batch;
    vantorel::LoadPreferences(*m_store, stored, batch);
    EXPECT_EQ(stored.ComprRatioMaxNumAppr, 4) << "stored at once";
    vantorel::TImageForm* second = OpenThroughDialog(WriteJpeg("prefs2.jpg"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Document().Engine().Settings().MaxPasses, 4);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(second->parentWidget())->isMaximized());
}

// The help offer at closing: Yes keeps the program open on the questions page, once a run; the
// help items open their configured addresses and say so when nothing can.
TEST_F(MainForm, HelpOfferAndHelpAddresses) {
    m_dialogs->HelpOfferAnswer = vantorel::kInfoYes;
    EXPECT_FALSE(m_form->close());
    EXPECT_EQ(vantorel::HelpWindow::Instance().CurrentTopic(), vantorel::kQuestionsTopic);
    EXPECT_TRUE(vantorel::HelpWindow::Instance().isVisible());
    vantorel::HelpWindow::Instance().close();
    m_dialogs->Asked.clear();
    m_form->Action("HelpSupportAction")->trigger();
    EXPECT_EQ(m_dialogs->OpenedAddresses, QStringList{"mailto:support@vantorel.example"});
    EXPECT_TRUE(m_dialogs->Warnings.isEmpty());
    m_dialogs->AddressesOpen = false;
    m_store->WriteText("WebSiteAddress", "https://example.org/vantorel");
    m_form->Action("HelpWebSiteAction")->trigger();
    ASSERT_EQ(m_dialogs->Warnings.size(), 1);
    EXPECT_TRUE(m_dialogs->Warnings[0].contains("https://example.org/vantorel"));
    m_store->WriteText("WebSiteAddress", "file:///etc/passwd");
    m_form->Action("HelpWebSiteAction")->trigger();
    EXPECT_EQ(m_dialogs->OpenedAddresses.size(), 2) << "only web and e-mail addresses are opened";
    EXPECT_EQ(m_dialogs->Warnings.size(), 2);
    // The next close does not offer help again, and takes a help window left open with it (it
    // would keep the program running without a main window, and a second start would hand its
    // pictures to that unseen program).
    vantorel::HelpWindow::ShowTopic(vantorel::kContentsTopic);
    EXPECT_TRUE(m_form->close());
    EXPECT_FALSE(m_dialogs->Asked.contains("HelpOffer"));
    EXPECT_FALSE(vantorel::HelpWindow::Instance().isVisible());
    m_form.reset();
}

// With the red-eye tool, Selection > Delete removes the last marked eye and Delete All the rest.
TEST_F(MainForm, TheDeleteCommandsRemoveMarkedEyes) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("eyes.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    m_form->Action("ModifyRedEyesAction")->trigger();
    vantorel::ImageDocument& doc = f->Document();
    ASSERT_EQ(doc.ActiveEditTool(), vantorel::ImageDocument::kRedEyeEditTool);
    for (const QPoint eye : {QPoint(60, 60), QPoint(200, 120)}) {
        doc.RedEye().SetLensCentre(eye);
        ASSERT_TRUE(doc.RedEye().MarkEye(eye - doc.RedEye().LensRect().topLeft(), 6));
    }
    doc.RedEyeChanged();
    m_form->RefreshCommandStates();
    ASSERT_TRUE(m_form->Action("SelDelAction")->isEnabled());
    m_form->Action("SelDelAction")->trigger();
    EXPECT_EQ(doc.RedEye().Eyes().size(), 1u);
    m_form->Action("SelDelAllAction")->trigger();
    EXPECT_TRUE(doc.RedEye().Eyes().empty());
    EXPECT_FALSE(m_form->Action("SelDelAction")->isEnabled());
}

// Every command explains itself in the status bar and its tool tip.
TEST_F(MainForm, EveryCommandHasAHint) {
    for (QAction* action : m_form->findChildren<QAction*>()) {
        if (action->objectName().isEmpty() || action->isSeparator() || action->text().isEmpty())
            continue;
        EXPECT_FALSE(action->statusTip().isEmpty()) << action->objectName().toStdString();
    }
}

// The kept segments and the comment reach the saved result: EXIF kept or dropped by the metadata
// dialog, the own comment written with its CR LF next to the source's.
TEST_F(MainForm, KeptMetadataAndCommentsReachTheResult) {
    const QString source = WriteJpeg("camera.jpg", 320, 240);
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=TestCam -Model=X1 "
                                      "\"-DateTimeOriginal=2025:06:01 10:00:00\" \"-Comment=from the camera\" '" +
                                      source.toStdString() + "'"),
              0);
    vantorel::TImageForm* f = OpenThroughDialog(source);
    ASSERT_NE(f, nullptr);
    vantorel::ImageDocument& doc = f->Document();
    const auto saved = [&](const char* name) {
        EXPECT_TRUE(Settled(f));
        QString error;
        const QString target = Path(name);
        EXPECT_TRUE(doc.WriteResult(target, error)) << error.toStdString();
        std::string tags;
        testsupport::RunCommand("exiftool -s -s -s -Make -Model -DateTimeOriginal '" + target.toStdString() + "'",
                                &tags);
        const auto bytes = testsupport::ReadFileBytes(target.toStdString());
        return std::pair{QString::fromStdString(tags), std::string(bytes.begin(), bytes.end())};
    };
    m_dialogs->MetadataAnswer = (1 << 1) | vantorel::kKeepCommentsBit;
    m_form->Action("OptMetadataAction")->trigger();
    EXPECT_TRUE(m_dialogs->MetadataHadExif);
    EXPECT_TRUE(m_form->Action("OptKeepEXIFAction")->isChecked());
    auto [tags, bytes] = saved("kept.jpg");
    EXPECT_EQ(tags, "TestCam\nX1\n2025:06:01 10:00:00\n");
    EXPECT_NE(bytes.find("from the camera"), std::string::npos);

    m_dialogs->MetadataAnswer = vantorel::kKeepCommentsBit; // EXIF dropped
    m_form->Action("OptMetadataAction")->trigger();
    EXPECT_FALSE(m_form->Action("OptKeepEXIFAction")->isChecked());
    std::tie(tags, bytes) = saved("dropped.jpg");
    EXPECT_EQ(tags, "");
    EXPECT_EQ(bytes.find("TestCam"), std::string::npos);

    m_dialogs->CommentAnswer = "mine\r\nsecond line";
    m_form->Action("EditCommentAction")->trigger();
    EXPECT_EQ(m_dialogs->ExistingComments, "from the camera");
    std::tie(tags, bytes) = saved("commented.jpg");
    EXPECT_NE(bytes.find("mine\r\nsecond line"), std::string::npos);
    EXPECT_NE(bytes.find("from the camera"), std::string::npos);
}

// A picture turned in the window is saved as it was shown: its kept EXIF does not tell viewers to
// turn it back.
TEST_F(MainForm, ATurnedPictureIsSavedAsShown) {
    const QString source = WriteJpeg("turn.jpg", 320, 240);
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=TestCam -Orientation#=1 '" +
                                      source.toStdString() + "'"),
              0);
    vantorel::TImageForm* f = OpenThroughDialog(source);
    ASSERT_NE(f, nullptr);
    m_dialogs->MetadataAnswer = (1 << 1) | vantorel::kKeepCommentsBit;
    m_form->Action("OptMetadataAction")->trigger();
    m_form->Action("ModifyRot90RAction")->trigger();
    ASSERT_TRUE(WaitFor([f] { return !f->Document().Rotating(); }));
    ASSERT_TRUE(Settled(f));
    QString error;
    ASSERT_TRUE(f->Document().WriteResult(Path("turned.jpg"), error)) << error.toStdString();
    std::string tags;
    testsupport::RunCommand(
        "exiftool -s -s -s -n -Orientation -ImageWidth -ImageHeight '" + Path("turned.jpg").toStdString() + "'", &tags);
    EXPECT_EQ(tags, "1\n240\n320\n");
}

// A comment longer than one segment holds goes into consecutive COM segments, whole.
TEST_F(MainForm, ALongCommentIsSplitIntoSegments) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("long.jpg", 160, 120));
    ASSERT_NE(f, nullptr);
    QString comment;
    for (int i = 0; comment.size() < 100000; ++i)
        comment += QString("line %1 of a long comment\r\n").arg(i);
    comment.truncate(100000);
    m_dialogs->CommentAnswer = comment;
    m_form->Action("EditCommentAction")->trigger();
    ASSERT_TRUE(Settled(f));
    QString error;
    ASSERT_TRUE(f->Document().WriteResult(Path("long-out.jpg"), error)) << error.toStdString();
    const auto bytes = testsupport::ReadFileBytes(Path("long-out.jpg").toStdString());
    std::vector<std::size_t> sizes;
    std::string joined;
    for (std::size_t at = 2; at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA;) {
        const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
        if (bytes[at + 1] == 0xFE) {
            sizes.push_back(length - 2);
            joined.append(reinterpret_cast<const char*>(&bytes[at + 4]), length - 2);
        }
        at += 2 + length;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65533, 100000 - 65533}));
    EXPECT_EQ(joined, comment.toStdString());
}

TEST_F(MainForm, EveryShortcutHasOneOwner) {
    ASSERT_NE(OpenThroughDialog(WriteJpeg("keys.jpg")), nullptr);
    std::map<QString, QStringList> owners;
    // A hidden command's key does nothing (the interactive batch's Next and Save As share F2, never
    // shown together), so only the commands shown now count.
    for (QAction* a : m_form->findChildren<QAction*>())
        for (const QKeySequence& key : a->isVisible() ? a->shortcuts() : QList<QKeySequence>{})
            if (!key.isEmpty())
                owners[key.toString()] << (a->objectName().isEmpty() ? a->text() : a->objectName());
    for (QAction* menu : m_form->menuBar()->actions())
        if (const QKeySequence key = QKeySequence::mnemonic(menu->text()); !key.isEmpty())
            owners[key.toString()] << "menu " + menu->text();
    ASSERT_FALSE(owners.empty());
    for (const auto& [key, names] : owners)
        EXPECT_EQ(names.size(), 1) << key.toStdString() << ": " << names.join(", ").toStdString();
    EXPECT_EQ(owners["Ctrl+W"], QStringList{"WindowFitAction"});
    EXPECT_EQ(owners["Alt+H"], QStringList{"ViewArrHorzAction"});
}

TEST(HandOver, ASecondStartFromAnotherFolderGivesTheRunningProgramItsFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto jpeg = testsupport::CjpegCompress(testsupport::MakePicture(64, 48, testsupport::PictureKind::kGradient),
                                                 "-quality 90", dir.path().toStdString());
    QDir(dir.path()).mkpath("elsewhere");
    // The same name in the running program's folder and in the folder the second start runs in.
    testsupport::WriteTempFile(dir.path().toStdString(), "one.jpg", jpeg);
    const std::string one = testsupport::WriteTempFile(dir.filePath("elsewhere").toStdString(), "one.jpg", jpeg);
    const std::string two = testsupport::WriteTempFile(dir.path().toStdString(), "two.jpg", jpeg);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "vantorel.handover.info=true;vantorel.files.info=true");
    env.insert("VANTOREL_SETTINGS", dir.filePath("settings.ini"));
    env.insert("XDG_RUNTIME_DIR", dir.path()); // a channel of this test's own
    env.insert("TMPDIR", dir.path());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(dir.path());
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(VANTOREL_APP, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first program opens its channel (a socket in the private runtime folder) once it runs.
    const QString channel = vantorel::InstanceHandOver::ChannelIn(dir.path(), "", dir.filePath("settings.ini"));
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(channel) && timer.elapsed() < 120000 && first.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(channel));
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(dir.filePath("elsewhere"));
    second.start(VANTOREL_APP, {"one.jpg", QString::fromStdString(two)});
    ASSERT_TRUE(second.waitForStarted());
    const bool handedOver =
        second.waitForFinished(60000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    EXPECT_TRUE(handedOver);
    // The running program opens the files the second start named, not its own folder's one.jpg.
    QString log;
    timer.restart();
    while (timer.elapsed() < 60000 && first.state() == QProcess::Running &&
           !(log.contains("opened " + QString::fromStdString(one)) &&
             log.contains("opened " + QString::fromStdString(two)))) {
        first.waitForReadyRead(200);
        log += QString::fromLocal8Bit(first.readAll());
    }
    EXPECT_TRUE(log.contains("received " + QString::fromStdString(one))) << log.toStdString();
    EXPECT_TRUE(log.contains("opened " + QString::fromStdString(one))) << log.toStdString();
    EXPECT_TRUE(log.contains("opened " + QString::fromStdString(two))) << log.toStdString();
    EXPECT_FALSE(log.contains("opened " + dir.filePath("one.jpg"))) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

} // namespace
