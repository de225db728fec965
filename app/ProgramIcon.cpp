/*
 * Paints the program icon with QPainter into square images and gathers several sizes into one
 * QIcon. DrawProgramIcon draws on a 64-unit grid scaled to the requested size, so every size shows
 * the same picture: a blue rounded tile, a framed landscape, and an orange disc with two white
 * arrows pointing inward at the bottom right.
 */
#include "ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantorel {

QImage DrawProgramIcon(int size) {
    // The premultiplied ARGB image is first filled transparent, so the corners outside the rounded
    // tile stay see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale maps the 64-unit grid onto the image: size 16 gives 0.25, so the 60-unit tile
    // becomes 15 pixels wide.
    p.scale(size / 64.0, size / 64.0);

    // A tile of deep blue.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(38, 92, 160));
    tile.setColorAt(1, QColor(18, 48, 96));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // A photograph: white border, sky, sun and hills.
    const QRectF photo(10, 12, 40, 32);
    p.setBrush(Qt::white);
    p.drawRoundedRect(photo.adjusted(-3, -3, 3, 3), 2.5, 2.5);
    QLinearGradient sky(0, photo.top(), 0, photo.bottom());
    sky.setColorAt(0, QColor(120, 190, 240));
    sky.setColorAt(1, QColor(200, 230, 250));
    p.setBrush(sky);
    p.drawRect(photo);
    p.setBrush(QColor(255, 200, 40));
    p.drawEllipse(QPointF(40, 21), 4.5, 4.5);
    QPainterPath hills;
    hills.moveTo(photo.left(), photo.bottom());
    hills.lineTo(photo.left(), 36);
    hills.quadTo(20, 26, 30, 34);
    hills.quadTo(38, 28, photo.right(), 35);
    hills.lineTo(photo.right(), photo.bottom());
    hills.closeSubpath();
    p.setBrush(QColor(60, 150, 70));
    p.drawPath(hills);

    // The squeeze: two arrows pressing on a smaller file, bottom right.
    p.setBrush(QColor(245, 130, 32));
    p.drawEllipse(QPointF(47, 47), 13, 13);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(40, 40), QPointF(45, 45)}));
    p.drawPolyline(QPolygonF({QPointF(45, 40.5), QPointF(45, 45), QPointF(40.5, 45)}));
    p.drawPolyline(QPolygonF({QPointF(54, 54), QPointF(49, 49)}));
    p.drawPolyline(QPolygonF({QPointF(49, 53.5), QPointF(49, 49), QPointF(53.5, 49)}));
    // Painting is ended before the image is returned, while the painter still refers to it.
    p.end();
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn on its own rather than scaled from one image, so small sizes are
    // antialiased at their own resolution.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(size)));
    return icon;
}

} // namespace vantorel
