// Corrections, rotations, crops, red eyes and quick resizes applied to a document's picture: what
// Apply makes of the source, what it records, and that nothing touches the source before it.
#include "ImageDocument.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::PictureKind;

namespace {

class DocumentEdits : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
    }
    QString Write(const QImage& picture, const char* name) {
        const auto bytes = testsupport::CjpegCompress(picture, "-quality 92", m_dir.path().toStdString());
        return QString::fromStdString(testsupport::WriteTempFile(m_dir.path().toStdString(), name, bytes));
    }
    QString Jpeg(int width, int height, const char* name = "photo.jpg") {
        return Write(testsupport::MakePicture(width, height, PictureKind::kPhotoLike), name);
    }
    static vantorel::Preferences Prefs() {
        vantorel::Preferences p;
        p.ComprDelay = 20;
        return p;
    }
    // Plays the main window's tick until `done` or a time limit.
    static void Tick(vantorel::ImageDocument& doc, const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000) {
            if (doc.RecompressionDue(doc.CorrectionView() == 1))
                doc.StartJob();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    static void Settle(vantorel::ImageDocument& doc) {
        Tick(doc, [&] { return !doc.Busy() && !doc.Rotating() && doc.ChangeCounter() == 0; });
    }
    void Load(vantorel::ImageDocument& doc, const QString& file) {
        QString error;
        ASSERT_TRUE(doc.LoadFile(file, error)) << error.toStdString();
        Settle(doc);
    }
    QTemporaryDir m_dir;
};

struct CorrectionCase {
    int Kind;
    int V1, V2, V3;
};

// Each correction, previewed in the correction view and applied, becomes the source exactly as
// the engine's own replay of that entry makes it, and is recorded once. Before Apply, the preview
// leaves the source alone.
TEST_F(DocumentEdits, ApplyingACorrectionGivesTheEnginesPixelsAndRecordsOneEntry) {
    const QString file = Jpeg(240, 180);
    const CorrectionCase cases[] = {{1, 40, 0, 0}, {2, 30, -20, 10}, {3, -60, 0, 0},
                                    {4, 50, 0, 0}, {5, 70, 0, 0},    {6, -35, 0, 0}};
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.Kind));
        vantorel::ImageDocument doc(Prefs());
        Load(doc, file);
        const QImage original = doc.SourceBitmap().copy();
        doc.SetCorrectionView(1);
        doc.ChooseCorrection(c.Kind);
        EXPECT_FALSE(doc.ApplyPossible()) << "a correction of zero changes nothing";
        EXPECT_FALSE(doc.ApplyPending());
        doc.PendingEdit().Value1_ = c.V1;
        doc.PendingEdit().Value2_ = c.V2;
        doc.PendingEdit().Value3_ = c.V3;
        doc.MarkChanged(true);
        Settle(doc);
        EXPECT_NE(doc.ResultBitmap(), original) << "the preview shows the correction";
        EXPECT_EQ(doc.SourceBitmap(), original) << "the source waits for Apply";
        EXPECT_EQ(doc.Engine().Modifications().Count(), 0);

        ASSERT_TRUE(doc.ApplyPending());
        const TModifyImage& list = doc.Engine().Modifications();
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Entry(1).ModifyType, c.Kind);
        EXPECT_EQ(list.Entry(1).Value1_, c.V1);
        EXPECT_EQ(list.Entry(1).Applied, 1);
        EXPECT_FALSE(doc.ApplyPossible()) << "the panel starts from zero again";

        vantorel::ImageDocument reference(Prefs());
        Load(reference, file);
        vantorel::ModificationEntry& entry = reference.Engine().Modifications().Pending();
        entry.ModifyType = static_cast<std::uint8_t>(c.Kind);
        entry.Value1_ = c.V1;
        entry.Value2_ = c.V2;
        entry.Value3_ = c.V3;
        reference.Engine().Modifications().ApplyModification(0);
        EXPECT_EQ(doc.SourceBitmap(), reference.Engine().DecodedBitmap());
    }
}

