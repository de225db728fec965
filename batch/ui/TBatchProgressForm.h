// The progress window of a batch run without user interaction: what file goes where, the times and
// the counts, and a Stop button.
#pragma once

#include "TBatchProcess.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace vantorel {

class BatchAnimation;

// A top-level tool window of the main thread. It only listens: the run's progress reaches it
// through queued calls of ShowProgress; it never reads the run's own data.
class TBatchProgressForm : public QWidget {
public:
    // The elapsed time counts from here.
    explicit TBatchProgressForm(QWidget* parent = nullptr);

    // Shows what the run has reached; called on the main thread only.
    void ShowProgress(const TBatchProcProgress& progress);
    // The run ended: the window may close without asking.
    void Finish();
    // The close query: true when the window may close (not running, or stopping confirmed: OnStop
    // is then called, once).
    bool MayClose();

    // The Stop button, or a confirmed close while running.
    std::function<void()> OnStop;
    // Asked when the window is closed while the run goes on; true = stop. Default: a message box.
    std::function<bool()> ConfirmStop;

    // The texts shown: "3 file(s) of 12"; the elapsed time ("0" at first, then "m:ss" or "h:mm:ss");
    // the estimate of the time left ("?" until a file is done).
    QString CountText() const;
    QString ElapsedText() const;
    QString EstimateText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Tick();
    void ShowTimes(int done, int count);

    QElapsedTimer m_clock;
    QTimer* m_ticker = nullptr;
    bool m_running = true;
    bool m_stopAsked = false;
    int m_done = 0;
    int m_count = 0;
    BatchAnimation* m_animation = nullptr;
    QLabel* m_sourceFolder = nullptr;
    QLabel* m_sourceName = nullptr;
    QLabel* m_resultFolder = nullptr;
    QLabel* m_resultName = nullptr;
    QProgressBar* m_fileBar = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_processed = nullptr;
    QProgressBar* m_totalBar = nullptr;
};

} // namespace vantorel
