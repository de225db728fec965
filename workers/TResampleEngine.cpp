// The resampling worker.
#include "TResampleEngine.h"

#include "EngineError.h"
#include "MainThreadCall.h"
#include "MonotonicClock.h"
#include "ResampleProc.h"
#include "Rounding.h"

TResampleEngine::TResampleEngine(QImage source, QImage destination, int method, int fidelity,
                                 ProgressHandler onProgress)
    : m_source(std::move(source)), m_destination(std::move(destination)), m_method(method), m_fidelity(fidelity),
      m_onProgress(std::move(onProgress)) {}

TResampleEngine::~TResampleEngine() {
    vantorel::WaitForWorker(*this);
}

void TResampleEngine::run() {
    const vantorel::WorkerEndMark endMark(*this);
    m_lastReportMs = 0;
    try {
        vantorel::Resample(m_source, m_destination, m_method, m_fidelity, [this](float fraction, bool&) {
            if (m_aborted)
                return;
            // m_aborted is set before the throw, so any later callback returns at once.
            if (m_terminate) {
                m_aborted = true;
                throw vantorel::OperationAborted();
            }
            const long long now = vantorel::MonotonicMs();
            // Reports are throttled: after one at 1000 ms, a callback at 1080 is skipped and one
            // at 1101 reports.
            if (now - m_lastReportMs <= 100)
                return;
            m_lastReportMs = now;
            m_percent = vantorel::RoundEven(fraction * 100.0);
            if (m_onProgress) {
                const int percent = m_percent;
                // Only the local copy is captured, so the handler gets the value of this report.
                vantorel::CallOnMainThread([this, percent] { m_onProgress(*this, 2, percent); });
            }
        });
    } catch (const vantorel::OperationAborted&) {
        m_aborted = true;
    } catch (...) {
        // Other failures only set m_failed; no message is kept.
        m_failed = true;
    }
}
