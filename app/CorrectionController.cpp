// The corrections and edits of the main window: the correction list and its panel, Apply,
// rotation, the crop and red-eye tools, resizing and resolution.
#include "CorrectionController.h"

#include "ActionTable.h"
#include "TMainForm.h"
#include "UserDialogs.h"

#include <algorithm>

#include <QAction>
#include <QPointer>
#include <QTimer>

namespace vantorel {

namespace {

// One command of a table: its name in the command table, its menu caption, its status-bar hint,
// its shortcut text (empty for none), and the value passed to its handler.
struct CorrectionCommandRow {
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Keys;
    int Index; // the correction list's index, or a rotation code for the rotations
};

// Each row's Index is the correction list's index, and CorrectionChosen passes Index + 1 to the
// document as the correction kind, so Crop (7) becomes kind 8; the list's Rotate (6) and Quick
// Resize (9) have no row here.
const CorrectionCommandRow kCorrectionCommands[] = {
    {"ModifyBrightAction", "Brightness...", "Modify the Brightness level", "", 0},
    {"ModifyColorsAction", "Color Levels...", "Modify the RGB levels", "Alt+C", 1},
    {"ModifySaturAction", "Saturation...", "Modify the Saturation level", "", 2},
    {"ModifyTemperAction", "Temperature...", "Modify the Color Temperature level", "", 3},
    {"ModifySharpAction", "Sharpness...", "Modify the Sharpness level", "", 4},
    {"ModifyContrastAction", "Contrast...", "Modify the Contrast level", "", 5},
    {"EditCropAction", "C&rop...", "Crops the image, leaving the selected area", "Ctrl+X", 7},
    {"ModifyRedEyesAction", "Remove Red Eyes...", "Remove red eyes", "Alt+E", 8},
};

// The codes follow RotateActionExecute: 2 turns counter-clockwise, 1 clockwise, 3 half a turn; the
// panel's rotate page sends the same codes.
const CorrectionCommandRow kRotateCommands[] = {
    {"ModifyRot90LAction", "Counter-clockwise", "Rotates the image counter-clockwise by 90°", "", 2},
    {"ModifyRot90RAction", "Clockwise", "Rotates the image clockwise by 90°", "", 1},
    {"ModifyRot180Action", "180°", "Rotates the image by 180°", "", 3},
};

} // namespace

CorrectionController::CorrectionController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs)
    : m_host(host), m_actions(actions), m_dialogs(dialogs) {}

// The table commands and Apply are made here, while Resolution, Resize and the selection deletions
// are only looked up by name and given their handlers and hints.
void CorrectionController::CreateActions() {
    // The main window is the connection's context object, so each connection ends when the main
    // window is destroyed.
    const auto on = [this](QAction* action, auto handler) {
        QObject::connect(action, &QAction::triggered, &m_host, handler);
    };
    for (const CorrectionCommandRow& row : kCorrectionCommands) {
        QAction* action = m_actions.Make(row.Name, QString::fromUtf8(row.Caption), row.Keys);
        action->setStatusTip(QString::fromUtf8(row.Hint));
        const int index = row.Index;
        // Every correction command goes through CorrectionCommand, which checks the mode and the
        // tool before choosing.
        on(action, [this, index] { CorrectionCommand(index); });
    }
    for (const CorrectionCommandRow& row : kRotateCommands) {
        QAction* action = m_actions.Make(row.Name, QString::fromUtf8(row.Caption), row.Keys);
        action->setStatusTip(QString::fromUtf8(row.Hint));
        const int code = row.Index;
        on(action, [this, code] { RotateActionExecute(code); });
    }
    QAction* apply = m_actions.Make("EditApplyAction", "Apply", "");
    on(apply, [this] { EditApplyActionExecute(); });
    apply->setStatusTip("Apply the current compression parameters");
    on(m_actions.Action("OptDPIAction"), [this] { OptDPIActionExecute(); });
    on(m_actions.Action("EditResizeAction"), [this] { EditResizeActionExecute(); });
    // Delete removes the last selection or marked eye, Delete All removes every one; both do
    // nothing without an active image.
    on(m_actions.Action("SelDelAction"), [this] {
        if (TImageForm* a = m_host.ActiveImage())
            DeleteMarks(*a, false);
    });
    on(m_actions.Action("SelDelAllAction"), [this] {
        if (TImageForm* a = m_host.ActiveImage())
            DeleteMarks(*a, true);
    });
    m_actions.Action("OptDPIAction")->setStatusTip("Set / change image resolution (in DPI)");
    m_actions.Action("EditResizeAction")
        ->setStatusTip("Resize or resample the image; the result opens in a new image window");
    m_actions.Action("OptMaxOptAction")
        ->setStatusTip("Get smaller file size in expense of more memory required for JPEG image compression");
    m_actions.Action("EditAutoRotateAction")
        ->setStatusTip("Forces to rotate an image to its normal orientation (if it contains corresponding EXIF data "
                       "only)");
}

