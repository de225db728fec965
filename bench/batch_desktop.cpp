// The same 24 photographs through the desktop program's batch (background mode, started from the
// main window as "Batch Processing..." starts it) and through `vantorel-cli --jobs 2`, alternating,
// three rounds each; prints the median times and the ratio desktop / command line.
// Usage: bench_batch_desktop
#include "BenchSupport.h"

#include "BatchRun.h"
#include "SettingsStore.h"
#include "TJPEGImage.h"
#include "TMainForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// This is the number requested from CorpusPhotos; a smaller corpus yields fewer photos.
constexpr int kPhotos = 24;
// Each round runs both the desktop batch and the command line once.
constexpr int kRounds = 3;

// Answers nothing: the log of a finished batch is only counted.
class QuietDialogs : public vantorel::UserDialogs {
public:
    // Instead of showing the log window, this only records the error count, so nothing waits for a
    // user. The loop never resets Errors, so it holds the count from the latest call.
    void ShowBatchLog(QWidget*, int errorCount, int, int, const QStringList&) override { Errors = errorCount; }
    int Errors = 0;
};

// The timer covers the whole process, from start to exit. Merged channels let a single readAll
// show both output and errors on failure. The wait is capped at 1800000 ms (30 minutes); a
// timeout, crash or nonzero exit code returns -1.
double RunCli(const QString& cli, const QString& in, const QString& out) {
    QDir().mkpath(out);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        cli, {"--jobs", "2", "--set", "LumCompressionLevel=26", "--set", "ChromCompressionLevel=26", "-o", out, in});
    if (!process.waitForFinished(1800000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_batch_desktop: vantorel-cli failed:\n%s\n", process.readAll().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    // With no display and no platform chosen, this switches to the offscreen platform. It has to
    // happen before QApplication is constructed, and a platform set explicitly by the user is
    // respected.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QStringList photos = bench::CorpusPhotos(kPhotos);
    if (photos.isEmpty())
        return 0;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("in");
    QStringList sources;
    // Files are named with two zero-padded digits (00.jpg to 23.jpg); sources keeps the full paths
    // for StartBatch.
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = dir.filePath(QString("in/%1.jpg").arg(i, 2, 10, QChar('0')));
        QFile::copy(photos[i], name);
        sources << name;
    }
    std::printf("%lld photographs\n", static_cast<long long>(sources.size()));
    {
        // The profile text keeps 101 - level: "LumCompressionLevel=26" as vantorel-cli is given it.
        TJPEGImage profile;
        profile.Settings().LumCompressionLevel = 101 - 26;
        profile.Settings().ChromCompressionLevel = 101 - 26;
        profile.SaveProfileText(dir.filePath("bench.jcp").toStdString());
    }
    vantorel::SettingsStore store(dir.filePath("settings.ini"));
    auto dialogs = std::make_unique<QuietDialogs>();
    // The window takes ownership of dialogs, so the raw pointer is kept before the move to read
    // the error count afterwards.
    QuietDialogs* quiet = dialogs.get();
    vantorel::TMainForm window(store, std::move(dialogs));
    const QString cli = QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli";

    std::vector<double> desktop, command;
    for (int round = 0; round < kRounds; ++round) {
        const auto runDesktop = [&] {
            vantorel::TBatchProcOptions options;
            options.BatchProfile = dir.filePath("bench.jcp");
            // Each round gets its own destination folder; the trailing slash is part of the value.
            options.BatchDestFolder = dir.filePath(QString("desk%1/").arg(round));
            options.BatchSrcFolder = dir.filePath("in");
            options.BatchFNContOrig = true;
            options.BatchUIMode = 1; // background
            QElapsedTimer timer;
            timer.start();
            window.StartBatch(sources, options);
            // StartBatch returns before the batch ends. This loop sleeps on events until the
            // window's batch list empties, so the timer covers the whole batch.
            while (!window.Batches().empty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            desktop.push_back(timer.nsecsElapsed() / 1e9);
            if (quiet->Errors)
                std::fprintf(stderr, "bench_batch_desktop: %d files failed in the desktop batch\n", quiet->Errors);
        };
        const auto runCli = [&] {
            command.push_back(RunCli(cli, dir.filePath("in"), dir.filePath(QString("cli%1").arg(round))));
        };
        // Even rounds run the desktop first and odd rounds run vantorel-cli first, so neither
        // always finds the caches warmed by the other. With 3 rounds, the desktop goes first
        // twice.
        if (round % 2 == 0) {
            runDesktop();
            runCli();
        } else {
            runCli();
            runDesktop();
        }
        std::printf("round %d: desktop batch %.2f s, vantorel-cli --jobs 2 %.2f s\n", round + 1, desktop.back(),
                    command.back());
    }
    // The same work: the results of both should weigh the same.
    const auto bytes = [&dir](const QString& folder) {
        qint64 total = 0;
        for (const QFileInfo& f : QDir(dir.filePath(folder)).entryInfoList(QDir::Files))
            total += f.size();
        return total;
    };
    std::printf("results: desktop batch %lld bytes, vantorel-cli %lld bytes\n", static_cast<long long>(bytes("desk0")),
                static_cast<long long>(bytes("cli0")));
    const double ours = bench::Median(desktop), peer = bench::Median(command);
    std::printf("median: desktop batch %.2f s, vantorel-cli --jobs 2 %.2f s\n", ours, peer);
    std::printf("ratio desktop batch / vantorel-cli --jobs 2: %.3f\n", ours / peer);
    return 0;
}
