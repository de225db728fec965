// The image window: status figures, drawing selection units, the lossless rotation alignment,
// and the window's loading, zoom and scrolling on the offscreen platform.
#include "ImageDocument.h"
#include "SelectionDrawing.h"
#include "StatusFigures.h"
#include "StatusPanel.h"
#include "TImageForm.h"
#include "TestSupport.h"
#include "ToolCursors.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vantorel::StatusOptions;

TEST(StatusFigures, KilobytePanelsShowSizesRatiosAndColours) {
    // The raw size is three bytes for each of 640x480 pixels, 921600 in all, and the result's
    // compression ratio is taken against it.
    const auto f = vantorel::ComputeStatusFigures(120000, 14000, 3 * 640 * 480, false);
    // Word 4 gives kilobyte figures, as the expected texts show; word 0 further down gives plain
    // bytes.
    const StatusOptions kb = StatusOptions::FromWord(4);
    // 117.2 is 120000/1024 = 117.19 rounded, and 857 % is 120000/14000 = 8.57 times the result.
    EXPECT_EQ(vantorel::PlainText(vantorel::SourcePanelRuns(f, 120000, kb)), "Source: 117.2 Kbytes  [857%*Result]");
    // 13.7 is 14000/1024 = 13.67, 12 % is 14000/120000 = 0.117 rounded, and 1:65.8 is 921600/14000
    // = 65.83.
    EXPECT_EQ(vantorel::PlainText(vantorel::ResultPanelRuns(f, 14000, kb)),
              "Result: 13.7 Kbytes  [12%*Source]   1:65.8");
    // The optional fourth argument appends the SSIM at three decimals, so 0.98765 shows as 0.988.
    EXPECT_EQ(vantorel::PlainText(vantorel::ResultPanelRuns(f, 14000, kb, 0.98765)),
              "Result: 13.7 Kbytes  [12%*Source]   1:65.8   SSIM 0.988");
    // With the result smaller than the source, the source is coloured red, the result blue, and
    // the source panel is raised.
    EXPECT_EQ(f.SourceColour, QColor(255, 0, 0));
    EXPECT_EQ(f.ResultColour, QColor(0, 0, 255));
    EXPECT_TRUE(f.SourceRaised);

    // A larger result: colours swap unless the mode is Lossless; without a result both are black.
    EXPECT_EQ(vantorel::ComputeStatusFigures(1000, 2000, 3000, false).ResultColour, QColor(255, 0, 0));
    // With true as the last argument the larger result is black instead of red. The panel checked
    // next uses false, so 2000 against 1000 gives 200 %, and 3000/2000 gives the ratio 1:1.5.
    EXPECT_EQ(vantorel::ComputeStatusFigures(1000, 2000, 3000, true).ResultColour, QColor(Qt::black));
    // ... and the result's panel says it in words.
    EXPECT_EQ(vantorel::PlainText(vantorel::ResultPanelRuns(vantorel::ComputeStatusFigures(1000, 2000, 3000, false),
                                                            2000, StatusOptions::FromWord(0))),
              "Result: 2000 bytes  [200%*Source]   1:1.5   larger than the source");
    // A result size of 0 means there is no result. Its size and share print as question marks, and
    // the ratio is left blank, so only its separating spaces remain.
    const auto none = vantorel::ComputeStatusFigures(1000, 0, 3000, false);
    EXPECT_EQ(vantorel::PlainText(vantorel::ResultPanelRuns(none, 0, kb)), "Result: ?  [?%*Source]   ");
}

// The cases pin the precision chosen from the unrounded kilobyte value. 10239/1024 = 9.999 keeps
// two decimals and prints 10.00, 10240/1024 = 10 gets one decimal, 1023999/1024 = 999.999 still
// gets one and prints 1000.0, and 1024000/1024 = 1000 gets none.
TEST(StatusFigures, SizeAndTimeFormats) {
    // Each row holds a byte count, whether kilobytes are asked for, and the exact text expected.
    struct Case {
        long long Bytes;
        bool Kb;
        const char* Text;
    };
    // Streaming the byte count after the check names the failing case in the message.
    for (const Case& c :
         {Case{10239, true, "10.00 Kbytes"}, Case{10240, true, "10.0 Kbytes"}, Case{1023999, true, "1000.0 Kbytes"},
          Case{1024000, true, "1000 Kbytes"}, Case{120000, false, "120000 bytes"}})
        EXPECT_EQ(vantorel::FormatFileSize(c.Bytes, c.Kb), c.Text) << c.Bytes;
    // Download time is the byte count times 8 over the bit rate. 3000*8/28800 = 0.833 prints 0.83
    // sec, 120000*8/56000 = 17.14 prints 17.1 sec, and 1200000*8/56000 = 171.4 prints 171 sec, so
    // precision again falls as the value grows.
    EXPECT_EQ(vantorel::FormatDownloadTime(3000, 28800), "0.83 sec");
    EXPECT_EQ(vantorel::FormatDownloadTime(120000, 56000), "17.1 sec");
    EXPECT_EQ(vantorel::FormatDownloadTime(1200000, 56000), "171 sec");
    // Word 8 selects the 28800 bit rate, and word 0 selects bytes rather than kilobytes.
    EXPECT_EQ(StatusOptions::FromWord(8).DownloadBitsPerSecond, 28800);
    EXPECT_FALSE(StatusOptions::FromWord(0).Kilobytes);
}

