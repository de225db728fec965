// The Lossless mode, lossless rotation against jpegtran, EXIF orientations and EXIF rewriting.
#include "ExifGlue.h"
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using testsupport::PictureKind;

namespace {

// Fixture giving each test its own scratch directory; both helpers below write their files there,
// so tool runs from different tests never share paths.
class Lossless : public ::testing::Test {
protected:
    std::string Dir() const { return m_dir.path().toStdString(); }
    // Compresses the picture through testsupport::CjpegCompress with a cjpeg option string such as
    // "-quality 80 -sample 2x2", so sources come from libjpeg's own encoder and not from the
    // engine under test.
    std::vector<std::uint8_t> Jpeg(const QImage& picture, const std::string& options) {
        return testsupport::CjpegCompress(picture, options, Dir());
    }
    // The file after a shell tool ran over it in place.
    std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& bytes, const std::string& command) {
        // The same two file names are used on every call, so each run overwrites the previous
        // one's input and output.
        const std::string in = testsupport::WriteTempFile(Dir(), "tool-in.jpg", bytes), out = Dir() + "/tool-out.jpg";
        std::string output;
        // The input path is the command's last argument and its standard output is redirected into
        // the output file; this suits tools like jpegtran, and exiftool with "-o -", that write
        // the result to stdout.
        const std::string line = command + " '" + in + "' > '" + out + "'";
        // EXPECT_EQ rather than ASSERT_EQ: a failing tool records the failure with its printed
        // output, and whatever bytes the output file holds are still returned.
        EXPECT_EQ(testsupport::RunCommand(line, &output), 0) << line << "\n" << output;
        return testsupport::ReadFileBytes(out);
    }
    QTemporaryDir m_dir;
};

TEST_F(Lossless, TheLosslessModeCopiesTheSourcesCoefficients) {
    // Three cjpeg setups: baseline 4:2:0, progressive 4:4:4 and grayscale, so the copy is checked
    // with subsampled chroma, a progressive source and a single component.
    for (const char* options : {"-quality 80 -sample 2x2", "-quality 60 -progressive -sample 1x1", "-grayscale"}) {
        SCOPED_TRACE(options);
        const std::vector<std::uint8_t> bytes =
            Jpeg(testsupport::MakePicture(77, 50, PictureKind::kPhotoLike), options);
        TJPEGImage source;
        source.LoadFromBytes(bytes);
        TJPEGImage result;
        result.AttachSource(&source);
        // The source's data is copied into the result and its decoded bitmap is handed over, the
        // same setup a normal recompression uses; only CompressionMode 2 makes it a lossless copy.
        result.CopySourceData(source, true);
        result.SetSource(source.GetBitmap());
        result.Settings().CompressionMode = 2;
        result.Settings().LumCompressionLevel = 5; // levels do not matter
        // Progressive output is requested on purpose: the stream inspected below must still be
        // sequential.
        result.Settings().ProgressiveEncoding = true;
        // Neither prefilters nor watermarks touch a lossless result.
        result.Settings().BaseFilter.ActiveFilter = 2;
        result.Overlays().push_back(std::make_unique<TOverlay>(77, 50));
        result.Overlays().back()->Entry.OverlayType = 1;
        result.Compress();
        ASSERT_EQ(result.LastError(), "");
        // Comparing the quantised coefficients of both files, not their bytes, shows the blocks
        // were copied and not decoded and encoded again.
        EXPECT_EQ(testsupport::ReadCoefficients(result.Data()->Stream), testsupport::ReadCoefficients(bytes));
        const testsupport::JpegInfo info = testsupport::InspectJpeg(result.Data()->Stream);
        EXPECT_FALSE(info.Progressive); // always sequential
        EXPECT_TRUE(info.HasJfif);
    }
}

