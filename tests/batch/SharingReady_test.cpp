// Results ready to share: location removed on request (the rest of the metadata kept), the EXIF the
// program writes in its standard types, and never a bigger file by accident.
#include "ProfileText.h"
#include "TJPEGImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <set>
#include <sstream>

using testsupport::RunCommand;

namespace {

class SharingReady : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const std::string ppm = Path("photo.ppm");
        ASSERT_TRUE(testsupport::MakePicture(160, 120, testsupport::PictureKind::kPhotoLike, 3)
                        .save(QString::fromStdString(ppm), "PPM"));
        std::string out;
        ASSERT_EQ(RunCommand("cjpeg -quality 95 -outfile '" + Path("camera.jpg") + "' '" + ppm + "'", &out), 0) << out;
        // What a camera and a phone write: the camera, the lens, the date, where, a title and a city.
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=TestCam -Model='T 1' -LensModel='50mm F1.8' "
                             "-DateTimeOriginal='2024:05:06 07:08:09' -XResolution=300 -YResolution=300 "
                             "-ResolutionUnit=inches -YCbCrPositioning=Centered -ExifVersion=0232 "
                             "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
                             "-XMP-dc:Title=Tower -XMP-exif:GPSLatitude=48.8583 -XMP-photoshop:City=Paris '" +
                                 Path("camera.jpg") + "'",
                             &out),
                  0)
            << out;
    }
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // vantorel-cli on one file into a new folder; the result's path.
    std::string Compress(const std::string& source, const std::string& options, std::string* output, int expected = 0) {
        const std::string folder = Path("out" + std::to_string(m_runs++));
        QDir().mkpath(QString::fromStdString(folder));
        EXPECT_EQ(
            RunCommand(std::string(VANTOREL_CLI) + " " + options + " -o '" + folder + "' '" + source + "'", output),
            expected)
            << *output;
        return folder + "/" + QFileInfo(QString::fromStdString(source)).completeBaseName().toStdString() + ".jpg";
    }
    // exiftool's tags of a file, "Group:Name=value" per line.
    std::string Tags(const std::string& file) {
        std::string out;
        EXPECT_EQ(RunCommand("exiftool -a -G1 -s -S -f -Make -Model -LensModel -DateTimeOriginal -GPS:all "
                             "-XMP-dc:Title -XMP-exif:all -XMP-photoshop:City '" +
                                 file + "'",
                             &out),
                  0);
        return out;
    }
    QTemporaryDir m_dir;
    int m_runs = 0;
};

TEST_F(SharingReady, RemovingTheLocationKeepsTheDateAndTheCamera) {
    std::string out;
    const std::string kept = Tags(Compress(Path("camera.jpg"), "--keep exif", &out));
    for (const char* value : {"TestCam", "T 1", "50mm F1.8", "2024:05:06 07:08:09", "Tower", "Paris"})
        EXPECT_NE(kept.find(value), std::string::npos) << value << " in\n" << kept;
    EXPECT_NE(kept.find("48 deg 51"), std::string::npos) << kept; // GPS and XMP kept as they were

    const std::string removed = Tags(Compress(Path("camera.jpg"), "--keep exif --strip-location", &out));
    for (const char* value : {"TestCam", "T 1", "50mm F1.8", "2024:05:06 07:08:09", "Tower"})
        EXPECT_NE(removed.find(value), std::string::npos) << value << " in\n" << removed;
    for (const char* value : {"48 deg", "2 deg", "Paris"})
        EXPECT_EQ(removed.find(value), std::string::npos) << value << " in\n" << removed;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;

    // The IPTC record of a Photoshop segment (kept with --keep all) loses its city, sub-location,
    // state and country; the keywords and the author stay.
    const std::string iptc = Path("iptc.jpg");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Path("camera.jpg")), QString::fromStdString(iptc)));
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -IPTC:City=Lyon -IPTC:Sub-location=Fourviere "
                         "-IPTC:Province-State=Rhone -IPTC:Country-PrimaryLocationName=France "
                         "-IPTC:Country-PrimaryLocationCode=FRA -IPTC:Keywords=holiday -IPTC:By-line=Ann '" +
                             iptc + "'",
                         &out),
              0)
        << out;
    for (const bool strip : {false, true}) {
        std::string iptcTags;
        ASSERT_EQ(RunCommand("exiftool -s -IPTC:all '" +
                                 Compress(iptc, strip ? "--keep all --strip-location" : "--keep all", &out) + "'",
                             &iptcTags),
                  0);
        for (const char* value : {"holiday", "Ann"})
            EXPECT_NE(iptcTags.find(value), std::string::npos) << value << " in\n" << iptcTags;
        for (const char* value : {"Lyon", "Fourviere", "Rhone", "France", "FRA"})
            EXPECT_EQ(iptcTags.find(value) == std::string::npos, strip) << value << " in\n" << iptcTags;
    }
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;

    // The same through a profile line, which is written only when set.
    const std::string byProfile = Tags(Compress(Path("camera.jpg"), "--keep exif --set RemoveLocation=1", &out));
    EXPECT_EQ(byProfile.find("48 deg"), std::string::npos) << byProfile;
    vantorel::TJPEGProfile p = TJPEGImage().GetProfile();
    EXPECT_EQ(vantorel::WriteProfileText(p).find("RemoveLocation"), std::string::npos);
    p.RemoveLocation = 1;
    EXPECT_EQ(vantorel::ReadProfileText(vantorel::WriteProfileText(p), TJPEGImage().GetProfile(), "p").RemoveLocation,
              1);
}