// Units are written straight into the vector passed to the constructor, and their coordinates are
// checked in millionths of the image size.
TEST(SelectionDrawing, ClicksMakeNoUnitAndShortPolygonsAreRemoved) {
    std::vector<vantorel::SelectionUnit> units;
    vantorel::SelectionDrawing drawing(units);
    const QSize image(400, 300);
    // Shapes 0 and 1 both reject a release only two pixels across, and the vector stays empty.
    for (int shape : {0, 1}) {
        drawing.Start(shape, {50, 50}, image, 1);
        EXPECT_FALSE(drawing.Finish({52, 60}, image)) << "two pixels wide is too narrow";
        EXPECT_TRUE(units.empty());
    }
    // Drag only moves the band; the finishing point (200,150) sets the end. On a 400x300 image,
    // BegX is 10/400*1000000 = 25000, EndX is 200/400 = 500000 and EndY is 150/300 = 500000. The
    // last Start argument 1 is expected to give an Included unit.
    drawing.Start(0, {10, 20}, image, 1);
    drawing.Drag({100, 120}, image);
    EXPECT_TRUE(drawing.Finish({200, 150}, image));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].Included);
    EXPECT_EQ(units[0].BegX, 25000);
    EXPECT_EQ(units[0].EndX, 500000);
    EXPECT_EQ(units[0].EndY, 500000);

    // A polygon finished after its first point goes; one with two points stays with the finishing point.
    drawing.Start(2, {10, 10}, image, 0);
    // Finish returns false when the polygon held only its start point, and the list keeps its
    // single rectangle.
    EXPECT_FALSE(drawing.Finish({30, 30}, image));
    EXPECT_EQ(units.size(), 1u);
    drawing.Start(2, {10, 10}, image, 0);
    // Extend adds a vertex, and Finish then appends (100,100), so the polygon holds its start,
    // extended and finishing points, three in all.
    drawing.Extend({100, 10}, image);
    EXPECT_TRUE(drawing.Finish({100, 100}, image));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].Points.size(), 3u);
    // After a successful Finish no drawing is in progress, so the next Start begins afresh.
    EXPECT_FALSE(drawing.Drawing());
}

// All 16 pairs are compared with a fixed table indexed [current][lossless], and each must satisfy
// ComposeRotation(lossless, alignment) == current. For example, current 1 and lossless 2 give
// table[1][2] = 3, and composing 2 with 3 must give 1.
TEST(LosslessRotation, AlignmentTakesTheDataToThePicturesRotation) {
    using D = vantorel::ImageDocument;
    const int table[4][4] = {{0, 2, 1, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 1, 2, 0}};
    for (int current = 0; current < 4; ++current)
        for (int lossless = 0; lossless < 4; ++lossless) {
            EXPECT_EQ(D::LosslessAlignment(current, lossless), table[current][lossless]);
            // Turning the data from the lossless rotation by the code gives the current rotation.
            EXPECT_EQ(D::ComposeRotation(lossless, D::LosslessAlignment(current, lossless)), current);
        }
}

// This host records what the window reports. Notification codes go to Codes, while load failures
// and messages both go to Errors, so an empty Errors means the window reported nothing. Closing is
// always allowed, and context menus are ignored.
class FakeHost : public vantorel::ImageFormHost {
public:
    void ImageNotify(vantorel::TImageForm&, int code) override { Codes.push_back(code); }
    bool ImageMayClose(vantorel::TImageForm&) override { return true; }
    void ImageLoadFailed(vantorel::TImageForm&, const QString& error) override { Errors << error; }
    void ImageMessage(const QString& text) override { Errors << text; }
    // It returns word 4, the same word the kilobyte panels above use, so status texts in these
    // tests show Kbytes.
    int StatusOptionsWord() const override { return 4; }
    void ImageContextMenu(vantorel::TImageForm&, const QPoint&) override {}
    std::vector<int> Codes;
    QStringList Errors;
};