// A Lossless result made from the coefficients alone (the source never decoded) is the result the
// decoded source gives, byte for byte, with its EXIF updated the same way; a damaged source says so.
TEST_F(Lossless, TheCoefficientOnlyResultIsTheDecodedOnesByteForByte) {
    // 120x90 at 2x2 sampling is not a whole number of 16x16 MCUs in either direction, so partial
    // edge MCUs are part of the comparison.
    const std::vector<std::uint8_t> plain =
        Jpeg(testsupport::MakePicture(120, 90, PictureKind::kPhotoLike), "-quality 85 -sample 2x2");
    const std::string withExif = testsupport::WriteTempFile(Dir(), "exif.jpg", plain);
    // exiftool adds an EXIF segment in place, so the second variant also checks that both paths
    // rewrite EXIF identically.
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Cam -XResolution=300 -YResolution=300 '" +
                                      withExif + "'"),
              0);
    const std::vector<std::uint8_t> exif = testsupport::ReadFileBytes(withExif);
    for (const auto* bytes : {&plain, &exif}) {
        // Builds one Lossless result; with decode the source's bitmap is read and handed over,
        // without it only the header is read. In both branches the source is read before
        // CopySourceData is called.
        const auto make = [bytes](bool decode) {
            TJPEGImage source;
            source.LoadFromBytes(*bytes);
            auto result = std::make_unique<TJPEGImage>();
            if (decode) {
                const QImage picture = source.GetBitmap();
                result->CopySourceData(source, true);
                result->SetSource(picture);
            } else {
                source.ReadSourceHeader();
                result->CopySourceData(source, true);
            }
            result->AttachSource(&source);
            result->Settings().CompressionMode = 2;
            // The same keep mask in both calls, so the decode is the only difference between the
            // two outputs.
            result->Settings().KeepJPEGDataMask = 0x1FFFF;
            result->Compress();
            EXPECT_EQ(result->LastError(), "");
            return result->Data()->Stream;
        };
        EXPECT_EQ(make(false), make(true));
    }
    // Cut short: the coefficients read tell of the damage, as a decode does.
    std::vector<std::uint8_t> cut(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() * 2 / 3));
    // Only the first two thirds of the file are loaded, so the coefficient read runs out of data
    // part way through the scan.
    TJPEGImage source;
    source.LoadFromBytes(cut);
    source.ReadSourceHeader();
    TJPEGImage result;
    result.AttachSource(&source);
    result.CopySourceData(source, true);
    result.Settings().CompressionMode = 2;
    result.Compress();
    // The result still compresses and reports the damage through Damage() rather than through
    // LastError.
    EXPECT_FALSE(result.Damage().empty());
}

TEST_F(Lossless, RotationEqualsJpegtran) {
    struct Rotation {
        int code;
        const char* jpegtran;
    };
    for (const char* options : {"-sample 2x2", "-sample 1x1", "-sample 2x1", "-progressive -sample 2x2"}) {
        // 64x48 is whole MCUs at every sampling tried; 67x45 leaves partial edge blocks, where a
        // lossless rotation has to match jpegtran's handling of the edges.
        for (const QSize size : {QSize(64, 48), QSize(67, 45)}) { // on and off the MCU grid
            // An APP2 profile and a comment segment are inserted so that, with jpegtran's "-copy
            // all", the byte comparison also covers how extra markers are carried over.
            const std::vector<std::uint8_t> bytes = testsupport::InsertSegments(
                Jpeg(testsupport::MakePicture(size.width(), size.height(), PictureKind::kPhotoLike), options),
                {{0xE2, "profile"}, {0xFE, "comment"}});
            for (const Rotation r :
                 {Rotation{1, "-rotate 90"}, Rotation{2, "-rotate 270"}, Rotation{3, "-rotate 180"}}) {
                SCOPED_TRACE(std::string(options) + " " + r.jpegtran + " " + std::to_string(size.width()));
                TJPEGImage engine;
                engine.LoadFromBytes(bytes);
                vantorel::ModificationEntry entry;
                // ModifyType 7 is the kind these tests use for a rotation, with the rotation code
                // in Value1_.
                entry.ModifyType = 7;
                entry.Value1_ = r.code;
                engine.LosslessRotate(entry, false);
                EXPECT_EQ(engine.Data()->Stream, Run(bytes, std::string("jpegtran -copy all ") + r.jpegtran));
                // A quarter turn swaps the sides and a half turn keeps them: for 67x45, codes 1
                // and 2 give width 45 and code 3 gives 67.
                EXPECT_EQ(engine.Data()->Width, r.code == 3 ? size.width() : size.height());
            }
        }
    }
    // Anything but a rotation copies the stream; a broken stream replaces nothing.
    TJPEGImage engine;
    const std::vector<std::uint8_t> bytes = Jpeg(testsupport::MakePicture(16, 16, PictureKind::kGradient), "");
    engine.LoadFromBytes(bytes);
    engine.LosslessRotate(vantorel::ModificationEntry{1, 0, 0, 0, 3, 0}, false);
    EXPECT_EQ(engine.Data()->Stream, bytes);
    // A stream cut to its first 100 bytes throws EJPEG on load; the rotation that follows then
    // also throws.
    EXPECT_THROW(engine.LoadFromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100)), EJPEG);
    const TJPEGDataPtr before = engine.Data();
    EXPECT_THROW(engine.LosslessRotate(vantorel::ModificationEntry{1, 0, 0, 0, 7, 0}, false), EJPEG);
    // Pointer equality: the failed rotation left the held data object in place rather than
    // swapping in a new one.
    EXPECT_EQ(engine.Data(), before);
}

