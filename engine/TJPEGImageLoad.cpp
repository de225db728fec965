// TJPEGImage: taking in a JPEG stream or a picture, decoding it, and lossless transforms.
#include "TJPEGImage.h"

#include "Bitmap24.h"
#include "MonotonicClock.h"
#include "RotateBitmap.h"
#include "Rounding.h"

#include "ExifGlue.h"

#include <QIODevice>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace vantorel;

namespace {

constexpr std::size_t kMaxSegmentPayload = 65533; // bytes a marker segment holds after its length

std::uint16_t ToDensity(double value) {
    return static_cast<std::uint16_t>(std::clamp(RoundEven(value), 0, 65535));
}

} // namespace

void TJPEGImage::LoadFromStream(QIODevice& stream) {
    const QByteArray bytes = stream.readAll();
    LoadFromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    auto data = std::make_shared<TJPEGData>();
    data->Stream = std::move(bytes);
    m_data = data;
    m_resultStream = false;
    m_decoded = QImage();
    m_markerReload = true;
    m_exifSource.clear();
    m_orientation = 1;
    m_sourceTables.clear();
    m_sourceIsJpeg = false;
    if (data->Stream.empty())
        return;
    JpegReader reader(data->Stream.data(), data->Stream.size(), nullptr);
    const JpegHeader& header = reader.ReadHeader();
    data->Width = header.Width;
    data->Height = header.Height;
    data->Grayscale = header.Grayscale;
    S().ProgressiveEncoding = header.Progressive;
    m_sourceIsJpeg = true;
}

void TJPEGImage::DecoderSetup(JpegReader& reader) {
    const JpegHeader& header = reader.ReadHeader();
    EngineSettings& s = S();
    s.RestartInterval = header.RestartInterval;
    if (m_markerReload) {
        for (std::string& text : m_markerTexts)
            text.clear();
        for (const JpegMarker& marker : header.Markers) {
            const bool comment = marker.Code == 0xFE;
            const std::size_t index = comment ? kCommentMarkerIndex : static_cast<std::size_t>(marker.Code - 0xE0);
            if (index >= m_markerTexts.size())
                continue;
            std::string& text = m_markerTexts[index];
            if (!text.empty())
                text += comment ? std::string("\r\n") : std::string(kMarkerSeparator);
            text += marker.Payload;
        }
        s.DensityUnit = header.SawJfif ? header.DensityUnit : 0;
        s.XDensity = header.SawJfif ? header.XDensity : 0;
        s.YDensity = header.SawJfif ? header.YDensity : 0;
        m_orientation = 1;
        m_exifSource.clear();
        ReadColourProfile();
        if (HasExif()) {
            if (const auto exif = ReadExifFields(m_markerTexts[1].substr(0, m_markerTexts[1].find(kMarkerSeparator)))) {
                // The EXIF resolution wins where it is there and usable; an EXIF block without one
                // (a thumbnail only, as many exports have) leaves the JFIF density standing. A
                // missing unit means inches, as EXIF defines.
                if (exif->XResolution > 0 && exif->YResolution > 0) {
                    const int unit = exif->ResolutionUnit >= 1 && exif->ResolutionUnit <= 3 ? exif->ResolutionUnit : 2;
                    s.DensityUnit = static_cast<std::uint8_t>(unit - 1);
                    s.XDensity = ToDensity(exif->XResolution);
                    s.YDensity = ToDensity(exif->YResolution);
                }
                if (exif->Orientation >= 1)
                    m_orientation = exif->Orientation;
            }
        }
        m_markerReload = false;
    }
    if (s.DensityUnit == 2) {
        s.XDensity = ToDensity(s.XDensity * 2.54);
        s.YDensity = ToDensity(s.YDensity * 2.54);
    } else if (s.DensityUnit == 0 || s.XDensity == 0 || s.YDensity == 0) {
        s.XDensity = s.YDensity = 96;
    }
    s.DensityUnit = 1;
    if (header.Grayscale)
        s.Grayscale = true;
    for (std::size_t c = 0; c < static_cast<std::size_t>(std::min(header.Components, 10)); ++c) {
        s.HSampling[c] = static_cast<std::uint8_t>(header.HSampling[c]);
        s.VSampling[c] = static_cast<std::uint8_t>(header.VSampling[c]);
    }
    if (header.Progressive)
        s.ProgressiveEncoding = true;
}

void TJPEGImage::ReadColourProfile() {
    m_colour.reset();
    m_colourWarning.clear();
    const EmbeddedProfile embedded = JoinIccSegments(m_markerTexts[2]);
    std::string problem = embedded.Problem;
    if (problem.empty() && !embedded.Bytes.empty()) {
        try {
            m_colour = SrgbConversion::For(embedded.Bytes);
        } catch (const EngineError& e) {
            problem = e.what();
        }
    }
    if (!problem.empty())
        m_colourWarning = "The embedded colour profile cannot be used (" + problem + "); the colours are taken as sRGB";
}

