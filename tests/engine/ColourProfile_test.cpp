// The conversion to sRGB against LittleCMS's own transform, and the joining of profile segments.
#include "ColourProfile.h"
#include "TJPEGImage.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <QFile>

#include <cstdlib>
#include <random>

namespace {

// Serialises a LittleCMS profile into bytes and closes the handle, so a freshly created profile
// can be passed straight in.
std::vector<std::uint8_t> Save(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // A first call with a null buffer only reports the size, which the second call then fills.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Builds an RGB profile with the given primaries and one tone curve for all three channels, then
// frees the curve once the profile is saved.
std::vector<std::uint8_t> RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsCIExyY white;
    // The white point is taken from a colour temperature, as LittleCMS allows.
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<std::uint8_t> bytes = Save(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// Every kind of profile the program meets, against a transform made the usual way: within one level.
TEST(ColourProfile, ConversionsMatchLittleCmsWithinOneLevel) {
    // Five parameters of a LittleCMS parametric curve of type 4, used for the second case below.
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> profile;
        // Whether the conversion is expected to expose matrix-shaper tables; checked against
        // Tables() below.
        bool tables; // converted through the matrix-shaper tables
    };
    std::vector<Case> cases = {
        {"adobe", RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 2.2)), true},
        {"p3",
         RgbProfile({{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}},
                    cmsBuildParametricToneCurve(nullptr, 4, srgbCurve)),
         true},
    };
    // A profile installed on the system is tested too, but only where that file exists.
    QFile installed("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    if (installed.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = installed.readAll();
        cases.push_back({"icc-profiles-free adobe", {bytes.begin(), bytes.end()}, true});
    }
    // A fixed seed makes the random picture, and so any failure, the same on every run.
    std::mt19937 random(7);
    QImage picture(301, 37, QImage::Format_BGR888); // odd width: the vector groups and the tail
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width() * 3; ++x)
            picture.scanLine(y)[x] = static_cast<std::uint8_t>(random() & 0xFF);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null would mean no conversion was built, so the comparison below would have nothing to
        // run.
        const auto conversion = vantorel::SrgbConversion::For(c.profile);
        ASSERT_NE(conversion, nullptr);
        EXPECT_EQ(conversion->Tables() != nullptr, c.tables);
        const QImage ours = conversion->Converted(picture, 2);
        cmsHPROFILE input = cmsOpenProfileFromMem(c.profile.data(), static_cast<cmsUInt32Number>(c.profile.size()));
        // The reference reads and writes the same BGR byte order as a Format_BGR888 scanline, with
        // relative colorimetric intent and black point compensation.
        cmsHTRANSFORM reference = cmsCreateTransform(input, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                                     cmsFLAGS_BLACKPOINTCOMPENSATION);
        // worst keeps the largest channel difference over all rows; 200 against 201 gives 1, which
        // still passes.
        int worst = 0;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(picture.width()) * 3);
        for (int y = 0; y < picture.height(); ++y) {
            cmsDoTransform(reference, picture.constScanLine(y), expected.data(),
                           static_cast<cmsUInt32Number>(picture.width()));
            for (int x = 0; x < picture.width() * 3; ++x)
                worst = std::max(worst, std::abs(ours.constScanLine(y)[x] - expected[static_cast<std::size_t>(x)]));
        }
        EXPECT_LE(worst, 1);
        cmsDeleteTransform(reference);
        cmsCloseProfile(input);
    }
    // A grey profile of gamma 1.8: the grey levels through LittleCMS's own transform.
    cmsCIExyY d50;
    cmsWhitePointFromTemp(&d50, 5003);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    const std::vector<std::uint8_t> greyProfile = Save(cmsCreateGrayProfile(&d50, gamma));
    cmsFreeToneCurve(gamma);
    const auto grey = vantorel::SrgbConversion::For(greyProfile);
    ASSERT_NE(grey, nullptr);
    EXPECT_TRUE(grey->Grey());
    // One row of 256 pixels, each holding grey level v on all three channels, so every grey level
    // is converted once.
    QImage levels(256, 1, QImage::Format_BGR888);
    for (int v = 0; v < 256; ++v)
        std::fill_n(levels.scanLine(0) + 3 * v, 3, static_cast<std::uint8_t>(v));
    const QImage converted = grey->Converted(levels, 1);
    cmsHPROFILE greyInput = cmsOpenProfileFromMem(greyProfile.data(), static_cast<cmsUInt32Number>(greyProfile.size()));
    cmsHTRANSFORM greyReference = cmsCreateTransform(greyInput, TYPE_GRAY_8, srgb, TYPE_BGR_8,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t level = static_cast<std::uint8_t>(v);
        std::uint8_t expected[3];
        // The reference takes one grey byte per pixel, while the conversion under test took BGR
        // triples of equal bytes.
        cmsDoTransform(greyReference, &level, expected, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(converted.constScanLine(0)[3 * v + k], expected[k]) << "level " << v;
    }
    // Guards against a conversion that does nothing: at level 128 the output must differ from 128
    // by more than 5.
    EXPECT_GT(std::abs(converted.constScanLine(0)[3 * 128] - 128), 5) << "gamma 1.8 is not sRGB's curve";
    cmsDeleteTransform(greyReference);
    cmsCloseProfile(greyInput);

    // sRGB itself converts nothing; a profile that is not RGB or grey is refused with a reason.
    EXPECT_EQ(vantorel::SrgbConversion::For(Save(cmsCreate_sRGBProfile())), nullptr);
    // A Lab profile is refused with an exception rather than a null result.
    EXPECT_THROW(vantorel::SrgbConversion::For(Save(cmsCreateLab4Profile(nullptr))), vantorel::EngineError);
    cmsCloseProfile(srgb);
}

