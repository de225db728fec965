// A helper of the tests: writes one file through a named temporary file, prints the temporary
// file's path once it holds the bytes and waits, before the rename, until a signal ends it.
#include "SafeFile.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: temporary_file_writer TARGET\n");
        return 2;
    }
    vantorel::ForceNamedTemporaryFiles(true);
    vantorel::SetTemporaryFileHook([](const char* temporaryPath) {
        std::printf("%s\n", temporaryPath);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    const QString error = vantorel::WriteFileSafely(QString::fromLocal8Bit(argv[1]), std::vector<std::uint8_t>(4096, 7));
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}
