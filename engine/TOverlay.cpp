// Watermarks: their masks and the blending into scanlines.
#include "TOverlay.h"

#include "Bitmap24.h"
#include "EngineError.h"
#include "Rounding.h"
#include "TPixelView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Text is measured and drawn at 96 dots per inch, so that a size in points maps to pixels as the
// watermark panel's sizes were chosen for (96 points are 128 pixels).
constexpr int kDotsPerMeter96 = 3780;
// Glyphs far larger than any picture only cost memory in the rasteriser.
constexpr int kMaxFontPoints = 3000;

// A negative free space, from content larger than the image, gives a negative place: free −200 at
// 50 % puts the content at −100, overhanging both sides equally. Free 700 at 50 % gives 350, and
// free 5 at 50 % gives 2.5, which rounds to 2.
int Position(int freeSpace, int percent) {
    // The product is an integer; the percentage then rounds half to even.
    return vantorel::RoundEven(static_cast<double>(static_cast<long long>(freeSpace) * percent) * 0.01);
}

// Round(s + o × (c − s)): the opacity held in single precision, the product and sum in double.
std::uint8_t Blend(std::uint8_t s, std::uint8_t c, float o) {
    // Since o lies in 0..1, the result lies between s and c, so the cast cannot wrap. For example,
    // s = 100, c = 200 and o = 0.5 give 150.
    return static_cast<std::uint8_t>(vantorel::RoundEven(s + static_cast<double>(o) * (c - s)));
}

// Negative opacities count by their size and values above 100 are capped: −40 gives 0.4 and 250
// gives 1.0.
float Opacity(const vantorel::OverlayEntry& e) {
    return static_cast<float>(static_cast<double>(std::min(std::abs(static_cast<long long>(e.OverlayOpacity)), 100LL)) *
                              0.01); // held in single precision
}

} // namespace

// Flags starts as kContentChanged (see the class), so the first PrepareOverlay builds a mask even
// at the construction size. Alignment 1 is the right-aligned case in PrepareText, and colours are
// 0x00BBGGRR as CompositeOverlay reads them.
TOverlay::TOverlay(int imageWidth, int imageHeight) : m_imageWidth(imageWidth), m_imageHeight(imageHeight) {
    Entry.OverlayType = 0;
    Entry.OverlayHPos = 50;
    Entry.OverlayVPos = 50;
    Entry.OverlayOpacity = 100;
    Entry.OverlayText = "Sample";
    Entry.OverlayFontName = "Verdana";
    Entry.OverlayFontSize = 96;
    Entry.OverlayFontColor = 0xFFFFFF;
    Entry.OverlayFontStyle = 1; // bold
    Entry.OverlayTextAlignment = 1;
    Entry.OverlayTranspColor = 0xFFFFFF;
    Entry.OverlayToleranceLevel = 25;
}

// Sets no flag by itself. The picture is used only once kReloadPicture is set and
// OverlayImageFileName is not empty, as Follow arranges when it takes it over.
void TOverlay::SetPreloadedPicture(const QImage& picture, const vantorel::ImageFileInfo& info) {
    m_preloaded = picture;
    m_preloadedInfo = info;
}

