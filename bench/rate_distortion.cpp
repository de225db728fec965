// Bytes at equal quality: the program's levels swept with and without rate-distortion quantisation,
// against mozjpeg (the WebAssembly build of npm's @jsquash/jpeg under node) and `cjpeg -optimize`
// swept over quality, on three corpus photographs. Quality is the SSIM of the result's luma against
// the luma of the picture every encoder was given; the bytes at SSIM 0.97, 0.985 and 0.995 are
// interpolated (log bytes linear in SSIM) between the two nearest points of each sweep.
// Usage: bench_rate_distortion [photo.jpg ...]
// mozjpeg is installed once with npm into $VANTOREL_BENCH_NODE (default ~/.cache/vantorel-bench-node).
#include "BenchSupport.h"

#include "JpegCodec.h"
#include "Ssim.h"
#include "TJPEGImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kPhotos[] = {"medium/mate_Dune_canonRebel.jpg", "medium/friends_by_Aitzol_Berasategi.jpg",
                                   "medium/plasma_Kite_2560x1600.jpg"};
// Each target SSIM gives one row of every photograph's table and one line of the closing summary.
constexpr double kTargets[] = {0.97, 0.985, 0.995};
// Quality steps by 5 up to 75, then by 2, then by 1 from 86, so the sweep's points lie closer
// together at the high end and the interpolation there spans smaller gaps.
const std::vector<int> kQualities = {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 78, 80,
                                     82, 84, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98};

// One encode of a sweep: its stream size in bytes and its luma SSIM, which is -1 when the stream
// did not decode to the reference's size.
struct Point {
    double Bytes = 0;
    double Ssim = 0;
};

// Points follow the order of kQualities. Seconds is the sum of timed encodes for our sweeps, and
// the number the node script prints for mozjpeg.
struct Curve {
    std::vector<Point> Points;
    double Seconds = 0; // encoding only
};

// log(bytes) interpolated linearly in SSIM between the nearest points around `ssim`; -1 outside.
double BytesAt(std::vector<Point> points, double ssim) {
    // Points are taken by value and sorted by SSIM, because SSIM need not rise with quality.
    // Adjacent points then bracket the target. Points with SSIM -1 sort first and can only bracket
    // a negative target.
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.Ssim < b.Ssim; });
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& a = points[i - 1];
        const Point& b = points[i];
        // The first pair that brackets the target wins. A target below the lowest or above the
        // highest SSIM, or a curve with fewer than two points, falls through to -1.
        if (a.Ssim <= ssim && ssim <= b.Ssim) {
            // Two points with the same SSIM would divide by zero, so the smaller size is taken.
            if (b.Ssim - a.Ssim < 1e-12)
                return std::min(a.Bytes, b.Bytes);
            // Example: (10000 bytes, 0.98) and (20000 bytes, 0.99) at 0.985 give t = 0.5, so the
            // result is exp of the mean log, the geometric mean, about 14142 bytes.
            const double t = (ssim - a.Ssim) / (b.Ssim - a.Ssim);
            return std::exp(std::log(a.Bytes) + t * (std::log(b.Bytes) - std::log(a.Bytes)));
        }
    }
    return -1;
}

// Only luma is decoded and compared. Both planes are read with a row stride equal to the width.
double StreamSsim(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& luma, int width,
                  int height) {
    int w = 0, h = 0;
    const std::vector<std::uint8_t> decoded = vantorel::DecodeLuma(stream, w, h);
    if (w != width || h != height)
        return -1;
    return vantorel::Ssim({luma.data(), width}, {decoded.data(), width}, width, height, 0);
}

std::vector<std::uint8_t> ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// One engine runs the whole sweep, with the luma and chroma levels set to the same quality each
// time.
Curve Ours(const QImage& picture, const std::vector<std::uint8_t>& luma, bool rateDistortion,
           bool progressive = false) {
    Curve curve;
    TJPEGImage engine;
    engine.SetSource(picture);
    engine.Settings().RateDistortionQuantization = rateDistortion;
    engine.Settings().ProgressiveEncoding = progressive;
    // This untimed encode is discarded. Only the encodes inside the loop add to Seconds.
    engine.Compress(); // warm: the 24-bit copy and the working memory exist from here on
    for (int q : kQualities) {
        engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel = static_cast<std::uint8_t>(q);
        QElapsedTimer timer;
        timer.start();
        engine.Compress();
        curve.Seconds += timer.nsecsElapsed() / 1e9;
        // The stream is measured and scored before the next Compress runs.
        const std::vector<std::uint8_t>& stream = engine.Data()->Stream;
        curve.Points.push_back(
            {static_cast<double>(stream.size()), StreamSsim(stream, luma, picture.width(), picture.height())});
    }
    return curve;
}

