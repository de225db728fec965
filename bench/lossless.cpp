// The Lossless mode against the coefficient copy it is: `vantorel-cli --mode lossless` and
// `jpegtran -copy all -optimize` on the same 20 MP photograph (made from the corpus's largest at the
// start), whole processes, alternating, five rounds; median times and peak memory, ratio last.
// Usage: bench_lossless [photo.jpg]
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::string photo;
    if (argc > 1)
        photo = argv[1];
    else if ((photo = bench::Camera20MpPhoto(dir.path(), "bench_lossless")).empty())
        return 0;
    const QString jpegtran = QStandardPaths::findExecutable("jpegtran");
    if (jpegtran.isEmpty()) {
        std::printf("SKIPPED: jpegtran is not installed\n");
        return 0;
    }
    const std::string cli = (QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli").toStdString();
    std::printf("photo: %s (%lld bytes)\n", photo.c_str(),
                static_cast<long long>(QFileInfo(QString::fromStdString(photo)).size()));
    std::vector<double> ourTimes, peerTimes;
    std::vector<double> ourMemory, peerMemory;
    for (int round = 0; round < kRounds; ++round) {
        const auto runOurs = [&] {
            // A folder per round: an earlier result is not replaced.
            const QString out = QString("ours%1").arg(round);
            QDir(dir.path()).mkdir(out);
            const bench::Measured m = bench::RunMeasured(
                {cli, "--mode", "lossless", "-o", dir.filePath(out).toStdString(), photo}, "bench_lossless");
            ourTimes.push_back(m.Seconds);
            ourMemory.push_back(static_cast<double>(m.PeakKb));
        };
        const auto runPeer = [&] {
            const bench::Measured m = bench::RunMeasured({jpegtran.toStdString(), "-copy", "all", "-optimize", photo},
                                                         "bench_lossless", dir.filePath("peer.jpg").toStdString());
            peerTimes.push_back(m.Seconds);
            peerMemory.push_back(static_cast<double>(m.PeakKb));
        };
        if (round % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }
    const double ourTime = bench::Median(ourTimes), peerTime = bench::Median(peerTimes);
    const double ourPeak = bench::Median(ourMemory) / 1024, peerPeak = bench::Median(peerMemory) / 1024;
    std::printf("vantorel-cli --mode lossless: %.3f s, peak %.1f MB\n", ourTime, ourPeak);
    std::printf("jpegtran -copy all -optimize: %.3f s, peak %.1f MB\n", peerTime, peerPeak);
    std::printf("memory over jpegtran: %.1f MB\n", ourPeak - peerPeak);
    std::printf("ratio vantorel-cli lossless / jpegtran: %.3f\n", ourTime / peerTime);
    return 0;
}
