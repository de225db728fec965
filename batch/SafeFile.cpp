// Writing files through a temporary file and a rename.
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

namespace {

constexpr char kTemporaryPrefix[] = ".vantorel-";
constexpr char kTemporarySuffix[] = ".tmp";

// What an earlier run left behind is older than this process.
const struct timespec g_runStart = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool BeforeRunStart(const struct timespec& t) {
    return t.tv_sec < g_runStart.tv_sec || (t.tv_sec == g_runStart.tv_sec && t.tv_nsec < g_runStart.tv_nsec);
}

std::atomic<bool> g_forceNamed{false};
std::atomic<void (*)(const char*)> g_hook{nullptr};

// The named temporary files in existence, for the signal handler: a slot is claimed (1) while its
// path is copied in and readable (2) once complete, so the handler never reads a half-written path.
struct TemporarySlot {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
TemporarySlot g_slots[32];

void RemoveTemporariesAndEnd(int signalNumber) {
    for (TemporarySlot& slot : g_slots)
        if (slot.State.load() == 2)
            ::unlink(slot.Path);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Takes the ending signals that nobody else handles; a program with its own handling (the desktop
// program ends its event loop, and a write in progress completes) keeps it.
void InstallSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current {};
            if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            ::sigaction(number, &action, nullptr);
        }
    });
}

int Register(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
        int expected = 0;
        if (g_slots[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].Path, path.c_str(), path.size() + 1);
            g_slots[i].State.store(2);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0)
        g_slots[slot].State.store(0);
}

// A zombie (ended, not yet reaped: a container's first process may never reap it) writes nothing.
bool Zombie(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* end = std::strrchr(text, ')'); // after the command name, which may hold anything
    return end && end[1] == ' ' && end[2] == 'Z';
}

bool ProcessAlive(long pid) {
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) && !Zombie(pid);
}

// This machine's mark in temporary names: on a shared file system a process id means something only
// on the machine that made the name. 16 hex digits of the host name's FNV-1a hash.
const std::string& HostMark() {
    static const std::string mark = [] {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0)
            host[0] = '\0';
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char* c = host; *c; ++c) {
            hash ^= static_cast<unsigned char>(*c);
            hash *= 0x100000001b3ULL;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return std::string(text);
    }();
    return mark;
}

// The process id in a temporary name, 0 when the name is not one of ours. Names are
// ".vantorel-<pid>-<letters>.<host mark>.tmp"; `host` is set to the mark ("" in names of earlier
// versions, which had none and were made on this machine).
long TemporaryOwner(const char* name, std::string* host = nullptr) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length <= prefix + suffix || std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kTemporarySuffix) != 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix, &end, 10);
    if (end == name + prefix || *end != '-' || pid <= 0)
        return 0;
    const char* letters = end + 1;
    const char* stop = name + length - suffix;
    const char* c = letters;
    while (c < stop && *c >= 'a' && *c <= 'z')
        ++c;
    if (c == letters)
        return 0;
    std::string mark;
    if (c < stop) {
        if (*c != '.' || stop - (c + 1) != 16)
            return 0;
        for (const char* h = c + 1; h < stop; ++h)
            if (!((*h >= '0' && *h <= '9') || (*h >= 'a' && *h <= 'f')))
                return 0;
        mark.assign(c + 1, stop);
    }
    if (host)
        *host = std::move(mark);
    return pid;
}

