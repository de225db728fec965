// Finding, making, enabling and checking the main window's actions by name.
#include "ActionTable.h"

#include <QAction>
#include <QWidget>

namespace vantorel {

// Searches the owner's descendants at any depth, so every action Make created under that name is
// found.
QAction* ActionTable::Action(const QString& name) const {
    return m_owner.findChild<QAction*>(name);
}

// Parented to the owner, which deletes it; the object name is what Action and the tests look it up
// by.
QAction* ActionTable::Make(const char* name, const QString& caption, const QString& keys, bool checkable) const {
    auto* action = new QAction(caption, &m_owner);
    action->setObjectName(name);
    if (!keys.isEmpty())
        action->setShortcut(QKeySequence(keys));
    action->setCheckable(checkable);
    return action;
}

void ActionTable::SetEnabled(const QStringList& names, bool enabled) const {
    for (const QString& name : names)
        if (QAction* action = Action(name))
            action->setEnabled(enabled);
}

void ActionTable::SetChecked(const char* name, bool checked) const {
    if (QAction* action = Action(name)) {
        // The blocker keeps toggled and triggered silent until it goes out of scope at the closing
        // brace.
        const QSignalBlocker block(action);
        action->setChecked(checked);
    }
}

} // namespace vantorel
