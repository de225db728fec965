// The main window: the image windows in an MDI area, every command as a named action, the
// compression and prefilter toolbars, the status bar, and the idle pass and tick that drive the
// live recompression.
#pragma once

#include "ActionTable.h"
#include "BatchController.h"
#include "CompressionPanel.h"
#include "CorrectionController.h"
#include "CorrectionPanel.h"
#include "FileDialogs.h"
#include "OptionsController.h"
#include "Preferences.h"
#include "ProfileController.h"
#include "ProfileMenus.h"
#include "SplashWindow.h"
#include "TBatchProcOptions.h"
#include "TImageForm.h"
#include "ToolbarLookController.h"
#include "UserDialogs.h"
#include "WindowValues.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QMdiArea;
class QMenu;
class QMdiSubWindow;
class QTimer;
class QToolButton;
class TExtTimer;

namespace vantorel {

class BatchRun;
class ElidingLabel;
class PrefilterPanel;
class WatermarkPanel;
class SettingsStore;
class StatusLamps;
class StatusProgress;

class TMainForm : public QMainWindow, public ImageFormHost {
public:
    // `arguments`: the files of the command line (opened on the first idle pass).
    TMainForm(SettingsStore& store, std::unique_ptr<UserDialogs> dialogs, QStringList arguments = {});
    ~TMainForm() override;

    // --- windows -------------------------------------------------------------------------------
    TImageForm* ActiveImage() const;
    QList<TImageForm*> ImageWindows() const;
    void ActivateImage(TImageForm* form);
    QAction* Action(const QString& name) const { return m_actions.Action(name); }
    CompressionPanel& ComprPanel() const { return *m_comprPanel; }
    PrefilterPanel& PrefiltPanel() const { return *m_prefiltPanel; }
    CorrectionPanel& CorrPanel() const { return *m_corrPanel; }
    WatermarkPanel& WtrmkPanel() const { return *m_wtrmkPanel; }
    const Preferences& Prefs() const { return m_prefs; }
    Preferences& Prefs() { return m_prefs; }
    void SetSplash(SplashWindow* splash);
    // An interactive run: the first idle pass offers the getting-started guide (opened in the first
    // runs, asked about afterwards).
    void EnableStartupHelp() { m_startupHelp = true; }

    // --- start-up ------------------------------------------------------------------------------
    // Decodes "file:" names and queues the existing files; the idle pass opens them.
    void QueueIncomingFiles(const QStringList& names);
    const QStringList& PendingFiles() const { return m_pendingFiles; }
    TImageForm* CreateImageWindowFromFile(const QString& fileName, bool ownFile);
    TImageForm* CreateImageWindowFromBitmap(const QImage& picture);
    TImageForm* CreateImageWindowFromWindow(const TImageForm& other);
    // A resampled picture of `other` in a new window with other's profile.
    TImageForm* CreateImageWindowFromResized(const TImageForm& other, const QImage& resized);
    void IdleHandler();
    void TimerTimer();
    void WarnLowTarget();
    void CompressInactiveWindow(TImageForm* active);
    int NewImageCounter() const { return m_newImageCounter; }

    // --- opening and saving --------------------------------------------------------------------
    void FileOpenActionExecute();
    // `sender`: the window whose close question asked, otherwise the active one.
    void FileSaveActionExecute(TImageForm* sender = nullptr);
    void FileSaveAsActionExecute(TImageForm* window = nullptr);
    void FileExportBMPActionExecute();
    // "Save to Web...": the active image's result to the hosting or the sharing service.
    void FileSaveToWebActionExecute();
    void EditPasteActionExecute();
    void WindowDuplActionExecute();
    // Writes W's result under `name` (or W's own name) as the saving rules say; false when nothing
    // was written.
    bool SaveResult(TImageForm& window, const QString& name);
    DialogFolders& OpenFolders() { return m_openFolders; }
    DialogFolders& SaveFolders() { return m_saveFolders; }