void CorrectionController::ConnectPanel() {
    CorrectionPanel& panel = m_host.CorrPanel();
    // byUser is true only for the list's activated signal and false when the main window selects
    // through SelectIndex.
    panel.OnCorrectionChosen = [this](int index, bool byUser) { CorrectionChosen(index, byUser); };
    panel.OnApply = [this] { EditApplyActionExecute(); };
    panel.OnRotate = [this](int code) { RotateActionExecute(code); };
    // Checked maps to interface mode 1 (correction), unchecked to 0 (compression).
    panel.OnModeSwitch = [this](bool correction) { m_host.SetInterfaceMode(correction ? 1 : 0); };
    panel.OnToolChanged = [this] { m_host.RefreshCommandStates(); };
    panel.OnRedEyeRadius = [this](int radius) { m_host.Prefs().RedEyeRadius = radius; };
    // The tick comes every 100 ms; a preview is started as soon as the 50 ms after the last slider
    // move have passed instead of at the next tick.
    m_previewTimer = new QTimer(&m_host);
    // Single-shot and restarted by each OnPreviewDue, so a run of slider moves yields one preview,
    // fired a little after the delay that follows the last move.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kCorrectionDelayMs + 2);
    // Runs the same handler as the regular tick, so the early preview does the tick's work.
    QObject::connect(m_previewTimer, &QTimer::timeout, &m_host, [this] { m_host.TimerTimer(); });
    panel.OnPreviewDue = [this] { m_previewTimer->start(); };
}

void CorrectionController::CorrectionCommand(int index) {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    // Lossless mode (compression mode 2) keeps only Rotate and Quick Resize; every other command
    // returns before touching the mode or the list.
    const bool lossless = a->Document().Engine().Settings().CompressionMode == 2;
    if (lossless && index != CorrectionPanel::kRotate && index != CorrectionPanel::kQuickResize)
        return; // the commands are disabled then; a shortcut must not reach the tools either
    // Correction mode is entered before the list changes, so CorrectionChosen sees mode 1 and
    // starts the crop or red-eye tool.
    m_host.SetInterfaceMode(1);
    // The command runs the list's change whenever its tool is not yet there, so that Crop after a
    // left crop tool starts it again.
    const int tool = a->CurrentTool();
    const bool toolMissing = (index == CorrectionPanel::kCrop && tool != TImageForm::kCropTool) ||
                             (index == CorrectionPanel::kRedEyes && tool != TImageForm::kRedEyeTool);
    // A new index goes through SelectIndex, which calls back into CorrectionChosen; the same index
    // calls it directly only when the tool is absent or the pending edit holds another kind, e.g.
    // after the crop tool was left for the move tool.
    if (m_host.CorrPanel().ListIndex() != index)
        m_host.CorrPanel().SelectIndex(index);
    else if (toolMissing || a->Document().PendingEdit().ModifyType != index + 1)
        CorrectionChosen(index, false);
    m_host.RevealToolbar(m_host.CorrToolbar());
}

