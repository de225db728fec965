// The metadata and comments dialogs: what their boxes mean in the keep mask and how the comment
// comes back.
#include "ImageDocument.h"
#include "InfoHistogram.h"
#include "TCommentsForm.h"
#include "TInfoForm.h"
#include "TMetadataForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Boxes 1 to 16 follow the mask bit by bit; bits outside that range have no box, and Result() must
// carry them through unchanged.
TEST(MetadataDialog, BoxesAreTheMaskBits) {
    testsupport::EnsureGuiApplication();
    const int mask = 1 | (1 << 1) | (1 << 13) | (1 << 16) | (1 << 20); // bit 0 and 20 are not the dialog's
    // The second argument true means the image has EXIF data: while box 1 is checked, the JFIF box
    // is cleared and disabled.
    vantorel::TMetadataForm form(mask, true, 0x10000);
    for (int bit = 1; bit <= 16; ++bit)
        EXPECT_EQ(form.Box(bit).isChecked(), ((mask >> bit) & 1) != 0) << bit;
    // Here the mask and the third argument differ, so Default options starts unchecked; the second
    // form below passes the same value for both and starts checked.
    EXPECT_FALSE(form.DefaultBox().isChecked());
    // With EXIF data kept no JFIF segment is written; without it one is.
    EXPECT_FALSE(form.App0().isChecked());
    EXPECT_FALSE(form.App0().isEnabled());
    // Dropping bit 1 drops the EXIF data, which turns the JFIF box on by itself.
    form.Box(1).setChecked(false);
    EXPECT_TRUE(form.App0().isChecked());
    form.Box(5).setChecked(true);
    form.accept();
    // Trace: the entry mask loses bit 1 and gains bit 5; bits 0 and 20, which have no box, come
    // back exactly as given.
    EXPECT_EQ(form.Result(), 1 | (1 << 5) | (1 << 13) | (1 << 16) | (1 << 20));

    vantorel::TMetadataForm all(0x10000, false, 0x10000);
    EXPECT_TRUE(all.DefaultBox().isChecked()) << "the image has the default mask";
    EXPECT_TRUE(all.App0().isChecked()) << "no EXIF data: JFIF is written";
    all.CheckAll(true);
    EXPECT_FALSE(all.DefaultBox().isChecked()) << "a change clears Default options";
    all.accept();
    // CheckAll(true) sets bits 1 through 16, giving 0x1FFFE; bit 0 was clear on entry and stays
    // clear.
    EXPECT_EQ(all.Result(), 0x1FFFE);
    // Starting from all seventeen low bits, clearing every box still leaves bit 0, so Result() is
    // 1.
    vantorel::TMetadataForm none(0x1FFFF, true, 0);
    none.CheckAll(false);
    none.accept();
    EXPECT_EQ(none.Result(), 1) << "bit 0 stays";
}

// The own comment goes in with CRLF breaks and must come out with them, including any line added
// in the editor.
TEST(CommentsDialog, TheOwnCommentComesBackWithCrLf) {
    testsupport::EnsureGuiApplication();
    vantorel::TCommentsForm form("first line\r\nsecond line", "from the camera", true);
    EXPECT_EQ(form.ExistingView().toPlainText(), "from the camera");
    EXPECT_TRUE(form.ExistingView().isReadOnly());
    // The base colour is taken while the box is still checked, so it can be compared after
    // unchecking.
    const QColor kept = form.ExistingView().palette().color(QPalette::Base);
    form.KeepBox().setChecked(false);
    EXPECT_NE(form.ExistingView().palette().color(QPalette::Base), kept) << "dropped comments look disabled";
    // appendPlainText starts a new paragraph, so "third" becomes a third line, and accept must
    // join it with CRLF too.
    form.OwnEdit().appendPlainText("third");
    form.accept();
    EXPECT_EQ(form.OwnComment(), "first line\r\nsecond line\r\nthird");
    EXPECT_FALSE(form.KeepExisting());
}

} // namespace

