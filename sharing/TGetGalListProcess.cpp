// The gallery-list worker.
#include "TGetGalListProcess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vantorel {

TGetGalListProcess::TGetGalListProcess(const QString& sharingId, const ServiceAddresses& addresses, EndHandler onEnd)
    : m_sharingId(sharingId), m_addresses(addresses), m_client(std::make_unique<HttpClient>()),
      m_onEnd(std::move(onEnd)) {
    // Started in the body, so every member the thread reads is already constructed.
    m_thread = std::thread([this] { Run(); });
}

TGetGalListProcess::~TGetGalListProcess() {
    // Detach first so a handler not yet taken is never called, then join; clearing the shared flag
    // afterwards makes an end call already queued to the main thread return without touching this
    // object.
    Detach();
    Wait();
    *m_alive = false;
}

QString TGetGalListProcess::ResultText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

void TGetGalListProcess::Detach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onEnd = nullptr;
}

void TGetGalListProcess::Wait() {
    // Skips the join when called from the worker thread itself, where a join cannot succeed.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void TGetGalListProcess::Run() {
    QByteArray bytes;
    QString error;
    const bool ok = m_client->Get(m_addresses.SharingScript() + "?cmd=gl&upld=1&uid=" + m_sharingId, bytes, error);
    // A failed request leaves the answer empty; ParseGalleryList then finds no "OK!" and yields
    // code 0's message with state 3, so the client's own error text is not shown.
    const QString answer = ok ? QString::fromLatin1(bytes) : QString();
    QString result;
    const int state = ParseGalleryList(answer, result);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_state = state;
    }
    EndHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock so a Detach from another thread cannot clear it mid-call.
        handler = m_onEnd;
    }
    if (!handler)
        return;
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(
            app,
            // The worker may be destroyed (on the main thread) before this call runs there: the
            // flag, owned jointly, tells.
            [this, alive = m_alive] {
                if (!*alive)
                    return;
                EndHandler h;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Read again on the main thread, so a Detach made after the call was queued is
                    // still honoured.
                    h = m_onEnd;
                }
                if (h)
                    h(*this);
            },
            Qt::QueuedConnection);
    else
        handler(*this);
}

} // namespace vantorel
