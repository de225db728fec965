// Loading and decoding JPEG streams: djpeg as the reference, markers, densities, limits, bad input.
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <chrono>

using testsupport::PictureKind;

namespace {

// Fixture whose temporary directory holds the files that the external tools read and write;
// QTemporaryDir removes it, with everything in it, when each test ends.
class Loading : public ::testing::Test {
protected:
    std::string Dir() const { return m_dir.path().toStdString(); }
    // Encodes the picture with cjpeg using the given command-line options, so every stream these
    // tests load comes from a reference encoder rather than from the engine itself.
    std::vector<std::uint8_t> Jpeg(const QImage& picture, const std::string& options) {
        return testsupport::CjpegCompress(picture, options, Dir());
    }
    QTemporaryDir m_dir;
};

// Three sizes, seven sampling and scan layouts and four scales make 84 decodes, and each one must
// match djpeg pixel for pixel.
TEST_F(Loading, DecodesLikeDjpegAtEveryScale) {
    const char* const layouts[] = {"-sample 2x2", "-sample 2x1", "-sample 1x1", "-progressive -sample 2x2",
                                   "-grayscale", "-restart 1 -sample 2x2", "-progressive -grayscale"};
    // 67x45 and 9x130 are not multiples of any block or MCU size, so partial edge blocks are
    // exercised, while 64x48 divides evenly.
    for (const QSize size : {QSize(67, 45), QSize(64, 48), QSize(9, 130)}) {
        const QImage picture = testsupport::MakePicture(size.width(), size.height(), PictureKind::kPhotoLike);
        for (const char* layout : layouts) {
            const std::vector<std::uint8_t> bytes = Jpeg(picture, std::string("-quality 85 ") + layout);
            const std::string path = testsupport::WriteTempFile(Dir(), "in.jpg", bytes);
            // The stream is loaded again for each scale, so DecodeScale is set on a fresh engine
            // before its first GetBitmap.
            for (int scale = 0; scale <= 3; ++scale) {
                SCOPED_TRACE(std::string(layout) + " " + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()) + " scale " + std::to_string(scale));
                TJPEGImage engine;
                engine.LoadFromBytes(bytes);
                engine.Settings().DecodeScale = scale;
                const QImage ours = engine.GetBitmap();
                const QImage reference = testsupport::DjpegDecode(path, scale, Dir());
                ASSERT_FALSE(reference.isNull());
                ASSERT_EQ(ours.size(), reference.size());
                EXPECT_EQ(ours.format(), QImage::Format_BGR888);
                // A maximum difference of 0 requires exact equality with djpeg, not closeness; the
                // result must also be 24-bit BGR and Width must report the scaled size.
                EXPECT_EQ(testsupport::Compare(ours, reference).max, 0);
                EXPECT_EQ(engine.Width(), reference.width());
            }
        }
    }
}

