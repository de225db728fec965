// The main window's correction commands: the correction list and its panel, Apply, rotation, the
// crop and red-eye tools, and the toolbar reveal.
#include "TMainForm.h"

#include "ToolbarAttention.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

namespace vantorel {

namespace {

// One menu command: the action's object name, caption, status tip and shortcut, plus a number
// whose meaning depends on the table it sits in: a correction list index or a rotation code.
struct CorrectionCommandRow {
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Keys;
    int Index; // the correction list's index, or a rotation code for the rotations
};

// Index is the correction list's position; CorrectionChosen hands index + 1 to the document, so
// Color Levels (1) becomes correction 2 and Crop (7) becomes 8. Crop and red-eye are the entries
// whose tools get special handling.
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

// Index is the code RotateActionExecute passes to the document's Rotate: 2 for counter-clockwise,
// 1 for clockwise and 3 for 180°.
const CorrectionCommandRow kRotateCommands[] = {
    {"ModifyRot90LAction", "Counter-clockwise", "Rotates the image counter-clockwise by 90°", "", 2},
    {"ModifyRot90RAction", "Clockwise", "Rotates the image clockwise by 90°", "", 1},
    {"ModifyRot180Action", "180°", "Rotates the image by 180°", "", 3},
};

} // namespace

// Creates one action per table row and connects it to CorrectionCommand or RotateActionExecute
// with that row's number, then adds Apply. For four more actions, looked up by name and
// dereferenced at once, it only sets status tips, so those actions must already exist when this
// runs.
void TMainForm::CreateCorrectionActions() {
    for (const CorrectionCommandRow& row : kCorrectionCommands) {
        QAction* action = MakeAction(row.Name, QString::fromUtf8(row.Caption), row.Keys, nullptr);
        action->setStatusTip(QString::fromUtf8(row.Hint));
        const int index = row.Index;
        // The number is copied into the lambda, so each action keeps its own row's value after the
        // loop moves on.
        connect(action, &QAction::triggered, this, [this, index] { CorrectionCommand(index); });
    }
    for (const CorrectionCommandRow& row : kRotateCommands) {
        QAction* action = MakeAction(row.Name, QString::fromUtf8(row.Caption), row.Keys, nullptr);
        action->setStatusTip(QString::fromUtf8(row.Hint));
        const int code = row.Index;
        connect(action, &QAction::triggered, this, [this, code] { RotateActionExecute(code); });
    }
    QAction* apply = MakeAction("EditApplyAction", "Apply", "", &TMainForm::EditApplyActionExecute);
    apply->setStatusTip("Apply the current compression parameters");
    Action("OptDPIAction")->setStatusTip("Set / change image resolution (in DPI)");
    Action("EditResizeAction")->setStatusTip("Resize or resample the image; the result opens in a new image window");
    Action("OptMaxOptAction")
        ->setStatusTip("Get smaller file size in expense of more memory required for JPEG image compression");
    Action("EditAutoRotateAction")
        ->setStatusTip("Forces to rotate an image to its normal orientation (if it contains corresponding EXIF data "
                       "only)");
}

// Routes the correction panel's callbacks to this form. List choices, Apply and rotations reach
// the same methods as the menu commands; the mode switch maps true to interface mode 1 and false
// to 0; the red-eye radius is only stored in the preferences.
void TMainForm::ConnectCorrectionPanel() {
    m_corrPanel->OnCorrectionChosen = [this](int index, bool byUser) { CorrectionChosen(index, byUser); };
    m_corrPanel->OnApply = [this] { EditApplyActionExecute(); };
    m_corrPanel->OnRotate = [this](int code) { RotateActionExecute(code); };
    m_corrPanel->OnModeSwitch = [this](bool correction) { SetInterfaceMode(correction ? 1 : 0); };
    m_corrPanel->OnToolChanged = [this] { RefreshCommandStates(); };
    m_corrPanel->OnRedEyeRadius = [this](int radius) { m_prefs.RedEyeRadius = radius; };
    // The tick comes every 100 ms; a preview is started as soon as the 50 ms after the last slider
    // move have passed instead of at the next tick.
    m_previewTimer = new QTimer(this);
    // Single-shot and restarted by every OnPreviewDue, since QTimer::start on a running timer
    // starts it over: a run of slider moves gives one TimerTimer call, kCorrectionDelayMs + 2 ms
    // after the last move.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kCorrectionDelayMs + 2);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
    m_corrPanel->OnPreviewDue = [this] { m_previewTimer->start(); };
}

// Runs a correction from a menu or shortcut. With no active image nothing happens; otherwise it
// switches to the correction view, makes the panel's list show the correction and reveals the
// correction toolbar.
void TMainForm::CorrectionCommand(int index) {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    const bool lossless = a->Document().Engine().Settings().CompressionMode == 2;
    if (lossless && index != CorrectionPanel::kRotate && index != CorrectionPanel::kQuickResize)
        return; // the commands are disabled then; a shortcut must not reach the tools either
    SetInterfaceMode(1);
    // The command runs the list's change whenever its tool is not yet there, so that Crop after a
    // left crop tool starts it again.
    const int tool = a->CurrentTool();
    const bool toolMissing = (index == CorrectionPanel::kCrop && tool != TImageForm::kCropTool) ||
                             (index == CorrectionPanel::kRedEyes && tool != TImageForm::kRedEyeTool);
    // When the list already shows this index, the correction is chosen again only if it is stale.
    // For example, Crop (7) with the crop tool active and a pending ModifyType of 8 does nothing
    // more here.
    if (m_corrPanel->ListIndex() != index)
        m_corrPanel->SelectIndex(index);
    else if (toolMissing || a->Document().PendingEdit().ModifyType != index + 1)
        CorrectionChosen(index, false);
    RevealToolbar(m_corrToolbar);
}

// Starts the correction at list position index on the active image. Every choice resets to the
// move tool, tells the document the correction (index + 1) and refreshes the panel. Only in the
// correction view outside Lossless mode does it put the crop or red-eye tool back.
void TMainForm::CorrectionChosen(int index, bool byUser) {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    const bool lossless = doc.Engine().Settings().CompressionMode == 2;
    // Starting from the move tool means a crop or red-eye tool left from an earlier choice is
    // dropped unless the new choice installs it again below.
    SetChecked("OptToolMoveAction", true);
    SetChecked("OptToolSelAction", false);
    SetChecked("OptToolZoomAction", false);
    a->SetTool(TImageForm::kMoveTool);
    doc.ChooseCorrection(index + 1);
    // Only a user's pick in the list switches views, and never for Rotate, Quick Resize or
    // Lossless mode; calls with byUser false leave the view alone.
    if (byUser && index != CorrectionPanel::kRotate && index != CorrectionPanel::kQuickResize && !lossless)
        SetInterfaceMode(1);
    // The flag is set before the box opens, so the explanation appears at most once while this
    // form lives.
    if (index == CorrectionPanel::kQuickResize && !m_quickResizeInfoShown) {
        m_quickResizeInfoShown = true;
        m_dialogs->InfoCBox(this,
                            "This Quick Resize panel allows you\nto reduce picture dimensions.\nThe max size means "
                            "the maximum size\nin pixels for the resulting image.\n\nThe resized image opens a new "
                            "image\nwindow. This makes it possible returning\nto the original picture to resize it "
                            "again\nwith other options.\n\nThe full set of resizing options is\navailable in the "
                            "Resize Image dialog\n(Edit > Resize...  main menu item)\n",
                            "ResizeInfo", 0, 0, 0);
    }
    m_corrPanel->SetDocument(&doc);
    m_corrPanel->Refresh();
    if (!lossless && m_interfaceMode == 1) {
        if (index == CorrectionPanel::kCrop)
            a->SetTool(TImageForm::kCropTool);
        else if (index == CorrectionPanel::kRedEyes)
            a->SetTool(TImageForm::kRedEyeTool);
        m_corrPanel->Refresh(); // the tool wrote its starting values into the pending edit
    }
    RefreshCommandStates();
}

// Applies the pending edit and copies the crop and quick-resize values it taught the document into
// the program's preferences and into every open window's. It then picks the next view and
// correction from the tool that was in use.
void TMainForm::EditApplyActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // Read before ApplyPending, so the choice below follows the tool the user applied with.
    const int tool = a->CurrentTool();
    // The callback may run after this window has closed; the QPointer is then null and no window
    // is created.
    QPointer<TImageForm> origin(a);
    const bool applied = doc.ApplyPending([this, origin](const QImage& resized) {
        if (origin)
            CreateImageWindowFromResized(*origin, resized);
    });
    if (!applied)
        return;
    // What the edit taught the document goes to the program's preferences.
    m_prefs.CropAspect = doc.Prefs().CropAspect;
    m_prefs.CropWidth = doc.Prefs().CropWidth;
    m_prefs.CropHeight = doc.Prefs().CropHeight;
    m_prefs.QResizeIndex = doc.Prefs().QResizeIndex;
    m_prefs.QResizeSize = doc.Prefs().QResizeSize;
    for (TImageForm* form : ImageWindows()) {
        Preferences& p = form->Document().Prefs();
        p.CropAspect = m_prefs.CropAspect;
        p.CropWidth = m_prefs.CropWidth;
        p.CropHeight = m_prefs.CropHeight;
        p.QResizeIndex = m_prefs.QResizeIndex;
        p.QResizeSize = m_prefs.QResizeSize;
    }
    // A crop returns to the compression view at once. Other corrections start afresh on the same
    // list entry, except red-eye: skipping CorrectionChosen keeps its tool from being reset to the
    // move tool.
    if (tool == TImageForm::kCropTool) {
        SetInterfaceMode(0);
    } else {
        if (tool != TImageForm::kRedEyeTool)
            CorrectionChosen(m_corrPanel->ListIndex(), false);
        if (m_prefs.AutoComprOnAccept)
            SetInterfaceMode(0);
    }
    m_corrPanel->Refresh();
    RefreshCommandStates();
}

