// The document's loading and job control.
#include "ImageDocument.h"

#include "Bitmap24.h"
#include "FileIdentity.h"
#include "MainThreadCall.h"
#include "MonotonicClock.h"
#include "PictureLoader.h"
#include "ResampleProc.h"
#include "SafeFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace vantorel {

namespace {

// Shown through the message hook when a destination bitmap cannot be allocated, when a resample
// fails without being aborted, or when a finished job leaves no decoded bitmap.
const char* const kNoResources = "There are not enough free resources in the system to proceed the current operation. ";

} // namespace

ImageDocument::ImageDocument(const Preferences& preferences, Hooks hooks)
    : m_prefs(preferences), m_hooks(std::move(hooks)) {
    // A watermark picture that cannot be read is named in the watermark panel; the result is
    // still made, without it.
    m_engine.SkipUnreadableOverlays = true;
}

// Stop only asks a compression or resample to end; the loader cannot be stopped, so it is joined
// here directly and m_busy is cleared. The wait below then covers only a compression or resample
// that still has to report its end.
ImageDocument::~ImageDocument() {
    Stop();
    if (m_loader) {
        m_loader->wait();
        MarkWorkerJoined(*m_loader);
        m_loader.reset();
        m_busy = false;
    }
    WaitWhileBusy();
}

// Every hook is optional: an empty std::function is skipped, so a document without a window can
// still run jobs.
void ImageDocument::Notify(int code) const {
    if (m_hooks.Notify)
        m_hooks.Notify(code);
}

void ImageDocument::Message(const QString& text) const {
    if (m_hooks.ShowMessage)
        m_hooks.ShowMessage(text);
}

// The engine gets the 24-bit copy kept in m_source, so later jobs (StartEngine, StartResample) all
// start from the same converted picture.
void ImageDocument::SetSource(const QImage& bitmap) {
    m_source = ToBitmap24(bitmap);
    m_engine.SetSource(m_source);
}

// Runs the asynchronous load to its end. The Loaded hook is swapped for a lambda that writes into
// the locals, and the event loop runs in 10 ms slices until LoadFinished has reset m_loader.
// LoadFinished calls the hook and EnterView within that same event, so both have run when the loop
// ends. The caller's hook is then put back.
bool ImageDocument::LoadFile(const QString& fileName, QString& error) {
    bool result = false;
    auto saved = std::move(m_hooks.Loaded);
    m_hooks.Loaded = [&](bool ok, const QString& text) {
        result = ok;
        error = text;
    };
    BeginLoadFile(fileName);
    while (m_loader)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    m_hooks.Loaded = std::move(saved);
    return result;
}

