// The watermark panel at the main window: its lists and scales, text and picture watermarks in the
// result, and the files and fonts it cannot use.
#include "MainFormFixture.h"
#include "TOverlay.h"
#include "WatermarkPanel.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using vantorel::WatermarkPanel;

TEST(WatermarkScales, ToleranceBothWaysAndThePositionList) {
    const struct {
        int Position;
        int Level;
    } tolerances[] = {{0, 0}, {50, 50}, {51, 52}, {60, 70}, {80, 110}, {81, 117}, {90, 180}, {100, 250}};
    for (const auto& t : tolerances) {
        EXPECT_EQ(WatermarkPanel::ToleranceOfPosition(t.Position), t.Level) << t.Position;
        EXPECT_EQ(WatermarkPanel::PositionOfTolerance(t.Level), t.Position) << t.Level;
    }
    EXPECT_EQ(WatermarkPanel::PositionEntry(0, 0), 0);
    EXPECT_EQ(WatermarkPanel::PositionEntry(50, 50), 4); // "Center "
    EXPECT_EQ(WatermarkPanel::PositionEntry(100, 100), 8);
    EXPECT_EQ(WatermarkPanel::PositionEntry(30, 70), 9); // "Defined"
}

class Watermarks : public MainForm {
protected:
    WatermarkPanel& Panel() const { return m_form->WtrmkPanel(); }
    TOverlay& Overlay(vantorel::TImageForm* f, int i = 0) {
        return *f->Document().Engine().Overlays()[static_cast<std::size_t>(i)];
    }
    static void Choose(QComboBox& list, const QString& text) {
        const int index = list.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list.setCurrentIndex(index);
        emit list.activated(index);
    }
    // The pixels where two results differ by more than JPEG noise of a re-encode (none: the
    // encoder is deterministic, so any difference is the watermark's).
    static QRect ChangedArea(const QImage& a, const QImage& b) {
        QRect area;
        for (int y = 0; y < a.height(); ++y) {
            const std::uint8_t* p = a.constScanLine(y);
            const std::uint8_t* q = b.constScanLine(y);
            for (int x = 0; x < a.width() * 3; ++x)
                if (std::abs(p[x] - q[x]) > 2)
                    area |= QRect(x / 3, y, 1, 1);
        }
        return area;
    }
};

TEST_F(Watermarks, NumberListPagesAndEachWindowsCurrentWatermark) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("list.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    m_form->IdleHandler();
    EXPECT_FALSE(Panel().Numbers().isEnabled());
    EXPECT_FALSE(m_form->Action("EditDelWtrmkAction")->isEnabled());
    ASSERT_TRUE(m_form->Action("EditNewWtrmkAction")->isEnabled());
    m_form->Action("EditNewWtrmkAction")->trigger();
    Panel().NewButton().click();
    Panel().NewButton().click();
    EXPECT_EQ(Panel().Numbers().count(), 3);
    EXPECT_EQ(Panel().Numbers().currentIndex(), 2);
    EXPECT_EQ(Panel().Tabs().currentIndex(), 0);
    m_form->IdleHandler();
    EXPECT_TRUE(m_form->Action("EditDelWtrmkAction")->isEnabled());
    // Deleting the last of three leaves 1 and 2, with 2 selected.
    m_form->Action("EditDelWtrmkAction")->trigger();
    ASSERT_EQ(Panel().Numbers().count(), 2);
    EXPECT_EQ(Panel().Numbers().currentText(), "2");
    EXPECT_EQ(f->Document().Engine().Overlays().size(), 2u);

    // The position list follows the sliders; "Defined" changes nothing.
    Choose(Panel().Numbers(), "1");
    EXPECT_EQ(f->Document().CurrentWatermark, 0);
    Panel().Horizontal().setValue(30);
    Panel().Vertical().setValue(70);
    EXPECT_EQ(Panel().Position().currentText(), "Defined");
    Choose(Panel().Position(), "Defined");
    EXPECT_EQ(Overlay(f).Entry.OverlayHPos, 30);
    EXPECT_EQ(Overlay(f).Entry.OverlayVPos, 70);
    Choose(Panel().Position(), "Center ");
    EXPECT_EQ(Panel().Horizontal().value(), 50);
    EXPECT_EQ(Overlay(f).Entry.OverlayVPos, 50);
    // A font size that is not listed joins the list in its place; the type switches the page.
    m_dialogs->FontAnswer = QFont("DejaVu Sans", 20);
    Panel().FontButton().click();
    EXPECT_EQ(Overlay(f).Entry.OverlayFontSize, 20);
    EXPECT_EQ(Overlay(f).Entry.OverlayFontName, "DejaVu Sans");
    const int twenty = Panel().FontSizes().findText("20");
    ASSERT_GT(twenty, 0);
    EXPECT_EQ(Panel().FontSizes().itemText(twenty - 1), "16");
    EXPECT_EQ(Panel().FontSizes().itemText(twenty + 1), "24");
    Panel().Type().setCurrentIndex(1);
    EXPECT_EQ(Panel().Tabs().currentIndex(), 1);
    EXPECT_EQ(Overlay(f).Entry.OverlayType, 1);
    EXPECT_TRUE(Panel().OpenButton().isVisibleTo(&Panel()));
    // The alignment button steps Left, Center, Right (stored 0, 2, 1).
    Panel().Type().setCurrentIndex(0);
    std::vector<int> steps;
    for (int i = 0; i < 3; ++i) {
        Panel().AlignButton().click();
        steps.push_back(Overlay(f).Entry.OverlayTextAlignment);
    }
    EXPECT_EQ(steps, (std::vector<int>{0, 2, 1})); // from the default right

    // Another window has its own watermarks; coming back shows the first one's again.
    vantorel::TImageForm* g = OpenThroughDialog(WriteJpeg("other.jpg", 200, 150));
    ASSERT_NE(g, nullptr);
    m_form->IdleHandler();
    EXPECT_EQ(Panel().Numbers().count(), 0);
    EXPECT_FALSE(Panel().Tabs().isEnabled());
    m_form->ActivateImage(f);
    m_form->IdleHandler();
    EXPECT_EQ(Panel().Numbers().count(), 2);
    EXPECT_EQ(Panel().Numbers().currentText(), "1");
    // The Lossless mode has no watermarks to edit.
    m_form->Action("ModeLosslessComprAction")->trigger();
    m_form->IdleHandler();
    EXPECT_FALSE(Panel().Tabs().isEnabled());
    EXPECT_FALSE(m_form->Action("EditNewWtrmkAction")->isEnabled());
}

