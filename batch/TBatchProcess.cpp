// The batch worker.
#include "TBatchProcess.h"

#include "BatchNaming.h"
#include "FileIdentity.h"
#include "ProfileText.h"
#include "SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vantorel {

namespace {

// What a result may replace, decided now: nothing when its name is free (a file that appears there
// meanwhile is left alone), the file that was read when the result takes its source's own name, else
// the file there now. A new result is readable by no one who cannot read its source.
WriteConditions WriteConditionsFor(const QString& source, const QString& target, bool targetTaken,
                                   const FileState& sourceState, const FileTime& time) {
    WriteConditions conditions;
    conditions.ModificationTime = time;
    conditions.PermissionsOf = source;
    if (SameEntry(source, target))
        conditions.Replaces = sourceState;
    else if (targetTaken)
        conditions.Replaces = FileState::Of(target);
    else
        conditions.MustBeFree = true;
    return conditions;
}

} // namespace

TBatchProcess::TBatchProcess(QStringList files, const TBatchProcOptions& options, const Preferences& preferences)
    : FileList(std::move(files)), Options(options), Prefs(preferences) {}

TBatchProcess::~TBatchProcess() {
    Terminate();
    Wait();
}

void TBatchProcess::Start() {
    m_thread = std::thread([this] { Execute(); });
}

