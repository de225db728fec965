// TJPEGImage: settings, sizes and ratios, and the encode of the source into a JPEG stream.
#include "TJPEGImage.h"

#include "Bitmap24.h"
#include "MonotonicClock.h"
#include "Rounding.h"

#include "SelectionMask.h"

#include <QIODevice>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace vantorel;

// The default drawer paints the engine's own selection units into the bitmap, so assigning another
// OnDrawSelection replaces that routine entirely.
TJPEGImage::TJPEGImage() {
    OnDrawSelection = [this](QImage& bitmap, int width, int height) { DrawUnits(m_units, width, height, bitmap); };
}

QImage TJPEGImage::DrawSelection(int width, int height) const {
    QImage bitmap = MakeSelectionBitmap(width, height);
    // MakeSelectionBitmap gives a null image when it cannot be made, and this is reported as a
    // lack of memory.
    if (bitmap.isNull())
        throw EngineError("Not enough memory for the selection of a " + std::to_string(width) + " x " +
                          std::to_string(height) + " picture");
    // Without a drawer every pixel is set to 1.
    if (OnDrawSelection)
        OnDrawSelection(bitmap, width, height);
    else
        bitmap.fill(1);
    return bitmap;
}
TJPEGImage::~TJPEGImage() = default;

// --- sizes, targets, precision --------------------------------------------------------------------

// The decoded bitmap's size, else the source bitmap's, else the stream's at the decode scale.
int TJPEGImage::PixelWidth() const {
    if (HasPixels(m_decoded))
        return m_decoded.width();
    if (HasPixels(m_source))
        return m_source.width();
    if (m_data && m_data->Width > 0) {
        // The size is rounded up at a reduced decode scale; for example width 1001 at DecodeScale
        // 2 gives (1001 + 3) / 4 = 251. Scales outside 0..3 are clamped first.
        const int denom = 1 << std::clamp(S().DecodeScale, 0, 3);
        return (m_data->Width + denom - 1) / denom;
    }
    return 0;
}

int TJPEGImage::PixelHeight() const {
    if (HasPixels(m_decoded))
        return m_decoded.height();
    if (HasPixels(m_source))
        return m_source.height();
    if (m_data && m_data->Height > 0) {
        const int denom = 1 << std::clamp(S().DecodeScale, 0, 3);
        return (m_data->Height + denom - 1) / denom;
    }
    return 0;
}

int TJPEGImage::Width() const {
    return PixelWidth();
}
int TJPEGImage::Height() const {
    return PixelHeight();
}

void TJPEGImage::SetWidth(int) {
    throw EngineError("Cannot change the size of a JPEG image");
}
void TJPEGImage::SetHeight(int) {
    throw EngineError("Cannot change the size of a JPEG image");
}

bool TJPEGImage::Empty() const {
    // A source bitmap alone does not count: the image is empty until there are result bytes or a
    // decoded bitmap.
    return ResultSize() == 0 && !HasPixels(m_decoded);
}

int TJPEGImage::CurrentRatio() const {
    // An enabled target returns its own number, so the value is a ratio for kRatio but kilobytes
    // for the other kinds.
    if (S().TargetEnabled)
        return S().Target == TargetKind::kRatio ? RoundEven(S().ComprRatio) : S().TargetFileSize;
    if (ResultSize() == 0)
        return 20;
    // The raw ratio is the 24-bit uncompressed size over the stream's bytes; for example 1000 x
    // 800 x 3 / 100000 = 24, which RoundRatio turns into 25.
    return RoundRatio(static_cast<float>(static_cast<double>(Width()) * Height() * 3 / ResultSize()));
}

int TJPEGImage::RoundRatio(float r) {
    // Worked cases: 73 gives RoundEven(7.3) * 10 = 70; 24 gives RoundEven(4.8) * 5 = 25; 0.3
    // rounds to 0 and is raised to 1.
    if (r > 50)
        return RoundEven(r / 10.0) * 10;
    if (r > 8)
        return RoundEven(r / 5.0) * 5;
    return std::max(1, RoundEven(r));
}

void TJPEGImage::SetTargetRatio(float ratio) {
    S().ComprRatio = ratio;
    // The size is derived only for a ratio target. For example ratio 24 on 1000 x 800 gives
    // 2400000 / 24576 = 97.7, stored as 98 KB. A ratio of 0 or below stores the ratio and derives
    // nothing.
    if (ratio > 0 && S().Target == TargetKind::kRatio)
        S().TargetFileSize = RoundEven(static_cast<double>(Width()) * Height() * 3 / (ratio * 1024.0));
}

void TJPEGImage::SetTargetSize(int kb) {
    S().TargetFileSize = kb;
    if (kb > 0)
        SetTargetRatio(static_cast<float>(RoundEven(static_cast<double>(Width()) * Height() * 3 / (kb * 1024.0))));
}

void TJPEGImage::SetPrecision(int value) {
    auto& h = S().HSampling;
    auto& v = S().VSampling;
    // Only the first three components' factors are set. The default case (h0 = v0 = 2, chroma 1)
    // is 4:2:0, which GetPrecision reports as 0, so values 0 and 3 both round-trip to 0.
    switch (value) {
    case 1:
        h[0] = v[0] = 1;
        h[1] = v[1] = h[2] = v[2] = 1;
        break;
    case 2:
        h[0] = v[0] = 1;
        h[1] = v[1] = h[2] = v[2] = 2;
        break;
    default:
        h[0] = v[0] = 2;
        h[1] = v[1] = h[2] = v[2] = 1;
        break;
    }
}

