// TJPEGImage: one encode of the source into a JPEG stream, and its progress.
#include "TJPEGImage.h"

#include "Bitmap24.h"
#include "EncodePipeline.h"
#include "ExifGlue.h"
#include "IptcLocation.h"
#include "MonotonicClock.h"
#include "Prefilter.h"
#include "Rounding.h"
#include "SelectionMask.h"
#include "Ssim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace vantorel;

namespace {

// JPEG marker segments store a 16-bit length that counts its own two bytes, so one segment carries
// at most 65535 - 2 bytes of payload; longer texts are split or left out against this limit.
constexpr std::size_t kMaxSegmentPayload = 65533;

} // namespace

// Sends one progress event to OnProgress. Events are only raised while a handler is set. When not
// forced, an event that repeats both the last overall and the last attempt percentage is
// suppressed.
void TJPEGImage::ReportProgress(ProgressStage stage, int percent, bool force, int attemptPercent) {
    if (!OnProgress)
        return;
    if (!force && percent == m_lastPercent && attemptPercent == m_lastAttemptPercent)
        return;
    // Remembered only when an event is actually sent, so the next duplicate check compares against
    // what the handler last saw.
    m_lastPercent = percent;
    m_lastAttemptPercent = attemptPercent;
    ProgressEvent event;
    event.Stage = stage;
    event.Percent = percent;
    event.AttemptPercent = attemptPercent;
    OnProgress(event);
}

// The codec's pass counters as a percentage, weighted when a base prefilter takes most of the first
// pass, and spread over the passes of a target search.
void TJPEGImage::ReportPassProgress(long counter, long limit, int completed, int total) {
    // Throttles pass reports to one per ProgressIntervalMs. EncodeOnce and GetBitmap reset
    // m_lastReportMs to 0 so the first report of a run passes.
    const long long now = MonotonicMs();
    if (now - m_lastReportMs < ProgressIntervalMs)
        return;
    m_lastReportMs = now;
    const double fraction = limit > 0 ? static_cast<double>(counter) / static_cast<double>(limit) : 0.0;
    double p;
    total = std::max(1, total);
    // With a base prefilter and several passes, the first pass gets 85% (progressive) or 94% of
    // the bar and the rest share the remainder. Example, progressive with 3 passes: completed 0 at
    // fraction 0.5 gives 42.5; completed 1 at fraction 0.5 gives 85 + 0.5 * 15 / 2 = 88.75.
    if (m_prefilterActive && total > 1) {
        const double d = m_working.ProgressiveEncoding ? 85.0 : 94.0;
        p = completed == 0 ? fraction * d : d + (fraction + completed - 1) * (100.0 - d) / (total - 1);
    } else {
        p = (fraction + completed) * 100.0 / total;
    }
    int percent = static_cast<int>(p);
    int attempt = -1;
    // During a target search the pass percentage becomes the attempt percentage, and the overall
    // bar is spread over the search's passes. The first c passes fill 0–90 and any later ones fill
    // 90–100. Example: MaxPasses 6 gives c = 4; pass k = 2 at p = 50 gives (1/4 + 0.5/4) * 90 =
    // 33.75, about 34.
    if (m_searching) {
        attempt = std::clamp(percent, 0, 100);
        const int m = std::max(1, S().MaxPasses);
        const int c = std::max(1, RoundEven(0.67 * m));
        // The writing of the search's result follows its last pass.
        const int k = m_passCount + (m_writingResult ? 1 : 0);
        // With m == c there are no later passes, so every pass stays in the 0–90 range rather than
        // dividing by m - c = 0.
        if (k <= c || m == c)
            percent = RoundEven((static_cast<double>(k - 1) / c + p / 100.0 / c) * 90.0);
        else
            percent = 90 + RoundEven((static_cast<double>(k - c - 1) / (m - c) + p / 100.0 / (m - c)) * 10.0);
    }
    ReportProgress(ProgressStage::kRunning, std::clamp(percent, 0, 100), false, attempt);
}