// Handles events, starting the document's jobs as the main window's tick would, until done.
bool WaitFor(const std::function<bool()>& done, vantorel::ImageDocument* doc = nullptr, int ms = 20000) {
    // Events are handled in 10 ms slices for up to ms milliseconds, 20 s by default. When a
    // document is given, a due recompression is started here, since nothing else starts jobs in
    // these tests.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (doc && doc->RecompressionDue(false))
            doc->StartJob();
    }
    // done is evaluated once more, so a timeout returns false and the ASSERT around the call
    // fails.
    return done();
}

// Each test gets the GUI application and its own temporary folder, which QTemporaryDir removes
// when the test object is destroyed.
class ImageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets need a GUI application to exist, so it is ensured before any form is built.
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
    }
    std::string Dir() const { return m_dir.path().toStdString(); }
    QTemporaryDir m_dir;
};

// An 800x600 JPEG is loaded by path and followed from the worker's decode to the painted source,
// the forced compression and the result's SSIM.
TEST_F(ImageWindow, LoadsOnAWorkerPaintsTheSourceAndShowsTheResult) {
    const auto jpeg = testsupport::CjpegCompress(
        testsupport::MakePicture(800, 600, testsupport::PictureKind::kPhotoLike), "-quality 92", Dir());
    const std::string path = testsupport::WriteTempFile(Dir(), "photo.jpg", jpeg);
    FakeHost host;
    vantorel::Preferences prefs;
    vantorel::TImageForm form(prefs, host);
    form.resize(900, 500);
    form.show();
    bool painted = false;
    form.SourceView().OnPainted = [&] { painted = true; };
    form.LoadFromFile(QString::fromStdString(path), true);
    // This is checked right after the call: the load returns before decoding ends, so a decode
    // done inside the call would fail here.
    EXPECT_TRUE(form.Document().Busy()) << "the decode runs on a worker";
    // Only the source view's paint is awaited. No document is passed, so no recompression is
    // started during this wait.
    ASSERT_TRUE(WaitFor([&] { return painted; }));
    EXPECT_EQ(form.Document().SourceBitmap().size(), QSize(800, 600));
    // The title is the full path, two spaces, then the zoom in brackets.
    EXPECT_TRUE(form.windowTitle().startsWith(QString::fromStdString(path) + "  [zoom:"));
    EXPECT_EQ(form.InformationLine(), "Source: [800x600]x24 JPEG");
    // The load forces a compression at once; its result shows in the result view.
    ASSERT_TRUE(WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
    // The shown result has the source's dimensions once the compression is done.
    EXPECT_EQ(form.ShownResult().size(), QSize(800, 600));
    EXPECT_TRUE(vantorel::PlainText(form.ResultStatus().Runs()).startsWith("Result: "));
    // The result's SSIM, measured on the worker after its decoding, closes the result's panel.
    const double ssim = form.Document().ResultSsim();
    // The SSIM must lie strictly between 0.5 and 1: the result differs from the source but stays
    // similar to it.
    EXPECT_GT(ssim, 0.5);
    EXPECT_LT(ssim, 1.0);
    // The panel's text must end with three spaces and that exact value at three decimals.
    EXPECT_TRUE(vantorel::PlainText(form.ResultStatus().Runs()).endsWith(QString::asprintf("   SSIM %.3f", ssim)));
    // Showing the source as the result makes the result view use the source's own pixel buffer, so
    // the data pointers match. Turning it off gives back a separate image.
    form.ShowSourceAsResult(true);
    EXPECT_EQ(form.ShownResult().constBits(), form.Document().SourceBitmap().constBits());
    form.ShowSourceAsResult(false);
    EXPECT_NE(form.ShownResult().constBits(), form.Document().SourceBitmap().constBits());
    // Nothing was reported through the host during the whole load.
    EXPECT_TRUE(host.Errors.isEmpty());
}

// A source of several pages, and one whose reader forgave a damaged chunk, say so in the source's
// status panel, with the details in its tooltip.
TEST_F(ImageWindow, TheSourcePanelSaysPagesAndForgivenFaults) {
    // ImageMagick's convert builds a three-frame TIFF of solid colours, and the command's output
    // is printed if it fails.
    std::string output;
    ASSERT_EQ(
        testsupport::RunCommand("cd '" + Dir() + "' && convert -size 64x48 xc:red xc:lime xc:blue pages.tif", &output),
        0)
        << output;
    // Qt saves a 32x16 PNG, which is then given two copies of the same gAMA chunk.
    QImage red(32, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(Dir() + "/clean.png")));
    std::vector<std::uint8_t> png = testsupport::ReadFileBytes(Dir() + "/clean.png");
    const std::vector<std::uint8_t> gama = testsupport::PngChunk("gAMA", {0, 0, 0xB1, 0x8F});
    // Offset 33 is the 8-byte PNG signature plus the 25-byte IHDR chunk (4 length, 4 type, 13
    // data, 4 CRC). Both copies therefore land right after IHDR, the second insert placing its
    // copy before the first.
    for (int copy = 0; copy < 2; ++copy)
        png.insert(png.begin() + 33, gama.begin(), gama.end());
    testsupport::WriteTempFile(Dir(), "twice.png", png);
    // Each case names the file, a piece of the source panel's text and a piece of its tooltip.
    const struct {
        const char* name;
        const char* run;
        const char* tip;
    } cases[] = {{"pages.tif", "  page 1 of 3", "The source holds 3 pages or frames; only the first is shown"},
                 {"twice.png", "  warning", "Warning: PNG file: a repeated gAMA chunk; it is ignored"}};
    // A fresh host, preferences and form are made for each file, so errors and state do not carry
    // over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        vantorel::Preferences prefs;
        vantorel::TImageForm form(prefs, host);
        form.resize(900, 500);
        form.show();
        form.LoadFromFile(QString::fromStdString(Dir() + "/" + c.name), true);
        ASSERT_TRUE(
            WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
        const QString text = vantorel::PlainText(form.SourceStatus().Runs());
        EXPECT_TRUE(text.contains(c.run)) << text.toStdString();
        EXPECT_TRUE(form.SourceStatus().toolTip().contains(c.tip)) << form.SourceStatus().toolTip().toStdString();
        // The forgiven chunk shows only in the panel and tooltip, not as a host message.
        EXPECT_TRUE(host.Errors.isEmpty());
    }
}