int TJPEGImage::GetPrecision() const {
    if (S().Grayscale || (m_data && m_data->Grayscale))
        return 0;
    const auto& h = S().HSampling;
    const auto& v = S().VSampling;
    // Only components 0 and 1 are inspected.
    if (h[0] == 1 && v[0] == 1 && h[1] == 1 && v[1] == 1)
        return 1;
    if (h[0] == 1 && h[1] == 2)
        return 2;
    return 0;
}

// --- source data ----------------------------------------------------------------------------------

void TJPEGImage::SetSource(const QImage& bitmap) {
    m_source = bitmap;
    // The colour count belongs to the previous source, so it is reset here so that CountColours
    // recounts.
    m_colourCount = 0;
    m_sourceView = TPixelView::OfShared(m_source);
}

void TJPEGImage::SetSourceTables(std::vector<std::array<std::uint8_t, 64>> tables, bool sourceIsJpeg) {
    m_sourceTables = std::move(tables);
    m_sourceIsJpeg = sourceIsJpeg;
}

bool TJPEGImage::HasExif() const {
    const std::string& app1 = m_markerTexts[1];
    // Fewer than 8 bytes of APP1 text is never taken as EXIF. The four-letter tag is compared
    // case-insensitively.
    if (app1.size() < 8)
        return false;
    std::string head = app1.substr(0, 4);
    for (char& c : head)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return head == "EXIF";
}

int TJPEGImage::CountColours(const QImage& bitmap) {
    // A cached count is reused. Since 0 means "not counted", an empty bitmap is recounted on every
    // call.
    if (m_colourCount > 0)
        return m_colourCount;
    // Only "more than 256" matters, so counting stops at 257.
    std::vector<std::uint64_t> seen((1u << 24) / 64, 0);
    int count = 0;
    for (int y = 0; y < bitmap.height() && count <= 256; ++y) {
        const std::uint8_t* p = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 3) {
            const std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
            std::uint64_t& word = seen[key >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (key & 63);
            if (!(word & bit)) {
                word |= bit;
                // The break leaves only the row. The outer condition (count <= 256) then ends the
                // scan, so the result is at most 257.
                if (++count > 256)
                    break;
            }
        }
    }
    m_colourCount = count;
    return count;
}

// --- encoding -------------------------------------------------------------------------------------

void TJPEGImage::SaveToStream(QIODevice& stream) {
    if (ResultSize() == 0)
        Compress();
    // A second check is needed because Compress may leave the result empty; its error text is
    // passed on when there is one.
    if (ResultSize() == 0)
        throw EngineError(m_lastError.empty() ? "There is no JPEG result to write" : m_lastError);
    const auto& bytes = m_data->Stream;
    if (stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size()))
        throw EngineError("Cannot write the JPEG stream: " + stream.errorString().toStdString());
}

void TJPEGImage::WriteData(QIODevice& stream) {
    if (ResultSize() == 0)
        Compress();
    // Unlike SaveToStream, an encode that produced nothing writes a zero length instead of
    // throwing. For example, 70000 bytes gives the header 70 11 01 00.
    const std::uint32_t size = static_cast<std::uint32_t>(ResultSize());
    const char header[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                            static_cast<char>((size >> 16) & 0xFF), static_cast<char>((size >> 24) & 0xFF)};
    if (stream.write(header, 4) != 4 ||
        (size > 0 && stream.write(reinterpret_cast<const char*>(m_data->Stream.data()), size) != size))
        throw EngineError("Cannot write the JPEG stream: " + stream.errorString().toStdString());
}

void TJPEGImage::BeginJob() {
    m_jobSettings = m_settings;
    // Existing job copies are reused: extra ones are dropped, missing ones are created at the
    // edited overlay's size, and then each follows its edited overlay.
    if (m_jobOverlays.size() > m_overlays.size())
        m_jobOverlays.resize(m_overlays.size());
    for (std::size_t i = 0; i < m_overlays.size(); ++i) {
        const TOverlay& edited = *m_overlays[i];
        if (i == m_jobOverlays.size())
            m_jobOverlays.push_back(std::make_unique<TOverlay>(edited.ImageWidth(), edited.ImageHeight()));
        m_jobOverlays[i]->Follow(edited);
    }
    // EndJob compares against this pair to tell whether the owner touched the target during the
    // job.
    m_targetAtJobStart = {m_settings.ComprRatio, m_settings.TargetFileSize};
    // Until EnterJobThread, no thread matches, so every thread, the owner included, still reads
    // the live settings.
    m_jobThread = std::thread::id();
    m_inJob = true;
}

void TJPEGImage::EnterJobThread() {
    m_jobThread = std::this_thread::get_id();
}

void TJPEGImage::EndJob() {
    if (!m_inJob)
        return;
    // This is cleared first so that from here on S() on any thread returns the live settings.
    m_inJob = false;
    m_jobThread = std::thread::id();
    for (std::size_t i = 0; i < m_overlays.size() && i < m_jobOverlays.size(); ++i) {
        TOverlay& edited = *m_overlays[i];
        const TOverlay& used = *m_jobOverlays[i];
        // A picture description is taken back only while the edited overlay still names the same
        // file; notes always come back.
        if (edited.Entry.OverlayImageFileName == used.Entry.OverlayImageFileName)
            edited.Entry.OverlayImageInfo = used.Entry.OverlayImageInfo;
        edited.Note = used.Note;
    }
    // What the job wrote into its copy: only the derived target values count, and only when the
    // owner left the target alone meanwhile (a header read back from the result must not undo an
    // option the user changed during the job).
    const bool targetUntouched =
        m_settings.ComprRatio == m_targetAtJobStart.first && m_settings.TargetFileSize == m_targetAtJobStart.second;
    if (targetUntouched) {
        m_settings.ComprRatio = m_jobSettings.ComprRatio;
        m_settings.TargetFileSize = m_jobSettings.TargetFileSize;
    }
}