// npm's package folder, installed on first use; empty when node or npm is missing or it fails.
QString NodeModules() {
    // Setting VANTOREL_BENCH_NO_MOZJPEG to any value turns mozjpeg off, just as a missing node or
    // npm does.
    if (QStandardPaths::findExecutable("node").isEmpty() || QStandardPaths::findExecutable("npm").isEmpty() ||
        qEnvironmentVariableIsSet("VANTOREL_BENCH_NO_MOZJPEG"))
        return {};
    QString dir = qEnvironmentVariable("VANTOREL_BENCH_NODE");
    if (dir.isEmpty())
        dir = QDir::homePath() + "/.cache/vantorel-bench-node";
    const QString modules = dir + "/node_modules";
    // An earlier install is reused when the package's encode.js is present.
    if (QFile::exists(modules + "/@jsquash/jpeg/encode.js"))
        return modules;
    QDir().mkpath(dir);
    QProcess npm;
    // The pinned package goes into the chosen prefix. The install is given at most 300000 ms, that
    // is 5 minutes.
    npm.start("npm", {"install", "--no-audit", "--no-fund", "--prefix", dir, "@jsquash/jpeg@1.6.0"});
    if (!npm.waitForFinished(300000) || npm.exitCode() != 0)
        return {};
    // A zero exit is not taken as proof, so the file is checked again.
    return QFile::exists(modules + "/@jsquash/jpeg/encode.js") ? modules : QString();
}

Curve Mozjpeg(const QString& modules, const QString& ppm, const QTemporaryDir& dir, bool progressive,
              const std::vector<std::uint8_t>& luma, int width, int height) {
    Curve curve;
    // The script comes from the compile-time bench folder. It receives the package folder, the
    // PPM, the output folder and the progressive flag, and then every quality.
    QStringList args = {QStringLiteral(VANTOREL_BENCH_DIR "/mozjpeg_sweep.mjs"), modules, ppm, dir.path(),
                        progressive ? "1" : "0"};
    for (int q : kQualities)
        args << QString::number(q);
    QProcess node;
    node.start("node", args);
    // On failure or after 30 minutes the curve is empty, so every BytesAt on it gives -1 and that
    // photograph's mozjpeg ratios become -1.
    if (!node.waitForFinished(1800000) || node.exitCode() != 0) {
        std::fprintf(stderr, "bench_rate_distortion: mozjpeg failed: %s\n", node.readAllStandardError().constData());
        return curve;
    }
    // The script's standard output is read as the encode seconds. Text that is not a number reads
    // as 0.
    curve.Seconds = node.readAllStandardOutput().trimmed().toDouble();
    for (int q : kQualities) {
        // The script writes one moz_<q>.jpg per quality. The baseline and progressive calls share
        // these names, so each call's files are read before the next call overwrites them.
        const std::vector<std::uint8_t> stream = ReadFile(dir.filePath(QString("moz_%1.jpg").arg(q)));
        curve.Points.push_back({static_cast<double>(stream.size()), StreamSsim(stream, luma, width, height)});
    }
    return curve;
}

// Each quality is a separate cjpeg process. Any failure discards the points gathered so far and
// returns an empty curve.
Curve Cjpeg(const QString& ppm, const QTemporaryDir& dir, const std::vector<std::uint8_t>& luma, int width,
            int height) {
    Curve curve;
    for (int q : kQualities) {
        const QString out = dir.filePath(QString("cjpeg_%1.jpg").arg(q));
        QProcess cjpeg;
        cjpeg.start("cjpeg", {"-quality", QString::number(q), "-optimize", "-outfile", out, ppm});
        if (!cjpeg.waitForFinished(600000) || cjpeg.exitCode() != 0)
            return {};
        const std::vector<std::uint8_t> stream = ReadFile(out);
        curve.Points.push_back({static_cast<double>(stream.size()), StreamSsim(stream, luma, width, height)});
    }
    return curve;
}

