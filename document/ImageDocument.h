// The document behind one image window: the working source, the engine with its profile, and the
// job control that keeps the compressed result up to date.
#pragma once

#include "CropFrame.h"
#include "PictureLoader.h"
#include "Preferences.h"
#include "RedEyeTool.h"
#include "SafeFile.h"
#include "TJPEGEngine.h"
#include "TJPEGImage.h"
#include "TResampleEngine.h"
#include "TargetOutcome.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

#include <memory>
#include <sys/types.h>
#include <vector>

namespace vantorel {

// The pause after the last change in the correction view before its preview is computed.
inline constexpr int kCorrectionDelayMs = 50;

// Lives on the main thread; every method is called there. Jobs run on workers and report back
// through the main thread's event loop, so the owner must keep handling events while Busy().
class ImageDocument {
public:
    // What the window and the main window learn: notify codes 0 activated, 1 changed, 3 closing;
    // messages for a message box; a repaint of the result view.
    struct Hooks {
        std::function<void(int code)> Notify;
        std::function<void(const QString& message)> ShowMessage;
        std::function<void()> ResultChanged;
        // A load begun by BeginLoadFile has ended: ok, or the error naming the file.
        std::function<void(bool ok, const QString& error)> Loaded;
    };

    explicit ImageDocument(const Preferences& preferences, Hooks hooks = {});
    ~ImageDocument();
    ImageDocument(const ImageDocument&) = delete;
    ImageDocument& operator=(const ImageDocument&) = delete;

    // Reads a picture file (JPEG through a source engine, turned upright by the "AutoRotate"
    // preference; other formats through the picture loader) and marks the document changed with
    // force in the compression view. False, with `error` naming the file, when it cannot be read.
    bool LoadFile(const QString& fileName, QString& error);
    // The same, with the reading and decoding on a worker: the document is busy and new until the
    // Loaded hook reports the end (on the main thread).
    void BeginLoadFile(const QString& fileName);
    // A picture from the clipboard or a bitmap, under a name without a file.
    void LoadBitmap(const QImage& picture, const QString& name);
    // A duplicate of another document: its source picture, file information and profile (every
    // recorded entry counted as applied), and its resampled flag.
    void LoadFromDocument(const ImageDocument& other);
    // The same with another picture, resampled from the other's source: a resize whose result opens
    // in a window of its own. The resize is recorded as applied.
    void LoadFromResized(const ImageDocument& other, const QImage& resized);

    // --- saving -------------------------------------------------------------------------------
    // Writes the result stream (with its kept segments) to `target` through a temporary file,
    // then gives it the source file's date when the document keeps it. False with the reason.
    // Written over the source's own name, it replaces only the file that was loaded: a newer
    // version another program saved there meanwhile is left alone (and the save fails).
    bool WriteResult(const QString& target, QString& error);
    // Whether the engine may run in the Lossless mode: a JPEG source and only rotations recorded.
    bool LosslessAllowed() const;
    // The JPEG data must follow the picture's rotation before a Lossless result: the code of the
    // rotation (0 none, 1 90° clockwise, 2 90° counter-clockwise, 3 180°) that takes the data from
    // the lossless rotation to the current one.
    static int LosslessAlignment(int currentRotation, int losslessRotation);
    // The rotation code of `first` followed by `then`.
    static int ComposeRotation(int first, int then);

    // --- job control --------------------------------------------------------------------------
    void MarkChanged(bool changed);
    // Whether the main window's tick should start a job now (correctionMode: the main window shows
    // the corrections, where the delay is 50 ms instead of "ComprDelay").
    bool RecompressionDue(bool correctionMode) const;
    // Starts the next job: the oldest unapplied modification, a resample, or the compression (in
    // the correction view: the pending entry's preview).
    void StartJob();
    // Tells a running compression or resample to stop (a decode or a modification goes on).
    void Stop();
    void SetCorrectionView(int view);
    void SetCompressionMode(int mode);
    // Waits, handling events, until no job runs.
    void WaitWhileBusy();
    // The main window's idle pass (and the start of every job): a profile applied since the last
    // pass may ask for a Lossless mode the source does not allow; the mode then falls back to
    // Original and the reasons are kept for ProfileWarnings.
    void IdleWork();
    // The kept reasons as warning text, one line per reason (CR LF between them), cleared on reading;
    // empty when there are none.
    QString TakeProfileWarnings();
    bool HasProfileWarnings() const { return m_profileWarnings != 0; }

    // --- profiles --------------------------------------------------------------------------------
    // Reads a profile file onto the picture (a running job is stopped first) and recompresses at
    // once. False, with the reason naming the file, when the file cannot be used; the picture's
    // parameters are then as they were.
    bool LoadProfile(const QString& fileName, QString& error);
    // Gives the picture a profile (its mask decides which parts) and recompresses at once when that
    // changed anything the full comparison sees.
    void SetProfile(const TJPEGProfile& profile);