// Builds the APPn and COM segments for the output. m_markerTexts[n] holds the APPn payloads of
// marker 0xE0 + n joined by kMarkerSeparator, and bit n of KeepJPEGDataMask selects which are
// kept. Each piece becomes its own segment. When ownJfif is true, the writer emits its own JFIF
// header, so a source JFIF APP0 piece is dropped rather than duplicated.
std::vector<JpegMarker> TJPEGImage::BuildMarkers(bool ownJfif) const {
    std::vector<JpegMarker> markers;
    const std::int32_t keep = m_working.KeepJPEGDataMask;
    // The colour profile goes with the values it describes: a Lossless copy keeps the source's
    // values, so a profile other than sRGB stays whatever the mask says; pixels the decode
    // converted to sRGB never carry it.
    const bool lossless = m_working.CompressionMode == 2;
    // In Lossless mode a usable profile (m_colour) forces the profile out even without the keep
    // bit. In other modes the keep bit is needed, and the profile is still dropped when the decode
    // already converted the pixels to sRGB.
    const bool writeProfile =
        lossless ? (m_colour || (keep & kKeepColourProfileBit)) : (keep & kKeepColourProfileBit) && !m_decodedInSrgb;
    for (int n = 0; n < 16; ++n) {
        const std::string& text = m_markerTexts[static_cast<std::size_t>(n)];
        // APP2 (index 2) is visited when writeProfile alone asks for it, even with its keep bit
        // clear. Inside it, non-profile pieces still need the bit (see wanted).
        if (!((keep & (1 << n)) || (n == 2 && writeProfile)) || text.empty())
            continue;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t hit = text.find(kMarkerSeparator, pos);
            const std::size_t end = hit == std::string::npos ? text.size() : hit;
            const bool jfif = n == 0 && text.compare(pos, 5, std::string("JFIF\0", 5)) == 0;
            const bool profile = n == 2 && text.compare(pos, 12, std::string("ICC_PROFILE\0", 12)) == 0;
            const bool wanted = profile ? writeProfile : (keep & (1 << n)) != 0;
            // A piece longer than one segment's payload is skipped silently rather than split.
            if (wanted && end - pos <= kMaxSegmentPayload && !(jfif && ownJfif))
                markers.push_back({0xE0 + n, text.substr(pos, end - pos)});
            if (hit == std::string::npos)
                break;
            pos = hit + kMarkerSeparator.size();
        }
    }
    // The own comment is written whether or not the source had comments; with the keep bit set the
    // source's comments follow it in the same segment.
    std::string comment = m_working.Comments;
    // kCommentMarkerIndex is where DecoderSetup collects the source's COM payloads joined by CRLF.
    const std::string& sourceComments = m_markerTexts[kCommentMarkerIndex];
    if ((keep & kKeepCommentsBit) && !sourceComments.empty())
        comment = comment.empty() ? sourceComments : comment + "\r\n" + sourceComments;
    // A comment longer than one segment holds continues in further COM segments.
    for (std::size_t pos = 0; pos < comment.size(); pos += kMaxSegmentPayload)
        markers.push_back({0xFE, comment.substr(pos, kMaxSegmentPayload)});
    return markers;
}

// Runs only when RemoveLocation is set. It rewrites EXIF and XMP (APP1) and Photoshop IPTC (APP13)
// segments without location data; other segments pass unchanged. A segment whose cleaning fails is
// erased and a warning names the reason.
void TJPEGImage::RemoveLocationData(std::vector<JpegMarker>& markers) {
    if (!S().RemoveLocation)
        return;
    static const std::string kExif("Exif\0\0", 6);
    static const std::string kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
    static const std::string kExtendedXmp("http://ns.adobe.com/xmp/extension/\0", 35);
    static const std::string kPhotoshop("Photoshop 3.0\0", 14);
    for (auto it = markers.begin(); it != markers.end();) {
        std::string& payload = it->Payload;
        std::string error;
        bool drop = false;
        if (it->Code == 0xE1 && payload.compare(0, kExif.size(), kExif) == 0) {
            if (auto cleaned = RemoveExifLocation(payload, &error))
                payload = std::move(*cleaned);
            else
                drop = true;
        } else if (it->Code == 0xE1 && payload.compare(0, kXmp.size(), kXmp) == 0) {
            if (auto cleaned = RemoveXmpLocation(payload, &error))
                payload = std::move(*cleaned);
            else
                drop = true;
        } else if (it->Code == 0xE1 && payload.compare(0, kExtendedXmp.size(), kExtendedXmp) == 0) {
            // Extended XMP is never parsed, so under RemoveLocation it is always dropped.
            error = "extended XMP is not read";
            drop = true;
        } else if (it->Code == 0xED && payload.compare(0, kPhotoshop.size(), kPhotoshop) == 0) {
            if (auto cleaned = RemoveIptcLocation(payload, &error))
                payload = std::move(*cleaned);
            else
                drop = true;
        }
        if (drop) {
            // Where the location cannot be taken out, the whole segment stays out.
            m_warnings.Add("A metadata segment was left out: its location data could not be removed (" + error + ")");
            // erase returns the next element, so the iterator is not advanced in this branch.
            it = markers.erase(it);
        } else {
            ++it;
        }
    }
}

