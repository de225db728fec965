// The work of vantorel-cli.
#include "CliRunner.h"

#include "FileCollection.h"
#include "FileIdentity.h"
#include "HeadlessApplication.h"
#include "InputList.h"
#include "JsonlReport.h"
#include "PictureJob.h"
#include "PictureLoader.h"
#include "ProfileText.h"
#include "SettingsStore.h"
#include "SharingProtocol.h"
#include "TBatchProcess.h"
#include "TGetGalListProcess.h"
#include "TJPEGImage.h"
#include "WebUpload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace vantorel {

namespace {

// Gathers what the run's profile is read from: the text that ReadProfileText parses, the name
// given to that text, and the match parts that the --set keys name.
struct ProfileSource {
    std::string text; // --set lines first (the first line of a key wins), then the profile file
    // The profile file's complete base name ("dir/b.x.jcp" gives "b.x"); it stays empty when only
    // --set lines are given.
    std::string name;
    std::uint32_t forcedBits = 0; // parts named by --set keys
    bool setsMatchMask = false;
};

// The key of the first profile line whose value a message quotes ("'abc' is not a valid integer
// value" names no key: among many lines the user should not have to guess); "" when none.
std::string KeyOfQuotedValue(const std::string& text, const std::string& message) {
    // Takes the text between the message's first two quotes: "'abc' is not a valid integer value"
    // gives "abc". If either quote is missing, no key is named.
    const std::size_t open = message.find('\''), close = message.find('\'', open + 1);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    const std::string value = message.substr(open + 1, close - open - 1);
    // Walks the text line by line; the last line counts even without a trailing newline.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The --set lines are stored with CR LF endings, so the CR is dropped before the value is
        // compared.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only lines with a non-empty key and exactly that value match. Because the --set lines
        // come first, a quoted value from --set is traced to its --set key. For example,
        // "Quality=abc" with the message above yields "Quality".
        if (const std::size_t eq = line.find('='); eq != std::string::npos && eq > 0 && line.substr(eq + 1) == value)
            return line.substr(0, eq);
        start = end + 1;
    }
    return {};
}

// Appends the --set lines and then the profile file's bytes to `source`. It returns false after
// writing a message to `err` only when the file cannot be used; with no file it always succeeds.
bool ReadProfileSource(const CliOptions& options, ProfileSource& source, std::ostream& err) {
    bool setsVersion = false;
    for (const std::string& line : options.SetLines) {
        // Each line gets CR LF, so the --set lines join the file's text as ordinary profile lines
        // ahead of it.
        source.text += line + "\r\n";
        // The key is the part before the first '='; a line without '=' is all key.
        const std::string key = line.substr(0, line.find('='));
        source.forcedBits |= MatchBitsOfKey(key);
        QString lowered = QString::fromStdString(key).toLower();
        if (lowered == "matchmask")
            source.setsMatchMask = true;
        // The key is trimmed here, so " Version=..." also suppresses the added Version line.
        setsVersion = setsVersion || lowered.trimmed() == "version";
    }
    // Lines of their own are today's profile lines (old versions read some keys otherwise).
    if (options.ProfileFile.empty() && !setsVersion)
        source.text += "Version=" + std::to_string(kProfileTextVersion) + "\r\n";
    if (options.ProfileFile.empty())
        return true;
    const QString name = QString::fromStdString(options.ProfileFile);
    QFile file(name);
    // A folder or device is refused before it is opened; the message then names which case it was
    // instead of giving Qt's error text.
    if (ExistsButNotRegular(name) || !file.open(QIODevice::ReadOnly)) {
        err << "vantorel-cli: " << options.ProfileFile << ": cannot open profile: "
            << (QFileInfo(name).isDir()     ? std::string("it is a folder")
                : ExistsButNotRegular(name) ? std::string("not a regular file")
                                            : file.errorString().toStdString())
            << "\n";
        return false;
    }
    // Reads one byte past the limit, so a file over the limit is detected without reading the
    // whole of it.
    const QByteArray bytes = file.read(kMaxProfileFileSize + 1);
    if (bytes.size() > kMaxProfileFileSize) {
        err << "vantorel-cli: " << options.ProfileFile << ": profile file is too large (over 1 MiB)\n";
        return false;
    }
    source.text += std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    source.name = QFileInfo(name).completeBaseName().toStdString();
    return true;
}