TEST_F(Watermarks, TextTypedInThePanelChangesOnlyItsCorner) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("corner.jpg", 480, 360));
    ASSERT_NE(f, nullptr);
    const QImage before = f->Document().ResultBitmap().copy();
    m_form->Action("EditNewWtrmkAction")->trigger();
    Choose(Panel().Position(), "Bottom Right");
    Choose(Panel().FontSizes(), "24");
    Panel().Tabs().setCurrentIndex(1);
    QPlainTextEdit& memo = Panel().Memo();
    ASSERT_TRUE(memo.isVisibleTo(&Panel()));
    memo.setFocus();
    memo.selectAll();
    QTest::keyClicks(&memo, "VT");
    // Shift+P is the main window's Stop elsewhere; in the memo it is a capital P.
    QTest::keyClick(&memo, 'P', Qt::ShiftModifier);
    EXPECT_EQ(memo.toPlainText(), "VTP");
    EXPECT_EQ(Overlay(f).Entry.OverlayText, "VTP");
    ASSERT_TRUE(Settled(f));
    const QImage after = f->Document().ResultBitmap();
    const QRect changed = ChangedArea(before, after);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_GE(changed.left(), 240) << changed.left();
    EXPECT_GE(changed.top(), 240) << changed.top();
    EXPECT_EQ(changed.right(), 479);
    EXPECT_GE(changed.bottom(), 350);

    // The memo's own menu types the letters of the main window's shortcuts.
    std::unique_ptr<QMenu> menu(Panel().MakeMemoMenu());
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, QStringList({"Undo\tCtrl+Z", "Copy\tCtrl+C", "Insert\tCtrl+V", "Select all\tCtrl+A", "P\tShift+P",
                                  "M\tShift+M", "S\tShift+S", "D\tShift+D", "I\tShift+I"}));
    memo.moveCursor(QTextCursor::End);
    menu->actions().at(menu->actions().size() - 1)->trigger();
    EXPECT_EQ(Overlay(f).Entry.OverlayText, "VTPI");
}

// A 60 × 40 picture: white with a red square at (20, 10)..(39, 29).
QImage MarkPicture() {
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            picture.setPixel(x, y, qRgb(230, 0, 0));
    return picture;
}

