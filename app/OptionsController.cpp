// The compression options of the main window (selective, progressive, grayscale, equalizer,
// precision, target, kept data), the tools and selection shapes of the Mode menu, and the
// program-wide switches of the Options menu.
#include "OptionsController.h"

#include "ActionTable.h"
#include "CompressionPanel.h"
#include "InfoCBox.h"
#include "TMainForm.h"
#include "UserDialogs.h"

#include <QAction>

namespace vantorel {

OptionsController::OptionsController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs)
    : m_host(host), m_actions(actions), m_dialogs(dialogs) {}

// Paired actions (Plain/Selective, Optimized/Progressive, Color/Gray, Adjusted/Full) route to one
// handler with opposite arguments, which checks one and unchecks the other. The three tools,
// shapes and precisions likewise check exactly one action of their group.
void OptionsController::ConnectActions() {
    m_actions.OnTriggered("OptToolMoveAction", [this] { OptionTool(TImageForm::kMoveTool, true); });
    m_actions.OnTriggered("OptToolSelAction", [this] { OptionTool(TImageForm::kSelectionTool, true); });
    m_actions.OnTriggered("OptToolZoomAction", [this] { OptionTool(TImageForm::kZoomTool, true); });
    m_actions.OnTriggered("SelRectAction", [this] { SelectionShape(0); });
    m_actions.OnTriggered("SelElliptAction", [this] { SelectionShape(1); });
    m_actions.OnTriggered("SelPolyAction", [this] { SelectionShape(2); });
    // Flips the active image's hidden selection units and mirrors the new state into the action's
    // check; with no active image nothing happens.
    m_actions.OnTriggered("SelHideAction", [this] {
        if (TImageForm* a = m_host.ActiveImage()) {
            a->SetUnitsHidden(!a->UnitsHidden());
            m_actions.SetChecked("SelHideAction", a->UnitsHidden());
        }
    });
    m_actions.OnTriggered("OptEqAdjAction", [this] { OptionFullControl(false); });
    m_actions.OnTriggered("OptEqFullAction", [this] { OptionFullControl(true); });
    m_actions.OnTriggered("OptHoldTargetAction", [this] { m_host.ComprPanel().HoldTargetValueAction(true); });
    m_actions.OnTriggered("OptNeverAboveAction", [this] { OptNeverAboveActionExecute(); });
    m_actions.OnTriggered("OptTargetSizeAction", [this] { m_host.ComprPanel().TargetUnitComboChange(0); });
    m_actions.OnTriggered("OptTargetRatioAction", [this] { m_host.ComprPanel().TargetUnitComboChange(1); });
    m_actions.OnTriggered("OptTargetSsimAction", [this] { m_host.ComprPanel().TargetUnitComboChange(2); });
    m_actions.OnTriggered("OptPlainAction", [this] { OptionSelective(false, true); });
    m_actions.OnTriggered("OptSelAction", [this] { OptionSelective(true, true); });
    m_actions.OnTriggered("OptOptAction", [this] { OptionProgressive(false); });
    m_actions.OnTriggered("OptProgAction", [this] { OptionProgressive(true); });
    m_actions.OnTriggered("OptColorAction", [this] { OptionGrayscale(false); });
    m_actions.OnTriggered("OptGrayAction", [this] { OptionGrayscale(true); });
    m_actions.OnTriggered("OptPrecNormAction", [this] { OptionPrecision(0); });
    m_actions.OnTriggered("OptPrecHighAction", [this] { OptionPrecision(1); });
    m_actions.OnTriggered("OptPrecLowAction", [this] { OptionPrecision(2); });
    m_actions.OnTriggered("OptKeepEXIFAction", [this] { OptKeepBit(1 << 1, "OptKeepEXIFAction"); }); // APP1
    m_actions.OnTriggered("OptKeepCommAction", [this] { OptKeepBit(kKeepCommentsBit, "OptKeepCommAction"); });
    m_actions.OnTriggered("OptRemoveLocAction", [this] { OptRemoveLocation(); });
    m_actions.OnTriggered("EditAutoRotateAction", [this] { EditAutoRotateActionExecute(); });
    m_actions.OnTriggered("OptIntMarksAction", [this] { OptIntMarksActionExecute(); });
    m_actions.OnTriggered("OptMaxOptAction", [this] { OptMaxOptActionExecute(); });
    m_actions.OnTriggered("OptRateDistAction", [this] { OptRateDistActionExecute(); });
    m_actions.OnTriggered("OptKeepDateAction", [this] { OptKeepDateActionExecute(); });
}

