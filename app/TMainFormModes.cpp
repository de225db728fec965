// The interface and compression modes, the compress and stop command, the common profile and the
// synchronisation of the main window with the active image.
#include "TMainForm.h"

#include "WatermarkPanel.h"

#include "PrefilterPanel.h"
#include "ZoomSteps.h"

#include <QMdiSubWindow>
#include <QSlider>
#include <QToolButton>

namespace vantorel {

// Binds all four panels to the active document, or to none, and refreshes them by flag. The
// compression panel always refreshes and gets the values 1 and 2 (flags & 3); 4 refreshes the
// prefilter panel, 8 the watermark panel and 16 the correction panel with its rotate previews, so
// 31 refreshes all.
void TMainForm::RefreshPanels(int flags) {
    TImageForm* a = ActiveImage();
    ImageDocument* doc = a ? &a->Document() : nullptr;
    m_comprPanel->SetDocument(doc);
    m_prefiltPanel->SetDocument(doc);
    m_corrPanel->SetDocument(doc);
    m_wtrmkPanel->SetDocument(doc);
    m_comprPanel->Refresh(flags & 3);
    if (flags & 8)
        m_wtrmkPanel->Refresh();
    if (flags & 4)
        m_prefiltPanel->Refresh();
    if (flags & 16) {
        m_corrPanel->Refresh();
        // Without an active image the panel gets three empty previews.
        m_corrPanel->SetRotatePreviews(a ? a->RotatePreviews() : std::array<QImage, 3>{});
    }
}

// Rebinds every panel and enables it from three facts: whether there is a document, the interface
// mode, and the compression mode, which counts as 0 when there is no document.
void TMainForm::EnablePanels() {
    TImageForm* a = ActiveImage();
    ImageDocument* doc = a ? &a->Document() : nullptr;
    m_comprPanel->SetDocument(doc);
    m_prefiltPanel->SetDocument(doc);
    const int mode = doc ? doc->Engine().Settings().CompressionMode : 0;
    m_corrPanel->SetDocument(doc);
    m_comprPanel->EnablePanels(doc != nullptr, m_interfaceMode, mode);
    m_prefiltPanel->EnablePanels(doc != nullptr, m_interfaceMode, mode);
    m_corrPanel->EnablePanels(doc != nullptr, m_interfaceMode, mode);
    m_wtrmkPanel->SetDocument(doc);
    m_wtrmkPanel->EnablePanels(doc != nullptr, m_interfaceMode, mode);
    // The batch's profile is every picture's in an interactive batch: no common profile then.
    if (m_batch->InteractiveOn())
        m_comprPanel->CommonProfileBtn().setEnabled(false);
}

// Enables the commands for the active image. v is the compression view, v2 adds "not Lossless"
// (mode 2) and v3 adds free compression (mode 0). The calls run in order and the last one wins:
// the selection commands enabled by v are set again by v2, so in the compression view with
// Lossless they end up disabled.
void TMainForm::ApplyCommandSetForMode() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    const int m = a->Document().Engine().Settings().CompressionMode;
    const bool v = m_interfaceMode == 0;
    const bool v2 = v && m != 2;
    const bool v3 = v && m == 0;
    SetEnabled({"FileSaveAction",        "FileSaveAsAction",        "EditCompressAction",     "EditStopAction",
                "OptToolMoveAction",     "OptToolSelAction",        "OptToolZoomAction",      "SelRectAction",
                "SelElliptAction",       "SelPolyAction",           "SelDelAction",           "SelDelAllAction",
                "SelHideAction",         "OptCommProfileAction",    "OptIntMarksAction",      "OptKeepEXIFAction",
                "OptRemoveLocAction",    "OptKeepCommAction",       "ModeFreeComprAction",    "OptDPIAction",
                "FileLoadProfileAction", "FileSaveProfileAction",   "EditProfileAction",      "OptMetadataAction",
                "EditCommentAction",     "ModeOriginalComprAction", "ModeLosslessComprAction"},
               v);
    SetEnabled({"PrefilterItem1", "PrefilterItem2", "PrefilterItem3", "PrefilterItem4", "PrefilterItem5",
                "OptProgAction", "OptOptAction", "OptGrayAction", "OptColorAction", "OptRateDistAction"},
               v2);
    SetEnabled({"SelRectAction", "SelElliptAction", "SelPolyAction", "OptToolSelAction"}, v2);
    SetEnabled({"OptEqAdjAction", "OptEqFullAction", "OptHoldTargetAction", "OptNeverAboveAction",
                "OptTargetSizeAction", "OptTargetRatioAction", "OptTargetSsimAction", "OptPlainAction", "OptSelAction"},
               v3);
    const bool gray = a->Document().Engine().Settings().Grayscale;
    // Precision follows v3 and also needs a colour picture.
    SetEnabled({"OptPrecNormAction", "OptPrecHighAction", "OptPrecLowAction"}, v3 && !gray);
    // The correction commands depend only on the compression mode, whatever view is shown.
    SetEnabled({"EditCropAction", "ModifyRedEyesAction", "ModifyBrightAction", "ModifyColorsAction",
                "ModifySaturAction", "ModifyTemperAction", "ModifySharpAction", "ModifyContrastAction"},
               m != 2);
}