void TBatchProcess::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void TBatchProcess::Execute() {
    // Read by every worker: a const copy, so that no access can detach a shared list under them.
    const QStringList fileList = FileList;
    const int count = static_cast<int>(fileList.size());
    Progress = TBatchProcProgress{};
    Progress.FileCount = count;
    Progress.SourceFolder = Options.BatchSrcFolder;
    Progress.DestFolder = Options.BatchDestFolder;
    QString lastError;
    const auto fail = [&](const QString& file, const std::string& reason) {
        lastError = file + ": " + QString::fromStdString(reason);
        ErrorList << lastError;
        ++ErrorCount;
        ++Progress.Failed;
    };
    if (Job.ProfileText.empty() && !Options.BatchProfile.isEmpty()) {
        QFile profile(Options.BatchProfile);
        if (ExistsButNotRegular(Options.BatchProfile)) {
            fail(Options.BatchProfile, "cannot load the profile: not a regular file");
            return;
        }
        if (!profile.open(QIODevice::ReadOnly)) {
            fail(Options.BatchProfile, "cannot load the profile: " + profile.errorString().toStdString());
            return;
        }
        const QByteArray text = profile.read(kMaxProfileFileSize + 1);
        if (text.size() > kMaxProfileFileSize) {
            fail(Options.BatchProfile, "the profile file is too large (over 1 MiB)");
            return;
        }
        Job.ProfileText.assign(text.constData(), static_cast<std::size_t>(text.size()));
        Job.ProfileName = QFileInfo(Options.BatchProfile).completeBaseName().toStdString();
    }
    if (Job.MinGainPercent < 0)
        Job.MinGainPercent = Options.BatchMinGain;
    Job.RemoveLocation = Job.RemoveLocation || Options.BatchRemoveLocation;
    if (Job.KeepJPEGDataMask < 0 && Options.BatchProfile.isEmpty())
        Job.KeepJPEGDataMask = Prefs.KeepMetadataOptions;

    // A file reached by two names is processed once, under the name that is not a link when there
    // is one: replacing a link would turn it into a copy and leave the file itself as it was.
    std::vector<FileIdentity> sourceIds(static_cast<std::size_t>(count));
    std::map<FileIdentity, int> keptAs; // the name each file is processed under
    for (int i = 0; i < count; ++i) {
        const FileIdentity id = FileIdentity::Of(fileList.at(i));
        sourceIds[static_cast<std::size_t>(i)] = id;
        if (!id.Valid)
            continue;
        const auto [it, inserted] = keptAs.emplace(id, i);
        if (!inserted && IsSymbolicLink(fileList.at(it->second)) && !IsSymbolicLink(fileList.at(i)))
            it->second = i;
    }
    std::vector<int> duplicateOf(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i)
        if (const auto it = keptAs.find(sourceIds[static_cast<std::size_t>(i)]); it != keptAs.end() && it->second != i)
            duplicateOf[static_cast<std::size_t>(i)] = it->second;

    // The result's name of a file; numbers as they stand now.
    const auto targetOf = [&](int i) {
        const QString& source = fileList.at(i);
        TBatchProcOptions naming = Options;
        if (i < BaseFolders.size() && !BaseFolders.at(i).isEmpty())
            naming.BatchSrcFolder = BaseFolders.at(i);
        // A JPEG stream is never written under another format's extension.
        static const QStringList kJpegExtensions = {"jpg", "jpeg", "jpe", "jfif"};
        if (!kJpegExtensions.contains(QFileInfo(source).suffix().toLower()))
            naming.BatchForceJpgExt = true;
        return QFileInfo(BatchResultName(source, naming)).absoluteFilePath();
    };
    // Files whose results exist already (decided before any is read, as the run found them).
    std::vector<char> skipped(static_cast<std::size_t>(count), 0);
    if (SkipExisting && Options.BatchFNPrefType != 2 && Options.BatchFNSufType != 2) {
        // Only the first file of those whose results share a name can own it (a.jpg and a.png both
        // name a.jpg): the later ones fail as they did when it was written.
        std::set<QString> named;
        for (int i = 0; i < count; ++i) {
            if (duplicateOf[static_cast<std::size_t>(i)] >= 0 || !sourceIds[static_cast<std::size_t>(i)].Valid)
                continue;
            const QString target = targetOf(i);
            if (!named.insert(target).second)
                continue;
            // Not a source of this run (its own or another's), not a link, and as new as its source;
            // times at the millisecond, the grain at which a result is given its source's time.
            const QFileInfo result(target), source(fileList.at(i));
            skipped[static_cast<std::size_t>(i)] =
                !result.isSymLink() && result.isFile() && !keptAs.count(FileIdentity::Of(target)) &&
                result.lastModified().toMSecsSinceEpoch() >= source.lastModified().toMSecsSinceEpoch();
        }
    }

    // Workers leave their results in `results`; this thread names and writes them in list order.
    // Workers run at most eight files per worker ahead of the writing (a result waiting to be
    // written is only its compressed stream, and a tighter bound would leave workers idle behind one
    // large file), and within that window take the largest file first.
    int jobs = Jobs > 0 ? Jobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::clamp(jobs, 1, 64);
    const int window = 8 * jobs;
    std::vector<std::optional<PictureResult>> results(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::condition_variable ready, room;
    int next = 0, committed = 0; // next: the first file not yet taken
    // Within the window a worker takes the largest file not yet taken, so that the run does not end
    // with one core on a large picture while the other has nothing left.
    std::vector<qint64> sizes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        sizes[static_cast<std::size_t>(i)] = QFileInfo(fileList.at(i)).size();
    std::vector<char> taken(static_cast<std::size_t>(count), 0);
    int takenCount = 0;
    // Skipped files are never given to a worker: their results are there from the start.
    for (int i = 0; i < count; ++i)
        if (skipped[static_cast<std::size_t>(i)]) {
            taken[static_cast<std::size_t>(i)] = 1;
            ++takenCount;
            results[static_cast<std::size_t>(i)].emplace().Skipped = true;
        }
    while (next < count && taken[static_cast<std::size_t>(next)])
        ++next;
    bool stopping = false;
    PictureJobSettings job = Job;
    job.Threads = jobs > 1 ? 1 : 0; // parallel over files, or over rows for a single worker
    const auto worker = [&] {
        for (;;) {
            int index;
            bool lastOnes; // among the last files taken, when cores would otherwise go idle
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] { return next >= count || m_terminated || stopping || next < committed + window; });
                if (next >= count || m_terminated || stopping) {
                    // Terminate() wakes nobody: the writer may be waiting for a file that no worker
                    // will take now, and must see the stop.
                    ready.notify_all();
                    return;
                }
                index = next;
                for (int i = next + 1; i < std::min(count, committed + window); ++i)
                    if (!taken[static_cast<std::size_t>(i)] &&
                        sizes[static_cast<std::size_t>(i)] > sizes[static_cast<std::size_t>(index)])
                        index = i;
                taken[static_cast<std::size_t>(index)] = 1;
                ++takenCount;
                lastOnes = count - takenCount < jobs - 1;
                while (next < count && taken[static_cast<std::size_t>(next)])
                    ++next;
            }
            const auto start = std::chrono::steady_clock::now();
            PictureResult result;
            try {
                // The last files would leave cores idle at the end: they spread their rows over
                // all of them.
                PictureJobSettings own = job;
                if (jobs > 1 && lastOnes)
                    own.Threads = 0;
                if (duplicateOf[static_cast<std::size_t>(index)] < 0)
                    result = ProcessPicture(fileList.at(index), own);
                result.Milliseconds =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            } catch (const std::exception& e) {
                result.Error = e.what();
            } catch (...) {
                result.Error = "unexpected error";
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[static_cast<std::size_t>(index)] = std::move(result);
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t)
        pool.emplace_back(worker);

    std::set<QString> written;
    std::set<FileIdentity> writtenIds;
    bool numbersUsedUp = false;
    const std::set<FileIdentity> sources(sourceIds.begin(), sourceIds.end());
    for (int i = 0; i < count; ++i) {
        PictureResult result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return results[static_cast<std::size_t>(i)].has_value() || m_terminated; });
            if (!results[static_cast<std::size_t>(i)])
                break;
            result = std::move(*results[static_cast<std::size_t>(i)]);
            results[static_cast<std::size_t>(i)].reset();
            committed = i + 1;
        }
        room.notify_all();
        const QString source = fileList.at(i);
        Progress.FileIndex = i + 1;
        Progress.SourceFile = source;
        lastError.clear();
        QString writtenTarget;
        if (result.Skipped) {
            writtenTarget = targetOf(i);
            written.insert(writtenTarget);
            writtenIds.insert(FileIdentity::Of(writtenTarget));
            ++SkippedCount;
        } else if (numbersUsedUp) {
            fail(source, "no file number is left after 2147483647");
        } else if (const int kept = duplicateOf[static_cast<std::size_t>(i)]; kept >= 0) {
            result.Warnings.push_back(fileList.at(kept) == source
                                          ? std::string("listed more than once; it is processed once")
                                          : "the same file as " + fileList.at(kept).toStdString() +
                                                "; it is processed once, under that name");
        } else if (result.Stream.empty()) {
            fail(source, result.Error);
        } else {
            const QString target = targetOf(i);
            const QFileInfo sourceInfo(source);
            const FileTime sourceTime = FileTime::Of(source); // to the nanosecond, as the file system keeps it
            const qint64 sourceSize = sourceInfo.size();
            // What the target's name reaches now, and whether anything (a dangling link too) is there.
            const FileIdentity targetId = FileIdentity::Of(target);
            const bool targetTaken = targetId.Valid || IsSymbolicLink(target);
            const bool replacesSource = targetId == sourceIds[static_cast<std::size_t>(i)];
            if (replacesSource && !AllowOverwrite) {
                fail(source, "its result would replace the source");
            } else if (replacesSource && !result.Damage.empty()) {
                fail(source, "damaged source, not overwritten (" + result.Damage + ")");
            } else if (written.count(target) || (targetId.Valid && writtenIds.count(targetId))) {
                fail(source, "its result " + target.toStdString() + " was already written for an earlier file");
            } else if (!replacesSource && targetId.Valid && sources.count(targetId)) {
                fail(source, "its result " + target.toStdString() + " would replace another source of this batch");
            } else if (!replacesSource && targetTaken && !ReplaceExisting) {
                fail(source, "its result " + target.toStdString() + " would replace an existing file");
            } else if (const QString error =
                           result.KeptSource && replacesSource
                               ? QString() // the source is its own result: it is left alone
                               : WriteFileSafely(target, result.Stream,
                                                 WriteConditionsFor(source, target, targetTaken, result.SourceState,
                                                                    Prefs.KeepOrigDatetime ? sourceTime : FileTime()));
                       !error.isEmpty()) {
                fail(source, error.toStdString());
            } else {
                written.insert(target);
                writtenIds.insert(FileIdentity::Of(target));
                ResultList << target;
                writtenTarget = target;
                // A number is taken only by a file that got a result; the numbers end at the
                // largest one, they never wrap to negative ones.
                for (auto [type, number] : {std::pair{Options.BatchFNPrefType, &Options.BatchFNPrefInitN},
                                            std::pair{Options.BatchFNSufType, &Options.BatchFNSufInitN}})
                    if (type == 2) {
                        if (*number == std::numeric_limits<std::int32_t>::max())
                            numbersUsedUp = true;
                        else
                            ++*number;
                    }
                ++Progress.Processed;
                Progress.SourceBytes += sourceSize;
                Progress.ResultBytes += static_cast<qint64>(result.Stream.size());
                Progress.ResultFile = target;
            }
        }
        for (const std::string& warning : result.Warnings)
            WarningList << source + ": warning: " + QString::fromStdString(warning);
        Progress.Percent = (i + 1) * 100 / std::max(1, count);
        if (OnFileDone)
            OnFileDone(source, writtenTarget, lastError, result);
        if (OnProgress)
            OnProgress(Progress);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true; // no new files once the writing has stopped
    }
    room.notify_all();
    for (std::thread& t : pool)
        t.join();
}

} // namespace vantorel