// A photograph in another colour space shows as other programs show it: converted to sRGB when the
// result does not keep its profile, and painted converted by both views when it does.
TEST_F(ImageWindow, BothViewsShowColourManagedPictures) {
    // The test needs an Adobe RGB compatible profile file on the system and is skipped where it is
    // absent.
    const std::string profilePath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!QFile::exists(QString::fromStdString(profilePath)))
        GTEST_SKIP() << "no Adobe RGB compatible profile (icc-profiles-free)";
    QImage flat(64, 48, QImage::Format_RGB888);
    flat.fill(QColor(200, 40, 40)); // saturated: where Adobe RGB and sRGB differ
    // The plain JPEG carries no profile; its libjpeg decode gives the stored values, which the
    // profiled file shares.
    const auto plain = testsupport::CjpegCompress(flat, "-quality 98", Dir());
    const std::vector<std::uint8_t> profile = testsupport::ReadFileBytes(profilePath);
    // The profile goes into an inserted segment headed by the ICC_PROFILE identifier. The explicit
    // length 14 keeps the embedded zero byte inside the string.
    const std::string path = testsupport::WriteTempFile(
        Dir(), "adobe.jpg",
        testsupport::InsertSegments(
            plain, {{0xE2, std::string("ICC_PROFILE\0\1\1", 14) + std::string(profile.begin(), profile.end())}}));
    // Pixel (32,24) is the middle of the 64x48 picture.
    const QColor stored = testsupport::DecodeWithLibjpeg(plain).pixelColor(32, 24);
    // It grabs the widget as painted and reads its centre pixel, so the check covers painting and
    // not only the stored bitmap.
    const auto centre = [](QWidget& view) {
        const QImage shot = view.grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    };
    // Up to 3 per channel is allowed, for rounding in the colour conversions.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    QColor converted;
    // The loop order matters. The dropped-profile pass runs first and stores converted, and the
    // kept-profile pass then compares both views against it.
    for (const bool keepProfile : {false, true}) {
        SCOPED_TRACE(keepProfile ? "profile kept" : "profile dropped");
        FakeHost host;
        vantorel::Preferences prefs;
        prefs.InitImageScale = 2; // 100 %
        if (keepProfile)
            prefs.KeepMetadataOptions |= 4; // APP2
        vantorel::TImageForm form(prefs, host);
        form.resize(400, 300);
        form.show();
        form.LoadFromFile(QString::fromStdString(path), true);
        ASSERT_TRUE(
            WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
        // One more event pass lets the views repaint with the finished result before they are
        // grabbed.
        QCoreApplication::processEvents();
        const QColor value = form.Document().SourceBitmap().pixelColor(32, 24);
        if (!keepProfile) {
            converted = value;
            // With the profile dropped, the bitmap itself holds converted values, more than 10
            // apart from the stored ones in red plus green.
            EXPECT_GT(std::abs(value.red() - stored.red()) + std::abs(value.green() - stored.green()), 10)
                << "the picture's values are converted";
        } else {
            // With the profile kept, the bitmap holds the stored values. The views must then
            // convert while painting to match the first pass.
            EXPECT_TRUE(near(value, stored)) << "the values stay as the profile describes them";
        }
        EXPECT_TRUE(near(centre(form.SourceView()), converted));
        EXPECT_TRUE(near(centre(form.ResultView()), converted));
    }
}

