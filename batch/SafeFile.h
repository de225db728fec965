// Writing a file so that an interruption never leaves it half-written, and a link planted at its
// name is replaced, never written through.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace vantorel {

// Creates the target's missing folders, writes the bytes to a temporary file in the target's
// folder (an unnamed one where the file system allows it), flushes it to disk and renames it over
// the target's name. The name itself is replaced: a symbolic link there is not followed. A file
// that is replaced hands its permission bits to the new one; `modificationTime`, when valid, is
// set on the open file before the rename. Returns the error text (naming the target and the
// system's reason), empty on success; on failure the target is as it was and no temporary file
// remains. Safe from any thread.
//
// Where a named temporary file is needed (file systems without unnamed ones), it is removed when
// the process ends by SIGTERM, SIGINT or SIGHUP (unless the program handles those signals itself),
// and the first write into a folder removes what earlier runs on this machine left there when they
// were killed.
QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const QDateTime& modificationTime = {});

// A modification time to the nanosecond, as file systems keep it (QDateTime keeps milliseconds).
struct FileTime {
    std::int64_t Seconds = 0;
    long Nanoseconds = 0;
    bool Valid = false;
    // Of the file a name reaches (links followed); invalid when there is none.
    static FileTime Of(const QString& path);
};
// The same, the result given exactly this modification time when it is valid.
QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const FileTime& modificationTime);

// The temporary names this program uses: ".vantorel-<process id>-<letters>.<machine>.tmp", where
// <machine> is 16 hex digits that tell this machine's names from other machines' on a shared file
// system; the sweep of what killed runs left takes only this machine's (and names without the
// mark, which earlier versions made).
bool IsTemporaryFileName(const QString& fileName);

// For tests: write through named temporary files only, as on a file system without unnamed ones;
// and a hook called with the temporary file's path once it holds the bytes, before the rename.
void ForceNamedTemporaryFiles(bool on);
void SetTemporaryFileHook(void (*hook)(const char* temporaryPath));

} // namespace vantorel
