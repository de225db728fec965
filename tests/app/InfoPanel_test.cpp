// The file dialogs' information panel: its figures for a record under each display option, and
// for real picture files.
#include "ImageInfoTexts.h"
#include "TImageInfoForm.h"
#include "TestSupport.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using vantorel::ImageFileInfo;

// Returns the first line whose label starts with start: "<hidden>" when it exists but is not
// visible, "<absent>" when no label matches, so a test can tell a hidden line from a missing one.
QString Value(const std::vector<vantorel::ImageInfoLine>& lines, const QString& start) {
    for (const auto& line : lines)
        if (line.Label.startsWith(start))
            return line.Visible ? line.Value : "<hidden>";
    return "<absent>";
}

TEST(InfoPanel, FiguresUnderTheDisplayOptions) {
    // A 100 x 100 8-bit GIF of 3 000 bytes.
    ImageFileInfo gif;
    gif.FileName = "/pictures/small.gif";
    gif.FormatName = "Graphics Interchange Format (GIF)";
    gif.Width = gif.Height = 100;
    gif.FileSize = 3000;
    gif.BitsPerPixel = 8;
    gif.StoredSize = 10000;
    gif.Size24 = 30000;
    gif.Ratio = 10000.0f / 3000;
    gif.Ratio24 = 10.0f;
    gif.FileBitsPerPixel = 2.4f;
    auto lines = vantorel::ImageInfoLines(gif, 0);
    EXPECT_EQ(Value(lines, "File Name:"), "small.gif");
    EXPECT_EQ(Value(lines, "File Size (bytes):"), "3000");
    // One decimal each: 3.33 shows as "3.3", with the 24-bit ratio 10 in parentheses.
    EXPECT_EQ(Value(lines, "Compression Ratio:"), "1 : 3.3 (10.0)");
    // With kInfoBitsPerPixel the label changes and the value is given with two decimals.
    EXPECT_EQ(Value(vantorel::ImageInfoLines(gif, vantorel::kInfoBitsPerPixel), "Compression Ratio (bpp):"), "2.40");
    // The last line is the date, disabled when the record has no file times.
    EXPECT_FALSE(lines.back().Enabled) << "no date without file times";

    // 70 000 bytes in kilobytes at 56 kbit/s; the 28.8 kbit/s option wins when both are set.
    ImageFileInfo jpeg = gif;
    jpeg.FileSize = 70000;
    // 70 000 / 1024 = 68.36, shown as "68.4".
    EXPECT_EQ(Value(vantorel::ImageInfoLines(jpeg, vantorel::kInfoKilobytes | vantorel::kInfoTime56),
                    "File Size (Kbytes, sec):"),
              "68.4 (10.00)");
    EXPECT_EQ(
        Value(vantorel::ImageInfoLines(jpeg, vantorel::kInfoTime28 | vantorel::kInfoTime56), "File Size (bytes, sec):"),
        "70000 (20.00)");
    // Each case sits just below a boundary: 10239/1024 = 9.999 gets two decimals and rounds to
    // "10.00", 1023999/1024 = 999.999 gets one and gives "1000.0", 1024000/1024 = 1000 gets none,
    // so the digits follow the unrounded quotient.
    EXPECT_EQ(vantorel::FormatKBytes(10239), "10.00");
    EXPECT_EQ(vantorel::FormatKBytes(1023999), "1000.0");
    EXPECT_EQ(vantorel::FormatKBytes(1024000), "1000");

    // An uncompressed 24-bit bitmap: no ratio line.
    ImageFileInfo bmp = gif;
    bmp.BitsPerPixel = 24;
    bmp.StoredSize = bmp.Size24 = 30000;
    bmp.FileSize = 30054;
    bmp.Ratio = bmp.Ratio24 = 30000.0f / 30054;
    // The line stays in the list but is hidden, since the stored 30 000 bytes are smaller than the
    // 30 054-byte file.
    EXPECT_EQ(Value(vantorel::ImageInfoLines(bmp, 0), "Compression Ratio:"), "<hidden>");
}

// The tests change m_options before building each panel; it starts with fading turned off.
class InfoPanelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
    }
    QTemporaryDir m_dir;
    int m_options = vantorel::kInfoNoBlending;
};