void ImageDocument::BeginLoadFile(const QString& fileName) {
    // Any running job is stopped and awaited first, because the loader writes to m_sourceEngine
    // and the load fields while it runs.
    Stop();
    WaitWhileBusy();
    // m_new and m_busy keep RecompressionDue false until LoadFinished clears them.
    m_new = true;
    m_busy = true;
    m_phase = 1;
    m_fileName = fileName;
    // The file's state at load time is what WriteResult later checks before it writes over the
    // same name.
    m_fileState = FileState::Of(fileName);
    m_loadError.clear();
    m_loadDamage.clear();
    m_loadedPicture = QImage();
    const bool autoRotate = m_prefs.AutoRotate;
    // A colour profile the result will not carry is converted to sRGB as the picture is decoded.
    const std::int32_t keep = m_engine.Settings().KeepJPEGDataMask;
    // Only the loader touches the source engine, the picture and the file record until it ends.
    m_loader.reset(QThread::create([this, fileName, autoRotate, keep] {
        const WorkerEndMark endMark(*QThread::currentThread());
        try {
            QFile file(fileName);
            const QFileInfo info(fileName);
            // isFile also rejects directories. The error text tells a file that exists but cannot
            // be opened from one that is missing.
            if (!info.isFile() || !file.open(QIODevice::ReadOnly))
                throw EngineError(info.exists() ? "the file cannot be read" : "no such file");
            // peek leaves the read position at the start. The three bytes are the JPEG
            // start-of-image marker FF D8 followed by the FF that opens the next marker.
            const QByteArray head = file.peek(3);
            m_loadIsJpeg = head.size() == 3 && static_cast<std::uint8_t>(head[0]) == 0xFF &&
                           static_cast<std::uint8_t>(head[1]) == 0xD8 && static_cast<std::uint8_t>(head[2]) == 0xFF;
            if (m_loadIsJpeg) {
                // The whole file goes into memory and is handed to the source engine as a byte
                // vector.
                const QByteArray bytes = file.readAll();
                m_sourceEngine.Settings().DoAutoRotate = autoRotate;
                m_sourceEngine.Settings().KeepJPEGDataMask = keep;
                m_sourceEngine.LoadFromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                m_sourceEngine.KeepBitmap = false;
                m_loadedPicture = m_sourceEngine.GetBitmap();
                m_loadDamage = QString::fromStdString(m_sourceEngine.Damage());
                m_loadInfo = ImageFileInfo{};
                m_loadInfo.FileName = fileName;
                // The size is clamped to fit the 32-bit field: a 3 GB file is recorded as
                // 2147483647 bytes.
                m_loadInfo.FileSize = static_cast<std::int32_t>(std::min<qint64>(info.size(), INT32_MAX));
                m_loadInfo.FormatIndex = PictureFormatKind::kJpeg;
                m_loadInfo.FormatName = "JPEG";
                // Grayscale JPEG data is reported as 8 bits per pixel, everything else as 24.
                m_loadInfo.BitsPerPixel = m_sourceEngine.Data() && m_sourceEngine.Data()->Grayscale ? 8 : 24;
                m_loadInfo.LastWritten = info.lastModified();
                m_loadInfo.Created = info.birthTime();
                m_loadInfo.TimesRead = true;
            } else {
                file.close();
                // Transfer files and all other formats have their own readers; both fill
                // m_loadInfo themselves.
                m_loadedPicture = IsTransferFileName(fileName) ? LoadTransferFile(fileName, m_loadInfo)
                                                               : LoadPictureWithInfo(fileName, false, m_loadInfo);
            }
            // A picture that decodes to nothing counts as a failed load, the same as an exception.
            if (!HasPixels(m_loadedPicture))
                throw EngineError("the picture has no pixels");
            m_loadInfo.Width = m_loadedPicture.width();
            m_loadInfo.Height = m_loadedPicture.height();
        } catch (const std::exception& e) {
            // The exception text becomes the load error. The picture is cleared so that
            // LoadFinished sees the failure through either of its tests.
            m_loadError = QString::fromStdString(e.what());
            m_loadedPicture = QImage();
        }
    }));
    // m_context lives on the main thread and the connection is queued, so LoadFinished runs there
    // after the worker has ended, not on the worker.
    QObject::connect(
        m_loader.get(), &QThread::finished, &m_context, [this] { LoadFinished(); }, Qt::QueuedConnection);
    m_loader->start(TJPEGEngine::PriorityOf(m_prefs.ComprPriority));
}

void ImageDocument::LoadFinished() {
    // The finished signal has been emitted, but wait still joins the thread before it is
    // destroyed.
    m_loader->wait();
    MarkWorkerJoined(*m_loader);
    m_loader.reset();
    m_busy = false;
    m_phase = 0;
    // On failure the previous source, file information and engine stay as they were; only m_new is
    // cleared.
    if (!m_loadError.isEmpty() || !HasPixels(m_loadedPicture)) {
        m_new = false;
        const QString error = "Cannot load an image from  " + m_fileName + " (" + m_loadError + ")";
        if (m_hooks.Loaded)
            m_hooks.Loaded(false, error);
        return;
    }
    // Only after a successful load do the loader's results replace the document's own fields.
    m_sourceIsJpeg = m_loadIsJpeg;
    m_sourceDamage = m_loadDamage;
    m_fileInfo = std::move(m_loadInfo);
    if (m_sourceIsJpeg) {
        // The engine keeps its own choice of kept segments.
        const std::int32_t keep = m_engine.Settings().KeepJPEGDataMask;
        // The engine takes the source engine's data. The kept-segment mask read before the copy is
        // written back after it.
        m_engine.AttachSource(&m_sourceEngine);
        m_engine.CopySourceData(m_sourceEngine, true);
        m_engine.Settings().KeepJPEGDataMask = keep;
    } else {
        // Mode 2 (Lossless) needs JPEG data, so a non-JPEG source drops to mode 1.
        if (m_engine.Settings().CompressionMode == 2)
            m_engine.Settings().CompressionMode = 1;
        // The camera's data and the colour profile of other formats, as a JPEG's segments would be;
        // what could not be read is left out and joins the reader's warnings in the status line.
        for (std::string& warning :
             m_engine.SetSourceMetadata(m_fileInfo.ExifTiff, m_fileInfo.IccProfile, m_fileInfo.MetadataProblem))
            m_fileInfo.Warnings.push_back(std::move(warning));
        m_engine.ConvertToSrgb(m_loadedPicture);
    }
    SetSource(m_loadedPicture);
    m_loadedPicture = QImage();
    // The window shows the picture first; the main window's refresh and the first compression follow.
    if (m_hooks.Loaded)
        m_hooks.Loaded(true, {});
    EnterView();
}

