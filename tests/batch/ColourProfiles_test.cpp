// Colour profiles of JPEG sources: a profile other than sRGB that the result does not keep is
// converted to sRGB (as LittleCMS's jpgicc converts), a kept one leaves the values alone, and a
// damaged one is reported and taken as sRGB.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using testsupport::RunCommand;

namespace {

// A profile made with LittleCMS: D65 white, the given primaries and tone curve.
// The profile's bytes with the description given, the profile closed.
std::string Described(cmsHPROFILE profile, const char* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::string MakeRgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* description) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const std::string bytes = Described(cmsCreateRGBProfile(&white, &primaries, curves), description);
    cmsFreeToneCurve(curve);
    return bytes;
}

std::string AdobeRgbLike() {
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    return MakeRgbProfile(primaries, cmsBuildGamma(nullptr, 563.0 / 256.0), "Test Adobe RGB");
}

std::string DisplayP3() {
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return MakeRgbProfile(primaries, cmsBuildParametricToneCurve(nullptr, 4, srgbCurve), "Test Display P3");
}

// A printing profile made with LittleCMS: ink values to Lab through a table, with a warm cast and
// deeper shadows than the plain formula that turns inks into RGB, so that the two differ clearly.
std::string MakeCmykProfile() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const double k = 1 - in[3] / 65535.0;
        double rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = std::pow((1 - in[c] / 65535.0) * k, 1.3);
        rgb[0] = std::min(1.0, rgb[0] * 1.05 + 0.02); // warmer
        rgb[2] = rgb[2] * 0.9;
        cmsCIELab value;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &value, 1);
        cmsFloat2LabEncoded(out, &value);
        return TRUE;
    };
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, sampler, toLab, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const std::string bytes = Described(profile, "Test CMYK press");
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return bytes;
}

std::string Srgb() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::pair<int, std::string> IccSegment(const std::string& profile) {
    return {0xE2, std::string("ICC_PROFILE\0\1\1", 14) + profile};
}

bool HasIccSegment(const std::vector<std::uint8_t>& jpeg) {
    for (const auto& [code, payload] : testsupport::InspectJpeg(jpeg).Segments)
        if (code == 0xE2 && payload.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0)
            return true;
    return false;
}

// The share of channel values of two pictures of the same size that differ by more than `tolerance`.
double ShareBeyond(const QImage& a, const QImage& b, int tolerance) {
    long beyond = 0, total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x) {
            beyond += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > tolerance;
            ++total;
        }
    return static_cast<double>(beyond) / static_cast<double>(total);
}

double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x)
            sum += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]);
    return sum / (a.width() * a.height() * 3.0);
}

class ColourProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Saturated colours, where gamuts differ most: hues across, lightness down.
        QImage picture(192, 96, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixelColor(x, y, QColor::fromHsv(x * 359 / picture.width(), 255 - y, 255 - y / 2));
        const std::string ppm = Path("colours.ppm");
        ASSERT_TRUE(picture.save(QString::fromStdString(ppm), "PPM"));
        std::string out;
        ASSERT_EQ(RunCommand("cjpeg -quality 95 -outfile '" + Path("plain.jpg") + "' '" + ppm + "'", &out), 0) << out;
        m_plain = testsupport::ReadFileBytes(Path("plain.jpg"));
    }
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // The plain source with these segments, written as `name`.
    std::string Source(const std::string& name, const std::vector<std::pair<int, std::string>>& segments) const {
        return testsupport::WriteTempFile(m_dir.path().toStdString(), name,
                                          testsupport::InsertSegments(m_plain, segments));
    }
    // Runs vantorel-cli on one file into a folder of its own; returns the result's bytes.
    std::vector<std::uint8_t> Compress(const std::string& source, const std::string& options, std::string* output) {
        const std::string folder = Path("out" + std::to_string(m_runs++));
        QDir().mkpath(QString::fromStdString(folder));
        EXPECT_EQ(
            RunCommand(std::string(VANTOREL_CLI) + " " + options + " -o '" + folder + "' '" + source + "'", output), 0)
            << *output;
        const QString name = QFileInfo(QString::fromStdString(source)).completeBaseName() + ".jpg";
        return testsupport::ReadFileBytes(folder + "/" + name.toStdString());
    }
    QTemporaryDir m_dir;
    std::vector<std::uint8_t> m_plain;
    int m_runs = 0;
};