TEST_F(Lossless, ApplyingARotationInTheLosslessModeTransformsTheSourceData) {
    const std::vector<std::uint8_t> bytes =
        Jpeg(testsupport::MakePicture(64, 40, PictureKind::kPhotoLike), "-sample 2x2");
    TJPEGImage source;
    source.LoadFromBytes(bytes);
    TJPEGImage result;
    result.AttachSource(&source);
    result.CopySourceData(source, true);
    result.SetSource(source.GetBitmap());
    // KeepBitmap is set beforehand so the check at the end shows that applying the rotation
    // cleared it.
    source.KeepBitmap = true;
    result.Settings().CompressionMode = 2;
    result.Modifications().AddModification(7, 1, 0, 0, false, false);
    // A second modification, kind 3 with value -100, goes into the list so that applying one must
    // not disturb the other; per its comment it is only marked applied.
    result.Modifications().AddModification(3, -100, 0, 0, false, false); // only marked applied
    // Applied in reverse order of addition; afterwards nothing is left unapplied whatever the
    // order.
    result.Modifications().ApplyModification(2);
    result.Modifications().ApplyModification(1);
    EXPECT_FALSE(result.Modifications().HasUnapplied());
    // In Lossless mode the rotation rewrites the source's own stream, byte for byte as jpegtran's
    // 90 degree rotation with all markers copied.
    EXPECT_EQ(source.Data()->Stream, Run(bytes, "jpegtran -copy all -rotate 90"));
    EXPECT_FALSE(source.KeepBitmap);
    // The 64x40 picture turned by a quarter turn becomes 40x64; the result holds an equal bitmap
    // in its own buffer, not one shared with the source.
    ASSERT_EQ(result.DecodedBitmap().size(), QSize(40, 64));
    EXPECT_EQ(result.DecodedBitmap(), source.DecodedBitmap()); // a copy of the source decoded again
    EXPECT_NE(result.DecodedBitmap().constBits(), source.DecodedBitmap().constBits());
}

TEST(Orientation, ComposesToTheRotationTable) {
    // Written orientation by rotation applied (rows) and source orientation class (columns).
    const int table[4][4] = {{1, 3, 6, 8}, {8, 6, 1, 3}, {6, 8, 3, 1}, {3, 1, 8, 6}};
    const int classOrientation[4] = {1, 3, 6, 8};
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(vantorel::ComposeOrientations(
                          vantorel::InverseOrientation(vantorel::OrientationOfRotation(rotation)), classOrientation[c]),
                      table[rotation][c])
                << "rotation " << rotation << " class " << c;
    // Each of the eight orientations composed with its inverse gives the identity orientation 1.
    for (int o = 1; o <= 8; ++o)
        EXPECT_EQ(vantorel::ComposeOrientations(o, vantorel::InverseOrientation(o)), 1) << o;
}