// Every comparison must run before the assignment below overwrites this copy's entry. Opacity is
// not compared, because CompositeOverlay reads it at blend time and a new opacity needs no new
// mask.
void TOverlay::Follow(const TOverlay& edited) {
    const vantorel::OverlayEntry& e = edited.Entry;
    vantorel::OverlayEntry& o = Entry;
    if (e.OverlayType != o.OverlayType || e.OverlayText != o.OverlayText || e.OverlayFontName != o.OverlayFontName ||
        e.OverlayFontSize != o.OverlayFontSize || e.OverlayFontColor != o.OverlayFontColor ||
        e.OverlayFontStyle != o.OverlayFontStyle || e.OverlayFontCharset != o.OverlayFontCharset ||
        e.OverlayTextAlignment != o.OverlayTextAlignment || e.OverlayUseTranspColor != o.OverlayUseTranspColor ||
        e.OverlayTranspColor != o.OverlayTranspColor || e.OverlayToleranceLevel != o.OverlayToleranceLevel)
        Flags |= kContentChanged;
    // A change of position alone keeps the transparency mask of a picture, since PreparePicture
    // rebuilds it only on content or reload flags.
    if (e.OverlayHPos != o.OverlayHPos || e.OverlayVPos != o.OverlayVPos)
        Flags |= kPositionChanged;
    // A picture the edited copy was handed or read is taken over once; a new file name is read.
    const QImage* offered = edited.m_preloaded          ? &*edited.m_preloaded
                            : edited.m_picture.isNull() ? nullptr
                                                        : &edited.m_picture;
    const bool newFile = e.OverlayImageFileName != o.OverlayImageFileName;
    // A picture with the same cache key as the one last taken over is not taken again, so repeated
    // calls do not keep forcing reloads.
    if (offered && offered->cacheKey() != m_followedPicture) {
        m_followedPicture = offered->cacheKey();
        if (edited.m_preloaded) {
            m_preloaded = edited.m_preloaded;
            m_preloadedInfo = edited.m_preloadedInfo;
            // kReloadPicture makes PrepareOverlay convert the handed picture instead of reading
            // the file.
            Flags |= kContentChanged | kReloadPicture;
        } else {
            m_picture = edited.m_picture;
            m_preloaded.reset();
            // The edited copy's already loaded picture is shared as is, so kReloadPicture is
            // cleared to stop the file being read again. A stale preloaded picture is dropped so
            // that it cannot replace it.
            Flags = static_cast<std::uint8_t>((Flags | kContentChanged) & ~kReloadPicture);
        }
    } else if (newFile) {
        // A new file name with no picture on offer is read from disk by the next PrepareOverlay.
        Flags |= kContentChanged | kReloadPicture;
    }
    // When the file is unchanged and the edited copy never loaded it, its description is empty, so
    // the description this copy's own preparation wrote is kept.
    const std::string info = o.OverlayImageInfo;
    o = e;
    if (!newFile && o.OverlayImageInfo.empty())
        o.OverlayImageInfo = info;
    // A picture watermark still without its picture (a file that could not be read, a text that
    // became a picture) tries again.
    if (o.OverlayType == 1 && !o.OverlayImageFileName.empty() && m_picture.isNull() && !m_preloaded)
        Flags |= kContentChanged | kReloadPicture;
}

bool TOverlay::Blends(int x, int y) const {
    // The mask covers only its band, so pixels outside it read as not blended. Rows are laid out
    // one after another, each m_maskWidth bytes long.
    const int bx = x - m_maskLeft, by = y - m_maskTop;
    if (bx < 0 || by < 0 || bx >= m_maskWidth || by >= m_maskHeight)
        return false;
    return m_blend[static_cast<std::size_t>(by) * static_cast<std::size_t>(m_maskWidth) +
                   static_cast<std::size_t>(bx)] != 0;
}