// A 1200x900 picture at 100 % in a 600x400 window scrolls in both views, and moving either view's
// scroll bars moves the other's to the same values.
TEST_F(ImageWindow, ViewsScrollTogetherAndTheContinuousZoomStopsAtItsLimits) {
    FakeHost host;
    vantorel::Preferences prefs;
    prefs.InitImageScale = 2; // start at 100 %
    vantorel::TImageForm form(prefs, host);
    form.resize(600, 400);
    form.show();
    form.LoadFromBitmap(testsupport::MakePicture(1200, 900, testsupport::PictureKind::kGradient), "NoName1");
    ASSERT_TRUE(WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
    QCoreApplication::processEvents();
    const auto boxes = form.findChildren<QScrollArea*>();
    // There is one scroll area for each view; only the equality of their values is checked, not
    // which is which.
    ASSERT_EQ(boxes.size(), 2);
    boxes[0]->horizontalScrollBar()->setValue(123);
    boxes[0]->verticalScrollBar()->setValue(77);
    EXPECT_EQ(boxes[1]->horizontalScrollBar()->value(), 123);
    EXPECT_EQ(boxes[1]->verticalScrollBar()->value(), 77);
    boxes[1]->horizontalScrollBar()->setValue(40);
    EXPECT_EQ(boxes[0]->horizontalScrollBar()->value(), 40);

    // Starting at 296, ten ticks of the zoom tool must end at exactly 300: the continuous zoom
    // stops at its upper limit instead of passing it.
    form.SetZoom(296);
    form.SetTool(vantorel::TImageForm::kZoomTool);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Only a press is sent. The timed work it starts is driven by calling TimerEvent directly
    // instead of waiting for a timer.
    QApplication::sendEvent(&form.ResultView(), &press);
    ASSERT_TRUE(form.TimedWork());
    for (int i = 0; i < 10; ++i)
        form.TimerEvent();
    EXPECT_EQ(form.Zoom(), 300);
    // From 14 the right button zooms out over ten ticks and must stop at 10.
    form.SetZoom(14);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&form.ResultView(), &right);
    for (int i = 0; i < 10; ++i)
        form.TimerEvent();
    EXPECT_EQ(form.Zoom(), 10);
    // At 10 % the 1200x900 picture gives a 120x90 view.
    EXPECT_EQ(form.ResultView().size(), QSize(120, 90));
}

