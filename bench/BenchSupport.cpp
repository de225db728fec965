// Shared pieces of the benchmarks.
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

namespace bench {

// The path comes from the VANTOREL_CORPUS macro. Returning an empty string when it names no
// directory lets every caller test only empty().
std::string CorpusDir() {
    const QString dir = QStringLiteral(VANTOREL_CORPUS);
    return QFileInfo(dir).isDir() ? dir.toStdString() : std::string();
}

QStringList CorpusPhotos(int count) {
    QStringList photos;
    const std::string corpus = CorpusDir();
    if (corpus.empty()) {
        std::printf("SKIPPED: no corpus folder beside the project\n");
        return photos;
    }
    // The large folder is listed first, then medium, each sorted by name. The size check only
    // stops adding, so both folders are still walked in full. For example, with count 24 and 10
    // large photos, the result is those 10 followed by the first 14 medium ones.
    for (const char* folder : {"large", "medium"})
        for (const QString& name :
             QDir(QString::fromStdString(corpus + "/" + folder)).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            if (photos.size() < count)
                photos << QString::fromStdString(corpus + "/" + folder + "/") + name;
    return photos;
}

std::string Camera20MpPhoto(const QString& folder, const char* benchName) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) {
        std::printf("SKIPPED: no corpus folder beside the project\n");
        return {};
    }
    // "5472x3648!" makes convert produce exactly that size, ignoring the aspect ratio. When
    // convert is missing, or RunMeasured reports a failure as Seconds -1, the source file is
    // copied unchanged under the same target name.
    const std::string largest = corpus + "/large/Infinite-Sea_by_Aury88.jpg";
    const std::string photo = (folder + "/photo20mp.jpg").toStdString();
    const QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty() || RunMeasured({convert.toStdString(), largest, "-resize", "5472x3648!", "-quality", "92",
                                          "-sampling-factor", "2x2", photo},
                                         benchName)
                                     .Seconds < 0)
        QFile::copy(QString::fromStdString(largest), QString::fromStdString(photo));
    return photo;
}

// argv[1] is returned as given, without any existence check; a bad path only shows up when
// OpenPhoto fails to decode it.
std::string PhotoPath(int argc, char** argv, const char* defaultPhoto) {
    if (argc > 1)
        return argv[1];
    const std::string corpus = CorpusDir();
    if (corpus.empty()) {
        std::printf("SKIPPED: no corpus folder beside the project\n");
        return {};
    }
    return corpus + "/" + defaultPhoto;
}

// exitCode is cleared first, so the SKIPPED path (empty Path) leaves it at 0.
bool OpenPhoto(int argc, char** argv, const char* defaultPhoto, const char* benchName, Photo& photo, int& exitCode) {
    exitCode = 0;
    photo.Path = PhotoPath(argc, argv, defaultPhoto);
    if (photo.Path.empty())
        return false;
    photo.Picture = DecodeJpegFile(photo.Path);
    if (photo.Picture.isNull()) {
        std::fprintf(stderr, "%s: cannot decode %s\n", benchName, photo.Path.c_str());
        exitCode = 1;
        return false;
    }
    // Multiplying as double keeps large pictures from overflowing int. For example, 5472 x 3648
    // gives 19.96 MP.
    photo.Megapixels = photo.Picture.width() * static_cast<double>(photo.Picture.height()) / 1e6;
    return true;
}

namespace {

// pub must stay the first member: libjpeg hands back a pointer to pub as cinfo->err, and ErrorExit
// casts that pointer to Error* to reach jump.
struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// This replaces libjpeg's default error_exit, which ends the process, with a jump back to the
// setjmp in DecodeJpegFile.
void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Error*>(cinfo->err)->jump, 1);
}

// The file holds lines like "VmRSS:  1234 kB". The first token of each line is compared with name,
// colon included, and the rest of a non-matching line is skipped. The kB figure is converted to
// bytes. The result is 0 when the file or the field is absent.
long long StatusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long value = 0;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

} // namespace

// The whole file is read into bytes, which libjpeg reads through jpeg_mem_src. bytes therefore has
// to outlive every read call below.
QImage DecodeJpegFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    jpeg_decompress_struct cinfo;
    Error err;
    QImage image;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    // setjmp returns nonzero only when ErrorExit jumps back after a libjpeg error. In that case
    // the decompressor is destroyed and a null image is returned.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // JCS_EXT_BGR, a libjpeg-turbo extension, matches QImage::Format_BGR888, so each decoded row
    // can be written directly into the image's own scanline.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// values is taken by value, so sorting leaves the caller's vector untouched. For example, {4, 1,
// 3, 2} sorts to {1, 2, 3, 4}, and index 2 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// runs must be at least 1: unlike Median, there is no empty check before times[size / 2].
double MedianSeconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The pointers in args refer to argv's own strings. The clock starts before fork, so the time
// includes fork, exec and the wait. In the child, a failed open leaves stdout inherited, and a
// failed exec ends in _exit(127), which the parent treats as a failure. Any failure returns the
// default Measured, with Seconds -1 and PeakKb 0.
Measured RunMeasured(const std::vector<std::string>& argv, const char* benchName, const std::string& output,
                     bool keepErrors) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        // Only when keepErrors is false does the child's stderr go to /dev/null.
        if (!keepErrors) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 also fills in the child's rusage; on Linux, ru_maxrss is in kilobytes, which is what
    // PeakKb holds.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: %s failed\n", benchName, argv.empty() ? "" : argv[0].c_str());
        return {};
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), usage.ru_maxrss};
}

// VmRSS is the current resident set; VmHWM is its high-water mark.
long long ResidentBytes() {
    return StatusField("VmRSS:");
}
long long PeakResidentBytes() {
    return StatusField("VmHWM:");
}

void ResetPeakMemory() {
    // Writing 5 to clear_refs resets the peak resident set size to the current one (Linux 4.0+).
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
