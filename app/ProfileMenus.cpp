/*
 * Builds and refills the two profile menus: the File submenu, which starts with a separator and
 * the fixed Load From command, and the drop-down of the toolbar button. Rebuild reads the folder's
 * *.jcp names, takes the previous items out of both menus, and adds one item per name to each
 * menu. Each item carries its 1-based position in Names(), and choosing it calls OnChosen with
 * that number. Opening the drop-down calls OnAboutToShow first. Tags are only valid against the
 * names of the last Rebuild.
 */
#include "ProfileMenus.h"

#include "CommandPictures.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

namespace vantorel {

ProfileMenus::ProfileMenus(QAction& loadFrom, QWidget* parent) : QObject(parent), m_loadFrom(loadFrom) {
    m_fileMenu = new QMenu("&Load Profile", parent);
    m_fileMenu->setObjectName("LoadProfileMenu");
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(&loadFrom);
    m_dropDown = new QMenu(parent);
    m_dropDown->setObjectName("ProfileDropDown");
    connect(m_dropDown, &QMenu::aboutToShow, this, [this] {
        if (OnAboutToShow)
            OnAboutToShow();
    });
    // The File submenu is enabled with its "Load From..." command.
    connect(&loadFrom, &QAction::changed, this,
            [this] { m_fileMenu->menuAction()->setEnabled(m_loadFrom.isEnabled()); });
}

// QDir::Unsorted keeps whatever order the file system gives. completeBaseName drops only the last
// suffix, so "web.small.jcp" lists as "web.small".
QStringList ProfileMenus::ReadList(const QString& folder) {
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList({"*.jcp"}, QDir::Files | QDir::Readable, QDir::Unsorted))
        names << entry.completeBaseName();
    return names;
}

QToolButton* ProfileMenus::MakeButton() const {
    auto* button = new QToolButton;
    button->setObjectName("LoadProfileBtn");
    button->setDefaultAction(&m_loadFrom);
    button->setMenu(m_dropDown);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

void ProfileMenus::Rebuild(const QString& folder, const QString& defaultName) {
    m_names = ReadList(folder);
    // Items are removed from the menu that owns them and deleted later rather than at once, so an
    // item whose triggered signal is still being handled is not destroyed under it.
    for (QAction* old : m_items) {
        if (auto* menu = qobject_cast<QMenu*>(old->parent()))
            menu->removeAction(old);
        old->deleteLater();
    }
    m_items.clear();
    for (QMenu* menu : {m_fileMenu, m_dropDown}) {
        for (int i = 0; i < m_names.size(); ++i) {
            const QString& name = m_names[i];
            const bool isDefault = !defaultName.isEmpty() && name == defaultName;
            auto* item = new QAction(name, menu);
            item->setObjectName("ProfileItem");
            item->setStatusTip("Opens this profile");
            item->setData(i + 1);
            item->setIcon(CommandPicture(isDefault ? "ProfileDefaultItem" : "ProfileItem"));
            if (isDefault) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            connect(item, &QAction::triggered, this, [this, i] {
                if (OnChosen)
                    OnChosen(i + 1);
            });
            // Each goes on top: the last listed profile is the topmost item.
            const QList<QAction*> present = menu->actions();
            // Inserting before the current first action puts each new item on top. With names A
            // and B, the File menu reads B, A, the separator, then Load From.
            menu->insertAction(present.isEmpty() ? nullptr : present.first(), item);
            m_items << item;
        }
    }
}

} // namespace vantorel