TEST_F(ColourProfiles, AProfileNotKeptIsConvertedToSrgbAsJpgiccConvertsIt) {
    std::string out;
    const std::vector<std::uint8_t> untagged = Compress(Path("plain.jpg"), "", &out);
    const QImage today = testsupport::DecodeWithLibjpeg(untagged);
    const struct {
        const char* name;
        std::string profile;
    } cases[] = {{"adobe", AdobeRgbLike()}, {"p3", DisplayP3()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Source(std::string(c.name) + ".jpg", {IccSegment(c.profile)});
        // A fine level, so that the encode's own error does not hide the conversion's.
        const std::string fine = "--set LumCompressionLevel=5 --set ChromCompressionLevel=5";
        const std::vector<std::uint8_t> result = Compress(source, fine, &out);
        ASSERT_FALSE(result.empty());
        EXPECT_FALSE(HasIccSegment(result));
        // The reference: jpgicc's conversion of the same source (at quality 100), encoded alike.
        const std::string converted = Path(std::string(c.name) + "-jpgicc.jpg");
        ASSERT_EQ(RunCommand("jpgicc -t1 -b -q 100 '" + source + "' '" + converted + "'", &out), 0) << out;
        const QImage reference = testsupport::DecodeWithLibjpeg(Compress(converted, fine, &out));
        const QImage ours = testsupport::DecodeWithLibjpeg(result);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_LE(ShareBeyond(ours, reference, 2), 0.01);
        EXPECT_GT(MeanDifference(testsupport::DecodeWithLibjpeg(Compress(source, "", &out)), today), 2.0)
            << "the colours should have moved";

        // Kept, the profile describes the values as they were: they stay.
        const std::vector<std::uint8_t> kept = Compress(source, "--keep icc", &out);
        EXPECT_TRUE(HasIccSegment(kept));
        EXPECT_EQ(ShareBeyond(testsupport::DecodeWithLibjpeg(kept), today, 0), 0.0);
    }
}

TEST_F(ColourProfiles, AnSrgbProfileChangesNothing) {
    std::string out;
    const QImage today = testsupport::DecodeWithLibjpeg(Compress(Path("plain.jpg"), "", &out));
    const std::string source = Source("srgb.jpg", {IccSegment(Srgb())});
    for (const char* options : {"", "--keep icc"}) {
        SCOPED_TRACE(options);
        const std::vector<std::uint8_t> result = Compress(source, options, &out);
        EXPECT_EQ(ShareBeyond(testsupport::DecodeWithLibjpeg(result), today, 0), 0.0);
        EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    }
}

// A CMYK photograph with its press profile (as Adobe's programs write them: inverted ink values)
// is converted through the profile, as jpgicc converts it; its result never carries the profile,
// kept or not, and its Lossless copy keeps the inks and the profile.
TEST_F(ColourProfiles, CmykPhotographsAreConvertedThroughTheirProfile) {
    std::string out;
    ASSERT_EQ(
        RunCommand("convert '" + Path("plain.jpg") + "' -colorspace CMYK -quality 95 '" + Path("inks.jpg") + "'", &out),
        0)
        << out;
    const std::vector<std::uint8_t> inks = testsupport::ReadFileBytes(Path("inks.jpg"));
    ASSERT_EQ(testsupport::InspectJpeg(inks).Components, 4);
    const std::string source = testsupport::WriteTempFile(
        m_dir.path().toStdString(), "press.jpg", testsupport::InsertSegments(inks, {IccSegment(MakeCmykProfile())}));
    const std::string fine = "--set LumCompressionLevel=5 --set ChromCompressionLevel=5";
    const std::string converted = Path("press-jpgicc.jpg");
    ASSERT_EQ(RunCommand("jpgicc -t1 -b -q 100 '" + source + "' '" + converted + "'", &out), 0) << out;
    const QImage reference = testsupport::DecodeWithLibjpeg(Compress(converted, fine, &out));
    const QImage plain = testsupport::DecodeWithLibjpeg(Compress(Path("inks.jpg"), fine, &out));
    for (const char* keep : {"", " --keep icc"}) {
        SCOPED_TRACE(keep);
        const std::vector<std::uint8_t> result = Compress(source, fine + keep, &out);
        ASSERT_FALSE(result.empty()) << out;
        EXPECT_FALSE(HasIccSegment(result));
        const QImage ours = testsupport::DecodeWithLibjpeg(result);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_LE(ShareBeyond(ours, reference, 3), 0.02);
        EXPECT_GT(MeanDifference(ours, plain), 5.0) << "the profile should have changed the colours";
    }
    const std::vector<std::uint8_t> copy = Compress(source, "--mode lossless", &out);
    EXPECT_TRUE(HasIccSegment(copy));
    EXPECT_EQ(testsupport::ReadCoefficients(copy), testsupport::ReadCoefficients(inks));
}

// The values of a Lossless copy cannot change: a profile other than sRGB stays with them, said so.
TEST_F(ColourProfiles, ALosslessCopyKeepsAProfileItCannotApply) {
    std::string out;
    const std::string profile = AdobeRgbLike();
    const std::string source = Source("lossless.jpg", {IccSegment(profile)});
    const std::vector<std::uint8_t> result = Compress(source, "--mode lossless", &out);
    EXPECT_TRUE(HasIccSegment(result));
    EXPECT_NE(out.find("lossless.jpg: warning: The colour profile (Test Adobe RGB) was kept"), std::string::npos)
        << out;
    EXPECT_EQ(testsupport::ReadCoefficients(result), testsupport::ReadCoefficients(m_plain));
}

// A profile split over several segments is joined; damaged ones are reported and taken as sRGB.
TEST_F(ColourProfiles, SplitProfilesAreJoinedAndDamagedOnesReported) {
    std::string out;
    const QImage today = testsupport::DecodeWithLibjpeg(Compress(Path("plain.jpg"), "", &out));
    const std::string profile = AdobeRgbLike();
    const std::string tag("ICC_PROFILE\0", 12);
    const std::size_t half = profile.size() / 2;
    const auto part = [&](int sequence, int count, const std::string& bytes) {
        return std::pair<int, std::string>{0xE2, tag + static_cast<char>(sequence) + static_cast<char>(count) + bytes};
    };
    // Given in the wrong order on purpose: the sequence numbers decide.
    const std::string split =
        Source("split.jpg", {part(2, 2, profile.substr(half)), part(1, 2, profile.substr(0, half))});
    const QImage joined = testsupport::DecodeWithLibjpeg(Compress(split, "", &out));
    const QImage whole = testsupport::DecodeWithLibjpeg(Compress(Source("whole.jpg", {IccSegment(profile)}), "", &out));
    EXPECT_EQ(ShareBeyond(joined, whole, 0), 0.0);

    std::string unknownClass = profile;
    unknownClass.replace(12, 4, "abst");
    std::string claimsMore = profile;
    claimsMore[0] = 0x7F;
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> segments;
        const char* reason;
    } damaged[] = {
        {"truncated", {IccSegment(profile.substr(0, 100))}, "cut short"},
        {"claims-more", {IccSegment(claimsMore)}, "its segments hold"},
        {"missing-part", {part(1, 2, profile.substr(0, half))}, "missing"},
        {"abstract", {IccSegment(unknownClass)}, "class"},
        {"garbage",
         {IccSegment(std::string("\0\0\1\x2c", 4) + std::string(296, '\x11'))},
         "not a readable ICC profile"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        const std::string name = std::string(d.name) + ".jpg";
        const std::vector<std::uint8_t> result = Compress(Source(name, d.segments), "", &out);
        ASSERT_FALSE(result.empty()) << out;
        EXPECT_NE(out.find(name + ": warning: The embedded colour profile cannot be used ("), std::string::npos) << out;
        EXPECT_NE(out.find(d.reason), std::string::npos) << out;
        EXPECT_NE(out.find("the colours are taken as sRGB"), std::string::npos) << out;
        EXPECT_EQ(ShareBeyond(testsupport::DecodeWithLibjpeg(result), today, 0), 0.0);
    }
}

} // namespace
