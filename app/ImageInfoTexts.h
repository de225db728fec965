// The lines of the file dialogs' information panel for a picture file's record, under the panel's
// option bits (the preference "FileDialogOptions").
#pragma once

#include "PictureLoader.h"

#include <QString>

#include <vector>

namespace vantorel {

// Option bits of the panel.
enum ImageInfoOption : int {
    kInfoHidePreview = 1 << 0,
    kInfoNoBlending = 1 << 1,
    kInfoKilobytes = 1 << 2,
    kInfoTime28 = 1 << 3,
    kInfoTime56 = 1 << 4,
    kInfoBitsPerPixel = 1 << 5,
};

struct ImageInfoLine {
    QString Label;
    QString Value;
    bool Enabled = true; // false (and no value) when the value is missing or not positive
    bool Visible = true; // the ratio line shows only for ratios above 1.1
};

// A size in kilobytes: two decimals up to 10 239 bytes, one up to 1 023 999, none above.
QString FormatKBytes(long long bytes);

// File Name, Format, Width, Height, File Size, Pixel Format, Compression Ratio, File Created.
std::vector<ImageInfoLine> ImageInfoLines(const ImageFileInfo& info, int options);

} // namespace vantorel