// Both checks are updated even with no image open, so the menu follows the choice. With an image,
// the setting is stored and the document is marked changed. When the user turned it on, the
// selection tool is chosen with byUser false, so OptionTool does not call back into this method.
void OptionsController::OptionSelective(bool on, bool byUser) {
    m_actions.SetChecked("OptSelAction", on);
    m_actions.SetChecked("OptPlainAction", !on);
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    a->Document().Engine().Settings().SelectiveCompression = on;
    a->Document().MarkChanged(true);
    if (on && byUser)
        OptionTool(TImageForm::kSelectionTool, false);
    m_host.EnablePanels();
    // Refreshes the panels chosen by bits 1, 2, 4 and 8 after EnablePanels has set which of them
    // are usable.
    m_host.RefreshPanels(1 | 2 | 4 | 8);
}

void OptionsController::OptionProgressive(bool on) {
    m_actions.SetChecked("OptProgAction", on);
    m_actions.SetChecked("OptOptAction", !on);
    if (TImageForm* a = m_host.ActiveImage()) {
        a->Document().Engine().Settings().ProgressiveEncoding = on;
        a->Document().MarkChanged(true);
    }
}

void OptionsController::OptionGrayscale(bool on) {
    m_actions.SetChecked("OptGrayAction", on);
    m_actions.SetChecked("OptColorAction", !on);
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // Entering grayscale saves the current precision and leaving it restores the saved one. Both
    // tests read the old Grayscale flag, so they must come before it is overwritten below.
    if (on && !doc.Engine().Settings().Grayscale)
        doc.SavedPrecision = doc.Engine().GetPrecision();
    if (!on && doc.Engine().Settings().Grayscale)
        doc.Engine().SetPrecision(doc.SavedPrecision);
    doc.Engine().Settings().Grayscale = on;
    doc.MarkChanged(true);
    // The precision choices are usable only in color and with compression mode 0.
    m_actions.SetEnabled({"OptPrecNormAction", "OptPrecHighAction", "OptPrecLowAction"},
                         !on && doc.Engine().Settings().CompressionMode == 0);
    m_host.RefreshPanels(1);
}

void OptionsController::OptionFullControl(bool on) {
    m_actions.SetChecked("OptEqFullAction", on);
    m_actions.SetChecked("OptEqAdjAction", !on);
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    TJPEGImage& engine = a->Document().Engine();
    engine.Settings().EqualizerFullControl = on;
    // Switching equalizer control resets the engine's groups 2 and 3 before the panels are
    // refreshed.
    engine.ResetGroup(2);
    engine.ResetGroup(3);
    a->Document().MarkChanged(true);
    m_host.RefreshPanels(1 | 2);
}

void OptionsController::OptionPrecision(int precision) {
    m_actions.SetChecked("OptPrecNormAction", precision == 0);
    m_actions.SetChecked("OptPrecHighAction", precision == 1);
    m_actions.SetChecked("OptPrecLowAction", precision == 2);
    if (TImageForm* a = m_host.ActiveImage()) {
        a->Document().Engine().SetPrecision(precision);
        a->Document().MarkChanged(true);
    }
}

// Checks the chosen tool's action. With an active image, the selection tool also unhides the units
// and, when the user picked it, turns on selective compression with byUser false, so
// OptionSelective does not call back here. The zoom tool leaves the panels as they are; the other
// tools refresh them from the active image.
void OptionsController::OptionTool(int tool, bool byUser) {
    m_actions.SetChecked("OptToolMoveAction", tool == TImageForm::kMoveTool);
    m_actions.SetChecked("OptToolSelAction", tool == TImageForm::kSelectionTool);
    m_actions.SetChecked("OptToolZoomAction", tool == TImageForm::kZoomTool);
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    a->SetTool(tool);
    if (tool == TImageForm::kSelectionTool) {
        a->SetUnitsHidden(false);
        m_actions.SetChecked("SelHideAction", false);
        if (byUser && !a->Document().Engine().Settings().SelectiveCompression)
            OptionSelective(true, false);
    }
    if (tool != TImageForm::kZoomTool)
        m_host.UpdateFromActiveImage(a, 0);
}

void OptionsController::SelectionShape(int shape) {
    m_actions.SetChecked("SelRectAction", shape == 0);
    m_actions.SetChecked("SelElliptAction", shape == 1);
    m_actions.SetChecked("SelPolyAction", shape == 2);
    if (TImageForm* a = m_host.ActiveImage())
        a->SetSelectionShape(shape);
}

