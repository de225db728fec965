// Embedded ICC profiles: joined from their segments, checked, and applied with LittleCMS.
#include "ColourProfile.h"

#include "EngineError.h"
#include "TJPEGImage.h"

#include <lcms2.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace vantorel {

namespace {

constexpr std::string_view kIccTag{"ICC_PROFILE\0", 12};
// The tag is twelve bytes long, its terminating zero included, so a payload must match all twelve
// before the sequence and total bytes after it are read.
constexpr std::size_t kIccHeaderSize = 128;

// LittleCMS reports its errors through a handler; the failing call's result says enough.
void QuietErrors(cmsContext, cmsUInt32Number, const char*) {}

// Owns one opened LittleCMS profile and closes it when its scope ends, so every throw in For
// releases the input and sRGB profiles. Copying is deleted so that no profile is closed twice.
struct ProfileHandle {
    cmsHPROFILE Handle = nullptr;
    explicit ProfileHandle(cmsHPROFILE handle) : Handle(handle) {}
    ~ProfileHandle() {
        if (Handle)
            cmsCloseProfile(Handle);
    }
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
};

// The 3 x 3 matrix whose columns are the profile's red, green and blue colorants (D50 XYZ).
bool Colorants(cmsHPROFILE profile, double (&m)[3][3]) {
    // Each colorant tag holds one XYZ triple. The triples become columns 0, 1 and 2, so the matrix
    // times linear (r, g, b) gives XYZ. The function returns false as soon as one tag is absent.
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (!xyz)
            return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

// Inverts by the adjugate: out[r][c] is the cofactor of m[c][r] divided by the determinant.
bool Invert(const double (&m)[3][3], double (&out)[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A near-zero determinant means the colorants do not span XYZ. BuildMatrixShaper then returns
    // null, and the LittleCMS transform is used instead.
    if (std::abs(det) < 1e-12)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The other two rows and columns are taken in cyclic order (for c = 0, rows 1 and 2;
            // for c = 1, rows 2 and 0). This gives each 2 x 2 minor its cofactor sign without a
            // separate sign term.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// The tables of a matrix-shaper RGB profile whose black is black (black-point compensation then
// changes nothing): the conversion LittleCMS makes of it, in a form that runs on vectors.
std::unique_ptr<SrgbConversion::MatrixShaper> BuildMatrixShaper(cmsHPROFILE input, cmsHPROFILE srgb) {
    // Only RGB matrix-shaper profiles have the curve-then-matrix form that the tables reproduce.
    // Anything else gets null, and For keeps only the transform.
    if (cmsGetColorSpace(input) != cmsSigRgbData || !cmsIsMatrixShaper(input))
        return nullptr;
    cmsCIEXYZ black{};
    // If no black point is detected, or its Y is above 1e-4, black-point compensation would alter
    // the colours, and these tables do not model it.
    if (!cmsDetectBlackPoint(&black, input, INTENT_RELATIVE_COLORIMETRIC, 0) || black.Y > 1e-4)
        return nullptr;
    double source[3][3], target[3][3], inverse[3][3];
    if (!Colorants(input, source) || !Colorants(srgb, target) || !Invert(target, inverse))
        return nullptr;
    double matrix[3][3];
    // matrix = inverse(sRGB colorants) x source colorants takes linear source RGB through D50 XYZ
    // to linear sRGB. When the source colorants sum to sRGB's white, each row sums to 1, so source
    // white stays white.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r][c] = inverse[r][0] * source[0][c] + inverse[r][1] * source[1][c] + inverse[r][2] * source[2][c];
    auto tables = std::make_unique<SrgbConversion::MatrixShaper>();
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // With kEncodeSteps 16383 and kFractionBits 4, scale is 262128. A linear 1.0 becomes 262128,
    // which EncodeIndex turns into index 16383, the last Encode entry.
    const double scale = static_cast<double>(SrgbConversion::kEncodeSteps) * (1 << SrgbConversion::kFractionBits);
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input, curves[c]));
        if (!curve)
            return nullptr;
        // Each 8-bit value v is linearised by the channel's tone curve and spread over the three
        // sRGB channels by column c. A pixel's linear sRGB is then the sum of the shares of its
        // red, green and blue values.
        for (int v = 0; v < 256; ++v) {
            const double linear = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
            SrgbConversion::MatrixShaper::Share& share =
                tables->Shares[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)];
            share.Red = static_cast<std::int32_t>(std::lrint(matrix[0][c] * linear * scale));
            share.Green = static_cast<std::int32_t>(std::lrint(matrix[1][c] * linear * scale));
            share.Blue = static_cast<std::int32_t>(std::lrint(matrix[2][c] * linear * scale));
        }
    }
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    // The reversed red curve of sRGB maps linear light back to encoded levels, and this one curve
    // serves all three channels.
    cmsToneCurve* encode = srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr;
    if (!encode)
        return nullptr;
    tables->Encode.resize(SrgbConversion::kEncodeSteps + 1);
    // Samples the reversed curve at 16384 evenly spaced points of linear 0..1, rounding each to
    // 0..255.
    for (int i = 0; i <= SrgbConversion::kEncodeSteps; ++i) {
        const float v = cmsEvalToneCurveFloat(encode, static_cast<cmsFloat32Number>(i) / SrgbConversion::kEncodeSteps);
        tables->Encode[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lrint(v * 255.0f)), 0, 255));
    }
    cmsFreeToneCurve(encode);
    return tables;
}

