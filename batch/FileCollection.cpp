// Collecting the files of a batch.
#include "FileCollection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>

namespace vantorel {

namespace {

// The name's bytes with everything outside printable ASCII written as \xNN.
QString Escaped(const QByteArray& raw) {
    QString text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += QChar(byte);
        else
            text += QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QChar('0')).toUpper();
    }
    return text;
}

// Says what of the folder cannot be taken: the folder itself, or names that do not survive the
// round trip through the program's strings. False when the folder cannot be read.
bool CheckFolder(const QString& base, QStringList& problems) {
    DIR* listing = ::opendir(QFile::encodeName(base).constData());
    if (!listing) {
        problems << "cannot read the folder " + base + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray raw(entry->d_name);
        if (raw != "." && raw != ".." && QFile::encodeName(QFile::decodeName(raw)) != raw)
            problems << base + Escaped(raw) + ": the name is not valid UTF-8; it is left out";
    }
    ::closedir(listing);
    return true;
}

} // namespace

void CollectFiles(QStringList& list, const QString& folder, const QString& mask, bool recursive,
                  QStringList* problems) {
    QString base = folder.isEmpty() ? QStringLiteral("/") : folder;
    if (!base.endsWith('/'))
        base += '/';
    if (problems && !CheckFolder(base, *problems))
        return;
    QDir dir(base);
    const QString pattern = mask == "*.*" ? QStringLiteral("*") : mask;
    // Without QDir::CaseSensitive the name filters ignore letter case, as users of masks expect.
    const QStringList files =
        dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : files)
        if (!name.contains(QChar::ReplacementCharacter) || QFileInfo::exists(base + name))
            list << base + name; // a name that did not decode cannot be opened: said above
    if (!recursive)
        return;
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& name : folders)
        CollectFiles(list, base + name, mask, true, problems);
}

void CollectFilesByFilter(QStringList& list, const QString& folder, const QString& filter, bool recursive, int index) {
    const QStringList parts = filter.split('|');
    const int position = 2 * index - 1; // the masks of entry `index`
    if (index < 1 || position >= parts.size())
        return;
    for (const QString& mask : parts[position].split(';', Qt::SkipEmptyParts))
        CollectFiles(list, folder, mask.trimmed(), recursive);
}

} // namespace vantorel
