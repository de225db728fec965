/*
 * Turns the sizes of a source file and its result into the figures and text runs of an image
 * window's two status panels. ComputeStatusFigures derives the percentages, the compression ratio,
 * the colours and which panel is raised. SourcePanelRuns and ResultPanelRuns combine those figures
 * with the options decoded by StatusOptions::FromWord and build their runs in display order.
 * PlainText joins any run list back into one string. No state is shared: each function depends
 * only on its arguments.
 */
#include "StatusFigures.h"

namespace vantorel {

namespace {

// Red marks whichever file is larger and blue the smaller one; ComputeStatusFigures sets them on
// the two panels.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// A ratio of 0 means ComputeStatusFigures had no sizes to divide and is shown as "?"; other values
// are rounded to whole percent and padded to two characters, so 45.6 gives "46" and 5.2 gives "
// 5".
QString Ratio(float value) {
    return value == 0 ? QStringLiteral("?") : QString::asprintf("%2.0f", double(value));
}

} // namespace

StatusFigures ComputeStatusFigures(long long sourceFileSize, long long resultSize, long long uncompressedSize,
                                   bool lossless) {
    StatusFigures f;
    // Both sizes must be positive before dividing; for example, a 200,000-byte source and a
    // 50,000-byte result give SourceToResult 400 and ResultToSource 25.
    if (sourceFileSize > 0 && resultSize > 0) {
        f.SourceToResult = float(double(sourceFileSize) / double(resultSize) * 100.0);
        f.ResultToSource = float(double(resultSize) / double(sourceFileSize) * 100.0);
    }
    // For example, 3,000,000 uncompressed bytes over a 150,000-byte result give 20, which the
    // result panel shows as "1:20.0".
    if (resultSize > 0)
        f.Compression = float(double(uncompressedSize) / double(resultSize));
    // A smaller result makes the source red, the result blue and the source panel raised. A larger
    // result is flagged only for a lossy mode. Equal sizes, a missing result (0) or a larger
    // lossless result keep both colours black.
    if (resultSize > 0 && resultSize < sourceFileSize) {
        f.SourceColour = kRed;
        f.ResultColour = kBlue;
        f.SourceRaised = true;
    } else if (resultSize > sourceFileSize && !lossless) {
        f.SourceColour = kBlue;
        f.ResultColour = kRed;
        f.ResultRaised = true;
    }
    return f;
}

// The byte count picks the decimals: 5,000 bytes gives "4.88 Kbytes", 120,000 gives "117.2 Kbytes"
// and 2,000,000 gives "1953 Kbytes".
QString FormatFileSize(long long bytes, bool kilobytes) {
    if (!kilobytes)
        return QString::number(bytes) + " bytes";
    const double kb = double(bytes) / 1024.0;
    const char* format = bytes <= 10239 ? "%1.2f" : bytes <= 1023999 ? "%1.1f" : "%1.0f";
    return QString::asprintf(format, kb) + " Kbytes";
}

// Bytes times 8 over the rate; for example, 100,000 bytes at 28,800 bit/s take 27.8 seconds and
// print as "27.8 sec". The panel builders call it only with a nonzero rate.
QString FormatDownloadTime(long long bytes, int bitsPerSecond) {
    const double seconds = double(bytes) * 8.0 / double(bitsPerSecond);
    const char* format = seconds < 1 ? "%1.2f" : seconds < 100 ? "%1.1f" : "%1.0f";
    return QString::asprintf(format, seconds) + " sec";
}

// Bit value 4 chooses kilobytes, so a word of 0 shows plain bytes even though the field defaults
// to true. Bit value 8 wins over 16: a word of 24 gives 28,800.
StatusOptions StatusOptions::FromWord(int word) {
    StatusOptions o;
    o.Kilobytes = (word & 4) != 0;
    o.DownloadBitsPerSecond = (word & 8) ? 28800 : (word & 16) ? 56000 : 0;
    return o;
}

// The size is bold in the default black, followed by the optional download time and then the bold
// source-to-result percentage in the source colour, for example "Source: 117.2 Kbytes
// [400%*Result]".
std::vector<StatusRun> SourcePanelRuns(const StatusFigures& figures, long long sourceFileSize,
                                       const StatusOptions& options) {
    std::vector<StatusRun> runs{{"Source: "}, {FormatFileSize(sourceFileSize, options.Kilobytes), true}};
    if (options.DownloadBitsPerSecond) {
        runs.push_back({", "});
        runs.push_back({FormatDownloadTime(sourceFileSize, options.DownloadBitsPerSecond)});
    }
    runs.push_back({"  ["});
    runs.push_back({Ratio(figures.SourceToResult), true, figures.SourceColour});
    runs.push_back({"%*Result]"});
    return runs;
}

// Without a result (size 0) the size reads "?" with no download time, and the ratio also reads "?"
// because ResultToSource stays 0. The compression ratio is added only when above 0, and SSIM only
// when greater than -1, so the default of -1 hides it.
std::vector<StatusRun> ResultPanelRuns(const StatusFigures& figures, long long resultSize, const StatusOptions& options,
                                       double ssim) {
    std::vector<StatusRun> runs{{"Result: "}};
    if (resultSize > 0) {
        runs.push_back({FormatFileSize(resultSize, options.Kilobytes), true, figures.ResultColour});
        if (options.DownloadBitsPerSecond) {
            runs.push_back({", "});
            runs.push_back({FormatDownloadTime(resultSize, options.DownloadBitsPerSecond)});
        }
    } else {
        runs.push_back({"?", true});
    }
    runs.push_back({"  ["});
    runs.push_back({Ratio(figures.ResultToSource), true, figures.ResultColour});
    runs.push_back({"%*Source]   "});
    if (figures.Compression > 0)
        runs.push_back({QString::asprintf("1:%2.1f", double(figures.Compression)), true});
    if (resultSize > 0 && ssim > -1)
        runs.push_back({QString::asprintf("   SSIM %.3f", ssim)});
    // The colours say it; so do words, for whoever does not read colours.
    if (resultSize > 0 && figures.ResultToSource > 100.0f)
        runs.push_back({"   larger than the source", true, figures.ResultColour});
    return runs;
}

std::vector<StatusRun> CorrectionSourceRuns() {
    return {{"Source: before"}};
}

std::vector<StatusRun> CorrectionResultRuns(bool changesSomething) {
    return {{changesSomething ? "Result: after modifying. Click \"Apply\" to accept this change."
                              : "Result: after (no changes)"}};
}

// Bold and colour are dropped; the panel's tool tip uses this string.
QString PlainText(const std::vector<StatusRun>& runs) {
    QString text;
    for (const StatusRun& run : runs)
        text += run.Text;
    return text;
}

} // namespace vantorel