// The table index of a sum of shares: rounded, and clipped to the sRGB gamut.
inline int EncodeIndex(std::int32_t sum) {
    // Half a step is added before the shift so that the index rounds: a sum of 100 gives (100 + 8)
    // >> 4 = 6. Negative sums clamp to 0, and sums past linear 1.0 clamp to the last entry.
    const int index = (sum + (1 << (SrgbConversion::kFractionBits - 1))) >> SrgbConversion::kFractionBits;
    return std::clamp(index, 0, SrgbConversion::kEncodeSteps);
}

// One pixel (blue, green, red) through the tables; the vector version computes exactly the same.
inline void ConvertPixel(const SrgbConversion::MatrixShaper& t, std::uint8_t* p) {
    // Pixels are stored blue, green, red, so byte 2 selects the red source's shares and byte 0 the
    // blue's.
    const auto& r = t.Shares[0][p[2]];
    const auto& g = t.Shares[1][p[1]];
    const auto& b = t.Shares[2][p[0]];
    p[0] = t.Encode[static_cast<std::size_t>(EncodeIndex(r.Blue + g.Blue + b.Blue))];
    p[1] = t.Encode[static_cast<std::size_t>(EncodeIndex(r.Green + g.Green + b.Green))];
    p[2] = t.Encode[static_cast<std::size_t>(EncodeIndex(r.Red + g.Red + b.Red))];
}

#if defined(__x86_64__)
#define VANTOREL_X86 1

// Puts the Share of value a in the low 128 bits and that of b in the high 128 bits. The aligned
// loads rely on Share being 16-byte aligned.
__attribute__((target("avx2"))) inline __m256i SharePair(const __m128i* table, std::uint8_t a, std::uint8_t b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(table + a)), _mm_load_si128(table + b), 1);
}

// The three shares of a pixel added as one vector (blue, green, red, unused), two pixels at once.
__attribute__((target("avx2"))) void ConvertRowVector(const SrgbConversion::MatrixShaper& t, std::uint8_t* row,
                                                      int width) {
    // half, zero and top repeat EncodeIndex's rounding and clamping in every lane.
    const __m256i half = _mm256_set1_epi32(1 << (SrgbConversion::kFractionBits - 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(SrgbConversion::kEncodeSteps);
    const auto* red = reinterpret_cast<const __m128i*>(t.Shares[0].data());
    const auto* green = reinterpret_cast<const __m128i*>(t.Shares[1].data());
    const auto* blue = reinterpret_cast<const __m128i*>(t.Shares[2].data());
    const std::uint8_t* encode = t.Encode.data();
    int x = 0;
    // Each pass takes two pixels, six bytes. Lanes 0 to 2 hold the first pixel's blue, green and
    // red sums and lanes 4 to 6 the second's. Lanes 3 and 7 carry the Unused fields and are never
    // read.
    for (; x + 2 <= width; x += 2, row += 6) {
        __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(SharePair(red, row[2], row[5]), SharePair(green, row[1], row[4])),
                             SharePair(blue, row[0], row[3]));
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), SrgbConversion::kFractionBits);
        sum = _mm256_min_epi32(_mm256_max_epi32(sum, zero), top);
        alignas(32) std::int32_t index[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), sum);
        row[0] = encode[index[0]];
        row[1] = encode[index[1]];
        row[2] = encode[index[2]];
        row[3] = encode[index[4]];
        row[4] = encode[index[5]];
        row[5] = encode[index[6]];
    }
    // An odd width leaves one pixel, which goes through the scalar path.
    if (x < width)
        ConvertPixel(t, row);
}