std::vector<std::string> TJPEGImage::SetSourceMetadata(const std::string& exifTiff,
                                                       const std::vector<std::uint8_t>& icc,
                                                       const std::string& problem) {
    std::vector<std::string> warnings;
    if (!problem.empty())
        warnings.push_back("The picture's metadata could not be read whole (" + problem + ")");
    m_markerTexts[1].clear();
    m_markerTexts[2].clear();
    m_exifSource.clear();
    if (!exifTiff.empty()) {
        if (exifTiff.size() + 6 <= kMaxSegmentPayload)
            m_markerTexts[1] = std::string("Exif\0\0", 6) + exifTiff;
        else
            warnings.push_back("The picture's EXIF data is too large for a JPEG segment; it is left out");
    }
    // The profile in APP2 segments of at most 65519 bytes each, numbered as JPEG files number them.
    constexpr std::size_t kChunk = kMaxSegmentPayload - 14;
    const std::size_t chunks = (icc.size() + kChunk - 1) / kChunk;
    if (chunks > 255) {
        warnings.push_back("The picture's colour profile is too large for JPEG segments; it is left out");
    } else {
        for (std::size_t i = 0; i < chunks; ++i) {
            if (i > 0)
                m_markerTexts[2] += kMarkerSeparator;
            m_markerTexts[2] += std::string("ICC_PROFILE\0", 12) + static_cast<char>(i + 1) + static_cast<char>(chunks);
            m_markerTexts[2].append(reinterpret_cast<const char*>(icc.data()) + i * kChunk,
                                    std::min(kChunk, icc.size() - i * kChunk));
        }
    }
    m_markerReload = false;
    m_orientation = 1; // the reader gives the pixels as they are to be shown
    ReadColourProfile();
    if (m_colour && m_colour->Cmyk()) {
        // The reader made the inks RGB without the profile; the profile describes neither those
        // values nor any result's.
        m_colour.reset();
        m_markerTexts[2].clear();
        m_colourWarning = "The picture's CMYK colour profile cannot be used by its reader; the colours are "
                          "converted without it";
    }
    if (!m_colourWarning.empty())
        warnings.push_back(m_colourWarning);
    return warnings;
}

bool TJPEGImage::ConvertToSrgb(QImage& picture) {
    m_decodedInSrgb = false;
    // A CMYK profile describes ink values that the picture's reader has already made RGB.
    if (!m_colour || (S().KeepJPEGDataMask & kKeepColourProfileBit) || picture.format() != QImage::Format_BGR888 ||
        m_colour->Grey() || m_colour->Cmyk())
        return false;
    m_colour->Convert(picture, Threads);
    m_decodedInSrgb = true;
    return true;
}

void TJPEGImage::ReadSourceHeader() {
    if (!m_data || m_data->Stream.empty())
        throw EngineError("no JPEG data");
    JpegReader reader(m_data->Stream.data(), m_data->Stream.size(), &m_warnings);
    DecoderSetup(reader);
}