// A kept EXIF passes exiftool's validation with no warning its source did not have, but for the
// image-size tags the program adds.
TEST_F(SharingReady, TheKeptExifIsWrittenInStandardTypes) {
    std::vector<std::string> sources = {Path("camera.jpg")};
    const std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty())
        for (const QString& name : QDir(QString::fromStdString(corpus + "/exif")).entryList({"*.jpg"}, QDir::Files))
            sources.push_back(corpus + "/exif/" + name.toStdString());
    const auto warnings = [](const std::string& file) {
        std::string out;
        RunCommand("exiftool -validate -warning -a -s3 '" + file + "'", &out);
        std::set<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("[minor] ", 0) == 0)
                line = line.substr(8);
            if (line.find("Warning") != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])))
                continue; // the count
            if (line.find("ImageWidth") != std::string::npos || line.find("ImageHeight") != std::string::npos)
                continue;
            if (!line.empty())
                lines.insert(line);
        }
        return lines;
    };
    // Maker notes, thumbnails and values stored out of line stay where they point.
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        std::string out;
        const std::string result = Compress(source, "--keep exif", &out);
        const std::set<std::string> before = warnings(source);
        for (const std::string& warning : warnings(result))
            EXPECT_TRUE(before.count(warning)) << "new: " << warning;
    }
    // Encoding again and again starts from the source's EXIF each time: nothing piles up.
    TJPEGImage engine;
    engine.LoadFromBytes(testsupport::ReadFileBytes(Path("camera.jpg")));
    engine.Settings().KeepJPEGDataMask |= 2;
    const QImage picture = engine.GetBitmap();
    ASSERT_FALSE(picture.isNull());
    engine.SetSource(picture);
    std::size_t first = 0;
    for (int level : {30, 60, 90}) {
        engine.Settings().LumCompressionLevel = static_cast<std::uint8_t>(level);
        engine.Compress();
        const testsupport::JpegInfo info = testsupport::InspectJpeg(engine.Data()->Stream);
        std::size_t app1 = 0;
        for (const auto& [code, payload] : info.Segments)
            if (code == 0xE1 && payload.rfind("Exif", 0) == 0)
                app1 = payload.size();
        ASSERT_GT(app1, 0u);
        if (first == 0)
            first = app1;
        EXPECT_EQ(app1, first) << "level " << level;
    }
}

