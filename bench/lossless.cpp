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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRounds = 5;

struct Measured {
    double Seconds = -1;
    long PeakKb = 0;
};

// Runs the program with its output to `output` (or /dev/null), and measures its wall time and peak
// resident memory.
Measured RunMeasured(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_lossless: %s failed\n", args[0].c_str());
        return {};
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return {static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::string photo;
    if (argc > 1) {
        photo = argv[1];
    } else {
        const std::string corpus = bench::CorpusDir();
        if (corpus.empty()) {
            std::printf("SKIPPED: no corpus folder beside the project\n");
            return 0;
        }
        const std::string largest = corpus + "/large/Infinite-Sea_by_Aury88.jpg";
        photo = dir.filePath("photo20mp.jpg").toStdString();
        // 5472 x 3648: a 20 MP camera's picture, quality 92 with 2x2 chroma.
        const QString convert = QStandardPaths::findExecutable("convert");
        if (convert.isEmpty() || RunMeasured({convert.toStdString(), largest, "-resize", "5472x3648!", "-quality", "92",
                                              "-sampling-factor", "2x2", photo})
                                         .Seconds < 0)
            photo = largest;
    }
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
            const Measured m = RunMeasured({cli, "--mode", "lossless", "-o", dir.filePath(out).toStdString(), photo});
            ourTimes.push_back(m.Seconds);
            ourMemory.push_back(static_cast<double>(m.PeakKb));
        };
        const auto runPeer = [&] {
            const Measured m = RunMeasured({jpegtran.toStdString(), "-copy", "all", "-optimize", photo},
                                           dir.filePath("peer.jpg").toStdString());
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
