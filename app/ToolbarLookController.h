// The main window's toolbar look: button size, borders, highlighting of pressed buttons and tool
// tips, the four View > Toolbars switches that keep them in the preferences.
#pragma once

class QMenu;

namespace vantorel {

class ActionTable;
class TMainForm;

// Created by TMainForm; main thread only. It lives as long as the main window.
class ToolbarLookController {
public:
    ToolbarLookController(TMainForm& host, const ActionTable& actions);

    // Connects the four switches; once, after the actions exist.
    void ConnectActions();
    // Gives every toolbar button the size, border and highlight of the preferences, and the zoom
    // slider its thickness.
    void Apply();
    // The four switches, as View > Toolbars and the toolbars' context menu list them.
    void AddItems(QMenu& menu) const;

private:
    void ViewLargeButtonsActionExecute();
    void ViewShowTipsActionExecute();
    void ViewFlatBtnsActionExecute();
    void ViewHighlightActionExecute();

    TMainForm& m_host;
    const ActionTable& m_actions;
};

} // namespace vantorel
