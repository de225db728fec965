/*
 * A slider that paints a three-pixel bar in the highlight colour just beside its groove, between
 * two values. SetHighlight stores the range with from no larger than to and repaints only when it
 * changed; paintEvent draws the normal slider first, then the bar, and draws none for an empty
 * range or a disabled slider.
 */
#include "HighlightSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vantorel {

HighlightSlider::HighlightSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void HighlightSlider::SetHighlight(int from, int to) {
    if (from > to)
        std::swap(from, to);
    if (from == m_from && to == m_to)
        return;
    m_from = from;
    m_to = to;
    update();
}

void HighlightSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (m_from == m_to || !isEnabled())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Maps a value to the handle centre's offset along the groove: span is the groove length less
    // the handle length, plus half a handle. Example: groove 200, handle 20, range 0 to 100, value
    // 50: position 90 in a span of 180, plus 10, gives 100.
    const auto at = [&](int value) {
        const int span =
            orientation() == Qt::Horizontal ? groove.width() - handle.width() : groove.height() - handle.height();
        return QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown) +
               (orientation() == Qt::Horizontal ? handle.width() : handle.height()) / 2;
    };
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Highlight);
    if (orientation() == Qt::Horizontal) {
        const int a = groove.left() + at(m_from);
        const int b = groove.left() + at(m_to);
        painter.fillRect(
            QRect(QPoint(std::min(a, b), groove.bottom() + 2), QPoint(std::max(a, b), groove.bottom() + 4)), colour);
    } else {
        const int a = groove.top() + at(m_from);
        const int b = groove.top() + at(m_to);
        painter.fillRect(QRect(QPoint(groove.right() + 2, std::min(a, b)), QPoint(groove.right() + 4, std::max(a, b))),
                         colour);
    }
}

} // namespace vantorel