// Switches between the compression view (0) and the correction view (1). A repeated mode only
// re-checks the two mode actions. A change updates the panel, the shortcuts and each window's
// tools and units; when there are windows, it also updates the command set, the documents' views
// and the chosen correction.
void TMainForm::SetInterfaceMode(int mode) {
    if (mode == m_interfaceMode) {
        SetChecked("ModeCompressionAction", mode == 0);
        SetChecked("ModeCorrectionAction", mode == 1);
        return;
    }
    // Stored first, so any nested call to SetInterfaceMode with this mode only re-checks the
    // actions.
    m_interfaceMode = mode;
    m_corrPanel->Refresh();
    m_corrPanel->SetModeSwitch(mode == 1);
    SetChecked("ModeCorrectionAction", mode == 1);
    SetChecked("ModeCompressionAction", mode == 0);
    // Enter applies the correction while the corrections are shown.
    Action("EditApplyAction")
        ->setShortcuts(mode == 1 ? QList<QKeySequence>{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}
                                 : QList<QKeySequence>{});
    // F12 switches between the two modes.
    Action("ModeCorrectionAction")->setShortcut(mode == 0 ? QKeySequence("F12") : QKeySequence());
    Action("ModeCompressionAction")->setShortcut(mode == 1 ? QKeySequence("F12") : QKeySequence());
    const QList<TImageForm*> forms = ImageWindows();
    for (TImageForm* form : forms) {
        // The correction view has no selection tool: the window falls back to the move tool and
        // the menu checks follow.
        if (mode == 1 && form->CurrentTool() == TImageForm::kSelectionTool) {
            form->SetTool(TImageForm::kMoveTool);
            SetChecked("OptToolMoveAction", true);
            SetChecked("OptToolSelAction", false);
            SetChecked("OptToolZoomAction", false);
        }
        // Units are hidden in the correction view and shown again in the compression view, except
        // in Lossless pictures, which keep them hidden.
        if (mode == 1 && !form->UnitsHidden())
            form->SetUnitsHidden(true);
        if (mode == 0 && form->Document().Engine().Settings().CompressionMode != 2 && form->UnitsHidden())
            form->SetUnitsHidden(false);
    }
    // With no windows the rest is skipped, including EnablePanels and RefreshCommandStates.
    if (forms.isEmpty())
        return;
    ApplyCommandSetForMode();
    for (TImageForm* form : forms) {
        // The crop and red-eye tools belong to the correction view.
        if (mode == 0 &&
            (form->CurrentTool() == TImageForm::kCropTool || form->CurrentTool() == TImageForm::kRedEyeTool))
            form->SetTool(TImageForm::kMoveTool);
        form->Document().SetCorrectionView(mode);
        form->RefreshStatus();
    }
    // Entering the correction view restarts the correction the list shows, on the active image.
    if (mode == 1 && ActiveImage())
        m_corrections->CorrectionChosen(m_corrPanel->ListIndex(), false);
    EnablePanels();
    RefreshCommandStates();
}

