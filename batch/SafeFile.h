// Writing a file so that an interruption never leaves it half-written, and a link planted at its
// name is replaced, never written through.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace vantorel {

// Creates the target's missing folders, writes the bytes to a temporary file in the target's
// folder (an unnamed one where the file system allows it), flushes it to disk and renames it over
// the target's name. The name itself is replaced: a symbolic link there is not followed. A file
// that is replaced hands its permission bits to the new one; `modificationTime`, when valid, is
// set on the open file before the rename; a file replaced by another user's program (as root) keeps
// its owner and group where they can be given. Returns the error text (naming the target and the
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
    // A time kept to the millisecond; invalid when it is.
    static FileTime From(const QDateTime& time);
};
// The same, the result given exactly this modification time when it is valid.
QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const FileTime& modificationTime);

// What a name holds itself (a link is not followed): enough to tell later whether it is still the
// same file, unchanged. Invalid when nothing is there.
struct FileState {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t Seconds = 0;
    long Nanoseconds = 0;
    bool Valid = false;
    static FileState Of(const QString& path);
    bool operator==(const FileState& other) const = default;
};

// The conditions of a write that decided beforehand what it may replace. A condition that no longer
// holds when the file is about to take the name fails the write and leaves the name as it is (a
// file saved there meanwhile is never lost). Checked right before the rename: what happens in the
// instant between the check and the rename is not seen.
struct WriteConditions {
    FileTime ModificationTime; // when valid, the result's
    // The name must be free: a file that appeared there since the caller looked is left alone.
    bool MustBeFree = false;
    // When valid, the name must still hold this file as it was (the one the caller chose to replace).
    FileState Replaces;
    // When not empty, a new file (one that replaces nothing) is readable by no one who cannot read
    // this file (its source): it takes its read and write bits, writable by its owner, less the
    // umask; and folders made for it take the bits of the folders at the same depth above this file.
    QString PermissionsOf;
};
QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const WriteConditions& conditions);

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
