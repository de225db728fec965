// A report of a run with one JSON object a line, for schedulers and scripts.
#pragma once

#include <optional>
#include <string>

namespace vantorel {

// What the report says of one entry.
struct ReportEntry {
    std::string Source; // as listed or given (bytes that are not UTF-8 become U+FFFD)
    std::string Result; // "" when none was written
    std::string Status; // "ok", "failed" or "skipped"
    std::string Message;
    long long SourceBytes = -1; // -1: unknown (left out)
    long long ResultBytes = -1;
    double Ratio = 0;  // uncompressed bytes / result bytes; 0: left out
    int LumaLevel = 0; // 0: left out (no level decided the result)
    int ChromaLevel = 0;
    int Passes = 0;
    int Pages = 0; // of a source with more than one page or frame; 0: left out
    double Milliseconds = -1;
    std::optional<double> Ssim;
};

// The object's text, without the newline.
std::string ReportLine(const ReportEntry& entry);

// A report file opened for appending. Each entry is one write(2) of one whole line to a file opened
// with O_APPEND, so that tasks appending to one file never interleave within a line, and a task
// that is killed leaves whole lines behind it (at worst one short last line, which readers of such
// reports skip).
class JsonlReport {
public:
    JsonlReport() = default;
    ~JsonlReport();
    JsonlReport(const JsonlReport&) = delete;
    JsonlReport& operator=(const JsonlReport&) = delete;

    // Opens (creates) the file; "" on success, else the error text naming the file.
    std::string Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends the entry's line; "" on success, else the error text.
    std::string Append(const ReportEntry& entry);

private:
    bool TakeBackPartialLine(const std::string& line, std::size_t written);

    int m_fd = -1;
    std::string m_path;
};

} // namespace vantorel
