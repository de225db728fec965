// The main window's tick.
#include "TExtTimer.h"

#include "MainThreadCall.h"
#include "MonotonicClock.h"

#include <cstdlib>

TExtTimer::TExtTimer(int intervalMs, std::function<void()> handler)
    : m_intervalMs(intervalMs), m_handler(std::move(handler)) {}

TExtTimer::~TExtTimer() {
    m_stop = true;
    // Handles events while waiting, so a handler call that run() has already posted can finish
    // instead of deadlocking the join.
    vantorel::WaitForWorker(*this);
}

void TExtTimer::run() {
    const vantorel::WorkerEndMark endMark(*this);
    long long last = vantorel::MonotonicMs();
    while (!m_stop) {
        msleep(10);
        const long long now = vantorel::MonotonicMs();
        // The check is strict: a gap exactly equal to intervalMs waits for the next 10 ms check.
        if (std::llabs(now - last) > m_intervalMs && !m_stop) {
            last = now;
            vantorel::CallOnMainThread(m_handler);
        }
    }
}