// When a target is enabled, whichever of the size and ratio targets is zero is filled in from the
// other, so the target is recomputed for the new picture's size.
void ImageDocument::EnterView() {
    // The target follows the new picture's size.
    EngineSettings& s = m_engine.Settings();
    if (m_engine.TargetEnabled()) {
        if (s.TargetFileSize == 0)
            m_engine.SetTargetRatio(s.ComprRatio);
        if (s.ComprRatio == 0)
            m_engine.SetTargetSize(s.TargetFileSize);
    } else {
        m_engine.SetTargetSize(100);
    }
    m_new = false; // the main window's idle pass, which would clear it, has nothing to wait for here
    // In the compression view a forced change makes the next tick compress at once. In the
    // correction view the source itself is shown as the decoded picture.
    if (m_correctionView == 0) {
        m_force = true;
        MarkChanged(true);
    } else {
        m_engine.SetDecodedBitmap(m_source);
    }
    Notify(0);
}

// Used for pictures with no file behind them. m_fileState is not updated, so it keeps whatever
// state it had before.
void ImageDocument::LoadBitmap(const QImage& picture, const QString& name) {
    m_fileName = name;
    m_sourceIsJpeg = false;
    m_fileInfo = ImageFileInfo{};
    m_fileInfo.FileName = name;
    m_fileInfo.Width = picture.width();
    m_fileInfo.Height = picture.height();
    m_fileInfo.BitsPerPixel = 24;
    m_fileInfo.FormatIndex = PictureFormatKind::kBmp;
    m_fileInfo.FormatName = "BMP";
    // A picture without a file: its size is that of its rows in memory, its dates are now.
    m_fileInfo.FileSize = static_cast<std::int32_t>(
        std::min<long long>(static_cast<long long>(picture.bytesPerLine()) * picture.height(), INT32_MAX));
    m_fileInfo.Created = m_fileInfo.LastWritten = QDateTime::currentDateTime();
    m_fileInfo.TimesRead = true;
    if (m_engine.Settings().CompressionMode == 2)
        m_engine.Settings().CompressionMode = 1;
    SetSource(picture);
    EnterView();
}

void ImageDocument::LoadFromDocument(const ImageDocument& other) {
    CopyDocument(other);
    SetSource(other.m_source);
    EnterView();
}

// The file state is copied too, so a save over the other document's file is checked against the
// file that was loaded there.
void ImageDocument::CopyDocument(const ImageDocument& other) {
    m_fileName = other.m_fileName;
    m_fileInfo = other.m_fileInfo;
    m_fileState = other.m_fileState;
    m_sourceIsJpeg = other.m_sourceIsJpeg;
    m_sourceDamage = other.m_sourceDamage;
    m_resampled = other.m_resampled;
    LevelsTied = other.LevelsTied;
    SelLevelsTied = other.SelLevelsTied;
    KeepFileDate = other.KeepFileDate;
    if (other.m_sourceIsJpeg && other.m_engine.AttachedSource()) {
        // The JPEG data comes along (the Lossless mode needs it); it is upright already.
        const TJPEGImage& source = *other.m_engine.AttachedSource();
        // The other document's JPEG stream is decoded again into this document's own source
        // engine. Auto-rotation is switched off so the stream is not turned a second time.
        if (source.Data() && !source.Data()->Stream.empty()) {
            m_sourceEngine.Settings().DoAutoRotate = false;
            m_sourceEngine.LoadFromBytes(source.Data()->Stream);
        }
        m_sourceEngine.CopySourceData(source, true);
        m_sourceEngine.KeepBitmap = true;
        // As in LoadFinished, the engine's kept-segment mask survives the copy of the source data.
        const std::int32_t keep = m_engine.Settings().KeepJPEGDataMask;
        m_engine.AttachSource(&m_sourceEngine);
        m_engine.CopySourceData(m_sourceEngine, true);
        m_engine.Settings().KeepJPEGDataMask = keep;
    }
    m_engine.ApplyProfile(other.m_engine.GetProfile());
    // The picture comes from the other window with every modification already made: a profile's
    // entries are recorded as still to do, these are done.
    m_engine.Modifications().MarkAllApplied();
    // Clearing the applied mark keeps IdleWork from checking this copied profile against a
    // Lossless mode.
    m_engine.ClearProfileApplied();
    Units = other.Units;
    CurrentRotation = other.CurrentRotation;
    LosslessRotation = other.LosslessRotation;
}

