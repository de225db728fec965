// Rotation, mirroring and darkening of 24-bit bitmaps.
#include "RotateBitmap.h"

#include "Bitmap24.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

namespace {

// Quarter turns go tile by tile so that both the reads and the writes stay within a few cache lines.
constexpr int kTile = 32;

} // namespace

// Copies each pixel's three bytes once to where the turn puts it: codes 3 and 4 keep the size and
// walk row by row, and codes 1 and 2 swap the sides and walk the source in tiles.
QImage RotateBitmap(const TPixelView& source, int code) {
    if (code < 1 || code > 4 || source.IsEmpty() || source.PixelFormat != PixelFormatKind::k24Bit)
        return {};
    const int w = source.Width, h = source.Height;
    const bool swaps = code == 1 || code == 2;
    QImage result = MakeBitmap24(swaps ? h : w, swaps ? w : h);
    if (result.isNull())
        return {};
    const TPixelView out = TPixelView::Of(result);
    if (!swaps) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = source.Row(y);
            // The write pointer starts at the last pixel of its row and steps back, which mirrors
            // the row; code 3 also takes the row from the bottom, so source row 0 lands in row h -
            // 1, which together make the half turn.
            std::uint8_t* d = out.Row(code == 3 ? h - 1 - y : y) + static_cast<std::ptrdiff_t>(w - 1) * 3;
            for (int x = 0; x < w; ++x, s += 3, d -= 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        return result;
    }
    // The source is read in 32 x 32 squares, so each square's writes fall into at most 32 output
    // rows, each at 32 neighbouring columns.
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = source.Row(y) + static_cast<std::ptrdiff_t>(x0) * 3;
                // Clockwise: (x, y) goes to (h - 1 - y, x); counter-clockwise: to (y, w - 1 - x).
                const int column = code == 1 ? h - 1 - y : y;
                for (int x = x0; x < x1; ++x, s += 3) {
                    // Clockwise, source column x becomes output row x; counter-clockwise it
                    // becomes row w - 1 - x, so with w = 4 column 0 lands in row 3.
                    std::uint8_t* d = out.Row(code == 1 ? x : w - 1 - x) + static_cast<std::ptrdiff_t>(column) * 3;
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    }
    return result;
}

void DarkenRect(QImage& bitmap, const QRect& rect) {
    const QRect area = rect.intersected(bitmap.rect());
    if (area.isEmpty() || bitmap.format() != QImage::Format_BGR888)
        return;
    const TPixelView view = TPixelView::Of(bitmap);
    // QRect's bottom() is top + height - 1, hence the inclusive bound; each byte is shifted right
    // once, so 255 becomes 127 and 1 becomes 0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::uint8_t* p = view.Row(y) + static_cast<std::ptrdiff_t>(area.left()) * 3;
        for (int i = 0; i < area.width() * 3; ++i)
            p[i] = static_cast<std::uint8_t>(p[i] >> 1);
    }
}

QImage OrientBitmap(const QImage& source, int orientation) {
    // The quarter turn (a RotateBitmap code) and whether a left-to-right mirror follows it.
    struct Steps {
        int turn;
        bool mirror;
    };
    // Indexed by orientation, so entry 0 is never read. Orientation 5 turns clockwise then
    // mirrors, moving (x, y) to (y, x); 7 mirrors after a counter-clockwise turn; 4 is a half turn
    // then a mirror, a top-to-bottom flip.
    static constexpr Steps kSteps[9] = {{0, false}, {0, false}, {0, true}, {3, false}, {3, true},
                                        {1, true},  {1, false}, {2, true}, {2, false}};
    const Steps steps = orientation >= 1 && orientation <= 8 ? kSteps[orientation] : kSteps[1];
    // Without a turn the source is copied in whatever format it has; a mirror after that still
    // needs 24 bits, as RotateBitmap returns null for other formats.
    QImage turned = steps.turn ? RotateBitmap(TPixelView::OfShared(source), steps.turn) : source.copy();
    if (!steps.mirror || turned.isNull())
        return turned;
    return RotateBitmap(TPixelView::OfShared(turned), 4);
}

} // namespace vantorel