// Extra APP2, APP5 and COM segments are added to a progressive, restart-coded 2x1 stream to check
// what is read from it and what is written back.
TEST_F(Loading, ReadsHeaderMarkersAndTables) {
    const QImage picture = testsupport::MakePicture(40, 24, PictureKind::kGradient);
    const std::vector<std::uint8_t> plain = Jpeg(picture, "-quality 70 -progressive -restart 2 -sample 2x1");
    // The APP5 payload holds an embedded zero byte, so it is built with an explicit length of 3; a
    // plain C string would stop at the zero.
    const std::vector<std::uint8_t> bytes = testsupport::InsertSegments(
        plain, {{0xE2, "first"}, {0xE2, "second"}, {0xFE, "note one"}, {0xE5, std::string("x\0y", 3)}, {0xFE, "two"}});
    TJPEGImage engine;
    engine.LoadFromBytes(bytes);
    EXPECT_EQ(engine.Width(), 40);
    // This is checked before any decode: ProgressiveEncoding is already known once the header has
    // been loaded.
    EXPECT_TRUE(engine.Settings().ProgressiveEncoding); // from the header already
    engine.GetBitmap();
    // MarkerTexts is read only after GetBitmap. Its index is the APPn number, and the two APP2
    // payloads are joined by the separator in the order they appear in the file.
    EXPECT_EQ(engine.MarkerTexts()[2], "first@@@VTR@@@second");
    EXPECT_EQ(engine.MarkerTexts()[5], std::string("x\0y", 3));
    // The two COM segments are joined with CR LF in file order.
    EXPECT_EQ(engine.SourceComments(), "note one\r\ntwo");
    EXPECT_EQ(engine.Settings().HSampling[0], 2);
    EXPECT_EQ(engine.Settings().VSampling[0], 1);
    const testsupport::JpegInfo info = testsupport::InspectJpeg(bytes);
    EXPECT_EQ(engine.Settings().RestartInterval, info.RestartInterval);
    ASSERT_EQ(engine.SourceTables().size(), info.Tables.size());
    for (std::size_t t = 0; t < info.Tables.size(); ++t)
        for (std::size_t k = 0; k < 64; ++k)
            EXPECT_EQ(engine.SourceTables()[t][k], info.Tables[t][k] & 0xFF);
    EXPECT_TRUE(engine.SourceIsJpeg());

    // Kept segments are written back as they were read: two APP2, in order.
    TJPEGImage result;
    // The result takes its source engine's data, including its format, and the source's decoded
    // bitmap is then compressed again.
    result.AttachSource(&engine);
    result.CopySourceData(engine, true);
    result.SetSource(engine.DecodedBitmap());
    // Each bit of KeepJPEGDataMask selects an APPn number: (1 << 2) | (1 << 5) keeps APP2 and
    // APP5, so the COM segments are not expected back.
    result.Settings().KeepJPEGDataMask = (1 << 2) | (1 << 5);
    result.Compress();
    const testsupport::JpegInfo out = testsupport::InspectJpeg(result.Data()->Stream);
    ASSERT_GE(out.Segments.size(), 4u);
    // Segment 0 is left unchecked; the kept segments must follow it in their original order with
    // unchanged bytes, the zero byte included.
    EXPECT_EQ(out.Segments[1], (std::pair<int, std::string>{0xE2, "first"}));
    EXPECT_EQ(out.Segments[2], (std::pair<int, std::string>{0xE2, "second"}));
    EXPECT_EQ(out.Segments[3], (std::pair<int, std::string>{0xE5, std::string("x\0y", 3)}));
    EXPECT_TRUE(out.Progressive); // taken from the source with its format
    EXPECT_EQ(out.HSamp[0], 2);
    EXPECT_EQ(out.VSamp[0], 1);

    // Later decodes of a result do not read its markers over the source's.
    result.GetBitmap();
    EXPECT_EQ(result.MarkerTexts()[2], "first@@@VTR@@@second");
}

