// The synchronous call of a worker onto the main thread.
#include "MainThreadCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define VANTOREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTOREL_TSAN 1
#endif
#endif

#if VANTOREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace vantorel {

namespace {

// One routine waiting for the main thread.
struct PendingCall {
    const std::function<void()>* Routine = nullptr;
    bool Done = false;
};

// The calls waiting for the main thread. Static storage, so that no thread's construction of them
// needs ordering.
std::mutex g_mutex;
std::condition_variable g_done;
std::deque<PendingCall*> g_queue;

// The object on the main thread that runs the calls. The event that wakes it is created before the
// worker releases the queue's mutex, and the main thread takes the mutex before it reads the event
// (and before Qt deletes it), so even that allocation is ordered for the sanitizer.
class MainThreadCalls : public QObject {
public:
    static constexpr QEvent::Type kRunCalls = QEvent::User;

    static MainThreadCalls& Instance(QCoreApplication* app) {
        static std::once_flag once;
        static MainThreadCalls* calls = nullptr;
        std::call_once(once, [app] {
            calls = new MainThreadCalls;
            calls->moveToThread(app->thread()); // kept for the life of the process
        });
        return *calls;
    }

    void Call(const std::function<void()>& routine) {
        PendingCall call{&routine, false};
        QEvent* wake = new QEvent(kRunCalls);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_queue.push_back(&call);
        }
        QCoreApplication::postEvent(this, wake);
        std::unique_lock<std::mutex> lock(g_mutex);
        g_done.wait(lock, [&call] { return call.Done; });
    }

    bool event(QEvent* e) override {
        {
            const std::lock_guard<std::mutex> lock(g_mutex); // orders the event after its sender
        }
        if (e->type() != kRunCalls)
            return QObject::event(e);
        RunPending();
        return true;
    }
    // Runs the queued calls (on the main thread); their wake-up events then find the queue empty.
    static void RunPending() {
        for (;;) {
            PendingCall* call = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (g_queue.empty())
                    return;
                call = g_queue.front();
                g_queue.pop_front();
            }
            (*call->Routine)();
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                call->Done = true;
            }
            g_done.notify_all();
        }
    }
};

} // namespace

void CallOnMainThread(const std::function<void()>& routine) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        routine();
        return;
    }
    MainThreadCalls::Instance(app).Call(routine);
}

void JoinWorker(QThread& thread) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        thread.wait();
    } else {
        while (!thread.wait(5))
            MainThreadCalls::RunPending();
    }
    MarkWorkerJoined(thread);
}

void WaitForWorker(QThread& thread) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        thread.wait();
    } else {
        while (!thread.wait(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    MarkWorkerJoined(thread);
}

#if VANTOREL_TSAN
void MarkWorkerEnd(const QThread& thread) {
    __tsan_release(const_cast<QThread*>(&thread));
}
void MarkWorkerJoined(const QThread& thread) {
    __tsan_acquire(const_cast<QThread*>(&thread));
}
#else
void MarkWorkerEnd(const QThread&) {}
void MarkWorkerJoined(const QThread&) {}
#endif

} // namespace vantorel