// One decimal and ":1" appended: 12.345 gives "12.3:1"; the buffer easily holds any such ratio
// text.
std::string FormatRatio(double ratio) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f:1", ratio);
    return buffer;
}

} // namespace

namespace {

// Starts from the stored service addresses. --service-url replaces both the sharing base and the
// hosting base, with trailing slashes chopped ("base//" gives "base").
ServiceAddresses Addresses(const CliOptions& options) {
    ServiceAddresses addresses = ServiceAddresses::FromSettings(SettingsStore());
    if (!options.ServiceUrl.empty()) {
        QString base = QString::fromStdString(options.ServiceUrl);
        while (base.endsWith('/'))
            base.chop(1);
        addresses.SharingBase = addresses.HostingBase = base;
    }
    return addresses;
}

// Exit codes: 2 for an ID that does not parse, 1 when the gallery request does not end in state 2,
// 0 after printing each gallery line.
int ListGalleries(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const QString id = ParseSharingID(QString::fromStdString(options.SharingId));
    if (id.isEmpty()) {
        err << "vantorel-cli: '" << options.SharingId << "' is not a photo sharing ID\n";
        return 2;
    }
    // The request runs to its end before its state is read.
    TGetGalListProcess list(id, Addresses(options), nullptr);
    list.Wait();
    if (list.State() != 2) {
        err << "vantorel-cli: " << WithoutControlCharacters(list.ResultText()).toStdString() << "\n";
        return 1;
    }
    // Lines are split on CR LF with empty ones dropped. Numeric entities are decoded before
    // control characters are removed, so a decoded control character never reaches the output.
    for (const QString& line : list.ResultText().split("\r\n", Qt::SkipEmptyParts))
        out << WithoutControlCharacters(DecodeNumericEntities(line)).toStdString() << "\n";
    return 0;
}

} // namespace

// Reads the profile quietly and is true only when it can be read and has a text overlay. Read
// errors go to a discarded stream because RunCli reports them itself.
bool CliNeedsFonts(const CliOptions& options) {
    ProfileSource profile;
    std::ostringstream ignored; // an unreadable profile is reported by the run itself
    return ReadProfileSource(options, profile, ignored) && ProfileHasTextOverlay(profile.text);
}