// Source and result show the same part of the picture from the start: when the picture opens
// (the source is centred before the result exists), after a zoom step, an arrangement change and a
// resize of the window.
TEST_F(ImageWindow, SourceAndResultShowTheSamePartFromTheStart) {
    // A 1600x1200 JPEG at 100 % in a 600x400 window needs scrolling in both views, and their
    // positions are compared after each change.
    FakeHost host;
    vantorel::Preferences prefs;
    prefs.InitImageScale = 2; // 100 %: the picture is larger than its view
    vantorel::TImageForm form(prefs, host);
    form.resize(600, 400);
    form.show();
    const auto bytes =
        testsupport::CjpegCompress(testsupport::MakePicture(1600, 1200, testsupport::PictureKind::kPhotoLike),
                                   "-quality 90", m_dir.path().toStdString());
    form.LoadFromFile(QString::fromStdString(testsupport::WriteTempFile(m_dir.path().toStdString(), "big.jpg", bytes)),
                      true);
    ASSERT_TRUE(WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
    QCoreApplication::processEvents();
    const auto boxes = form.findChildren<QScrollArea*>();
    ASSERT_EQ(boxes.size(), 2);
    const auto position = [](const QScrollArea* box) {
        return QPoint(box->horizontalScrollBar()->value(), box->verticalScrollBar()->value());
    };
    // A horizontal position above zero shows the source opened centred rather than at its left
    // edge.
    EXPECT_GT(position(boxes[0]).x(), 0) << "opened centred";
    EXPECT_EQ(position(boxes[0]), position(boxes[1])) << "after opening";
    // Each change is followed by an event pass, so deferred layout and scrolling have run before
    // the comparison.
    form.SetZoomKeepingCentre(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(position(boxes[0]), position(boxes[1])) << "after a zoom step";
    form.SetArrangement(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(position(boxes[0]), position(boxes[1])) << "after an arrangement change";
    form.resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(position(boxes[0]), position(boxes[1])) << "after a resize";
}

// With default preferences the zoom is fitted to the window and refitted on each resize, until an
// explicit zoom fixes it.
TEST_F(ImageWindow, TheInitialZoomFollowsTheWindowUntilTheUserZooms) {
    FakeHost host;
    vantorel::Preferences prefs; // automatic initial zoom
    vantorel::TImageForm form(prefs, host);
    form.resize(600, 400);
    form.show();
    // A 4000x3000 picture is far larger than 600x400, so the fitted zoom is small.
    form.LoadFromBitmap(testsupport::MakePicture(4000, 3000, testsupport::PictureKind::kGradient), "NoName1");
    QCoreApplication::processEvents();
    const int small = form.Zoom();
    // The window is maximised or tiled after the picture came: the zoom is made for the new size.
    form.resize(1400, 1000);
    QCoreApplication::processEvents();
    EXPECT_GT(form.Zoom(), small);
    const int large = form.Zoom();
    // Returning to 600x400 must bring the zoom back to within 1 of the first fitted value.
    form.resize(600, 400);
    EXPECT_LT(form.Zoom(), large);
    EXPECT_LE(std::abs(form.Zoom() - small), 1) << "scroll bars may come or go";
    // Once the user chose a zoom, the window's size no longer changes it.
    form.SetZoomKeepingCentre(50);
    form.resize(1400, 1000);
    EXPECT_EQ(form.Zoom(), 50);
    EXPECT_NE(large, 50);
}

// The two status panels split the window's width by what their texts need and elide only when the
// window is too narrow for both.
TEST_F(ImageWindow, StatusPanelsShareTheWidthByTheirTextsAndElideWithATip) {
    FakeHost host;
    vantorel::Preferences prefs;
    vantorel::TImageForm form(prefs, host);
    form.resize(900, 400);
    form.show();
    form.LoadFromBitmap(testsupport::MakePicture(640, 480, testsupport::PictureKind::kPhotoLike), "NoName1");
    ASSERT_TRUE(WaitFor([&] { return !form.Document().Busy() && form.Document().ResultSize() > 0; }, &form.Document()));
    QCoreApplication::processEvents();
    std::vector<vantorel::StatusPanel*> panels;
    // Only direct children are searched, and dynamic_cast keeps the StatusPanel ones.
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* panel = dynamic_cast<vantorel::StatusPanel*>(child))
            panels.push_back(panel);
    ASSERT_EQ(panels.size(), 2u);
    for (const vantorel::StatusPanel* panel : panels)
        EXPECT_FALSE(panel->Elided()) << vantorel::PlainText(panel->Runs()).toStdString();
    // Narrower than both texts together: each keeps a share, the texts end in an ellipsis.
    form.resize(260, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panels[0]->Elided() || panels[1]->Elided());
    // However narrow the window, the two panels together fill its width exactly.
    EXPECT_EQ(panels[0]->width() + panels[1]->width(), form.width());
    // Wide enough for both texts but not for two equal halves: nothing is cut.
    const int needed = panels[0]->sizeHint().width() + panels[1]->sizeHint().width();
    const int larger = std::max(panels[0]->sizeHint().width(), panels[1]->sizeHint().width());
    // This runs only when equal halves of needed + 4 would cut the larger text. With hints of 300
    // and 100, needed is 400 and each half is 202, under 300, so only a split by text width keeps
    // both whole.
    if (larger * 2 > needed + 4) {
        form.resize(needed + 4, 300);
        QCoreApplication::processEvents();
        EXPECT_FALSE(panels[0]->Elided());
        EXPECT_FALSE(panels[1]->Elided());
    }
}

// At 50 % each view pixel is two image pixels. A drag, a copy of the selection and a polygon are
// drawn with mouse events sent straight to the result view.
TEST_F(ImageWindow, TheSelectionToolDrawsUnitsWithTheMouse) {
    FakeHost host;
    vantorel::Preferences prefs;
    prefs.InitImageScale = 2;
    vantorel::TImageForm form(prefs, host);
    form.resize(900, 500);
    form.show();
    form.LoadFromBitmap(testsupport::MakePicture(400, 300, testsupport::PictureKind::kGradient), "NoName1");
    // Selective compression is switched on in the engine's settings before the tool is used.
    form.Document().Engine().Settings().SelectiveCompression = 1;
    form.SetZoom(50);
    form.SetTool(vantorel::TImageForm::kSelectionTool);
    // The event carries the global position mapped from the view and is delivered synchronously.
    const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), form.ResultView().mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&form.ResultView(), &e);
    };
    // The change counter is expected to read 1 once the drawn unit exists, as checked below.
    form.Document().MarkChanged(false);
    // A click without moving makes no unit.
    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(form.HasUnits());
    // A drag draws a rectangle (view pixels at 50 % are two image pixels) and marks the document.
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {60, 40}, Qt::NoButton, Qt::LeftButton);
    // Press (10,10) and release (100,75) map to image points (20,20) and (200,150). On 400x300
    // that gives BegX 20/400*1000000 = 50000, EndX 500000 and EndY 500000; the move in between
    // does not set the end.
    send(QEvent::MouseButtonRelease, {100, 75}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(form.Document().Units.size(), 1u);
    const vantorel::SelectionUnit& unit = form.Document().Units[0];
    EXPECT_EQ(unit.BegX, 50000);
    EXPECT_EQ(unit.EndX, 500000);
    EXPECT_EQ(unit.EndY, 500000);
    EXPECT_EQ(form.Document().ChangeCounter(), 1);
    EXPECT_TRUE(form.SelectionCopyPossible());
    form.CopyToClipboard();
    // The copied selection is the rectangle's bounds: 200-20 = 180 by 150-20 = 130 pixels.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(180, 130));
    // A polygon: left clicks add points, a right click finishes it.
    form.SetSelectionShape(2);
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, {150, 10}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {150, 10}, Qt::LeftButton, Qt::NoButton);
    // The right press finishes the polygon at (150,120), so the two clicked points plus this one
    // make three.
    send(QEvent::MouseButtonPress, {150, 120}, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(form.Document().Units.size(), 2u);
    EXPECT_EQ(form.Document().Units[1].Points.size(), 3u);
    // Grabbing paints the view, which draws the outlines of both units.
    form.ResultView().grab(); // draws the outlines
    // Deleting the last unit and then all units leaves none.
    form.DeleteLastUnit();
    form.DeleteAllUnits();
    EXPECT_FALSE(form.HasUnits());
}

