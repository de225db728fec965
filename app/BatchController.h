// The main window's batches: the "Batch Processing..." command, the runs without image windows with
// their progress and log, the interactive batch (one image window at a time, Next / Skip / Stop),
// and the "." start.
#pragma once

#include "TBatchProcOptions.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vantorel {

class ActionTable;
class BatchRun;
class SettingsStore;
class TImageForm;
class TMainForm;
class UserDialogs;

// Created by TMainForm, which routes its commands, idle pass, load failures and close question
// here; main thread only. It lives as long as the main window.
class BatchController {
public:
    BatchController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs, SettingsStore& store);
    ~BatchController();

    // Connects the batch commands and hides Next, Skip and Stop; once, after the actions exist.
    void ConnectActions();

    // "Batch Processing...": the files, the options, then the run in the chosen interface mode.
    void FileBatchProcActionExecute();
    // Starts a batch with the options (mode 3: one image window at a time in the main window).
    void StartBatch(const QStringList& files, const TBatchProcOptions& options);
    // The "." start: the batch of the named files (or of files picked in the first named folder)
    // without showing the main window; returns when the log window is closed. The exit status.
    int RunDotBatch(const QStringList& arguments);
    const std::vector<std::unique_ptr<BatchRun>>& Batches() const { return m_batches; }
    // The options the next batch starts with, as the settings keep them.
    const TBatchProcOptions& Options() const { return m_options; }
    TBatchProcOptions& Options() { return m_options; }

    bool InteractiveOn() const { return m_ibp.On; }
    // Next: saves the image under its batch name and goes on; Skip: closes it unsaved and goes on;
    // Stop: ends the interactive batch.
    void FileIBPNextActionExecute();
    void FileIBPSkipActionExecute();
    void FileIBPStopActionExecute();
    // The idle pass: the loaded picture takes the batch's profile; the next one opens when none is.
    void InteractiveBatchIdle();
    // The commands an interactive batch leaves disabled, after every refresh of the command states.
    void ApplyInteractiveBatchStates();
    // A picture of the interactive batch that cannot be read goes to its log and the batch goes on:
    // true when `form` was that picture (the caller then shows no message).
    bool TakeLoadFailure(TImageForm& form, const QString& error);

    // The close question: false when a running batch's progress window stays open.
    bool MayClose() const;
    // Returns when every run has reported its end.
    void WaitForRuns();
    // The main window goes: running batches stop after the pictures in work, without their logs.
    void StopRuns();

private:
    // The interactive batch: its files, the next one to open, the window of the current one, the
    // numbers of the next result and what went wrong.
    struct InteractiveBatch {
        bool On = false;
        QStringList Files;
        int Next = 0;
        TBatchProcOptions Options;
        QPointer<TImageForm> Current;
        QString CurrentFile;
        bool ProfileApplied = false;
        int Saved = 0;
        QStringList Errors;
        std::vector<std::pair<dev_t, ino_t>> Written;
    };

    void SwitchInteractiveBatch(bool on);
    void BatchFinished(BatchRun* run);
    void ShowBatchLog(int errorCount, int processedCount, int fileCount, const QStringList& errors);

    TMainForm& m_host;
    const ActionTable& m_actions;
    UserDialogs& m_dialogs;
    SettingsStore& m_store;
    TBatchProcOptions m_options;
    std::vector<std::unique_ptr<BatchRun>> m_batches;
    InteractiveBatch m_ibp;
    bool m_stopping = false;
};

} // namespace vantorel
