// The cost of colour management: `vantorel-cli` on a 20 MP photograph carrying an Adobe RGB
// compatible profile, converting it to sRGB (the default: the profile is not kept) against the same
// run keeping the profile (no conversion), whole processes, alternating, nine rounds; jpgicc's
// convert-and-encode of the same file is shown beside. Ratio with conversion / without last.
// Usage: bench_colour [photo.jpg]
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr const char* kProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    const QString jpgicc = QStandardPaths::findExecutable("jpgicc");
    if (exiftool.isEmpty() || !QFile::exists(kProfile)) {
        std::printf("SKIPPED: exiftool or %s (icc-profiles-free) is missing\n", kProfile);
        return 0;
    }
    std::string photo = dir.filePath("photo20mp.jpg").toStdString();
    if (argc > 1)
        QFile::copy(argv[1], QString::fromStdString(photo));
    else if ((photo = bench::Camera20MpPhoto(dir.path(), "bench_colour")).empty())
        return 0;
    if (bench::RunMeasured(
            {exiftool.toStdString(), "-q", "-overwrite_original", std::string("-icc_profile<=") + kProfile, photo},
            "bench_colour")
            .Seconds < 0)
        return 1;
    const std::string cli = (QCoreApplication::applicationDirPath() + "/../batch/vantorel-cli").toStdString();
    std::vector<double> with, without, peer;
    for (int round = 0; round < kRounds; ++round) {
        const auto run = [&](bool keepProfile) {
            const QString out = QString(keepProfile ? "kept%1" : "converted%1").arg(round);
            QDir(dir.path()).mkdir(out);
            std::vector<std::string> args = {cli, "-o", dir.filePath(out).toStdString()};
            if (keepProfile)
                args.insert(args.end(), {"--keep", "icc"});
            args.push_back(photo);
            (keepProfile ? without : with).push_back(bench::RunMeasured(args, "bench_colour").Seconds);
        };
        if (round % 2 == 0) {
            run(false);
            run(true);
        } else {
            run(true);
            run(false);
        }
        if (!jpgicc.isEmpty())
            peer.push_back(bench::RunMeasured({jpgicc.toStdString(), "-t1", "-b", "-q", "75", photo,
                                               dir.filePath("jpgicc.jpg").toStdString()},
                                              "bench_colour")
                               .Seconds);
    }
    const double a = bench::Median(with), b = bench::Median(without);
    std::printf("photo: %s\n", photo.c_str());
    std::printf("vantorel-cli converting to sRGB: %.3f s, keeping the profile: %.3f s\n", a, b);
    if (!peer.empty())
        std::printf("jpgicc -t1 -b (convert and encode, one thread): %.3f s\n", bench::Median(peer));
    std::printf("ratio with conversion / without: %.3f\n", a / b);
    return 0;
}
