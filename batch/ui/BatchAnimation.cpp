// The animation strip of the batch progress window.
#include "BatchAnimation.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel {

namespace {

// The folder's size also fixes the widget's height (with kLift) and its minimum width, so the
// drawing always fits.
constexpr int kFolderWidth = 40;
constexpr int kFolderHeight = 30;
constexpr int kPictureSize = 24;
constexpr int kLift = 10; // how far the picture rises above its path half way

// The tab starts 5 pixels above the body and is 6 high, so the body, drawn after it, covers the
// tab's lower edge with its own outline.
void PaintFolder(QPainter& painter, const QRect& body) {
    const QColor fill(236, 196, 88);
    painter.setPen(fill.darker(160));
    painter.setBrush(fill.darker(115));
    const QRect tab(body.left(), body.top() - 5, body.width() / 2, 6);
    painter.drawRect(tab);
    painter.setBrush(fill);
    painter.drawRect(body);
}

// A sheet with a folded corner, for a program without an icon.
void PaintSheet(QPainter& painter, const QRect& box) {
    // The fold is a quarter of the width (6 pixels for the 24-pixel picture), and the sheet is
    // inset 3 pixels on each side.
    const int fold = box.width() / 4;
    QPainterPath sheet;
    sheet.moveTo(box.left() + 3, box.top());
    sheet.lineTo(box.right() - 3 - fold, box.top());
    sheet.lineTo(box.right() - 3, box.top() + fold);
    sheet.lineTo(box.right() - 3, box.bottom());
    sheet.lineTo(box.left() + 3, box.bottom());
    sheet.closeSubpath();
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    painter.setBrush(QColor(90, 140, 210));
    // A blue block below the fold stands for the picture on the sheet.
    painter.drawRect(box.left() + 6, box.top() + fold + 2, box.width() - 13, box.height() / 3);
}

} // namespace

BatchAnimation::BatchAnimation(QWidget* parent) : QWidget(parent) {
    setObjectName("BatchAnimation");
    // 30 + 10 + 14 = 54 pixels. The folders' top is then at 54 - 30 - 2 = 22, and at the peak the
    // picture's top is 22 - 12 - 10 = 0, exactly the widget's top edge.
    setFixedHeight(kFolderHeight + kLift + 14);
    // At least 160 pixels, so the two 40-pixel folders never overlap.
    setMinimumWidth(4 * kFolderWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BatchAnimation::SetPhase(double phase) {
    // The picture therefore never leaves the span between the folders; update() schedules a
    // repaint instead of painting at once.
    m_phase = std::clamp(phase, 0.0, 1.0);
    update();
}

void BatchAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = height() - kFolderHeight - 2;
    const QRect left(4, top, kFolderWidth, kFolderHeight);
    const QRect right(width() - 5 - kFolderWidth, top, kFolderWidth, kFolderHeight);
    PaintFolder(painter, left);
    PaintFolder(painter, right);

    const int startX = left.center().x() - kPictureSize / 2;
    const int endX = right.center().x() - kPictureSize / 2;
    // The picture moves linearly, from centred on the left folder at phase 0 to centred on the
    // right one at phase 1.
    const int x = startX + static_cast<int>(std::lround((endX - startX) * m_phase));
    // sin(pi * phase) is 0 at both ends and 1 at phase 0.5, so the picture lifts off, rises kLift
    // pixels at the midpoint and lands again.
    const int y = top - kPictureSize / 2 - static_cast<int>(std::lround(kLift * std::sin(std::numbers::pi * m_phase)));
    // The clamp keeps the picture from being drawn above the widget's top edge.
    const QRect box(x, std::max(0, y), kPictureSize, kPictureSize);
    const QIcon icon = QApplication::windowIcon();
    // The program's window icon serves as the picture; the drawn sheet appears only when no icon
    // is set.
    if (icon.isNull())
        PaintSheet(painter, box);
    else
        icon.paint(&painter, box);
}

} // namespace vantorel