// Removes, once per folder and process, our temporary files that a killed earlier run left: older
// than this run, ours, and not of a process that still runs.
void SweepFolder(int folder, const QString& folderName) {
    static std::mutex mutex;
    static std::set<QString> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(folderName).second)
            return;
    }
    const int copy = ::dup(folder);
    if (copy < 0)
        return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        std::string host;
        const long pid = TemporaryOwner(entry->d_name, &host);
        // Another machine's (a shared file system): its process may be writing it now.
        if (pid == 0 || (!host.empty() && host != HostMark()))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid() || !BeforeRunStart(status.st_mtim))
            continue;
        if (pid == ::getpid() || !ProcessAlive(pid))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::string NewTemporaryName() {
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    std::string name = kTemporaryPrefix + std::to_string(::getpid()) + "-";
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 8; ++i)
        name += static_cast<char>('a' + random() % 26);
    return name + "." + HostMark() + kTemporarySuffix;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A temporary name in the folder, removed again unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(int folder, const QString& folderName) : m_folder(folder), m_folderName(folderName) {}
    ~TemporaryName() { Release(true); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Picks a fresh name and registers it for the signal handler.
    const std::string& Pick() {
        Release(true);
        m_name = NewTemporaryName();
        m_slot = Register(QFile::encodeName(m_folderName).toStdString() + "/" + m_name);
        return m_name;
    }
    const std::string& Name() const { return m_name; }
    // The name no longer exists (renamed, or never made): forget it; `remove` deletes it first.
    void Release(bool remove) {
        if (m_name.empty())
            return;
        if (remove)
            ::unlinkat(m_folder, m_name.c_str(), 0);
        Unregister(m_slot);
        m_slot = -1;
        m_name.clear();
    }

private:
    int m_folder;
    QString m_folderName;
    std::string m_name;
    int m_slot = -1;
};

int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Fills the open temporary file: the replaced file's owner and permissions, the bytes, the date, on
// disk. Only a privileged process can give a file to another owner; the group is tried alone.
int FillTemporary(int fd, const std::vector<std::uint8_t>& bytes, const struct stat* replaced,
                  const FileTime& modificationTime) {
    if (replaced && (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) &&
        ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
        // Neither could be given: the new file is its writer's, as any program's would be.
    }
    if (replaced && ::fchmod(fd, replaced->st_mode & 07777) != 0)
        ::fchmod(fd, replaced->st_mode & 0777); // set-id bits may not be ours to give
    if (const int error = WriteAll(fd, bytes))
        return error;
    if (modificationTime.Valid) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(modificationTime.Seconds);
        times[1].tv_nsec = modificationTime.Nanoseconds;
        if (::futimens(fd, times) != 0)
            return errno;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

QString Failure(const QString& target, int error) {
    return "cannot write " + target + ": " + QString::fromLocal8Bit(std::strerror(error));
}

FileState StateOf(const struct stat& status) {
    return {status.st_dev,
            status.st_ino,
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            status.st_mtim.tv_nsec,
            true};
}

FileState StateAt(int folder, const char* name) {
    struct stat status {};
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? StateOf(status) : FileState{};
}

// The permission bits of a new file that no one may read who cannot read `model`: its read and
// write bits, writable by the owner (the umask still applies). 0666 without a model.
mode_t NewFileMode(const QString& model) {
    struct stat status {};
    if (model.isEmpty() || ::stat(QFile::encodeName(model).constData(), &status) != 0)
        return 0666;
    return (status.st_mode & 0666) | S_IWUSR;
}

// Makes the missing folders of `folder`. With a model file each folder made takes the permission
// bits of the model's folder at the same depth from the bottom (and the owner's), as the folders of
// a result that repeats its source's folders; without one, or above the model's root, 0777. The
// umask applies either way.
bool MakeFolders(const QString& folder, const QString& model) {
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString modelFolder = model.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(model).absolutePath());
    std::vector<std::pair<QByteArray, mode_t>> missing;
    for (;;) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            break;
        mode_t mode = 0777;
        if (!modelFolder.isEmpty() && ::stat(QFile::encodeName(modelFolder).constData(), &status) == 0)
            mode = (status.st_mode & 0777) | S_IRWXU;
        missing.emplace_back(QFile::encodeName(path), mode);
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
        const QString modelUp = modelFolder.isEmpty() ? QString() : QFileInfo(modelFolder).path();
        modelFolder = modelUp == modelFolder ? QString() : modelUp;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->first.constData(), it->second) != 0 && errno != EEXIST)
            return false;
    return true;
}

// Renames the temporary file to the name only when nothing is there: atomically where the file
// system can, else by a check right before.
int RenameIntoFreeName(int folder, const char* temporary, const char* name) {
    if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
}

} // namespace

bool IsTemporaryFileName(const QString& fileName) {
    return TemporaryOwner(QFile::encodeName(fileName).constData()) != 0;
}

void ForceNamedTemporaryFiles(bool on) {
    g_forceNamed = on;
}

