// The compression and modification worker.
#include "TJPEGEngine.h"

#include "EngineError.h"
#include "MainThreadCall.h"
#include "TJPEGImage.h"

TJPEGEngine::TJPEGEngine(TJPEGImage& image, int job, ProgressHandler onProgress)
    : m_image(image), m_job(job), m_onProgress(std::move(onProgress)) {
    // Runs on the worker inside the engine's work. Throwing is the only way to stop compression
    // early, and it happens only on a running-stage report; m_aborted then silences any later
    // reports.
    m_image.OnProgress = [this](const vantorel::ProgressEvent& event) {
        if (m_aborted)
            return;
        if (m_terminate && event.Stage == vantorel::ProgressStage::kRunning && m_phase == kCompressing) {
            m_aborted = true;
            throw vantorel::OperationAborted();
        }
        m_percent = event.Percent;
        if (m_onProgress) {
            // The values are captured before the synchronous call, so the main thread sees the
            // values of this report.
            const std::uint8_t phase = m_phase;
            const int percent = event.Percent;
            const int attempt = event.AttemptPercent;
            vantorel::CallOnMainThread([this, phase, percent, attempt] {
                m_shownAttempt = attempt;
                m_onProgress(*this, phase, percent);
            });
        }
    };
}

TJPEGEngine::~TJPEGEngine() {
    // The wait comes first: the callback captures this, so it is cleared only once the worker can
    // no longer call it.
    vantorel::WaitForWorker(*this);
    m_image.OnProgress = nullptr;
}

QThread::Priority TJPEGEngine::PriorityOf(int comprPriority) {
    // Values 2, 5, negatives and anything else unlisted give NormalPriority.
    switch (comprPriority) {
    case 0:
        return QThread::LowestPriority;
    case 1:
        return QThread::LowPriority;
    case 3:
        return QThread::HighPriority;
    case 4:
        return QThread::HighestPriority;
    default:
        return QThread::NormalPriority;
    }
}

void TJPEGEngine::run() {
    const vantorel::WorkerEndMark endMark(*this);
    m_image.EnterJobThread();
    // Every error is swallowed: the document reads the outcome from the engine object.
    try {
        if (m_job < 0) {
            m_phase = kCompressing;
            m_image.Compress();
            // A terminate request that comes after compression finishes skips decoding, and m_ssim
            // stays -1.
            if (!m_terminate) {
                m_phase = kDecoding;
                m_image.KeepBitmap = false;
                m_image.GetBitmap();
                try {
                    m_ssim = m_image.ResultSsim(m_image.Threads);
                } catch (const std::exception&) {
                    m_ssim = -1; // a result that decoded for display but not as luma has no figure
                }
            }
        } else {
            m_phase = kModifying;
            m_image.Modifications().ApplyModification(m_job);
        }
    } catch (const vantorel::OperationAborted&) {
        // Aborting leaves m_error empty, so an abort and a failure can be told apart.
        m_aborted = true;
    } catch (const std::exception& e) {
        m_error = e.what();
    } catch (...) {
        m_error = "unknown error";
    }
}