// The result is first encoded into memory, so an encoder failure returns before the target is
// touched.
bool ImageDocument::WriteResult(const QString& target, QString& error) {
    if (!m_engine.Data() || m_engine.ResultSize() == 0) {
        error = "there is no result to save";
        return false;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        const_cast<TJPEGImage&>(m_engine).SaveToStream(buffer);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    const QByteArray& bytes = buffer.data();
    WriteConditions conditions;
    // With KeepFileDate the target gets the source file's last-written time; otherwise
    // FileTime::From gets a null QDateTime.
    conditions.ModificationTime = FileTime::From(KeepFileDate ? m_fileInfo.LastWritten : QDateTime());
    conditions.PermissionsOf = m_fileName; // a private photograph's result stays private
    // A save over the source's own name carries the state recorded at load. WriteFileSafely can
    // then refuse if the file on disk is no longer that one.
    const bool overSource = SameEntry(m_fileName, target);
    if (overSource)
        conditions.Replaces = m_fileState;
    error = WriteFileSafely(target, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), conditions);
    if (error.isEmpty() && overSource)
        m_fileState = FileState::Of(target); // the next save replaces this one
    return error.isEmpty();
}

// Entries are numbered from 1. Any entry of a kind other than 7 forbids Lossless, and an empty
// list allows it for a JPEG source.
bool ImageDocument::LosslessAllowed() const {
    if (!m_sourceIsJpeg)
        return false;
    const TModifyImage& list = m_engine.Modifications();
    for (int i = 1; i <= list.Count(); ++i)
        if (list.Entry(i).ModifyType != 7)
            return false;
    return true;
}

int ImageDocument::LosslessAlignment(int currentRotation, int losslessRotation) {
    // Row is the current rotation, column the lossless one. For example, current 3 (180°) with
    // lossless 1 (90° clockwise) gives kCodes[3][1] = 1, one more clockwise turn. Codes outside
    // 0..3 give 0, no turn.
    static constexpr int kCodes[4][4] = {{0, 2, 1, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 1, 2, 0}};
    if (currentRotation < 0 || currentRotation > 3 || losslessRotation < 0 || losslessRotation > 3)
        return 0;
    return kCodes[currentRotation][losslessRotation];
}

// Each change bumps the counter and the time of the last change; passing false resets the counter.
// Notify fires only while the counter is at most 1. Going 0→1 notifies, 1→2 does not, so a burst
// of edits notifies once.
void ImageDocument::MarkChanged(bool changed) {
    if (changed) {
        Saved = false;
        ++m_changeCounter;
        m_lastChange = MonotonicMs();
    } else {
        m_changeCounter = 0;
    }
    m_stopped = false;
    if (m_changeCounter <= 1)
        Notify(1);
}

// A forced change starts at once, even after a stop. Otherwise the delay must have passed
// strictly: with a 500 ms delay and the last change at 1000 ms, a tick at 1400 gives false and one
// at 1501 gives true.
bool ImageDocument::RecompressionDue(bool correctionMode) const {
    if (m_busy || m_new || m_changeCounter == 0 || (m_stopped && !m_force))
        return false;
    if (m_force)
        return true;
    const long long delay = correctionMode ? kCorrectionDelayMs : m_prefs.ComprDelay;
    return MonotonicMs() - m_lastChange > delay;
}

