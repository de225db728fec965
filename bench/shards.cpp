// Sharding costs nothing: 24 photographs as one `vantorel-cli --jobs 2` run and as two shard tasks
// of `--jobs 1` side by side (`--shard 0/2` and `1/2` over the same list), and as eight shards run
// two at a time, in turns, three rounds, medians of whole-process wall times. The shards' results
// must be the single run's.
// Usage: bench_shards
#include "BenchSupport.h"
#include "InputList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kPhotos = 24;

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList photos = bench::CorpusPhotos(kPhotos);
    if (photos.isEmpty())
        return 0;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in/a");
    QDir(dir.path()).mkpath("in/b");
    QFile list(dir.filePath("list.txt"));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    double megapixels = 0;
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = QString("%1/%2.jpg").arg(i % 2 ? "a" : "b").arg(i, 2, 10, QChar('0'));
        QFile::copy(photos[i], dir.filePath("in/" + name));
        list.write((name + "\n").toUtf8());
        const QSize size = QImageReader(photos[i]).size();
        megapixels += size.width() * double(size.height()) / 1e6;
    }
    list.close();
    std::printf("%lld photographs, %.0f MP\n", static_cast<long long>(photos.size()), megapixels);
    const std::string cli = (QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli").toStdString();
    const std::string common = " --set LumCompressionLevel=26 --set ChromCompressionLevel=26 --files-from '" +
                               dir.filePath("list.txt").toStdString() + "' --base '" +
                               dir.filePath("in").toStdString() + "'";
    std::vector<double> single, shards, eight;
    for (int round = 0; round < 3; ++round) {
        const std::string out1 = dir.filePath(QString("one%1").arg(round)).toStdString();
        const std::string out2 = dir.filePath(QString("two%1").arg(round)).toStdString();
        QDir().mkpath(QString::fromStdString(out1));
        QDir().mkpath(QString::fromStdString(out2));
        const auto runSingle = [&] {
            single.push_back(
                bench::RunMeasured({"/bin/sh", "-c", cli + common + " --jobs 2 -o '" + out1 + "' >/dev/null"},
                                   "bench_shards")
                    .Seconds);
        };
        const auto runShards = [&] {
            const std::string task = cli + common + " --jobs 1 -o '" + out2 + "' --shard ";
            shards.push_back(
                bench::RunMeasured({"/bin/sh", "-c", task + "0/2 >/dev/null & " + task + "1/2 >/dev/null & wait"},
                                   "bench_shards")
                    .Seconds);
        };
        // More shards than task slots, as the GNU parallel recipe runs them: eight shards, two at a time.
        const std::string out3 = dir.filePath(QString("eight%1").arg(round)).toStdString();
        QDir().mkpath(QString::fromStdString(out3));
        const auto runEight = [&] {
            const std::string task = cli + common + " --jobs 1 -o '" + out3 + "' --shard {}/8 >/dev/null";
            eight.push_back(
                bench::RunMeasured({"/bin/sh", "-c", "seq 0 7 | xargs -P2 -I{} sh -c \"" + task + "\""}, "bench_shards")
                    .Seconds);
        };
        std::vector<std::function<void()>> runs = {runSingle, runShards, runEight};
        std::rotate(runs.begin(), runs.begin() + round % 3, runs.end());
        for (const auto& run : runs)
            run();
        if (round == 0)
            for (int i = 0; i < photos.size(); ++i) {
                const QString name = QString("%1/%2.jpg").arg(i % 2 ? "a" : "b").arg(i, 2, 10, QChar('0'));
                const QByteArray a = Bytes(QString::fromStdString(out1) + "/" + name);
                if (a.isEmpty() || a != Bytes(QString::fromStdString(out2) + "/" + name)) {
                    std::printf("FAILED: the shards' result of %s differs from the single run's\n", qPrintable(name));
                    return 1;
                }
            }
    }
    // How the path hash split these 24 photographs: with so few, the halves differ in work, and the
    // two-task figure measures that split as much as any cost of sharding.
    double largestShare = 0;
    for (int k = 0; k < 2; ++k) {
        double share = 0;
        int count = 0;
        for (int i = 0; i < photos.size(); ++i) {
            const QString name = QString("%1/%2.jpg").arg(i % 2 ? "a" : "b").arg(i, 2, 10, QChar('0'));
            if (vantorel::ShardOf(name.toStdString(), 2) == k) {
                const QSize size = QImageReader(photos[i]).size();
                share += size.width() * double(size.height()) / 1e6;
                ++count;
            }
        }
        std::printf("shard %d/2: %d photographs, %.0f MP (%.0f %%)\n", k, count, share, 100 * share / megapixels);
        largestShare = std::max(largestShare, share / megapixels);
    }
    const double t1 = bench::Median(single), t2 = bench::Median(shards), t8 = bench::Median(eight);
    std::printf("one task, --jobs 2: %.2f s (%.0f MP/s)\n", t1, megapixels / t1);
    std::printf("eight shard tasks of --jobs 1, two at a time: %.2f s (%.0f MP/s), / single run %.3f\n", t8,
                megapixels / t8, t8 / t1);
    std::printf("two shard tasks, --jobs 1 each: %.2f s (%.0f MP/s)\n", t2, megapixels / t2);
    // The larger half alone sets the two tasks' wall time: what the split costs is 2 x its share.
    std::printf("split alone would give %.3f; shards / single run / that: %.3f (the cost of sharding itself)\n",
                2 * largestShare, t2 / t1 / (2 * largestShare));
    std::printf("ratio shards / single run: %.3f\n", t2 / t1);
    return 0;
}
