// The profiles folder's profiles as menu items: File > "&Load Profile" (the items, then "Load
// From...") and the drop-down of the File toolbar's Load From button, both rebuilt from the folder.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

namespace vantorel {

class ProfileMenus : public QObject {
public:
    // `loadFrom`: the "Load From..." command, the File submenu's fixed item and the button's action.
    ProfileMenus(QAction& loadFrom, QWidget* parent);

    // The profiles of a folder, as the file system lists them (names without ".jcp").
    static QStringList ReadList(const QString& folder);
    // Reads `folder` again; the item named `defaultName` (when not empty) is shown bold.
    void Rebuild(const QString& folder, const QString& defaultName);
    const QStringList& Names() const { return m_names; }
    QMenu* FileMenu() const { return m_fileMenu; }
    QToolButton* MakeButton() const;

    // An item was chosen: its 1-based position in Names().
    std::function<void(int tag)> OnChosen;
    // The drop-down is about to open (the owner rebuilds it from the folder then).
    std::function<void()> OnAboutToShow;

private:
    QAction& m_loadFrom;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_dropDown = nullptr;
    QList<QAction*> m_items;
    QStringList m_names;
};

} // namespace vantorel