// A quarter turn each way in the Free mode restores the picture and leaves no entry; in the
// Lossless mode the result is the lossless transform of the file itself.
TEST_F(DocumentEdits, RotationsFreeAndLossless) {
    const QString file = Jpeg(320, 240);
    // The result carries the picture's density and optimised Huffman tables (the default "Maximum
    // optimization"): a file with 96 dpi turned by jpegtran -optimize is what it must equal.
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -JFIF:ResolutionUnit=inches "
                                      "-JFIF:XResolution=96 -JFIF:YResolution=96 '" +
                                      file.toStdString() + "'"),
              0);
    vantorel::ImageDocument doc(Prefs());
    Load(doc, file);
    const QImage original = doc.SourceBitmap().copy();
    ASSERT_TRUE(doc.Rotate(1));
    EXPECT_FALSE(doc.Rotate(2)) << "one rotation at a time";
    Settle(doc);
    EXPECT_EQ(doc.SourceBitmap().size(), QSize(240, 320));
    EXPECT_EQ(doc.CurrentRotation, 1);
    EXPECT_EQ(doc.Engine().Modifications().Count(), 1);
    ASSERT_TRUE(doc.Rotate(2));
    Settle(doc);
    EXPECT_EQ(doc.SourceBitmap(), original);
    EXPECT_EQ(doc.CurrentRotation, 0);
    EXPECT_EQ(doc.Engine().Modifications().Count(), 0);
    EXPECT_FALSE(doc.Rotate(4));

    vantorel::ImageDocument lossless(Prefs());
    Load(lossless, file);
    lossless.SetCompressionMode(2);
    Settle(lossless);
    ASSERT_TRUE(lossless.Rotate(1));
    Settle(lossless);
    EXPECT_EQ(lossless.LosslessRotation, 1);
    const std::string turned = m_dir.filePath("turned.jpg").toStdString();
    ASSERT_EQ(testsupport::RunCommand("jpegtran -copy all -optimize -rotate 90 -outfile '" + turned + "' '" +
                                      file.toStdString() + "'"),
              0);
    ASSERT_TRUE(lossless.Engine().Data());
    EXPECT_TRUE(lossless.Engine().Data()->Stream == testsupport::ReadFileBytes(turned)) << "not byte-identical";
    EXPECT_EQ(lossless.SourceBitmap().size(), QSize(240, 320));
}

// The crop tool starts from the preferences' frame (pixels without an aspect, percent of the
// picture with one), Apply keeps what lies inside it and the preferences take the frame back.
TEST_F(DocumentEdits, CropsFromThePreferencesFrame) {
    const QString file = Jpeg(400, 300);
    {
        vantorel::ImageDocument doc(Prefs());
        doc.Prefs().CropAspect = 0;
        doc.Prefs().CropWidth = 120;
        doc.Prefs().CropHeight = 80;
        Load(doc, file);
        const QImage original = doc.SourceBitmap().copy();
        doc.SetCorrectionView(1);
        doc.StartCropTool();
        ASSERT_EQ(doc.Crop().Rect(), QRect(140, 110, 120, 80));
        EXPECT_EQ(doc.PendingEdit().Value3_, 120);
        EXPECT_EQ(doc.PendingEdit().Value4, 80);
        EXPECT_EQ(doc.SourceBitmap(), original);
        ASSERT_TRUE(doc.ApplyPending());
        EXPECT_EQ(doc.SourceBitmap(), original.copy(140, 110, 120, 80));
        EXPECT_EQ(doc.Engine().Modifications().Count(), 1);
        EXPECT_EQ(doc.Engine().Modifications().Entry(1).ModifyType, 8);
        EXPECT_EQ(doc.ActiveEditTool(), vantorel::ImageDocument::kNoEditTool);
        EXPECT_EQ(doc.Prefs().CropWidth, 120);
    }
    {
        vantorel::ImageDocument doc(Prefs());
        doc.Prefs().CropAspect = 2; // 1 : 1
        doc.Prefs().CropWidth = 50;
        doc.Prefs().CropHeight = 50;
        Load(doc, file);
        doc.SetCorrectionView(1);
        doc.StartCropTool();
        const QRect frame = doc.Crop().Rect();
        EXPECT_EQ(frame.width(), frame.height());
        // Dragging the frame past the picture's edge keeps it inside.
        doc.Crop().Drag(vantorel::CropZoneKind::kInside, -1000, -1000);
        doc.CropChanged();
        EXPECT_EQ(doc.Crop().Rect().topLeft(), QPoint(0, 0));
        ASSERT_TRUE(doc.ApplyPending());
        EXPECT_EQ(doc.SourceBitmap().width(), doc.SourceBitmap().height());
        EXPECT_EQ(doc.SourceBitmap().width(), frame.width());
        EXPECT_EQ(doc.Prefs().CropAspect, 2);
    }
}