// Each case rewrites the density fields with exiftool, and the engine must report the density in
// dots per inch (DensityUnit 1), whatever the file's unit.
TEST_F(Loading, DensitiesAreNormalisedToDotsPerInch) {
    const QImage picture = testsupport::MakePicture(16, 16, PictureKind::kGradient);
    struct Case {
        const char* exiftool;
        int dpi;
    };
    // 38 dots per centimetre times 2.54 gives 96.52, which is expected as 97; a unitless ratio or
    // a missing JFIF segment gives 96, and an EXIF resolution, when present, takes precedence over
    // JFIF.
    const Case cases[] = {{"-JFIF:ResolutionUnit=cm -JFIF:XResolution=38 -JFIF:YResolution=38", 97},
                          {"-JFIF:ResolutionUnit=inches -JFIF:XResolution=300 -JFIF:YResolution=300", 300},
                          {"-JFIF:ResolutionUnit=None -JFIF:XResolution=2 -JFIF:YResolution=1", 96},
                          {"-JFIF:all=", 96},
                          {"-EXIF:XResolution=200 -EXIF:YResolution=150 -EXIF:ResolutionUnit=inches", 200},
                          // EXIF without a resolution (a thumbnail only, say): the JFIF density stands.
                          {"-JFIF:ResolutionUnit=inches -JFIF:XResolution=72 -JFIF:YResolution=72 -EXIF:Make=X "
                           "-EXIF:XResolution= -EXIF:YResolution= -EXIF:ResolutionUnit=",
                           72},
                          {"-JFIF:ResolutionUnit=inches -JFIF:XResolution=300 -JFIF:YResolution=300 -EXIF:Make=X "
                           "-EXIF:XResolution= -EXIF:YResolution= -EXIF:ResolutionUnit=",
                           300},
                          {"-JFIF:ResolutionUnit=inches -JFIF:XResolution=350 -JFIF:YResolution=350 -EXIF:Make=X "
                           "-EXIF:XResolution= -EXIF:YResolution=",
                           350},
                          {"-JFIF:ResolutionUnit=inches -JFIF:XResolution=72 -JFIF:YResolution=72 "
                           "-EXIF:XResolution=350 -EXIF:YResolution=350 -EXIF:ResolutionUnit=inches",
                           350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exiftool);
        // The file is written again on each pass because exiftool overwrites it in place.
        const std::string path = testsupport::WriteTempFile(Dir(), "d.jpg", Jpeg(picture, "-quality 90"));
        std::string output;
        ASSERT_EQ(testsupport::RunCommand(std::string("exiftool -q -overwrite_original ") + c.exiftool + " '" + path + "'",
                                          &output),
                  0)
            << output;
        TJPEGImage engine;
        engine.LoadFromBytes(testsupport::ReadFileBytes(path));
        engine.GetBitmap();
        // Only XDensity is compared, even in the 200 by 150 EXIF case.
        EXPECT_EQ(engine.Settings().DensityUnit, 1);
        EXPECT_EQ(engine.Settings().XDensity, c.dpi);
    }
}

// A grayscale stream still decodes to three-channel BGR, and the grayscale flag is set both in
// Settings and in the data.
TEST_F(Loading, GrayscaleDecodesTo24BitAndPaletteOutputIsAvailable) {
    const QImage picture = testsupport::MakePicture(30, 20, PictureKind::kPhotoLike);
    TJPEGImage gray;
    gray.LoadFromBytes(Jpeg(picture, "-grayscale"));
    const QImage decoded = gray.GetBitmap();
    EXPECT_EQ(decoded.format(), QImage::Format_BGR888);
    EXPECT_TRUE(gray.Settings().Grayscale);
    EXPECT_TRUE(gray.Data()->Grayscale);

    TJPEGImage palette;
    // EightBitOutput must be set before loading; the result is an indexed picture with between 17
    // and 236 colours whose mean error against the original picture stays below 12.
    palette.Settings().EightBitOutput = true;
    palette.LoadFromBytes(Jpeg(picture, "-quality 90"));
    const QImage indexed = palette.GetBitmap();
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_GT(indexed.colorCount(), 16);
    EXPECT_LE(indexed.colorCount(), 236);
    EXPECT_LT(testsupport::Compare(indexed, testsupport::MakePicture(30, 20, PictureKind::kPhotoLike)).mean, 12.0);

    // Progressive display ends with the same picture as a plain decode.
    TJPEGImage plain, shown;
    const auto progressive = Jpeg(picture, "-progressive");
    plain.LoadFromBytes(progressive);
    shown.LoadFromBytes(progressive);
    shown.Settings().ProgressiveDisplay = true;
    int redraws = 0;
    // An interval of 0 lets every progress event reach the callback, so the redraws can be
    // counted.
    shown.ProgressIntervalMs = 0;
    shown.OnProgress = [&](const vantorel::ProgressEvent& e) { redraws += e.Redraw; };
    EXPECT_EQ(testsupport::Compare(shown.GetBitmap(), plain.GetBitmap()).max, 0);
    // Only more than two redraws are required; the final picture must equal a plain decode
    // exactly.
    EXPECT_GT(redraws, 2); // one picture per scan
}

