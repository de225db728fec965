// Runs that a scheduler splits over tasks: lists, shards, resuming and the JSON report.
#include "InputList.h"
#include "JsonlReport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::RunCommand;

namespace {

// Builds 20,000 distinct names, 40 days times 500 numbers. For each shard count, three shuffled
// passes with different spellings must give the same key and shard for every name and the same
// shard sizes.
TEST(ShardRule, EveryEntryFallsInExactlyOneShardWhateverTheOrderOrSpelling) {
    // Names as cameras and archives make them: numbered files in dated folders.
    std::vector<QString> names;
    // Day is padded to two digits and numbers step by 7, so day 5 and n = 499 give
    // "2024/05/IMG_4493.JPG". No two names repeat.
    for (int day = 1; day <= 40; ++day)
        for (int n = 0; n < 500; ++n)
            names.push_back(QString("2024/%1/IMG_%2.JPG").arg(day, 2, 10, QChar('0')).arg(1000 + n * 7));
    // A fixed seed makes the shuffles the same on every run. The one generator is shared across
    // counts and passes, so each pass still gets a new order.
    std::mt19937 random(7);
    for (const int count : {1, 2, 3, 4, 7, 16}) {
        SCOPED_TRACE(count);
        // Holds the shard each name got in its first pass for this count. emplace never
        // overwrites, so later passes are checked against that first shard.
        std::map<QString, int> first;
        // Per-shard counts from pass 0 become the reference that passes 1 and 2 must match.
        std::vector<int> sizes(static_cast<std::size_t>(count));
        // Pass 0 uses the bare relative name, pass 1 the absolute path below "/photos", pass 2 a
        // "./" form with every slash doubled.
        for (int order = 0; order < 3; ++order) {
            std::vector<QString> listed = names;
            std::shuffle(listed.begin(), listed.end(), random);
            std::vector<int> seen(static_cast<std::size_t>(count));
            for (const QString& name : listed) {
                // Absolute below the base, relative with "./" and doubled slashes: one key.
                const QString spelling = order == 0   ? name
                                         : order == 1 ? "/photos/" + name
                                                      : "./" + QString(name).replace('/', "//");
                // For "2024/05/IMG_4493.JPG", pass 2 passes "./2024//05//IMG_4493.JPG". The key
                // must come back as the bare name, so the shard depends only on the normalised
                // path below the base.
                const QString key = vantorel::ShardKey(spelling, "/photos");
                ASSERT_EQ(key, name);
                // ShardOf takes the key as a std::string, so it is converted here.
                const int shard = vantorel::ShardOf(key.toStdString(), count);
                ASSERT_GE(shard, 0);
                ASSERT_LT(shard, count);
                // On a repeat name emplace returns the stored entry, so this catches a name that
                // changes shard with order or spelling.
                const auto [it, inserted] = first.emplace(name, shard);
                ASSERT_EQ(it->second, shard) << name.toStdString();
                ++seen[static_cast<std::size_t>(shard)];
            }
            // Only pass 0 sets the reference; passes 1 and 2 are compared against it.
            if (order == 0)
                sizes = seen;
            EXPECT_EQ(seen, sizes);
        }
        // 20,000 names: every shard within 4 % of an even split.
        const double even = static_cast<double>(names.size()) / count;
        for (const int size : sizes)
            EXPECT_NEAR(size, even, even * 0.04);
    }
    // Paths that climb out of the base have no key below it.
    for (const char* outside : {"/elsewhere/a.jpg", "../a.jpg", "a/../../b.jpg", "/photos", "/photosx/a.jpg"})
        EXPECT_EQ(vantorel::ShardKey(outside, "/photos"), QString()) << outside;
}

// Each test gets a fresh temporary folder with twelve pictures under src and an empty out folder.
// Tests drive the command-line program inside that folder and read back its output tree and JSON
// line reports.
class ScheduledRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // Every later path is built inside m_dir, so an invalid temporary folder ends the test at
        // once.
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        root.mkpath("src/2024/06/raw");
        root.mkpath("src/2025");
        root.mkpath("out");
        // Nested folders, JPEG and PNG sources.
        const char* folders[] = {"2024/06", "2024/06/raw", "2025"};
        // Index i picks folder i % 3 and PNG when i % 4 == 3. So i = 3 is 2024/06/p3.png, and i =
        // 2 is 2025/p2.jpg with width 96 + 16 = 112.
        for (int i = 0; i < 12; ++i) {
            const QString name = QString("src/%1/p%2.%3").arg(folders[i % 3]).arg(i).arg(i % 4 == 3 ? "png" : "jpg");
            testsupport::MakePicture(96 + 8 * i, 64, testsupport::PictureKind::kPhotoLike, static_cast<unsigned>(i + 1))
                .save(root.filePath(name), nullptr, 90);
            // mid(4) drops "src/", so entries read like "2024/06/p0.jpg", relative to the --base
            // src the tests pass.
            m_sources << name.mid(4); // below the base
        }
    }
    std::string Path(const QString& name) const { return m_dir.filePath(name).toStdString(); }
    // Every entry, the last included, is followed by the separator. With '\0' this gives a
    // NUL-terminated list.
    std::string WriteList(const QString& name, const QStringList& entries, char separator = '\n') const {
        std::string text;
        for (const QString& entry : entries)
            text += entry.toStdString() + separator;
        return testsupport::WriteTempFile(m_dir.path().toStdString(), name.toStdString(),
                                          std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The shell first changes into the temporary folder, so relative paths such as "out" and
    // "plain.txt" resolve there. The arguments are not quoted, which lets callers add redirections
    // such as "2>&1" or "< plain.txt". Tests compare the returned value with exit statuses 0, 1
    // and 2.
    int Cli(const std::string& args, std::string* output = nullptr) const {
        return RunCommand("cd '" + m_dir.path().toStdString() + "' && " + VANTOREL_CLI + " " + args, output);
    }
    // A report that cannot be opened gives an empty vector, so count checks fail without a crash.
    // A line that does not parse is a non-fatal failure and is still counted, as an empty object.
    static std::vector<QJsonObject> ReadReport(const std::string& path) {
        std::vector<QJsonObject> lines;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            lines.push_back(document.object());
        }
        return lines;
    }
    // Every file below a folder with its bytes, by its path below it.
    static std::map<QString, std::vector<std::uint8_t>> Tree(const QString& folder) {
        std::map<QString, std::vector<std::uint8_t>> files;
        QStringList pending{folder};
        while (!pending.isEmpty()) {
            const QDir dir(pending.takeFirst());
            for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (info.isDir())
                    pending << info.filePath();
                else
                    files[info.filePath().mid(folder.size() + 1)] =
                        testsupport::ReadFileBytes(info.filePath().toStdString());
            }
        }
        return files;
    }
    QTemporaryDir m_dir;
    QStringList m_sources;
};

