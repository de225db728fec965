// Lists of pictures for runs that a scheduler splits over many tasks: reading a list file, and
// the shard an entry belongs to.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

// One entry of a list, as the run will take it.
struct ListEntry {
    std::string Listed;  // the bytes of the line, as listed
    QString Path;        // the file to read (relative entries resolved against the base folder)
    QString Relative;    // the path the shard is decided by: below the base folder, or as listed, cleaned
    std::string Problem; // why the entry cannot be taken ("" when it can)
};

// Reads a list of paths and keeps the entries of one shard (`shardCount` 0: every entry), so that
// a task of a list of millions holds only its own part. Paths are one a line ('\n', a "\r\n" ending is not special:
// names may hold a '\r'), or NUL-separated when `nullSeparated`. `name` "-" reads standard input. Empty entries are not
// entries. Returns false with `error` set (naming the file and the reason) when the list cannot be
// read; entries with problems (a name that is not UTF-8, a path outside `base`) are returned with
// their Problem set, so that each gets its own line.
// With a non-empty `base` (an absolute, cleaned folder path), relative entries are relative to it
// and every entry must lie below it; without one, relative entries are relative to the current
// folder.
// `flatResults`: every result lands in one output folder (no base folder to repeat), so only the
// file's name decides its shard (ResultShardKey).
bool ReadInputList(const std::string& name, bool nullSeparated, const QString& base, int shard, int shardCount,
                   bool flatResults, std::vector<ListEntry>& entries, std::string& error);

// The entry's place below the base folder, or its path as given, cleaned of "." parts, doubled
// and trailing slashes ("./a//b.jpg" and "a/b.jpg" are one path); "" when it climbs above the base
// (".." parts that leave it).
QString ShardKey(const QString& path, const QString& base);

// The shard (0..count-1) of a key's bytes (the UTF-8 of ShardKey; an entry that is not UTF-8: its
// bytes as listed): a 64-bit FNV-1a hash, mixed, modulo count. A function of the key alone, so
// every task that builds the list, in whatever order, puts each entry in the same shard.
int ShardOf(const std::string& key, int count);

// The key whose shard an entry takes: where its result lands below the output folder, without the
// extension. Files whose results would meet (a.jpg and a.png give one a.jpg; with all results in
// one folder, 100CANON/IMG_1.JPG and 101CANON/IMG_1.JPG) fall to one task, which lets the first
// own the result as a single run does; split between tasks, the later one would find the other's
// result and skip itself as done. `place` is the entry's place below the folder its result
// repeats (ShardKey), or its path where results are written beside their sources; with `flat`,
// all results land in one folder and only the file's name counts.
std::string ResultShardKey(const QString& place, bool flat);

} // namespace vantorel
