// Lists of pictures and their shards.
#include "InputList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

QString ShardKey(const QString& path, const QString& base) {
    // For example, with base "/data", "../x.jpg" resolves to "/x.jpg" and "/datax/a.jpg" stays as
    // it is. Neither starts with "/data/", so both give "". The trailing slash in the test is what
    // keeps "/datax" from counting as below "/data".
    const QString clean = QDir::cleanPath(path);
    if (base.isEmpty())
        return clean;
    const QString full = QDir::isAbsolutePath(clean) ? clean : QDir::cleanPath(base + "/" + clean);
    if (!full.startsWith(base + "/") || full.size() == base.size() + 1)
        return QString();
    return full.mid(base.size() + 1);
}

int ShardOf(const std::string& key, int count) {
    // With no split, every key falls in shard 0, and the hash is not computed.
    if (count <= 1)
        return 0;
    // FNV-1a: the 64-bit offset basis, then for each byte an XOR and a multiply by the FNV prime.
    // The hash is unsigned, so the final modulo always lands in 0..count-1.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    // FNV's low bits follow the last bytes closely (names that differ only in their last digit
    // would fall into neighbouring shards in step): the finaliser of SplitMix64 spreads every bit.
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebULL;
    hash ^= hash >> 31;
    return static_cast<int>(hash % static_cast<std::uint64_t>(count));
}

std::string ResultShardKey(const QString& place, bool flat) {
    // For example, with flat, "100CANON/IMG_1.JPG" gives "IMG_1". Without it, "a.b/c" keeps its
    // dot, because the dot at 1 lies before the name's start at 2, and ".hidden" stays whole
    // because a dot at the name's start is no extension.
    const qsizetype slash = place.lastIndexOf('/');
    QString key = flat ? place.mid(slash + 1) : place;
    const qsizetype nameStart = flat ? 0 : slash + 1, dot = key.lastIndexOf('.');
    if (dot > nameStart)
        key.truncate(dot);
    return key.toStdString();
}

namespace {

// Takes one listed entry: decides its shard and, when it is this task's, what to read.
void TakeEntry(const std::string& listed, const QString& base, int shard, int shardCount, bool flat,
               std::vector<ListEntry>& entries) {
    // Stateless: each entry is decoded on its own, and hasError reports any invalid UTF-8 in it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder(QByteArrayView(listed.data(), static_cast<qsizetype>(listed.size())));
    ListEntry entry;
    entry.Listed = listed;
    if (decoder.hasError() || path.contains(QChar(0))) {
        // No text key exists for such a name, so it is sharded by its raw bytes. It still lands in
        // exactly one task, which then reports it.
        if (shardCount > 0 && ShardOf(listed, shardCount) != shard)
            return;
        entry.Problem = decoder.hasError() ? "the name is not valid UTF-8 text; such names cannot be read"
                                           : "the name holds a NUL byte (a list of find -print0 needs --null)";
        entries.push_back(std::move(entry));
        return;
    }
    entry.Relative = ShardKey(path, base);
    // The cleaned path stands in as the shard key, so the problem is reported by one task only.
    // Path stays empty because Problem is set.
    if (entry.Relative.isEmpty()) { // outside the base folder
        entry.Relative = QDir::cleanPath(path);
        entry.Problem = "outside the base folder " + base.toStdString() + "; its result would have no place";
    }
    if (shardCount > 0 && ShardOf(ResultShardKey(entry.Relative, flat), shardCount) != shard)
        return;
    if (entry.Problem.empty())
        entry.Path = base.isEmpty() ? QDir::cleanPath(path) : base + "/" + entry.Relative;
    entries.push_back(std::move(entry));
}

} // namespace

bool ReadInputList(const std::string& name, bool nullSeparated, const QString& base, int shard, int shardCount,
                   bool flatResults, std::vector<ListEntry>& entries, std::string& error) {
    const bool standardInput = name == "-";
    // Descriptor 0 is standard input.
    int fd = 0;
    if (!standardInput) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = name + ": cannot read the list: " + std::strerror(errno);
            return false;
        }
        struct stat status {};
        // A folder is refused here with its own message, before any read.
        if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd);
            error = name + ": cannot read the list: it is a folder";
            return false;
        }
    }
    const char separator = nullSeparated ? '\0' : '\n';
    // An entry can span two reads; pending carries its start over to the next one.
    std::string pending;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = (standardInput ? std::string("standard input") : name) +
                    ": cannot read the list: " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        const char* start = buffer;
        const char* end = buffer + got;
        // Each separator ends one entry. For example, "a\n\nb" takes "a", skips the empty entry
        // between the separators, and leaves "b" pending.
        while (const char* stop =
                   static_cast<const char*>(std::memchr(start, separator, static_cast<std::size_t>(end - start)))) {
            pending.append(start, stop);
            if (!pending.empty())
                TakeEntry(pending, base, shard, shardCount, flatResults, entries);
            pending.clear();
            start = stop + 1;
        }
        pending.append(start, end);
    }
    // A last entry with no separator after it is taken, but only when the whole list was read.
    if (ok && !pending.empty())
        TakeEntry(pending, base, shard, shardCount, flatResults, entries);
    // Standard input is left open, because the program owns it.
    if (!standardInput)
        ::close(fd);
    return ok;
}

} // namespace vantorel