TEST_F(ScheduledRuns, ShardsTogetherGiveThePlainRunsResultsAndOneReportLineEach) {
    // The list in three spellings and orders, one per task: relative, absolute, "./" with a NUL list.
    QStringList relative = m_sources, absolute, dotted;
    // The dotted list is built with prepend, so it is also in reverse order. That checks shards do
    // not depend on list order.
    for (const QString& s : m_sources) {
        absolute << m_dir.filePath("src/" + s);
        dotted.prepend("./" + s);
    }
    const std::string plainList = WriteList("plain.txt", relative);
    std::string out;
    // Run before out/plain exists: the expected status 2 covers a missing output folder.
    ASSERT_EQ(Cli("--files-from plain.txt --base src -o out/plain", &out), 2) << out; // no such output folder
    QDir(m_dir.path()).mkpath("out/plain");
    QDir(m_dir.path()).mkpath("out/shards");
    // The plain run with two jobs is the reference that the three shard tasks must rebuild.
    ASSERT_EQ(Cli("--files-from plain.txt --base src -o out/plain --jobs 2", &out), 0) << out;
    const auto plain = Tree(m_dir.filePath("out/plain"));
    ASSERT_EQ(plain.size(), 12u);
    EXPECT_TRUE(plain.count("2024/06/raw/p1.jpg"));
    EXPECT_TRUE(plain.count("2024/06/p3.jpg")); // a PNG's result takes .jpg

    WriteList("absolute.txt", absolute);
    WriteList("dotted.txt", dotted, '\0');
    // Task 0 reads absolute paths, task 1 reads the relative list from standard input through the
    // shell, task 2 reads the reversed NUL list.
    const char* lists[] = {"--files-from absolute.txt", "--files-from - < plain.txt", "--null --files-from dotted.txt"};
    // Any status above 0 from a shard task stops the test.
    for (int k = 0; k < 3; ++k)
        ASSERT_LE(Cli(std::string(lists[k]) + " --base src --shard " + std::to_string(k) + "/3 -o out/shards " +
                          "--report-jsonl out/report-" + std::to_string(k) + ".jsonl",
                      &out),
                  0)
            << out;
    // The shard outputs together must equal the plain run byte for byte. A file missed, doubled or
    // changed by spelling would break this.
    EXPECT_EQ(Tree(m_dir.filePath("out/shards")), plain);
    std::multiset<std::string> reported;
    for (int k = 0; k < 3; ++k)
        for (const QJsonObject& line : ReadReport(Path(QString("out/report-%1.jsonl").arg(k)))) {
            EXPECT_EQ(line["status"].toString(), "ok");
            // Absolute sources lose the temporary src prefix, and cleanPath removes a leading
            // "./". Both "./2025/p2.jpg" and the absolute form compare as "2025/p2.jpg".
            const QString source = QDir::cleanPath(QFileInfo(line["source"].toString()).isAbsolute()
                                                       ? line["source"].toString().mid(m_dir.filePath("src/").size())
                                                       : line["source"].toString());
            reported.insert(source.toStdString());
            const QString result = line["result"].toString();
            EXPECT_EQ(line["result_bytes"].toInteger(), QFileInfo(result).size()) << result.toStdString();
            EXPECT_EQ(line["source_bytes"].toInteger(), QFileInfo(m_dir.filePath("src/" + source)).size());
            EXPECT_GT(line["ratio"].toDouble(), 1.0);
            EXPECT_GT(line["luma_level"].toInt(), 0);
            EXPECT_GE(line["ms"].toDouble(), 0.0);
        }
    std::multiset<std::string> expected;
    for (const QString& s : m_sources)
        expected.insert(s.toStdString());
    // A multiset, so a source reported twice or not at all shows up as a difference.
    EXPECT_EQ(reported, expected);
}

