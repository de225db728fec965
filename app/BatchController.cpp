// The batches of the main window: the files and options, the runs without image windows with their
// progress and log, the interactive batch (one image window at a time, Next / Skip / Stop), and
// the "." start.
#include "BatchController.h"

#include "ActionTable.h"
#include "BatchNaming.h"
#include "BatchRun.h"
#include "FileIdentity.h"
#include "InfoCBox.h"
#include "SharingProtocol.h"
#include "TMainForm.h"

#include <QAction>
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
    // Everything is copied, then the run's own fields are cleared, so a later batch starts with
    // the same settings but does not, for instance, upload to the web again unasked.
    kept = used;
    kept.BatchSrcFolder.clear();
    kept.BatchToWeb = kept.BatchToApp = kept.BatchForceJpgExt = false;
    kept.BatchWebID.clear();
    kept.BatchWebGallery.clear();
}

} // namespace

BatchController::BatchController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs,
                                 SettingsStore& store)
    : m_host(host), m_actions(actions), m_dialogs(dialogs), m_store(store) {}

BatchController::~BatchController() = default;

void BatchController::ConnectActions() {
    m_actions.OnTriggered("FileBatchProcAction", [this] { FileBatchProcActionExecute(); });
    m_actions.OnTriggered("FileIBPNextAction", [this] { FileIBPNextActionExecute(); });
    m_actions.OnTriggered("FileIBPSkipAction", [this] { FileIBPSkipActionExecute(); });
    m_actions.OnTriggered("FileIBPStopAction", [this] { FileIBPStopActionExecute(); });
    // Next, Skip and Stop belong to the interactive batch.
    for (const char* name : {"FileIBPNextAction", "FileIBPSkipAction", "FileIBPStopAction"}) {
        // Each of these names must already have an action, since the result is used without a
        // check.
        m_actions.Action(name)->setVisible(false);
        m_actions.Action(name)->setEnabled(false);
    }
}

bool BatchController::MayClose() const {
    for (const auto& run : m_batches)
        if (!run->MayClose())
            return false;
    return true;
}

