// The metadata and comments dialogs: what their boxes mean in the keep mask and how the comment
// comes back.
#include "TCommentsForm.h"
#include "TMetadataForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

TEST(MetadataDialog, BoxesAreTheMaskBits) {
    testsupport::EnsureGuiApplication();
    const int mask = 1 | (1 << 1) | (1 << 13) | (1 << 16) | (1 << 20); // bit 0 and 20 are not the dialog's
    vantorel::TMetadataForm form(mask, true, 0x10000);
    for (int bit = 1; bit <= 16; ++bit)
        EXPECT_EQ(form.Box(bit).isChecked(), ((mask >> bit) & 1) != 0) << bit;
    EXPECT_FALSE(form.DefaultBox().isChecked());
    // With EXIF data kept no JFIF segment is written; without it one is.
    EXPECT_FALSE(form.App0().isChecked());
    EXPECT_FALSE(form.App0().isEnabled());
    form.Box(1).setChecked(false);
    EXPECT_TRUE(form.App0().isChecked());
    form.Box(5).setChecked(true);
    form.accept();
    EXPECT_EQ(form.Result(), 1 | (1 << 5) | (1 << 13) | (1 << 16) | (1 << 20));

    vantorel::TMetadataForm all(0x10000, false, 0x10000);
    EXPECT_TRUE(all.DefaultBox().isChecked()) << "the image has the default mask";
    EXPECT_TRUE(all.App0().isChecked()) << "no EXIF data: JFIF is written";
    all.CheckAll(true);
    EXPECT_FALSE(all.DefaultBox().isChecked()) << "a change clears Default options";
    all.accept();
    EXPECT_EQ(all.Result(), 0x1FFFE);
    vantorel::TMetadataForm none(0x1FFFF, true, 0);
    none.CheckAll(false);
    none.accept();
    EXPECT_EQ(none.Result(), 1) << "bit 0 stays";
}

TEST(CommentsDialog, TheOwnCommentComesBackWithCrLf) {
    testsupport::EnsureGuiApplication();
    vantorel::TCommentsForm form("first line\r\nsecond line", "from the camera", true);
    EXPECT_EQ(form.ExistingView().toPlainText(), "from the camera");
    EXPECT_TRUE(form.ExistingView().isReadOnly());
    const QColor kept = form.ExistingView().palette().color(QPalette::Base);
    form.KeepBox().setChecked(false);
    EXPECT_NE(form.ExistingView().palette().color(QPalette::Base), kept) << "dropped comments look disabled";
    form.OwnEdit().appendPlainText("third");
    form.accept();
    EXPECT_EQ(form.OwnComment(), "first line\r\nsecond line\r\nthird");
    EXPECT_FALSE(form.KeepExisting());
}

} // namespace