const QImage& TJPEGImage::GetBitmap() {
    if (!m_data || m_data->Stream.empty()) {
        m_decoded = QImage();
        return m_decoded;
    }
    if (KeepBitmap && HasPixels(m_decoded))
        return m_decoded;
    m_warnings.Clear();
    {
        JpegReader reader(m_data->Stream.data(), m_data->Stream.size(), &m_warnings);
        DecoderSetup(reader);
    }
    if (!m_colourWarning.empty() && !m_resultStream)
        m_warnings.Add(m_colourWarning);
    // A picture stored sideways is decoded as stored and its pixels are turned exactly; the JPEG
    // data follows by the coefficient transform (for the Lossless mode), which leaves the blocks of
    // a partial edge as they were and so is not what the picture shows.
    const int orientation = m_orientation > 1 && S().DoAutoRotate ? m_orientation : 1;
    const TJPEGDataPtr data = m_data;
    JpegReader reader(data->Stream.data(), data->Stream.size(), &m_warnings);
    DecoderSetup(reader);

    const EngineSettings& s = S();
    DecodeOptions options;
    options.Scale = s.DecodeScale;
    options.BlockSmoothing = s.BlockSmoothing;
    options.EightBit = s.EightBitOutput;
    options.DitherMode = s.DitherMode;
    options.TwoPassQuantize = s.TwoPassQuantize;
    options.Colours = s.Colours;
    options.BestSpeed = s.Performance == 1;
    options.ProgressiveDisplay = s.ProgressiveDisplay;
    // Ink values are converted through their profile as they are decoded: a result can never carry a
    // CMYK profile over the RGB values it holds, and a Lossless copy's view shows what its profile
    // says.
    const bool cmykProfile = m_colour && m_colour->Cmyk() && reader.ReadHeader().Components == 4;
    if (cmykProfile)
        options.CmykProfile = m_colour.get();

    int width = 0, height = 0;
    reader.ScaledSize(s.DecodeScale, width, height);
    m_lastPercent = -1;
    m_lastReportMs = 0;
    ReportProgress(ProgressStage::kStarting, 0, true);
    int pendingFrom = 0, pendingRows = 0;
    const RowProgress progress = [&](int from, int count, bool complete) {
        if (pendingRows == 0)
            pendingFrom = from;
        pendingRows = from + count - pendingFrom;
        const long long now = MonotonicMs();
        if (!complete && now - m_lastReportMs < ProgressIntervalMs)
            return;
        m_lastReportMs = now;
        if (!OnProgress)
            return;
        ProgressEvent event;
        event.Stage = ProgressStage::kRunning;
        event.Percent = height > 0 ? std::clamp((from + count) * 100 / height, 0, 100) : 0;
        event.RowFrom = pendingFrom;
        event.RowCount = pendingRows;
        event.Redraw = complete || pendingRows > 3;
        pendingRows = 0;
        OnProgress(event);
    };
    bool cancelled = false;
    bool pending = true;
    try {
        m_decoded = reader.Decode(options, progress, cancelled);
        if (!m_resultStream) {
            m_sourceTables = reader.QuantTables();
            m_sourceIsJpeg = true;
        }
        // Only a source's decode decides the flag: a result's decode shows the result as it is.
        if (!m_resultStream) {
            m_decodedInSrgb = cmykProfile && !m_decoded.isNull();
            // A grey profile describes one channel: on a colour picture it is passed over.
            if (m_colour && !cmykProfile && !(s.KeepJPEGDataMask & kKeepColourProfileBit) && !m_decoded.isNull() &&
                m_decoded.format() == QImage::Format_BGR888 && (!m_colour->Grey() || data->Grayscale)) {
                m_colour->Convert(m_decoded, Threads);
                m_decodedInSrgb = true;
            }
        }
        pending = cancelled;
        if (orientation > 1 && !cancelled) {
            m_decoded = OrientBitmap(m_decoded, orientation);
            if (m_decoded.isNull())
                throw EngineError("not enough memory to turn the picture upright");
            if (!m_sourceEngine)
                m_sourceEngine = this;
            LosslessTransform(orientation, true);
            m_orientation = 1;
            // Sampling and tables as the turned data holds them (a quarter turn transposes both).
            JpegReader turned(m_data->Stream.data(), m_data->Stream.size(), nullptr);
            DecoderSetup(turned);
            m_sourceTables = turned.QuantTables();
        }
    } catch (...) {
        ReportProgress(ProgressStage::kEnding, 0, true);
        throw;
    }
    ReportProgress(ProgressStage::kEnding, pending ? 0 : 100, true);
    return m_decoded;
}

bool TJPEGImage::ChooseScale(int boxWidth, int boxHeight) {
    const double w = m_data && m_data->Width > 0 ? m_data->Width : std::max(1, PixelWidth());
    const double h = m_data && m_data->Height > 0 ? m_data->Height : std::max(1, PixelHeight());
    const double e = std::min(w / h, 1.0), l = std::min(h / w, 1.0);
    const auto fits = [&](double f) { return RoundEven(f * w * e) < boxWidth && RoundEven(f * h * l) < boxHeight; };
    const int scale = fits(0.6) ? 0 : fits(0.3) ? 1 : fits(0.15) ? 2 : 3;
    if (scale != S().DecodeScale) {
        S().DecodeScale = scale;
        m_decoded = QImage();
    }
    return scale != 0;
}

namespace {

// Assigning a picture starts a new image: the working levels and options are cleared.
void ResetWorkingOptions(TJPEGProfile& w) {
    w.CompressionMode = 0;
    w.LumCompressionLevel = w.ChromCompressionLevel = 0;
    w.ComprRatio = 0;
    w.TargetFileSize = 0;
    w.QualityEqualizerBand = {};
    w.ActiveFilter = 0;
    w.FilterValue = 0;
    w.FilterRadius = 0;
    w.Grayscale = w.ProgressiveEncoding = w.Precision = 0;
    w.RateDistortionQuantization = 0;
    w.RestartInterval = 0;
    w.EqualizerFullControl = 0;
}

} // namespace

void TJPEGImage::AssignPicture(const QImage& bitmap) {
    m_decoded = bitmap.copy();
    m_data = std::make_shared<TJPEGData>();
    m_resultStream = false;
    m_sourceTables.clear();
    m_sourceIsJpeg = false;
    m_orientation = 1;
    ResetWorkingOptions(m_working);
    m_markerReload = true;
    m_exifSource.clear();
    m_modifications.Clear();
}