TEST_F(InfoPanelFiles, APngAMissingFileAndThePreviewSwitch) {
    const QString png = m_dir.filePath("flat.png");
    ASSERT_TRUE(testsupport::MakePicture(320, 200, testsupport::PictureKind::kGradient).save(png));
    // The second argument is the list of recent folders; one folder gives one list entry.
    vantorel::TImageInfoForm panel(m_options, {m_dir.path()});
    EXPECT_EQ(panel.RecentList().count(), 1);
    panel.ShowFile(png);
    EXPECT_EQ(panel.ValueOf("File Name:"), "flat.png");
    EXPECT_EQ(panel.ValueOf("Width (pixels):"), "320");
    EXPECT_EQ(panel.ValueOf("Height (pixels):"), "200");
    EXPECT_EQ(panel.ValueOf("File Size (bytes):"), QString::number(QFileInfo(png).size()));
    EXPECT_TRUE(panel.ValueOf("Format:").contains("PNG")) << panel.ValueOf("Format:").toStdString();
    EXPECT_FALSE(panel.ValueOf("File Created:").isEmpty());
    EXPECT_FALSE(panel.Blending()) << "no fading with that option";
    // The preview shows the picture: its centre is not the box's colour.
    const QImage shown = panel.PreviewShown();
    // The gradient makes the centre pixel differ from the corner, which is the preview box's
    // background.
    EXPECT_NE(shown.pixel(shown.width() / 2, shown.height() / 2), shown.pixel(2, 2));

    // For a file that does not exist, the name is still shown while the picture figures stay empty
    // and no ratio is shown.
    panel.ShowFile(m_dir.filePath("gone.jpg"));
    EXPECT_EQ(panel.ValueOf("File Name:"), "gone.jpg");
    EXPECT_TRUE(panel.ValueOf("Width (pixels):").isEmpty());
    EXPECT_FALSE(panel.RatioShown());

    m_options = vantorel::kInfoNoBlending | vantorel::kInfoHidePreview;
    vantorel::TImageInfoForm hidden(m_options, {});
    hidden.ShowFile(png);
    EXPECT_EQ(hidden.ValueOf("Width (pixels):"), "320");
    const QImage none = hidden.PreviewShown();
    // With the preview hidden, a pixel near the top centre matches the corner, so no picture is
    // drawn.
    EXPECT_EQ(none.pixel(none.width() / 2, 10), none.pixel(2, 2)) << "no picture, only (None)";
}

TEST_F(InfoPanelFiles, ACorpusPhotograph) {
    VANTOREL_CORPUS_OR_SKIP(corpus);
    const QString photo = QString::fromStdString(corpus + "/large/highway_3872x2403.jpg");
    m_options = vantorel::kInfoNoBlending | vantorel::kInfoKilobytes;
    vantorel::TImageInfoForm panel(m_options, {});
    panel.ShowFile(photo);
    EXPECT_EQ(panel.ValueOf("Width (pixels):"), "3872");
    EXPECT_EQ(panel.ValueOf("Height (pixels):"), "2403");
    EXPECT_EQ(panel.ValueOf("Pixel Format (bits):"), "24");
    EXPECT_EQ(panel.ValueOf("File Size (Kbytes):"), vantorel::FormatKBytes(QFileInfo(photo).size()));
    EXPECT_TRUE(panel.RatioShown());
    // 3872 x 2403 x 3 bytes (rows padded to 4) against the file.
    const double ratio = (3872.0 * 3) * 2403 / QFileInfo(photo).size();
    // "%2.1f" keeps one decimal, as the panel shows.
    EXPECT_EQ(panel.ValueOf("Compression Ratio:"), QString::asprintf("1 : %2.1f", ratio));
    // The record reports a reduced preview for this large photograph.
    EXPECT_TRUE(panel.Record().ReducedPreview);
}

} // namespace

namespace {

// "Select all files:" takes the folder the dialog shows, with its subfolders when asked, through
// the dialog's current filter.
TEST_F(InfoPanelFiles, SelectAllFilesOfTheFolder) {
    QDir dir(m_dir.path());
    ASSERT_TRUE(dir.mkpath("sub"));
    // Each file holds just "x": the selection goes by name only, so their contents never matter.
    for (const char* name : {"a.jpg", "b.JPG", "c.png", "sub/d.jpg", "notes.txt"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The patterns include *.JPG, so b.JPG matches; c.png and notes.txt do not.
    const QString jpegFilter = "JPEG Image Files (JPG, JPEG, JPE, JFIF) (*.jpg *.jpeg *.JPG)";
    const auto names = [&](const QStringList& files) {
        QStringList relative;
        for (const QString& f : files)
            relative << dir.relativeFilePath(f);
        relative.sort();
        return relative;
    };
    // Without subfolders, sub/d.jpg is left out.
    EXPECT_EQ(names(vantorel::TImageInfoForm::FilesOfFilter(m_dir.path(), jpegFilter, false)),
              (QStringList{"a.jpg", "b.JPG"}));
    EXPECT_EQ(names(vantorel::TImageInfoForm::FilesOfFilter(m_dir.path(), jpegFilter, true)),
              (QStringList{"a.jpg", "b.JPG", "sub/d.jpg"}));

    // Through the dialog: tick "from subfolders" and press Select.
    vantorel::UserDialogs dialogs;
    vantorel::DialogFolders folders;
    folders.InitialDir = m_dir.path();
    // OpenFileNames blocks in the dialog's modal loop; the 200 ms timer acts on the dialog once it
    // is up.
    QTimer::singleShot(200, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The panel has no meta-object of its own: found by its object name.
            auto* panel = dynamic_cast<vantorel::TImageInfoForm*>(w->findChild<QWidget*>("TImageInfoForm"));
            if (!w->isVisible() || !panel)
                continue;
            // Select is expected disabled while the dialog first shows.
            EXPECT_FALSE(panel->SelectButton().isEnabled());
            panel->FromSubfoldersBox().setChecked(true);
            panel->SelectButton().click();
        }
    });
    QString base;
    const QStringList chosen = dialogs.OpenFileNames(nullptr, folders, base);
    // QDir comparison is used so that differences in how the path is written do not matter.
    EXPECT_EQ(QDir(base), QDir(m_dir.path()));
    // The pick reaches into the subfolder, and the filter still keeps notes.txt out.
    EXPECT_TRUE(chosen.contains(dir.filePath("sub/d.jpg"))) << chosen.join(", ").toStdString();
    EXPECT_FALSE(chosen.contains(dir.filePath("notes.txt")));
}

} // namespace