void CorrectionController::CorrectionChosen(int index, bool byUser) {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    const bool lossless = doc.Engine().Settings().CompressionMode == 2;
    // Each choice first resets the tool commands and the image to the move tool; the crop and
    // red-eye tools are set again below only in correction mode.
    m_actions.SetChecked("OptToolMoveAction", true);
    m_actions.SetChecked("OptToolSelAction", false);
    m_actions.SetChecked("OptToolZoomAction", false);
    a->SetTool(TImageForm::kMoveTool);
    // The document's correction kinds count from 1, the list from 0.
    doc.ChooseCorrection(index + 1);
    // A choice from the list enters correction mode, except for Rotate and Quick Resize, which
    // work from the panel in either mode, and except in lossless mode.
    if (byUser && index != CorrectionPanel::kRotate && index != CorrectionPanel::kQuickResize && !lossless)
        m_host.SetInterfaceMode(1);
    // The hint shows on the first Quick Resize choice in this controller's life only.
    if (index == CorrectionPanel::kQuickResize && !m_quickResizeInfoShown) {
        m_quickResizeInfoShown = true;
        m_dialogs.InfoCBox(&m_host,
                           "This Quick Resize panel allows you\nto reduce picture dimensions.\nThe max size means "
                           "the maximum size\nin pixels for the resulting image.\n\nThe resized image opens a new "
                           "image\nwindow. This makes it possible returning\nto the original picture to resize it "
                           "again\nwith other options.\n\nThe full set of resizing options is\navailable in the "
                           "Resize Image dialog\n(Edit > Resize...  main menu item)\n",
                           "ResizeInfo", 0, 0, 0);
    }
    // The panel is pointed at this document before its refresh, since Refresh reads the pending
    // edit through it.
    m_host.CorrPanel().SetDocument(&doc);
    m_host.CorrPanel().Refresh();
    // The tools start only in correction mode and outside lossless mode.
    if (!lossless && m_host.InterfaceMode() == 1) {
        if (index == CorrectionPanel::kCrop)
            a->SetTool(TImageForm::kCropTool);
        else if (index == CorrectionPanel::kRedEyes)
            a->SetTool(TImageForm::kRedEyeTool);
        m_host.CorrPanel().Refresh(); // the tool wrote its starting values into the pending edit
    }
    m_host.RefreshCommandStates();
}

void CorrectionController::EditApplyActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // The tool is read before ApplyPending so the branch below follows the tool that was active
    // when Apply was given.
    const int tool = a->CurrentTool();
    // The resize result comes through the callback; if the source window is destroyed first,
    // QPointer is null and no new window is made.
    QPointer<TImageForm> origin(a);
    const bool applied = doc.ApplyPending([this, origin](const QImage& resized) {
        if (origin)
            m_host.CreateImageWindowFromResized(*origin, resized);
    });
    // A refused apply changes neither the preferences nor the mode.
    if (!applied)
        return;
    // What the edit taught the document goes to the program's preferences.
    m_host.Prefs().CropAspect = doc.Prefs().CropAspect;
    m_host.Prefs().CropWidth = doc.Prefs().CropWidth;
    m_host.Prefs().CropHeight = doc.Prefs().CropHeight;
    m_host.Prefs().QResizeIndex = doc.Prefs().QResizeIndex;
    m_host.Prefs().QResizeSize = doc.Prefs().QResizeSize;
    // Every open image, the source included, gets the same crop and quick-resize values, so the
    // next crop or resize in any window starts from them.
    for (TImageForm* form : m_host.ImageWindows()) {
        Preferences& p = form->Document().Prefs();
        p.CropAspect = m_host.Prefs().CropAspect;
        p.CropWidth = m_host.Prefs().CropWidth;
        p.CropHeight = m_host.Prefs().CropHeight;
        p.QResizeIndex = m_host.Prefs().QResizeIndex;
        p.QResizeSize = m_host.Prefs().QResizeSize;
    }
    // After a crop the program returns to compression mode; other edits choose the current list
    // entry again, except red eyes, which keep their tool, and return to compression mode only
    // when AutoComprOnAccept is set.
    if (tool == TImageForm::kCropTool) {
        m_host.SetInterfaceMode(0);
    } else {
        if (tool != TImageForm::kRedEyeTool)
            CorrectionChosen(m_host.CorrPanel().ListIndex(), false);
        if (m_host.Prefs().AutoComprOnAccept)
            m_host.SetInterfaceMode(0);
    }
    m_host.CorrPanel().Refresh();
    m_host.RefreshCommandStates();
}

void CorrectionController::RotateActionExecute(int code) {
    TImageForm* a = m_host.ActiveImage();
    // When Rotate reports false, nothing is refreshed.
    if (!a || !a->Document().Rotate(code, true))
        return;
    // The views and the panels follow when the worker has turned the picture.
    m_host.CorrPanel().Refresh();
    m_host.RefreshCommandStates();
}

void CorrectionController::OfferRequestedTool(TImageForm& form) {
    ImageDocument& doc = form.Document();
    // 0 means no request; 1 opens Crop and any other value Red Eyes, by the same path as the menu
    // commands.
    const int tool = doc.TakeToolRequest();
    if (tool == 0 || doc.Engine().Settings().CompressionMode == 2)
        return; // the tools do not work on the JPEG data of the Lossless mode
    CorrectionCommand(tool == 1 ? CorrectionPanel::kCrop : CorrectionPanel::kRedEyes);
}