// For each orientation: the stored picture that the orientation turns upright, made by jpegtran.
const char* const kStoredFromUpright[9] = {nullptr,          "",           "-flip horizontal", "-rotate 180",
                                           "-flip vertical", "-transpose", "-rotate 270",      "-transverse",
                                           "-rotate 90"};

TEST_F(Lossless, EveryOrientationEndsUpright) {
    const QImage upright = testsupport::MakePicture(64, 48, PictureKind::kPhotoLike);
    // 4:4:4 at quality 95 keeps the error introduced by the transforms small enough for the tight
    // bounds below.
    const std::vector<std::uint8_t> uprightJpeg = Jpeg(upright, "-quality 95 -sample 1x1");
    TJPEGImage reference;
    reference.LoadFromBytes(uprightJpeg);
    const QImage expected = reference.GetBitmap();
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        std::vector<std::uint8_t> stored =
            o == 1 ? uprightJpeg : Run(uprightJpeg, std::string("jpegtran -copy all ") + kStoredFromUpright[o]);
        // The numeric Orientation tag is written through exiftool's stdout, which Run captures
        // into its output file.
        stored = Run(stored, "exiftool -q -Orientation#=" + std::to_string(o) + " -o -");

        // Auto-rotation turns the source upright and its class becomes 0.
        TJPEGImage source;
        source.Settings().DoAutoRotate = true;
        source.LoadFromBytes(stored);
        const QImage decoded = source.GetBitmap();
        const testsupport::Difference d = testsupport::Compare(decoded, expected);
        // The stored blocks are transposed ones, decoded and then turned: the inverse DCT of a
        // transposed block rounds a little differently.
        EXPECT_LE(d.max, 3);
        EXPECT_LT(d.mean, 0.2);
        EXPECT_EQ(source.OrientationClass(), 0);

        // Without it the result keeps the stored pixels and says how to turn them upright.
        TJPEGImage kept;
        kept.LoadFromBytes(stored);
        kept.GetBitmap();
        EXPECT_EQ(kept.Orientation(), o);
        // The class follows (o + 1) / 3: orientation 1 gives 0; 2, 3 and 4 give 1; 5, 6 and 7 give
        // 2; 8 gives 3.
        EXPECT_EQ(kept.OrientationClass(), (o + 1) / 3);
        TJPEGImage result;
        result.AttachSource(&kept);
        result.CopySourceData(kept, true);
        result.SetSource(kept.DecodedBitmap());
        result.Settings().KeepJPEGDataMask = 0x10002;
        // Level 98 keeps the recompression loss small enough for the mean bound below.
        result.Settings().LumCompressionLevel = result.Settings().ChromCompressionLevel = 98;
        result.Compress();
        const auto fields = vantorel::ReadExifFields(result.MarkerTexts()[1]);
        ASSERT_TRUE(fields.has_value());
        // To undo a stored orientation O, the test applies the jpegtran transform that made
        // orientation Inverse(O) from upright, then compares the file it gets with the upright
        // reference.
        const std::vector<std::uint8_t> turned =
            fields->Orientation == 1
                ? result.Data()->Stream
                : Run(result.Data()->Stream, std::string("jpegtran -copy all ") +
                                                 kStoredFromUpright[vantorel::InverseOrientation(fields->Orientation)]);
        TJPEGImage check;
        check.LoadFromBytes(turned);
        const testsupport::Difference r = testsupport::Compare(check.GetBitmap(), expected);
        // The bound is looser than the auto-rotated check above because this file went through one
        // more lossy compression.
        EXPECT_LT(r.mean, 2.5);
    }
}

