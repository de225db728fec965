// One batch started from the main window in a mode without image windows (a progress window, the
// background, or a minimised main window): the worker on a thread of its own, its progress brought
// to the main thread, and its progress window.
#pragma once

#include "Preferences.h"
#include "TBatchProcOptions.h"
#include "TBatchProcess.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;
class QWidget;

namespace vantorel {

class TBatchProgressForm;

class BatchRun {
public:
    BatchRun(QStringList files, const TBatchProcOptions& options, const Preferences& preferences);
    // Stops the run (after the files in work) and waits for it.
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Starts the worker; in mode 0 the progress window shows (owned by this run).
    void Start();
    int Mode() const { return m_process.Options.BatchUIMode; }
    bool Running() const { return m_running; }
    // The overall percentage of the run, as the main thread last heard it.
    int Percent() const { return m_progress.Percent; }
    const TBatchProcProgress& Progress() const { return m_progress; }
    // After the end: the worker's figures.
    const TBatchProcess& Process() const { return m_process; }
    // Asks the run to stop after the files in work.
    void Stop();
    // The main window's close query: the progress window is asked (a run may be stopped there); a
    // run without one may close. False keeps the main window open.
    bool MayClose();
    TBatchProgressForm* ProgressForm() const { return m_form.get(); }

    // Called on the main thread: after each file, and once when the worker has ended.
    std::function<void()> OnProgress;
    std::function<void()> OnFinished;
    // The question the progress window asks before it stops a running batch.
    std::function<bool()> ConfirmStop;

private:
    void Ended();

    QObject m_context; // receives the worker's end on the main thread; goes last
    TBatchProcess m_process;
    TBatchProcProgress m_progress;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<TBatchProgressForm> m_form;
    bool m_running = false;
};

} // namespace vantorel
