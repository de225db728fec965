// The single-instance hand-over: a second start with arguments gives them to the running
// instance and exits.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;

namespace vantorel {

// Hand-over events (the channel used, names received, a channel that cannot be opened); off by
// default below warnings: QT_LOGGING_RULES="vantorel.handover.info=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(HandOverLog)

// Used on the main thread. The channel is a local socket in a folder only its user can enter
// ($XDG_RUNTIME_DIR, else a private folder of the user's in the temporary folder, whose owner and
// mode are checked); its name tells displays and settings files apart, so that a start on another
// display or with another settings file never reaches a foreign window. Both ends check that the
// other runs as the same user.
class InstanceHandOver {
public:
    explicit InstanceHandOver(QString channel = DefaultChannel());
    ~InstanceHandOver();

    // The full path of this user's channel for the current display and settings file; empty when
    // no private folder can be had (the program then runs as a separate instance).
    static QString DefaultChannel();
    // The channel of a given display and settings file in a given private folder.
    static QString ChannelIn(const QString& folder, const QString& display, const QString& settingsFile);
    // The names as the running instance must see them: paths made absolute against this process's
    // current folder; "file:" and "http:" names as they are.
    static QStringList AbsoluteNames(const QStringList& arguments);

    // A starting instance: sends the arguments, each followed by CR LF (at most 64,000
    // characters in all), to a running instance of the same user. True when one took them (the
    // caller then exits); false without arguments, without a channel or without a running instance.
    bool HandOver(const QStringList& arguments, int timeoutMs = 2000) const;

    // The running instance: listens on the channel and calls `onLines` (on the main thread, from
    // the event loop) with the lines of every hand-over from a process of the same user. False,
    // with the reason in `error`, when the channel cannot be opened.
    bool Listen(std::function<void(const QStringList& lines)> onLines, QString* error = nullptr);

private:
    QString m_channel;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void(const QStringList&)> m_onLines;
};

} // namespace vantorel