// Dumps the file's EXIF as JSON: -G1 prefixes each tag with its group such as "IFD0:", and -n
// gives numeric values, so a ResolutionUnit of inches reads as 2. A failed run or empty array
// gives an empty object.
QJsonObject ExifJson(const std::string& path) {
    std::string output;
    EXPECT_EQ(testsupport::RunCommand("exiftool -j -G1 -n -EXIF:all '" + path + "'", &output), 0) << output;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(output));
    return doc.array().isEmpty() ? QJsonObject() : doc.array().first().toObject();
}

TEST_F(Lossless, RecompressionRewritesOnlyTheSizeResolutionAndOrientationTags) {
    const std::string path = testsupport::WriteTempFile(
        Dir(), "camera.jpg", Jpeg(testsupport::MakePicture(120, 80, PictureKind::kPhotoLike), "-quality 90"));
    std::string output;
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=TestCam -Model='Model 7' "
                                      "-DateTimeOriginal='2024:05:06 07:08:09' -ExposureTime=0.01 -FNumber=2.8 "
                                      "-ISO=400 -Artist='A. Person' -XResolution=300 -YResolution=300 "
                                      "-ResolutionUnit=inches -Orientation#=1 -ExifImageWidth=120 -ExifImageHeight=80 "
                                      "-GPSLatitude=48.1 -GPSLatitudeRef=N '" +
                                          path + "'",
                                      &output),
              0)
        << output;
    TJPEGImage source;
    source.LoadFromBytes(testsupport::ReadFileBytes(path));
    const QImage decoded = source.GetBitmap();
    TJPEGImage result;
    result.AttachSource(&source);
    result.CopySourceData(source, true);
    result.SetSource(decoded.scaled(60, 40));
    result.Settings().KeepJPEGDataMask = 0x10002;
    result.Settings().XDensity = result.Settings().YDensity = 150;
    // The rotation is added as already applied, so the bitmap handed over is taken as the shown
    // picture; the expected sizes follow that bitmap (60x40) rather than swapping.
    result.Modifications().AddModification(7, 1, 0, 0, true, false); // rotated 90 degrees clockwise
    result.Compress();
    ASSERT_EQ(result.LastError(), "");
    const testsupport::JpegInfo info = testsupport::InspectJpeg(result.Data()->Stream);
    EXPECT_FALSE(info.HasJfif); // EXIF kept: no JFIF header
    const std::string out = testsupport::WriteTempFile(Dir(), "result.jpg", result.Data()->Stream);

    QJsonObject before = ExifJson(path), after = ExifJson(out);
    EXPECT_EQ(after.value("IFD0:XResolution").toDouble(), 150);
    EXPECT_EQ(after.value("IFD0:ResolutionUnit").toInt(), 2);
    // The pixels were turned by the user: they are written as shown, so viewers must not turn them.
    EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1);
    EXPECT_EQ(after.value("ExifIFD:ExifImageWidth").toInt(), 60);
    EXPECT_EQ(after.value("ExifIFD:ExifImageHeight").toInt(), 40);
    EXPECT_EQ(after.value("IFD0:ImageWidth").toInt(), 60);
    for (const char* updated :
         {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit", "IFD0:Orientation", "ExifIFD:ExifImageWidth",
          "ExifIFD:ExifImageHeight", "IFD0:ImageWidth", "IFD0:ImageHeight", "SourceFile"}) {
        // SourceFile is dropped too, since the two dumps name different paths.
        before.remove(updated);
        after.remove(updated);
    }
    EXPECT_EQ(before, after) << QJsonDocument(before).toJson().toStdString() << "\n"
                             << QJsonDocument(after).toJson().toStdString();
    // More than eight tags must survive on both sides, so the equality above cannot pass on two
    // nearly empty objects.
    EXPECT_GT(before.size(), 8);
}

// A string of every byte of the literal, NULs included.
template <std::size_t N> std::string Bytes(const char (&literal)[N]) {
    // N - 1 drops only the literal's terminating NUL; embedded NULs stay, unlike constructing from
    // a const char*, which stops at the first one.
    return std::string(literal, N - 1);
}

