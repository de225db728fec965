// The main window's compression options (selective, progressive, grayscale, equalizer, precision,
// target, kept data), the Mode menu's tools and selection shapes, and the Options menu's
// program-wide switches.
#pragma once

namespace vantorel {

class ActionTable;
class TMainForm;
class UserDialogs;

// Created by TMainForm; its commands change the active image's settings (or, for the program-wide
// switches, the preferences and every open image). Main thread only; lives as long as the main
// window.
class OptionsController {
public:
    OptionsController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs);

    // Connects the option, tool and selection commands; once, after the actions exist.
    void ConnectActions();

private:
    // byUser: chosen by the user, who then gets the selection tool with the selective compression.
    void OptionSelective(bool on, bool byUser);
    void OptionProgressive(bool on);
    void OptionGrayscale(bool on);
    void OptionFullControl(bool on);
    // 0 normal, 1 high, 2 low.
    void OptionPrecision(int precision);
    // `tool`: one of TImageForm's tools; byUser as for OptionSelective.
    void OptionTool(int tool, bool byUser);
    // 0 rectangular, 1 elliptic, 2 polygonal.
    void SelectionShape(int shape);
    void OptIntMarksActionExecute();
    void OptKeepDateActionExecute();
    void OptMaxOptActionExecute();
    void OptRateDistActionExecute();
    void OptNeverAboveActionExecute();
    void EditAutoRotateActionExecute();
    void OptRemoveLocation();
    // Toggles one bit of the kept-data mask and the check of its action.
    void OptKeepBit(int bit, const char* action);

    TMainForm& m_host;
    const ActionTable& m_actions;
    UserDialogs& m_dialogs;
};

} // namespace vantorel