// When Rotate returns false, neither the panel nor the command states are refreshed.
void TMainForm::RotateActionExecute(int code) {
    TImageForm* a = ActiveImage();
    if (!a || !a->Document().Rotate(code, true))
        return;
    // The views and the panels follow when the worker has turned the picture.
    m_corrPanel->Refresh();
    RefreshCommandStates();
}

// Takes the tool the document asked for and runs its command: 0 means none, 1 asks for crop and
// any other value for red-eye. In Lossless mode the request is taken and dropped.
void TMainForm::OfferRequestedTool(TImageForm& form) {
    ImageDocument& doc = form.Document();
    const int tool = doc.TakeToolRequest();
    if (tool == 0 || doc.Engine().Settings().CompressionMode == 2)
        return; // the tools do not work on the JPEG data of the Lossless mode
    CorrectionCommand(tool == 1 ? CorrectionPanel::kCrop : CorrectionPanel::kRedEyes);
}

QSize TMainForm::RedEyeLensSize() const {
    return m_corrPanel->LensSize();
}

// Deletes the last mark or all marks. In the compression view these are the window's units. In any
// other view only red-eye marks are deleted, and only while the red-eye tool is active and at
// least one eye exists; the document, the lens and the command states are then updated.
void TMainForm::DeleteMarks(TImageForm& form, bool all) {
    ImageDocument& doc = form.Document();
    if (m_interfaceMode == 0) {
        if (all)
            form.DeleteAllUnits();
        else
            form.DeleteLastUnit();
        return;
    }
    if (doc.ActiveEditTool() != ImageDocument::kRedEyeEditTool || doc.RedEye().Eyes().empty())
        return;
    if (all)
        doc.RedEye().DeleteAllEyes();
    else
        doc.RedEye().DeleteLastEye();
    doc.RedEyeChanged();
    m_corrPanel->RepaintLens();
    RefreshCommandStates();
}