bool HasAvx2() {
    // The function-local static runs the CPU check once, on the first call, with thread-safe
    // initialisation.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

std::string DescriptionOf(cmsHPROFILE profile) {
    // The zeroed buffer makes the result empty if the call writes nothing, and sizeof text bounds
    // how much it writes.
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

} // namespace

// Splits the APP2 text at each separator. Only segments that start with the tag and still hold the
// sequence and total bytes count; the rest are passed over.
EmbeddedProfile JoinIccSegments(std::string_view app2) {
    EmbeddedProfile result;
    std::vector<std::string_view> chunks;
    int count = 0;
    bool inconsistent = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = app2.find(kMarkerSeparator, pos);
        const std::string_view segment = app2.substr(pos, hit == std::string_view::npos ? hit : hit - pos);
        if (segment.size() >= kIccTag.size() + 2 && segment.substr(0, kIccTag.size()) == kIccTag) {
            const int sequence = static_cast<std::uint8_t>(segment[kIccTag.size()]);
            const int total = static_cast<std::uint8_t>(segment[kIccTag.size() + 1]);
            // The first ICC segment fixes the expected total and sizes chunks to it.
            if (count == 0) {
                count = total;
                chunks.assign(static_cast<std::size_t>(total), {});
            }
            // A different total, a sequence outside 1..count or an already filled slot marks the
            // set inconsistent. Segments "2 of 2" then "1 of 2" are accepted and joined as 1, 2.
            if (total != count || sequence < 1 || sequence > count ||
                !chunks[static_cast<std::size_t>(sequence - 1)].empty())
                inconsistent = true;
            else
                chunks[static_cast<std::size_t>(sequence - 1)] = segment.substr(kIccTag.size() + 2);
        }
        if (hit == std::string_view::npos)
            break;
        pos = hit + kMarkerSeparator.size();
    }
    // count 0 with nothing inconsistent means no ICC segment was present, so both Bytes and
    // Problem stay empty.
    if (count == 0 && !inconsistent)
        return result; // no profile
    // A slot still empty, whether never sent or sent with no payload, counts as a missing segment.
    for (const std::string_view chunk : chunks)
        if (chunk.empty())
            inconsistent = true;
    if (inconsistent) {
        result.Problem = "its segments are missing or out of order";
        return result;
    }
    std::vector<std::uint8_t> bytes;
    for (const std::string_view chunk : chunks)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    if (bytes.size() < kIccHeaderSize) {
        result.Problem = "it is cut short";
        return result;
    }
    // The profile's first four bytes are its size, big-endian.
    const std::uint32_t declared = static_cast<std::uint32_t>(bytes[0]) << 24 |
                                   static_cast<std::uint32_t>(bytes[1]) << 16 |
                                   static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    if (declared > bytes.size()) {
        result.Problem =
            "it claims " + std::to_string(declared) + " bytes but its segments hold " + std::to_string(bytes.size());
        return result;
    }
    // Bytes past the declared size, such as padding after the profile, are dropped.
    bytes.resize(declared);
    result.Bytes = std::move(bytes);
    return result;
}