void TJPEGImage::AssignPicture(const TJPEGImage& other) {
    m_data = other.m_data;
    m_resultStream = other.m_resultStream;
    m_decoded = other.m_decoded;
    ResetWorkingOptions(m_working);
    m_markerReload = true;
    m_exifSource.clear();
    m_modifications.Clear();
}

void TJPEGImage::CopySourceData(const TJPEGImage& source, bool withFormat) {
    m_markerTexts = source.m_markerTexts;
    m_colour = source.m_colour;
    m_colourWarning = source.m_colourWarning;
    m_decodedInSrgb = source.m_decodedInSrgb;
    m_exifSource = source.m_exifSource;
    S().DensityUnit = source.S().DensityUnit;
    S().XDensity = source.S().XDensity;
    S().YDensity = source.S().YDensity;
    m_orientation = source.m_orientation;
    if (!withFormat)
        return;
    const EngineSettings& s = source.S();
    S().RestartInterval = s.RestartInterval;
    S().Grayscale = s.Grayscale || (source.m_data && source.m_data->Grayscale);
    S().ProgressiveEncoding = s.ProgressiveEncoding;
    S().HSampling = s.HSampling;
    S().VSampling = s.VSampling;
    S().KeepJPEGDataMask = s.KeepJPEGDataMask;
    m_sourceTables = source.m_sourceTables;
    m_sourceIsJpeg = source.m_sourceIsJpeg;
    m_markerReload = false;
}

int TJPEGImage::ResolveLosslessMode() {
    if (!m_profileApplied)
        return 0;
    m_profileApplied = false;
    if (S().CompressionMode != 2)
        return 0;
    int reasons = 0;
    if (!m_sourceIsJpeg)
        reasons |= 1;
    else if (m_modifications.HasNonRotation(false))
        reasons |= 4;
    if (m_modifications.HasNonRotation(true))
        reasons |= 2;
    if (reasons)
        S().CompressionMode = 1;
    return reasons;
}

void TJPEGImage::LosslessRotate(const ModificationEntry& entry, bool replaceSource) {
    const int code = entry.ModifyType == kRotationModification ? entry.Value1_ : 0;
    LosslessTransform(code >= 1 && code <= 3 ? OrientationOfRotation(code) : 1, replaceSource);
}

void TJPEGImage::LosslessTransform(int orientationTransform, bool replaceSource) {
    TJPEGImage& source = m_sourceEngine ? *m_sourceEngine : *this;
    if (!source.m_data || source.m_data->Stream.empty())
        throw EJPEG("There is no JPEG stream to transform");
    const TJPEGDataPtr old = source.m_data;
    auto data = std::make_shared<TJPEGData>();
    data->Stream = TransformLossless(old->Stream, orientationTransform);
    const bool swaps = orientationTransform >= 5 && orientationTransform <= 8;
    data->Width = swaps ? old->Height : old->Width;
    data->Height = swaps ? old->Width : old->Height;
    data->Grayscale = old->Grayscale;
    (replaceSource ? source : *this).m_data = std::move(data);
}

std::vector<std::string> TJPEGImage::ExifTags() const {
    return ListExifTags(m_markerTexts[1]);
}

int TJPEGImage::OrientationClass() const {
    return (std::clamp(m_orientation, 1, 8) + 1) / 3;
}

void TJPEGImage::UpdateExif(int width, int height) {
    const int rotation = m_modifications.IndexOfKind(kRotationModification)
                             ? m_modifications.Entry(m_modifications.IndexOfKind(kRotationModification)).Value1_
                             : 0;
    ExifUpdate update;
    update.ResolutionUnit = S().DensityUnit + 1;
    update.XResolution = S().XDensity;
    update.YResolution = S().YDensity;
    update.Width = width;
    update.Height = height;
    // The result's pixels are written as the picture was shown: after a rotation the user made they
    // need no turning (a tag that undid the rotation would make every viewer turn the picture back);
    // otherwise the source's orientation still says how its stored pixels stand (1 once auto-rotation
    // has turned them upright).
    update.Orientation = rotation != 0 ? 1 : m_orientation;
    // The EXIF segment is the first APP1 one; the others (XMP) follow it unchanged. Every update
    // starts from the source's segment, so that repeated encodes do not pile up edits.
    std::string& app1 = m_markerTexts[1];
    const std::size_t end = app1.find(kMarkerSeparator);
    if (m_exifSource.empty())
        m_exifSource = app1.substr(0, end);
    if (auto text = vantorel::UpdateExif(m_exifSource, update))
        app1 = *text + (end == std::string::npos ? std::string() : app1.substr(end));
}