// With a target enabled in mode 0 the search runs instead of a single encode. Other modes ignore
// the target and encode once with the current profile.
void TJPEGImage::Compress() {
    if (S().TargetEnabled && S().CompressionMode == 0) {
        if (S().Target == TargetKind::kSsim)
            SearchSsimTarget();
        else
            SearchTarget();
        return;
    }
    m_searching = false;
    m_working = GetProfile();
    // Aborts propagate to the caller. Anything else is dropped here because EncodeOnce already
    // stored its message in m_lastError.
    try {
        EncodeOnce();
    } catch (const OperationAborted&) {
        throw;
    } catch (...) {
        // EncodeOnce reports its own errors through LastError.
    }
    m_lastResult = m_working;
    // Without a target, the ratio just achieved becomes the target ratio, so enabling a target
    // later starts from it.
    if (!S().TargetEnabled)
        SetTargetRatio(static_cast<float>(CurrentRatio()));
}

// Compares the luma of the source pixels (m_source if present, else m_decoded) with the luma of
// the decoded result stream. Returns -1 when there is no result, no pixels, or the decoded size
// differs from the source's.
double TJPEGImage::ResultSsim(int threads) const {
    const QImage& input = HasPixels(m_source) ? m_source : m_decoded;
    if (!m_data || m_data->Stream.empty() || !HasPixels(input))
        return -1;
    int width = 0, height = 0;
    const std::vector<std::uint8_t> result = DecodeLuma(m_data->Stream, width, height);
    if (width != input.width() || height != input.height())
        return -1;
    const std::vector<std::uint8_t> source = LumaPlane(ToBitmap24(input));
    // Both one-byte-per-pixel planes are passed with a stride equal to the width.
    return Ssim({source.data(), width}, {result.data(), width}, width, height, threads);
}

// A separate source engine, when set, owns the JPEG stream that Lossless mode copies; otherwise
// this engine does.
const TJPEGImage& TJPEGImage::LosslessSource() const {
    return m_sourceEngine ? *m_sourceEngine : *this;
}

// Copies the source's coefficients into a new stream with the requested Huffman, restart and
// density settings. The source must be a JPEG with a stream, or EngineError is thrown.
void TJPEGImage::EncodeLossless(int width, int height) {
    const TJPEGImage& source = LosslessSource();
    if (!source.m_sourceIsJpeg || !source.m_data || source.m_data->Stream.empty())
        throw EngineError("The Lossless mode needs a JPEG source");
    LosslessSetup setup;
    setup.OptimizeHuffman = S().OptimizeHuffman;
    // The DRI segment stores the restart interval in 16 bits, so larger values are clamped to
    // 65535.
    setup.RestartInterval = std::min<std::uint32_t>(m_working.RestartInterval, 65535);
    setup.DensityUnit = S().DensityUnit;
    setup.XDensity = S().XDensity;
    setup.YDensity = S().YDensity;
    const JpegWriter::PassProgress progress = [this](long counter, long limit, int completed, int total) {
        ReportPassProgress(counter, limit, completed, total);
    };
    if (KeepsColourProfileAnyway())
        m_warnings.Add("The colour profile (" + m_colour->Description() +
                       ") was kept: a Lossless copy cannot convert its colours to sRGB");
    auto data = std::make_shared<TJPEGData>();
    data->Width = width;
    data->Height = height;
    data->Grayscale = source.m_data->Grayscale;
    // true: the transcode writes its own JFIF header, so the source's is not carried over.
    std::vector<JpegMarker> markers = BuildMarkers(true);
    RemoveLocationData(markers);
    data->Stream = TranscodeLossless(source.m_data->Stream, setup, markers, m_warnings, progress);
    m_data = std::move(data);
    // Marks m_data as a result rather than a source, which GetBitmap uses to leave m_sourceTables
    // and the sRGB flag alone.
    m_resultStream = true;
}