void ImageDocument::StartJob() {
    if (m_busy)
        return;
    // IdleWork runs before m_busy is set, because it returns early while the document is busy.
    IdleWork();
    m_attemptPercent = -1;
    // The counter is set to 1 so that CompressionFinished's decrement reaches 0. Any change made
    // during the job leaves it above 0, and the picture is compressed again.
    m_changeCounter = 1;
    m_busy = true;
    TModifyImage& list = m_engine.Modifications();
    // Crops and red-eye removals of a profile are drawn by hand: they only ask for their tool (the
    // main window offers it and takes the request). This start gives way to the tool once; the
    // next one compresses whether or not the tool was taken up.
    for (int i = list.Count(); i >= 1; --i) {
        const ModificationEntry& e = list.Entry(i);
        if (e.Applied || (e.ModifyType != 8 && e.ModifyType != 9))
            continue;
        (e.ModifyType == 8 ? m_cropRequest : m_redEyeRequest) = true;
        list.DeleteModification(i);
        m_toolPause = true;
    }
    // When the requests were the only unapplied work, nothing starts. The counter stays at 1, so
    // the next due tick comes back here with m_toolPause cleared.
    if (m_toolPause && !list.HasUnapplied()) {
        m_toolPause = false;
        m_busy = false;
        return;
    }
    // This loop also scans from the last entry, and the first unapplied entry it meets starts the
    // job.
    for (int i = list.Count(); i >= 1; --i) {
        ModificationEntry& e = list.Entry(i);
        if (e.Applied)
            continue;
        // A resize entry is marked applied before it runs. The picture is resampled at most once
        // per document (m_resampled), and only when the new size differs from the current one.
        if (e.ModifyType == 0) {
            const ResizeParams group = m_engine.Settings().Resizing.Params();
            e.Applied = 1;
            if (!m_resampled && !ResampleIsNoOp(group, m_source.width(), m_source.height())) {
                m_resampled = true;
                StartResample(group);
                return;
            }
            continue; // nothing to do for this picture
        }
        // A modification works on the decoded bitmap, so a blank one the size of the source is
        // supplied when none exists.
        if (!HasPixels(m_engine.DecodedBitmap()))
            m_engine.SetDecodedBitmap(MakeBitmap24(m_source.width(), m_source.height()));
        m_modificationApplied = true;
        // CompressionFinished uses this index to find a finished rotation in the list.
        m_modificationJob = i;
        StartEngine(i);
        return;
    }
    if (m_correctionView == 0)
        StartEngine(-1);
    else
        StartPreview();
}

// m_previewed records the entry this preview stands for; SetCorrectionView compares the pending
// edit with it.
void ImageDocument::StartPreview() {
    // Only the corrections have a picture to preview; the other edits show the source (or their tool).
    m_previewed = m_pendingEdit;
    if (m_pendingEdit.ModifyType < 1 || m_pendingEdit.ModifyType > 6) {
        m_busy = false;
        m_changeCounter = 0;
        m_engine.SetDecodedBitmap(m_source);
        if (m_hooks.ResultChanged)
            m_hooks.ResultChanged();
        return;
    }
    // The engine gets its own copy of the pending entry; job 0 runs the preview.
    m_engine.Modifications().Pending() = m_pendingEdit;
    StartEngine(0);
}

// job is -1 for a compression, 0 for a correction preview, and 1 or more for the list entry to
// apply.
void ImageDocument::StartEngine(int job) {
    m_engine.SetSource(m_source);
    m_engine.SelectionUnits() = Units;
    m_compressing = job < 0;
    if (m_compressing)
        m_jobTarget = TargetRequest::From(m_engine.Settings());
    // The job works on a copy of the settings, so that the panels can go on editing them.
    m_engine.BeginJob();
    // Stop terminates a worker only while m_phase is 0, so the phase 6 given to previews and
    // modifications lets them run on, until a progress report changes the phase.
    m_phase = job < 0 ? 0 : 6;
    m_worker =
        std::make_unique<TJPEGEngine>(m_engine, job, [this](TJPEGEngine& sender, std::uint8_t phase, int percent) {
            m_attemptPercent = sender.AttemptPercent();
            OnProgress(phase, percent);
        });
    QObject::connect(
        m_worker.get(), &QThread::finished, &m_context, [this] { CompressionFinished(); }, Qt::QueuedConnection);
    ++m_jobsStarted;
    m_worker->start(TJPEGEngine::PriorityOf(m_prefs.ComprPriority));
}

