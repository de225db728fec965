// Gallery-list workers outliving their dialog.
#include "DetachedGalleryLists.h"

#include "TGetGalListProcess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace vantorel {

namespace {

constexpr int kPollMs = 50;

std::vector<std::unique_ptr<TGetGalListProcess>>& Running() {
    static std::vector<std::unique_ptr<TGetGalListProcess>> workers;
    return workers;
}

int g_pending = 0;

// Frees the workers whose request has ended. Their thread then only has its posted call left (or
// none, when it saw the detached handler); joining it first and then posting the deletion to the
// same receiver puts the deletion after that call in the application's event queue.
void Sweep() {
    auto& workers = Running();
    for (auto it = workers.begin(); it != workers.end();) {
        if ((*it)->State() == 1) {
            ++it;
            continue;
        }
        (*it)->Wait();
        TGetGalListProcess* ended = it->release();
        it = workers.erase(it);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [ended] {
                delete ended;
                --g_pending;
            },
            Qt::QueuedConnection);
    }
}

QTimer& SweepTimer() {
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(kPollMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            Sweep();
            if (Running().empty())
                timer->stop();
        });
    }
    return *timer;
}

} // namespace

void DetachedGalleryLists::Keep(std::unique_ptr<TGetGalListProcess> worker) {
    if (!worker)
        return;
    Q_ASSERT_X(QCoreApplication::instance(), "DetachedGalleryLists::Keep", "needs a running Qt application");
    worker->Detach();
    ++g_pending;
    Running().push_back(std::move(worker));
    Sweep(); // an ended worker goes at once
    if (!Running().empty())
        SweepTimer().start();
}

int DetachedGalleryLists::Pending() {
    return g_pending;
}

} // namespace vantorel
