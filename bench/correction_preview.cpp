// The correction view of the desktop program: the time from a change of the brightness slider to
// the painted preview of a photograph, against the engine's ApplyModification of the same entry
// alone (into a new bitmap, as a preview gets), in the same process on the offscreen platform,
// alternating. The window waits 50 ms after a change before it starts the preview; the ratio
// takes that delay off. It also reports the longest time the main thread did not handle events.
// Usage: bench_correction_preview [photo.jpg]
#include "BenchSupport.h"

#include "CorrectionPanel.h"
#include "SettingsStore.h"
#include "TJPEGImage.h"
#include "TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// This is an odd count, so each median is a single middle run.
constexpr int kRuns = 9;
constexpr const char* kDefaultPhoto = "large/Painting-Colors_by__herobrine7gamer.jpg";
// It is subtracted in the last ratio only; the value is not read from the window.
constexpr double kDelaySeconds = 0.050;

} // namespace

int main(int argc, char** argv) {
    // The path is resolved before QApplication, so a missing corpus skips without starting Qt.
    const std::string path = bench::PhotoPath(argc, argv, kDefaultPhoto);
    if (path.empty())
        return 0;
    // Unlike a desktop run, the offscreen platform is forced even when a display exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("VANTOREL_SETTINGS", dir.filePath("settings.ini").toLocal8Bit());
    vantorel::SettingsStore store(dir.filePath("settings.ini"));
    vantorel::TMainForm form(store, std::make_unique<vantorel::UserDialogs>());
    form.resize(1400, 1000);
    form.show();
    QCoreApplication::processEvents();

    vantorel::TImageForm* window = form.CreateImageWindowFromFile(QString::fromStdString(path), false);
    vantorel::ImageDocument& doc = window->Document();
    QElapsedTimer limit;
    limit.start();
    // This waits until the document is idle, no longer New and holds a result. The 120 s limit is
    // shared with the next wait, because limit is never restarted.
    while ((doc.Busy() || doc.New() || doc.ResultSize() == 0) && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (doc.ResultSize() == 0) {
        std::fprintf(stderr, "bench_correction_preview: %s was not compressed\n", path.c_str());
        return 1;
    }
    // Opening the brightness correction queues its own work. Waiting until it settles means the
    // measured slider change starts from an idle document.
    form.Action("ModifyBrightAction")->trigger();
    while ((doc.Busy() || doc.ChangeCounter() > 0) && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QImage source = doc.SourceBitmap();
    const double mp = source.width() * static_cast<double>(source.height()) / 1e6;

    // A separate engine fed the same source bitmap measures ApplyModification without the window.
    TJPEGImage engine;
    engine.SetSource(source);
    auto& slider = *form.CorrPanel().Slider(vantorel::CorrectionPanel::kBrightness).Slider;

    std::vector<double> previews, starts, finishes, alone;
    double longestStall = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Values run 20, 22, ... 36, so every setValue differs from the run before it.
        const int value = 20 + 2 * run;
        // The pending entry is reset before it is filled, so no field left from an earlier run
        // leaks in.
        const auto measureAlone = [&] {
            vantorel::ModificationEntry& entry = engine.Modifications().Pending();
            entry = {};
            entry.ModifyType = 1;
            entry.Value1_ = value;
            QElapsedTimer clock;
            clock.start();
            engine.SetDecodedBitmap(QImage());
            engine.Modifications().ApplyModification(0);
            alone.push_back(clock.nsecsElapsed() / 1e9);
        };
        // On odd runs the standalone measurement comes before the preview, and on even runs after
        // it, so neither side always runs second.
        if (run % 2 == 1)
            measureAlone();

        bool painted = false;
        double startedAt = -1;
        double finishedAt = -1;
        // A job counts as started once JobsStarted differs from this snapshot.
        const int jobs = doc.JobsStarted();
        QElapsedTimer clock;
        QElapsedTimer beat;
        double stall = 0;
        // Every 2 ms timeout records the gap since the previous one, so the largest gap is the
        // longest time the event loop went unserved. For example, timeouts at 0, 2 and 42 ms give
        // a stall of 0.040 s.
        QTimer heartbeat;
        heartbeat.setInterval(2);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            stall = std::max(stall, beat.nsecsElapsed() / 1e9);
            beat.restart();
        });
        // Only a paint after the job started, with the document idle and no change pending,
        // counts. Repaints of the old result in between are ignored.
        window->ResultView().OnPainted = [&] {
            if (!painted && startedAt >= 0 && !doc.Busy() && doc.ChangeCounter() == 0) {
                previews.push_back(clock.nsecsElapsed() / 1e9);
                painted = true;
            }
        };
        beat.start();
        heartbeat.start();
        clock.start();
        slider.setValue(value);
        // Each run may take up to 60 s. Start and finish are polled once per iteration, so their
        // resolution is about one processEvents call.
        while (!painted && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (startedAt < 0 && doc.JobsStarted() != jobs)
                startedAt = clock.nsecsElapsed() / 1e9;
            if (startedAt >= 0 && finishedAt < 0 && !doc.Busy())
                finishedAt = clock.nsecsElapsed() / 1e9;
        }
        heartbeat.stop();
        // The callback captures this iteration's locals by reference, so it is cleared before they
        // go out of scope.
        window->ResultView().OnPainted = nullptr;
        if (!painted) {
            std::fprintf(stderr, "bench_correction_preview: the preview was not painted\n");
            return 1;
        }
        starts.push_back(startedAt);
        // If the job's end was not seen before the paint, the paint time stands in for it.
        finishes.push_back(finishedAt >= 0 ? finishedAt : previews.back());
        longestStall = std::max(longestStall, stall);
        if (run % 2 == 0)
            measureAlone();
    }
    doc.Saved = true;
    // The share of the painting: one repaint of the result view alone.
    const double repaint = bench::MedianSeconds(5, [&] { window->ResultView().repaint(); });

    const double preview = bench::Median(previews);
    const double start = bench::Median(starts);
    const double peer = bench::Median(alone);
    std::printf("bench_correction_preview: %s, %dx%d (%.1f MP), brightness, medians of %d alternating runs\n",
                path.c_str(), source.width(), source.height(), mp, kRuns);
    std::printf("slider change to painted preview: %.1f ms (the job started after %.1f ms, ended after %.1f ms)\n",
                preview * 1e3, start * 1e3, bench::Median(finishes) * 1e3);
    std::printf("ApplyModification alone: %.1f ms; one repaint of the result view: %.1f ms\n", peer * 1e3,
                repaint * 1e3);
    std::printf("longest main-thread stall: %.1f ms\n", longestStall * 1e3);
    // This excludes the wait before the job starts. For example, a 180 ms preview, a 60 ms start
    // and 100 ms alone give 1.20.
    std::printf("job start to painted preview / alone: %.2f\n", (preview - start) / peer);
    std::printf("ratio (preview - 50 ms delay) / alone: %.2f\n", (preview - kDelaySeconds) / peer);
    return 0;
}
