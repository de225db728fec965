// The hand-over between two instances.
#include "InstanceHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QMap>

#include <optional>

#include "TestSupport.h"

namespace {

// Covers the two refusals, with no listener and with an empty list, and then one real hand-over of
// two names: one holding a space and one a URL, which must arrive unchanged and in order.
TEST(InstanceHandOver, ASecondStartGivesItsArgumentsToTheRunningOne) {
    testsupport::EnsureGuiApplication();
    // A fresh UUID for each run gives a channel that no other test run and no running program
    // shares, so the first HandOver cannot find a listener by accident.
    const QString channel = "vantorel-test-" + QUuid::createUuid().toString(QUuid::Id128);
    vantorel::InstanceHandOver starting(channel);
    // With nobody listening on the channel the call must return false, which is what lets a first
    // start go on normally.
    EXPECT_FALSE(starting.HandOver({"/tmp/a.jpg"}, 200)); // nobody runs yet: start normally

    vantorel::InstanceHandOver running(channel);
    QStringList received;
    // The callback appends, so the names count the same whether they arrive in one call or in
    // several.
    ASSERT_TRUE(running.Listen([&](const QStringList& lines) { received += lines; }));
    // The listener is already there, so this false comes from the empty list alone; received stays
    // empty, and the wait below counts only the two names sent next.
    EXPECT_FALSE(starting.HandOver({}, 200)); // without arguments the program starts normally
    // The sender blocks on its socket, so the running side answers from its event loop meanwhile.
    bool handed = false;
    // Queued, the lambda runs from inside processEvents below rather than now; a direct call would
    // block here before the loop that lets the listener answer had started.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            handed = starting.HandOver({"/tmp/a b.jpg", "file:///tmp/c.jpg"});
        },
        Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    // Pumps the event loop in 10 ms slices until both names are in or 5 s have passed, so a broken
    // hand-over fails the expectations below instead of hanging the test.
    while (received.size() < 2 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // handed stays false if the queued lambda never ran or its HandOver failed.
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, (QStringList{"/tmp/a b.jpg", "file:///tmp/c.jpg"}));
}

// Sets environment variables for the life of the object.
class ScopedEnvironment {
public:
    // Only the first Set of a name saves anything, so setting the same variable twice still
    // restores the value it had before the first Set.
    void Set(const char* name, const QByteArray& value) {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
    }

private:
    // Variable name to its value before the first Set, or nullopt when it was unset then.
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// The channel is a name inside a private folder, fixed for one environment and different for each
// display and settings file; when no private folder can be had there is no channel.
TEST(InstanceHandOver, TheChannelIsPrivateAndPerDisplayAndSettingsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedEnvironment env;
    env.Set("XDG_RUNTIME_DIR", QFile::encodeName(dir.path())); // 0700, the user's own
    env.Set("TMPDIR", QFile::encodeName(dir.path()));
    env.Set("WAYLAND_DISPLAY", "");
    env.Set("DISPLAY", ":5");
    env.Set("VANTOREL_SETTINGS", QFile::encodeName(dir.filePath("a.ini")));
    const QString first = vantorel::InstanceHandOver::DefaultChannel();
    EXPECT_EQ(QFileInfo(first).absolutePath(), dir.path());
    // A second start with the same environment must compute the same name, or it could never reach
    // the first.
    EXPECT_EQ(vantorel::InstanceHandOver::DefaultChannel(), first); // the same start, the same channel
    env.Set("DISPLAY", ":6");
    const QString otherDisplay = vantorel::InstanceHandOver::DefaultChannel();
    env.Set("DISPLAY", ":5");
    env.Set("VANTOREL_SETTINGS", QFile::encodeName(dir.filePath("b.ini")));
    const QString otherSettings = vantorel::InstanceHandOver::DefaultChannel();
    // Display and settings file each change the name on their own; the last check shows the two
    // changes do not land on the same name.
    EXPECT_NE(otherDisplay, first);
    EXPECT_NE(otherSettings, first);
    EXPECT_NE(otherSettings, otherDisplay);

    // A runtime folder others may enter is not used: a private folder in the temporary folder is.
    QDir(dir.path()).mkdir("open");
    ::chmod(QFile::encodeName(dir.filePath("open")).constData(), 0777);
    // A runtime folder of mode 0777, open to every user, must be passed over for the fallback.
    env.Set("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("open")));
    const QString fallback = vantorel::InstanceHandOver::DefaultChannel();
    // The fallback is a folder under TMPDIR named with the user's uid.
    const QString privateFolder = dir.filePath(QString("vantorel-%1").arg(::getuid()));
    EXPECT_EQ(QFileInfo(fallback).absolutePath(), privateFolder);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(privateFolder).constData(), &status), 0);
    // DefaultChannel made that folder with owner-only permissions; only the permission bits are
    // compared.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // That folder made by somebody else (or opened to others) gives no channel at all.
    ::chmod(QFile::encodeName(privateFolder).constData(), 0755);
    EXPECT_EQ(vantorel::InstanceHandOver::DefaultChannel(), QString());
    // An empty channel makes HandOver give false, so a start without a channel runs on its own.
    EXPECT_FALSE(vantorel::InstanceHandOver(QString()).HandOver({"/tmp/a.jpg"}, 200));
}

TEST(InstanceHandOver, RelativeNamesAreMadeAbsoluteBeforeTheyAreSent) {
    const QString here = QDir::currentPath();
    EXPECT_EQ(vantorel::InstanceHandOver::AbsoluteNames({"a.jpg", "sub/../b c.jpg", "/x/y.jpg", "file:///z.jpg",
                                                         "http://host/p.jpg"}),
              (QStringList{here + "/a.jpg", here + "/b c.jpg", "/x/y.jpg", "file:///z.jpg", "http://host/p.jpg"}));
}

// Changing to another uid needs root, so the test is skipped for other users.
TEST(InstanceHandOver, NoNameReachesAChannelThatAnotherUserListensOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    testsupport::EnsureGuiApplication();
    // A folder anybody may write, as a shared temporary folder is, with another user's socket.
    char folder[] = "/tmp/vantorel-squat-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 01777);
    const std::string path = std::string(folder) + "/channel";
    // ready tells the parent that the socket is bound and listening; report brings back the
    // child's byte count.
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The other user: listens, takes one connection and reports how many bytes reached it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 4) != 0)
            ::_exit(4);
        ::chmod(path.c_str(), 0777);
        [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
        const int client = ::accept(server, nullptr, nullptr);
        long total = 0;
        char buffer[4096];
        pollfd wait{client, POLLIN, 0};
        // Reads until 3 s pass without data or the peer closes; total stays 0 when nothing was
        // written.
        while (::poll(&wait, 1, 3000) > 0) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            total += n;
        }
        w = ::write(report[1], &total, sizeof total);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has written its byte, so the socket exists before HandOver looks for
    // it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    vantorel::InstanceHandOver starting(QString::fromStdString(path));
    // The longer wait gives a hand-over every chance to go through; it must still be refused.
    EXPECT_FALSE(starting.HandOver({"/home/ann/private/photo.jpg"}, 2000));
    long received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    // Zero means not even part of the name reached the other user's socket.
    EXPECT_EQ(received, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status of 0 shows the child got past the user switch and the bind, so the refusal
    // was not caused by a missing listener.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::unlink(path.c_str());
    ::rmdir(folder);
}

} // namespace
