// The synchronous call of a worker onto the main thread, and the marks that show ThreadSanitizer
// the hand-overs Qt makes between threads.
#pragma once

#include <functional>

class QThread;

namespace vantorel {

// Runs `routine` on the thread of the application object and returns when it has run. Called on
// that thread itself, or without an application object, it runs at once. The main thread must be
// handling events (or waiting for the worker while handling them), or the worker waits. The call
// and its end travel through a standard mutex and condition variable, so that ThreadSanitizer sees
// the routine's effects ordered before and after the worker's.
void CallOnMainThread(const std::function<void()>& routine);

// Waits for the thread to end; on the main thread it handles events meanwhile, so that the
// worker's synchronous calls can run (a plain wait would deadlock on them). Marks the join.
void WaitForWorker(QThread& thread);
// The same for a waiter that must not handle other events (a destructor: a posted deletion of the
// object being destroyed must not run inside it): only the workers' pending synchronous calls run
// meanwhile. Marks the join.
void JoinWorker(QThread& thread);

// Qt waits for its threads and delivers their signals through futexes inside a library that is not
// built with ThreadSanitizer, so the sanitizer sees no order between a worker's last writes and the
// reads of whoever waited for it. A worker marks its end (the last thing its run does, or from a
// direct connection to `finished`), and the waiter marks the join once wait() has returned. Both
// do nothing outside ThreadSanitizer builds.
void MarkWorkerEnd(const QThread& thread);
void MarkWorkerJoined(const QThread& thread);

// Marks the end of the run it is declared in, however the run ends.
class WorkerEndMark {
public:
    explicit WorkerEndMark(const QThread& thread) : m_thread(thread) {}
    ~WorkerEndMark() { MarkWorkerEnd(m_thread); }
    WorkerEndMark(const WorkerEndMark&) = delete;
    WorkerEndMark& operator=(const WorkerEndMark&) = delete;

private:
    const QThread& m_thread;
};

} // namespace vantorel
