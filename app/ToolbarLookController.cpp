// The look of the main window's toolbars: button size, borders, highlighting of pressed buttons
// and tool tips, all kept in the preferences.
#include "ToolbarLookController.h"

#include "ActionTable.h"
#include "TMainForm.h"

#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

namespace vantorel {

namespace {

// The toolbars of plain buttons; the panel toolbars keep their own layout.
const char* const kButtonToolbars[] = {"FileToolbar",    "EditToolbar",    "ToolsToolbar", "SelToolbar",
                                       "WindowToolbar",  "ZoomToolbar",    "ViewToolbar",  "ModeToolbar",
                                       "OptionsToolbar", "ControlsToolbar"};

// Applied to every toolbar when HiliteButtons is set. The palette() references follow whatever
// palette is current.
const char* const kHighlightStyle =
    "QToolButton:checked { background-color: palette(midlight); border: 1px solid palette(highlight);"
    " border-radius: 2px; }"
    // A disabled checked button keeps the window's background, on which the disabled text reads.
    "QToolButton:checked:disabled { background-color: palette(window); border: 1px solid palette(mid); }";

} // namespace

// Keeps references only, so host and actions must outlive the controller.
ToolbarLookController::ToolbarLookController(TMainForm& host, const ActionTable& actions)
    : m_host(host), m_actions(actions) {}

// Each trigger flips one preference and then reruns Apply.
void ToolbarLookController::ConnectActions() {
    m_actions.OnTriggered("ViewLargeButtonsAction", [this] { ViewLargeButtonsActionExecute(); });
    m_actions.OnTriggered("ViewShowTipsAction", [this] { ViewShowTipsActionExecute(); });
    m_actions.OnTriggered("ViewFlatBtnsAction", [this] { ViewFlatBtnsActionExecute(); });
    m_actions.OnTriggered("ViewHighlightAction", [this] { ViewHighlightActionExecute(); });
}

void ToolbarLookController::Apply() {
    const Preferences& prefs = m_host.Prefs();
    const bool large = prefs.LargeButtons;
    for (const char* name : kButtonToolbars) {
        // Toolbars are found by object name, and a missing one is skipped.
        auto* toolbar = m_host.findChild<QToolBar*>(name);
        if (!toolbar)
            continue;
        toolbar->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
        for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
            const bool dropDown = button->popupMode() == QToolButton::MenuButtonPopup;
            // Drop-down buttons get 14 px more width for their arrow: 51 against 37 when large, 37
            // against 23 when small.
            button->setMinimumSize(large ? QSize(dropDown ? 51 : 37, 36) : QSize(dropDown ? 37 : 23, 22));
        }
    }
    if (QSlider* zoomSlider = m_host.ZoomSlider()) {
        const int thickness = large ? 30 : 23;
        // The old limits are cleared first, so a fixed size from an earlier orientation does not
        // stay on the other axis.
        zoomSlider->setMinimumSize(0, 0);
        zoomSlider->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (zoomSlider->orientation() == Qt::Vertical)
            zoomSlider->setFixedWidth(thickness);
        else
            zoomSlider->setFixedHeight(thickness);
    }
    // "FlatButtons" set means buttons with a border.
    for (QToolBar* toolbar : m_host.findChildren<QToolBar*>()) {
        for (QToolButton* button : toolbar->findChildren<QToolButton*>())
            button->setAutoRaise(!prefs.FlatButtons);
        // Covers every toolbar, including the panel toolbars, unlike the sizing loop above. An
        // empty string removes the highlight sheet.
        toolbar->setStyleSheet(prefs.HiliteButtons ? kHighlightStyle : "");
    }
    // Check marks mirror the preferences so the menus show the current state. The flat-buttons
    // item is checked when FlatButtons is false.
    m_actions.SetChecked("ViewLargeButtonsAction", large);
    m_actions.SetChecked("ViewShowTipsAction", prefs.ShowTips);
    m_actions.SetChecked("ViewFlatBtnsAction", !prefs.FlatButtons);
    m_actions.SetChecked("ViewHighlightAction", prefs.HiliteButtons);
}

void ToolbarLookController::ViewLargeButtonsActionExecute() {
    // Each handler toggles one flag and reapplies everything, and that also updates the action's
    // check mark.
    m_host.Prefs().LargeButtons = !m_host.Prefs().LargeButtons;
    Apply();
}

void ToolbarLookController::ViewShowTipsActionExecute() {
    m_host.Prefs().ShowTips = !m_host.Prefs().ShowTips;
    Apply();
}

void ToolbarLookController::ViewFlatBtnsActionExecute() {
    m_host.Prefs().FlatButtons = !m_host.Prefs().FlatButtons;
    Apply();
}

void ToolbarLookController::ViewHighlightActionExecute() {
    m_host.Prefs().HiliteButtons = !m_host.Prefs().HiliteButtons;
    Apply();
}

void ToolbarLookController::AddItems(QMenu& menu) const {
    // The same four actions, in the order the menu shows them.
    for (const char* name :
         {"ViewLargeButtonsAction", "ViewShowTipsAction", "ViewFlatBtnsAction", "ViewHighlightAction"})
        menu.addAction(m_actions.Action(name));
}

} // namespace vantorel