    // --- modes and options ---------------------------------------------------------------------
    int InterfaceMode() const { return m_interfaceMode; }
    void SetInterfaceMode(int mode);
    void ModeComprActionExecute(int mode);
    void EditCompressActionExecute();
    void UpdateFromActiveImage(TImageForm* window, int code);
    void RefreshPanels(int flags);
    void EnablePanels();
    void RefreshCommandStates();
    void EnterNoImageState();
    void LeaveNoImageState();
    bool CompressOnOptionChange() const { return m_compressOnChange; }
    bool CommonProfileOn() const { return m_commonProfileOn; }
    void CommonProfileAction();
    // The folder of the ".jcp" files, with a trailing "/" (the program's own, found when first
    // needed, unless set).
    const QString& ProfilesFolder();
    void SetProfilesFolder(const QString& folder) { m_profilesFolder = folder; }
    // The profiles of a folder, as the file system lists them (names without ".jcp").
    static QStringList ReadProfileList(const QString& folder) { return ProfileMenus::ReadList(folder); }
    // Reads the profiles folder again into the File menu's "Load Profile" and the toolbar's drop-down.
    void RebuildProfileMenus() { m_profiles->RebuildProfileMenus(); }
    const QStringList& ProfileNames() const { return m_profiles->ProfileNames(); }
    // Loads a profile file onto the active image (a missing file does nothing).
    void LoadProfileFile(const QString& fileName) { m_profiles->LoadProfileFile(fileName); }

    // --- batches (BatchController) -------------------------------------------------------------
    // Starts a batch with the options (mode 3: one image window at a time in this window).
    void StartBatch(const QStringList& files, const TBatchProcOptions& options) { m_batch->StartBatch(files, options); }
    // The "." start: the batch of the named files (or of files picked in the first named folder)
    // without showing this window; returns when the log window is closed. The exit status.
    int RunDotBatch(const QStringList& arguments) { return m_batch->RunDotBatch(arguments); }
    const std::vector<std::unique_ptr<BatchRun>>& Batches() const { return m_batch->Batches(); }
    const TBatchProcOptions& BatchOptions() const { return m_batch->Options(); }
    TBatchProcOptions& BatchOptions() { return m_batch->Options(); }
    bool InteractiveBatchOn() const { return m_batch->InteractiveOn(); }

    // --- for the feature controllers -------------------------------------------------------------
    // Shows a toolbar the user may have hidden or moved off the window.
    void RevealToolbar(QToolBar* toolbar);
    QToolBar* CorrToolbar() const { return m_corrToolbar; }
    // The progress, lamps and target line of the status bar, from the active image and the batches.
    void StatusBarRefresh();
    // Gives every toolbar button the size, border and highlight of the preferences.
    void ApplyToolbarLook() { m_toolbarLook->Apply(); }
    QSlider* ZoomSlider() const { return m_zoomSlider; }