bool WritePpm(const QImage& bitmap, const QString& path) {
    // The PPM that mozjpeg and cjpeg read is the same decoded picture whose luma is the reference.
    QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
    return rgb.save(path, "PPM");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i)
        photos.emplace_back(argv[i]);
    // With no arguments the built-in corpus photographs are used. A missing corpus is a skip with
    // exit code 0, not a failure.
    if (photos.empty()) {
        const std::string corpus = bench::CorpusDir();
        if (corpus.empty()) {
            std::printf("SKIPPED: no corpus folder beside the project\n");
            return 0;
        }
        for (const char* p : kPhotos)
            photos.push_back(corpus + "/" + p);
    }
    const QString modules = NodeModules();
    if (modules.isEmpty())
        std::printf("mozjpeg: not measured (node, npm or the @jsquash/jpeg package unavailable)\n");
    const bool haveCjpeg = !QStandardPaths::findExecutable("cjpeg").isEmpty();

    // These hold the largest ratio per target over the photographs. They start at 0 and a missing
    // figure counts as -1, so a 0 that survives means no photograph gave that ratio.
    std::vector<double> worstMoz(std::size(kTargets), 0), worstCjpeg(std::size(kTargets), 0),
        worstProgressive(std::size(kTargets), 0);
    double withSeconds = 0, withoutSeconds = 0, mozSeconds = 0;
    // This flips after each photograph, so the first and second sweeps swap order.
    bool odd = false;
    for (const std::string& path : photos) {
        const QImage picture = bench::DecodeJpegFile(path);
        if (picture.isNull()) {
            std::fprintf(stderr, "bench_rate_distortion: cannot decode %s\n", path.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> luma = vantorel::LumaPlane(picture);
        QTemporaryDir dir;
        const QString ppm = dir.filePath("in.ppm");
        if (!WritePpm(picture, ppm)) {
            std::fprintf(stderr, "bench_rate_distortion: cannot write %s\n", qPrintable(ppm));
            return 1;
        }
        // The two sweeps of ours alternate which runs first, from photograph to photograph.
        Curve with, without;
        if (odd) {
            without = Ours(picture, luma, false);
            with = Ours(picture, luma, true);
        } else {
            with = Ours(picture, luma, true);
            without = Ours(picture, luma, false);
        }
        odd = !odd;
        // The progressive sweep always uses rate-distortion quantisation, and its time is left out
        // of the totals.
        const Curve withProgressive = Ours(picture, luma, true, true);
        withSeconds += with.Seconds;
        withoutSeconds += without.Seconds;
        Curve moz, mozProgressive, cjpeg;
        if (!modules.isEmpty()) {
            moz = Mozjpeg(modules, ppm, dir, false, luma, picture.width(), picture.height());
            mozProgressive = Mozjpeg(modules, ppm, dir, true, luma, picture.width(), picture.height());
            // Only the baseline mozjpeg sweep's seconds are summed, matching the "baseline" label
            // in the time summary.
            mozSeconds += moz.Seconds;
        }
        if (haveCjpeg)
            cjpeg = Cjpeg(ppm, dir, luma, picture.width(), picture.height());

        std::printf("\n%s (%dx%d)\n", path.c_str(), picture.width(), picture.height());
        std::printf("  SSIM     ours+RD    ours       prog.+RD   mozjpeg    moz prog.  cjpeg      RD/moz  "
                    "prog.RD/moz-prog  RD/cjpeg\n");
        for (std::size_t t = 0; t < std::size(kTargets); ++t) {
            const double s = kTargets[t];
            const double a = BytesAt(with.Points, s), b = BytesAt(without.Points, s);
            const double ap = BytesAt(withProgressive.Points, s);
            const double m = BytesAt(moz.Points, s), mp = BytesAt(mozProgressive.Points, s);
            const double c = BytesAt(cjpeg.Points, s);
            // A -1 from BytesAt on either side makes the ratio -1, which marks a target outside a
            // sweep or an encoder that was not run.
            const auto ratio = [](double x, double y) { return x > 0 && y > 0 ? x / y : -1.0; };
            std::printf("  %.3f  %9.0f  %9.0f  %9.0f  %9.0f  %9.0f  %9.0f   %6.3f  %6.3f            %6.3f\n", s, a, b,
                        ap, m, mp, c, ratio(a, m), ratio(ap, mp), ratio(a, c));
            // A ratio above 1 means our stream with the option is larger than the peer's at that
            // SSIM.
            worstMoz[t] = std::max(worstMoz[t], ratio(a, m));
            worstProgressive[t] = std::max(worstProgressive[t], ratio(ap, mp));
            worstCjpeg[t] = std::max(worstCjpeg[t], ratio(a, c));
        }
    }
    std::printf("\nencode time over the sweeps: ours with %.2f s, without %.2f s, mozjpeg (WebAssembly, baseline) "
                "%.2f s\n",
                withSeconds, withoutSeconds, mozSeconds);
    for (std::size_t t = 0; t < std::size(kTargets); ++t)
        std::printf("worst over the photographs at SSIM %.3f: ours-with-option / mozjpeg %.3f (both progressive "
                    "%.3f), / cjpeg -optimize %.3f\n",
                    kTargets[t], worstMoz[t], worstProgressive[t], worstCjpeg[t]);
    // The ratio compares encode times summed over all photographs, with and without
    // rate-distortion quantisation, both baseline.
    std::printf("ratio encode time ours-with-option / ours-without: %.3f\n", withSeconds / withoutSeconds);
    return 0;
}
