// Batches from the main window: the files and options, the runs without image windows with their
// progress and log, the interactive batch (one image window at a time, Next / Skip / Stop), and
// the "." start.
#include "TMainForm.h"

#include "BatchNaming.h"
#include "BatchRun.h"
#include "FileIdentity.h"
#include "InfoCBox.h"
#include "SharingProtocol.h"
#include "StatusLamps.h"
#include "StatusProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolButton>

namespace vantorel {

namespace {

// The options as the settings keep them: the run's own fields are not remembered.
void RememberBatchOptions(TBatchProcOptions& kept, const TBatchProcOptions& used) {
    // Every option is copied, then the fields that only describe this run are cleared: the source
    // folder, the web and app targets, the forced JPEG extension, and the web account and gallery.
    // The next dialog starts without them.
    kept = used;
    kept.BatchSrcFolder.clear();
    kept.BatchToWeb = kept.BatchToApp = kept.BatchForceJpgExt = false;
    kept.BatchWebID.clear();
    kept.BatchWebGallery.clear();
}

} // namespace

void TMainForm::FileBatchProcActionExecute() {
    // Nothing happens while an interactive batch runs. SwitchInteractiveBatch also disables this
    // action for that time.
    if (m_ibp.On)
        return;
    QString baseFolder;
    const QStringList files = m_dialogs->OpenFileNames(this, m_openFolders, baseFolder);
    if (files.isEmpty())
        return;
    RememberFolder(m_openFolders, m_saveFolders, files.first());
    // When the open dialog gives no base folder, the folder of the first chosen file is used.
    if (baseFolder.isEmpty())
        baseFolder = QFileInfo(files.first()).absolutePath();
    // The dialog edits a copy, so Cancel leaves m_batchOptions as it was.
    TBatchProcOptions options = m_batchOptions;
    if (!m_dialogs->BatchOptions(this, options, ProfileNames(), ProfilesFolder(), baseFolder, files.first(), 4))
        return;
    options.BatchSrcFolder = baseFolder;
    if (options.BatchToWeb) {
        // The gallery of the uploads is chosen first; Cancel ends the command.
        QString sharingId = m_prefs.SharingUserID;
        QString galleryId;
        if (!m_dialogs->ChooseWebGallery(this, ServiceAddresses::FromSettings(m_store), sharingId, galleryId))
            return;
        options.BatchWebID = sharingId;
        options.BatchWebGallery = galleryId;
        // The chosen account becomes the default only when none was set before.
        if (m_prefs.SharingUserID.isEmpty() && !sharingId.isEmpty())
            m_prefs.SharingUserID = sharingId;
    }
    // The options are stored before the run starts, so they are kept even if the run ends with
    // errors.
    RememberBatchOptions(m_batchOptions, options);
    StartBatch(files, options);
}

void TMainForm::StartBatch(const QStringList& files, const TBatchProcOptions& options) {
    if (files.isEmpty())
        return;
    // Mode 3 makes no BatchRun. The files open one at a time in image windows, driven by
    // InteractiveBatchIdle and the Next, Skip and Stop actions.
    if (options.BatchUIMode == 3) {
        m_ibp = InteractiveBatch{};
        m_ibp.Files = files;
        m_ibp.Options = options;
        SwitchInteractiveBatch(true);
        InteractiveBatchIdle(); // the first picture opens at once
        return;
    }
    auto run = std::make_unique<BatchRun>(files, options, m_prefs, ServiceAddresses::FromSettings(m_store));
    // The unique_ptr moves into m_batches below, so the callbacks capture the raw pointer.
    // m_batches owns the run until BatchFinished takes it out.
    BatchRun* raw = run.get();
    raw->ConfirmStop = [this] {
        return m_dialogs->Question(this, "Stop the batch processing?", false, true) == kInfoYes;
    };
    raw->OnProgress = [this] { StatusBarRefresh(); };
    raw->OnFinished = [this, raw] {
        // The run is deleted after its own end notice has returned.
        QTimer::singleShot(0, this, [this, raw] { BatchFinished(raw); });
    };
    m_batches.push_back(std::move(run));
    // Mode 2 minimizes the window during the run, and BatchFinished restores it for that mode.
    if (options.BatchUIMode == 2 && isVisible())
        showMinimized();
    raw->Start();
    StatusBarRefresh();
}

void TMainForm::BatchFinished(BatchRun* run) {
    // The run is looked up by pointer. A run that is no longer in the list is ignored, so a second
    // end notice does nothing.
    const auto it = std::find_if(m_batches.begin(), m_batches.end(), [run](const auto& r) { return r.get() == run; });
    if (it == m_batches.end())
        return;
    // The run is moved out before the erase, so it lives until this method returns and its log can
    // still be read below.
    const std::unique_ptr<BatchRun> finished = std::move(*it);
    m_batches.erase(it);
    if (finished->Mode() == 2 && isMinimized())
        showNormal();
    StatusBarRefresh();
    // A web batch's new account is kept, as after an upload from the dialog.
    if (m_prefs.SharingUserID.isEmpty() && !finished->SharingId().isEmpty())
        m_prefs.SharingUserID = finished->SharingId().left(8);
    // While the form is being destroyed, no log window is opened.
    if (!m_destroying)
        ShowBatchLog(finished->LogErrors(), finished->Process().FileCount(), finished->LogLines());
}

void TMainForm::ShowBatchLog(int errorCount, int fileCount, const QStringList& errors) {
    // With the window hidden, as in the "." start, the log has no parent.
    m_dialogs->ShowBatchLog(isVisible() ? this : nullptr, errorCount, fileCount, errors);
}

// --- the interactive batch -----------------------------------------------------------------------------

void TMainForm::SwitchInteractiveBatch(bool on) {
    m_ibp.On = on;
    if (on)
        SetInterfaceMode(0);
    // Next, Skip and Stop are shown and enabled only during the batch, and the ordinary open, save
    // and close commands are hidden.
    for (const char* name : {"FileIBPNextAction", "FileIBPSkipAction", "FileIBPStopAction"}) {
        Action(name)->setVisible(on);
        Action(name)->setEnabled(on);
    }
    for (const char* name : {"FileOpenAction", "FileSaveAction", "FileSaveAsAction", "FileCloseAction"})
        Action(name)->setVisible(!on);
    SetEnabled(
        {"FileOpenAction", "FileBatchProcAction", "FileAcquireAction", "WindowDuplAction", "OptCommProfileAction"},
        !on);
    if (on)
        SetEnabled({"EditPasteAction", "FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction", "FileCloseAction"},
                   false);
    m_comprPanel->CommonProfileBtn().setEnabled(!on);
    // Switching on stops here. Switching off restores the command states, then reports the batch.
    if (on)
        return;
    RefreshCommandStates();
    // The errors and the file count are copied before m_ibp is reset, because the reset clears
    // them. The count covers every listed file, skipped ones included.
    const QStringList errors = m_ibp.Errors;
    const int count = static_cast<int>(m_ibp.Files.size());
    m_ibp = InteractiveBatch{};
    ShowBatchLog(static_cast<int>(errors.size()), count, errors);
}

void TMainForm::ApplyInteractiveBatchStates() {
    if (!m_ibp.On)
        return;
    // Next can act only while an image window exists.
    Action("FileIBPNextAction")->setEnabled(!ImageWindows().isEmpty());
    SetEnabled({"FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction", "EditResizeAction", "FileOpenAction",
                "FileBatchProcAction", "FileAcquireAction", "WindowDuplAction", "EditPasteAction", "FileCloseAction",
                "OptCommProfileAction"},
               false);
}

void TMainForm::InteractiveBatchIdle() {
    if (!m_ibp.On)
        return;
    // The picture has loaded: the batch's profile applies to it.
    if (TImageForm* current = m_ibp.Current; current && !m_ibp.ProfileApplied && !current->Document().New()) {
        m_ibp.ProfileApplied = true;
        QString error;
        if (!current->Document().LoadProfile(m_ibp.Options.BatchProfile, error))
            m_dialogs->Warning(this, error);
        UpdateFromActiveImage(current, 0);
    }
    // A new file opens only when no image window is left open.
    if (!ImageWindows().isEmpty())
        return;
    // When every file has been taken, the batch ends and its log is shown.
    if (m_ibp.Next >= m_ibp.Files.size()) {
        SwitchInteractiveBatch(false);
        return;
    }
    // With three files, the first call opens Files[0] and Next becomes 1. After the third file
    // Next is 3, and the following call ends the batch.
    m_ibp.CurrentFile = m_ibp.Files[m_ibp.Next++];
    m_ibp.ProfileApplied = false;
    m_ibp.Current = CreateImageWindowFromFile(m_ibp.CurrentFile, false);
}

void TMainForm::FileIBPNextActionExecute() {
    TImageForm* w = m_ibp.On ? m_ibp.Current.data() : nullptr;
    if (!w)
        return;
    ImageDocument& doc = w->Document();
    // Any running job is waited for, so ResultSize reflects finished work.
    doc.WaitWhileBusy();
    if (doc.ResultSize() <= 0 && !doc.Busy()) {
        doc.StartJob(); // a result that was never made (a stopped compression) is made now
        doc.WaitWhileBusy();
    }
    // The naming counters are offset by the number of pictures saved so far, so skipped or failed
    // pictures use no number. For example, with a prefix start of 1 and two pictures saved, the
    // next name uses 3.
    TBatchProcOptions naming = m_ibp.Options;
    naming.BatchFNPrefInitN += m_ibp.Saved;
    naming.BatchFNSufInitN += m_ibp.Saved;
    // A source that is not JPEG gets its result name forced to a JPEG extension.
    naming.BatchForceJpgExt = !doc.SourceIsJpeg();
    const QString target = BatchResultName(m_ibp.CurrentFile, naming);
    const QString source = m_ibp.CurrentFile;
    QString error;
    const FileIdentity existing = FileIdentity::Of(target);
    // The target is compared by device and inode with the files this batch has already written.
    // Two sources whose names map to the same result therefore cannot overwrite each other, even
    // when the paths are spelled differently.
    const bool earlierResult =
        existing.Valid && std::find(m_ibp.Written.begin(), m_ibp.Written.end(),
                                    std::pair{existing.Device, existing.Inode}) != m_ibp.Written.end();
    // The checks run in order: no result, a damaged source that would be overwritten, an earlier
    // result, then the target folder. Only when all of them pass does WriteResult run, and it can
    // still fill in the error.
    if (doc.ResultSize() <= 0)
        error = "no result was made";
    else if (SameFile(target, source) && !doc.SourceDamage().isEmpty())
        error = "the source is damaged (" + doc.SourceDamage() + ") and is not replaced";
    else if (earlierResult)
        error = "the result " + target + " of an earlier picture of this batch would be replaced";
    else if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        error = "the folder " + QFileInfo(target).absolutePath() + " cannot be created";
    else
        doc.WriteResult(target, error);
    // A failed save is recorded and warned about, but the batch does not move on.
    if (!error.isEmpty()) {
        // The picture stays open: it can be tried again or skipped.
        m_ibp.Errors << source + ": " + error;
        m_dialogs->Warning(this, "Cannot save file " + target + "\n" + error);
        return;
    }
    // The identity is read after writing, when the file exists.
    const FileIdentity written = FileIdentity::Of(target);
    m_ibp.Written.emplace_back(written.Device, written.Inode);
    ++m_ibp.Saved;
    // Marking the document saved lets its window close without the save question.
    doc.Saved = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        sub->close();
    // Current is cleared before InteractiveBatchIdle, so that call can open the next file.
    m_ibp.Current = nullptr;
    InteractiveBatchIdle();
}

void TMainForm::FileIBPSkipActionExecute() {
    TImageForm* w = m_ibp.On ? m_ibp.Current.data() : nullptr;
    if (!w)
        return;
    // Skipping records no error and leaves the numbering counters unchanged.
    w->Document().Saved = true; // closed without the save question
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        sub->close();
    m_ibp.Current = nullptr;
    InteractiveBatchIdle();
}

void TMainForm::FileIBPStopActionExecute() {
    if (!m_ibp.On)
        return;
    // Setting Next to the end means no further file opens.
    m_ibp.Next = static_cast<int>(m_ibp.Files.size());
    if (TImageForm* w = m_ibp.Current) {
        // The current picture stays open as an ordinary window.
        w->Document().OwnFile = false;
        m_ibp.Current = nullptr;
    }
    // The log counts every listed file and shows the errors gathered so far.
    SwitchInteractiveBatch(false);
}

// --- the "." start --------------------------------------------------------------------------------------

int TMainForm::RunDotBatch(const QStringList& arguments) {
    QStringList files;
    QStringList folders;
    // The "." argument itself is skipped. Other arguments are sorted into existing files and
    // folders, and anything else is dropped.
    for (const QString& argument : arguments) {
        if (argument == ".")
            continue;
        const QFileInfo info(argument);
        if (info.isFile())
            files << info.absoluteFilePath();
        else if (info.isDir())
            folders << info.absoluteFilePath();
    }
    QString baseFolder;
    // With no files given, the open dialog starts in the first folder given.
    if (files.isEmpty()) {
        if (!folders.isEmpty())
            m_openFolders.InitialDir = folders.first();
        files = m_dialogs->OpenFileNames(nullptr, m_openFolders, baseFolder);
        if (files.isEmpty())
            return 0;
        RememberFolder(m_openFolders, m_saveFolders, files.first());
    }
    if (baseFolder.isEmpty())
        baseFolder = QFileInfo(files.first()).absolutePath();
    // This window is never shown: the modes that need it are not offered.
    TBatchProcOptions options = m_batchOptions;
    if (options.BatchUIMode > 1)
        options.BatchUIMode = 0;
    if (!m_dialogs->BatchOptions(nullptr, options, ProfileNames(), ProfilesFolder(), baseFolder, files.first(), 2))
        return 0;
    options.BatchSrcFolder = baseFolder;
    // The mode is clamped again, because the dialog may return a higher one.
    options.BatchUIMode = std::min<std::uint8_t>(options.BatchUIMode, 1);
    RememberBatchOptions(m_batchOptions, options);
    QEventLoop loop;
    StartBatch(files, options);
    // With mode at most 1, StartBatch never starts an interactive batch, so a started run is the
    // last one in m_batches. None means nothing was started, and the result is 1.
    BatchRun* run = m_batches.empty() ? nullptr : m_batches.back().get();
    if (!run)
        return 1;
    // The log window closes the run: BatchFinished shows it modally and returns when it is closed.
    auto finished = std::move(run->OnFinished);
    // The original notice runs first and queues BatchFinished. The loop's quit is queued after it.
    run->OnFinished = [finished, &loop] {
        finished();
        QTimer::singleShot(0, &loop, [&loop] { loop.quit(); });
    };
    loop.exec();
    QCoreApplication::processEvents(); // the deferred end notice and its log window
    // The method returns only once m_batches is empty, which means after BatchFinished has removed
    // this run and any other.
    while (!m_batches.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

} // namespace vantorel