void BatchController::WaitForRuns() {
    // BatchFinished is what empties m_batches, so this loop ends only after every run's deferred
    // end notice has been handled.
    while (!m_batches.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the runs report
}

void BatchController::StopRuns() {
    // Set before the clear: each destroyed run stops and joins its worker, and no log window
    // follows.
    m_stopping = true;
    m_batches.clear();
}

bool BatchController::TakeLoadFailure(TImageForm& form, const QString& error) {
    // Only the picture currently open for the batch is claimed; any other load failure stays the
    // caller's to report.
    if (!m_ibp.On || m_ibp.Current != &form)
        return false;
    m_ibp.Errors << m_ibp.CurrentFile + ": " + error;
    // Clearing Current lets the idle pass open the next file once no image window is left.
    m_ibp.Current = nullptr;
    return true;
}

void BatchController::FileBatchProcActionExecute() {
    if (m_ibp.On)
        return;
    QString baseFolder;
    const QStringList files = m_dialogs.OpenFileNames(&m_host, m_host.OpenFolders(), baseFolder);
    if (files.isEmpty())
        return;
    RememberFolder(m_host.OpenFolders(), m_host.SaveFolders(), files.first());
    // When the dialog gives no base folder, the first file's folder is taken: picking /a/b/x.jpg
    // gives /a/b.
    if (baseFolder.isEmpty())
        baseFolder = QFileInfo(files.first()).absolutePath();
    TBatchProcOptions options = m_options;
    if (!m_dialogs.BatchOptions(&m_host, options, m_host.ProfileNames(), m_host.ProfilesFolder(), baseFolder,
                                files.first(), 4))
        return;
    options.BatchSrcFolder = baseFolder;
    if (options.BatchToWeb) {
        // The gallery of the uploads is chosen first; Cancel ends the command.
        QString sharingId = m_host.Prefs().SharingUserID;
        QString galleryId;
        if (!m_dialogs.ChooseWebGallery(&m_host, ServiceAddresses::FromSettings(m_store), sharingId, galleryId))
            return;
        options.BatchWebID = sharingId;
        options.BatchWebGallery = galleryId;
        // A new account from the gallery dialog becomes the user's sharing ID only when none was
        // set.
        if (m_host.Prefs().SharingUserID.isEmpty() && !sharingId.isEmpty())
            m_host.Prefs().SharingUserID = sharingId;
    }
    RememberBatchOptions(m_options, options);
    StartBatch(files, options);
}

void BatchController::StartBatch(const QStringList& files, const TBatchProcOptions& options) {
    if (files.isEmpty())
        return;
    if (options.BatchUIMode == 3) {
        // Every field of a previous interactive batch (counters, errors, written files) is reset
        // before the new files are set.
        m_ibp = InteractiveBatch{};
        m_ibp.Files = files;
        m_ibp.Options = options;
        SwitchInteractiveBatch(true);
        InteractiveBatchIdle(); // the first picture opens at once
        return;
    }
    auto run = std::make_unique<BatchRun>(files, options, m_host.Prefs(), ServiceAddresses::FromSettings(m_store));
    // The raw pointer serves the callbacks and Start, since the unique_ptr moves into m_batches.
    BatchRun* raw = run.get();
    raw->ConfirmStop = [this] {
        // Only an explicit Yes lets the progress window stop the run.
        return m_dialogs.Question(&m_host, "Stop the batch processing?", false, true) == kInfoYes;
    };
    raw->OnProgress = [this] { m_host.StatusBarRefresh(); };
    raw->OnFinished = [this, raw] {
        // The run is deleted after its own end notice has returned.
        QTimer::singleShot(0, &m_host, [this, raw] { BatchFinished(raw); });
    };
    m_batches.push_back(std::move(run));
    // In mode 2 the main window is minimised for the run and BatchFinished restores it; a hidden
    // main window stays hidden.
    if (options.BatchUIMode == 2 && m_host.isVisible())
        m_host.showMinimized();
    raw->Start();
    m_host.StatusBarRefresh();
}

void BatchController::BatchFinished(BatchRun* run) {
    // A run no longer listed, as after StopRuns, is ignored; the pointer is only compared here.
    const auto it = std::find_if(m_batches.begin(), m_batches.end(), [run](const auto& r) { return r.get() == run; });
    if (it == m_batches.end())
        return;
    // Moved out before the erase so the run survives to the end of this method, where it is
    // destroyed after its figures are read.
    const std::unique_ptr<BatchRun> finished = std::move(*it);
    m_batches.erase(it);
    if (finished->Mode() == 2 && m_host.isMinimized())
        m_host.showNormal();
    m_host.StatusBarRefresh();
    // A web batch's new account is kept, as after an upload from the dialog.
    if (m_host.Prefs().SharingUserID.isEmpty() && !finished->SharingId().isEmpty())
        m_host.Prefs().SharingUserID = finished->SharingId().left(8);
    if (!m_stopping)
        ShowBatchLog(finished->LogErrors(), finished->Process().FileCount() - finished->LogErrors(),
                     finished->Process().FileCount(), finished->LogLines());
}

void BatchController::ShowBatchLog(int errorCount, int processedCount, int fileCount, const QStringList& errors) {
    // The log gets the main window as parent only while it is visible; in the "." start it never
    // is.
    m_dialogs.ShowBatchLog(m_host.isVisible() ? &m_host : nullptr, errorCount, processedCount, fileCount, errors);
}

// --- the interactive batch -----------------------------------------------------------------------------

void BatchController::SwitchInteractiveBatch(bool on) {
    m_ibp.On = on;
    if (on)
        m_host.SetInterfaceMode(0);
    for (const char* name : {"FileIBPNextAction", "FileIBPSkipAction", "FileIBPStopAction"}) {
        m_actions.Action(name)->setVisible(on);
        m_actions.Action(name)->setEnabled(on);
    }
    for (const char* name : {"FileOpenAction", "FileSaveAction", "FileSaveAsAction", "FileCloseAction"})
        m_actions.Action(name)->setVisible(!on);
    m_actions.SetEnabled(
        {"FileOpenAction", "FileBatchProcAction", "FileAcquireAction", "WindowDuplAction", "OptCommProfileAction"},
        !on);
    if (on)
        m_actions.SetEnabled(
            {"EditPasteAction", "FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction", "FileCloseAction"}, false);
    m_host.ComprPanel().CommonProfileBtn().setEnabled(!on);
    if (on)
        return;
    // m_ibp.On is already false, so ApplyInteractiveBatchStates no longer forces commands off
    // during this refresh.
    m_host.RefreshCommandStates();
    // Done are the pictures saved: a skipped one, or one the Stop left unopened, is not.
    const QStringList errors = m_ibp.Errors;
    const int count = static_cast<int>(m_ibp.Files.size());
    const int saved = m_ibp.Saved;
    m_ibp = InteractiveBatch{};
    ShowBatchLog(static_cast<int>(errors.size()), saved, count, errors);
}

void BatchController::ApplyInteractiveBatchStates() {
    if (!m_ibp.On)
        return;
    // Next is usable only while an image window is open; the other commands stay off whatever the
    // refresh decided.
    m_actions.Action("FileIBPNextAction")->setEnabled(!m_host.ImageWindows().isEmpty());
    m_actions.SetEnabled({"FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction", "EditResizeAction",
                          "FileOpenAction", "FileBatchProcAction", "FileAcquireAction", "WindowDuplAction",
                          "EditPasteAction", "FileCloseAction", "OptCommProfileAction"},
                         false);
}

void BatchController::InteractiveBatchIdle() {
    if (!m_ibp.On)
        return;
    // The picture has loaded: the batch's profile applies to it.
    if (TImageForm* current = m_ibp.Current; current && !m_ibp.ProfileApplied && !current->Document().New()) {
        m_ibp.ProfileApplied = true;
        QString error;
        if (!current->Document().LoadProfile(m_ibp.Options.BatchProfile, error))
            m_dialogs.Warning(&m_host, error);
        m_host.UpdateFromActiveImage(current, 0);
    }
    // While any image window is open the batch waits; the next picture opens only after it is
    // closed.
    if (!m_host.ImageWindows().isEmpty())
        return;
    // After the last file, or after Stop has set Next to the count, the batch ends and its log
    // shows.
    if (m_ibp.Next >= m_ibp.Files.size()) {
        SwitchInteractiveBatch(false);
        return;
    }
    // Next advances before the window is made, so a load failure taken by TakeLoadFailure moves on
    // instead of retrying that file.
    m_ibp.CurrentFile = m_ibp.Files[m_ibp.Next++];
    m_ibp.ProfileApplied = false;
    m_ibp.Current = m_host.CreateImageWindowFromFile(m_ibp.CurrentFile, false);
}

void BatchController::FileIBPNextActionExecute() {
    TImageForm* w = m_ibp.On ? m_ibp.Current.data() : nullptr;
    if (!w)
        return;
    ImageDocument& doc = w->Document();
    // A running job is waited for first; only then can ResultSize tell whether a result exists.
    doc.WaitWhileBusy();
    if (doc.ResultSize() <= 0 && !doc.Busy()) {
        doc.StartJob(); // a result that was never made (a stopped compression) is made now
        doc.WaitWhileBusy();
    }
    TBatchProcOptions naming = m_ibp.Options;
    // Numbering counts saved pictures only: with a start of 1 and 2 saved, this picture gets 3,
    // and skipped or failed ones take no number.
    naming.BatchFNPrefInitN += m_ibp.Saved;
    naming.BatchFNSufInitN += m_ibp.Saved;
    // The flag follows each picture's own source rather than the batch's options.
    naming.BatchForceJpgExt = !doc.SourceIsJpeg();
    const QString target = BatchResultName(m_ibp.CurrentFile, naming);
    const QString source = m_ibp.CurrentFile;
    QString error;
    const FileIdentity existing = FileIdentity::Of(target);
    // Files are compared by device and inode, so two sources named onto one target, or two paths
    // to one file, are caught even when the names differ.
    const bool earlierResult =
        existing.Valid && std::find(m_ibp.Written.begin(), m_ibp.Written.end(),
                                    std::pair{existing.Device, existing.Inode}) != m_ibp.Written.end();
    // The first failing check wins; the write is attempted only when all pass.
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
    if (!error.isEmpty()) {
        // The picture stays open: it can be tried again or skipped.
        m_ibp.Errors << source + ": " + error;
        m_dialogs.Warning(&m_host, "Cannot save file " + target + "\n" + error);
        return;
    }
    const FileIdentity written = FileIdentity::Of(target);
    // Recorded for the earlier-result check of the following pictures.
    m_ibp.Written.emplace_back(written.Device, written.Inode);
    ++m_ibp.Saved;
    doc.Saved = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        sub->close();
    m_ibp.Current = nullptr;
    InteractiveBatchIdle();
}

void BatchController::FileIBPSkipActionExecute() {
    // A skipped picture adds neither an error nor a number; only Saved and Errors reach the log.
    TImageForm* w = m_ibp.On ? m_ibp.Current.data() : nullptr;
    if (!w)
        return;
    w->Document().Saved = true; // closed without the save question
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        sub->close();
    m_ibp.Current = nullptr;
    InteractiveBatchIdle();
}

void BatchController::FileIBPStopActionExecute() {
    if (!m_ibp.On)
        return;
    // Setting Next to the count keeps the idle pass from opening any further file.
    m_ibp.Next = static_cast<int>(m_ibp.Files.size());
    if (TImageForm* w = m_ibp.Current) {
        // The current picture stays open as an ordinary window.
        w->Document().OwnFile = false;
        m_ibp.Current = nullptr;
    }
    SwitchInteractiveBatch(false);
}

// --- the "." start --------------------------------------------------------------------------------------

int BatchController::RunDotBatch(const QStringList& arguments) {
    QStringList files;
    QStringList folders;
    for (const QString& argument : arguments) {
        // The "." itself is skipped; paths that are neither a file nor a folder are dropped
        // without notice.
        if (argument == ".")
            continue;
        const QFileInfo info(argument);
        if (info.isFile())
            files << info.absoluteFilePath();
        else if (info.isDir())
            folders << info.absoluteFilePath();
    }
    QString baseFolder;
    if (files.isEmpty()) {
        // Named files are used as they are; only without them is a dialog shown, starting in the
        // first named folder.
        if (!folders.isEmpty())
            m_host.OpenFolders().InitialDir = folders.first();
        files = m_dialogs.OpenFileNames(nullptr, m_host.OpenFolders(), baseFolder);
        if (files.isEmpty())
            return 0;
        RememberFolder(m_host.OpenFolders(), m_host.SaveFolders(), files.first());
    }
    if (baseFolder.isEmpty())
        baseFolder = QFileInfo(files.first()).absolutePath();
    // This window is never shown: the modes that need it are not offered.
    TBatchProcOptions options = m_options;
    if (options.BatchUIMode > 1)
        options.BatchUIMode = 0;
    if (!m_dialogs.BatchOptions(nullptr, options, m_host.ProfileNames(), m_host.ProfilesFolder(), baseFolder,
                                files.first(), 2))
        return 0;
    options.BatchSrcFolder = baseFolder;
    // Whatever the dialog returns ends up as mode 0 or 1: a saved 3 becomes 0 before the dialog,
    // and a returned 2 becomes 1.
    options.BatchUIMode = std::min<std::uint8_t>(options.BatchUIMode, 1);
    RememberBatchOptions(m_options, options);
    QEventLoop loop;
    StartBatch(files, options);
    // An empty list means no run was started, reported as exit status 1.
    BatchRun* run = m_batches.empty() ? nullptr : m_batches.back().get();
    if (!run)
        return 1;
    // The log window closes the run: BatchFinished shows it modally and returns when it is closed.
    auto finished = std::move(run->OnFinished);
    run->OnFinished = [finished, &loop] {
        finished();
        QTimer::singleShot(0, &loop, [&loop] { loop.quit(); });
    };
    loop.exec();
    QCoreApplication::processEvents(); // the deferred end notice and its log window
    // BatchFinished removes the run from m_batches, so this waits until it has run and its log
    // window is closed.
    while (!m_batches.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

} // namespace vantorel
