// The help pages and window: every topic a command or dialog opens exists, and each dialog's Help
// button shows its own topic.
#include "HelpWindow.h"
#include "SettingsStore.h"
#include "TPrefsForm.h"
#include "TProfileForm.h"
#include "TResizeForm.h"
#include "TResolutionForm.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

TEST(Help, EveryTopicInUseHasItsPage) {
    testsupport::EnsureGuiApplication();
    const struct {
        int Topic;
        const char* User;
    } topics[] = {{vantorel::kGettingStartedTopic, "Getting Started"},
                  {vantorel::kContentsTopic, "Contents, F1, the image window's Help"},
                  {vantorel::kToolbarsTopic, "the toolbars' Help"},
                  {104, "Integrity marks"},
                  {139, "the file dialogs' information panel"},
                  {135, "Preferences"},
                  {136, "Edit/Verify Profile"},
                  {vantorel::kQuestionsTopic, "the help offer at closing"},
                  {160, "Resize/Resample Image"},
                  {161, "Change Resolution"}};
    // The description is printed only on failure, to say which place asked for the missing topic.
    for (const auto& t : topics)
        EXPECT_TRUE(vantorel::HelpWindow::HasTopic(t.Topic)) << t.Topic << " (" << t.User << ")";
    // 9999 is used as a topic number with no page.
    EXPECT_FALSE(vantorel::HelpWindow::HasTopic(9999));

    // A topic shows at its place; an unknown one shows the contents.
    vantorel::HelpWindow::ShowTopic(160);
    vantorel::HelpWindow& window = vantorel::HelpWindow::Instance();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowTitle().contains("Help"));
    EXPECT_EQ(window.CurrentTopic(), 160);
    // ShowTopic moves the browser to the anchor "topic-<number>" within the help page.
    EXPECT_EQ(window.Browser().source().fragment(), "topic-160");
    vantorel::HelpWindow::ShowTopic(9999);
    // The unknown topic does not leave 160 showing; it falls back to the contents topic.
    EXPECT_EQ(window.CurrentTopic(), vantorel::kContentsTopic);
    // Find reports whether the words occur in the help text.
    EXPECT_TRUE(window.Find("Lossless"));
    EXPECT_FALSE(window.Find("no such words in the help"));
    window.close();
}

TEST(Help, EachDialogsHelpButtonShowsItsTopic) {
    testsupport::EnsureGuiApplication();
    QTemporaryDir dir;
    vantorel::SettingsStore store(dir.filePath("s.ini"));
    vantorel::ResizeRequest request;
    request.Source = QSize(640, 480);
    vantorel::TProfileForm profile(vantorel::TJPEGProfile{}, store);
    vantorel::TPrefsForm prefs(vantorel::Preferences{}, {}, {});
    vantorel::TResizeForm resize(request, store);
    vantorel::TResolutionForm resolution({96, 96, false});
    // Each dialog's Help button is looked up by the object name "HelpBtn" plus its topic number,
    // so a button named for another topic fails the ASSERT below.
    const std::pair<QDialog*, int> dialogs[] = {{&profile, 136}, {&prefs, 135}, {&resize, 160}, {&resolution, 161}};
    for (const auto& [dialog, topic] : dialogs) {
        auto* help = dialog->findChild<QPushButton*>(QString("HelpBtn%1").arg(topic));
        ASSERT_NE(help, nullptr) << dialog->windowTitle().toStdString();
        EXPECT_EQ(help->text(), "&Help");
        help->click();
        // The window is a single shared instance, so each click changes the current topic of the
        // same window.
        EXPECT_EQ(vantorel::HelpWindow::Instance().CurrentTopic(), topic);
    }
    // The shared window is closed so it is not left visible after the test.
    vantorel::HelpWindow::Instance().close();
}

} // namespace
