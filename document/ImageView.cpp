/*
 * Paints the window's picture into a widget and hands mouse events and extra drawing to callbacks
 * that the owner sets. Each repaint draws only the exposed rectangle, read from the matching
 * rectangle of the picture. When a display conversion is set and the picture is BGR888, those
 * pixels are copied, shrunk to screen size when the view is smaller than the picture, and
 * converted before drawing. Any other picture is drawn directly.
 */
#include "ImageView.h"

#include "ColourProfile.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantorel {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // With opaque painting every exposed pixel must be painted, which is why a missing picture
    // still fills the area. Mouse tracking delivers moves even with no button pressed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ImageView::SetPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void ImageView::SetDisplayConversion(std::shared_ptr<const SrgbConversion> conversion) {
    if (conversion == m_conversion)
        return;
    m_conversion = std::move(conversion);
    update();
}

void ImageView::SetViewSize(QSize size) {
    if (size != this->size())
        setFixedSize(size);
    update();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (m_picture.isNull() || width() == 0 || height() == 0) {
        painter.fillRect(exposed, palette().window());
        return;
    }
    // The source rectangle of the exposed part, in picture pixels.
    const double sx = double(m_picture.width()) / width();
    const double sy = double(m_picture.height()) / height();
    const QRectF source(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx, exposed.height() * sy);
    if (m_conversion && m_picture.format() == QImage::Format_BGR888) {
        // The whole picture pixels under the exposed part, at most at the screen's size, converted.
        const QRect whole = source.toAlignedRect().intersected(m_picture.rect());
        const QRectF target(whole.x() / sx, whole.y() / sy, whole.width() / sx, whole.height() / sy);
        QImage part = m_picture.copy(whole);
        // Shrinking before the conversion keeps its work at the screen's pixel count. An enlarged
        // view converts the picture's own pixels and lets drawImage scale them.
        if (sx > 1 || sy > 1)
            part =
                part.scaled(std::max(1, int(std::ceil(target.width()))), std::max(1, int(std::ceil(target.height()))),
                            Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_conversion->Convert(part, 1);
        painter.fillRect(exposed, palette().window());
        painter.drawImage(target, part);
    } else {
        painter.drawImage(QRectF(exposed), m_picture, source);
    }
    if (PaintExtra) {
        painter.setClipRect(exposed);
        PaintExtra(painter);
    }
    if (OnPainted)
        OnPainted();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (OnMousePress)
        OnMousePress(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseRelease)
        OnMouseRelease(event);
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDoubleClick)
        OnDoubleClick(event);
}

} // namespace vantorel