// With a done callback the result goes to that callback rather than to this picture; see
// ResampleFinished.
void ImageDocument::StartResample(const ResizeParams& group, std::function<void(const QImage&)> done) {
    m_resampleDone = std::move(done);
    const QSize size = ComputeTargetSize(group, m_source.width(), m_source.height());
    // The width is widened before multiplying: 50000 × 50000 is 2.5e9, which would overflow an
    // int.
    const bool tooLarge = size.width() > kMaxSide || size.height() > kMaxSide ||
                          static_cast<long long>(size.width()) * size.height() > kMaxPixels;
    QImage destination = tooLarge ? QImage() : MakeBitmap24(size.width(), size.height());
    // A refused size and a failed allocation end the same way: the document is no longer busy and
    // a message is shown, with no worker started.
    if (destination.isNull()) {
        m_busy = false;
        Message(kNoResources);
        return;
    }
    m_phase = 2;
    m_resampler = std::make_unique<TResampleEngine>(
        m_source, destination, group.Method, group.Fidelity,
        [this](TResampleEngine&, std::uint8_t phase, int percent) { OnProgress(phase, percent); });
    QObject::connect(
        m_resampler.get(), &QThread::finished, &m_context, [this] { ResampleFinished(); }, Qt::QueuedConnection);
    ++m_jobsStarted;
    m_resampler->start();
}

// Phase and percent are stored for the Phase() and Percent() getters; phase 1 also repaints,
// because the result is shown while it is decoded.
void ImageDocument::OnProgress(std::uint8_t phase, int percent) {
    m_phase = phase;
    m_percent = percent;
    if (phase == 1 && m_hooks.ResultChanged)
        m_hooks.ResultChanged(); // the result shows while it is decoded
    Notify(1);
}

void ImageDocument::CompressionFinished() {
    // The worker is moved out first, so m_worker is already null when hooks run and a new job can
    // be started from them.
    const std::unique_ptr<TJPEGEngine> worker = std::move(m_worker);
    worker->wait();
    MarkWorkerJoined(*worker);
    m_engine.EndJob();
    const bool aborted = worker->Aborted();
    // An aborted job leaves the change pending; m_stopped then keeps RecompressionDue false until
    // something forces or marks a new change.
    if (!aborted)
        --m_changeCounter;
    m_busy = false;
    m_force = false;
    m_percent = 0;
    m_stopped = aborted;
    if (m_compressing && !aborted && m_correctionView == 0) {
        const TJPEGDataPtr& data = m_engine.Data();
        // The serial goes up with each judged compression, so a reader can tell a new outcome from
        // the last one.
        const int serial = m_targetOutcome.Serial + 1;
        m_targetOutcome =
            JudgeTargetSearch(m_jobTarget, m_engine.WorkingProfile(), m_engine.PassCount(), m_engine.ResultSize(),
                              data ? data->Width : 0, data ? data->Height : 0, m_engine.SearchedSsim());
        m_targetOutcome.Serial = serial;
    }
    const std::string& error = worker->Error();
    // Errors of modifications and previews take this path. An error from a plain compression goes
    // on below.
    if (!error.empty() && (m_modificationApplied || !m_compressing)) {
        // A modification that failed changed nothing: its entry stays unapplied, the source as it was.
        const bool rotation = m_rotationCode != 0;
        m_modificationApplied = false;
        m_rotationCode = 0;
        if (!m_compressing && m_correctionView == 1)
            m_engine.SetDecodedBitmap(m_source);
        m_changeCounter = 0;
        Notify(1);
        if (m_hooks.ResultChanged)
            m_hooks.ResultChanged();
        Message((rotation ? "The picture cannot be rotated: " : "The picture cannot be modified: ") +
                QString::fromStdString(error));
        return;
    }
    const bool hasBitmap = HasPixels(m_engine.DecodedBitmap());
    // A compression counts only with a non-empty result. A preview or a modification counts as
    // long as it left a decoded bitmap.
    if (hasBitmap && (m_engine.ResultSize() > 0 || m_correctionView == 1 || m_modificationApplied)) {
        m_resultSize = m_engine.ResultSize();
        // SSIM is kept only for a compression result; previews and modifications report -1.
        m_resultSsim = m_correctionView == 0 && !m_modificationApplied ? worker->Ssim() : -1;
        // A result that arrives after a save (made within the compression delay, say) was not saved.
        if (!aborted && m_engine.ResultSize() > 0 && m_correctionView == 0 && !m_modificationApplied)
            Saved = false;
        if (m_hooks.ResultChanged)
            m_hooks.ResultChanged();
        if (m_modificationApplied) {
            m_modificationApplied = false;
            // A rotation turns the picture; in the Lossless mode it turned the JPEG data too.
            TModifyImage& list = m_engine.Modifications();
            // The index is checked against the list before the entry is read.
            if (m_modificationJob >= 1 && m_modificationJob <= list.Count() &&
                list.Entry(m_modificationJob).ModifyType == kRotationModification) {
                // The recorded turn is composed onto the picture's rotation. In mode 2 the JPEG
                // data turned with it, so both rotations stay equal.
                CurrentRotation = ComposeRotation(CurrentRotation, list.Entry(m_modificationJob).Value1_);
                if (m_engine.Settings().CompressionMode == 2)
                    LosslessRotation = CurrentRotation;
            }
            // The modified picture becomes the new source; the pending edit is not committed here.
            AdoptResult(false);
            if (m_rotationCode != 0)
                FinishRotation();
            // In the compression view the changed source is forced through a new compression.
            if (m_correctionView == 0) {
                m_force = true;
                MarkChanged(true);
            }
            if (m_hooks.ResultChanged)
                m_hooks.ResultChanged();
        }
    } else {
        m_resultSize = 0;
        m_resultSsim = -1;
    }
    Notify(1);
    // A job that was not aborted but left no picture is taken as a lack of resources.
    if (!hasBitmap && !aborted)
        Message(kNoResources);
}

