/*
 * A status line widget that paints a list of text runs, each in a normal or bold font and its own
 * colour, inside a raised or sunken frame. SetRuns replaces the runs and asks for a new size and a
 * repaint. sizeHint, Elided and paintEvent measure the runs the same way, so the layout, the tool
 * tip and the drawing agree on when the text is cut. When it is cut, paintEvent stops at the first
 * run that does not fit, and event shows the whole text in the tool tip.
 */
#include "StatusPanel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace vantorel {

namespace {
constexpr int kIndent = 20;     // the text's left margin when there is room
constexpr int kTightIndent = 6; // and when there is not
// Kept free at the right whichever indent is used.
constexpr int kRightMargin = 6;
} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {}

// updateGeometry is needed because sizeHint depends on the text's width, which the form's status
// layout reads.
void StatusPanel::SetRuns(std::vector<StatusRun> runs, bool raised) {
    m_runs = std::move(runs);
    m_raised = raised;
    updateGeometry();
    update();
}

// Each run is measured with the bold or normal metrics that paintEvent uses to draw it.
int StatusPanel::TextWidth() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics normalMetrics(font());
    const QFontMetrics boldMetrics(bold);
    int width = 0;
    for (const StatusRun& run : m_runs)
        width += (run.Bold ? boldMetrics : normalMetrics).horizontalAdvance(run.Text);
    return width;
}

// The hint asks for the roomy indent; 6 extra pixels of height leave space for the frame.
QSize StatusPanel::sizeHint() const {
    return {kIndent + TextWidth() + kRightMargin, fontMetrics().height() + 6};
}

// Uses the tight indent, the smallest margin paintEvent falls back to. Text that fits at 6 but not
// at 20 is therefore drawn at 6 and does not count as cut.
bool StatusPanel::Elided() const {
    return kTightIndent + TextWidth() + kRightMargin > width();
}

bool StatusPanel::event(QEvent* event) {
    // A text cut short is shown whole in the tool tip, above the panel's own tip.
    if (event->type() == QEvent::ToolTip && Elided()) {
        // simplified collapses the runs' padding, such as "  [" and trailing spaces, into single
        // spaces.
        QString text = PlainText(m_runs).simplified();
        if (!toolTip().isEmpty())
            text += '\n' + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        // Returning true keeps QWidget from showing the panel's own tip instead of the full text.
        return true;
    }
    return QWidget::event(event);
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = 1;
    frame.state |= m_raised ? QStyle::State_Raised : QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    const int textWidth = TextWidth();
    // The roomy indent is used only if the whole text plus both margins fits; otherwise the tight
    // one.
    int x = kIndent + textWidth + kRightMargin <= width() ? kIndent : kTightIndent;
    const int right = width() - kRightMargin;
    // Centres the text vertically; for example, a height of 22, ascent 13 and descent 3 give
    // baseline 16.
    const int baseline = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
    QFont normal = font();
    QFont bold = font();
    bold.setBold(true);
    // Decided once for the whole text: when it fits, no run is ever cut, even if a single run
    // looks tight.
    const bool elide = x + textWidth > right;
    for (const StatusRun& run : m_runs) {
        painter.setFont(run.Bold ? bold : normal);
        painter.setPen(run.Colour);
        const QFontMetrics metrics(painter.font());
        const int advance = metrics.horizontalAdvance(run.Text);
        const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        // A run is cut once it would reach into the room kept for an ellipsis at the right edge.
        if (elide && x + advance > right - ellipsis) {
            // The run that does not fit ends in an ellipsis (alone when nothing of it fits); what
            // follows is in the tool tip.
            const QString part = metrics.elidedText(run.Text, Qt::ElideRight, std::max(0, right - x));
            // When nothing of the run fits, a lone ellipsis is drawn at x, pulled left to end at
            // the right margin and never placed before 0.
            painter.drawText(part.isEmpty() ? std::max(0, std::min(x, right - ellipsis)) : x, baseline,
                             part.isEmpty() ? QString(QChar(0x2026)) : part);
            break;
        }
        painter.drawText(x, baseline, run.Text);
        // The next run starts where this one ends.
        x += advance;
    }
}

} // namespace vantorel
