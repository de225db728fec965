// Shared pieces of the benchmarks: the corpus, decoding a photograph, timing and memory figures.
#pragma once

#include <QImage>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// The corpus folder beside the project, or empty when it is absent.
std::string CorpusDir();

// The batch benchmarks' photographs: the first `count` JPEG files of the corpus's large/ and then
// medium/ folders, by name (full paths). Empty, after a SKIPPED line, without the corpus.
QStringList CorpusPhotos(int count);

// The photograph to measure: argv[1], else `defaultPhoto` inside the corpus. Empty (after printing
// a SKIPPED line) when neither is there.
std::string PhotoPath(int argc, char** argv, const char* defaultPhoto);

struct Photo {
    std::string Path;
    QImage Picture; // 24-bit blue-green-red
    double Megapixels = 0;
};
// PhotoPath, decoded. False when there is nothing to measure: after a SKIPPED line (exitCode 0)
// or a "<bench>: cannot decode" message (exitCode 1).
bool OpenPhoto(int argc, char** argv, const char* defaultPhoto, const char* benchName, Photo& photo, int& exitCode);

// A 20 MP camera's photograph (5472 x 3648, quality 92, 2x2 chroma) made from the corpus's largest
// with ImageMagick's convert as `folder`/photo20mp.jpg (the largest itself, copied, without
// convert). Empty, after a SKIPPED line, without the corpus.
std::string Camera20MpPhoto(const QString& folder, const char* benchName);

// Decodes a JPEG file into a 24-bit blue-green-red picture with libjpeg (null on failure).
QImage DecodeJpegFile(const std::string& path);

// Runs `work` `runs` times and returns the median wall time in seconds.
double MedianSeconds(int runs, const std::function<void()>& work);
// The median of measured values (the upper one of an even count).
double Median(std::vector<double> values);

// A whole process's wall time and peak resident memory (wait4's ru_maxrss).
struct Measured {
    double Seconds = -1; // -1: it could not run or it failed
    long PeakKb = 0;
    double PeakMegabytes() const { return PeakKb * 1024.0 / 1e6; }
};
// Runs argv[0] (looked up in PATH) with its standard output to `output` (or /dev/null) and its
// errors discarded unless `keepErrors`; a failure is reported on stderr under `benchName`.
Measured RunMeasured(const std::vector<std::string>& argv, const char* benchName,
                     const std::string& output = "/dev/null", bool keepErrors = true);

// Resident memory now and at its peak since the last ResetPeakMemory (bytes, from /proc).
long long ResidentBytes();
long long PeakResidentBytes();
void ResetPeakMemory();

} // namespace bench