void SetTemporaryFileHook(void (*hook)(const char* temporaryPath)) {
    g_hook = hook;
}

FileState FileState::Of(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? StateOf(status) : FileState{};
}

FileTime FileTime::Of(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec, true};
}

FileTime FileTime::From(const QDateTime& time) {
    FileTime result;
    if (time.isValid()) {
        const qint64 ms = time.toMSecsSinceEpoch();
        result.Seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
        result.Nanoseconds = static_cast<long>(((ms % 1000) + 1000) % 1000) * 1000000L;
        result.Valid = true;
    }
    return result;
}

QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const QDateTime& modificationTime) {
    return WriteFileSafely(target, bytes, FileTime::From(modificationTime));
}

QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const FileTime& modificationTime) {
    WriteConditions conditions;
    conditions.ModificationTime = modificationTime;
    return WriteFileSafely(target, bytes, conditions);
}

QString WriteFileSafely(const QString& target, const std::vector<std::uint8_t>& bytes,
                        const WriteConditions& conditions) {
    const FileTime& modificationTime = conditions.ModificationTime;
    const QFileInfo info(target);
    const QString folderName = info.absolutePath();
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return "cannot write " + target + ": it names no file";
    if (!MakeFolders(folderName, conditions.PermissionsOf))
        return "cannot create the folder " + folderName;
    const Descriptor folder(::open(QFile::encodeName(folderName).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return Failure(target, errno);
    InstallSignalHandlers();
    SweepFolder(folder.Get(), folderName);

    struct stat replaced {};
    const bool replacing =
        ::fstatat(folder.Get(), name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode);
    const mode_t newMode = replacing ? 0666 : NewFileMode(conditions.PermissionsOf);
    TemporaryName temporary(folder.Get(), folderName);
    Descriptor file;
    bool linked = false;
    if (!g_forceNamed) {
        // An unnamed file: nothing of it survives a kill before it is linked into the folder.
        file.Reset(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newMode));
        if (file.Get() >= 0) {
            if (const int error = FillTemporary(file.Get(), bytes, replacing ? &replaced : nullptr, modificationTime))
                return Failure(target, error);
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.Get());
            for (int attempt = 0; attempt < 8 && !linked; ++attempt) {
                temporary.Pick();
                linked = ::linkat(AT_FDCWD, self, folder.Get(), temporary.Name().c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                         ::linkat(file.Get(), "", folder.Get(), temporary.Name().c_str(), AT_EMPTY_PATH) == 0;
                if (!linked) {
                    const int error = errno;
                    temporary.Release(false);
                    if (error != EEXIST)
                        break; // no way to name it here: write a named file instead
                }
            }
            if (!linked)
                file.Reset();
        }
    }
    if (!linked) {
        int error = EEXIST;
        for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
            temporary.Pick();
            file.Reset(::openat(folder.Get(), temporary.Name().c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode));
            error = file.Get() < 0 ? errno : 0;
            if (error)
                temporary.Release(false);
        }
        if (error)
            return Failure(target, error);
        if (const int fillError = FillTemporary(file.Get(), bytes, replacing ? &replaced : nullptr, modificationTime))
            return Failure(target, fillError); // the temporary name is removed on the way out
    }
    if (const auto hook = g_hook.load())
        hook((QFile::encodeName(folderName).toStdString() + "/" + temporary.Name()).c_str());
    // Right after the link: a kill (that no handler sees) between the two leaves a temporary name,
    // which the next write into this folder removes.
    if (conditions.Replaces.Valid && StateAt(folder.Get(), name.constData()) != conditions.Replaces)
        return "cannot write " + target + ": the file there changed in the meantime; it was left alone";
    if (conditions.MustBeFree) {
        if (const int error = RenameIntoFreeName(folder.Get(), temporary.Name().c_str(), name.constData())) {
            if (error == EEXIST)
                return "cannot write " + target + ": a file of that name appeared in the meantime; it was left alone";
            return Failure(target, error);
        }
    } else if (::renameat(folder.Get(), temporary.Name().c_str(), folder.Get(), name.constData()) != 0) {
        return Failure(target, errno);
    }
    temporary.Release(false);
    file.Reset();
    ::fsync(folder.Get());
    return {};
}

} // namespace vantorel