TEST_F(Watermarks, PictureWithATransparentColour) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("picture.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    const QImage before = f->Document().ResultBitmap().copy();
    const QString mark = Path("mark.png");
    ASSERT_TRUE(MarkPicture().save(mark));
    m_form->Action("EditNewWtrmkAction")->trigger();
    Choose(Panel().Position(), "Top Left");
    Panel().Type().setCurrentIndex(1);
    EXPECT_FALSE(Panel().TransparencyToggle().isEnabled()); // no picture yet
    m_dialogs->PictureName = mark;
    Panel().OpenButton().click();
    EXPECT_EQ(Overlay(f).Entry.OverlayImageFileName, mark.toStdString());
    EXPECT_FALSE(Panel().Preview().pixmap().isNull());
    EXPECT_TRUE(Panel().Preview().toolTip().startsWith("File Name: mark.png"))
        << Panel().Preview().toolTip().toStdString();
    EXPECT_TRUE(Panel().Note().text().isEmpty());
    ASSERT_TRUE(Panel().TransparencyToggle().isEnabled());
    EXPECT_FALSE(Panel().Tolerance().isEnabled());
    ASSERT_TRUE(Settled(f));
    const auto pixel = [](const QImage& image, int x, int y) {
        const std::uint8_t* p = image.constScanLine(y) + x * 3;
        return QColor(p[2], p[1], p[0]);
    };
    QImage after = f->Document().ResultBitmap().copy();
    EXPECT_GT(pixel(after, 5, 5).lightness(), 230); // the white of the picture
    EXPECT_GT(pixel(after, 30, 20).red(), 200);
    EXPECT_LT(pixel(after, 30, 20).green(), 40);

    // White made transparent: the photograph shows through where the picture was white.
    Panel().TransparencyToggle().click();
    EXPECT_TRUE(Panel().Tolerance().isEnabled());
    EXPECT_EQ(Overlay(f).Entry.OverlayUseTranspColor, 1);
    EXPECT_EQ(Overlay(f).Entry.OverlayTranspColor, 0xFFFFFF);
    ASSERT_TRUE(Settled(f));
    after = f->Document().ResultBitmap().copy();
    // (The decoder's chroma smoothing reaches one pixel into the next block, which holds red.)
    EXPECT_EQ(ChangedArea(before.copy(0, 0, 14, 16), after.copy(0, 0, 14, 16)), QRect());
    EXPECT_GT(pixel(after, 30, 20).red(), 200);
    EXPECT_LT(pixel(after, 30, 20).green(), 40);
    EXPECT_EQ(ChangedArea(before.copy(64, 0, 256, 240), after.copy(64, 0, 256, 240)), QRect());
}

// A picture file that is missing, a folder or no picture: the panel names it and the result is
// made without the watermark.
TEST_F(Watermarks, UnreadablePicturesAreNamedAndTheResultIsStillMade) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("unreadable.jpg", 240, 160));
    ASSERT_NE(f, nullptr);
    const QImage before = f->Document().ResultBitmap().copy();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.png"));
    QFile text(Path("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are notes, not a picture\n");
    text.close();
    m_form->Action("EditNewWtrmkAction")->trigger();
    Panel().Type().setCurrentIndex(1);
    for (const QString& bad : {Path("missing.png"), Path("folder.png"), Path("notes.png")}) {
        m_dialogs->PictureName = bad;
        Panel().OpenButton().click();
        EXPECT_TRUE(Panel().Note().isVisibleTo(&Panel())) << bad.toStdString();
        EXPECT_TRUE(Panel().Note().text().contains(bad)) << Panel().Note().text().toStdString();
        ASSERT_TRUE(Settled(f)) << bad.toStdString();
        EXPECT_EQ(ChangedArea(before, f->Document().ResultBitmap()), QRect()) << bad.toStdString();
        // The compression's own attempt says the same.
        EXPECT_TRUE(Panel().Note().text().contains(bad)) << Panel().Note().text().toStdString();
    }
}

TEST_F(Watermarks, AFontThatIsNotInstalledFallsBackWithANote) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("font.jpg", 320, 240));
    ASSERT_NE(f, nullptr);
    const QImage before = f->Document().ResultBitmap().copy();
    m_form->Action("EditNewWtrmkAction")->trigger();
    m_dialogs->FontAnswer = QFont("No Such Typeface Vt", 40);
    Panel().FontButton().click();
    ASSERT_TRUE(Settled(f));
    EXPECT_FALSE(ChangedArea(before, f->Document().ResultBitmap()).isEmpty());
    EXPECT_TRUE(Panel().Note().text().contains("\"No Such Typeface Vt\" is not installed"))
        << Panel().Note().text().toStdString();
}

} // namespace
