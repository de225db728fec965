// The don't-show-again box and the folders the file dialogs remember.
#include "FileDialogs.h"
#include "InfoCBox.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "UserDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the next modal box: ticks its check box when asked, then clicks the button with `caption`.
void AnswerNextBox(const QString& caption, bool tick) {
    // The 50 ms timer is armed before the box is shown because ShowInfoCBox blocks in the box's
    // modal loop, and the queued lambda only runs once that loop is spinning.
    QTimer::singleShot(50, [caption, tick] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QDialog*>(w);
            // Only a visible dialog named "TInfoCBoxForm" is answered, so any other top-level
            // window that happens to exist is left alone.
            if (!box || !box->isVisible() || box->objectName() != "TInfoCBoxForm")
                continue;
            // The first QCheckBox found is taken as the don't-show-again box; it is ticked before
            // the click so the stored answer reflects it.
            if (tick)
                box->findChild<QCheckBox*>()->setChecked(true);
            // Captions are compared with their accelerator ampersand, so "&Yes" matches the button
            // while "Yes" would not.
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
                if (b->text() == caption)
                    b->click();
        }
    });
}

TEST(InfoCBox, ATickedBoxAnsweredNoIsNeverShownAgain) {
    testsupport::EnsureGuiApplication();
    QTemporaryDir dir;
    vantorel::SettingsStore store(dir.filePath("s.ini"));
    // Yes without the tick still writes the key, with "0", so the box keeps showing.
    AnswerNextBox("&Yes", false);
    EXPECT_EQ(vantorel::ShowInfoCBox(nullptr, "Overwrite?", store, 0, 520, 4, 1, "ConfirmOverwrite"),
              vantorel::kInfoYes);
    EXPECT_EQ(store.ReadText("ConfirmOverwrite"), "0");
    // No with the tick writes "1" under the same key, which is what suppresses later calls.
    AnswerNextBox("&No", true);
    EXPECT_EQ(vantorel::ShowInfoCBox(nullptr, "Overwrite?", store, 0, 520, 4, 1, "ConfirmOverwrite"),
              vantorel::kInfoNo);
    EXPECT_EQ(store.ReadText("ConfirmOverwrite"), "1");
    // Suppressed from now on: nothing shows and the answer is 0.
    EXPECT_EQ(vantorel::ShowInfoCBox(nullptr, "Overwrite?", store, 0, 520, 4, 1, "ConfirmOverwrite"),
              vantorel::kInfoSuppressed);
    // A different key ("Other") is not affected by the suppression stored under
    // "ConfirmOverwrite", so this box shows and is answered.
    AnswerNextBox("&Cancel", false);
    EXPECT_EQ(vantorel::ShowInfoCBox(nullptr, "Go on?", store, 0, 0, 3, 4, "Other"), vantorel::kInfoCancel);
}

TEST(FileDialogs, TheOpenFilterListsEveryFormatAndFoldersAreRemembered) {
    const QStringList filters = vantorel::OpenDialogFilters();
    // 17 entries in all: the combined entry first, then one entry per format, the JPEG one next.
    ASSERT_EQ(filters.size(), 17);
    EXPECT_TRUE(filters[0].startsWith("All supported formats (*.jpg *.jpeg *.jpe *.jfif *.bmp"));
    EXPECT_TRUE(filters[0].endsWith("*.cel *.pic *.eps)"));
    EXPECT_EQ(filters[1], "JPEG Image Files (JPG, JPEG, JPE, JFIF) (*.jpg *.jpeg *.jpe *.jfif)");

    // Fields given in order: initial folder, recent folders, options; the open side carries
    // options 7 and the save side 0.
    vantorel::DialogFolders open{"", {"/b", "/a"}, 7};
    vantorel::DialogFolders save{"", {"/c"}, 0};
    // Remembering "/a/x.jpg" through open moves "/a" to the front of open's list ({"/b","/a"}
    // becomes {"/a","/b"}), appends it to the end of save's list, and copies open's options 7 onto
    // save.
    vantorel::RememberFolder(open, save, "/a/x.jpg");
    EXPECT_EQ(open.InitialDir, "/a");
    EXPECT_EQ(open.Recent, (QStringList{"/a", "/b"}));
    EXPECT_EQ(save.Recent, (QStringList{"/c", "/a"}));
    EXPECT_EQ(save.Options, 7);
    // With the roles swapped, "/d" goes to the front of save's list and to the end of open's.
    vantorel::RememberFolder(save, open, "/d/y.jpg");
    EXPECT_EQ(save.Recent, (QStringList{"/d", "/c", "/a"}));
    EXPECT_EQ(open.Recent, (QStringList{"/a", "/b", "/d"}));
}

// File names and services' messages are shown as the characters they are, never as markup.
TEST(UserDialogs, MessagesAreShownAsPlainText) {
    testsupport::EnsureGuiApplication();
    // The tags in the name would render as bold in a rich-text label; the check below looks for
    // the raw "x</b>" in each label.
    const QString text = "Cannot load an image from  /tmp/<b>x</b>.png";
    QStringList seen;
    const auto readNextBox = [&seen] {
        // seen is captured by reference; this works because each box is modal and has closed
        // before the next call and the final check.
        QTimer::singleShot(50, [&seen] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QDialog*>(w);
                if (!box || !box->isVisible())
                    continue;
                for (QLabel* label : box->findChildren<QLabel*>())
                    if (label->text().contains("x</b>"))
                        seen << (label->textFormat() == Qt::PlainText ? "plain" : "markup");
                // The first button that is not a check box is clicked to close the box, and return
                // stops after that one click.
                for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
                    if (!qobject_cast<QCheckBox*>(b))
                        return b->click();
            }
        });
    };
    vantorel::UserDialogs dialogs;
    readNextBox();
    dialogs.Warning(nullptr, text);
    readNextBox();
    dialogs.Question(nullptr, text, false);
    QTemporaryDir dir;
    vantorel::SettingsStore store(dir.filePath("s.ini"));
    readNextBox();
    vantorel::ShowInfoCBox(nullptr, text, store, 0, 520, 4, 1, "ConfirmOverwrite");
    EXPECT_EQ(seen, (QStringList{"plain", "plain", "plain"}));
}

} // namespace