TEST_F(Lossless, DamagedExifIsIgnoredAndNeverBreaksTheResult) {
    const std::vector<std::uint8_t> plain = Jpeg(testsupport::MakePicture(32, 32, PictureKind::kGradient), "");
    // TIFF headers with an IFD that points to itself, a huge entry count, and an ASCII orientation.
    const std::string selfLoop = Bytes("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\x08\0\0\0");
    const std::string manyEntries = Bytes("Exif\0\0MM\0*\0\0\0\x08\xFF\xFF") + std::string(64, '\x01');
    const std::string asciiOrientation = Bytes("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x02\0\x02\0\0\0"
                                               "6\0\0\0\0\0");
    // Each damaged payload is inserted as an APP1 segment, together with one that starts like EXIF
    // and then carries no TIFF header.
    for (const std::string& app1 : {selfLoop, manyEntries, asciiOrientation, Bytes("Exif\0\0garbage!")}) {
        TJPEGImage source;
        source.Settings().DoAutoRotate = true;
        source.LoadFromBytes(testsupport::InsertSegments(plain, {{0xE1, app1}}));
        EXPECT_EQ(source.GetBitmap().size(), QSize(32, 32)); // never rotated by a bad orientation
        // The EXIF resolution is not taken from these payloads: the horizontal density reads 96.
        EXPECT_EQ(source.Settings().XDensity, 96);
        // ExifTags is called only to show that reading tags from a damaged segment returns without
        // throwing or hanging.
        source.ExifTags();
        TJPEGImage result;
        result.AttachSource(&source);
        result.CopySourceData(source, true);
        result.SetSource(source.DecodedBitmap());
        result.Settings().KeepJPEGDataMask = 0x10002;
        result.Compress();
        ASSERT_GT(result.ResultSize(), 0);
        // The result, kept EXIF included, must still decode in libjpeg at the original 32x32.
        EXPECT_EQ(testsupport::DecodeWithLibjpeg(result.Data()->Stream).size(), QSize(32, 32));
    }
}

TEST_F(Lossless, ResolveLosslessModeExplainsTheFallback) {
    struct Case {
        bool jpegSource;
        int appliedKind, pendingKind; // -1 = none
        int reasons;
    };
    // Reasons combine as bits: 1 for a source that is not a JPEG, 2 for an applied modification of
    // kind 2, 4 for a pending one of kind 3; Case{false, 2, -1, 3} gives 1 | 2 = 3, while an
    // applied rotation (kind 7) gives 0.
    for (const Case& c : {Case{false, -1, -1, 1}, Case{true, -1, -1, 0}, Case{true, 2, -1, 2}, Case{true, -1, 3, 4},
                          Case{false, 2, -1, 3}, Case{true, 7, -1, 0}}) {
        TJPEGImage engine;
        if (c.jpegSource)
            engine.LoadFromBytes(Jpeg(testsupport::MakePicture(8, 8, PictureKind::kGradient), ""));
        if (c.appliedKind >= 0)
            engine.Modifications().AddModification(static_cast<std::uint8_t>(c.appliedKind), 1, 0, 0, true, false);
        if (c.pendingKind >= 0)
            engine.Modifications().AddModification(static_cast<std::uint8_t>(c.pendingKind), 1, 0, 0, false, false);
        vantorel::TJPEGProfile p = engine.GetProfile();
        // Only the levels are matched, so applying the profile sets CompressionMode 2 without the
        // other fields of the profile.
        p.MatchMask = vantorel::kMatchLevels;
        p.CompressionMode = 2;
        engine.ApplyProfile(p);
        EXPECT_EQ(engine.ResolveLosslessMode(), c.reasons);
        // Any reason makes the engine fall back from mode 2 to mode 1; with none it stays in
        // Lossless mode.
        EXPECT_EQ(engine.Settings().CompressionMode, c.reasons ? 1 : 2);
        EXPECT_EQ(engine.ResolveLosslessMode(), 0); // once per applied profile
    }
}

} // namespace