    // --- corrections and edits ------------------------------------------------------------------
    // The correction being edited and not yet applied (kinds 1..10). The panels write it and then
    // call MarkChanged; a preview job works on a copy taken when it starts.
    ModificationEntry& PendingEdit() { return m_pendingEdit; }
    const ModificationEntry& PendingEdit() const { return m_pendingEdit; }
    // Starts editing a correction of `kind` from zero values; the result view shows the source
    // again, and a crop or red-eye tool is left.
    void ChooseCorrection(int kind);
    // Whether Apply would change the picture now: a correction with a value, a crop, a marked eye,
    // or a quick resize to a smaller size (a typed size of at least 8 pixels).
    bool ApplyPossible() const;
    // The largest side a pending quick resize asks for (0 when the entry is no quick resize).
    int QuickResizeSize() const;
    // Makes the pending edit part of the source and records it: a correction after its preview was
    // computed (on a worker, waiting for it), a crop or red-eye removal from its tool's picture. A
    // quick resize leaves this picture alone: the resampled picture goes to `resized` (the main
    // window opens it in a new window) when the worker has finished. False when there was nothing
    // to apply or the work failed (the reason went to the message hook).
    bool ApplyPending(std::function<void(const QImage&)> resized = {});
    // Resamples the picture on a worker by `group` and hands the new picture to `done` (the main
    // window opens it in a new window); this document keeps its picture and records nothing. A
    // running compression is stopped first. False (nothing started) without a picture or while a
    // rotation runs; a size beyond the pixel limit is refused through the message hook.
    bool ResampleToNewPicture(const ResizeParams& group, std::function<void(const QImage&)> done);
    // Turns the picture by a rotation code (1 clockwise, 2 counter-clockwise, 3 180°) on a worker:
    // in the Lossless mode the JPEG data is transformed and decoded again. A running compression is
    // stopped first. `record`: the rotation is composed into the modification list. False (nothing
    // done) for another code, while another rotation runs, or without a picture.
    bool Rotate(int code, bool record = true);
    bool Rotating() const { return m_rotationCode != 0; }
    // The tool a profile's unapplied crop or red-eye entry asked for: 1 crop, 2 red eyes, 0 none;
    // both requests are cleared, so the picture compresses again whatever the user does next.
    int TakeToolRequest();
    // The interactive tools, shown in the result view while they are active. Changes made through
    // Crop() or RedEye() are followed by CropChanged() / RedEyeChanged().
    enum EditTool { kNoEditTool = 0, kCropEditTool = 1, kRedEyeEditTool = 2 };
    int ActiveEditTool() const { return m_editTool; }
    void StartCropTool();
    void StartRedEyeTool(QSize lens);
    // Leaves the tool: the marked eyes and the darkened preview are dropped.
    void StopEditTool();
    CropFrame& Crop() { return m_crop; }
    const CropFrame& Crop() const { return m_crop; }
    RedEyeTool& RedEye() { return m_redEye; }
    const RedEyeTool& RedEye() const { return m_redEye; }
    // The pending crop entry takes the frame's panel values; the result view is repainted.
    void CropChanged();
    void RedEyeChanged();
    // The preferences the tools start from and write back (crop frame, red-eye radius, quick size).
    const Preferences& Prefs() const { return m_prefs; }
    // The horizontal and vertical resolution in dots per inch that sizes in inches, cm and mm are
    // converted with: the result's densities, 96 when they carry no unit.
    QSize ResolutionDpi() const;
    Preferences& Prefs() { return m_prefs; }

    // --- watermarks -----------------------------------------------------------------------------
    // The watermark the panel edits (an index into the engine's overlays).
    int CurrentWatermark = 0;
    // Gives a watermark a picture file and reads it at once, so that the panel can show the picture
    // and its description; a file that cannot be read leaves the watermark's Note naming it, and
    // results are made without that watermark.
    void SetWatermarkPicture(int index, const QString& fileName);

