/*
 * Draws the pictures of the main window's commands in code rather than loading image files. Each
 * action name maps to a function that paints on a 16-unit square. CommandPicture looks the name
 * up, renders the picture at 16 and 32 pixels, and adds a greyed, faint copy of each as the
 * disabled state. A name without a drawing gets a null icon, so its action can simply be left
 * without a picture.
 */
#include "CommandPictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace vantorel {

namespace {

// Every picture is drawn on a 16 × 16 grid and scaled for the large buttons.
using Drawing = std::function<void(QPainter&)>;

// Shared palette: ink for outlines, paper for fills, accent blue for highlights and red for
// warning marks such as the delete cross.
const QColor kInk(50, 50, 60);
const QColor kPaper(250, 250, 250);
const QColor kAccent(40, 100, 200);
const QColor kWarn(200, 40, 40);

QPen Ink(double width = 1.0) {
    // Square caps and mitre joins keep rectangle corners sharp instead of rounded.
    return QPen(kInk, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// A window frame with a title bar.
void Window(QPainter& p, const QRectF& r) {
    p.setPen(Ink());
    p.setBrush(kPaper);
    p.drawRect(r);
    // The bar starts at the outline's inner edge, 2 units tall: a frame at x 0.5 has its outline
    // cover 0 to 1, so the bar starts at 1 and leaves the outline unpainted.
    p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 0.5, 2), kAccent);
}

void Magnifier(QPainter& p) {
    p.setPen(Ink(1.2));
    p.setBrush(kPaper);
    // The lens centre is (6, 6) with radius 4.5; the zoom pictures draw their plus and minus
    // around that centre.
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(Ink(2.2));
    // The thicker handle runs from the lens edge toward the lower right corner.
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}

// The red cross of the delete commands, at the lower right.
void DeleteMark(QPainter& p) {
    // Drawn in the 8 to 14 square so it lies over the lower right of whatever the caller drew
    // first.
    p.setPen(QPen(kWarn, 2));
    p.drawLine(QPointF(8, 8), QPointF(14, 14));
    p.drawLine(QPointF(14, 8), QPointF(8, 14));
}

void Pane(QPainter& p, const QRectF& r, const QColor& fill) {
    p.setPen(Ink());
    p.setBrush(fill);
    p.drawRect(r);
}

const QHash<QString, Drawing>& Drawings() {
    // Built once on first use as a function-local static; keys are action object names, plus
    // ProfileItem and ProfileDefaultItem.
    static const QHash<QString, Drawing> drawings = {
        {"SelRectAction",
         [](QPainter& p) {
             // Coordinates ending in .5 put the 1-unit dashed line on whole pixels at 16 px, so it
             // stays sharp.
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             p.drawRect(QRectF(2.5, 3.5, 11, 9));
         }},
        {"SelElliptAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             p.drawEllipse(QRectF(1.5, 3.5, 13, 9));
         }},
        {"SelPolyAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             const QPointF corners[] = {{2.5, 12.5}, {5.5, 2.5}, {13.5, 5.5}, {10.5, 13.5}};
             p.drawPolygon(corners, 4);
         }},
        {"SelHideAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             p.drawRect(QRectF(2.5, 3.5, 11, 9));
             p.setPen(QPen(kWarn, 1.6));
             p.drawLine(QPointF(2, 14), QPointF(14, 2));
         }},
        {"SelDelAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             p.drawRect(QRectF(1.5, 1.5, 9, 7));
             DeleteMark(p);
         }},
        {"SelDelAllAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             // Two smaller dashed shapes, a rectangle and an ellipse, stand for all selections,
             // with the delete cross over them.
             p.drawRect(QRectF(0.5, 0.5, 7, 5));
             p.drawEllipse(QRectF(4.5, 3.5, 7, 5));
             DeleteMark(p);
         }},
        {"OptToolMoveAction",
         [](QPainter& p) {
             p.setPen(Ink(1.4));
             p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             // Ink-filled arrowheads sit at each end of the cross; each tip lies half a unit
             // inside the 16-unit square.
             p.setBrush(kInk);
             const QPointF up[] = {{8, 0.5}, {5.5, 3.5}, {10.5, 3.5}};
             const QPointF down[] = {{8, 15.5}, {5.5, 12.5}, {10.5, 12.5}};
             const QPointF left[] = {{0.5, 8}, {3.5, 5.5}, {3.5, 10.5}};
             const QPointF right[] = {{15.5, 8}, {12.5, 5.5}, {12.5, 10.5}};
             p.drawPolygon(up, 3);
             p.drawPolygon(down, 3);
             p.drawPolygon(left, 3);
             p.drawPolygon(right, 3);
         }},
        {"OptToolSelAction",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1, Qt::DashLine));
             p.drawRect(QRectF(1.5, 1.5, 9, 8));
             p.setPen(Ink());
             p.setBrush(kPaper);
             // Seven corners outline a pointer arrow, filled with paper so the dashed frame behind
             // it is hidden where they overlap.
             const QPointF arrow[] = {{7, 6}, {7, 15}, {9.5, 12.5}, {11.5, 15.5}, {13, 14.5}, {11, 11.5}, {14, 11.5}};
             p.drawPolygon(arrow, 7);
         }},
        {"OptToolZoomAction", [](QPainter& p) { Magnifier(p); }},
        {"ViewZoomInAction",
         [](QPainter& p) {
             Magnifier(p);
             p.setPen(QPen(kAccent, 1.4));
             p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
             p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
         }},
        {"ViewZoomOutAction",
         [](QPainter& p) {
             Magnifier(p);
             p.setPen(QPen(kAccent, 1.4));
             p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
         }},
        {"ViewActSizeAction",
         [](QPainter& p) {
             p.setPen(Ink());
             p.setBrush(kPaper);
             p.drawRect(QRectF(0.5, 2.5, 15, 11));
             QFont font = p.font();
             // Pixel size 8 is in grid units, so the text is 8 px tall at 16 px and 16 px at 32
             // px, because the painter's scale applies to fonts too.
             font.setPixelSize(8);
             font.setBold(true);
             p.setFont(font);
             p.setPen(kAccent);
             p.drawText(QRectF(0, 2, 16, 12), Qt::AlignCenter, "1:1");
         }},
        {"ViewZoomFitAction",
         [](QPainter& p) {
             p.setPen(Ink());
             p.drawRect(QRectF(0.5, 0.5, 15, 15));
             p.setBrush(kAccent);
             p.setPen(Qt::NoPen);
             // No pen, so the filled square stays 10 units wide with no outline.
             p.drawRect(QRectF(3, 3, 10, 10));
         }},
        {"ViewCenterAction",
         [](QPainter& p) {
             p.setPen(Ink());
             p.drawRect(QRectF(0.5, 0.5, 15, 15));
             p.setPen(QPen(kAccent, 1.4));
             p.drawLine(QPointF(8, 3), QPointF(8, 13));
             p.drawLine(QPointF(3, 8), QPointF(13, 8));
         }},
        {"ViewArrHorzAction",
         [](QPainter& p) {
             Pane(p, QRectF(0.5, 2.5, 7, 11), kPaper);
             Pane(p, QRectF(8.5, 2.5, 7, 11), QColor(200, 220, 245));
         }},
        {"ViewArrVertAction",
         [](QPainter& p) {
             Pane(p, QRectF(1.5, 0.5, 13, 7), kPaper);
             Pane(p, QRectF(1.5, 8.5, 13, 7), QColor(200, 220, 245));
         }},
        {"ViewArrResAction", [](QPainter& p) { Pane(p, QRectF(1.5, 2.5, 13, 11), QColor(200, 220, 245)); }},
        {"WindowCascadeAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 9, 8));
             Window(p, QRectF(3.5, 3.5, 9, 8));
             Window(p, QRectF(6.5, 6.5, 9, 8));
         }},
        {"WindowTileHorizontalAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 15, 7));
             Window(p, QRectF(0.5, 8.5, 15, 7));
         }},
        {"WindowTileVerticalAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 7, 15));
             Window(p, QRectF(8.5, 0.5, 7, 15));
         }},
        {"WindowMinimizeAllAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 15, 10));
             p.setPen(Ink(2));
             // Two short bars under the window stand for minimised windows.
             p.drawLine(QPointF(2, 14), QPointF(7, 14));
             p.drawLine(QPointF(9, 14), QPointF(14, 14));
         }},
        {"WindowFitAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 15, 15));
             p.setBrush(QColor(200, 220, 245));
             p.setPen(Ink());
             p.drawRect(QRectF(3.5, 5.5, 9, 7));
         }},
        {"WindowDuplAction",
         [](QPainter& p) {
             Window(p, QRectF(0.5, 0.5, 10, 9));
             Window(p, QRectF(5.5, 6.5, 10, 9));
         }},
        {"EditCopyAction",
         [](QPainter& p) {
             Pane(p, QRectF(1.5, 1.5, 8, 10), kPaper);
             Pane(p, QRectF(6.5, 4.5, 8, 10), kPaper);
         }},
        {"EditPasteAction",
         [](QPainter& p) {
             Pane(p, QRectF(2.5, 2.5, 11, 12), QColor(215, 190, 140));
             Pane(p, QRectF(5.5, 1.5, 5, 3), kInk);
             Pane(p, QRectF(6.5, 6.5, 8, 8), QColor(200, 220, 245));
         }},
        {"FileLoadProfileAction",
         [](QPainter& p) {
             Pane(p, QRectF(2.5, 0.5, 10, 14), kPaper);
             p.setPen(Ink());
             for (double y : {4.5, 7.5, 10.5})
                 p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
             p.setPen(QPen(kAccent, 1.8));
             p.drawLine(QPointF(9, 13), QPointF(15, 13));
             p.drawLine(QPointF(12, 10), QPointF(15, 13));
         }},
        {"ProfileItem",
         [](QPainter& p) {
             Pane(p, QRectF(3.5, 1.5, 9, 13), kPaper);
             p.setPen(Ink());
             for (double y : {5.5, 8.5, 11.5})
                 p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
         }},
        {"ProfileDefaultItem",
         [](QPainter& p) {
             Pane(p, QRectF(3.5, 1.5, 9, 13), kPaper);
             p.setPen(Ink());
             for (double y : {5.5, 8.5, 11.5})
                 p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
             p.setPen(Qt::NoPen);
             p.setBrush(kWarn);
             // The plain profile picture plus a red dot at the lower right.
             p.drawEllipse(QRectF(9.5, 9.5, 6, 6));
         }},
        {"FileSaveAsAction",
         [](QPainter& p) {
             Pane(p, QRectF(0.5, 0.5, 12, 12), kAccent);
             Pane(p, QRectF(3.5, 0.5, 6, 4), kPaper);
             p.setPen(QPen(kInk, 1.6));
             p.drawLine(QPointF(8, 15), QPointF(15, 8));
         }},
    };
    return drawings;
}