// Sets the active image's compression mode and mirrors it in the controls. Lossless (2) forces the
// move tool and hides units. The mode is recorded in m_mirroredMode even without an active image.
void TMainForm::ModeComprActionExecute(int mode) {
    SetChecked("ModeFreeComprAction", mode == 0);
    SetChecked("ModeOriginalComprAction", mode == 1);
    SetChecked("ModeLosslessComprAction", mode == 2);
    if (m_comprPanel->AreaTab() == 1)
        m_comprPanel->SetAreaTab(0);
    TImageForm* a = ActiveImage();
    if (mode == 2 && a) {
        a->SetTool(TImageForm::kMoveTool);
        SetChecked("OptToolMoveAction", true);
        SetChecked("OptToolSelAction", false);
        SetChecked("OptToolZoomAction", false);
        if (!a->UnitsHidden())
            a->SetUnitsHidden(true);
    }
    // The old mode is read before SetCompressionMode below, so that leaving Lossless can show the
    // units it hid.
    const int stored = a ? a->Document().Engine().Settings().CompressionMode : 0;
    m_mirroredMode = mode;
    if (a) {
        const EngineSettings& s = a->Document().Engine().Settings();
        if (mode != 2) {
            SetChecked("OptGrayAction", s.Grayscale);
            SetChecked("OptColorAction", !s.Grayscale);
        }
        // The precision and plain/selective checks are set only in free mode, where
        // ApplyCommandSetForMode enables their commands.
        if (mode == 0) {
            const int precision = a->Document().Engine().GetPrecision();
            SetChecked("OptPrecNormAction", precision == 0);
            SetChecked("OptPrecHighAction", precision == 1);
            SetChecked("OptPrecLowAction", precision == 2);
            SetChecked("OptPlainAction", !s.SelectiveCompression);
            SetChecked("OptSelAction", s.SelectiveCompression);
        }
        if (mode != 2 && stored == 2 && a->UnitsHidden())
            a->SetUnitsHidden(false);
        a->Document().SetCompressionMode(mode);
    }
    ApplyCommandSetForMode();
    EnablePanels();
    RefreshCommandStates();
}

// One command for both: a busy document is stopped; otherwise it is marked changed and a new job
// starts.
void TMainForm::EditCompressActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    if (doc.Busy()) {
        doc.Stop();
    } else {
        doc.MarkChanged(true);
        doc.StartJob();
    }
    RefreshCommandStates();
}

// Toggles the common profile and syncs the menu check and the panel's button. Turning it on
// snapshots the active image's profile and marks that image as the last active one. Turning it off
// keeps the old snapshot.
void TMainForm::CommonProfileAction() {
    m_commonProfileOn = !m_commonProfileOn;
    SetChecked("OptCommProfileAction", m_commonProfileOn);
    m_comprPanel->CommonProfileBtn().setChecked(m_commonProfileOn);
    if (m_commonProfileOn)
        if (TImageForm* a = ActiveImage()) {
            m_commonProfile = a->Document().Engine().GetProfile();
            m_lastActive = a;
        }
}

