// The main window's commands by object name: the one table that TMainForm and its feature
// controllers create, find, enable and check their actions in.
#pragma once

#include <QAction>
#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

namespace vantorel {

// Owned by TMainForm; used on the main thread only. The actions are children of the owner window,
// so that their shortcuts work there and tests find them by object name.
class ActionTable {
public:
    explicit ActionTable(QWidget& owner) : m_owner(owner) {}

    // The action of that object name, or nullptr when there is none.
    QAction* Action(const QString& name) const;
    // A new action of the owner; `keys` empty means no shortcut.
    QAction* Make(const char* name, const QString& caption, const QString& keys, bool checkable = false) const;
    // Names without an action are passed over.
    void SetEnabled(const QStringList& names, bool enabled) const;
    // Checks or unchecks without emitting the action's signals.
    void SetChecked(const char* name, bool checked) const;
    // Calls `handler` whenever the action of that name is triggered, for as long as the owner lives.
    template <typename Handler> void OnTriggered(const char* name, Handler handler) const {
        QObject::connect(Action(name), &QAction::triggered, &m_owner, std::move(handler));
    }

private:
    QWidget& m_owner;
};

} // namespace vantorel