// Other formats keep the camera's data as a JPEG's segments would be kept: a phone's HEIC and a PNG
// with EXIF and a colour profile.
TEST_F(SharingReady, OtherFormatsKeepTheCamerasDataAndTheirColours) {
    std::string out;
    const std::string png = Path("picture.png");
    ASSERT_TRUE(testsupport::MakePicture(96, 64, testsupport::PictureKind::kPhotoLike, 5)
                    .save(QString::fromStdString(png), "PNG"));
    const std::string heic = Path("phone.heic");
    if (RunCommand("heif-enc -q 80 -o '" + heic + "' '" + png + "'", &out) != 0)
        GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    const std::string tags = "-Make=TestCam -Model='T 1' -DateTimeOriginal='2024:05:06 07:08:09' "
                             "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E ";
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original " + tags + "'" + heic + "'", &out), 0) << out;
    const std::string kept = Tags(Compress(heic, "--keep exif", &out));
    for (const char* value : {"TestCam", "T 1", "2024:05:06 07:08:09", "48 deg 51"})
        EXPECT_NE(kept.find(value), std::string::npos) << value << " in\n" << kept;
    const std::string removed = Tags(Compress(heic, "--keep exif --strip-location", &out));
    for (const char* value : {"TestCam", "T 1", "2024:05:06 07:08:09"})
        EXPECT_NE(removed.find(value), std::string::npos) << value << " in\n" << removed;
    EXPECT_EQ(removed.find("48 deg"), std::string::npos) << removed;
    // Without the keep bit, nothing of it.
    EXPECT_EQ(Tags(Compress(heic, "", &out)).find("TestCam"), std::string::npos);

    // A PNG with EXIF and an Adobe RGB profile: the data kept, the colours converted as a JPEG
    // source with the same pixels and profile is.
    const std::string profile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!QFile::exists(QString::fromStdString(profile)))
        GTEST_SKIP() << "no Adobe RGB compatible profile (icc-profiles-free)";
    const std::string jpeg = Path("adobe.jpg");
    ASSERT_EQ(RunCommand("cjpeg -quality 100 -sample 1x1 -outfile '" + jpeg + "' '" + Path("photo.ppm") + "'", &out),
              0);
    const std::string same = Path("adobe.png");
    ASSERT_TRUE(testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(jpeg)).save(QString::fromStdString(same)));
    for (const std::string& file : {jpeg, same})
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -EXIF:Make=PngCam '-icc_profile<=" + profile + "' '" +
                                 file + "'",
                             &out),
                  0)
            << out;
    const std::string fromPng = Compress(same, "--keep exif", &out);
    EXPECT_NE(Tags(fromPng).find("PngCam"), std::string::npos);
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    const QImage a = testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(fromPng));
    const QImage b = testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Compress(jpeg, "--keep exif", &out)));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b) << "the same pixels under the same profile give the same result";
    const QImage unconverted =
        testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Compress(same, "--keep all", &out)));
    EXPECT_NE(a, unconverted) << "a kept profile leaves the values as they are";
}

// A TIFF's camera data (its EXIF and GPS directories, its make and model) goes with the result as a
// JPEG's would; the tags of the TIFF's own pixel layout do not, and a TIFF without camera data gives
// no EXIF at all.
TEST_F(SharingReady, TiffSourcesKeepTheCamerasData) {
    std::string out;
    const std::string tiff = Path("scan.tif");
    ASSERT_TRUE(testsupport::MakePicture(96, 64, testsupport::PictureKind::kPhotoLike, 3)
                    .save(QString::fromStdString(Path("scan.png"))));
    ASSERT_EQ(RunCommand("convert '" + Path("scan.png") + "' '" + tiff + "'", &out), 0) << out;
    const std::string plain = Path("plain.tif");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tiff), QString::fromStdString(plain)));
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=TiffCam -Model='T 2' -LensModel='35mm' "
                         "-DateTimeOriginal='2023:01:02 03:04:05' -GPSLatitude=51.5 -GPSLatitudeRef=N '" +
                             tiff + "'",
                         &out),
              0)
        << out;
    const std::string kept = Compress(tiff, "--keep exif", &out);
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    const std::string tags = Tags(kept);
    for (const char* value : {"TiffCam", "T 2", "35mm", "2023:01:02 03:04:05", "51 deg 30"})
        EXPECT_NE(tags.find(value), std::string::npos) << value << " in\n" << tags;
    EXPECT_EQ(Tags(Compress(tiff, "--keep exif --strip-location", &out)).find("51 deg"), std::string::npos);
    std::string layout;
    ASSERT_EQ(RunCommand("exiftool -s -S -StripOffsets -StripByteCounts -RowsPerStrip '" + kept + "'", &layout), 0);
    EXPECT_EQ(layout, "") << "the TIFF's own layout is not the result's";
    // No camera data: no EXIF segment.
    const std::vector<std::uint8_t> bare = testsupport::ReadFileBytes(Compress(plain, "--keep exif", &out));
    for (const auto& [code, payload] : testsupport::InspectJpeg(bare).Segments)
        EXPECT_NE(code, 0xE1) << "an EXIF segment from a TIFF without camera data";
}