// Synchronises the main window with the active image after window notified with code. Code 3 from
// the active window, with a common profile on, only captures its profile. A switch from another
// open window first takes the common profile from that window. Only the notifying active window,
// loaded (code not 1) and not new, is then given the profile and mirrored into the checks and
// panels.
void TMainForm::UpdateFromActiveImage(TImageForm* window, int code) {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    m_profiles->ApplyDefaultParameters(*a);
    // m_lastActive is cleared, so the next notification does not overwrite this snapshot with an
    // older window's profile.
    if (m_commonProfileOn && code == 3 && a == window) {
        m_commonProfile = doc.Engine().GetProfile();
        m_lastActive = nullptr;
        return;
    }
    if (a->Closing())
        return;
    if (m_commonProfileOn && a != m_lastActive && m_lastActive && !m_lastActive->Closing())
        m_commonProfile = m_lastActive->Document().Engine().GetProfile();
    if (a != window)
        return;
    // A window still loading synchronises when its picture has arrived (it notifies again then).
    if (code != 1 && !doc.New()) {
        // Read before the synchronisation, which may mark the document changed.
        const bool unchanged = doc.ChangeCounter() == 0;
        bool given = false;
        // The profile is given only when arriving from another window, while not busy and when the
        // profiles differ. m_lastActive is set just below, so repeated notifications from the same
        // window do not give it again.
        if (m_commonProfileOn && a != m_lastActive && !doc.Busy() &&
            !TJPEGImage::ProfilesMatch(m_commonProfile, doc.Engine().GetProfile())) {
            doc.Engine().ApplyProfile(m_commonProfile);
            doc.PullUnits();
            doc.InitialParams = true;
            doc.MarkChanged(true);
            given = true;
        }
        m_lastActive = a;
        const EngineSettings& s = doc.Engine().Settings();
        // ModeComprActionExecute runs only when the document's mode differs from the mirrored one,
        // since it also moves tools and units.
        if (s.CompressionMode != m_mirroredMode)
            ModeComprActionExecute(s.CompressionMode);
        SetChecked("ModeFreeComprAction", s.CompressionMode == 0);
        SetChecked("ModeOriginalComprAction", s.CompressionMode == 1);
        SetChecked("ModeLosslessComprAction", s.CompressionMode == 2);
        SetChecked("OptHoldTargetAction", doc.Engine().TargetEnabled());
        SetChecked("SelRectAction", a->SelectionShape() == 0);
        SetChecked("SelElliptAction", a->SelectionShape() == 1);
        SetChecked("SelPolyAction", a->SelectionShape() == 2);
        SetChecked("SelHideAction", a->UnitsHidden());
        SetChecked("OptToolMoveAction", a->CurrentTool() == TImageForm::kMoveTool);
        SetChecked("OptToolSelAction", a->CurrentTool() == TImageForm::kSelectionTool);
        SetChecked("OptToolZoomAction", a->CurrentTool() == TImageForm::kZoomTool);
        SetChecked("OptSelAction", s.SelectiveCompression);
        SetChecked("OptPlainAction", !s.SelectiveCompression);
        SetChecked("OptProgAction", s.ProgressiveEncoding);
        SetChecked("OptRateDistAction", s.RateDistortionQuantization);
        SetChecked("OptOptAction", !s.ProgressiveEncoding);
        SetChecked("OptGrayAction", s.Grayscale);
        SetChecked("OptColorAction", !s.Grayscale);
        SetEnabled({"OptPrecNormAction", "OptPrecHighAction", "OptPrecLowAction"},
                   !s.Grayscale && m_mirroredMode == 0 && m_interfaceMode == 0);
        // The precision reads the engine's result, which a running job writes: the checks follow
        // once it has ended (the idle pass comes again).
        if (!doc.Busy()) {
            const int precision = doc.Engine().GetPrecision();
            SetChecked("OptPrecNormAction", precision == 0);
            SetChecked("OptPrecHighAction", precision == 1);
            SetChecked("OptPrecLowAction", precision == 2);
        }
        SetChecked("OptEqFullAction", s.EqualizerFullControl);
        SetChecked("OptEqAdjAction", !s.EqualizerFullControl);
        SetChecked("OptKeepEXIFAction", (s.KeepJPEGDataMask & 2) != 0);
        SetChecked("OptRemoveLocAction", s.RemoveLocation);
        SetChecked("OptKeepCommAction", (s.KeepJPEGDataMask & kKeepCommentsBit) != 0);
        SetChecked("OptTargetSizeAction", s.Target == TargetKind::kFileSize);
        SetChecked("OptTargetRatioAction", s.Target == TargetKind::kRatio);
        SetChecked("OptTargetSsimAction", s.Target == TargetKind::kSsim);
        EnablePanels();
        RefreshPanels(31);
        UpdateZoomControls();
        // A picture with no changes before the synchronisation is marked unchanged again, unless
        // the common profile was given to it.
        if (unchanged && !given)
            doc.MarkChanged(false);
    }
    // Reached by every notifying active window that is not closing, including loading and new
    // ones.
    RefreshCommandStates();
    a->RefreshStatus();
}

} // namespace vantorel