TEST_F(ScheduledRuns, AStoppedRunStartedAgainDoesOnlyTheRest) {
    WriteList("list.txt", m_sources);
    std::string out;
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out", &out), 0) << out;
    const auto whole = Tree(m_dir.filePath("out"));
    // A run stopped half-way: half its results were never written.
    for (int i = 0; i < m_sources.size(); i += 2)
        ASSERT_TRUE(QFile::remove(m_dir.filePath("out/" + QString(m_sources[i]).replace(".png", ".jpg"))));
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing --report-jsonl again.jsonl", &out), 0)
        << out;
    // The six removed results are remade and the six that remain are skipped.
    EXPECT_NE(out.find("6 processed, 0 failed, 6 skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("skipped: result exists"), std::string::npos) << out;
    // The tree must be identical to the first run's, so remade results match earlier ones byte for
    // byte.
    EXPECT_EQ(Tree(m_dir.filePath("out")), whole);
    int ok = 0, skipped = 0;
    for (const QJsonObject& line : ReadReport(Path("again.jsonl"))) {
        ok += line["status"].toString() == "ok";
        skipped += line["status"].toString() == "skipped" && line["message"].toString() == "result exists";
    }
    EXPECT_EQ(ok, 6);
    EXPECT_EQ(skipped, 6);

    // A source changed after its result was made: its result is stale, not skipped, and only
    // --overwrite replaces it (the run says so).
    const QString changed = m_dir.filePath("src/" + m_sources[1]);
    QFile file(changed);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The stale result counts as failed, giving status 1. The other eleven are skipped. "2>&1"
    // brings the error text into out.
    EXPECT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing 2>&1", &out), 1);
    EXPECT_NE(out.find("0 processed, 1 failed, 11 skipped"), std::string::npos) << out;
    EXPECT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing --overwrite", &out), 0);
    EXPECT_NE(out.find("1 processed, 0 failed, 11 skipped"), std::string::npos) << out;

    // Two sources naming one result (p.jpg and p.png): the first owns it and is skipped, the
    // second fails as it did when the result was written.
    testsupport::MakePicture(40, 30, testsupport::PictureKind::kGradient).save(m_dir.filePath("src/2025/p2.png"));
    WriteList("pair.txt", {"2025/p2.jpg", "2025/p2.png"});
    EXPECT_EQ(Cli("--files-from pair.txt --base src -o out --skip-existing 2>&1", &out), 1);
    EXPECT_NE(out.find("2025/p2.jpg -> out/2025/p2.jpg  skipped: result exists"), std::string::npos) << out;
    EXPECT_NE(out.find("p2.png: its result " + Path("out/2025/p2.jpg") + " was already written for an earlier file"),
              std::string::npos)
        << out;
}

// What a task stopped by its scheduler (SIGTERM) leaves: the results written whole, nothing in its
// temporary folder; and the results carry their sources' times to the nanosecond, so that tools
// that compare times (make, rsync -u) see them as new as their sources.
TEST_F(ScheduledRuns, AStoppedTaskLeavesNothingBehindAndResultsKeepExactTimes) {
    // The source's modification time is set with a nanosecond part that the result must later
    // carry.
    ASSERT_EQ(RunCommand("touch -d '2024-03-04 05:06:07.123456789' '" + Path("src/" + m_sources[0]) + "'"), 0);
    // Large pictures too, so that the task is still at work when it is stopped.
    QStringList entries = m_sources;
    QDir(m_dir.path()).mkpath("src/large");
    const QImage large = testsupport::MakePicture(2400, 1600, testsupport::PictureKind::kPhotoLike, 11);
    // Eight large 2400 by 1600 pictures at quality 95 keep the single-job task busy long enough to
    // be stopped mid-list.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(large.save(m_dir.filePath(QString("src/large/l%1.jpg").arg(i)), nullptr, 95));
        entries << QString("large/l%1.jpg").arg(i);
    }
    WriteList("list.txt", entries);
    QTemporaryDir temporary;
    QProcess task;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR points at a fresh folder, so whatever the task leaves in its temporary folder can be
    // listed afterwards.
    environment.insert("TMPDIR", temporary.path());
    task.setProcessEnvironment(environment);
    task.setWorkingDirectory(m_dir.path());
    task.start(VANTOREL_CLI, {"--files-from", "list.txt", "--base", "src", "-o", "out", "--jobs", "1"});
    // Waits up to 60 s for the task's first output. terminate then sends SIGTERM, the signal a
    // scheduler uses.
    ASSERT_TRUE(task.waitForReadyRead(60000));
    task.terminate();
    ASSERT_TRUE(task.waitForFinished(60000));
    // Nothing may remain in the task's temporary folder.
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    for (const auto& [name, bytes] : Tree(m_dir.filePath("out"))) {
        // No partly written file with ".vantorel-" in its name may remain, and every file in out
        // must read as a JPEG with a width.
        EXPECT_FALSE(name.contains(".vantorel-")) << name.toStdString();
        EXPECT_EQ(testsupport::InspectJpeg(bytes).Width > 0, true) << name.toStdString();
    }
    std::string out;
    // Finishing the list resumes from whatever the stopped task left.
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing", &out), 0) << out;
    struct stat source {
    }, result{};
    ASSERT_EQ(::stat(Path("src/" + m_sources[0]).c_str(), &source), 0);
    ASSERT_EQ(::stat(Path("out/" + m_sources[0]).c_str(), &result), 0);
    // p0's result may come from either run. Both its seconds and its nanoseconds must equal the
    // source's.
    EXPECT_EQ(result.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(result.st_mtim.tv_nsec, 123456789);
}

TEST_F(ScheduledRuns, BadEntriesGetALineEachAndTheRunGoesOn) {
    QDir(m_dir.path()).mkpath("elsewhere");
    testsupport::MakePicture(40, 30, testsupport::PictureKind::kPhotoLike).save(m_dir.filePath("elsewhere/x.jpg"));
    // Eight non-blank lines: two good, five faulty and one duplicate. The last entry has no
    // trailing newline and must still be read.
    std::string list = m_sources[0].toStdString() + "\n" + // good
                       "2024/missing.jpg\n" +              // missing
                       "2024/06\n" +                       // a folder
                       m_sources[0].toStdString() + "\n" + // a duplicate
                       "2025/\xff\xfe.jpg\n" +             // not UTF-8
                       "\n\n" +                            // blank lines: not entries
                       "../elsewhere/x.jpg\n" +            // outside the base
                       m_dir.filePath("elsewhere/x.jpg").toStdString() + "\n" + m_sources[1].toStdString();
    testsupport::WriteTempFile(m_dir.path().toStdString(), "bad.txt",
                               std::vector<std::uint8_t>(list.begin(), list.end()));
    std::string out;
    // Faulty entries do not stop the run; they only make the exit status 1.
    EXPECT_EQ(Cli("--files-from bad.txt --base src -o out --report-jsonl bad.jsonl 2>&1", &out), 1);
    // The five faults are missing, folder, non-UTF-8, the relative path outside the base and the
    // absolute path outside it. The duplicate is neither processed nor failed.
    EXPECT_NE(out.find("2 processed, 5 failed"), std::string::npos) << out;
    for (const char* text : {"2024/missing.jpg: no such file", "2024/06: a folder; a list names picture files",
                             ".jpg: the name is not valid UTF-8 text", "listed more than once",
                             "../elsewhere/x.jpg: outside the base folder"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    const std::vector<QJsonObject> lines = ReadReport(Path("bad.jsonl"));
    std::map<QString, int> statuses;
    for (const QJsonObject& line : lines) {
        ++statuses[line["status"].toString()];
        // Every line that is not ok must carry a message.
        EXPECT_FALSE(line["message"].toString().isEmpty() && line["status"].toString() != "ok");
    }
    EXPECT_EQ(lines.size(), 8u); // one per entry, blank lines none
    // 2 ok + 5 failed + 1 skipped (the duplicate) = 8, one per entry.
    EXPECT_EQ(statuses, (std::map<QString, int>{{"ok", 2}, {"failed", 5}, {"skipped", 1}}));
    for (const auto& [name, bytes] : Tree(m_dir.filePath("out")))
        EXPECT_FALSE(name.endsWith("x.jpg")) << name.toStdString(); // nothing of outside the base
}

TEST_F(ScheduledRuns, ARunThatCannotBeDoneStopsBeforeAnyWorkWithStatusTwo) {
    WriteList("list.txt", m_sources);
    QDir(m_dir.path()).mkpath("list-folder");
    // Each argument set is invalid as a whole: a bad or out-of-range shard, a missing or unusable
    // list, base or report path, or a refused option pair.
    const char* const bad[] = {"--files-from list.txt --shard 4/4",
                               "--files-from list.txt --shard -1/3",
                               "--files-from list.txt --shard a/b",
                               "--files-from list.txt --shard 1/0",
                               "--files-from list.txt --shard 1/",
                               "--files-from list.txt --shard ' 1/2'",
                               "--files-from list.txt --shard 1/2/3",
                               "--null src/2025/p2.jpg",
                               "--files-from missing.txt",
                               "--files-from list-folder",
                               "--files-from list.txt --base missing",
                               "--files-from list.txt --report-jsonl no/such/folder/r.jsonl",
                               "--files-from list.txt --report-jsonl src/2025/p2.jpg", // a photograph, not a report
                               "--files-from list.txt --num-prefix 1 --shard 0/2",
                               "--files-from list.txt --num-suffix 1 --skip-existing"};
    for (const char* args : bad) {
        std::string out;
        // "--base src" is added unless the arguments already name a base.
        EXPECT_EQ(Cli(std::string(args) + (std::string(args).find("--base") == std::string::npos ? " --base src" : "") +
                          " -o out 2>&1",
                      &out),
                  2)
            << args << "\n"
            << out;
        // out must stay empty, so these checks come before any result is written.
        EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << args;
    }
    // Width 112 is p2.jpg as made in SetUp. Reusing it as the report path must not have written
    // into it.
    EXPECT_EQ(testsupport::InspectJpeg(testsupport::ReadFileBytes(Path("src/2025/p2.jpg"))).Width, 112)
        << "the photograph named as the report is as it was";
    // An output folder nothing can be written into (a read-only file system: permission bits do not
    // stop root) fails the run as a whole, not each picture.
    QDir(m_dir.path()).mkpath("read-only");
    // Mounting a read-only tmpfs usually needs privileges. When it fails, the branch below tries
    // permission bits instead.
    if (testsupport::RunCommand("mount -t tmpfs -o ro,size=64k tmpfs '" + Path("read-only") + "' 2>/dev/null") == 0) {
        std::string out;
        EXPECT_EQ(Cli("--files-from list.txt --base src -o read-only 2>&1", &out), 2) << out;
        EXPECT_NE(out.find("read-only: cannot write into the output folder: Read-only file system"), std::string::npos)
            << out;
        // Unmounts so the temporary folder can be removed.
        testsupport::RunCommand("umount '" + Path("read-only") + "'");
    } else if (::access(Path("read-only").c_str(), W_OK) == 0 && ::chmod(Path("read-only").c_str(), 0555) == 0 &&
               ::access(Path("read-only").c_str(), W_OK) != 0) {
        std::string out;
        EXPECT_EQ(Cli("--files-from list.txt --base src -o read-only 2>&1", &out), 2) << out;
        EXPECT_NE(out.find("cannot write into the output folder"), std::string::npos) << out;
    }
    // A report of an earlier run is added to; standard output takes the lines as they come.
    std::string out;
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out --report-jsonl r.jsonl", &out), 0) << out;
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing --report-jsonl r.jsonl", &out), 0) << out;
    // Two runs of twelve entries each give 24 lines, so opening a report appends to it rather than
    // emptying it.
    EXPECT_EQ(ReadReport(Path("r.jsonl")).size(), 24u);
    // With standard output as the report, report lines appear in the captured output, each
    // starting with its source field.
    ASSERT_EQ(Cli("--files-from list.txt --base src -o out --skip-existing --report-jsonl /dev/stdout", &out), 0);
    EXPECT_NE(out.find("{\"source\":\"2024/06/p0.jpg\""), std::string::npos) << out;
}

TEST_F(ScheduledRuns, TasksAppendingToOneReportNeverMixTheirLines) {
    // Many tasks, one report file: every line whole and valid.
    QStringList many;
    // Twenty copies of twelve sources make 240 entries. The four tasks must still write one report
    // line per entry.
    for (int copy = 0; copy < 20; ++copy)
        for (const QString& s : m_sources)
            many << s;
    WriteList("many.txt", many);
    std::vector<std::unique_ptr<QProcess>> tasks;
    for (int k = 0; k < 4; ++k) {
        auto task = std::make_unique<QProcess>();
        task->setWorkingDirectory(m_dir.path());
        // All four tasks start before any is waited on, so they write to shared.jsonl at the same
        // time. ReadReport fails on any line broken by interleaving.
        task->start(VANTOREL_CLI, {"--files-from", "many.txt", "--base", "src", "--shard", QString("%1/4").arg(k), "-o",
                                   "out", "--overwrite", "--jobs", "1", "--report-jsonl", "shared.jsonl"});
        tasks.push_back(std::move(task));
    }
    for (auto& task : tasks)
        ASSERT_TRUE(task->waitForFinished(120000));
    const std::vector<QJsonObject> lines = ReadReport(Path("shared.jsonl"));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(many.size()));
    // A long message (a non-ASCII name, escapes) is still one line.
    vantorel::ReportEntry entry;
    // The source holds a two-byte UTF-8 character, a quote, a backslash, a newline, a tab and the
    // control byte 0x01. All must be escaped and come back unchanged.
    entry.Source = "f\xc3\xa9te \"quoted\"\\\n\t\x01.jpg";
    entry.Status = "failed";
    entry.Message = std::string(5000, 'x');
    const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(vantorel::ReportLine(entry))).object();
    EXPECT_EQ(parsed["source"].toString(), QString::fromUtf8("f\xc3\xa9te \"quoted\"\\\n\t\x01.jpg"));
    // An entry with no result must serialise "result" as JSON null.
    EXPECT_TRUE(parsed["result"].isNull());
    EXPECT_EQ(parsed["message"].toString().size(), 5000);
}

// Files whose results would meet fall to one task, which lets the first listed own the result as a
// single run does. Split between tasks, the later one found the other's result and skipped itself
// as done (status 0), and its photograph never got a result.
TEST_F(ScheduledRuns, FilesWhoseResultsMeetFallToOneTaskWhichLetsTheFirstOwnIt) {
    // flat marks runs whose results all go into one folder, so names from different folders can
    // meet.
    struct Pair {
        const char* a;
        const char* b;
        bool flat; // all results in one folder
    };
    // Pairs that meet: same stem with another extension, any case, or the same name in two folders
    // when flat. For every shard count both members must land in the same shard.
    for (const Pair& pair : {Pair{"2024/06/x.jpg", "2024/06/x.png", false}, Pair{"x.JPG", "x.tif", false},
                             Pair{"100CANON/IMG_1.JPG", "101CANON/IMG_1.JPG", true}})
        for (const int count : {2, 3, 4, 7, 16})
            EXPECT_EQ(vantorel::ShardOf(vantorel::ResultShardKey(pair.a, pair.flat), count),
                      vantorel::ShardOf(vantorel::ResultShardKey(pair.b, pair.flat), count))
                << pair.a << " " << pair.b << " " << count;
    // Results that do not meet keep their own keys.
    EXPECT_NE(vantorel::ResultShardKey("a/x.jpg", false), vantorel::ResultShardKey("b/x.jpg", false));
    // A dot-file keeps its name as its key unchanged.
    EXPECT_EQ(vantorel::ResultShardKey("a/.hidden", false), "a/.hidden");

    QDir(m_dir.path()).mkpath("src/meet");
    testsupport::MakePicture(64, 48, testsupport::PictureKind::kPhotoLike, 3).save(m_dir.filePath("src/meet/x.jpg"));
    testsupport::MakePicture(64, 48, testsupport::PictureKind::kPhotoLike, 4).save(m_dir.filePath("src/meet/x.png"));
    QFile old(m_dir.filePath("src/meet/x.jpg"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // x.jpg is dated five years back, so in round 1 its result from round 0 is newer and counts as
    // existing rather than stale.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addYears(-5), QFileDevice::FileModificationTime));
    old.close();
    WriteList("meet.txt", {"meet/x.jpg", "meet/x.png"});
    // Round 0 writes x.jpg's result (ok) and x.png fails. Round 1 skips x.jpg and x.png fails
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Removing the report each round keeps only that round's lines.
        QFile::remove(m_dir.filePath("meet.jsonl"));
        int statuses = 0;
        // The four shard tasks run one after another here, not in parallel.
        for (int k = 0; k < 4; ++k) {
            std::string out;
            const int status = Cli("--files-from meet.txt --base src --shard " + std::to_string(k) +
                                       "/4 --skip-existing --report-jsonl meet.jsonl -o out",
                                   &out);
            EXPECT_TRUE(status == 0 || status == 1) << out;
            statuses += status;
        }
        // Statuses add up to 1: only the task holding both files has a failure.
        EXPECT_EQ(statuses, 1); // the task that had both
        std::map<std::string, std::string> status;
        for (const QJsonObject& line : ReadReport(Path("meet.jsonl")))
            status[line["source"].toString().toStdString()] = line["status"].toString().toStdString();
        EXPECT_EQ(status, (std::map<std::string, std::string>{{"meet/x.jpg", round == 0 ? "ok" : "skipped"},
                                                              {"meet/x.png", "failed"}}));
    }
}

// A full disk cuts a line short: the part written is taken back, so that the next line, once there
// is space again, is not glued to it (which made the whole report unreadable as JSON lines).
TEST(JsonlReport, ALineCutShortByAFullDiskIsTakenBack) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.jsonl").toStdString();
    vantorel::JsonlReport report;
    // Open and Append return an empty string on success and an error text otherwise.
    ASSERT_EQ(report.Open(path), "");
    vantorel::ReportEntry entry;
    entry.Source = "a.jpg";
    entry.Status = "ok";
    entry.Message = std::string(200, 'm');
    ASSERT_EQ(report.Append(entry), "");
    // The file's size after one whole line; a cut-short line must leave it at this size.
    const qint64 whole = QFileInfo(QString::fromStdString(path)).size();
    // A limit on the file's size cuts the next write short, as a full disk does.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, passing the size limit makes the write fail instead of killing the
    // test process.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit limit {
    }, original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    limit = original;
    // Only 10 bytes more are allowed. The second line, over 200 bytes, can be written only in
    // part.
    limit.rlim_cur = static_cast<rlim_t>(whole + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit and handler are put back right after this call, before any check can end the test
    // with them still set.
    const std::string error = report.Append(entry);
    ::setrlimit(RLIMIT_FSIZE, &original);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_NE(error.find("cannot write to the report"), std::string::npos) << error;
    // The 10 bytes that did get written must be gone.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), whole);
    // Once space is back, the next line must start on its own line.
    ASSERT_EQ(report.Append(entry), "");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Only the two whole lines remain, and each must parse as a JSON object.
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last newline
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(QJsonDocument::fromJson(lines[i]).isObject()) << lines[i].toStdString();
}

TEST(InputList, SeparatorsBlankEntriesAndBases) {
    QTemporaryDir dir;
    // Five lines: a plain name, a blank line, "./" with a doubled slash, a name ending in CR, and
    // an absolute path outside the base with no trailing newline.
    const std::string text = std::string("a.jpg\n\n./b//c.jpg\nname with spaces.jpg\r\n/abs/d.jpg");
    const std::string path = testsupport::WriteTempFile(dir.path().toStdString(), "l.txt",
                                                        std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<vantorel::ListEntry> entries;
    std::string error;
    ASSERT_TRUE(vantorel::ReadInputList(path, false, "/base", 0, 0, false, entries, error)) << error;
    // The blank line gives no entry, so four remain.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Path, "/base/a.jpg");
    // "./" and the doubled slash are normalised away; the path is joined to the base.
    EXPECT_EQ(entries[1].Path, "/base/b/c.jpg");
    EXPECT_EQ(entries[1].Relative, "b/c.jpg");
    EXPECT_EQ(entries[2].Path, "/base/name with spaces.jpg\r"); // a name may end with CR
    // The path outside the base is still an entry, carrying a Problem instead of being dropped.
    EXPECT_EQ(entries[3].Problem.find("outside the base folder /base"), 0u);
    // NUL-separated: newlines are part of names; without --null a NUL is a fault of the entry.
    const std::string nul = std::string("x\ny.jpg") + '\0' + "z.jpg" + '\0';
    const std::string nulPath = testsupport::WriteTempFile(dir.path().toStdString(), "n.txt",
                                                           std::vector<std::uint8_t>(nul.begin(), nul.end()));
    entries.clear();
    // With the NUL flag and no base, the newline is kept inside the first name and each path is
    // taken as given.
    ASSERT_TRUE(vantorel::ReadInputList(nulPath, true, QString(), 0, 0, false, entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Path, "x\ny.jpg");
    entries.clear();
    // Without the flag, lines are split at the newline: "x" and then a line holding both NULs,
    // which gets a Problem naming NUL.
    ASSERT_TRUE(vantorel::ReadInputList(nulPath, false, QString(), 0, 0, false, entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[1].Problem.find("NUL"), std::string::npos);
}

} // namespace
