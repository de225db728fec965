// A status line panel drawn from text runs (plain, bold, coloured), raised or lowered.
#pragma once

#include "StatusFigures.h"

#include <QWidget>

#include <vector>

namespace vantorel {

class StatusPanel : public QWidget {
public:
    explicit StatusPanel(QWidget* parent = nullptr);
    void SetRuns(std::vector<StatusRun> runs, bool raised);
    const std::vector<StatusRun>& Runs() const { return m_runs; }
    // The width the text needs with its margins.
    QSize sizeHint() const override;
    // Whether the text is cut short (the tool tip then shows it whole).
    bool Elided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int TextWidth() const;

    std::vector<StatusRun> m_runs;
    bool m_raised = false;
};

} // namespace vantorel
