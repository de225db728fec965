// One batch started from the main window in a mode without image windows (a progress window, the
// background, or a minimised main window): the worker on a thread of its own, its progress brought
// to the main thread, and its progress window.
#pragma once

#include "HttpClient.h"
#include "Preferences.h"
#include "SharingProtocol.h"
#include "TBatchProcOptions.h"
#include "TBatchProcess.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QThread;
class QWidget;

namespace vantorel {

class TBatchProgressForm;

class BatchRun {
public:
    // A batch to the web (BatchToWeb) writes its results into a private temporary folder and
    // uploads each one, as it is written, to the sharing service at `addresses`; the gallery the
    // first upload creates or names takes the rest.
    BatchRun(QStringList files, const TBatchProcOptions& options, const Preferences& preferences,
             const ServiceAddresses& addresses = {});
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
    // After the end: the lines of the log window (the failed files, for a web batch the failed
    // uploads, the warnings of the files done, and a web batch's links) and the number of errors
    // among them.
    QStringList LogLines() const;
    int LogErrors() const;
    // A web batch: the sharing ID the uploads used (a new account's, when there was none).
    const QString& SharingId() const { return m_sharingId; }

    // Called on the main thread: after each file, and once when the worker has ended.
    std::function<void()> OnProgress;
    std::function<void()> OnFinished;
    // The question the progress window asks before it stops a running batch.
    std::function<bool()> ConfirmStop;

private:
    void Ended();
    void Upload(const QString& source, const QString& result);

    QObject m_context; // receives the worker's end on the main thread; goes last
    TBatchProcess m_process;
    TBatchProcProgress m_progress;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<TBatchProgressForm> m_form;
    bool m_running = false;
    // A web batch, touched on the worker's thread only while it runs.
    std::unique_ptr<QTemporaryDir> m_webFolder;
    std::unique_ptr<HttpClient> m_client;
    ServiceAddresses m_addresses;
    QString m_sharingId;
    QString m_galleryId;
    QStringList m_uploadErrors;
    QStringList m_links;
};

} // namespace vantorel
