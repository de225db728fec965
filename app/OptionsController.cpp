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

void OptionsController::ConnectActions() {
    const auto on = [this](const char* name, auto handler) {
        QObject::connect(m_actions.Action(name), &QAction::triggered, &m_host, handler);
    };
    on("OptToolMoveAction", [this] { OptionTool(TImageForm::kMoveTool, true); });
    on("OptToolSelAction", [this] { OptionTool(TImageForm::kSelectionTool, true); });
    on("OptToolZoomAction", [this] { OptionTool(TImageForm::kZoomTool, true); });
    on("SelRectAction", [this] { SelectionShape(0); });
    on("SelElliptAction", [this] { SelectionShape(1); });
    on("SelPolyAction", [this] { SelectionShape(2); });
    on("SelHideAction", [this] {
        if (TImageForm* a = m_host.ActiveImage()) {
            a->SetUnitsHidden(!a->UnitsHidden());
            m_actions.SetChecked("SelHideAction", a->UnitsHidden());
        }
    });
    on("OptEqAdjAction", [this] { OptionFullControl(false); });
    on("OptEqFullAction", [this] { OptionFullControl(true); });
    on("OptHoldTargetAction", [this] { m_host.ComprPanel().HoldTargetValueAction(true); });
    on("OptNeverAboveAction", [this] { OptNeverAboveActionExecute(); });
    on("OptTargetSizeAction", [this] { m_host.ComprPanel().TargetUnitComboChange(0); });
    on("OptTargetRatioAction", [this] { m_host.ComprPanel().TargetUnitComboChange(1); });
    on("OptTargetSsimAction", [this] { m_host.ComprPanel().TargetUnitComboChange(2); });
    on("OptPlainAction", [this] { OptionSelective(false, true); });
    on("OptSelAction", [this] { OptionSelective(true, true); });
    on("OptOptAction", [this] { OptionProgressive(false); });
    on("OptProgAction", [this] { OptionProgressive(true); });
    on("OptColorAction", [this] { OptionGrayscale(false); });
    on("OptGrayAction", [this] { OptionGrayscale(true); });
    on("OptPrecNormAction", [this] { OptionPrecision(0); });
    on("OptPrecHighAction", [this] { OptionPrecision(1); });
    on("OptPrecLowAction", [this] { OptionPrecision(2); });
    on("OptKeepEXIFAction", [this] { OptKeepBit(1 << 1, "OptKeepEXIFAction"); }); // APP1
    on("OptKeepCommAction", [this] { OptKeepBit(kKeepCommentsBit, "OptKeepCommAction"); });
    on("OptRemoveLocAction", [this] { OptRemoveLocation(); });
    on("EditAutoRotateAction", [this] { EditAutoRotateActionExecute(); });
    on("OptIntMarksAction", [this] { OptIntMarksActionExecute(); });
    on("OptMaxOptAction", [this] { OptMaxOptActionExecute(); });
    on("OptRateDistAction", [this] { OptRateDistActionExecute(); });
    on("OptKeepDateAction", [this] { OptKeepDateActionExecute(); });
}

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
    if (on && !doc.Engine().Settings().Grayscale)
        doc.SavedPrecision = doc.Engine().GetPrecision();
    if (!on && doc.Engine().Settings().Grayscale)
        doc.Engine().SetPrecision(doc.SavedPrecision);
    doc.Engine().Settings().Grayscale = on;
    doc.MarkChanged(true);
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
    if (chosen < 0 || static_cast<std::uint32_t>(chosen) == interval)
        return;
    interval = static_cast<std::uint32_t>(chosen);
    a->Document().MarkChanged(true);
}

void OptionsController::OptKeepDateActionExecute() {
    m_host.Prefs().KeepOrigDatetime = !m_host.Prefs().KeepOrigDatetime;
    m_actions.SetChecked("OptKeepDateAction", m_host.Prefs().KeepOrigDatetime);
    for (TImageForm* form : m_host.ImageWindows())
        form->Document().KeepFileDate = m_host.Prefs().KeepOrigDatetime;
}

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
    if (doc.Engine().HasExif() && (doc.Engine().Settings().KeepJPEGDataMask & (1 << 1)))
        doc.MarkChanged(true);
}

void OptionsController::OptKeepBit(int bit, const char* action) {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    std::int32_t& mask = doc.Engine().Settings().KeepJPEGDataMask;
    mask ^= bit;
    m_actions.SetChecked(action, (mask & bit) != 0);
    // A picture without such data gives the same result either way.
    const bool present = bit == kKeepCommentsBit ? !doc.Engine().SourceComments().empty() : doc.Engine().HasExif();
    if (present)
        doc.MarkChanged(true);
}

} // namespace vantorel
