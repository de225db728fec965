// Telling whether two names reach the same file: by device and inode, whatever links, "." or ".."
// the names are spelt with.
#pragma once

#include <QString>

#include <sys/types.h>

namespace vantorel {

// The file a name reaches now (links followed). Invalid when nothing is there.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Valid = false;

    static FileIdentity Of(const QString& path);
    bool operator==(const FileIdentity& other) const {
        return Valid && other.Valid && Device == other.Device && Inode == other.Inode;
    }
    bool operator<(const FileIdentity& other) const {
        return Device != other.Device ? Device < other.Device : Inode < other.Inode;
    }
};

// Whether both names reach one existing file (or folder).
bool SameFile(const QString& a, const QString& b);

// Whether two names are the same entry of one folder: the folders compared as files, the names as
// spelt. Unlike SameFile, it holds whatever the entry is now (another file saved there, a link, or
// nothing), which is what a write that replaces the entry needs to know.
bool SameEntry(const QString& a, const QString& b);

// Whether a name is a symbolic link itself (not followed).
bool IsSymbolicLink(const QString& path);

// Whether an existing name is something other than a regular file (a FIFO, a device, a socket, a
// folder), links followed: opening such a name can wait for ever or never end.
bool ExistsButNotRegular(const QString& path);

} // namespace vantorel
