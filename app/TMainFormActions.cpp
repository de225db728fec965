// The main window's commands (created here, in one place), its menus, toolbars and status bar, the
// command states, and the view and window commands.
#include "TMainForm.h"

#include "BatchRun.h"
#include "ElidingLabel.h"
#include "ProgramIcon.h"

#include "CommandHints.h"
#include "CommandPictures.h"
#include "CommandStates.h"
#include "PrefilterPanel.h"
#include "ProfileMenus.h"
#include "StatusLamps.h"
#include "StatusProgress.h"
#include "WatermarkPanel.h"
#include "ZoomSteps.h"

#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace vantorel {

// Registers the command in the action table under `name` and returns it, so callers can add more
// connections. A null handler leaves the action unconnected; its behaviour then comes from an
// `on(...)` line in CreateActions or from a feature controller.
QAction* TMainForm::MakeAction(const char* name, const QString& caption, const QString& keys,
                               void (TMainForm::*handler)(), bool checkable) {
    QAction* action = m_actions.Make(name, caption, keys, checkable);
    // The member pointer is captured by value, so each action calls its own handler. Because this
    // window is the connection's context, the connection ends when the window is destroyed.
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

// Builds the commands in four steps: first the table rows, then the correction and profile
// controllers' own actions, then the five prefilter items, and last the name-based connections.
// The order matters because Action(name) must already find every name it is given. The
// controllers' ConnectActions calls therefore come after all creation. Every feature controller
// must exist before this runs, since each is dereferenced here.
void TMainForm::CreateActions() {
    using M = TMainForm;
    // One command: the object name that Action() looks it up by, the caption with its & mnemonic,
    // the shortcut text (empty for none), an optional handler without arguments, and whether the
    // command toggles.
    struct ActionRow {
        const char* Name;
        const char* Caption;
        const char* Keys;
        void (M::*Handler)();
        bool Checkable;
    };
    // Handlers that take arguments are bound below; the features' controllers connect theirs.
    const ActionRow rows[] = {
        {"FileOpenAction", "&Open...", "Ctrl+O", &M::FileOpenActionExecute, false},
        {"FileBatchProcAction", "Batch Processing...", "Ctrl+M", nullptr, false},
        {"FileIBPNextAction", "Next", "F2", nullptr, false},
        {"FileIBPSkipAction", "Skip", "F3", nullptr, false},
        {"FileIBPStopAction", "Stop", "", nullptr, false},
        {"FileSaveAction", "&Save", "Ctrl+S", nullptr, false},
        {"FileSaveAsAction", "Save &As...", "F2", nullptr, false},
        {"FileExportBMPAction", "Windows &Bitmap (BMP)", "", &M::FileExportBMPActionExecute, false},
        {"FileSaveToWebAction", "Save to &Web...", "", &M::FileSaveToWebActionExecute, false},
        {"EditCompressAction", "Com&press", "Ctrl+P", &M::EditCompressActionExecute, false},
        {"EditStopAction", "Stop", "Shift+P", &M::EditCompressActionExecute, false},
        {"FileCloseAction", "&Close", "", &M::FileCloseActionExecute, false},
        {"FileSelSourceAction", "Select So&urce...", "", &M::FileAcquireActionExecute, false},
        {"FileAcquireAction", "&Acquire...", "", &M::FileAcquireActionExecute, false},
        {"FileExitAction", "E&xit", "", nullptr, false},
        {"EditCopyAction", "&Copy", "Ctrl+C", &M::EditCopyActionExecute, false},
        {"EditPasteAction", "Paste as New &Image", "Ctrl+V", &M::EditPasteActionExecute, false},
        {"ModeCorrectionAction", "Image Co&rrection", "F12", nullptr, true},
        {"ModeCompressionAction", "Image Com&pression", "", nullptr, true},
        {"ModeFreeComprAction", "Free", "Ctrl+F3", nullptr, true},
        {"ModeOriginalComprAction", "Original", "Ctrl+F2", nullptr, true},
        {"ModeLosslessComprAction", "Lossless", "Ctrl+F1", nullptr, true},
        {"OptToolMoveAction", "&Move", "", nullptr, true},
        {"OptToolSelAction", "&Selection", "", nullptr, true},
        {"OptToolZoomAction", "&Zoom", "", nullptr, true},
        {"SelRectAction", "&Rectangular", "", nullptr, true},
        {"SelElliptAction", "&Elliptic", "", nullptr, true},
        {"SelPolyAction", "&Polygonal", "", nullptr, true},
        {"SelDelAction", "&Delete", "Ctrl+D", nullptr, false},
        {"SelDelAllAction", "Delele &All", "Ctrl+Alt+D", nullptr, false},
        {"SelHideAction", "&Hide All", "", nullptr, true},
        {"OptEqAdjAction", "&Adjustment", "", nullptr, true},
        {"OptEqFullAction", "&Full Control", "", nullptr, true},
        {"OptCompAutAction", "&Options change (automatically)", "", nullptr, true},
        {"OptCompCmdAction", "&Command", "", nullptr, true},
        {"OptHoldTargetAction", "Hold Target Value", "Ctrl+T", nullptr, true},
        {"OptNeverAboveAction", "&Never Above the Target", "", nullptr, true},
        {"OptTargetSizeAction", "File &Size", "", nullptr, true},
        {"OptTargetRatioAction", "Compression &Ratio", "", nullptr, true},
        {"OptTargetSsimAction", "&Quality (SSIM)", "", nullptr, true},
        {"OptCommProfileAction", "Common Profile", "", &M::CommonProfileAction, true},
        {"OptPlainAction", "&Plain", "", nullptr, true},
        {"OptSelAction", "&Selective", "", nullptr, true},
        {"OptOptAction", "&Optimized", "", nullptr, true},
        {"OptProgAction", "P&rogressive (Web)", "", nullptr, true},
        {"OptColorAction", "&True Color (24 bit)", "", nullptr, true},
        {"OptGrayAction", "&Gray Scale (8 bit)", "", nullptr, true},
        {"OptPrecNormAction", "&Normal (2 Luma : 1 Chroma)", "", nullptr, true},
        {"OptPrecHighAction", "&High (2 Luma : 2 Chroma)", "", nullptr, true},
        {"OptPrecLowAction", "&Low (1 Luma : 2 Chroma)", "", nullptr, true},
        {"OptKeepEXIFAction", "Keep E&XIF data", "", nullptr, true},
        {"OptRemoveLocAction", "Remove &location data", "", nullptr, true},
        {"OptKeepCommAction", "Keep &text comments", "", nullptr, true},
        {"EditAutoRotateAction", "Auto-rotate", "", nullptr, true},
        {"OptIntMarksAction", "&Integrity marks...", "", nullptr, false},
        {"OptDPIAction", "Resolution...", "", nullptr, false},
        {"OptMetadataAction", "Keep meta&data...", "", nullptr, false},
        {"EditNewWtrmkAction", "New", "", &M::EditNewWtrmkActionExecute, false},
        {"EditDelWtrmkAction", "Delete", "", &M::EditDelWtrmkActionExecute, false},
        {"EditCommentAction", "Co&mment...", "Alt+T", nullptr, false},
        {"ViewInfoAction", "&Image I&nformation", "Shift+I", nullptr, false},
        {"OptPrefsAction", "Program Preferences...", "Alt+A", nullptr, false},
        {"EditResizeAction", "Re&size...", "Shift+S", nullptr, false},
        {"OptMaxOptAction", "&Maximum optimization", "", nullptr, true},
        {"OptRateDistAction", "&Rate-distortion quantization", "", nullptr, true},
        {"OptKeepDateAction", "Keep original &file date", "", nullptr, true},
        {"ViewZoomInAction", "Zoom &In", "Ctrl+Up", &M::ViewZoomInActionExecute, false},
        {"ViewZoomOutAction", "Zoom &Out", "Ctrl+Down", &M::ViewZoomOutActionExecute, false},
        {"ViewZoomFitAction", "Zoom to &Fit", "Ctrl+Ins", &M::ViewZoomFitActionExecute, false},
        {"ViewActSizeAction", "&Actual size", "Ctrl+1", &M::ViewActSizeActionExecute, false},
        {"ViewCenterAction", "&Center", "Ctrl+Home", &M::ViewCenterActionExecute, false},
        {"ViewArrHorzAction", "Arrange &Horizontally", "Alt+H", nullptr, true},
        {"ViewArrVertAction", "Arrange &Vertically", "Alt+V", nullptr, true},
        {"ViewArrResAction", "&Result only", "Alt+R", nullptr, true},
        {"WindowCascadeAction", "&Cascade", "", nullptr, false},
        {"WindowTileHorizontalAction", "Tile &Horizontally", "", nullptr, false},
        {"WindowTileVerticalAction", "Tile &Vertically", "", nullptr, false},
        {"WindowMinimizeAllAction", "&Minimize All", "", nullptr, false},
        {"WindowDuplAction", "&Duplicate", "Shift+D", &M::WindowDuplActionExecute, false},
        {"WindowFitAction", "&Fit to image", "Ctrl+W", &M::WindowFitActionExecute, false},
        {"HelpAboutAction", "&About...", "", &M::HelpAboutActionExecute, false},
        {"HelpContentsAction", "&Contents...", "F1", nullptr, false},
        {"HelpGettingStartedAction", "Getting Started...", "", nullptr, false},
        {"HelpSupportAction", "&Support...", "", nullptr, false},
        {"HelpFeedbackAction", "&Feedback...", "", nullptr, false},
        {"HelpTellFriendsAction", "T&ell My Friends...", "", nullptr, false},
        {"HelpWebSiteAction", "&Web Site...", "", nullptr, false},
        {"ViewLargeButtonsAction", "&Large Buttons", "", nullptr, true},
        {"ViewShowTipsAction", "Show &Tips", "", nullptr, true},
        {"ViewFlatBtnsAction", "&Flat Buttons", "", nullptr, true},
        {"ViewHighlightAction", "H&ighlight Pressed Buttons", "", nullptr, true},
    };
    // Actions are created in table order. Rows with a null handler get their behaviour later in
    // this method or from a controller.
    for (const ActionRow& row : rows)
        MakeAction(row.Name, row.Caption, row.Keys, row.Handler, row.Checkable);
    // These controllers add named actions of their own that the menus and toolbars list, such as
    // the Modify... and profile commands. They must exist before CreateMenus and CreateToolbars
    // look those names up.
    m_corrections->CreateActions();
    m_profiles->CreateActions();
    // Creates the checkable items PrefilterItem1 to PrefilterItem5. Filter n takes caption
    // kCaptions[n - 1]; for example, filter 3 becomes "&Noise Removing".
    for (int filter = 1; filter <= 5; ++filter) {
        static const char* const kCaptions[] = {"&Unsharp Masking", "&Luma Equalizing", "&Noise Removing",
                                                "&Range Equalizing", "&Smoothing"};
        // The name's byte array is a temporary that lives until the end of this full expression,
        // so its pointer stays valid for the whole MakeAction call.
        QAction* item = MakeAction(QString("PrefilterItem%1").arg(filter).toLatin1().constData(), kCaptions[filter - 1],
                                   {}, nullptr, true);
        // Shows the prefilter toolbar before passing the chosen filter to the panel, so a hidden
        // panel comes into view together with the choice.
        connect(item, &QAction::triggered, this, [this, filter] {
            m_prefiltToolbar->show();
            m_prefiltPanel->PrefilteringItemClick(filter);
        });
    }
    // Connects a named action's trigger to a lambda. It serves the handlers that need an argument
    // or a few lines of their own. Each name passed must already be in the table.
    const auto on = [this](const char* name, auto handler) {
        connect(Action(name), &QAction::triggered, this, handler);
    };
    on("FileSaveAction", [this] { FileSaveActionExecute(); });
    on("FileSaveAsAction", [this] { FileSaveAsActionExecute(); });
    on("FileExitAction", [this] { close(); });
    // Interface mode 0 is compression and 1 is correction. Compression modes are 0 free, 1
    // original and 2 lossless.
    on("ModeCompressionAction", [this] { SetInterfaceMode(0); });
    on("ModeCorrectionAction", [this] { SetInterfaceMode(1); });
    on("ModeFreeComprAction", [this] { ModeComprActionExecute(0); });
    on("ModeOriginalComprAction", [this] { ModeComprActionExecute(1); });
    on("ModeLosslessComprAction", [this] { ModeComprActionExecute(2); });
    // The two "Compress on" items work as a pair. Each one sets m_compressOnChange, checks itself
    // and unchecks the other, so the menu shows one choice at a time.
    on("OptCompAutAction", [this] {
        m_compressOnChange = true;
        SetChecked("OptCompAutAction", true);
        SetChecked("OptCompCmdAction", false);
    });
    on("OptCompCmdAction", [this] {
        m_compressOnChange = false;
        SetChecked("OptCompAutAction", false);
        SetChecked("OptCompCmdAction", true);
    });
    // Arrangement 0 is horizontal, 1 vertical and 2 result only. RefreshCommandStates compares
    // a->Arrangement() against these same numbers to set the check marks.
    on("ViewArrHorzAction", [this] { ViewArrangement(0); });
    on("ViewArrVertAction", [this] { ViewArrangement(1); });
    on("ViewArrResAction", [this] { ViewArrangement(2); });
    on("WindowCascadeAction", [this] { m_mdi->cascadeSubWindows(); });
    on("WindowTileHorizontalAction", [this] { m_mdi->tileSubWindows(); });
    on("WindowTileVerticalAction", [this] { m_mdi->tileSubWindows(); });
    // Minimizes every subwindow in the MDI area's list at the moment of the click.
    on("WindowMinimizeAllAction", [this] {
        for (QMdiSubWindow* sub : m_mdi->subWindowList())
            sub->showMinimized();
    });
    // Pictures for the commonest commands; the others show their captions.
    const struct {
        const char* Name;
        QStyle::StandardPixmap Picture;
    } pictures[] = {
        {"FileOpenAction", QStyle::SP_DialogOpenButton},   {"FileSaveAction", QStyle::SP_DialogSaveButton},
        {"EditStopAction", QStyle::SP_BrowserStop},        {"EditCompressAction", QStyle::SP_MediaPlay},
        {"FileCloseAction", QStyle::SP_DialogCloseButton}, {"HelpAboutAction", QStyle::SP_MessageBoxInformation}};
    // A few commands get standard style pictures first; the loop below may replace them.
    for (const auto& p : pictures)
        Action(p.Name)->setIcon(style()->standardIcon(p.Picture));
    // Any child action for which CommandPicture returns a non-null icon takes that icon,
    // overriding a style picture set above. Actions it has no picture for keep what they had, or
    // show their captions.
    for (QAction* action : findChildren<QAction*>())
        if (const QIcon picture = CommandPicture(action->objectName()); !picture.isNull())
            action->setIcon(picture);
    // The controllers connect their handlers only now, once every action exists, including those
    // the other controllers created.
    m_batch->ConnectActions();
    m_profiles->ConnectActions();
    m_options->ConnectActions();
    m_toolbarLook->ConnectActions();
    // Starting check marks: compression interface, free compression, compress on option change
    // (matching m_compressOnChange's initial true), the move tool, and rectangular selection.
    SetChecked("ModeCompressionAction", true);
    SetChecked("ModeFreeComprAction", true);
    SetChecked("OptCompAutAction", true);
    SetChecked("OptToolMoveAction", true);
    SetChecked("SelRectAction", true);
}

// Fills the status tips first, then builds each menu from action names; an empty name in a list
// becomes a separator. Every name must already exist, so this runs after CreateActions.
void TMainForm::CreateMenus() {
    // A status tip that is already set is kept. Hints for names with no matching child action are
    // skipped.
    for (const auto& [name, hint] : CommandHints())
        if (QAction* action = findChild<QAction*>(name); action && action->statusTip().isEmpty())
            action->setStatusTip(hint);
    // Adds the named actions to a menu in the given order. An empty string stands for a separator,
    // so {"A", "", "B"} gives A, a line, then B.
    const auto add = [this](QMenu* menu, const QStringList& names) {
        for (const QString& name : names) {
            if (name.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(Action(name));
        }
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, {"FileOpenAction", "FileIBPNextAction", "FileIBPSkipAction", "FileBatchProcAction"});
    // The profile controller supplies the "Load Profile" submenu, which is placed right after the
    // batch commands.
    file->addMenu(m_profiles->Menus().FileMenu());
    add(file, {"FileSaveProfileAction", "", "FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction"});
    add(file->addMenu("&Export To"), {"FileExportBMPAction"});
    add(file, {"FileIBPStopAction"});
    add(file, {"", "EditCompressAction", "EditStopAction", "", "FileCloseAction", "", "FileSelSourceAction",
               "FileAcquireAction", "", "FileExitAction"});
    // Alt+E and Alt+C belong to "Remove Red Eyes..." and "Color Levels...": the two menus take
    // other keys.
    QMenu* edit = menuBar()->addMenu("E&dit");
    // These Modify..., crop and apply names come from the correction controller's CreateActions,
    // not from the table above.
    add(edit->addMenu("&Rotate"), {"ModifyRot90LAction", "ModifyRot90RAction", "ModifyRot180Action"});
    add(edit, {"EditResizeAction", "EditCropAction", "ModifyRedEyesAction", "EditApplyAction", "", "EditCopyAction",
               "EditPasteAction"});
    add(edit->addMenu("&Watermark"), {"EditNewWtrmkAction", "EditDelWtrmkAction"});
    add(edit, {"", "EditCommentAction", "EditProfileAction"});
    QMenu* correct = menuBar()->addMenu("Ad&just");
    add(correct, {"ModifyBrightAction", "ModifyColorsAction", "ModifySaturAction", "ModifyTemperAction",
                  "ModifySharpAction", "ModifyContrastAction", ""});
    // The object name lets other code find this submenu.
    QMenu* prefiltering = correct->addMenu("Pre&filtering");
    prefiltering->setObjectName("PrefilteringMenu");
    // Menu order is 1, 2, 4, 5, 3: Unsharp Masking, Luma Equalizing, Range Equalizing, Smoothing,
    // then Noise Removing.
    for (int filter : {1, 2, 4, 5, 3})
        prefiltering->addAction(Action(QString("PrefilterItem%1").arg(filter)));
    // Each time the menu opens, its check marks are synced with the panel's active filter. With no
    // image the active filter is 0, which matches none of 1 to 5, so nothing is checked.
    connect(prefiltering, &QMenu::aboutToShow, this, [this] {
        const int active = ActiveImage() ? m_prefiltPanel->ActiveFilter() : 0;
        for (int filter = 1; filter <= 5; ++filter)
            SetChecked(QString("PrefilterItem%1").arg(filter).toLatin1().constData(), filter == active);
    });
    QMenu* mode = menuBar()->addMenu("&Mode");
    add(mode, {"ModeCompressionAction", "ModeCorrectionAction", ""});
    add(mode->addMenu("Com&pression"), {"ModeFreeComprAction", "ModeOriginalComprAction", "ModeLosslessComprAction"});
    add(mode->addMenu("&Tool"), {"OptToolMoveAction", "OptToolSelAction", "OptToolZoomAction"});
    add(mode->addMenu("&Selection"),
        {"SelRectAction", "SelElliptAction", "SelPolyAction", "", "SelDelAction", "SelDelAllAction", "SelHideAction"});
    QMenu* options = menuBar()->addMenu("&Options");
    add(options->addMenu("&Equalizer"), {"OptEqAdjAction", "OptEqFullAction"});
    add(options->addMenu("Compress &on"), {"OptCompAutAction", "OptCompCmdAction"});
    add(options, {"OptHoldTargetAction", "OptNeverAboveAction"});
    add(options->addMenu("Target &Value"), {"OptTargetSizeAction", "OptTargetRatioAction", "OptTargetSsimAction"});
    add(options, {"OptCommProfileAction", "", "OptPlainAction", "OptSelAction", "", "OptOptAction", "OptProgAction", "",
                  "OptColorAction", "OptGrayAction"});
    add(options->addMenu("Pre&cision"), {"OptPrecNormAction", "OptPrecHighAction", "OptPrecLowAction"});
    add(options->addMenu("&Advanced"),
        {"OptKeepEXIFAction", "OptRemoveLocAction", "OptKeepCommAction", "OptMetadataAction", "EditAutoRotateAction",
         "", "OptDPIAction", "OptIntMarksAction", "OptMaxOptAction", "OptRateDistAction", "OptKeepDateAction"});
    add(options, {"", "OptPrefsAction"});
    // The menu keys leave Alt+H, Alt+V and Alt+R to the arrangement commands that are given them.
    QMenu* view = menuBar()->addMenu("V&iew");
    add(view, {"ViewZoomInAction", "ViewZoomOutAction", "ViewZoomFitAction", "ViewActSizeAction", "ViewCenterAction",
               "", "ViewArrHorzAction", "ViewArrVertAction", "ViewArrResAction", "", "ViewInfoAction"});
    // This submenu is left empty on purpose; CreateToolbars finds it by this object name and fills
    // it. CreateMenus must therefore run first, or that lookup returns null and the null pointer
    // is dereferenced.
    QMenu* toolbars = view->addMenu("&Toolbars");
    toolbars->setObjectName("ToolbarsMenu");
    QMenu* window = menuBar()->addMenu("&Window");
    // The open image windows follow the commands, the active one checked.
    connect(window, &QMenu::aboutToShow, this, [this, window, add] {
        // clear() deletes the numbered items this menu created last time, and their connections go
        // with them.
        window->clear();
        add(window, {"WindowCascadeAction", "WindowTileHorizontalAction", "WindowTileVerticalAction",
                     "WindowMinimizeAllAction", "", "WindowFitAction", "WindowDuplAction"});
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList(QMdiArea::CreationOrder);
        if (!subs.isEmpty())
            window->addSeparator();
        int number = 1;
        for (QMdiSubWindow* sub : subs) {
            QAction* item = window->addAction(QString("&%1 %2").arg(number++).arg(sub->windowTitle()));
            item->setCheckable(true);
            item->setChecked(sub == m_mdi->currentSubWindow());
            // Picking an item activates that subwindow. The connection's context is the MDI area.
            connect(item, &QAction::triggered, m_mdi, [this, sub] { m_mdi->setActiveSubWindow(sub); });
        }
    });
    QMenu* help = menuBar()->addMenu("He&lp");
    add(help, {"HelpContentsAction", "HelpGettingStartedAction", "", "HelpSupportAction", "HelpFeedbackAction",
               "HelpTellFriendsAction", "HelpWebSiteAction", "", "HelpAboutAction"});
}

// Each toolbar gets an object name, which the Toolbars menu below uses to find it. The panels and
// the profile controller must exist first, because their widgets are added here.
void TMainForm::CreateToolbars() {
    const auto bar = [this](const char* name, const QString& caption, Qt::ToolBarArea area,
                            const QStringList& actions) {
        auto* toolbar = new QToolBar(caption, this);
        toolbar->setObjectName(name);
        for (const QString& action : actions) {
            if (action.isEmpty())
                toolbar->addSeparator();
            else
                toolbar->addAction(Action(action));
        }
        addToolBar(area, toolbar);
        return toolbar;
    };
    QToolBar* fileBar = bar("FileToolbar", "File", Qt::TopToolBarArea,
                            {"FileOpenAction", "FileIBPNextAction", "FileIBPSkipAction", "EditCompressAction",
                             "EditStopAction", "FileSaveAction", "FileSaveAsAction"});
    // The profile drop-down button is added after the File toolbar's actions.
    fileBar->addWidget(m_profiles->Menus().MakeButton());
    bar("EditToolbar", "Edit", Qt::TopToolBarArea, {"EditPasteAction", "EditCopyAction"});
    bar("SelToolbar", "Selection", Qt::TopToolBarArea,
        {"SelRectAction", "SelElliptAction", "SelPolyAction", "SelHideAction", "SelDelAction", "SelDelAllAction"});
    bar("ToolsToolbar", "Tools", Qt::TopToolBarArea, {"OptToolMoveAction", "OptToolSelAction", "OptToolZoomAction"});
    bar("WindowToolbar", "Window", Qt::TopToolBarArea,
        {"WindowCascadeAction", "WindowTileHorizontalAction", "WindowTileVerticalAction", "WindowMinimizeAllAction",
         "WindowFitAction", "WindowDuplAction"});
    bar("ModeToolbar", "Mode", Qt::LeftToolBarArea,
        {"ModeOriginalComprAction", "ModeLosslessComprAction", "ModeCompressionAction", "ModeCorrectionAction",
         "ModeFreeComprAction"});
    bar("OptionsToolbar", "Options", Qt::LeftToolBarArea,
        {"OptPlainAction", "OptGrayAction", "OptColorAction", "OptProgAction", "OptOptAction", "OptSelAction",
         "OptPrecHighAction", "OptPrecNormAction", "OptPrecLowAction"});
    bar("ControlsToolbar", "Controls", Qt::LeftToolBarArea,
        {"OptEqAdjAction", "OptEqFullAction", "OptCompAutAction", "OptCompCmdAction"});
    QToolBar* zoom =
        bar("ZoomToolbar", "Zoom", Qt::RightToolBarArea,
            {"ViewZoomInAction", "ViewZoomOutAction", "ViewActSizeAction", "ViewZoomFitAction", "ViewCenterAction"});
    // The slider runs from 0 to 100 and starts at 50. ZoomToSlider and SliderToZoom convert
    // between a position and a zoom value.
    m_zoomSlider = new QSlider(Qt::Vertical);
    m_zoomSlider->setObjectName("ZoomTrackBar");
    m_zoomSlider->setRange(0, 100);
    m_zoomSlider->setValue(50);
    zoom->addWidget(m_zoomSlider);
    // valueChanged also fires when UpdateZoomControls moves the slider from code.
    // ZoomTrackBarChange skips those calls by checking m_zoomSliderSetting.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int p) { ZoomTrackBarChange(p); });
    // When the zoom toolbar is docked across the window, the slider turns to match it.
    connect(zoom, &QToolBar::orientationChanged, this, [this](Qt::Orientation orientation) {
        m_zoomSlider->setOrientation(orientation);
        ApplyToolbarLook(); // the thickness goes with the orientation
    });
    QToolBar* view = bar("ViewToolbar", "View", Qt::RightToolBarArea,
                         {"ViewArrHorzAction", "ViewArrResAction", "ViewArrVertAction"});
    // Compare is a plain button rather than an action, so other methods find it by the object name
    // "ViewSrcAsResBtn". The active image shows its source in place of its result only while the
    // button is held down.
    auto* compare = new QToolButton;
    compare->setObjectName("ViewSrcAsResBtn");
    compare->setText("Compare");
    compare->setToolTip("Quick Compare");
    compare->setStatusTip("Displays the source image instead of the result image (while pressed)");
    connect(compare, &QToolButton::pressed, this, [this] {
        if (TImageForm* a = ActiveImage())
            a->ShowSourceAsResult(true);
    });
    connect(compare, &QToolButton::released, this, [this] {
        if (TImageForm* a = ActiveImage())
            a->ShowSourceAsResult(false);
    });
    view->addWidget(compare);
    // The four panel toolbars stack in the bottom area, one per row because of each
    // addToolBarBreak. Each panel is placed in its toolbar as the toolbar's widget.
    m_comprToolbar = bar("ComprToolbar", "Compression", Qt::BottomToolBarArea, {});
    m_comprToolbar->addWidget(m_comprPanel);
    addToolBarBreak(Qt::BottomToolBarArea);
    m_prefiltToolbar = bar("PrefiltToolbar", "Image Prefiltering", Qt::BottomToolBarArea, {});
    m_prefiltToolbar->addWidget(m_prefiltPanel);
    addToolBarBreak(Qt::BottomToolBarArea);
    m_corrToolbar = bar("CorrectionToolbar", "Correct / Edit", Qt::BottomToolBarArea, {});
    m_corrToolbar->addWidget(m_corrPanel);
    addToolBarBreak(Qt::BottomToolBarArea);
    m_wtrmkToolbar = bar("OverlayToolbar", "Overlay / Watermark", Qt::BottomToolBarArea, {});
    m_wtrmkToolbar->setStatusTip("Create/edit watermarks");
    m_wtrmkToolbar->addWidget(m_wtrmkPanel);
    QToolBar* filters = bar("FiltersToolbar", "Filters", Qt::LeftToolBarArea,
                            {"ModifyBrightAction", "ModifyColorsAction", "ModifySaturAction", "ModifyTemperAction",
                             "ModifySharpAction", "ModifyContrastAction"});
    // The Filters toolbar starts hidden; its item in the Toolbars menu can show it.
    filters->hide();
    // The options, then the toolbars in the menu's order (the button toolbars, then the panels).
    QMenu* menu = findChild<QMenu*>("ToolbarsMenu");
    m_toolbarLook->AddItems(*menu);
    menu->addSeparator();
    // A null entry marks the separator between the button toolbars and the panel toolbars. Every
    // other name must match a toolbar created above, because findChild's result is used without a
    // check.
    static const struct {
        const char* Name;
        const char* Caption;
    } kItems[] = {{"FileToolbar", "&File"},         {"EditToolbar", "&Edit"},
                  {"ModeToolbar", "&Mode"},         {"SelToolbar", "&Selection"},
                  {"ToolsToolbar", "&Tools"},       {"ZoomToolbar", "&Zoom"},
                  {"ViewToolbar", "&View"},         {"WindowToolbar", "&Window"},
                  {"OptionsToolbar", "&Options"},   {"ControlsToolbar", "&Controls"},
                  {"FiltersToolbar", "&Filters"},   {nullptr, nullptr},
                  {"ComprToolbar", "Com&pression"}, {"CorrectionToolbar", "&Correction"},
                  {"OverlayToolbar", "&Watermark"}, {"PrefiltToolbar", "&Image Prefiltering"}};
    for (const auto& item : kItems) {
        if (!item.Name) {
            menu->addSeparator();
            continue;
        }
        // The toolbar's own toggle action is added, so its check mark follows the toolbar's
        // visibility whichever way the toolbar is hidden. Its text is changed to carry a mnemonic.
        QAction* toggle = findChild<QToolBar*>(item.Name)->toggleViewAction();
        toggle->setText(item.Caption);
        menu->addAction(toggle);
    }
}

// Permanent widgets sit on the right in order: information line, progress and lamps. Clicking the
// information line opens the image information through the profile controller. SizeInfoPanel sets
// its width later, since its horizontal size policy is fixed.
void TMainForm::CreateStatusBar() {
    m_infoLabel = new ElidingLabel;
    m_infoLabel->OnClicked = [this] { m_profiles->ViewInfoActionExecute(); };
    m_infoLabel->setObjectName("InfoPanel");
    m_infoLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_progress = new StatusProgress;
    m_progress->setObjectName("StatusProgress");
    m_progress->setFixedWidth(140);
    statusBar()->addPermanentWidget(m_infoLabel);
    statusBar()->addPermanentWidget(m_progress);
    // Left of the fixed panels: how the last target search ended.
    m_targetLabel = new ElidingLabel;
    m_targetLabel->setObjectName("TargetPanel");
    // The target label is an ordinary status widget with stretch 1. It takes the remaining width
    // on the left, and QStatusBar may cover it with temporary messages.
    statusBar()->addWidget(m_targetLabel, 1);
    m_lamps = new StatusLamps;
    m_lamps->setObjectName("StatusLamps");
    statusBar()->addPermanentWidget(m_lamps);
}

// --- command states ----------------------------------------------------------------------------------

void TMainForm::EnterNoImageState() {
    // The flag makes repeated calls do nothing, so this can run on every close that leaves no
    // image.
    if (m_noImageState)
        return;
    m_noImageState = true;
    // Disables the image commands. The compress-versus-stop choice is reset so the File toolbar
    // shows Compress.
    SetEnabled(CommandStates::ImageCommands(), false);
    // The File toolbar's compress button carries Compress while nothing runs.
    Action("EditStopAction")->setVisible(false);
    Action("EditCompressAction")->setVisible(true);
    if (auto* compare = findChild<QToolButton*>("ViewSrcAsResBtn"))
        compare->setEnabled(false);
    // Compression mode goes back to free both in the check marks and in m_mirroredMode (0).
    SetChecked("ModeFreeComprAction", true);
    SetChecked("ModeOriginalComprAction", false);
    SetChecked("ModeLosslessComprAction", false);
    m_mirroredMode = 0;
    // Every panel is detached from its document so none of them keeps a pointer into a closed
    // image.
    m_comprPanel->SetDocument(nullptr);
    m_prefiltPanel->SetDocument(nullptr);
    m_corrPanel->SetDocument(nullptr);
    m_wtrmkPanel->SetDocument(nullptr);
    EnablePanels();
    m_wtrmkPanel->Refresh();
    // Clearing m_lastActive means the next image to become active is handled as a newly active
    // window.
    m_lastActive = nullptr;
    m_infoLabel->clear();
    // Shows an empty progress with no percentages, and both lamps off.
    m_progress->Show({}, -1, -1, false);
    m_lamps->Show(false, false);
}

// Only acts after EnterNoImageState. It re-enables the commands that need nothing beyond an open
// image; ApplyCommandSetForMode and RefreshCommandStates then set the mode-dependent rest.
void TMainForm::LeaveNoImageState() {
    if (!m_noImageState)
        return;
    m_noImageState = false;
    SetEnabled({"FileCloseAction", "EditCopyAction", "FileExportBMPAction", "ViewCenterAction", "ViewArrHorzAction",
                "ViewArrVertAction", "ViewArrResAction", "WindowCascadeAction", "WindowTileHorizontalAction",
                "WindowTileVerticalAction", "WindowMinimizeAllAction", "WindowDuplAction", "WindowFitAction"},
               true);
    SetEnabled({"ModeFreeComprAction", "ModifyRot90LAction", "ModifyRot90RAction", "ModifyRot180Action"}, true);
    SetChecked("ModeFreeComprAction", true);
    ApplyCommandSetForMode();
    // Code 0 loads the panels from the active image before the command states are worked out.
    if (TImageForm* a = ActiveImage())
        UpdateFromActiveImage(a, 0);
    RefreshCommandStates();
}

// Does nothing when no image is active, because EnterNoImageState covers that case. The rules come
// from the document and window, plus whether the compression interface (mode 0) is on.
void TMainForm::RefreshCommandStates() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    const ImageDocument& doc = a->Document();
    const CommandStates states(doc, *a, m_interfaceMode == 0);
    for (const CommandStates::Rule& rule : states.Enabling())
        SetEnabled(rule.Names, rule.Enabled);
    // Stop and Compress share one toolbar slot: exactly one of the two is visible, chosen by
    // whether the document's work can be stopped.
    Action("EditStopAction")->setVisible(states.Stoppable());
    Action("EditCompressAction")->setVisible(!states.Stoppable());
    m_corrPanel->SetDocument(&a->Document());
    m_corrPanel->RefreshApply();
    if (auto* compare = findChild<QToolButton*>("ViewSrcAsResBtn"))
        compare->setEnabled(states.ResultReady() || a->SourceAsResult());
    SetChecked("ViewArrHorzAction", a->Arrangement() == 0);
    SetChecked("ViewArrVertAction", a->Arrangement() == 1);
    SetChecked("ViewArrResAction", a->Arrangement() == 2);
    // The text is set and the panel resized only when the line has changed, so frequent calls do
    // not resize it again each time.
    if (m_infoLabel->text() != a->InformationLine()) {
        m_infoLabel->setText(a->InformationLine());
        SizeInfoPanel();
    }
    // The batch controller runs last, so an interactive batch's enabling wins over the rules
    // above.
    m_batch->ApplyInteractiveBatchStates();
}

// Returns empty when no image is open, when the engine's target is off, or when the document is in
// a correction view (any value other than 0).
QString TMainForm::TargetStatusText() const {
    const TImageForm* a = ActiveImage();
    if (!a || !a->Document().Engine().TargetEnabled() || a->Document().CorrectionView() != 0)
        return {};
    const ImageDocument& doc = a->Document();
    return DescribeTargetOutcome(doc.LastTargetOutcome(), doc.LastTargetRequest());
}

// Fills the status bar. The last batch in the list supplies the batch progress, and the lamps show
// work in either the document or any running batch.
void TMainForm::StatusBarRefresh() {
    TImageForm* a = ActiveImage();
    // The last batch registered shows its progress when it has a progress window, or when no
    // picture is open.
    const auto& batches = m_batch->Batches();
    const BatchRun* batch = batches.empty() ? nullptr : batches.back().get();
    // batchBusy is true if any registered batch is still running, not only the last one.
    const bool batchBusy = std::any_of(batches.begin(), batches.end(), [](const auto& r) { return r->Running(); });
    // With no image the target line is cleared, and the progress shows the last batch's percent or
    // nothing. The lamps then reflect only the batches.
    if (!a) {
        m_targetLabel->clear();
        if (batch)
            m_progress->Show("Batch Processing", batch->Percent(), -1, false);
        else
            m_progress->Show({}, -1, -1, false);
        m_lamps->Show(batchBusy, batch != nullptr);
        return;
    }
    const ImageDocument& doc = a->Document();
    const QString targetText = TargetStatusText();
    // Text and colour change only when the sentence changes. An outcome that did not reach its
    // target is drawn in a warning colour.
    if (m_targetLabel->text() != targetText) {
        const bool reached = doc.LastTargetOutcome().Reached();
        m_targetLabel->setStyleSheet(reached ? QString() : QStringLiteral("color: #c00000"));
        m_targetLabel->setText(targetText);
    }
    // The level sliders show the levels a finished search found.
    if (doc.LastTargetOutcome().Serial != m_shownTargetOutcome && !doc.Busy() && m_interfaceMode == 0) {
        m_shownTargetOutcome = doc.LastTargetOutcome().Serial;
        m_comprPanel->Refresh(CompressionPanel::kCompression);
    }
    m_lamps->Show(doc.Busy() || batchBusy, batch != nullptr);
    // Priority: a batch in mode 0 shows the batch progress; otherwise a busy document shows its
    // phase; otherwise the progress is empty.
    if (batch && batch->Mode() == 0) {
        m_progress->Show("Batch Processing", batch->Percent(), -1, false);
    } else if (doc.Busy()) {
        static const char* const kWords[] = {"Compressing", "Decompressing", "Resampling"};
        const int phase = doc.Phase();
        // Phase 2 shows "Resampling", 1 "Decompressing" and 6 "Modifying"; any other phase shows
        // "Compressing". The attempt percent is passed only in phase 0, otherwise -1.
        const char* word = phase == 2 ? kWords[2] : phase == 1 ? kWords[1] : phase == 6 ? "Modifying" : kWords[0];
        m_progress->Show(word, doc.Percent(), phase == 0 ? doc.AttemptPercent() : -1, false);
    } else {
        // The last argument is true once the document has changes (ChangeCounter() > 0).
        m_progress->Show({}, -1, -1, doc.ChangeCounter() > 0);
    }
}

// --- view and window commands ------------------------------------------------------------------------

void TMainForm::UpdateZoomControls() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    m_zoomSliderSetting = true;
    m_zoomSlider->setValue(ZoomToSlider(a->Zoom()));
    m_zoomSliderSetting = false;
    RefreshCommandStates();
}

