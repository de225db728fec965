// Writes the program's icon as PNG files in the hicolor theme's layout:
// make_icons OUTDIR SIZE... -> OUTDIR/SIZExSIZE/apps/vantorel.png
#include "ProgramIcon.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons OUTDIR SIZE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        // std::atoi gives 0 for text that is not a number, so such an argument falls below 8 and
        // is refused as a bad size; it ignores anything after the leading digits, so "48px" reads
        // as 48.
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "make_icons: bad size %s\n", argv[i]);
            return 2;
        }
        // Both %2 markers take the size, so OUTDIR "out" and size 48 give out/48x48/apps.
        const QString folder = QString("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(folder) || !vantorel::DrawProgramIcon(size).save(folder + "/vantorel.png", "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s/vantorel.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