// Each tool shows its cursor in both views, and its pressed cursor while a button is held.
TEST_F(ImageWindow, ToolCursorsFollowTheToolTheShapeAndTheButton) {
    using vantorel::ToolCursor;
    // A 200x150 picture is loaded, and only the document's idle state is awaited before the
    // cursors are checked.
    FakeHost host;
    vantorel::Preferences prefs;
    vantorel::TImageForm form(prefs, host);
    form.resize(600, 400);
    form.show();
    form.LoadFromBitmap(testsupport::MakePicture(200, 150, testsupport::PictureKind::kGradient), "NoName1");
    ASSERT_TRUE(WaitFor([&] { return !form.Document().Busy(); }, &form.Document()));
    // Cursors count as the same when their shape and their pixmap's cache key agree, which tells
    // bitmap cursors apart.
    const auto same = [](const QCursor& a, const QCursor& b) {
        return a.shape() == b.shape() && a.pixmap().cacheKey() == b.pixmap().cacheKey();
    };
    // Presses and releases go to the source view at (5,5); the result view's cursor is checked
    // only in the released state.
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(5, 5), form.SourceView().mapToGlobal(QPointF(5, 5)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&form.SourceView(), &e);
    };
    struct Case {
        int tool, shape;
        ToolCursor shown, pressed;
    };
    // For the selection tool with shape 1, the pressed cursor is the same ellipse cursor as the
    // shown one.
    const Case cases[] = {
        {vantorel::TImageForm::kMoveTool, 0, ToolCursor::kHand, ToolCursor::kHandPressed},
        {vantorel::TImageForm::kZoomTool, 0, ToolCursor::kZoom, ToolCursor::kZoomPressed},
        {vantorel::TImageForm::kSelectionTool, 1, ToolCursor::kSelEllipse, ToolCursor::kSelEllipse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // The shape is set before the tool, so the selection case starts with its shape's cursor.
        form.SetSelectionShape(c.shape);
        form.SetTool(c.tool);
        EXPECT_TRUE(same(form.SourceView().cursor(), vantorel::CursorOf(c.shown)));
        EXPECT_TRUE(same(form.ResultView().cursor(), vantorel::CursorOf(c.shown)));
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(same(form.SourceView().cursor(), vantorel::CursorOf(c.pressed)));
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(same(form.SourceView().cursor(), vantorel::CursorOf(c.shown)));
    }
    // A new shape while selecting gives the shape's cursor at once.
    form.SetSelectionShape(2);
    EXPECT_TRUE(same(form.ResultView().cursor(), vantorel::CursorOf(ToolCursor::kSelPolygon)));
    // A non-null pixmap shows the polygon cursor is drawn from a bitmap rather than a standard
    // shape.
    EXPECT_FALSE(vantorel::CursorOf(ToolCursor::kSelPolygon).pixmap().isNull());
}