void TOverlay::PrepareText() {
    // QFont needs a QGuiApplication, so the check comes before any font is made.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw vantorel::EngineError("A text watermark needs fonts, and this program was started without them");
    QFont font(QString::fromStdString(Entry.OverlayFontName));
    font.setPointSize(std::clamp(Entry.OverlayFontSize, 1, kMaxFontPoints));
    // The style bits are 1 bold, 2 italic, 4 underline and 8 strike-out; style 3 gives bold
    // italic.
    font.setBold(Entry.OverlayFontStyle & 1);
    font.setItalic(Entry.OverlayFontStyle & 2);
    font.setUnderline(Entry.OverlayFontStyle & 4);
    font.setStrikeOut(Entry.OverlayFontStyle & 8);
    // The mask is binary: any pixel the rasteriser marks is blended fully.
    font.setStyleStrategy(QFont::NoAntialias);
    const QString wanted = QString::fromStdString(Entry.OverlayFontName);
    // QFontInfo reports the family actually matched. A non-zero compare means it differs from the
    // one asked for, and an empty name produces no note.
    if (const QString used = QFontInfo(font).family(); !wanted.isEmpty() && used.compare(wanted, Qt::CaseInsensitive))
        Note = QStringLiteral("The font \"%1\" is not installed; the watermark is drawn with \"%2\".")
                   .arg(wanted, used)
                   .toStdString();

    // Measuring on a device with the band's resolution makes the widths and line height agree with
    // what the painter later draws.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(kDotsPerMeter96);
    probe.setDotsPerMeterY(kDotsPerMeter96);
    const QFontMetrics metrics(font, &probe);
    // Only CR LF ends a line, so a lone LF stays inside one. Empty text gives one empty line:
    // width 0 and one line height.
    const QStringList lines = QString::fromStdString(Entry.OverlayText).split(QStringLiteral("\r\n"));
    std::vector<int> widths;
    int blockWidth = 0;
    for (const QString& line : lines) {
        widths.push_back(metrics.horizontalAdvance(line));
        blockWidth = std::max(blockWidth, widths.back());
    }
    const int lineHeight = metrics.height();
    const int blockHeight =
        static_cast<int>(std::min<long long>(static_cast<long long>(lines.size()) * lineHeight, 1 << 30));
    m_contentWidth = blockWidth;
    m_contentHeight = blockHeight;
    m_left = Position(m_imageWidth - blockWidth, Entry.OverlayHPos);
    m_top = Position(m_imageHeight - blockHeight, Entry.OverlayVPos);

    // Only the rows of the block inside the image are drawn, and the columns of the block with a
    // margin of one line height for overhanging glyphs.
    const int bandTop = std::max(0, m_top);
    const int bandBottom =
        static_cast<int>(std::min<long long>(m_imageHeight, static_cast<long long>(m_top) + blockHeight));
    // For an 800×600 image with a 300×128 block at (250, 236) and a line height of 128, the band
    // spans columns 122..678 and rows 236..364.
    const int bandLeft = static_cast<int>(std::max<long long>(0, static_cast<long long>(m_left) - lineHeight));
    const int bandRight =
        static_cast<int>(std::min<long long>(m_imageWidth, static_cast<long long>(m_left) + blockWidth + lineHeight));
    // A block wholly off the image leaves no mask, which PrepareOverlay has already cleared.
    if (bandBottom <= bandTop || bandRight <= bandLeft)
        return;
    QImage band(bandRight - bandLeft, bandBottom - bandTop, QImage::Format_RGB32);
    // QImage gives a null image when it cannot allocate the band.
    if (band.isNull())
        throw vantorel::EngineError("Not enough memory for the watermark's mask");
    band.setDotsPerMeterX(kDotsPerMeter96);
    band.setDotsPerMeterY(kDotsPerMeter96);
    band.fill(Qt::white);
    {
        // The painter lives in this block so that it has finished with the band before its rows
        // are read below.
        QPainter painter(&band);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The translation lets lines be drawn at image coordinates.
        painter.translate(-bandLeft, -bandTop);
        const int ascent = metrics.ascent();
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            const long long y = static_cast<long long>(m_top) + static_cast<long long>(i) * lineHeight;
            // Lines wholly above or below the band are skipped.
            if (y + lineHeight <= bandTop || y >= bandBottom)
                continue;
            const int w = widths[static_cast<std::size_t>(i)];
            int x = m_left;
            // A single line already spans the block, so alignment matters only for several lines.
            // Value 1 aligns right, 2 centres, and any other value keeps the left edge. A
            // 200-pixel line in a 300-pixel block starts 100 pixels in when right-aligned and 50
            // when centred.
            if (lines.size() > 1) {
                if (Entry.OverlayTextAlignment == 1)
                    x = m_left + blockWidth - w;
                else if (Entry.OverlayTextAlignment == 2)
                    x = m_left + (blockWidth - w) / 2;
            }
            // The pen starts at the baseline, one ascent below the line's top.
            painter.drawText(QPoint(x, static_cast<int>(y) + ascent), lines[i]);
        }
    }
    m_maskLeft = bandLeft;
    m_maskTop = bandTop;
    m_maskWidth = band.width();
    m_maskHeight = band.height();
    m_blend.assign(static_cast<std::size_t>(m_maskWidth) * static_cast<std::size_t>(m_maskHeight), 0);
    for (int y = 0; y < m_maskHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(band.constScanLine(y));
        std::uint8_t* out = m_blend.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_maskWidth);
        for (int x = 0; x < m_maskWidth; ++x)
            out[x] = qGray(row[x]) < 128 ? 1 : 0;
    }
}