// Only the active window's previews reach the panel; previews from other windows are ignored.
void TMainForm::RotatePreviewsReady(TImageForm& form) {
    if (&form == ActiveImage())
        m_corrPanel->SetRotatePreviews(form.RotatePreviews());
}

void TMainForm::EditToolChanged(TImageForm& form) {
    if (&form != ActiveImage())
        return;
    m_corrPanel->Refresh();
    m_corrPanel->RepaintLens();
}

// The last argument is true for every toolbar except the prefilter toolbar.
void TMainForm::RevealToolbar(QToolBar* toolbar) {
    vantorel::RevealToolbar(*this, *toolbar, toolbar != m_prefiltToolbar);
}

// The resolution the image's inches are converted with, and whether a profile saved from it
// carries the values.
ResolutionValues TMainForm::ImageResolution(const ImageDocument& doc) {
    const EngineSettings& s = doc.Engine().Settings();
    ResolutionValues values;
    const QSize dpi = doc.ResolutionDpi();
    values.Horz = dpi.width();
    values.Vert = dpi.height();
    values.WithProfile = (s.MatchMask & kMatchResolution) != 0;
    return values;
}

void TMainForm::SetImageResolution(ImageDocument& doc, const ResolutionValues& values) {
    EngineSettings& s = doc.Engine().Settings();
    // The result's header carries the densities; the group mirrors them.
    s.XDensity = static_cast<std::uint16_t>(std::clamp(values.Horz, 1, 65535));
    s.YDensity = static_cast<std::uint16_t>(std::clamp(values.Vert, 1, 65535));
    s.DensityUnit = 1;
    s.Resizing.ResolutionHorzDPI = s.XDensity;
    s.Resizing.ResolutionVertDPI = s.YDensity;
    // Sets or clears only kMatchResolution, leaving the mask's other bits as they were.
    s.MatchMask = values.WithProfile ? (s.MatchMask | kMatchResolution) : (s.MatchMask & ~kMatchResolution);
}

