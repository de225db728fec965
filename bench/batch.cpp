// A batch of 24 photographs through vantorel-cli with one and with two jobs and through a plain
// shell pipeline (two files at a time, djpeg | cjpeg -quality 75 -optimize), in turns, three
// rounds, medians; ImageMagick's `mogrify -quality 75` once for reference (whole-process times).
// Peak memory: of the vantorel-cli process, and of the largest single process of the pipeline.
// Usage: bench_batch
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kPhotos = 24;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList photos = bench::CorpusPhotos(kPhotos);
    if (photos.isEmpty())
        return 0;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("in");
    QDir(dir.path()).mkdir("magick");
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = QString("%1.jpg").arg(i, 2, 10, QChar('0'));
        QFile::copy(photos[i], dir.filePath("in/" + name));
        QFile::copy(photos[i], dir.filePath("magick/" + name));
    }
    std::printf("%lld photographs\n", static_cast<long long>(photos.size()));
    // What the two workers may hold at once: twice the largest picture's 24-bit bitmap and its
    // coefficients (two chroma planes of a quarter size, 2 bytes each), and 64 MB.
    double largest = 0;
    for (const QString& photo : photos) {
        const QSize size = QImageReader(photo).size();
        const double w = (size.width() + 15) / 16 * 16.0, h = (size.height() + 15) / 16 * 16.0;
        largest = std::max(largest, size.width() * double(size.height()) * 3 + w * h * 1.5 * 2);
    }
    const double boundMb = (2 * largest + 64e6) / 1e6;
    const QString cli = QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli";
    // The peer: a plain shell pipeline, two files at a time, decode and re-encode at quality 75.
    const QString pipeline = QString("cd '%1' && ls in/*.jpg | xargs -P2 -I{} sh -c "
                                     "'djpeg \"$1\" | cjpeg -quality 75 -optimize > \"out$2/$(basename \"$1\")\"' "
                                     "sh {} %2")
                                 .arg(dir.path());
    std::vector<double> one, two, peer, oneKb, twoKb, peerKb;
    for (int round = 0; round < 3; ++round) {
        // The order changes every round, so that no run always finds the caches warm.
        const auto runCli = [&](int jobs, std::vector<double>& times, std::vector<double>& kb) {
            const QString out = QString("out%1-%2").arg(jobs).arg(round);
            QDir(dir.path()).mkdir(out);
            const bench::Measured m = bench::RunMeasured(
                {cli.toStdString(), "--jobs", std::to_string(jobs), "--set", "LumCompressionLevel=26", "--set",
                 "ChromCompressionLevel=26", "-o", dir.filePath(out).toStdString(), dir.filePath("in").toStdString()},
                "bench_batch");
            times.push_back(m.Seconds);
            kb.push_back(static_cast<double>(m.PeakKb));
        };
        const auto runPeer = [&] {
            QDir(dir.path()).mkdir(QString("outp%1").arg(round));
            const bench::Measured m = bench::RunMeasured(
                {"/bin/sh", "-c", pipeline.arg(QString("p%1").arg(round)).toStdString()}, "bench_batch");
            peer.push_back(m.Seconds);
            peerKb.push_back(static_cast<double>(m.PeakKb));
        };
        std::vector<std::function<void()>> runs = {[&] { runCli(1, one, oneKb); }, [&] { runCli(2, two, twoKb); },
                                                   runPeer};
        std::rotate(runs.begin(), runs.begin() + round % 3, runs.end());
        for (const auto& run : runs)
            run();
    }
    const double t1 = bench::Median(one), t2 = bench::Median(two), tp = bench::Median(peer);
    const auto mb = [](const std::vector<double>& kb) { return bench::Median(kb) * 1024 / 1e6; };
    std::printf("vantorel-cli --jobs 1: %.2f s, peak %.0f MB\n", t1, mb(oneKb));
    std::printf("vantorel-cli --jobs 2: %.2f s, peak %.0f MB\n", t2, mb(twoKb));
    std::printf("pipeline (xargs -P2 djpeg | cjpeg -quality 75 -optimize): %.2f s, peak %.0f MB per process\n", tp,
                mb(peerKb));
    std::printf("speed-up of --jobs 2 over --jobs 1: %.2f\n", t1 / t2);
    std::printf("memory bound for two workers (2 x (bitmap + coefficients) + 64 MB): %.0f MB\n", boundMb);
    const QString mogrify = QStandardPaths::findExecutable("mogrify");
    if (mogrify.isEmpty()) {
        std::printf("mogrify: ImageMagick not installed\n");
    } else {
        QStringList args{"-quality", "75"};
        for (const QString& f : QDir(dir.filePath("magick")).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            args << dir.filePath("magick/" + f);
        std::vector<std::string> command{mogrify.toStdString()};
        for (const QString& a : args)
            command.push_back(a.toStdString());
        const double magick = bench::RunMeasured(command, "bench_batch").Seconds;
        std::printf("mogrify -quality 75: %.2f s\n", magick);
        std::printf("ratio vantorel-cli --jobs 2 / mogrify: %.3f\n", t2 / magick);
    }
    std::printf("ratio vantorel-cli --jobs 2 / pipeline: %.3f\n", t2 / tp);
    return 0;
}
