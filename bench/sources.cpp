// Non-JPEG sources through vantorel-cli against the peers, as whole processes: a 20-megapixel PPM
// beside `cjpeg -optimize`, the same picture as PNG beside `gm convert -quality 75`, and as an LZW
// TIFF beside `gm convert` for reference; interleaved, three rounds, median times and peak memory
// (wait4's ru_maxrss; the benchmark holds no picture while it measures, so that a child's figure
// is its own and not the pages it shares with its parent until it starts its program).
// Usage: bench_sources [PHOTO.jpg]   (default: the largest photograph of the corpus's large/)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

constexpr double kMegapixels = 20.0;
constexpr int kRounds = 3;

bool WritePpm(const QImage& picture, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QString("P6\n%1 %2\n255\n").arg(picture.width()).arg(picture.height()).toLatin1());
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        file.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), 3LL * rgb.width());
    return file.error() == QFileDevice::NoError;
}

// The largest photograph (in bytes) of the corpus's large/ folder.
std::string LargestPhoto(const std::string& corpus) {
    const QFileInfoList files =
        QDir(QString::fromStdString(corpus + "/large")).entryInfoList({"*.jpg"}, QDir::Files, QDir::Size);
    return files.isEmpty() ? std::string() : files.first().filePath().toStdString();
}

struct Sources {
    QString Ppm, Png, Tif;
    QString Description;
};

// The photograph scaled (up or down) to 20 megapixels, so that every run measures the same size,
// written as PPM, PNG (Qt's writer) and LZW TIFF (GraphicsMagick's). False after a message.
bool MakeSources(const std::string& photo, const QTemporaryDir& dir, Sources& sources) {
    const QImage decoded = bench::DecodeJpegFile(photo);
    if (decoded.isNull()) {
        std::fprintf(stderr, "bench_sources: cannot decode %s\n", photo.c_str());
        return false;
    }
    const double scale = std::sqrt(kMegapixels * 1e6 / (static_cast<double>(decoded.width()) * decoded.height()));
    const QImage picture = decoded
                               .scaled(static_cast<int>(std::lround(decoded.width() * scale)),
                                       static_cast<int>(std::lround(decoded.height() * scale)), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB888);
    sources = {dir.filePath("source.ppm"), dir.filePath("source.png"), dir.filePath("source.tif"), {}};
    if (!WritePpm(picture, sources.Ppm) || !picture.save(sources.Png, "PNG") ||
        bench::RunMeasured({"gm", "convert", sources.Ppm.toStdString(), "-compress", "LZW", sources.Tif.toStdString()},
                           "bench_sources")
                .Seconds < 0) {
        std::fprintf(stderr, "bench_sources: cannot write the sources\n");
        return false;
    }
    sources.Description = QString("%1 scaled to %2 x %3 (%4 MP, the 24-bit bitmap alone %5 MB); PPM %6 MB, "
                                  "PNG %7 MB, TIFF (LZW) %8 MB")
                              .arg(QString::fromStdString(photo))
                              .arg(picture.width())
                              .arg(picture.height())
                              .arg(picture.width() * static_cast<double>(picture.height()) / 1e6, 0, 'f', 1)
                              .arg((picture.width() * 3 + 3) / 4 * 4.0 * picture.height() / 1e6, 0, 'f', 0)
                              .arg(QFileInfo(sources.Ppm).size() / 1e6, 0, 'f', 1)
                              .arg(QFileInfo(sources.Png).size() / 1e6, 0, 'f', 1)
                              .arg(QFileInfo(sources.Tif).size() / 1e6, 0, 'f', 1);
    return true;
}

struct Contender {
    const char* name;
    std::vector<std::string> argv;
    std::vector<double> seconds;
    std::vector<double> megabytes;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string corpus = bench::CorpusDir();
    if (argc < 2 && corpus.empty()) {
        std::printf("SKIPPED: no corpus folder beside the project\n");
        return 0;
    }
    for (const char* tool : {"cjpeg", "gm"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::printf("SKIPPED: %s is not installed\n", tool);
            return 0;
        }
    const std::string photo = argc > 1 ? argv[1] : LargestPhoto(corpus);
    QTemporaryDir dir;
    Sources sources;
    if (!MakeSources(photo, dir, sources))
        return 1;
    ::malloc_trim(0);
    std::printf("%s\n", sources.Description.toLocal8Bit().constData());
    std::printf("the benchmark's own resident memory while it measures: %.0f MB\n", bench::ResidentBytes() / 1e6);
    const std::string ppm = sources.Ppm.toStdString(), png = sources.Png.toStdString(), tif = sources.Tif.toStdString();

    const std::string cli = (QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli").toStdString();
    const std::string out = dir.filePath("out").toStdString();
    const std::string peerOut = dir.filePath("peer.jpg").toStdString();
    QDir(dir.path()).mkdir("out");
    std::vector<Contender> contenders = {
        {"vantorel-cli (PPM)", {cli, "--overwrite", "-o", out, ppm}, {}, {}},
        {"cjpeg -optimize (PPM)", {"cjpeg", "-optimize", "-outfile", peerOut, ppm}, {}, {}},
        {"vantorel-cli (PNG)", {cli, "--overwrite", "-o", out, png}, {}, {}},
        {"gm convert -quality 75 (PNG)", {"gm", "convert", png, "-quality", "75", peerOut}, {}, {}},
        {"vantorel-cli (TIFF)", {cli, "--overwrite", "-o", out, tif}, {}, {}},
        {"gm convert -quality 75 (TIFF)", {"gm", "convert", tif, "-quality", "75", peerOut}, {}, {}},
    };
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts with another contender, so that none always finds the caches warm.
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& c = contenders[(i + static_cast<std::size_t>(round)) % contenders.size()];
            const bench::Measured run = bench::RunMeasured(c.argv, "bench_sources", "/dev/null", false);
            if (run.Seconds < 0)
                return 1;
            c.seconds.push_back(run.Seconds);
            c.megabytes.push_back(run.PeakMegabytes());
        }
    }
    std::printf("%-32s %8s %12s\n", "", "time", "peak memory");
    for (const Contender& c : contenders)
        std::printf("%-32s %7.3fs %9.0f MB\n", c.name, bench::Median(c.seconds), bench::Median(c.megabytes));
    const auto median = [&](int i) { return bench::Median(contenders[static_cast<std::size_t>(i)].seconds); };
    std::printf("ratio vantorel-cli / cjpeg -optimize (PPM): %.3f\n", median(0) / median(1));
    std::printf("ratio vantorel-cli / gm convert (PNG): %.3f\n", median(2) / median(3));
    return 0;
}