void TOverlay::PreparePicture() {
    m_contentWidth = m_picture.width();
    m_contentHeight = m_picture.height();
    // The place is set even for an empty picture, so the accessors stay meaningful.
    m_left = Position(m_imageWidth - m_contentWidth, Entry.OverlayHPos);
    m_top = Position(m_imageHeight - m_contentHeight, Entry.OverlayVPos);
    if (!vantorel::HasPixels(m_picture))
        return;
    // The band is the part of the picture's rectangle that lies inside the image.
    const int bandLeft = std::max(0, m_left), bandTop = std::max(0, m_top);
    const int bandRight =
        static_cast<int>(std::min<long long>(m_imageWidth, static_cast<long long>(m_left) + m_contentWidth));
    const int bandBottom =
        static_cast<int>(std::min<long long>(m_imageHeight, static_cast<long long>(m_top) + m_contentHeight));
    if (Entry.OverlayUseTranspColor) {
        // The transparency mask covers the whole picture, not just the band, so it stays valid
        // when only the position changes.
        const std::size_t pixels = static_cast<std::size_t>(m_contentWidth) * static_cast<std::size_t>(m_contentHeight);
        // Rebuilt on every change of content: the colour and tolerance are content.
        if (!m_hasTransparencyMask || m_transparent.size() != pixels || (Flags & (kContentChanged | kReloadPicture))) {
            BuildTransparencyMask(m_picture, m_transparent, Entry.OverlayTranspColor, Entry.OverlayToleranceLevel);
            m_hasTransparencyMask = true;
        }
    } else {
        m_transparent.clear();
        m_hasTransparencyMask = false;
    }
    if (bandBottom <= bandTop || bandRight <= bandLeft)
        return;
    m_maskLeft = bandLeft;
    m_maskTop = bandTop;
    m_maskWidth = bandRight - bandLeft;
    m_maskHeight = bandBottom - bandTop;
    // Every pixel in the band starts as blended; transparent picture pixels are then cleared.
    m_blend.assign(static_cast<std::size_t>(m_maskWidth) * static_cast<std::size_t>(m_maskHeight), 1);
    if (!m_hasTransparencyMask)
        return;
    for (int y = 0; y < m_maskHeight; ++y) {
        // Each band row starts at picture row y + bandTop − m_top and column bandLeft − m_left. A
        // picture at left −20 is read from its column 20.
        const std::uint8_t* t =
            m_transparent.data() +
            static_cast<std::size_t>(y + bandTop - m_top) * static_cast<std::size_t>(m_contentWidth) +
            static_cast<std::size_t>(bandLeft - m_left);
        std::uint8_t* out = m_blend.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_maskWidth);
        for (int x = 0; x < m_maskWidth; ++x)
            out[x] = t[x] ? 0 : 1;
    }
}

void PrepareOverlay(TOverlay& overlay, int imageWidth, int imageHeight) {
    // A new image size also needs a new mask, whatever the flags say.
    if (overlay.Flags == 0 && imageWidth == overlay.m_imageWidth && imageHeight == overlay.m_imageHeight)
        return;
    overlay.m_imageWidth = std::max(0, imageWidth);
    overlay.m_imageHeight = std::max(0, imageHeight);
    vantorel::OverlayEntry& e = overlay.Entry;
    // The note is rebuilt by each preparation that gets past the early return.
    overlay.Note.clear();
    if ((overlay.Flags & TOverlay::kReloadPicture) && !e.OverlayImageFileName.empty()) {
        const QString name = QString::fromStdString(e.OverlayImageFileName);
        try {
            vantorel::ImageFileInfo info;
            QImage picture;
            if (overlay.m_preloaded) {
                // The preloaded picture is taken once and then released, so later reloads read the
                // file.
                picture = vantorel::ToBitmap24(*overlay.m_preloaded);
                info = overlay.m_preloadedInfo;
                overlay.m_preloaded.reset();
            } else {
                picture = vantorel::LoadPictureWithInfo(name, false, info);
            }
            if (!vantorel::HasPixels(picture))
                throw vantorel::EngineError("Cannot read " + e.OverlayImageFileName + ": the picture has no pixels");
            overlay.m_picture = vantorel::ToBitmap24(picture);
            e.OverlayImageInfo = vantorel::OverlayImageInfoText(name, info);
            // Replacing all flags drops kReloadPicture but keeps a content change, so the
            // transparency mask is rebuilt for the new picture.
            overlay.Flags = TOverlay::kContentChanged;
        } catch (const std::exception& error) {
            // Flags 5, an empty description and a null picture make the next preparation try the
            // file again.
            overlay.Flags = TOverlay::kContentChanged | TOverlay::kReloadPicture;
            e.OverlayImageInfo.clear();
            overlay.m_picture = QImage();
            std::string message = error.what();
            // The file is named in the message only when the error does not name it already.
            if (message.find(e.OverlayImageFileName) == std::string::npos)
                message = "Cannot read the watermark picture " + e.OverlayImageFileName + ": " + message;
            overlay.Note = message;
            throw vantorel::EngineError(message);
        }
    }
    overlay.m_blend.clear();
    // Resetting the mask first means every early return in the preparations leaves an overlay that
    // blends nothing.
    overlay.m_maskLeft = overlay.m_maskTop = overlay.m_maskWidth = overlay.m_maskHeight = 0;
    // Type 0 is text, and any other value is treated as a picture.
    if (e.OverlayType == 0)
        overlay.PrepareText();
    else
        overlay.PreparePicture();
    // Flags are cleared only here, so an exception thrown by a preparation leaves them set for a
    // retry.
    overlay.Flags = 0;
}

