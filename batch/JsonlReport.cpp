// A report of a run with one JSON object a line.
#include "JsonlReport.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

namespace {

void AppendString(std::string& out, const std::string& bytes) {
    // Through QString: bytes that are not UTF-8 become U+FFFD, so the line stays valid JSON.
    const QByteArray text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendField(std::string& out, const char* name) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += name;
    out += "\":";
}

void AppendNumber(std::string& out, double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

} // namespace

std::string ReportLine(const ReportEntry& e) {
    std::string out = "{";
    AppendField(out, "source");
    AppendString(out, e.Source);
    AppendField(out, "result");
    if (e.Result.empty())
        out += "null";
    else
        AppendString(out, e.Result);
    AppendField(out, "status");
    AppendString(out, e.Status);
    AppendField(out, "message");
    AppendString(out, e.Message);
    if (e.SourceBytes >= 0) {
        AppendField(out, "source_bytes");
        out += std::to_string(e.SourceBytes);
    }
    if (e.ResultBytes >= 0) {
        AppendField(out, "result_bytes");
        out += std::to_string(e.ResultBytes);
    }
    if (e.Ratio > 0 && std::isfinite(e.Ratio)) {
        AppendField(out, "ratio");
        AppendNumber(out, e.Ratio, "%.3f");
    }
    if (e.LumaLevel > 0) {
        AppendField(out, "luma_level");
        out += std::to_string(e.LumaLevel);
        AppendField(out, "chroma_level");
        out += std::to_string(e.ChromaLevel);
    }
    if (e.Passes > 0) {
        AppendField(out, "passes");
        out += std::to_string(e.Passes);
    }
    if (e.Pages > 1) {
        AppendField(out, "pages");
        out += std::to_string(e.Pages);
    }
    if (e.Milliseconds >= 0) {
        AppendField(out, "ms");
        AppendNumber(out, e.Milliseconds, "%.1f");
    }
    if (e.Ssim && std::isfinite(*e.Ssim)) {
        AppendField(out, "ssim");
        AppendNumber(out, *e.Ssim, "%.5f");
    }
    out += '}';
    return out;
}

JsonlReport::~JsonlReport() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string JsonlReport::Open(const std::string& path) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (m_fd < 0 && (errno == EACCES || errno == EISDIR || errno == ENXIO || errno == EINVAL))
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666); // a pipe, a terminal
    if (m_fd < 0)
        return path + ": cannot open the report: " + std::strerror(errno);
    // Lines are only ever added to a report: a file of something else (a photograph named by a slip
    // of the keyboard) is refused rather than appended to. Pipes and terminals are taken as they are.
    struct stat status {};
    char first = '{';
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        (::pread(m_fd, &first, 1, 0) != 1 || first != '{')) {
        ::close(m_fd);
        m_fd = -1;
        return path + ": cannot open the report: the file exists and is not a report of JSON lines";
    }
    return {};
}

// The part of a line a short write left at the end of a regular file is cut off again, so that the
// next line (after space was freed) does not join it: only when the file's last bytes are still
// exactly that part (no other process appended since).
bool JsonlReport::TakeBackPartialLine(const std::string& line, std::size_t written) {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < static_cast<off_t>(written))
        return false;
    const off_t start = status.st_size - static_cast<off_t>(written);
    std::string tail(written, '\0');
    return ::pread(m_fd, tail.data(), written, start) == static_cast<ssize_t>(written) &&
           tail.compare(0, written, line, 0, written) == 0 && ::ftruncate(m_fd, start) == 0;
}

std::string JsonlReport::Append(const ReportEntry& entry) {
    if (m_fd < 0)
        return m_path + ": the report is not open";
    const std::string line = ReportLine(entry) + "\n";
    // One write: appends of whole lines by several processes do not interleave (a short write of a
    // regular file means a full disk; what was written is then ended so the next line stays whole).
    ssize_t written;
    do
        written = ::write(m_fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size()))
        return {};
    const int error = written < 0 ? errno : ENOSPC;
    if (written > 0 && !TakeBackPartialLine(line, static_cast<std::size_t>(written)) && ::write(m_fd, "\n", 1) < 0) {
        // nothing more can be done: the error below says the report is incomplete
    }
    return m_path + ": cannot write to the report: " + std::strerror(error);
}

} // namespace vantorel