    // --- state ----------------------------------------------------------------------------------
    TJPEGImage& Engine() { return m_engine; }
    const TJPEGImage& Engine() const { return m_engine; }
    const QImage& SourceBitmap() const { return m_source; }
    const QString& FileName() const { return m_fileName; }
    // The picture now stands for the file `name` (saved as): a later save over it replaces that file.
    void SetFileName(const QString& name) {
        m_fileName = name;
        m_fileState = FileState::Of(name);
    }
    const ImageFileInfo& FileInfo() const { return m_fileInfo; }
    bool SourceIsJpeg() const { return m_sourceIsJpeg; }
    // Why the source file decoded only in part (cut short, corrupt data), empty when it is whole.
    // Such a file is replaced only after the user agreed (DamageAccepted).
    const QString& SourceDamage() const { return m_sourceDamage; }
    bool DamageAccepted = false;
    // The picture the result view shows: the decoded result (or the correction preview); null
    // while there is none. Read it only while the document is not busy.
    const QImage& ResultBitmap() const;
    // The load's end status: while loading, Busy() and New() are true.
    bool New() const { return m_new; }
    // The quality ties of the base and the selected-area level sliders.
    bool LevelsTied = false;
    bool SelLevelsTied = false;
    // Saving state: a file of its own (opened through the open dialog, or saved), saved at least
    // once, clean, and whether a save gives the target the source file's date.
    bool OwnFile = false;
    bool SavedOnce = false;
    bool Saved = false;
    bool KeepFileDate = true;
    // The file the last save wrote (device and inode): saving there again replaces our own result.
    dev_t SavedDevice = 0;
    ino_t SavedInode = 0;
    // The selection units as the window draws them; the engine receives a copy when a job starts
    // (the encoder reads its own list on the worker).
    std::vector<SelectionUnit> Units;
    // Takes the engine's units after a profile gave it new ones.
    void PullUnits() { Units = m_engine.SelectionUnits(); }
    // The main window's marks: the default compression parameters were given; the precision kept
    // while the image is grayscale.
    bool InitialParams = false;
    int SavedPrecision = 0;
    int CurrentRotation = 0;
    int LosslessRotation = 0;
    bool Busy() const { return m_busy; }
    bool Stopped() const { return m_stopped; }
    bool Forced() const { return m_force; }
    int ChangeCounter() const { return m_changeCounter; }
    int ResultSize() const { return m_resultSize; }
    // The SSIM of the result shown (-1: none measured).
    double ResultSsim() const { return m_resultSsim; }
    int Phase() const { return m_phase; }
    int Percent() const { return m_percent; }
    // While a target search runs: the current attempt's percentage (Percent spans the search); else -1.
    int AttemptPercent() const { return m_busy ? m_attemptPercent : -1; }
    int CorrectionView() const { return m_correctionView; }
    bool CropRequested() const { return m_cropRequest; }
    bool RedEyeRequested() const { return m_redEyeRequest; }
    bool Resampled() const { return m_resampled; }
    // Jobs started so far (compression, modification and resample jobs), for the status and tests.
    int JobsStarted() const { return m_jobsStarted; }
    // How the last compression met its held target (invalid when it had none); the request is the
    // target it pursued.
    const TargetOutcome& LastTargetOutcome() const { return m_targetOutcome; }
    const TargetRequest& LastTargetRequest() const { return m_jobTarget; }

private:
    void SetSource(const QImage& bitmap);
    // Everything of another document but its picture (LoadFromDocument, LoadFromResized).
    void CopyDocument(const ImageDocument& other);
    void LoadFinished();
    void EnterView();
    void StartEngine(int job);
    void StartResample(const ResizeParams& group, std::function<void(const QImage&)> done = {});
    void StartPreview();
    void FinishRotation();
    void AfterEdit(const QImage& picture, bool sizeChanged);
    void OnProgress(std::uint8_t phase, int percent);
    void CompressionFinished();
    void ResampleFinished();
    void AdoptResult(bool commit);
    void Notify(int code) const;
    void Message(const QString& text) const;

    Preferences m_prefs;
    Hooks m_hooks;
    QObject m_context; // receives the workers' termination signals on the main thread
    TJPEGImage m_sourceEngine;
    TJPEGImage m_engine;
    QImage m_source;
    QString m_fileName;
    ImageFileInfo m_fileInfo;
    FileState m_fileState; // of the source's name when it was loaded, or last saved over
    bool m_sourceIsJpeg = false;
    std::unique_ptr<QThread> m_loader;
    // Written by the loader, taken over on the main thread after it ended.
    QImage m_loadedPicture;
    QString m_loadError;
    ImageFileInfo m_loadInfo;
    bool m_loadIsJpeg = false;
    QString m_loadDamage;
    QString m_sourceDamage;
    std::unique_ptr<TJPEGEngine> m_worker;
    std::unique_ptr<TResampleEngine> m_resampler;
    int m_changeCounter = 0;
    long long m_lastChange = 0;
    bool m_force = false;
    bool m_busy = false;
    bool m_stopped = false;
    bool m_new = false;
    bool m_modificationApplied = false;
    bool m_resampled = false;
    bool m_cropRequest = false;
    bool m_redEyeRequest = false;
    bool m_toolPause = false; // a job start is still to give way to the requested tool
    int m_correctionView = 0;
    int m_resultSize = 0;
    double m_resultSsim = -1;
    int m_phase = 0;
    int m_percent = 0;
    int m_attemptPercent = -1;
    int m_jobsStarted = 0;
    int m_modificationJob = 0;
    int m_profileWarnings = 0;                         // reason bits of ResolveLosslessMode
    bool m_compressing = false;                        // the running engine job is a compression (not a modification)
    std::function<void(const QImage&)> m_resampleDone; // where a resample for a new window goes
    ModificationEntry m_pendingEdit;
    ModificationEntry m_previewed; // the entry the correction view's result shows
    int m_rotationCode = 0;        // the rotation running on the worker
    bool m_rotationRecord = false;
    int m_editTool = kNoEditTool;
    QSize m_lens;
    CropFrame m_crop;
    RedEyeTool m_redEye;
    TargetRequest m_jobTarget;
    TargetOutcome m_targetOutcome;
};

} // namespace vantorel