// Exit codes: 2 when the run cannot start or the report could not be written in full, 1 when any
// entry, picture or upload failed, and 0 otherwise. Every check that ends the run happens before
// any picture is read.
int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err) {
    if (options.ListGalleries)
        return ListGalleries(options, out, err);
    // Uploaded results without -o are written to a private folder and deleted once sent. Without
    // that folder nothing is done: the upload deletes what it sends, and it must never be a file
    // beside a source.
    // Made only for uploads: a run ended by a signal leaves nothing in the temporary folder.
    std::optional<QTemporaryDir> uploadFolder;
    // The temporary folder exists only when uploading; QTemporaryDir removes it, with whatever
    // remains in it, when RunCli returns.
    if (options.Upload) {
        uploadFolder.emplace();
        if (!uploadFolder->isValid()) {
            err << "vantorel-cli: cannot create a private temporary folder for the uploads: "
                << uploadFolder->errorString().toStdString() << "\n";
            return 2;
        }
    }
    // Uploads without -o write into the temporary folder. Otherwise -o is used, and when it is
    // empty the results go beside their sources.
    const QString outDir =
        options.OutputDir.empty() && options.Upload ? uploadFolder->path() : QString::fromStdString(options.OutputDir);
    if (!outDir.isEmpty() && !QFileInfo(outDir).isDir()) {
        err << "vantorel-cli: " << options.OutputDir << ": output folder does not exist\n";
        return 2;
    }
    // A folder nothing can be written into fails every picture alike: the run cannot be done.
    if (!outDir.isEmpty() && ::access(QFile::encodeName(outDir).constData(), W_OK | X_OK) != 0) {
        err << "vantorel-cli: " << options.OutputDir
            << ": cannot write into the output folder: " << std::strerror(errno) << "\n";
        return 2;
    }
    ProfileSource profile;
    if (!ReadProfileSource(options, profile, err))
        return 2;
    // Check the profile once before any file is touched.
    try {
        TJPEGImage probe;
        std::vector<std::string> unread;
        // Parses the whole profile once against a fresh image's profile, so a bad value stops the
        // run before any file is touched. `unread` collects the keys that nothing read.
        const TJPEGProfile p = ReadProfileText(profile.text, probe.GetProfile(), profile.name, &unread);
        // A --set key that nothing reads changes nothing: a misspelling would go unnoticed.
        for (const std::string& line : options.SetLines) {
            const std::string key = line.substr(0, line.find('='));
            // The key is lowercased and found by binary search, which relies on `unread` holding
            // lowercased keys in sorted order.
            if (std::binary_search(unread.begin(), unread.end(), QString::fromStdString(key).toLower().toStdString())) {
                err << "vantorel-cli: --set " << key
                    << ": no profile value of that name is read (misspelt, or of a part the profile does not use)\n";
                return 2;
            }
        }
        // The files a profile makes the program read are said before any is read.
        for (int i = 0; i < std::clamp(p.NumOverlays, 0, kProfileOverlayCapacity); ++i) {
            const OverlayEntry& overlay = p.Overlays[static_cast<std::size_t>(i)];
            if (overlay.OverlayType == 1 && !overlay.OverlayImageFileName.empty())
                err << "vantorel-cli: " << (options.ProfileFile.empty() ? std::string("--set") : options.ProfileFile)
                    << ": watermark " << i + 1 << " reads " << overlay.OverlayImageFileName << "\n";
        }
    } catch (const std::exception& e) {
        // The exception text often quotes a value but not its key, so the key is looked up in the
        // profile text and appended when it is found.
        const std::string key = KeyOfQuotedValue(profile.text, e.what());
        err << "vantorel-cli: " << (options.ProfileFile.empty() ? std::string("--set") : options.ProfileFile) << ": "
            << e.what() << (key.empty() ? "" : " (the value of " + key + ")") << "\n";
        return 2;
    }

    // The base folder of list entries, and the report, before any picture is read.
    QString base;
    if (!options.Base.empty()) {
        const QFileInfo info(QString::fromStdString(options.Base));
        if (!info.isDir()) {
            err << "vantorel-cli: " << options.Base << ": base folder does not exist\n";
            return 2;
        }
        // An absolute, cleaned base path lets ShardKey compare entries however the user spelt the
        // folder.
        base = QDir::cleanPath(info.absoluteFilePath());
    }
    JsonlReport report;
    // The report is opened before any picture, so a report path that cannot be used ends the run
    // with 2 and no work done.
    if (!options.ReportJsonl.empty())
        if (const std::string problem = report.Open(options.ReportJsonl); !problem.empty()) {
            err << "vantorel-cli: " << problem << "\n";
            return 2;
        }
    bool reportFailed = false;
    // After the first failed append no more lines are written and the problem is said only once;
    // reportFailed later makes the exit code 2.
    const auto addToReport = [&](const ReportEntry& entry) {
        if (!report.IsOpen() || reportFailed)
            return;
        if (const std::string problem = report.Append(entry); !problem.empty()) {
            err << "vantorel-cli: " << problem << "\n";
            reportFailed = true;
        }
    };
    int failed = 0;
    // An entry that cannot be taken: its line, and the run goes on.
    const auto refuse = [&](const std::string& listed, const std::string& problem) {
        const std::string shown = QString::fromUtf8(listed.data(), static_cast<qsizetype>(listed.size())).toStdString();
        err << "vantorel-cli: " << shown << ": " << problem << "\n";
        ReportEntry entry;
        entry.Source = listed;
        entry.Status = "failed";
        entry.Message = problem;
        addToReport(entry);
        ++failed;
    };

    // Pictures named directly, every picture of a named folder (its sub-folders repeated below the
    // output folder) and the entries of the list, each with the name the report gives it; with
    // shards, only this task's.
    QStringList files, bases;
    std::vector<std::string> listedNames;
    // Decided by where the result lands (ResultShardKey): `place` below the folder the results
    // repeat, or with `flat` in the one output folder.
    const bool toOutputFolder = !options.OutputDir.empty();
    // Without shards every file is taken. Otherwise a file is taken only when its result key falls
    // to this task, so tasks that split the same inputs never produce the same result twice.
    const auto inShard = [&](const QString& place, bool flat) {
        return options.ShardCount == 0 ||
               ShardOf(ResultShardKey(place, flat), options.ShardCount) == options.ShardIndex;
    };
    for (const std::string& input : options.Inputs) {
        // A name that is not valid UTF-8 has no path key, so it is sharded by its raw bytes;
        // exactly one task then reports it.
        if (!ValidUtf8(input)) {
            // Said by one task of a sharded run: the one its bytes fall to.
            if (options.ShardCount == 0 || ShardOf(input, options.ShardCount) == options.ShardIndex)
                refuse(input, "the name is not valid UTF-8 text; such names cannot be read");
            continue;
        }
        const QString name = QString::fromStdString(input);
        const QFileInfo info(name);
        // Every file of the folder is collected, including sub-folders with --recursive. Each
        // folder problem is printed and counts as a failure.
        if (info.isDir()) {
            QStringList found, problems;
            CollectFiles(found, info.absoluteFilePath(), "*.*", options.Recursive, &problems);
            for (const QString& problem : problems) // nothing of a folder is left out unsaid
                err << "vantorel-cli: " << problem.toStdString() << "\n";
            failed += static_cast<int>(problems.size());
            std::sort(found.begin(), found.end()); // a stable order whatever the file system gives
            for (const QString& f : found) {
                // The results repeat the folder's sub-folders below the output folder (below the
                // base folder's place with --base), or stay beside their sources.
                const QString key = !base.isEmpty()  ? ShardKey(f, base)
                                    : toOutputFolder ? QDir(info.absoluteFilePath()).relativeFilePath(f)
                                                     : QDir::cleanPath(f);
                // Only picture names are kept; an empty key falls back to the cleaned path so the
                // file is still assigned to some shard.
                if (IsPictureFileName(f) && inShard(key.isEmpty() ? QDir::cleanPath(f) : key, false)) {
                    files << f;
                    bases << info.absoluteFilePath();
                    listedNames.push_back(f.toStdString());
                }
            }
        } else if (!base.isEmpty()) {
            // ShardKey gives an empty key for a file outside the base. Such a file is sharded by
            // its cleaned path, so exactly one task refuses it.
            const QString key = ShardKey(QFileInfo(name).absoluteFilePath(), base);
            if (!inShard(key.isEmpty() ? QDir::cleanPath(name) : key, false))
                continue;
            if (key.isEmpty()) {
                refuse(input, "outside the base folder " + base.toStdString() + "; its result would have no place");
                continue;
            }
            files << name;
            bases << base;
            listedNames.push_back(input);
        } else if (inShard(QDir::cleanPath(name), toOutputFolder)) {
            files << name;
            bases << QString();
            listedNames.push_back(input);
        }
    }
    if (!options.FilesFrom.empty()) {
        std::vector<ListEntry> entries;
        std::string problem;
        // ReadInputList applies the shard itself. Failing to read the list at all ends the run
        // with 2, while problems with single entries come back in each entry's Problem field.
        if (!ReadInputList(options.FilesFrom, options.NullSeparated, base, options.ShardIndex, options.ShardCount,
                           base.isEmpty() && toOutputFolder, entries, problem)) {
            err << "vantorel-cli: " << problem << "\n";
            return 2;
        }
        for (ListEntry& entry : entries) {
            if (!entry.Problem.empty()) {
                refuse(entry.Listed, entry.Problem);
            } else if (QFileInfo(entry.Path).isDir()) {
                refuse(entry.Listed, "a folder; a list names picture files");
            } else {
                files << entry.Path;
                bases << base;
                listedNames.push_back(std::move(entry.Listed));
            }
        }
    }

    // `files`, `bases` and `listedNames` grow together, so index i of each describes the same
    // picture; OnFileDone relies on this.
    TBatchProcOptions naming;
    // A trailing slash is added to the destination; an empty destination leaves the results beside
    // their sources.
    naming.BatchDestFolder = outDir.isEmpty() ? QString() : QFileInfo(outDir).absoluteFilePath() + "/";
    naming.BatchFNContOrig = !options.NoName;
    naming.BatchForceJpgExt = true;
    // A numbered prefix or suffix wins over text, as --num-prefix and --num-suffix promise.
    if (options.NumPrefix) {
        naming.BatchFNPrefType = 2;
        naming.BatchFNPrefInitN = *options.NumPrefix;
    } else if (!options.Prefix.empty()) {
        naming.BatchFNPrefType = 1;
        naming.BatchFNPrefix = QString::fromStdString(options.Prefix);
    }
    if (options.NumSuffix) {
        naming.BatchFNSufType = 2;
        naming.BatchFNSufInitN = *options.NumSuffix;
    } else if (!options.Suffix.empty()) {
        naming.BatchFNSufType = 1;
        naming.BatchFNSuffix = QString::fromStdString(options.Suffix);
    }
    // Leading zeroes are switched on only for a positive digit count.
    naming.BatchFNLeadZeroes = options.LeadingZeroes > 0;
    naming.BatchFNLeadZeroesN = options.LeadingZeroes;
    Preferences preferences;
    preferences.KeepOrigDatetime = options.KeepDate;

    TBatchProcess batch(files, naming, preferences);
    batch.BaseFolders = bases;
    batch.SkipExisting = options.SkipExisting;
    batch.AllowOverwrite = options.Overwrite;
    batch.ReplaceExisting = options.Overwrite;
    batch.Jobs = options.Jobs;
    PictureJobSettings& job = batch.Job;
    job.ProfileText = profile.text;
    job.ProfileName = profile.name;
    // The parts named by --set keys are forced to match only when --set did not set the mask
    // itself.
    job.ForcedMatchBits = profile.setsMatchMask ? 0 : profile.forcedBits;
    job.Mode = options.Mode;
    job.TargetSizeKb = options.TargetSizeKb;
    job.TargetRatio = options.TargetRatio;
    job.MaxSizeKb = options.MaxSizeKb;
    job.MinGainPercent = options.MinGainPercent;
    job.RemoveLocation = options.StripLocation;
    job.TargetSsim = options.TargetSsim;
    job.MeasureSsim = options.Ssim;
    job.NoAutoRotate = options.NoAutoRotate;
    job.KeepJPEGDataMask = options.KeepMask;

    const ServiceAddresses addresses = Addresses(options);
    HttpClient client;
    {
        // Only the upload timeout is taken from the stored preferences; everything else this run
        // uses comes from its options.
        Preferences stored;
        TBatchProcOptions storedBatch;
        LoadPreferences(SettingsStore(), stored, storedBatch);
        client.TotalTimeoutSeconds = stored.UploadTimeout;
    }
    QString sharingId = ParseSharingID(QString::fromStdString(options.SharingId));
    QString gallery = QString::fromStdString(options.GalleryId);
    int uploadFailures = 0;
    // The progress bar and line clearing are drawn only when stderr is a terminal, so redirected
    // logs get no escape codes.
    const bool terminal = isatty(2) != 0;
    bool refusedOverwrite = false;
    std::size_t doneCount = 0; // OnFileDone comes in list order
    batch.OnFileDone = [&](const QString& source, const QString& result, const QString& error,
                           const PictureResult& picture) {
        // Results arrive in list order, so a running count finds the listed name. The min guards
        // the index should more results arrive than names.
        const std::string& listed = listedNames[std::min(doneCount++, listedNames.size() - 1)];
        // Clears the progress bar before any text is printed on its line.
        if (terminal)
            err << "\r\033[K";
        const std::string input = source.toStdString();
        ReportEntry entry;
        entry.Source = listed;
        // The source size is recorded only for a regular file.
        if (const QFileInfo info(source); info.isFile())
            entry.SourceBytes = info.size();
        for (const std::string& warning : picture.Warnings) {
            err << "vantorel-cli: " << input << ": warning: " << warning << "\n";
            entry.Message += (entry.Message.empty() ? "" : "; ") + warning;
        }
        if (!error.isEmpty()) {
            err << "vantorel-cli: " << error.toStdString() << "\n";
            // Refusals to overwrite are recognised by the error's ending, so a single hint about
            // --overwrite is printed after the run.
            refusedOverwrite = refusedOverwrite || error.endsWith("would replace the source") ||
                               error.endsWith("would replace an existing file");
            entry.Status = "failed";
            // The report message drops the "source: " prefix: "a.jpg: cannot read" gives "cannot
            // read".
            entry.Message = (error.startsWith(source + ": ") ? error.mid(source.size() + 2) : error).toStdString();
            addToReport(entry);
            return;
        }
        if (picture.Skipped) {
            out << input << " -> " << QDir::current().relativeFilePath(result).toStdString()
                << "  skipped: result exists\n"
                << std::flush;
            entry.Status = "skipped";
            entry.Message = "result exists";
            entry.Result = result.toStdString();
            entry.ResultBytes = QFileInfo(result).size();
            addToReport(entry);
            return;
        }
        if (result.isEmpty()) { // a second name of a file already processed (its warning says so)
            entry.Status = "skipped";
            addToReport(entry);
            return;
        }
        // The ratio is uncompressed 24-bit RGB size over result size: 1000×1000×3 = 3,000,000
        // bytes over 300,000 gives 10.0, printed as "10.0:1".
        const double ratio = static_cast<double>(picture.Width) * picture.Height * 3 / picture.Stream.size();
        entry.Status = "ok";
        entry.Result = result.toStdString();
        entry.ResultBytes = static_cast<long long>(picture.Stream.size());
        entry.Ratio = ratio;
        entry.LumaLevel = picture.LumLevel;
        entry.ChromaLevel = picture.ChromaLevel;
        entry.Passes = picture.Passes;
        entry.Milliseconds = picture.Milliseconds;
        // An SSIM value below -1 is neither printed nor reported.
        if (picture.Ssim >= -1)
            entry.Ssim = picture.Ssim;
        out << input << " -> ";
        // The result's path is shown unless it lives only in the temporary upload folder.
        if (!options.Upload || !options.OutputDir.empty())
            out << QDir::current().relativeFilePath(result).toStdString() << "  ";
        out << picture.Stream.size() << " bytes  " << FormatRatio(ratio);
        if (picture.Level > 0)
            out << "  level " << picture.Level;
        if (picture.Ssim >= -1) {
            char ssim[32];
            std::snprintf(ssim, sizeof ssim, "  SSIM %.4f", picture.Ssim);
            out << ssim;
        }
        if (picture.Searched)
            out << "  " << picture.Passes << (picture.Passes == 1 ? " pass" : " passes");
        if (picture.Pages > 1) {
            out << "  page 1 of " << picture.Pages;
            entry.Pages = picture.Pages;
        }
        if (picture.KeptSource) {
            // The gain asked for, not merely a smaller file: a result 65 % smaller is not 90 % smaller.
            const std::string kept = "kept the source: the result was not " + std::to_string(options.MinGainPercent) +
                                     " % smaller (" + std::to_string(picture.Stream.size()) + " \u2192 " +
                                     std::to_string(picture.EncodedSize) + " bytes)";
            out << "  " << kept;
            entry.Message += (entry.Message.empty() ? "" : "; ") + kept;
        }
        if (options.Upload) {
            // The upload deletes the file it sends: send a copy of a result that is to stay.
            QString sent = result;
            if (!options.OutputDir.empty()) {
                sent = uploadFolder->filePath("upload.jpg");
                QFile::remove(sent);
                QFile::copy(result, sent);
            }
            QString text;
            // An Upload value of 2 selects photo sharing; any other non-zero value selects
            // hosting.
            const bool ok =
                UploadToWeb(nullptr, sent, &client, text, gallery, sharingId, options.Upload == 2, addresses);
            out << "  " << (ok ? "uploaded: " : "") << text.toStdString();
            entry.Message += (entry.Message.empty() ? "" : "; ") + std::string(ok ? "uploaded: " : "upload failed: ") +
                             text.toStdString();
            // A failed upload marks the picture failed. It is later subtracted from the processed
            // count and added to the failures.
            if (!ok) {
                ++uploadFailures;
                entry.Status = "failed";
            }
        }
        out << "\n" << std::flush;
        addToReport(entry);
    };
    if (terminal)
        batch.OnProgress = [&](const TBatchProcProgress& p) {
            // The bar is 30 characters wide: 50 % gives 15 '#' and 15 spaces.
            const int filled = p.Percent * 30 / 100;
            err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                << std::string(static_cast<std::size_t>(30 - filled), ' ') << "] " << p.Percent << "% " << p.FileIndex
                << "/" << p.FileCount << std::flush;
        };
    // Execute runs every picture and calls OnFileDone and OnProgress while it runs.
    batch.Execute();
    if (terminal)
        err << "\r\033[K";
    // Failures add up refused entries, folder problems, the batch's errors and failed uploads.
    failed += batch.ErrorCount + uploadFailures;
    if (refusedOverwrite)
        err << "vantorel-cli: results that would replace their sources or existing files were not written; "
               "--overwrite allows it\n";
    out << batch.ResultList.size() - uploadFailures << " processed, " << failed << " failed";
    if (options.SkipExisting)
        out << ", " << batch.SkippedCount << " skipped";
    out << "\n";
    // A report that could not be written in full takes precedence over picture failures and gives
    // 2.
    if (reportFailed)
        return 2; // the report is incomplete: the task did not do all it was asked to
    return failed > 0 ? 1 : 0;
}

} // namespace vantorel