// A missing file is reported through the host with its path after the message's two spaces; the
// form is never shown here.
TEST_F(ImageWindow, AFileThatCannotBeReadIsReportedWithItsName) {
    FakeHost host;
    vantorel::Preferences prefs;
    vantorel::TImageForm form(prefs, host);
    const QString missing = m_dir.filePath("missing.jpg");
    form.LoadFromFile(missing, false);
    // No document is passed, since nothing needs compressing and only the report is awaited.
    ASSERT_TRUE(WaitFor([&] { return !host.Errors.isEmpty(); }));
    EXPECT_TRUE(host.Errors.front().startsWith("Cannot load an image from  " + missing))
        << host.Errors.front().toStdString();
}

// Every picture of the corpus, sound or broken, either opens and compresses or is reported with its
// name; nothing stays busy and nothing else is said.
TEST_F(ImageWindow, CorpusPicturesOpenOrAreReportedWithTheirNames) {
    VANTOREL_CORPUS_OR_SKIP(corpus);
    QStringList files;
    // Files come from four folders, sorted by name; names starting with huge_ and .md files are
    // left out.
    for (const char* folder : {"broken", "formats", "formats/derived", "orientation-600"}) {
        const QDir dir(QString::fromStdString(corpus) + '/' + folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            if (!name.startsWith("huge_") && !name.endsWith(".md")) // the 280-megapixel file is the benchmarks'
                files << dir.filePath(name);
    }
    ASSERT_FALSE(files.isEmpty());
    int opened = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        FakeHost host;
        vantorel::Preferences prefs;
        vantorel::TImageForm form(prefs, host);
        form.resize(500, 400);
        // The form is not shown, yet loading and compressing still run.
        form.LoadFromFile(file, true);
        const auto& doc = form.Document();
        const auto failed = [&] {
            return !host.Errors.isEmpty() && host.Errors[0].startsWith("Cannot load an image from  ");
        };
        // It waits up to 60 s for either a load failure or a finished document, meaning one that
        // is no longer new, not busy and has a change counter of 0.
        ASSERT_TRUE(WaitFor([&] { return failed() || (!doc.New() && !doc.Busy() && doc.ChangeCounter() == 0); },
                            &form.Document(), 60000));
        if (!host.Errors.isEmpty()) {
            // Any report must be the only one.
            EXPECT_EQ(host.Errors.size(), 1);
            // A damaged file that still decodes opens with one warning that says so.
            if (!failed()) {
                EXPECT_TRUE(host.Errors[0].startsWith("The file " + file + " is damaged ("))
                    << host.Errors[0].toStdString();
                EXPECT_FALSE(doc.SourceDamage().isEmpty());
            } else {
                EXPECT_TRUE(host.Errors[0].startsWith("Cannot load an image from  " + file))
                    << host.Errors[0].toStdString();
                // Failed files are not counted as opened and skip the result checks.
                continue;
            }
        }
        // A damaged file that opened counts as opened and gets the same checks as a sound one.
        ++opened;
        EXPECT_FALSE(doc.SourceBitmap().isNull());
        EXPECT_GT(doc.ResultSize(), 0);
        EXPECT_EQ(form.ShownResult().size(), doc.SourceBitmap().size());
    }
    // More than half of the files must open, with the half taken by integer division of the count.
    EXPECT_GT(opened, files.size() / 2);
}

} // namespace
