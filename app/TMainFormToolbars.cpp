// The toolbars' reveal and context menu, and the tool tips that "Show Tips" swallows.
#include "TMainForm.h"

#include "HelpWindow.h"
#include "ToolbarAttention.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

namespace vantorel {

void TMainForm::RevealToolbar(QToolBar* toolbar) {
    // The third argument is true for every toolbar except the prefilter toolbar.
    vantorel::RevealToolbar(*this, *toolbar, toolbar != m_prefiltToolbar);
}

QMenu* TMainForm::createPopupMenu() {
    // Built afresh on each request: the toolbar look items, the preferences action and a help
    // entry.
    auto* menu = new QMenu(this);
    m_toolbarLook->AddItems(*menu);
    menu->addSeparator();
    menu->addAction(Action("OptPrefsAction"));
    menu->addSeparator();
    menu->addAction("&Help...", menu, [] { HelpWindow::ShowTopic(kToolbarsTopic); });
    return menu;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // With Show Tips off, tool tip events are swallowed for widgets inside this window only;
    // widgets in other windows keep their tips.
    if (event->type() == QEvent::ToolTip && !m_prefs.ShowTips && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vantorel