std::shared_ptr<const SrgbConversion> SrgbConversion::For(const std::vector<std::uint8_t>& profile) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const SrgbConversion>> made;
    // The whole profile is the key, so two pictures share a conversion only when their profiles
    // are identical byte for byte.
    const std::string key(profile.begin(), profile.end());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A cached null, meaning a profile found to act as sRGB, is returned too, so the identity
        // test is not run again.
        if (const auto it = made.find(key); it != made.end())
            return it->second;
    }

    static std::once_flag quiet; // the handler is one global of the library: set it once
    std::call_once(quiet, [] { cmsSetLogErrorHandler(QuietErrors); });
    ProfileHandle input(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!input.Handle)
        throw EngineError("it is not a readable ICC profile");
    const cmsProfileClassSignature kind = cmsGetDeviceClass(input.Handle);
    if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
        kind != cmsSigColorSpaceClass)
        throw EngineError("it is a profile of an unsupported class");
    const cmsColorSpaceSignature space = cmsGetColorSpace(input.Handle);
    if (space != cmsSigRgbData && space != cmsSigGrayData && space != cmsSigCmykData)
        throw EngineError("its colours are not RGB, grey or CMYK");
    ProfileHandle srgb(cmsCreate_sRGBProfile());
    const bool grey = space == cmsSigGrayData;
    const bool cmyk = space == cmsSigCmykData;
    // No cache inside the transform: threads share it.
    cmsHTRANSFORM transform = cmsCreateTransform(input.Handle,
                                                 grey   ? TYPE_GRAY_8
                                                 : cmyk ? TYPE_CMYK_8
                                                        : TYPE_BGR_8,
                                                 srgb.Handle, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    if (!transform)
        throw EngineError("its colours cannot be converted to sRGB");

    // The constructor is private, so the object is made with new rather than make_shared.
    std::shared_ptr<SrgbConversion> conversion(new SrgbConversion);
    conversion->m_transform = transform;
    conversion->m_grey = grey;
    conversion->m_cmyk = cmyk;
    conversion->m_description = DescriptionOf(input.Handle);
    if (cmyk) { // never the same as sRGB: the ink values must always be converted
        std::lock_guard<std::mutex> lock(mutex);
        // When eight entries are held, the whole cache is emptied, not just one entry, before the
        // new one goes in.
        if (made.size() >= 8)
            made.clear();
        made.emplace(key, conversion);
        return conversion;
    }
    // Null unless the profile passes every test in BuildMatrixShaper. If tables are built, they
    // take the place of the transform both in ConvertRows and in the identity test below.
    conversion->m_tables = BuildMatrixShaper(input.Handle, srgb.Handle);

    // sRGB under another name converts every colour to itself, within a level.
    bool identity = true;
    if (grey) {
        std::array<std::uint8_t, 256> in{};
        std::array<std::uint8_t, 3 * 256> out{};
        for (int v = 0; v < 256; ++v)
            in[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
        // The grey transform writes three bytes for each input value, so out holds 256
        // blue-green-red pixels and out[3 * v] is the blue byte of value v.
        cmsDoTransform(transform, in.data(), out.data(), 256);
        // The sRGB grey of the same value: a grey profile of another tone curve differs.
        for (int v = 0; v < 256 && identity; ++v)
            identity = std::abs(out[static_cast<std::size_t>(3 * v)] - v) <= 1;
    } else {
        std::vector<std::uint8_t> in, out;
        // Steps of 17 give 16 levels per channel, from 0 to 255 inclusive, so the test uses 4096
        // pixels.
        for (int b = 0; b < 256; b += 17)
            for (int g = 0; g < 256; g += 17)
                for (int r = 0; r < 256; r += 17) {
                    in.push_back(static_cast<std::uint8_t>(b));
                    in.push_back(static_cast<std::uint8_t>(g));
                    in.push_back(static_cast<std::uint8_t>(r));
                }
        out = in;
        // The test runs the same path, tables or transform, that ConvertRows will take.
        if (conversion->m_tables)
            for (std::size_t i = 0; i < out.size(); i += 3)
                ConvertPixel(*conversion->m_tables, out.data() + i);
        else
            cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
        // Any byte off by more than one level keeps the conversion.
        for (std::size_t i = 0; i < in.size() && identity; ++i)
            identity = std::abs(in[i] - out[i]) <= 1;
    }
    // An identity is cached and returned as null, which tells callers to leave the pixels alone.
    std::shared_ptr<const SrgbConversion> shared = identity ? nullptr : std::move(conversion);
    std::lock_guard<std::mutex> lock(mutex);
    if (made.size() >= 8)
        made.clear();
    // Another thread may have stored the same profile meanwhile. emplace then keeps the stored
    // entry, and this caller still receives the conversion it built.
    made.emplace(key, shared);
    return shared;
}

SrgbConversion::~SrgbConversion() {
    if (m_transform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

// With inverted set, the caller's four-byte-per-pixel buffer is flipped before the transform reads
// it. bgr receives three bytes per pixel.
void SrgbConversion::ConvertCmykRow(std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* bgr) const {
    if (inverted) // Adobe's files store 255 - ink
        for (std::uint8_t* p = cmyk; p < cmyk + 4 * static_cast<std::ptrdiff_t>(width); ++p)
            *p = static_cast<std::uint8_t>(255 - *p);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), cmyk, bgr, static_cast<cmsUInt32Number>(width));
}

void SrgbConversion::ConvertRows(QImage& bitmap, int first, int end) const {
    const int width = bitmap.width();
    // One byte per pixel, allocated only for a grey profile.
    std::vector<std::uint8_t> grey(m_grey ? static_cast<std::size_t>(width) : 0);
    for (int y = first; y < end; ++y) {
        std::uint8_t* row = bitmap.scanLine(y);
        if (m_tables) {
#if VANTOREL_X86
            // The vector path produces the same bytes as ConvertPixel, so the choice affects only
            // speed.
            if (HasAvx2()) {
                ConvertRowVector(*m_tables, row, width);
                continue;
            }
#endif
            for (int x = 0; x < width; ++x)
                ConvertPixel(*m_tables, row + 3 * x);
        } else if (m_grey) {
            // The grey transform reads one byte per pixel, so each pixel's blue byte is copied out
            // first. The transform then writes three bytes per pixel back over the row.
            for (int x = 0; x < width; ++x)
                grey[static_cast<std::size_t>(x)] = row[3 * x];
            cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), grey.data(), row,
                           static_cast<cmsUInt32Number>(width));
        } else {
            // RGB profiles convert in place, with blue-green-red both in and out.
            cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), row, row, static_cast<cmsUInt32Number>(width));
        }
    }
}