// Two eyes marked, the second one deleted: Apply corrects the first only and records one entry.
TEST_F(DocumentEdits, RedEyesMarkedAndOneDeletedBeforeApply) {
    QImage picture = testsupport::MakePicture(320, 200, PictureKind::kUniform);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(QPoint(80, 100), 8, 8);
        painter.drawEllipse(QPoint(240, 100), 8, 8);
    }
    vantorel::ImageDocument doc(Prefs());
    Load(doc, Write(picture, "eyes.jpg"));
    const QImage original = doc.SourceBitmap().copy();
    doc.SetCorrectionView(1);
    doc.StartRedEyeTool(QSize(60, 60));
    EXPECT_FALSE(doc.ApplyPossible());
    for (const QPoint eye : {QPoint(80, 100), QPoint(240, 100)}) {
        doc.RedEye().SetLensCentre(eye);
        ASSERT_TRUE(doc.RedEye().MarkEye(eye - doc.RedEye().LensRect().topLeft(), 10));
    }
    ASSERT_EQ(doc.RedEye().Eyes().size(), 2u);
    doc.RedEye().DeleteLastEye();
    doc.RedEyeChanged();
    EXPECT_EQ(doc.SourceBitmap(), original);
    ASSERT_TRUE(doc.ApplyPending());
    const QImage& fixed = doc.SourceBitmap();
    EXPECT_LT(fixed.pixelColor(80, 100).red(), original.pixelColor(80, 100).red() - 60);
    EXPECT_EQ(fixed.pixelColor(240, 100), original.pixelColor(240, 100));
    ASSERT_EQ(doc.Engine().Modifications().Count(), 1);
    EXPECT_EQ(doc.Engine().Modifications().Entry(1).ModifyType, 9);
    EXPECT_EQ(doc.ActiveEditTool(), vantorel::ImageDocument::kRedEyeEditTool) << "more eyes may follow";
}

// A quick resize hands a picture of the chosen largest side to whoever opens it; this document
// keeps its picture and records nothing, and the preferences remember the choice.
TEST_F(DocumentEdits, QuickResizeTo1024LeavesThisPictureAlone) {
    vantorel::ImageDocument doc(Prefs());
    Load(doc, Jpeg(1600, 1200));
    const QImage original = doc.SourceBitmap().copy();
    doc.ChooseCorrection(10);
    doc.PendingEdit().Value1_ = 3; // "1024 | 17' monitor |"
    doc.PendingEdit().Value3_ = 0;
    EXPECT_EQ(doc.QuickResizeSize(), 1024);
    QImage resized;
    ASSERT_TRUE(doc.ApplyPending([&](const QImage& picture) { resized = picture; }));
    Tick(doc, [&] { return !resized.isNull() && !doc.Busy(); });
    EXPECT_EQ(resized.size(), QSize(1024, 768));
    EXPECT_EQ(doc.SourceBitmap(), original);
    EXPECT_EQ(doc.Engine().Modifications().Count(), 0);
    EXPECT_EQ(doc.Prefs().QResizeIndex, 3);
    EXPECT_EQ(doc.Engine().Settings().Resizing.ResamplingPurpose, 1); // the group a new window takes
    EXPECT_EQ(doc.Engine().Settings().Resizing.ResamplingWidth, 1024);

    // A typed size below 8 pixels, or one not smaller than the picture, applies nothing.
    doc.PendingEdit().Value3_ = 1;
    for (int size : {7, 1600, 4000}) {
        doc.PendingEdit().Value2_ = size;
        EXPECT_FALSE(doc.ApplyPossible()) << size;
    }
}

} // namespace

namespace {

// A window made from another (a duplicate, or a resized copy) takes its picture as it is: a rotation
// the first window already made is not made again.
TEST_F(DocumentEdits, CopiesOfATurnedPictureAreNotTurnedAgain) {
    vantorel::ImageDocument doc(Prefs());
    Load(doc, Jpeg(320, 240));
    ASSERT_TRUE(doc.Rotate(1));
    Settle(doc);
    ASSERT_EQ(doc.SourceBitmap().size(), QSize(240, 320));

    vantorel::ImageDocument resized(Prefs());
    resized.LoadFromResized(doc, doc.SourceBitmap().scaled(120, 160));
    Settle(resized);
    EXPECT_EQ(resized.SourceBitmap().size(), QSize(120, 160));

    vantorel::ImageDocument duplicate(Prefs());
    duplicate.LoadFromDocument(doc);
    Settle(duplicate);
    EXPECT_EQ(duplicate.SourceBitmap().size(), QSize(240, 320));
    EXPECT_EQ(duplicate.SourceBitmap(), doc.SourceBitmap());
}

} // namespace
