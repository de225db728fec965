#include "BatchRun.h"

#include "MainThreadCall.h"
#include "TBatchProgressForm.h"
#include "WebUpload.h"

#include <QFile>
#include <QThread>

namespace vantorel {

BatchRun::BatchRun(QStringList files, const TBatchProcOptions& options, const Preferences& preferences,
                   const ServiceAddresses& addresses)
    : m_process(std::move(files), options, preferences), m_addresses(addresses) {
    // The desktop batch works as the command line does: one picture per core at a time, the
    // results written in list order.
    m_process.Jobs = 0;
    m_progress.FileCount = m_process.FileCount();
    if (options.BatchToWeb) {
        m_webFolder = std::make_unique<QTemporaryDir>();
        m_process.Options.BatchDestFolder = m_webFolder->path() + "/";
        m_client = std::make_unique<HttpClient>();
        m_client->TotalTimeoutSeconds = preferences.UploadTimeout;
        m_sharingId = options.BatchWebID;
        m_galleryId = options.BatchWebGallery;
        m_process.OnFileDone = [this](const QString& source, const QString& result, const QString&,
                                      const PictureResult&) {
            if (!result.isEmpty())
                Upload(source, result);
        };
    }
    // The worker reports on its own thread; the figures are copied on the main thread.
    m_process.OnProgress = [this](const TBatchProcProgress& progress) {
        CallOnMainThread([this, &progress] {
            m_progress = progress;
            if (m_form)
                m_form->ShowProgress(m_progress);
            if (OnProgress)
                OnProgress();
        });
    };
}

BatchRun::~BatchRun() {
    // The worker's last reports may still arrive while it is joined: they reach nobody.
    OnProgress = nullptr;
    OnFinished = nullptr;
    m_form.reset();
    if (m_thread) {
        m_process.Terminate();
        JoinWorker(*m_thread);
    }
}

void BatchRun::Start() {
    if (Mode() == 0) {
        m_form = std::make_unique<TBatchProgressForm>();
        m_form->OnStop = [this] { Stop(); };
        m_form->ConfirmStop = [this] { return !ConfirmStop || ConfirmStop(); };
        m_form->ShowProgress(m_progress);
        m_form->show();
    }
    m_running = true;
    m_thread.reset(QThread::create([this] {
        const WorkerEndMark endMark(*QThread::currentThread());
        m_process.Execute();
    }));
    QObject::connect(
        m_thread.get(), &QThread::finished, &m_context, [this] { Ended(); }, Qt::QueuedConnection);
    m_thread->start(QThread::LowPriority);
}

void BatchRun::Stop() {
    m_process.Terminate();
    if (m_client)
        m_client->Cancel();
}

void BatchRun::Upload(const QString& source, const QString& result) {
    if (!m_webFolder->isValid()) {
        m_uploadErrors << source + ": Cannot create a temporary file";
        return;
    }
    QString text;
    // The first upload without a gallery creates one (and an account without an ID); the others
    // go into it. The result file is deleted by the upload.
    if (UploadToWeb(nullptr, result, m_client.get(), text, m_galleryId, m_sharingId, true, m_addresses))
        m_links << source + " --> " + text;
    else
        m_uploadErrors << source + ": " + text;
    QFile::remove(result);
}

QStringList BatchRun::LogLines() const {
    return m_process.ErrorList + m_uploadErrors + m_process.WarningList + m_links;
}

int BatchRun::LogErrors() const {
    return m_process.ErrorCount + static_cast<int>(m_uploadErrors.size());
}

bool BatchRun::MayClose() {
    if (!m_running || !m_form)
        return true;
    return m_form->MayClose();
}

void BatchRun::Ended() {
    m_thread->wait();
    MarkWorkerJoined(*m_thread);
    m_thread.reset();
    m_running = false;
    m_progress = m_process.Progress;
    if (m_form) {
        m_form->Finish();
        m_form->close();
    }
    if (OnFinished)
        OnFinished();
}

} // namespace vantorel