// Metadata that cannot be read is left out with a warning; the picture is compressed all the same.
TEST_F(SharingReady, DamagedMetadataOfOtherFormatsIsReportedAndLeftOut) {
    const std::string png = Path("damaged.png");
    ASSERT_TRUE(
        testsupport::MakePicture(40, 30, testsupport::PictureKind::kGradient).save(QString::fromStdString(png)));
    std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(png);
    // An eXIf chunk (right after IHDR) whose data is no EXIF at all; its CRC is right.
    const std::string data = "not a TIFF structure";
    const std::vector<std::uint8_t> inserted =
        testsupport::PngChunk("eXIf", std::vector<std::uint8_t>(data.begin(), data.end()));
    bytes.insert(bytes.begin() + 33, inserted.begin(), inserted.end()); // signature 8 + IHDR 25
    testsupport::WriteTempFile(m_dir.path().toStdString(), "damaged.png", bytes);
    std::string out;
    const std::string result = Compress(png, "--keep exif", &out);
    EXPECT_NE(out.find("damaged.png: warning: The picture's metadata could not be read whole (the eXIf chunk holds no "
                       "EXIF data)"),
              std::string::npos)
        << out;
    EXPECT_FALSE(testsupport::ReadFileBytes(result).empty());
    EXPECT_EQ(Tags(result).find("Make"), std::string::npos);

    // A phone's HEIC whose EXIF item is damaged (its TIFF header garbled): compressed all the same.
    const std::string heic = Path("damaged.heic");
    if (RunCommand("heif-enc -q 80 -o '" + heic + "' '" + png + "'", &out) != 0)
        GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=TestCam '" + heic + "'", &out), 0) << out;
    bytes = testsupport::ReadFileBytes(heic);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t header = text.find(std::string("MM\0*", 4));
    if (header == std::string::npos)
        header = text.find(std::string("II*\0", 4));
    ASSERT_NE(header, std::string::npos);
    std::fill(bytes.begin() + static_cast<long>(header), bytes.begin() + static_cast<long>(header) + 4, 'X');
    testsupport::WriteTempFile(m_dir.path().toStdString(), "damaged.heic", bytes);
    const std::string fromHeic = Compress(heic, "--keep exif", &out);
    EXPECT_NE(out.find("damaged.heic: warning: The picture's metadata could not be read whole (its EXIF data is "
                       "damaged)"),
              std::string::npos)
        << out;
    EXPECT_FALSE(testsupport::ReadFileBytes(fromHeic).empty());
    EXPECT_EQ(Tags(fromHeic).find("TestCam"), std::string::npos);
}

TEST_F(SharingReady, ASourceThatCannotShrinkKeepsItsOwnBytes) {
    std::string out;
    // A result of the program cannot get 5 % smaller at the same level.
    const std::string once = Compress(Path("camera.jpg"), "", &out);
    const std::string again = Path("again.jpg");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(once), QString::fromStdString(again)));
    const std::vector<std::uint8_t> own = testsupport::ReadFileBytes(again);
    const std::string result = Compress(again, "--min-gain 5", &out);
    EXPECT_EQ(testsupport::ReadFileBytes(result), own);
    EXPECT_NE(out.find("kept the source: the result was not 5 % smaller (" + std::to_string(own.size()) + " \u2192 "),
              std::string::npos)
        << out;

    // Written over the source, the source is left alone: its bytes and its time.
    ASSERT_EQ(RunCommand("touch -d '2020-01-02 03:04:05' '" + again + "'", &out), 0);
    const QDateTime time = QFileInfo(QString::fromStdString(again)).lastModified();
    ASSERT_EQ(RunCommand(std::string(VANTOREL_CLI) + " --min-gain 5 --overwrite '" + again + "'", &out), 0) << out;
    EXPECT_EQ(testsupport::ReadFileBytes(again), own);
    EXPECT_EQ(QFileInfo(QString::fromStdString(again)).lastModified(), time);
    EXPECT_NE(out.find("kept the source"), std::string::npos) << out;

    // A source that shrinks gets the usual result; bad values stop the run.
    const std::string usual = Compress(Path("camera.jpg"), "--min-gain 5", &out);
    EXPECT_LT(testsupport::ReadFileBytes(usual).size(), testsupport::ReadFileBytes(Path("camera.jpg")).size());
    EXPECT_EQ(out.find("kept the source"), std::string::npos) << out;
    for (const char* bad : {"--min-gain -1", "--min-gain 100", "--min-gain x"})
        EXPECT_EQ(RunCommand(std::string(VANTOREL_CLI) + " " + bad + " '" + again + "'", &out), 2) << bad;
}

} // namespace