void OptionsController::OptIntMarksActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    std::uint32_t& interval = a->Document().Engine().Settings().RestartInterval;
    const int chosen = m_dialogs.IntegrityMarks(&m_host, static_cast<int>(interval));
    // A negative result, or the same interval as before, leaves the setting and the document's
    // mark untouched.
    if (chosen < 0 || static_cast<std::uint32_t>(chosen) == interval)
        return;
    interval = static_cast<std::uint32_t>(chosen);
    a->Document().MarkChanged(true);
}

// Flips the program-wide preference and copies it into every open image's document without marking
// any of them changed.
void OptionsController::OptKeepDateActionExecute() {
    m_host.Prefs().KeepOrigDatetime = !m_host.Prefs().KeepOrigDatetime;
    m_actions.SetChecked("OptKeepDateAction", m_host.Prefs().KeepOrigDatetime);
    for (TImageForm* form : m_host.ImageWindows())
        form->Document().KeepFileDate = m_host.Prefs().KeepOrigDatetime;
}

// Every open image is marked changed, whether or not its own setting already matched the new
// value.
void OptionsController::OptMaxOptActionExecute() {
    m_host.Prefs().ExtraOptimization = !m_host.Prefs().ExtraOptimization;
    m_actions.SetChecked("OptMaxOptAction", m_host.Prefs().ExtraOptimization);
    for (TImageForm* form : m_host.ImageWindows()) {
        form->Document().Engine().Settings().OptimizeHuffman = m_host.Prefs().ExtraOptimization;
        form->Document().MarkChanged(true);
    }
}

// Part of the active image's profile, and the preference that new images start with.
void OptionsController::OptRateDistActionExecute() {
    // The preference follows the action's check state rather than being toggled. Only the active
    // image takes the new value; other open images keep theirs.
    m_host.Prefs().RateDistortionQuantization = m_actions.Action("OptRateDistAction")->isChecked();
    if (TImageForm* a = m_host.ActiveImage()) {
        a->Document().Engine().Settings().RateDistortionQuantization = m_host.Prefs().RateDistortionQuantization;
        a->Document().MarkChanged(true);
    }
}

// A preference for every image: a file-size target is a cap that the search's result never exceeds.
void OptionsController::OptNeverAboveActionExecute() {
    m_host.Prefs().NeverAboveTarget = !m_host.Prefs().NeverAboveTarget;
    m_actions.SetChecked("OptNeverAboveAction", m_host.Prefs().NeverAboveTarget);
    for (TImageForm* form : m_host.ImageWindows()) {
        TJPEGImage& engine = form->Document().Engine();
        engine.Settings().NeverAboveTarget = m_host.Prefs().NeverAboveTarget;
        // Every image gets the new flag, but only those with an enabled file-size target are
        // marked changed, since only there does the cap apply.
        if (engine.TargetEnabled() && engine.Settings().Target == TargetKind::kFileSize)
            form->Document().MarkChanged(true);
    }
}

void OptionsController::EditAutoRotateActionExecute() {
    m_host.Prefs().AutoRotate = !m_host.Prefs().AutoRotate;
    m_actions.SetChecked("EditAutoRotateAction", m_host.Prefs().AutoRotate);
    for (TImageForm* form : m_host.ImageWindows()) {
        ImageDocument& doc = form->Document();
        doc.Prefs().AutoRotate = m_host.Prefs().AutoRotate;
        // The attached source's auto-rotate flag changes only when a source exists and the
        // document is not busy; a busy document's source keeps its old flag.
        if (TJPEGImage* source = doc.Engine().AttachedSource(); source && !doc.Busy())
            source->Settings().DoAutoRotate = m_host.Prefs().AutoRotate;
    }
}

// Part of the active image's profile: kept EXIF and XMP lose where the picture was taken.
void OptionsController::OptRemoveLocation() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    bool& remove = doc.Engine().Settings().RemoveLocation;
    remove = m_actions.Action("OptRemoveLocAction")->isChecked();
    // The image is marked changed only when it has EXIF and bit 1, the bit that OptKeepEXIFAction
    // toggles, keeps it.
    if (doc.Engine().HasExif() && (doc.Engine().Settings().KeepJPEGDataMask & (1 << 1)))
        doc.MarkChanged(true);
}

void OptionsController::OptKeepBit(int bit, const char* action) {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    std::int32_t& mask = doc.Engine().Settings().KeepJPEGDataMask;
    // XOR flips only the given bit: mask 0b110 with bit 0b010 gives 0b100, and the check then
    // shows the bit's new state.
    mask ^= bit;
    m_actions.SetChecked(action, (mask & bit) != 0);
    // A picture without such data gives the same result either way.
    const bool present = bit == kKeepCommentsBit ? !doc.Engine().SourceComments().empty() : doc.Engine().HasExif();
    if (present)
        doc.MarkChanged(true);
}

} // namespace vantorel