void ImageDocument::ResampleFinished() {
    // The resampler is moved out so that a new resample can start from the callbacks below.
    const std::unique_ptr<TResampleEngine> resampler = std::move(m_resampler);
    m_busy = false;
    m_percent = 0;
    const bool aborted = resampler->Aborted();
    const bool failed = resampler->Failed() || aborted;
    // A resample for a new window leaves this picture and its record as they are.
    const std::function<void(const QImage&)> done = std::move(m_resampleDone);
    m_resampleDone = nullptr;
    if (done) {
        m_phase = 0;
        Notify(1);
        if (!failed)
            done(resampler->Destination());
        else if (!aborted)
            Message(kNoResources);
        return;
    }
    if (!aborted)
        m_engine.Modifications().AddModification(0, 0, 0, 0, true, false);
    Notify(1);
    if (!failed) {
        SetSource(resampler->Destination());
        m_engine.SetDecodedBitmap(QImage());
        // Every overlay is flagged as changed in content and position, so it is placed again on
        // the resized picture.
        for (const auto& overlay : m_engine.Overlays())
            overlay->Flags |= TOverlay::kContentChanged | TOverlay::kPositionChanged;
        m_force = true;
        MarkChanged(true);
        return;
    }
    // An abort clears the resampled flag and marks the document stopped, so no job starts until a
    // forced or new change.
    if (aborted) {
        m_force = false;
        m_resampled = false;
        m_stopped = true;
    } else {
        Message(kNoResources);
    }
}

// commit is passed as false from CompressionFinished, where the picture comes from a list entry
// rather than the pending edit.
void ImageDocument::AdoptResult(bool commit) {
    if (commit)
        m_engine.Modifications().CommitPending();
    SetSource(m_engine.DecodedBitmap());
    // The edited picture replaces what the source engine would decode again.
    if (m_engine.AttachedSource())
        m_engine.AttachedSource()->KeepBitmap = true;
}

// Only a compression in phase 0 and a resample are asked to end; the loader and other engine jobs
// run on.
void ImageDocument::Stop() {
    if (!m_busy)
        return;
    if (m_worker && m_phase == 0)
        m_worker->RequestTerminate();
    if (m_resampler)
        m_resampler->RequestTerminate();
}

