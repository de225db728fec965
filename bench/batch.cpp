// A batch of 24 photographs through vantorel-cli with one and with two jobs and through a plain
// shell pipeline (two files at a time, djpeg | cjpeg -quality 75 -optimize), in turns, three
// rounds, medians; ImageMagick's `mogrify -quality 75` once for reference (whole-process times).
// Usage: bench_batch
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kPhotos = 24;

double Run(const QString& program, const QStringList& args) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(1800000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_batch: %s failed:\n%s\n", program.toLocal8Bit().constData(),
                     process.readAll().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string corpus = bench::CorpusDir();
    if (corpus.empty()) {
        std::printf("SKIPPED: no corpus folder beside the project\n");
        return 0;
    }
    QStringList photos;
    for (const char* folder : {"large", "medium"})
        for (const QString& name :
             QDir(QString::fromStdString(corpus + "/" + folder)).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            if (photos.size() < kPhotos)
                photos << QString::fromStdString(corpus + "/" + folder + "/") + name;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("in");
    QDir(dir.path()).mkdir("magick");
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = QString("%1.jpg").arg(i, 2, 10, QChar('0'));
        QFile::copy(photos[i], dir.filePath("in/" + name));
        QFile::copy(photos[i], dir.filePath("magick/" + name));
    }
    std::printf("%lld photographs\n", static_cast<long long>(photos.size()));
    const QString cli = QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli";
    // The peer: a plain shell pipeline, two files at a time, decode and re-encode at quality 75.
    const QString pipeline = QString("cd '%1' && ls in/*.jpg | xargs -P2 -I{} sh -c "
                                     "'djpeg \"$1\" | cjpeg -quality 75 -optimize > \"out$2/$(basename \"$1\")\"' "
                                     "sh {} %2")
                                 .arg(dir.path());
    std::vector<double> one, two, peer;
    for (int round = 0; round < 3; ++round) {
        // The order changes every round, so that no run always finds the caches warm.
        const auto runCli = [&](int jobs, std::vector<double>& times) {
            const QString out = QString("out%1-%2").arg(jobs).arg(round);
            QDir(dir.path()).mkdir(out);
            times.push_back(Run(cli, {"--jobs", QString::number(jobs), "--set", "LumCompressionLevel=26", "--set",
                                      "ChromCompressionLevel=26", "-o", dir.filePath(out), dir.filePath("in")}));
        };
        const auto runPeer = [&] {
            QDir(dir.path()).mkdir(QString("outp%1").arg(round));
            peer.push_back(Run("/bin/sh", {"-c", pipeline.arg(QString("p%1").arg(round))}));
        };
        std::vector<std::function<void()>> runs = {[&] { runCli(1, one); }, [&] { runCli(2, two); }, runPeer};
        std::rotate(runs.begin(), runs.begin() + round % 3, runs.end());
        for (const auto& run : runs)
            run();
    }
    const double t1 = bench::Median(one), t2 = bench::Median(two), tp = bench::Median(peer);
    std::printf("vantorel-cli --jobs 1: %.2f s\n", t1);
    std::printf("vantorel-cli --jobs 2: %.2f s\n", t2);
    std::printf("pipeline (xargs -P2 djpeg | cjpeg -quality 75 -optimize): %.2f s\n", tp);
    std::printf("speed-up of --jobs 2 over --jobs 1: %.2f\n", t1 / t2);
    const QString mogrify = QStandardPaths::findExecutable("mogrify");
    if (mogrify.isEmpty()) {
        std::printf("mogrify: ImageMagick not installed\n");
    } else {
        QStringList args{"-quality", "75"};
        for (const QString& f : QDir(dir.filePath("magick")).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            args << dir.filePath("magick/" + f);
        const double magick = Run(mogrify, args);
        std::printf("mogrify -quality 75: %.2f s\n", magick);
        std::printf("ratio vantorel-cli --jobs 2 / mogrify: %.3f\n", t2 / magick);
    }
    std::printf("ratio vantorel-cli --jobs 2 / pipeline: %.3f\n", t2 / tp);
    return 0;
}