void TMainForm::ViewZoomInActionExecute() {
    if (TImageForm* a = ActiveImage()) {
        // The next zoom step is clamped to kMinZoom..kMaxZoom, so repeated Zoom In stops at the
        // maximum.
        a->SetZoomKeepingCentre(std::clamp(ZoomInStep(a->Zoom()), kMinZoom, kMaxZoom));
        UpdateZoomControls();
    }
}

void TMainForm::ViewZoomOutActionExecute() {
    if (TImageForm* a = ActiveImage()) {
        a->SetZoomKeepingCentre(std::clamp(ZoomOutStep(a->Zoom()), kMinZoom, kMaxZoom));
        UpdateZoomControls();
    }
}

void TMainForm::ViewZoomFitActionExecute() {
    if (TImageForm* a = ActiveImage()) {
        a->ZoomToFit();
        UpdateZoomControls();
    }
}

void TMainForm::ViewActSizeActionExecute() {
    if (TImageForm* a = ActiveImage()) {
        // Actual size sets zoom 100 and keeps the view centred on the same point.
        a->SetZoomKeepingCentre(100);
        UpdateZoomControls();
    }
}

void TMainForm::ViewCenterActionExecute() {
    if (TImageForm* a = ActiveImage())
        a->Centre();
}

// Command states are refreshed even with no image open; RefreshCommandStates then returns at once.
void TMainForm::ViewArrangement(int arrangement) {
    if (TImageForm* a = ActiveImage())
        a->SetArrangement(arrangement);
    RefreshCommandStates();
}