void CorrectionController::DeleteMarks(TImageForm& form, bool all) {
    ImageDocument& doc = form.Document();
    // In compression mode the marks are the image window's selection units; in correction mode
    // they are the red-eye tool's marked eyes.
    if (m_host.InterfaceMode() == 0) {
        if (all)
            form.DeleteAllUnits();
        else
            form.DeleteLastUnit();
        return;
    }
    // In correction mode nothing happens unless the red-eye tool is active with at least one
    // marked eye.
    if (doc.ActiveEditTool() != ImageDocument::kRedEyeEditTool || doc.RedEye().Eyes().empty())
        return;
    if (all)
        doc.RedEye().DeleteAllEyes();
    else
        doc.RedEye().DeleteLastEye();
    // After a removal the document, the lens and the command states are told, so the result and
    // Delete's enabling follow.
    doc.RedEyeChanged();
    m_host.CorrPanel().RepaintLens();
    m_host.RefreshCommandStates();
}

void CorrectionController::RotatePreviewsReady(TImageForm& form) {
    // Previews of an inactive window are ignored; the panel shows the active image's only.
    if (&form == m_host.ActiveImage())
        m_host.CorrPanel().SetRotatePreviews(form.RotatePreviews());
}

void CorrectionController::EditToolChanged(TImageForm& form) {
    if (&form != m_host.ActiveImage())
        return;
    m_host.CorrPanel().Refresh();
    m_host.CorrPanel().RepaintLens();
}

// The resolution the image's inches are converted with, and whether a profile saved from it
// carries the values.
ResolutionValues CorrectionController::ImageResolution(const ImageDocument& doc) {
    const EngineSettings& s = doc.Engine().Settings();
    ResolutionValues values;
    const QSize dpi = doc.ResolutionDpi();
    values.Horz = dpi.width();
    values.Vert = dpi.height();
    // WithProfile mirrors the resolution bit of the match mask.
    values.WithProfile = (s.MatchMask & kMatchResolution) != 0;
    return values;
}

void CorrectionController::SetImageResolution(ImageDocument& doc, const ResolutionValues& values) {
    EngineSettings& s = doc.Engine().Settings();
    // The result's header carries the densities; the group mirrors them.
    s.XDensity = static_cast<std::uint16_t>(std::clamp(values.Horz, 1, 65535));
    s.YDensity = static_cast<std::uint16_t>(std::clamp(values.Vert, 1, 65535));
    s.DensityUnit = 1;
    // The resizing group keeps the same clamped values, so a later Resize dialog starts from them.
    s.Resizing.ResolutionHorzDPI = s.XDensity;
    s.Resizing.ResolutionVertDPI = s.YDensity;
    // Only the resolution bit is set or cleared; the mask's other bits stay.
    s.MatchMask = values.WithProfile ? (s.MatchMask | kMatchResolution) : (s.MatchMask & ~kMatchResolution);
}

void CorrectionController::OptDPIActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    ResolutionValues values = ImageResolution(doc);
    const ResolutionValues before = values;
    // Cancelling, or confirming unchanged values, leaves the image unmarked.
    if (!m_dialogs.Resolution(&m_host, values) || values == before)
        return;
    SetImageResolution(doc, values);
    doc.MarkChanged(true);
}

void CorrectionController::EditResizeActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    // Resize is refused while the document is busy or rotating, and in lossless mode.
    if (!a || a->Document().Busy() || a->Document().Rotating() ||
        a->Document().Engine().Settings().CompressionMode == 2)
        return;
    ImageDocument& doc = a->Document();
    ResizeRequest request;
    request.Source = doc.SourceBitmap().size();
    request.Resolution = ImageResolution(doc);
    request.Group = doc.Engine().Settings().Resizing;
    // A cancelled dialog changes nothing.
    if (!m_dialogs.Resize(&m_host, request))
        return;
    // The group goes with the picture, so that the new window's profile says how it was made.
    doc.Engine().Settings().Resizing = request.Group;
    // Both the group and the resolution are stored on the source document before resampling
    // starts.
    SetImageResolution(doc, request.Resolution);
    QPointer<TImageForm> origin(a);
    // Resampling uses the group's parameters; its result opens as a new window from the callback,
    // only while the source window still exists.
    doc.ResampleToNewPicture(request.Group.Params(), [this, origin](const QImage& resized) {
        if (origin)
            m_host.CreateImageWindowFromResized(*origin, resized);
    });
    m_host.RefreshCommandStates();
}

} // namespace vantorel