// Joins parts of a 300-byte profile, split across APP2-style segments, by their sequence numbers,
// and reports a problem for missing, short or repeated parts.
TEST(ColourProfile, SegmentsJoinBySequenceNumber) {
    std::vector<std::uint8_t> profile(300);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<std::uint8_t>(i * 7);
    // The first four bytes hold the profile's declared size, big-endian: 0, 0, 1, 44 gives 1 × 256
    // + 44 = 300.
    profile[0] = profile[1] = 0;
    profile[2] = 1;
    profile[3] = 44; // 300 bytes
    // Twelve bytes including the final NUL; the explicit length keeps that NUL in the string.
    const std::string tag("ICC_PROFILE\0", 12);
    // A part is the tag, its sequence number, the total count, then `size` bytes of the profile
    // from `from`.
    const auto part = [&](int sequence, int count, std::size_t from, std::size_t size) {
        return tag + static_cast<char>(sequence) + static_cast<char>(count) +
               std::string(profile.begin() + static_cast<long>(from), profile.begin() + static_cast<long>(from + size));
    };
    const std::string separator(vantorel::kMarkerSeparator);
    // Another APP2 segment between the parts is passed over.
    const vantorel::EmbeddedProfile joined =
        vantorel::JoinIccSegments(part(2, 2, 100, 200) + separator + "MPF\0other" + separator + part(1, 2, 0, 100));
    EXPECT_EQ(joined.Problem, "");
    EXPECT_EQ(joined.Bytes, profile);
    // Input with no ICC segment gives no bytes.
    EXPECT_TRUE(vantorel::JoinIccSegments("MPF\0other").Bytes.empty());
    // Empty input is not a fault: no problem is reported.
    EXPECT_EQ(vantorel::JoinIccSegments("").Problem, "");
    // Part 1 of 2 alone leaves the profile incomplete.
    EXPECT_NE(vantorel::JoinIccSegments(part(1, 2, 0, 100)).Problem, "");
    EXPECT_NE(vantorel::JoinIccSegments(part(1, 1, 0, 100)).Problem, ""); // declares 300, holds 100
    // Two parts both numbered 1 leave part 2 missing.
    EXPECT_NE(vantorel::JoinIccSegments(part(1, 2, 0, 100) + separator + part(1, 2, 100, 200)).Problem, "");
}

} // namespace