void SrgbConversion::Convert(QImage& bitmap, int threads) const {
    if (m_cmyk)
        return; // ink values are converted row by row as they are decoded
    const int height = bitmap.height();
    if (height == 0 || bitmap.width() == 0)
        return;
    // Detaching first gives the bitmap its own pixel data before any thread calls scanLine, so no
    // scanLine call copies the data while other threads write into it.
    bitmap.detach();
    // hardware_concurrency can return 0, which the clamp raises to 1.
    int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    count = std::clamp(count, 1, 8);
    // At most one thread per 64 rows. With 1000 rows and 12 cores, the clamp gives 8, and 1000 /
    // 64 = 15 keeps 8, so the bands are 125 rows. A 100-row bitmap gets one thread.
    count = std::min(count, std::max(1, height / 64));
    std::vector<std::thread> helpers;
    const int band = (height + count - 1) / count;
    for (int t = 1; t < count; ++t) {
        const int first = t * band;
        const int end = std::min(height, first + band);
        if (first < end)
            helpers.emplace_back([this, &bitmap, first, end] { ConvertRows(bitmap, first, end); });
    }
    // The calling thread converts band 0 itself while the helpers run.
    ConvertRows(bitmap, 0, std::min(height, band));
    for (std::thread& h : helpers)
        h.join();
}

QImage SrgbConversion::Converted(const QImage& bitmap, int threads) const {
    // copy() makes an image of its own, so the caller's bitmap is left unchanged. A null copy is
    // returned unconverted.
    QImage copy = bitmap.copy();
    if (!copy.isNull())
        Convert(copy, threads);
    return copy;
}

} // namespace vantorel