// Runs one encode of the source pixels (or, in Lossless mode, of the source coefficients) into
// m_data. It records size and state in m_pass, warnings in m_warnings and failures in m_lastError.
// Searches call it once per pass with m_searching set and report progress themselves.
void TJPEGImage::EncodeOnce() {
    m_warnings.Clear();
    m_lastError.clear();
    m_pass = {};
    const QImage& chosen = HasPixels(m_source) ? m_source : m_decoded;
    // The Lossless mode copies the coefficients of the JPEG source: it needs no pixels, and a
    // headless run that only wants that result never decodes them.
    const TJPEGImage& losslessSource = LosslessSource();
    // Lossless mode can run without pixels when the lossless source holds a non-empty JPEG stream.
    const bool coefficientsOnly = !HasPixels(chosen) && S().CompressionMode == 2 && losslessSource.m_sourceIsJpeg &&
                                  losslessSource.m_data && !losslessSource.m_data->Stream.empty();
    if (!HasPixels(chosen) && !coefficientsOnly)
        return; // nothing to encode: the previous result stays

    TJPEGProfile& w = m_working;
    const EngineSettings& s = S();
    // Set on abort or error so the ending event reports 0 instead of 100.
    bool pending = false;
    m_lastPercent = -1;
    m_lastReportMs = 0;
    // During a search the per-pass start and end events are suppressed; progress then comes only
    // through ReportPassProgress.
    if (!m_searching)
        ReportProgress(ProgressStage::kStarting, 0, true);
    try {
        const QImage bitmap = coefficientsOnly ? QImage() : ToBitmap24(chosen);
        if (!coefficientsOnly && bitmap.isNull())
            throw EngineError("Not enough memory to convert the picture to 24 bits");
        const int width = coefficientsOnly ? losslessSource.m_data->Width : bitmap.width();
        const int height = coefficientsOnly ? losslessSource.m_data->Height : bitmap.height();
        m_pass.Width = width;
        m_pass.Height = height;
        if (s.DctMethod != 0)
            throw EJPEG("Requested feature was omitted at compile time");
        // The EXIF segment is rewritten before markers are built, so it carries this encode's
        // dimensions.
        if (HasExif())
            UpdateExif(width, height);
        if (s.CompressionMode == 2) {
            EncodeLossless(width, height);
            m_pass.Size = m_data->Stream.size();
            m_pass.Written = true;
        } else {
            // Original mode without tables of the source's own: quality 96 for both levels.
            if (s.CompressionMode == 1 && !(m_sourceIsJpeg && !m_sourceTables.empty()))
                w.LumCompressionLevel = w.ChromCompressionLevel = 96;
            // In mode 1 the source's own tables (if any) are handed on; otherwise the two quality
            // levels and the equalizer bands shape the tables, with separate levels for the
            // selected area.
            QuantSettings q;
            q.CompressionMode = s.CompressionMode;
            q.SourceIsJpeg = m_sourceIsJpeg;
            q.SourceTables = m_sourceTables;
            q.LumQuality = w.LumCompressionLevel;
            q.ChromQuality = w.ChromCompressionLevel;
            q.Bands = w.QualityEqualizerBand;
            q.EqualizerFullControl = w.EqualizerFullControl != 0;
            q.SelectiveCompression = s.SelectiveCompression;
            q.SelLumQuality = s.SelLumCompressionLevel;
            q.SelChromQuality = s.SelChromCompressionLevel;
            q.SelBands = s.SelQualityEqualizerBand;
            m_lastTables = BuildQuantTables(q);

            EncodeRequest request;
            JpegWriterSetup& setup = request.Setup;
            setup.Width = width;
            setup.Height = height;
            setup.LumaTable = m_lastTables.Slots[0];
            setup.ChromaTable = m_lastTables.Slots[1];
            request.Tables = m_lastTables;
            request.OptimizeHuffman = s.OptimizeHuffman;
            request.RateDistortion = w.RateDistortionQuantization != 0;
            setup.RestartInterval = std::min<std::uint32_t>(w.RestartInterval, 65535);
            setup.DensityUnit = s.DensityUnit;
            setup.XDensity = s.XDensity;
            setup.YDensity = s.YDensity;

            std::array<std::uint8_t, 10> h = s.HSampling;
            std::array<std::uint8_t, 10> v = s.VSampling;
            // Mode 1 takes its sampling from a preset for a precision. That precision comes from
            // the source engine, or for a non-JPEG source from the picture: at least 16384 pixels
            // (e.g. 128×128) with more than 256 colours gives 0, anything else 1. A JPEG source
            // without a source engine keeps -1 and the settings' sampling.
            if (s.CompressionMode == 1) {
                int precision = -1;
                if (m_sourceEngine)
                    precision = m_sourceEngine->GetPrecision();
                else if (!m_sourceIsJpeg)
                    precision = static_cast<long long>(width) * height >= 16384 && CountColours(bitmap) > 256 ? 0 : 1;
                if (precision >= 0) {
                    TJPEGImage probe;
                    probe.SetPrecision(precision);
                    h = probe.S().HSampling;
                    v = probe.S().VSampling;
                }
            }
            // Only the first three components are set, and only where both factors are positive;
            // otherwise the setup keeps its own value.
            for (std::size_t c = 0; c < 3; ++c) {
                if (h[c] > 0 && v[c] > 0) {
                    setup.HSampling[c] = h[c];
                    setup.VSampling[c] = v[c];
                }
            }
            setup.Grayscale = w.Grayscale != 0;
            // Greyscale needs table slot 0; colour needs slots 0 and 1. A missing one fails the
            // encode with a message such as "Quantization table 0x01 was not defined".
            for (int slot = 0; slot < (setup.Grayscale ? 1 : 2); ++slot)
                if (!m_lastTables.Present[static_cast<std::size_t>(slot)]) {
                    char message[64];
                    std::snprintf(message, sizeof message, "Quantization table 0x%02x was not defined", slot);
                    throw EJPEG(message);
                }
            setup.Progressive = w.ProgressiveEncoding != 0;
            // No JFIF header is written when an EXIF segment will be kept (EXIF present and keep
            // bit 1).
            setup.WriteJfif = !(HasExif() && (w.KeepJPEGDataMask & 2));
            request.Markers = BuildMarkers(setup.WriteJfif);
            RemoveLocationData(request.Markers);

            // The selection is drawn also outside the Free mode: the selected-area prefilter needs it.
            QImage selection;
            std::vector<std::vector<std::uint8_t>> masks;
            // The masks come from the same component layout the writer will use, so each mask
            // entry matches one block of its component.
            if (s.SelectiveCompression) {
                selection = DrawSelection(width, height);
                std::array<int, 3> hs{}, vs{};
                for (std::size_t c = 0; c < 3; ++c) {
                    hs[c] = setup.HSampling[c];
                    vs[c] = setup.VSampling[c];
                }
                masks =
                    BuildBlockMasks(ComputeLayout(width, height, setup.Grayscale, hs, vs), selection, s.SelThreshold);
            }
            request.Selective = s.SelectiveCompression && s.CompressionMode == 0 && !masks.empty();
            // The request keeps pointers into masks, which must not change size afterwards and
            // must outlive RunEncode below.
            for (const auto& mask : masks)
                request.Masks.push_back(&mask);
            request.Threads = Threads;
            request.Coefficients = &m_coefficients;
            // The DCT cache is only used while searching, where successive passes encode the same
            // pixels.
            request.Cache = m_searching ? &m_dctCache : nullptr;
            // Reserving address space costs nothing until it is written.
            request.SizeHint = ResultSize() > 0
                                   ? static_cast<std::size_t>(ResultSize()) * 5 / 4 + 65536
                                   : static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2 + 65536;
            PrefilterSetup filters;
            filters.Source = TPixelView::OfShared(bitmap);
            filters.Base = {PrefilterOperationCode(w.ActiveFilter), w.FilterRadius, w.FilterValue};
            if (s.SelectiveCompression) {
                filters.Selected = {PrefilterOperationCode(w.SelActiveFilter), w.SelFilterRadius, w.SelFilterValue};
                filters.Selection = selection.constBits();
                filters.SelectionStride = static_cast<int>(selection.bytesPerLine());
            }
            // Read by ReportPassProgress to give the first pass its larger share of the bar.
            m_prefilterActive = filters.Base.Code && filters.Base.Strength > 0;
            // Watermarks are blended into each row just before it is encoded; the first one that
            // writes reads the bitmap's row, later ones the row as the earlier ones left it.
            std::vector<const TOverlay*> overlays;
            // An overlay that cannot be prepared aborts the encode unless SkipUnreadableOverlays
            // is set, in which case it is left out.
            for (const auto& overlay : OverlaysInUse()) {
                try {
                    PrepareOverlay(*overlay, width, height);
                } catch (const EngineError&) {
                    if (!SkipUnreadableOverlays)
                        throw;
                    continue; // its Note names the file
                }
                overlays.push_back(overlay.get());
            }
            // Returns the row to encode: the input row while no overlay has written, then scratch
            // once CompositeOverlay reports that it wrote there.
            const auto blend = [&overlays, width](int y, const std::uint8_t* row, std::uint8_t* scratch) {
                for (const TOverlay* overlay : overlays)
                    if (CompositeOverlay(*overlay, scratch, row, y, width))
                        row = scratch;
                return row;
            };
            // Three row sources: prefiltered into scratch and then blended in place; the bitmap
            // row blended into scratch; or the bitmap row as is. The lambdas capture locals by
            // reference, so they are valid only until this block ends.
            if (filters.Active())
                request.Rows = [&filters, &blend](int y, std::uint8_t* scratch) {
                    PrefilterRow(filters, y, scratch);
                    return blend(y, scratch, scratch);
                };
            else if (!overlays.empty())
                request.Rows = [&bitmap, &blend](int y, std::uint8_t* scratch) {
                    return blend(y, bitmap.constScanLine(y), scratch);
                };
            else
                request.Rows = [&bitmap](int y, std::uint8_t*) { return bitmap.constScanLine(y); };

            const PassProgressHandler progress = [this](long counter, long limit, int completed, int total) {
                ReportPassProgress(counter, limit, completed, total);
            };
            auto data = std::make_shared<TJPEGData>();
            data->Width = width;
            data->Height = height;
            data->Grayscale = setup.Grayscale;
            // A size-only pass measures the result and keeps its tables in m_sizedTables for a
            // later write. Valid is reset first so stale tables from an earlier pass are not
            // reused.
            if (m_sizeOnly) {
                m_sizedTables.Valid = false;
                request.KeepTables = &m_sizedTables;
                m_pass.Size = RunEncodeSize(request, m_warnings, progress, data->Stream);
                // When the size pass produced no stream, m_data keeps the earlier result and
                // m_pass.Written stays false.
                if (!data->Stream.empty()) {
                    m_data = std::move(data);
                    m_resultStream = true;
                    m_pass.Written = true;
                }
            } else {
                // The result of a search's last pass: its coefficients and tables are still here.
                if (m_writingResult)
                    request.WrittenTables = &m_sizedTables;
                data->Stream = RunEncode(request, m_warnings, progress);
                m_pass.Size = data->Stream.size();
                m_data = std::move(data);
                m_resultStream = true;
                m_pass.Written = true;
            }
        }
    } catch (const OperationAborted&) {
        // An abort propagates after the ending event (outside a search), leaving m_data as it was.
        pending = true;
        if (!m_searching)
            ReportProgress(ProgressStage::kEnding, 0, true);
        throw;
    } catch (const std::exception& e) {
        pending = true;
        m_lastError = e.what();
        // A failed encode leaves an empty data object rather than the previous result, so no stale
        // stream is taken for this encode's output.
        m_data = std::make_shared<TJPEGData>();
    } catch (...) {
        pending = true;
        m_lastError = "Unknown error while encoding";
        m_data = std::make_shared<TJPEGData>();
    }
    // pending is clear only after a completed encode, which then reports 100.
    if (!m_searching)
        ReportProgress(ProgressStage::kEnding, pending ? 0 : 100, true);
}