// Edits the active image's resolution. A cancelled dialog, or values equal to the ones read, leave
// the settings untouched and the document unmarked.
void TMainForm::OptDPIActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    ResolutionValues values = ImageResolution(doc);
    const ResolutionValues before = values;
    if (!m_dialogs->Resolution(this, values) || values == before)
        return;
    SetImageResolution(doc, values);
    doc.MarkChanged(true);
}

// Opens the resize dialog unless the document is busy, rotating or in Lossless mode. On OK it
// stores the chosen group and resolution on this document and resamples into a new picture, which
// opens in a new window only if this one still exists.
void TMainForm::EditResizeActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a || a->Document().Busy() || a->Document().Rotating() ||
        a->Document().Engine().Settings().CompressionMode == 2)
        return;
    ImageDocument& doc = a->Document();
    ResizeRequest request;
    request.Source = doc.SourceBitmap().size();
    request.Resolution = ImageResolution(doc);
    request.Group = doc.Engine().Settings().Resizing;
    if (!m_dialogs->Resize(this, request))
        return;
    // The group goes with the picture, so that the new window's profile says how it was made.
    doc.Engine().Settings().Resizing = request.Group;
    SetImageResolution(doc, request.Resolution);
    QPointer<TImageForm> origin(a);
    doc.ResampleToNewPicture(request.Group.Params(), [this, origin](const QImage& resized) {
        if (origin)
            CreateImageWindowFromResized(*origin, resized);
    });
    RefreshCommandStates();
}

} // namespace vantorel
