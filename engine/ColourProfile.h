// ICC profiles of pictures and the conversion of their pixels to sRGB.
#pragma once

#include <QImage>

#include <array>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The profile a JPEG carries in its APP2 "ICC_PROFILE" segments, joined in their sequence order.
// `app2` is the engine's APP2 text: the payloads of the segments joined by kMarkerSeparator.
struct EmbeddedProfile {
    std::vector<std::uint8_t> Bytes; // empty when there is none, or when it is damaged
    std::string Problem;             // why a profile that is there cannot be used; empty otherwise
};
EmbeddedProfile JoinIccSegments(std::string_view app2);

// The conversion of 24-bit blue-green-red pixels from one profile to sRGB, relative colorimetric
// with black-point compensation. One per profile, shared: For() keeps the last few it made.
class SrgbConversion {
public:
    // Null when the profile is sRGB (or does the same: every colour within one level) and nothing
    // needs converting. Throws EngineError naming the fault when the profile cannot be used: not
    // an ICC profile, a device link, abstract or named-colour profile, or colours other than RGB,
    // grey and CMYK.
    static std::shared_ptr<const SrgbConversion> For(const std::vector<std::uint8_t>& profile);

    ~SrgbConversion();
    SrgbConversion(const SrgbConversion&) = delete;
    SrgbConversion& operator=(const SrgbConversion&) = delete;

    // Converts the bitmap (24-bit blue-green-red) in place, bands of rows on up to `threads`
    // threads (0 = one per core). A grey profile reads the blue channel of each pixel.
    void Convert(QImage& bitmap, int threads = 0) const;
    // A converted copy (for the views); the input stays as it is.
    QImage Converted(const QImage& bitmap, int threads = 0) const;

    // A CMYK profile converts rows of four-byte ink values as a decoder gives them (`inverted`:
    // stored as 255 - ink, as Adobe's files are; the row is changed then) to blue-green-red;
    // Convert and Converted are for RGB and grey profiles only.
    void ConvertCmykRow(std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* bgr) const;

    // The profile's description, as its own text gives it.
    const std::string& Description() const { return m_description; }
    bool Grey() const { return m_grey; }
    bool Cmyk() const { return m_cmyk; }

    // The table form of a matrix-shaper profile's conversion: each input value's share of the
    // three sRGB channels in linear light (the tone curve, then one column of the matrix to sRGB's
    // primaries), in fixed point with kFractionBits below the encode table's index, and sRGB's
    // curve back as a table; null for a profile of another kind.
    struct MatrixShaper {
        struct alignas(16) Share {
            std::int32_t Blue, Green, Red, Unused;
        };
        std::array<std::array<Share, 256>, 3> Shares{}; // of source red, green, blue
        std::vector<std::uint8_t> Encode;               // kEncodeSteps + 1 levels over linear 0..1
    };
    static constexpr int kFractionBits = 4;
    static constexpr int kEncodeSteps = 16383;
    const MatrixShaper* Tables() const { return m_tables.get(); }

private:
    SrgbConversion() = default;
    void ConvertRows(QImage& bitmap, int first, int end) const;

    void* m_transform = nullptr; // cmsHTRANSFORM, for every other profile
    std::unique_ptr<MatrixShaper> m_tables;
    bool m_grey = false;
    bool m_cmyk = false;
    std::string m_description;
};

} // namespace vantorel