QPixmap Render(const Drawing& drawing, int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the 16-unit grid to the pixmap: at 32 px the factor is 2.0, so a 1-unit line becomes
    // 2 px wide.
    painter.scale(size / 16.0, size / 16.0);
    drawing(painter);
    return pixmap;
}

// The disabled look: grey and faint. The style's own disabled rendering keeps black as black, which
// leaves a picture drawn in ink looking enabled.
QPixmap Disabled(const QPixmap& picture) {
    // ARGB32 gives one unpremultiplied QRgb per pixel in each scan line, which the loop edits in
    // place.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The grey is squeezed into 128 to 213: black becomes 128, the ink (grey 51) 145,
            // white 213; alpha is cut to two fifths, 255 to 102.
            const int grey = 128 + qGray(row[x]) / 3;
            row[x] = qRgba(grey, grey, grey, qAlpha(row[x]) * 2 / 5);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

QIcon CommandPicture(const QString& actionName) {
    const auto it = Drawings().constFind(actionName);
    // An unknown name returns a null QIcon.
    if (it == Drawings().constEnd())
        return {};
    QIcon icon;
    // Both sizes are added so the icon holds a pixmap close to both the small and the large button
    // sizes.
    for (const int size : {16, 32}) {
        const QPixmap picture = Render(*it, size);
        icon.addPixmap(picture);
        // The disabled pixmaps are added explicitly, for the reason given above Disabled.
        icon.addPixmap(Disabled(picture), QIcon::Disabled);
    }
    return icon;
}

} // namespace vantorel