// ChooseScale returns true only when it sets a nonzero DecodeScale.
TEST_F(Loading, ChooseScale) {
    struct Case {
        int width, height, box, scale;
    };
    // The cases fit the deepest scale, at most 3, whose halved size still covers the box: 800x600
    // halves once to 400x300, and halving again to 200x150 would fall below 300. 4000x3000 stops
    // at 3 even though 500x375 is still larger than the box.
    for (const Case& c : {Case{4000, 3000, 300, 3}, Case{400, 300, 300, 0}, Case{800, 600, 300, 1}, Case{1600, 1200, 300, 2}}) {
        TJPEGImage engine;
        engine.SetSource(QImage(c.width, c.height, QImage::Format_BGR888));
        EXPECT_EQ(engine.ChooseScale(c.box, c.box), c.scale != 0) << c.width;
        EXPECT_EQ(engine.Settings().DecodeScale, c.scale) << c.width;
    }
}

// Each case must either throw EJPEG whose text contains the expected message, or decode to 64x64
// and log a warning that contains the expected text.
TEST_F(Loading, BadInputGivesTheCodecsMessage) {
    const std::vector<std::uint8_t> good = Jpeg(testsupport::MakePicture(64, 64, PictureKind::kNoise), "-quality 90");
    std::vector<std::uint8_t> png;
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        testsupport::MakePicture(4, 4, PictureKind::kGradient).save(&buffer, "PNG");
        png.assign(bytes.begin(), bytes.end());
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // An empty error string matches any message, because find of an empty string returns 0;
        // the two-byte case only requires that some EJPEG be thrown.
        const char* error; // at load or decode; null when the decode succeeds with a warning
        const char* warning;
    };
    const std::string text = "This is not a picture";
    const Case cases[] = {
        {"text", std::vector<std::uint8_t>(text.begin(), text.end()), "Not a JPEG file: starts with 0x54 0x68", nullptr},
        {"png", png, "Not a JPEG file: starts with 0x89 0x50", nullptr},
        {"headers only", std::vector<std::uint8_t>(good.begin(), good.begin() + 200), "missing SOS marker", nullptr},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), nullptr,
         "Premature end of JPEG file"},
        {"two bytes", {0xFF, 0xD8}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage engine;
        try {
            engine.LoadFromBytes(c.bytes);
            const QImage decoded = engine.GetBitmap();
            // Reaching this point means no exception was thrown, which is allowed only for the
            // cases that expect a warning.
            ASSERT_EQ(c.error, nullptr) << "no error";
            EXPECT_EQ(decoded.size(), QSize(64, 64));
            bool found = false;
            for (const std::string& w : engine.Warnings())
                found = found || w.find(c.warning) != std::string::npos;
            EXPECT_TRUE(found);
        } catch (const EJPEG& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // An empty stream does not throw; it decodes to a null image.
    TJPEGImage empty;
    empty.LoadFromBytes({});
    EXPECT_TRUE(empty.GetBitmap().isNull());
}

// Each crafted stream must be rejected with its own message within one second, logging at most 101
// warnings, and all three together must raise peak memory by less than 64 MiB.
TEST_F(Loading, HostileFilesAreRefusedQuicklyAndSmall) {
    const std::vector<std::uint8_t> small = Jpeg(testsupport::MakePicture(16, 16, PictureKind::kGradient), "-progressive -grayscale");
    const std::vector<std::uint8_t> headerBomb = testsupport::HeaderBomb(small);
    // The header bomb stays under 2 KiB, so any cost the engine incurs from it comes from trusting
    // header values, not from the size of the input.
    ASSERT_LT(headerBomb.size(), 2048u);
    const std::vector<std::uint8_t> scanBomb = testsupport::ScanBomb(small, 20000);
    // 200000 one-byte COM segments make a segment bomb without any large payload.
    std::vector<std::pair<int, std::string>> comments(200000, {0xFE, "x"});
    const std::vector<std::uint8_t> segmentBomb = testsupport::InsertSegments(small, comments);
    // Peak RSS only grows, so a single reading taken before the loop bounds all three cases
    // together.
    const long long rssBefore = testsupport::PeakRss();
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        const char* message;
    };
    for (const Case& c : {Case{"header bomb", &headerBomb, "too large"}, Case{"scan bomb", &scanBomb, "Too many scans"},
                          Case{"segment bomb", &segmentBomb, "Too many segments"}}) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        TJPEGImage engine;
        try {
            engine.LoadFromBytes(*c.bytes);
            engine.GetBitmap();
            ADD_FAILURE() << "accepted";
        } catch (const EJPEG& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_LE(engine.Warnings().size(), 101u);
    }
    // 64LL << 20 is 67108864 bytes, that is 64 MiB.
    EXPECT_LT(testsupport::PeakRss() - rssBefore, 64LL << 20);
}