bool CompositeOverlay(const TOverlay& overlay, std::uint8_t* destination, const std::uint8_t* source, int y, int n) {
    const vantorel::OverlayEntry& e = overlay.Entry;
    const long long left = overlay.m_left, top = overlay.m_top;
    const bool picture = e.OverlayType != 0;
    if (picture && !vantorel::HasPixels(overlay.m_picture))
        return false;
    // Only these early returns leave the destination untouched. A row inside the content but
    // outside the mask band is still copied.
    if (y < top || y >= top + overlay.m_contentHeight || left + overlay.m_contentWidth <= 0 || left >= n)
        return false;
    if (destination != source)
        std::memcpy(destination, source, static_cast<std::size_t>(n) * 3);
    const int by = y - overlay.m_maskTop;
    if (by < 0 || by >= overlay.m_maskHeight)
        return true;
    // Opacity is read from the entry on every row, which is why a change to it needs no
    // preparation.
    const float o = Opacity(e);
    const std::uint8_t* mask =
        overlay.m_blend.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(overlay.m_maskWidth);
    // x0 is never negative, because the band lies inside the image; x1 is clipped to the row's
    // length.
    const int x0 = overlay.m_maskLeft, x1 = std::min(n, overlay.m_maskLeft + overlay.m_maskWidth);
    if (!picture) {
        // The colour is 0x00BBGGRR while pixels are stored blue first, so 0x0000FF blends each
        // marked pixel's third byte towards 255.
        const auto r = static_cast<std::uint8_t>(e.OverlayFontColor & 0xFF);
        const auto g = static_cast<std::uint8_t>((e.OverlayFontColor >> 8) & 0xFF);
        const auto b = static_cast<std::uint8_t>((e.OverlayFontColor >> 16) & 0xFF);
        for (int x = x0; x < x1; ++x) {
            if (!mask[x - x0])
                continue;
            std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(x) * 3;
            d[0] = Blend(d[0], b, o);
            d[1] = Blend(d[1], g, o);
            d[2] = Blend(d[2], r, o);
        }
        return true;
    }
    // The picture is read as 3 bytes per pixel, with row y − top and column x − left of the
    // content.
    const std::uint8_t* p = overlay.m_picture.constScanLine(static_cast<int>(y - top));
    for (int x = x0; x < x1; ++x) {
        if (!mask[x - x0])
            continue;
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(x) * 3;
        const std::uint8_t* c = p + (x - left) * 3;
        d[0] = Blend(d[0], c[0], o);
        d[1] = Blend(d[1], c[1], o);
        d[2] = Blend(d[2], c[2], o);
    }
    return true;
}

void BuildTransparencyMask(const QImage& picture, std::vector<std::uint8_t>& mask, std::int32_t colour,
                           std::int32_t tolerance) {
    const TPixelView view = TPixelView::OfShared(picture);
    // The mask has one byte per picture pixel even when the view is empty, so its size still
    // matches the picture's.
    mask.assign(static_cast<std::size_t>(std::max(0, view.Width)) * static_cast<std::size_t>(std::max(0, view.Height)),
                0);
    if (view.IsEmpty())
        return;
    // Squared distances per channel, capped so that three of them fit the tolerance scale (each term
    // is 0..85).
    std::array<std::array<int, 256>, 3> distance{};
    for (int c = 0; c < 3; ++c) {
        // Shifts of 16, 8 and 0 take blue, green and red from 0x00BBGGRR, matching the pixel's
        // byte order.
        const int reference = (colour >> (8 * (2 - c))) & 0xFF; // blue, green, red in pixel order
        for (int v = 0; v < 256; ++v)
            distance[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] =
                (std::min((reference - v) * (reference - v), 8192) + 15) / 96;
    }
    std::uint8_t* out = mask.data();
    for (int y = 0; y < view.Height; ++y) {
        const std::uint8_t* p = view.Row(y);
        for (int x = 0; x < view.Width; ++x, p += 3)
            *out++ = distance[0][p[0]] + distance[1][p[1]] + distance[2][p[2]] < tolerance ? 1 : 0;
    }
}

namespace vantorel {

std::string OverlayImageInfoText(const QString& fileName, const ImageFileInfo& info) {
    // "File Name: <name> " CR LF "Type: <format>" CR LF "Dimensions: <w> x <h>"
    const QString text = QStringLiteral("File Name: ") + QFileInfo(fileName).fileName() +
                         QStringLiteral(" \r\nType: ") + info.FormatName + QStringLiteral("\r\nDimensions: ") +
                         QString::number(info.Width) + QStringLiteral(" x ") + QString::number(info.Height);
    return text.toStdString();
}

} // namespace vantorel
