// The command-line batch entry.
#include "CmdLineProc.h"

#include "BatchNaming.h"
#include "FileCollection.h"
#include "FileIdentity.h"
#include "SafeFile.h"
#include "Preferences.h"
#include "SettingsStore.h"
#include "TBatchProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace vantorel {

namespace {

// Writes the report's lines, each ended by CR LF; the error text, empty when it was written.
QString WriteReport(const QString& fileName, const QStringList& lines) {
    QByteArray text;
    for (const QString& line : lines)
        text += (line + "\r\n").toLocal8Bit();
    return WriteFileSafely(fileName, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A value switch: the argument is its name, or its name followed by "=" and the value.
bool ValueSwitch(const QStringList& switches, const QString& name, QString& value) {
    bool found = false;
    for (const QString& s : switches) {
        if (s == name) {
            found = true;
        } else if (s.startsWith(name + "=")) {
            value = s.mid(name.size() + 1); // the first argument of this form gives the value
            return true;
        }
    }
    return found;
}

// Whether a result name takes the place of its source: the same name without extension in the
// same folder, however the folder is spelt ("./src", "src/.", a link to it).
bool ResultMeetsSource(const QString& result, const QString& source) {
    if (PathWithoutExt(result) == PathWithoutExt(source))
        return true;
    const QFileInfo r(result), s(source);
    return NameWithoutExt(r.fileName()) == NameWithoutExt(s.fileName()) && SameFile(r.absolutePath(), s.absolutePath());
}

// The switch's number (0 for a text that is no number, as ever); false for a number beyond the
// integers a file number can hold, which would otherwise turn into another number.
bool Number(const QString& text, int& value) {
    value = 0;
    if (ParseStoredInt(text, value))
        return true;
    static const QRegularExpression kInteger(QStringLiteral("^\\s*[-+]?[0-9]+\\s*$"));
    return !kInteger.match(text).hasMatch();
}

} // namespace

int RunCommandLineBatch(const QStringList& args) {
    if (args.size() < 6) { // the program, the mode and fewer than four arguments
        if (args.size() > 2 && !ExistsButNotRegular(args[2]))
            WriteReport(args[2], {"Not enough actual parameters"});
        return 0;
    }
    // The report is written at the end through a temporary file; whether it can be is known now.
    const QString reportName = args[2];
    {
        QFile report(reportName);
        if (ExistsButNotRegular(reportName) || !report.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "vantorel: cannot create the report file %s: %s\n", reportName.toLocal8Bit().constData(),
                         ExistsButNotRegular(reportName) ? "not a regular file"
                                                         : report.errorString().toLocal8Bit().constData());
            return 1;
        }
    }
    TBatchProcOptions options;
    QStringList files, errors;
    SettingsStore store;
    Preferences preferences;
    TBatchProcOptions saved;
    LoadPreferences(store, preferences, saved); // the saved batch options are not used here

    const QString source = args[4];
    const int slash = static_cast<int>(source.lastIndexOf('/'));
    // A mask without a folder is a mask of the current folder.
    options.BatchSrcFolder = slash < 0 ? QDir::currentPath() + '/' : source.left(slash + 1);
    QStringList problems; // folders and names that cannot be taken, reported after the run's own errors
    CollectFiles(files, options.BatchSrcFolder, source.mid(slash + 1), false, &problems);
    if (files.isEmpty())
        errors << "No source files found";

    const QString profile = args[3];
    if (!QFileInfo(profile).isFile() || ExistsButNotRegular(profile))
        errors << "File not exists : " + profile;
    else if (!profile.toLower().contains(".jcp"))
        errors << "Profile required";
    options.BatchProfile = profile;

    QString destination = args[5];
    if (!destination.isEmpty() && !destination.endsWith('/'))
        destination += '/';
    options.BatchDestFolder = destination;
    if (!QFileInfo(destination).isDir())
        errors << "Destination directory not exists : " + destination;

    QStringList switches;
    for (int i = 6; i < args.size() && !args[i].isEmpty(); ++i)
        switches << args[i].toLower();
    options.BatchFNContOrig = !switches.contains("/nofn");
    const bool replace = switches.contains("/r");
    // A text and a number for each end of the name; the number, applied second, wins.
    const auto affix = [&](const QString& end, std::uint8_t& type, QString& text, std::int32_t& number) {
        QString value;
        if (ValueSwitch(switches, "/text" + end, value)) {
            type = 1;
            text = value;
            // A name part never leads out of the destination folder.
            if (value.contains('/'))
                errors << "/text" + end + " cannot contain '/' : " + value;
        }
        value.clear();
        if (ValueSwitch(switches, "/num" + end, value)) {
            type = 2;
            int parsed = 0;
            if (!Number(value, parsed))
                errors << "/num" + end + " is not a number from -2147483647 to 2147483647 : " + value;
            number = parsed;
        }
    };
    affix("prefix", options.BatchFNPrefType, options.BatchFNPrefix, options.BatchFNPrefInitN);
    affix("suffix", options.BatchFNSufType, options.BatchFNSuffix, options.BatchFNSufInitN);
    QString value;
    if (ValueSwitch(switches, "/lz", value)) {
        int digits = 0;
        if (!Number(value, digits) || digits < 0 || digits > 255)
            errors << "/lz is not a number from 0 to 255 : " + value;
        options.BatchFNLeadZeroes = true;
        options.BatchFNLeadZeroesN = std::clamp(digits, 0, 255);
    }

    if (errors.isEmpty() && !replace && ResultMeetsSource(BatchResultName(files.first(), options), files.first()))
        errors << "Result images will overwrite source ones. Use /r option to do this";

    int errorCount = static_cast<int>(errors.size());
    if (errors.isEmpty()) {
        try {
            TBatchProcess batch(files, options, preferences);
            batch.AllowOverwrite = replace;
            batch.Execute();
            if (batch.ErrorCount > 0) {
                errors = batch.ErrorList;
                errorCount = batch.ErrorCount;
            }
        } catch (...) {
            // As the entry is specified: the run then reports as if the worker had found no errors.
        }
    }
    if (!problems.isEmpty()) {
        errors += problems;
        errorCount += static_cast<int>(problems.size());
    }
    const QStringList lines = errorCount < 1 ? QStringList{"OK!"} : QStringList{"Error(s):"} + errors;
    if (const QString error = WriteReport(reportName, lines); !error.isEmpty()) {
        std::fprintf(stderr, "vantorel: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace vantorel
