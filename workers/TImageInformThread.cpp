// The rotate-button previews.
#include "TImageInformThread.h"

#include "Bitmap24.h"
#include "MainThreadCall.h"
#include "ResampleProc.h"
#include "RotateBitmap.h"
#include "TJPEGImage.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kKeyColour = 0xFFFDC5FE; // 0xFEC5FD in 0x00BBGGRR: red FD, green C5, blue FE
constexpr int kPreviewBox = 153;

} // namespace

TImageInformThread::TImageInformThread(TJPEGImage& image, int side, std::function<void(TImageInformThread&)> onReport)
    : m_image(image), m_side(std::max(3, side)), m_onReport(std::move(onReport)) {}

TImageInformThread::~TImageInformThread() {
    m_terminate = true;
    m_stopRequest = true;
    {
        // m_resumed is set under the mutex, so a worker between its predicate check and its wait
        // cannot miss the wake-up; the worker then sees m_terminate and leaves its loop.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resumed = true;
    }
    m_wake.notify_all();
    // Destroyed with its window: no other event may run meanwhile.
    vantorel::JoinWorker(*this);
}

// Keeps sizes that already fit, else scales the longer side to box and the other in proportion, at
// least 1: 400x200 into 153 gives 153x77 (76.5 rounded away from zero).
QSize TImageInformThread::FitIntoBox(QSize size, int box) {
    const int w = size.width(), h = size.height();
    if (w <= box && h <= box)
        return size;
    const auto scaled = [box](int other, int longer) {
        return std::max(1, static_cast<int>(std::lround(static_cast<double>(other) * box / longer)));
    };
    return w > h ? QSize(box, scaled(h, w)) : QSize(scaled(w, h), box);
}

void TImageInformThread::Resume() {
    m_stopRequest = false; // a new pass is wanted
    // The thread starts only once; after it has finished, a Resume only sets flags and notifies.
    if (!isRunning() && !isFinished())
        start(QThread::LowPriority);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resumed = true;
    }
    m_wake.notify_all();
}

// Blocks only while the preview resample runs. Events are handled meanwhile so the main thread
// stays responsive; the resample's callback sees m_stopRequest and ends it.
void TImageInformThread::StopPass() {
    m_stopRequest = true;
    while (m_busy && isRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        msleep(10);
    }
}

void TImageInformThread::run() {
    const vantorel::WorkerEndMark endMark(*this);
    while (!m_terminate) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // m_resumed is a flag, not a count, so several Resume calls before the worker wakes
            // merge into one pass.
            m_wake.wait(lock, [this] { return m_resumed; });
            m_resumed = false;
        }
        if (m_terminate)
            break;
        Pass();
    }
}

void TImageInformThread::Pass() {
    try {
        QImage source;
        // SourceBitmap runs on the main thread through a synchronous call.
        vantorel::CallOnMainThread([&] { source = m_image.SourceBitmap(); });
        // With no pixels, or a stop or terminate request, the owner is still told the pass ended,
        // and the thumbnails stay as they were.
        if (!vantorel::HasPixels(source) || m_stopRequest || m_terminate) {
            if (!m_terminate)
                vantorel::CallOnMainThread([this] {
                    if (!m_terminate)
                        m_onReport(*this);
                });
            return;
        }
        const QSize previewSize = FitIntoBox(source.size(), kPreviewBox);
        // One pixel is reserved on each side: with m_side 40 and a 400x200 source, inner is 38,
        // smallSize 38x19, and the rect is placed at (1, 10).
        const int inner = m_side - 2;
        const QSize smallSize = FitIntoBox(source.size(), inner);
        m_pictureRect =
            QRect(QPoint((inner - smallSize.width()) / 2 + 1, (inner - smallSize.height()) / 2 + 1), smallSize);
        m_preview = vantorel::MakeBitmap24(previewSize.width(), previewSize.height());
        m_small = vantorel::MakeBitmap24(smallSize.width(), smallSize.height());
        // Only the preview resample is marked busy; that is the part StopPass waits for.
        m_busy = true;
        vantorel::Resample(source, m_preview, 3, 256,
                           [this](float, bool& stop) { stop = m_stopRequest || m_terminate; });
        m_busy = false;
        // The small picture is scaled from the preview rather than from the source.
        if (!m_stopRequest && !m_terminate)
            vantorel::Resample(m_preview, m_small, 3, 256, {});
        if (m_terminate)
            return;
        // The destructor's JoinWorker still runs this queued call, so m_terminate is checked again
        // on the main thread.
        vantorel::CallOnMainThread([this] {
            if (m_terminate)
                return; // the owner is going
            // After a stop request, the old thumbnails are kept but the report is still sent.
            if (!m_stopRequest) {
                QImage picture(m_side, m_side, QImage::Format_RGB32);
                picture.fill(kKeyColour);
                {
                    QPainter painter(&picture);
                    painter.drawImage(m_pictureRect.topLeft(), m_small);
                    painter.setPen(Qt::white);
                    // The frame lies one pixel outside the picture's top and left edges.
                    painter.drawRect(m_pictureRect.adjusted(-1, -1, 0, 0));
                }
                const QImage bgr = vantorel::ToBitmap24(picture);
                const TPixelView view = TPixelView::OfShared(bgr);
                m_thumbnails = {vantorel::RotateBitmap(view, 2), vantorel::RotateBitmap(view, 1),
                                vantorel::RotateBitmap(view, 3)};
            }
            m_onReport(*this);
        });
    } catch (...) {
        // Resetting m_busy lets StopPass's loop end after a failed pass.
        m_busy = false;
        if (!m_terminate)
            vantorel::CallOnMainThread([this] {
                if (!m_terminate)
                    m_onReport(*this);
            });
    }
}