    // --- ImageFormHost ---------------------------------------------------------------------------
    void ImageNotify(TImageForm& form, int code) override;
    bool ImageMayClose(TImageForm& form) override;
    void ImageLoadFailed(TImageForm& form, const QString& error) override;
    void ImageMessage(const QString& text) override;
    int StatusOptionsWord() const override { return m_prefs.ImageInfoOptions; }
    void ImageContextMenu(TImageForm& form, const QPoint& globalPosition) override;
    QSize RedEyeLensSize() const override { return m_corrPanel->LensSize(); }
    void EditToolChanged(TImageForm& form) override { m_corrections->EditToolChanged(form); }
    int RotatePreviewSide() const override { return CorrectionPanel::kRotatePreviewSide; }
    void RotatePreviewsReady(TImageForm& form) override { m_corrections->RotatePreviewsReady(form); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The toolbars' context menu: the look of the buttons.
    QMenu* createPopupMenu() override;
    // Swallows the main window's tool tips while "Show Tips" is off.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // construction (TMainFormActions.cpp)
    void CreateActions();
    void CreateMenus();
    void CreateToolbars();
    void CreateStatusBar();
    QAction* MakeAction(const char* name, const QString& caption, const QString& keys, void (TMainForm::*handler)(),
                        bool checkable = false);
    void SetEnabled(const QStringList& names, bool enabled) { m_actions.SetEnabled(names, enabled); }
    void SetChecked(const char* name, bool checked) { m_actions.SetChecked(name, checked); }
    // watermarks (TMainFormWatermarks.cpp)
    void ConnectWatermarkPanel();
    // New and Delete of the Edit menu's Watermark items: New reveals the toolbar first.
    void EditNewWtrmkActionExecute();
    void EditDelWtrmkActionExecute();
    // view commands
    void ViewZoomInActionExecute();
    void ViewZoomOutActionExecute();
    void ViewZoomFitActionExecute();
    void ViewActSizeActionExecute();
    void ViewCenterActionExecute();
    void ViewArrangement(int arrangement);
    void ZoomTrackBarChange(int position);
    void UpdateZoomControls();
    void WindowFitActionExecute();
    void EditCopyActionExecute();
    void FileCloseActionExecute();
    void HelpAboutActionExecute();
    // The About window's text: the program's name and version, and the libraries it runs on.
    static QString AboutText();
    void FileAcquireActionExecute();
    void SizeInfoPanel();
    // The status line's sentence on how the active image's last target search ended.
    QString TargetStatusText() const;
    void ApplyCommandSetForMode();
    // settings
    void LoadWindowSettings();
    void SaveWindowSettings();

    SettingsStore& m_store;
    std::unique_ptr<UserDialogs> m_dialogs;
    Preferences m_prefs;
    ActionTable m_actions{*this};
    // The features; created once the dialogs are there, gone before them.
    std::unique_ptr<BatchController> m_batch;
    std::unique_ptr<CorrectionController> m_corrections;
    std::unique_ptr<ProfileController> m_profiles;
    std::unique_ptr<OptionsController> m_options;
    std::unique_ptr<ToolbarLookController> m_toolbarLook;
    WindowValues m_windowValues;
    QMdiArea* m_mdi = nullptr;
    CompressionPanel* m_comprPanel = nullptr;
    PrefilterPanel* m_prefiltPanel = nullptr;
    CorrectionPanel* m_corrPanel = nullptr;
    WatermarkPanel* m_wtrmkPanel = nullptr;
    QToolBar* m_wtrmkToolbar = nullptr;
    QToolBar* m_corrToolbar = nullptr;
    QToolBar* m_comprToolbar = nullptr;
    QToolBar* m_prefiltToolbar = nullptr;
    QSlider* m_zoomSlider = nullptr;
    ElidingLabel* m_infoLabel = nullptr;
    ElidingLabel* m_targetLabel = nullptr;
    StatusProgress* m_progress = nullptr;
    StatusLamps* m_lamps = nullptr;
    QTimer* m_idle = nullptr;
    std::unique_ptr<TExtTimer> m_tick;
    QPointer<SplashWindow> m_splash; // the splash, until the first idle pass after its fade
    DialogFolders m_openFolders;
    DialogFolders m_saveFolders;
    DialogFolders m_exportFolders;
    QStringList m_arguments;
    QString m_profilesFolder;
    QStringList m_pendingFiles;
    int m_newImageCounter = 1;
    bool m_commandLinePending = false;
    bool m_firstIdle = true;
    bool m_startupHelp = false;
    bool m_helpOfferAccepted = false;
    bool m_noImageState = false;
    int m_interfaceMode = 0;
    int m_mirroredMode = 0;
    bool m_compressOnChange = true;
    bool m_commonProfileOn = false;
    TJPEGProfile m_commonProfile;
    QPointer<TImageForm> m_lastActive;
    long long m_lastTakeOver = 0;
    bool m_lowTargetPending = false;
    int m_shownTargetOutcome = -1; // the serial of the target outcome the panels show
    bool m_zoomSliderSetting = false;
    bool m_destroying = false;
    bool m_inCloseQuestion = false;
};

} // namespace vantorel
