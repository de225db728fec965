#include "ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantorel {

namespace {

// The profiles that came with the program: beside the executable (portable and build-tree runs), or
// in the installation's data folder (<prefix>/bin/vantorel, <prefix>/share/vantorel/Profiles).
QString InstalledProfiles() {
    const QString beside = QCoreApplication::applicationDirPath() + "/Profiles";
    if (QFileInfo(beside).isDir())
        return beside;
    const QString shared = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/vantorel/Profiles");
    return QFileInfo(shared).isDir() ? shared : beside;
}

} // namespace

QString ProfilesFolder() {
    const QString installed = InstalledProfiles();
    const QFileInfo installedInfo(installed);
    if (installedInfo.isDir() && installedInfo.isWritable() &&
        installed == QCoreApplication::applicationDirPath() + "/Profiles")
        return installed + '/';
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return installed + '/';
    const QString own = base + "/Profiles";
    if (!QFileInfo(own).isDir() && QDir().mkpath(own) && installedInfo.isDir()) {
        // A profile that cannot be copied is left out; the others are still there.
        const QDir from(installed);
        for (const QString& name : from.entryList({"*.jcp"}, QDir::Files))
            QFile::copy(from.filePath(name), own + '/' + name);
    }
    return own + '/';
}

} // namespace vantorel
