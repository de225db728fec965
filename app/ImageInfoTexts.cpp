/*
 * Builds the labelled rows of the image information from an ImageFileInfo, with option bits
 * choosing kilobytes, a transfer time in seconds, or bits per pixel in place of the compression
 * ratio. A row whose value is missing keeps its label, with an empty value and Present false.
 */
#include "ImageInfoTexts.h"

#include <QFileInfo>
#include <QLocale>

namespace vantorel {

// Fewer decimals as the size grows: 5000 bytes gives "4.88", 500000 gives "488.3", 2000000 gives
// "1953".
QString FormatKBytes(long long bytes) {
    const double kb = bytes / 1024.0;
    if (bytes <= 10239)
        return QString::asprintf("%1.2f", kb);
    if (bytes <= 1023999)
        return QString::asprintf("%1.1f", kb);
    return QString::asprintf("%1.0f", kb);
}

std::vector<ImageInfoLine> ImageInfoLines(const ImageFileInfo& info, int options) {
    std::vector<ImageInfoLine> lines;
    const auto line = [&lines](const QString& label, const QString& value, bool present) {
        lines.push_back({label, present ? value : QString(), present, true});
    };
    line("File Name:", QFileInfo(info.FileName).fileName(), !info.FileName.isEmpty());
    line("Format:", info.FormatName, !info.FormatName.isEmpty());
    line("Width (pixels):", QString::number(info.Width), info.Width > 0);
    line("Height (pixels):", QString::number(info.Height), info.Height > 0);

    const bool kilobytes = options & kInfoKilobytes;
    const bool time28 = options & kInfoTime28;
    // With both time bits set, the time28 one wins; the seconds are the file size divided by 3500
    // or by 7000.
    const bool time56 = !time28 && (options & kInfoTime56);
    QString size = kilobytes ? FormatKBytes(info.FileSize) : QString::number(info.FileSize);
    if (time28 || time56)
        size += QString::asprintf(" (%3.2f)", info.FileSize / (time28 ? 3500.0 : 7000.0));
    line(QString::asprintf("File Size (%s%s):", kilobytes ? "Kbytes" : "bytes", time28 || time56 ? ", sec" : ""), size,
         info.FileSize > 0);
    line("Pixel Format (bits):", QString::number(info.BitsPerPixel), info.BitsPerPixel > 0);

    const bool bpp = options & kInfoBitsPerPixel;
    QString ratio;
    // Bits per pixel get one decimal from 10 up and two below; otherwise the ratio shows the
    // 24-bit ratio in parentheses only when the two differ.
    if (bpp)
        ratio = QString::asprintf(info.FileBitsPerPixel >= 10 ? "%2.1f" : "%2.2f", double(info.FileBitsPerPixel));
    else if (info.Ratio != info.Ratio24)
        ratio = QString::asprintf("1 : %2.1f (%2.1f)", double(info.Ratio), double(info.Ratio24));
    else
        ratio = QString::asprintf("1 : %2.1f", double(info.Ratio));
    line(QString("Compression Ratio%1:").arg(bpp ? " (bpp)" : ""), ratio,
         bpp ? info.FileBitsPerPixel > 0 : info.Ratio > 0);
    // The compression row is hidden unless the ratio exceeds 1.1, even when it shows bits per
    // pixel.
    lines.back().Visible = info.Ratio > 1.1f;

    // An invalid timestamp leaves the last row with an empty value and Present false.
    const bool dated = info.LastWritten.isValid();
    const QLocale locale;
    line("File Created:",
         dated ? locale.toString(info.LastWritten.date(), QLocale::ShortFormat) + " " +
                     locale.toString(info.LastWritten.time(), QLocale::LongFormat)
               : QString(),
         dated);
    return lines;
}

} // namespace vantorel