// Events must be handled here, since the end of a job only arrives through a queued call on this
// thread.
void ImageDocument::WaitWhileBusy() {
    while (m_busy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void ImageDocument::SetCorrectionView(int view) {
    if (view == m_correctionView)
        return;
    // A compression still running when the view changes is stopped and awaited, so it does not
    // finish into the correction view.
    if (m_busy && m_correctionView == 0) {
        Stop();
        WaitWhileBusy();
    }
    m_correctionView = view;
    if (view == 0)
        StopEditTool();
    if (view == 0) {
        m_force = true;
        MarkChanged(true);
    } else {
        m_force = m_engine.Modifications().HasUnapplied();
        if (m_force)
            MarkChanged(true);
        // The correction view first shows the source. m_previewed becomes a blank entry of the
        // pending kind, so a pending edit with any value set differs from it and forces a preview.
        m_engine.SetDecodedBitmap(m_source);
        m_previewed = ModificationEntry{};
        m_previewed.ModifyType = m_pendingEdit.ModifyType;
        if (m_pendingEdit != m_previewed) {
            m_force = true;
            MarkChanged(true);
        }
    }
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

namespace {

// Rotation codes as quarter turns clockwise, and back.
int QuarterTurns(int code) {
    // Code 1 is one clockwise quarter turn, 2 is three (counter-clockwise), 3 is two (180°); any
    // other value is none.
    return code == 1 ? 1 : code == 2 ? 3 : code == 3 ? 2 : 0;
}
int RotationCode(int quarterTurns) {
    static constexpr int kCodes[4] = {0, 1, 3, 2};
    // The double modulo maps negative counts into 0..3: −1 gives ((−1 % 4) + 4) % 4 = 3, code 2.
    return kCodes[((quarterTurns % 4) + 4) % 4];
}

} // namespace

// Quarter turns add up: 1 then 1 gives 2 turns, code 3; 2 then 3 gives 3 + 2 = 5 turns, that is 1,
// code 1.
int ImageDocument::ComposeRotation(int first, int then) {
    return RotationCode(QuarterTurns(first) + QuarterTurns(then));
}

void ImageDocument::IdleWork() {
    // While a job or the load runs the engine belongs to the worker.
    if (m_busy || !m_engine.ProfileApplied())
        return;
    // Reason bits from successive passes accumulate until TakeProfileWarnings reads them.
    m_profileWarnings |= m_engine.ResolveLosslessMode();
}

QString ImageDocument::TakeProfileWarnings() {
    static const char* const kTexts[] = {
        "The compression mode set with the profile cannot be applied for this source image format.",
        "The compression mode set with the profile cannot be applied because the source image has been modified.",
        "Some picture modifications requested by the set profile cannot be applied because the current "
        "compression mode does not allow them.",
    };
    QStringList lines;
    // Bit n selects text n. Bits 0b101 give the first and third lines, joined by CR LF.
    for (int bit = 0; bit < 3; ++bit)
        if (m_profileWarnings & (1 << bit))
            lines << QString::fromLatin1(kTexts[bit]);
    m_profileWarnings = 0;
    return lines.join(QStringLiteral("\r\n"));
}

void ImageDocument::SetCompressionMode(int mode) {
    if (mode == m_engine.Settings().CompressionMode)
        return;
    m_engine.Settings().CompressionMode = static_cast<std::uint8_t>(mode);
    // Switching to mode 2 while the picture and the JPEG data disagree turns the data to match
    // first. If the turn throws, the message is shown and LosslessRotation stays as it was.
    if (mode == 2 && CurrentRotation != LosslessRotation && m_engine.AttachedSource()) {
        // The JPEG data still has the lossless rotation: turn it, without recording, to the picture's.
        ModificationEntry turn;
        turn.ModifyType = kRotationModification;
        turn.Value1_ = LosslessAlignment(CurrentRotation, LosslessRotation);
        try {
            m_engine.LosslessRotate(turn, true);
            LosslessRotation = CurrentRotation;
        } catch (const std::exception& e) {
            Message(QString::fromStdString(e.what()));
        }
    }
    // Every mode change forces a new compression at once, whether or not the alignment succeeded.
    m_force = true;
    MarkChanged(true);
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

} // namespace vantorel
