// File identities by device and inode.
#include "FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vantorel {

// stat follows links, so a link and the file it reaches get one identity. An empty path or a
// failed stat returns the default, whose Valid is false; operator== never matches it, so two
// missing names are never the same file.
FileIdentity FileIdentity::Of(const QString& path) {
    FileIdentity identity;
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.Device = status.st_dev;
    identity.Inode = status.st_ino;
    identity.Valid = true;
    return identity;
}

bool SameFile(const QString& a, const QString& b) {
    return FileIdentity::Of(a) == FileIdentity::Of(b);
}

// Only the folders go through SameFile. For "d/a.jpg" and "d/../d/a.jpg", both names are "a.jpg"
// and both folders reach d, so this holds even when no a.jpg exists.
bool SameEntry(const QString& a, const QString& b) {
    const QFileInfo first(a), second(b);
    return !a.isEmpty() && first.fileName() == second.fileName() &&
           SameFile(first.absolutePath(), second.absolutePath());
}

bool IsSymbolicLink(const QString& path) {
    // lstat, not stat: the link itself is examined, not what it points to.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool ExistsButNotRegular(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace vantorel