namespace {

// Each smoothed level is the mean of its own count and the next seven, rounded to the nearest
// whole number. Near 255 the window is cut short and the mean is taken over the levels that
// remain.
TEST(InfoHistogram, SmoothingOverEightLevelsAndTheCommonScale) {
    vantorel::Histograms h;
    h.Count = 100;
    h.Red[0] = 8;      // levels 0..7 average to 1 at level 0
    h.Red[250] = 6;    // 249..254 average over what is left up to 255
    h.Red[255] = 5;    // 255 keeps its count
    h.Green[100] = 80; // a peak: 10 at levels 93..100
    h.Luma[128] = 100;
    const vantorel::InfoHistogram out = vantorel::MakeInfoHistogram(h, QSize(256, 120));
    const auto& red = out.Smoothed[0];
    EXPECT_EQ(red[0], 1);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[249], 2); // (6 + 5) / 7 = 1.57
    EXPECT_EQ(red[250], 2); // (6 + 5) / 6 = 1.83
    EXPECT_EQ(red[254], 3); // 5 / 2
    EXPECT_EQ(red[255], 5);
    // Level 100 lies in the window of every level from 93 to 100, so each gets 80 / 8 = 10; the
    // window of level 101 starts past the peak.
    EXPECT_EQ(out.Smoothed[1][93], 10);
    EXPECT_EQ(out.Smoothed[1][100], 10);
    EXPECT_EQ(out.Smoothed[1][101], 0);
    // The four curves start at the bottom-left corner and end at the right edge.
    for (const auto& curve : out.Curves) {
        // One point per level plus a closing point at the right edge gives 256 + 1 = 257 points.
        ASSERT_EQ(curve.size(), 257);
        // With a height of 120, the bottom row is y = 119.
        EXPECT_EQ(curve.front(), QPoint(0, 119));
        EXPECT_EQ(curve.back().x(), 256);
    }
    // Nothing counted: a flat scale.
    EXPECT_EQ(vantorel::MakeInfoHistogram(vantorel::Histograms{}, QSize(256, 120)).Scale, 0);
}

// Builds a real JPEG and writes camera tags into it with exiftool. Then checks the information
// window against the file itself and against what exiftool reads back.
TEST(InfoWindow, GeneralFiguresTheHistogramAndExifRows) {
    testsupport::EnsureGuiApplication();
    QTemporaryDir dir;
    const auto bytes =
        testsupport::CjpegCompress(testsupport::MakePicture(320, 240, testsupport::PictureKind::kPhotoLike),
                                   "-quality 90", dir.path().toStdString());
    const std::string file = testsupport::WriteTempFile(dir.path().toStdString(), "camera.jpg", bytes);
    // exiftool must succeed, or the EXIF rows compared below would not exist.
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=TestCam -Model=X1 "
                                      "\"-ModifyDate=2024:02:03 04:05:06\" -XResolution=300 -YResolution=300 '" +
                                      file + "'"),
              0);
    vantorel::ImageDocument doc(vantorel::Preferences{});
    QString error;
    ASSERT_TRUE(doc.LoadFile(QString::fromStdString(file), error)) << error.toStdString();
    vantorel::TInfoForm form(doc, QImage());
    EXPECT_EQ(form.windowTitle(), "Image Information");
    EXPECT_EQ(form.ValueOf("Dimensions (width x height), pixels:"), "320 x 240");
    EXPECT_EQ(form.ValueOf("File Size:"), QString("%1 bytes").arg(QFileInfo(QString::fromStdString(file)).size()));
    EXPECT_EQ(form.ValueOf("Pixel Format:"), "24 bits");
    EXPECT_EQ(form.ValueOf("Has Been Modifed?"), "No");
    // The ratio is the raw 24-bit pixel size over the file size: 320 × 240 × 3 = 230400 bytes
    // divided by the JPEG's byte count, with one decimal.
    EXPECT_EQ(form.ValueOf("Compression Ratio:"),
              QString::asprintf("1:%5.1f", 320.0 * 3 * 240 / QFileInfo(QString::fromStdString(file)).size()));
    // The histogram is the source's.
    const vantorel::Histograms expected = vantorel::BuildHistograms(TPixelView::OfShared(doc.SourceBitmap()));
    EXPECT_EQ(form.SourceHistograms().Luma, expected.Luma);
    EXPECT_EQ(form.SourceHistograms().Red, expected.Red);
    EXPECT_EQ(form.SourceHistograms().Count, expected.Count);
    // The EXIF rows say what exiftool says.
    ASSERT_TRUE(form.Pages().isTabVisible(1));
    for (const auto& [property, tag] :
         {std::pair{"Device Manufacturer", "Make"}, std::pair{"Device/Camera Model", "Model"},
          std::pair{"Date/time (device)", "ModifyDate"}}) {
        std::string shown;
        // With -s -s -s, exiftool prints the bare value and a newline, hence the "\n" added to the
        // window's value.
        testsupport::RunCommand("exiftool -s -s -s -" + std::string(tag) + " '" + file + "'", &shown);
        EXPECT_EQ(form.ExifValue(property).toStdString() + "\n", shown) << property;
    }
    // Only the first three characters are compared, since the window may follow the number with
    // more text.
    EXPECT_EQ(form.ExifValue("Horizontal Resolution").toStdString().substr(0, 3), "300");
}

} // namespace
