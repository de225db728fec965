#include "BatchRun.h"

#include "MainThreadCall.h"
#include "TBatchProgressForm.h"

#include <QThread>

namespace vantorel {

BatchRun::BatchRun(QStringList files, const TBatchProcOptions& options, const Preferences& preferences)
    : m_process(std::move(files), options, preferences) {
    // The desktop batch works as the command line does: one picture per core at a time, the
    // results written in list order.
    m_process.Jobs = 0;
    m_progress.FileCount = m_process.FileCount();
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