// Ignores slider moves made from code by UpdateZoomControls. A user move sets the zoom and the
// command states; the slider itself already shows the position.
void TMainForm::ZoomTrackBarChange(int position) {
    if (m_zoomSliderSetting)
        return;
    if (TImageForm* a = ActiveImage()) {
        a->SetZoomKeepingCentre(SliderToZoom(position));
        RefreshCommandStates();
    }
}

void TMainForm::WindowFitActionExecute() {
    // The window is fitted to the MDI viewport reduced by 5 pixels on the right and bottom.
    if (TImageForm* a = ActiveImage())
        a->FitWindow(m_mdi->viewport()->rect().adjusted(0, 0, -5, -5));
}

void TMainForm::EditCopyActionExecute() {
    if (TImageForm* a = ActiveImage())
        a->CopyToClipboard();
}

void TMainForm::FileCloseActionExecute() {
    // Closes the current subwindow; with none, nothing happens.
    if (QMdiSubWindow* sub = m_mdi->currentSubWindow())
        sub->close();
}

// Always shows the warning; no acquisition is tried.
void TMainForm::FileAcquireActionExecute() {
    // Scanners and cameras are not reached through an acquisition interface on this platform.
    m_dialogs->Warning(this, "No image acquisition source is available. Save the picture from your scanner or "
                             "camera software and open the file.");
}

// The version comes from the VANTOREL_VERSION macro. The Qt version comes from qVersion(), the
// library loaded at run time.
QString TMainForm::AboutText() {
    return QString("<h3>Vantorel 2019</h3><p>Version %1</p>"
                   "<p>Re-compresses photographs as JPEG files as small as possible for the quality you accept.</p>"
                   "<p><small>Built with Qt %2 and libjpeg-turbo.</small></p>")
        .arg(QStringLiteral(VANTOREL_VERSION), QString::fromLatin1(qVersion()));
}

// Modal: exec() blocks until the box is closed. The program icon is drawn at 64 pixels.
void TMainForm::HelpAboutActionExecute() {
    QMessageBox box(this);
    box.setWindowTitle("About Vantorel");
    box.setTextFormat(Qt::RichText);
    box.setText(AboutText());
    box.setIconPixmap(QPixmap::fromImage(DrawProgramIcon(64)));
    box.exec();
}

} // namespace vantorel