// The progress callback throws OperationAborted once decoding is running; GetBitmap must absorb it
// and still return a picture at the full 64x400 size.
TEST_F(Loading, CancellingADecodeEndsItQuietly) {
    TJPEGImage engine;
    engine.LoadFromBytes(Jpeg(testsupport::MakePicture(64, 400, PictureKind::kPhotoLike), "-quality 80"));
    engine.ProgressIntervalMs = 0;
    engine.OnProgress = [](const vantorel::ProgressEvent& e) {
        if (e.Stage == vantorel::ProgressStage::kRunning)
            throw vantorel::OperationAborted();
    };
    QImage decoded;
    EXPECT_NO_THROW(decoded = engine.GetBitmap());
    EXPECT_EQ(decoded.size(), QSize(64, 400));
}

// A picture stored sideways is turned upright exactly, whatever its size: every pixel where a
// reference turn of djpeg's decode puts it (a coefficient transform would shift the content by the
// size's remainder to the block size and leave a strip of untransformed blocks at one edge).
TEST_F(Loading, AutoRotationIsExactForEverySize) {
    // Indexed by EXIF orientation. Entries 0 and 1 stay empty because the loop starts at 2, and
    // each entry is the GraphicsMagick operation that turns djpeg's output upright.
    const char* const turns[9] = {"", "", "-flop", "-rotate 180", "-flip", "-rotate 90 -flop", "-rotate 90", "-rotate 270 -flop",
                                  "-rotate 270"};
    struct Layout {
        QSize size;
        const char* sampling;
    };
    // Three of the sizes are not multiples of the block size, so a turn that worked on
    // coefficients would fail; 64x48 divides evenly and serves as a control.
    for (const Layout layout : {Layout{QSize(637, 479), "-sample 2x2"}, Layout{QSize(33, 17), "-sample 2x1"},
                                Layout{QSize(64, 48), "-sample 2x2"}, Layout{QSize(21, 45), "-sample 1x1"}}) {
        const QImage picture =
            testsupport::MakePicture(layout.size.width(), layout.size.height(), PictureKind::kNoise, 7);
        const std::vector<std::uint8_t> bytes = Jpeg(picture, std::string("-quality 95 ") + layout.sampling);
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(layout.size.width()) + "x" + std::to_string(layout.size.height()) + " " +
                         layout.sampling + " orientation " + std::to_string(orientation));
            const std::string path = testsupport::WriteTempFile(Dir(), "o.jpg", bytes);
            std::string output;
            // Sets the orientation tag, decodes with djpeg and turns the result with gm into
            // ref.ppm; the command must exit with 0.
            ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Orientation#=" +
                                                  std::to_string(orientation) + " '" + path + "' && djpeg '" + path +
                                                  "' | gm convert - " + turns[orientation] + " '" + Dir() + "/ref.ppm'",
                                              &output),
                      0)
                << output;
            QImage reference(QString::fromStdString(Dir() + "/ref.ppm"));
            ASSERT_FALSE(reference.isNull());
            reference = reference.convertToFormat(QImage::Format_BGR888);
            TJPEGImage engine;
            // DoAutoRotate must be set before loading for the orientation to be applied.
            engine.Settings().DoAutoRotate = true;
            engine.LoadFromBytes(testsupport::ReadFileBytes(path));
            const QImage ours = engine.GetBitmap();
            ASSERT_EQ(ours.size(), reference.size());
            // Exact equality is required; the Width and Height of the JPEG data must also match
            // the turned size, so orientations 5 to 8 swap the two.
            EXPECT_EQ(testsupport::Compare(ours, reference).max, 0);
            // The JPEG data is turned too (the Lossless mode uses it), to the picture's size.
            EXPECT_EQ(QSize(engine.Data()->Width, engine.Data()->Height), reference.size());
        }
    }
}

} // namespace
