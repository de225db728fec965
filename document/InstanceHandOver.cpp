// The single-instance hand-over over a local socket.
#include "InstanceHandOver.h"

#include "SettingsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

Q_LOGGING_CATEGORY(HandOverLog, "vantorel.handover", QtWarningMsg)

namespace {

// Cap on the handed-over text, in characters. A receiver aborts a connection once its buffer
// passes four times this many bytes.
constexpr qsizetype kMaxText = 64000;

// A folder that only this user can enter: owned by the user, not a link, no rights for others.
bool PrivateFolder(const QString& path) {
    // lstat judges a link itself rather than its target, and mode & 077 must be 0: a 0700 folder
    // passes, 0755 fails.
    struct stat status {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// The user id of the process at the other end of a connected local socket, -1 when unknown.
long PeerUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

} // namespace

InstanceHandOver::InstanceHandOver(QString channel) : m_channel(std::move(channel)) {}

InstanceHandOver::~InstanceHandOver() = default;

// The channel differs per display and settings file, so separate sessions or settings keep
// separate instances. The first 16 hex digits of the SHA-256 digest give a short name.
QString InstanceHandOver::ChannelIn(const QString& folder, const QString& display, const QString& settingsFile) {
    const QByteArray key = (display + QLatin1Char('\n') + settingsFile).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/vantorel-") + QString::fromLatin1(digest);
}

QString InstanceHandOver::DefaultChannel() {
    // XDG_RUNTIME_DIR comes first, then a per-user folder under the temp path made with mode 0700.
    // When neither is private, the empty channel makes HandOver and Listen fail.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!PrivateFolder(folder)) {
        const QString temp = QDir::tempPath();
        folder = QStringLiteral("%1/vantorel-%2").arg(temp).arg(::getuid());
        ::mkdir(QFile::encodeName(folder).constData(), 0700); // fails harmlessly when it exists
        if (!PrivateFolder(folder)) {
            qCWarning(HandOverLog, "the folder %s is not private to this user: no hand-over between starts",
                      qPrintable(folder));
            return {};
        }
    }
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    const QString settings = QFileInfo(SettingsStore::DefaultFileName()).absoluteFilePath();
    return ChannelIn(folder, display, settings);
}

// Local paths are made absolute against this process's working directory, which the receiving
// instance does not share. URLs and empty arguments pass unchanged.
QStringList InstanceHandOver::AbsoluteNames(const QStringList& arguments) {
    QStringList names;
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
            a.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
            a.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) || a.isEmpty())
            names << a;
        else
            names << QFileInfo(a).absoluteFilePath();
    }
    return names;
}

// Sends each argument as a line ended by CR LF, with the text cut to kMaxText characters. Returns
// false when there is nothing to send, no channel, no listener within the timeout, or the write
// does not finish.
bool InstanceHandOver::HandOver(const QStringList& arguments, int timeoutMs) const {
    if (arguments.isEmpty() || m_channel.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_channel);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Whoever listens must be this user: names of the user's files go to nobody else.
    if (PeerUser(socket.socketDescriptor()) != static_cast<long>(::getuid())) {
        qCWarning(HandOverLog, "the channel %s belongs to another user: not used", qPrintable(m_channel));
        socket.abort();
        return false;
    }
    QString text;
    for (const QString& a : arguments)
        text += a + QStringLiteral("\r\n");
    socket.write(text.left(kMaxText).toUtf8());
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The receiver reads the message when the connection closes, so the disconnect marks its end.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool InstanceHandOver::Listen(std::function<void(const QStringList& lines)> onLines, QString* error) {
    if (m_channel.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private folder for the channel");
        return false;
    }
    m_onLines = std::move(onLines);
    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption restricts the socket file to this user, on top of the private folder.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_channel)) {
        // A channel left behind by an instance that ended without closing it (nobody answered
        // the hand-over): the name is in a private folder, so it is ours to remove.
        QLocalServer::removeServer(m_channel);
        if (!m_server->listen(m_channel)) {
            if (error)
                *error = m_server->errorString();
            m_server.reset();
            return false;
        }
    }
    qCInfo(HandOverLog, "listening on %s", qPrintable(m_channel));
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (PeerUser(socket->socketDescriptor()) != static_cast<long>(::getuid())) {
                qCWarning(HandOverLog, "a hand-over from another user was refused");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The buffer is shared by both handlers of this connection, so each read adds to the
            // same text.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                *buffer += socket->readAll();
                if (buffer->size() > kMaxText * 4)
                    socket->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Lines are split on CR LF with empty ones dropped, so an empty argument does not
                // arrive. The callback runs only when at least one line remains.
                const QStringList lines =
                    QString::fromUtf8(*buffer).left(kMaxText).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
                socket->deleteLater();
                for (const QString& line : lines)
                    qCInfo(HandOverLog, "received %s", qPrintable(line));
                if (!lines.isEmpty() && m_onLines)
                    m_onLines(lines);
            });
        }
    });
    return true;
}

} // namespace vantorel
