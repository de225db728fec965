// Sources and other people's files are never replaced unasked: names that reach a source through
// links or other spellings, damaged sources, a file reached twice, existing files at a result's
// name, links planted at a result's name, and temporary files of killed runs.
#include "SafeFile.h"
#include "TBatchProcess.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;

// A source cut short and one whose scan holds a run of bad entropy codes (all-ones Huffman codes
// are never valid): both decode, with a damage warning.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> jpeg) {
    jpeg.resize(jpeg.size() * 2 / 3);
    return jpeg;
}
std::vector<std::uint8_t> CorruptScan(std::vector<std::uint8_t> jpeg) {
    const std::size_t middle = jpeg.size() / 2;
    for (std::size_t i = 0; i < 16; i += 2) {
        jpeg[middle + i] = 0xFF;
        jpeg[middle + i + 1] = 0x00; // a stuffed 0xFF: eight 1-bits of scan data
    }
    return jpeg;
}

class SourceSafety : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"src", "out"})
            QDir(m_dir.path()).mkpath(folder);
        m_photo =
            testsupport::CjpegCompress(testsupport::MakePicture(160, 120, testsupport::PictureKind::kPhotoLike, 4),
                                       "-quality 95", m_dir.path().toStdString());
        testsupport::WriteTempFile(Path("src"), "p.jpg", m_photo);
    }
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Runs vantorel-cli in the test's folder (so that relative spellings work).
    int Cli(const std::string& args, std::string* out) const {
        return RunCommand("cd '" + m_dir.path().toStdString() + "' && " VANTOREL_CLI " " + args, out);
    }
    int Link(const std::string& target, const std::string& name) const {
        return ::symlink(target.c_str(), Path(name).c_str());
    }
    QTemporaryDir m_dir;
    std::vector<std::uint8_t> m_photo;
};

TEST_F(SourceSafety, NoSpellingOrLinkLetsAResultReplaceItsSourceUnasked) {
    ASSERT_EQ(Link("src", "srclink"), 0);
    ASSERT_EQ(Link("../src/p.jpg", "out/p.jpg"), 0);
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"-o srclink src/p.jpg", "would replace the source"}, {"-o src srclink/p.jpg", "would replace the source"},
        {"-o ./src src/p.jpg", "would replace the source"},   {"-o src/. src/p.jpg", "would replace the source"},
        {"-o out src/p.jpg", "would replace the source"}, // out/p.jpg is a link to the source
        {"src/../src/p.jpg", "would replace the source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(Cli(c.args, &out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("--overwrite allows it"), std::string::npos) << out;
        EXPECT_EQ(ReadFileBytes(Path("src/p.jpg")), m_photo);
    }
    // With consent the planted link is replaced by a new file; the source it pointed to stays.
    std::string out;
    ASSERT_EQ(Cli("--overwrite -o out src/p.jpg", &out), 0) << out;
    EXPECT_FALSE(QFileInfo(QString::fromStdString(Path("out/p.jpg"))).isSymLink());
    EXPECT_NE(ReadFileBytes(Path("out/p.jpg")), m_photo);
    EXPECT_EQ(ReadFileBytes(Path("src/p.jpg")), m_photo);
}

TEST_F(SourceSafety, TheCommandLineBatchAsksWhenTheDestinationIsTheSourceFolderSpeltOtherwise) {
    ASSERT_EQ(Link("src", "srclink"), 0);
    QFile profile(QString::fromStdString(Path("p.jcp")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("LumCompressionLevel=40\r\n");
    profile.close();
    for (const char* destination : {"./src", "src/.", "srclink", "src/../src"}) {
        SCOPED_TRACE(destination);
        std::string out;
        ASSERT_EQ(RunCommand("cd '" + m_dir.path().toStdString() +
                                 "' && VANTOREL_SETTINGS=settings.ini " VANTOREL_APP
                                 " /cmdlineproc r.txt p.jcp 'src/*.jpg' " +
                                 destination,
                             &out),
                  0)
            << out;
        const auto report = ReadFileBytes(Path("r.txt"));
        EXPECT_EQ(std::string(report.begin(), report.end()),
                  "Error(s):\r\nResult images will overwrite source ones. Use /r option to do this\r\n");
        EXPECT_EQ(ReadFileBytes(Path("src/p.jpg")), m_photo);
    }
}

TEST_F(SourceSafety, ADamagedSourceIsNeverOverwritten) {
    const std::vector<std::vector<std::uint8_t>> damaged = {Truncated(m_photo), CorruptScan(m_photo)};
    const auto writeSources = [&] {
        testsupport::WriteTempFile(Path("src"), "cut.jpg", damaged[0]);
        testsupport::WriteTempFile(Path("src"), "corrupt.jpg", damaged[1]);
        testsupport::WriteTempFile(Path("src"), "p.jpg", m_photo);
    };
    const auto expectKept = [&](const std::string& out) {
        EXPECT_EQ(ReadFileBytes(Path("src/cut.jpg")), damaged[0]);
        EXPECT_EQ(ReadFileBytes(Path("src/corrupt.jpg")), damaged[1]);
        EXPECT_NE(ReadFileBytes(Path("src/p.jpg")), m_photo) << "the whole source is processed\n" << out;
    };

    // vantorel-cli --overwrite: two error lines, the good file done, exit status 1; the same in the
    // Lossless mode, where the damage shows only while the coefficients are copied.
    std::string out;
    for (const char* mode : {"", "--mode lossless "}) {
        writeSources();
        EXPECT_EQ(Cli(std::string(mode) + "--overwrite src/cut.jpg src/corrupt.jpg src/p.jpg", &out), 1) << out;
        for (const char* name : {"src/cut.jpg: damaged source, not overwritten (Premature end of JPEG file)",
                                 "src/corrupt.jpg: damaged source, not overwritten (Corrupt JPEG data"})
            EXPECT_NE(out.find(name), std::string::npos) << mode << out;
        EXPECT_NE(out.find("1 processed, 2 failed"), std::string::npos) << out;
        if (*mode == 0)
            expectKept(out);
        else {
            EXPECT_EQ(ReadFileBytes(Path("src/cut.jpg")), damaged[0]);
            EXPECT_EQ(ReadFileBytes(Path("src/corrupt.jpg")), damaged[1]);
        }
    }

    // Written elsewhere, the result is allowed, with the warning on its line.
    EXPECT_EQ(Cli("-o out src/cut.jpg", &out), 0) << out;
    EXPECT_NE(out.find("warning: Premature end of JPEG file"), std::string::npos) << out;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path("out/cut.jpg"))));

    // "/cmdlineproc" with /r writes the errors into its report.
    writeSources();
    QFile profile(QString::fromStdString(Path("p.jcp")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("LumCompressionLevel=40\r\n");
    profile.close();
    ASSERT_EQ(RunCommand("cd '" + m_dir.path().toStdString() +
                             "' && VANTOREL_SETTINGS=settings.ini " VANTOREL_APP
                             " /cmdlineproc r.txt p.jcp 'src/*.jpg' src /r",
                         &out),
              0)
        << out;
    const auto report = ReadFileBytes(Path("r.txt"));
    const std::string text(report.begin(), report.end());
    EXPECT_EQ(text.rfind("Error(s):\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("cut.jpg: damaged source, not overwritten"), std::string::npos) << text;
    EXPECT_NE(text.find("corrupt.jpg: damaged source, not overwritten"), std::string::npos) << text;
    expectKept(text);

    // The batch worker writing over its sources.
    writeSources();
    QStringList files;
    for (const char* name : {"src/corrupt.jpg", "src/cut.jpg", "src/p.jpg"})
        files << QString::fromStdString(Path(name));
    vantorel::TBatchProcOptions options;
    options.BatchSrcFolder = QString::fromStdString(Path("src"));
    options.BatchFNContOrig = true;
    vantorel::TBatchProcess batch(files, options, vantorel::Preferences{});
    batch.Execute();
    EXPECT_EQ(batch.ErrorCount, 2);
    EXPECT_EQ(batch.ResultList, QStringList{files[2]});
    expectKept(batch.ErrorList.join('\n').toStdString());
}

TEST_F(SourceSafety, AFileReachedTwiceIsProcessedOnce) {
    ASSERT_EQ(Link("p.jpg", "src/a-link.jpg"), 0); // sorts before the file it points to
    QDir(m_dir.path()).mkpath("once");
    testsupport::WriteTempFile(Path("once"), "p.jpg", m_photo);
    std::string out;
    ASSERT_EQ(Cli("--overwrite once/p.jpg", &out), 0) << out;
    ASSERT_EQ(Cli("--overwrite src", &out), 0) << out;
    EXPECT_NE(out.find("a-link.jpg: warning: the same file as"), std::string::npos) << out;
    EXPECT_NE(out.find("1 processed, 0 failed"), std::string::npos) << out;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Path("src/a-link.jpg"))).isSymLink());
    EXPECT_EQ(ReadFileBytes(Path("src/p.jpg")), ReadFileBytes(Path("once/p.jpg"))); // one pass, not two
}

TEST_F(SourceSafety, AnExistingFileIsReplacedOnlyWithConsent) {
    testsupport::MakePicture(40, 30, testsupport::PictureKind::kPhotoLike).save(QString::fromStdString(Path("a.png")));
    const std::vector<std::uint8_t> notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};
    testsupport::WriteTempFile(Path(""), "a.jpg", notes);
    std::string out;
    EXPECT_EQ(Cli("a.png", &out), 1) << out;
    EXPECT_NE(out.find("a.png: its result " + Path("a.jpg") + " would replace an existing file"), std::string::npos)
        << out;
    EXPECT_EQ(ReadFileBytes(Path("a.jpg")), notes);
    EXPECT_EQ(Cli("--overwrite a.png", &out), 0) << out;
    EXPECT_EQ(testsupport::InspectJpeg(ReadFileBytes(Path("a.jpg"))).Width, 40);
}

TEST_F(SourceSafety, APlantedLinkIsReplacedNeverWrittenThrough) {
    const std::vector<std::uint8_t> important = {'k', 'e', 'e', 'p'};
    QDir(m_dir.path()).mkpath("private");
    testsupport::WriteTempFile(Path("private"), "important.txt", important);
    ASSERT_EQ(Link("../private/important.txt", "out/holiday.jpg"), 0);
    const std::vector<std::uint8_t> bytes(5000, 0x42);
    EXPECT_EQ(vantorel::WriteFileSafely(QString::fromStdString(Path("out/holiday.jpg")), bytes), QString());
    EXPECT_EQ(ReadFileBytes(Path("private/important.txt")), important);
    EXPECT_FALSE(QFileInfo(QString::fromStdString(Path("out/holiday.jpg"))).isSymLink());
    EXPECT_EQ(ReadFileBytes(Path("out/holiday.jpg")), bytes);
}

TEST_F(SourceSafety, AReplacedFileKeepsItsPermissionsAndTheGivenDate) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        vantorel::ForceNamedTemporaryFiles(named);
        const std::string target = Path("out/kept.jpg");
        testsupport::WriteTempFile(Path("out"), "kept.jpg", {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        const QDateTime date = QDateTime::fromSecsSinceEpoch(1500000000);
        EXPECT_EQ(vantorel::WriteFileSafely(QString::fromStdString(target), {4, 5, 6, 7}, date), QString());
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(status.st_mtime, 1500000000);
        EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{4, 5, 6, 7}));
        EXPECT_EQ(QDir(QString::fromStdString(Path("out"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"kept.jpg"});
    }
    vantorel::ForceNamedTemporaryFiles(false);
}

// What another program does at the result's name while the result is made (the hook runs between
// the temporary file's writing and its rename).
std::string g_plantAt;
int g_plantKind = 0; // 0 nothing, 1 a new file at the name, 2 the file there rewritten in place
void Plant(const char*) {
    if (g_plantKind == 1) {
        const std::string fresh = g_plantAt + ".saved";
        testsupport::WriteTempFile(QFileInfo(QString::fromStdString(fresh)).path().toStdString(),
                                   QFileInfo(QString::fromStdString(fresh)).fileName().toStdString(), {'n', 'e', 'w'});
        ::rename(fresh.c_str(), g_plantAt.c_str());
    } else if (g_plantKind == 2) {
        QFile file(QString::fromStdString(g_plantAt));
        if (file.open(QIODevice::Append))
            file.write("more");
    }
}

// A write that decided what it may replace leaves a file saved at the name meanwhile alone: a new
// file where the name was free, a replaced or rewritten file where it was to replace another.
TEST_F(SourceSafety, AFileSavedAtTheResultsNameMeanwhileIsNeverLost) {
    const std::string target = Path("out/r.jpg");
    const std::vector<std::uint8_t> result(3000, 0x42), before = {'o', 'l', 'd'};
    struct Case {
        bool exists;  // a file is at the name when the caller decides
        int planted;  // what happens there meanwhile
        bool written; // the result takes the name
    };
    vantorel::SetTemporaryFileHook(Plant);
    for (const bool named : {false, true})
        for (const Case& c : {Case{false, 0, true}, Case{false, 1, false}, Case{true, 0, true}, Case{true, 1, false},
                              Case{true, 2, false}}) {
            SCOPED_TRACE(testing::Message() << named << c.exists << c.planted);
            vantorel::ForceNamedTemporaryFiles(named);
            QFile::remove(QString::fromStdString(target));
            if (c.exists)
                testsupport::WriteTempFile(Path("out"), "r.jpg", before);
            vantorel::WriteConditions conditions;
            conditions.MustBeFree = !c.exists;
            conditions.Replaces = vantorel::FileState::Of(QString::fromStdString(target));
            g_plantAt = target;
            g_plantKind = c.planted;
            const QString error = vantorel::WriteFileSafely(QString::fromStdString(target), result, conditions);
            g_plantKind = 0;
            if (c.written) {
                EXPECT_EQ(error, QString());
                EXPECT_EQ(ReadFileBytes(target), result);
            } else {
                EXPECT_TRUE(error.contains("it was left alone")) << error.toStdString();
                EXPECT_NE(ReadFileBytes(target), result);
                EXPECT_FALSE(ReadFileBytes(target).empty());
            }
            EXPECT_EQ(QDir(QString::fromStdString(Path("out"))).entryList(QDir::Files | QDir::Hidden),
                      QStringList{"r.jpg"});
        }
    vantorel::ForceNamedTemporaryFiles(false);

    // The batch writing over its source: a newer version saved over the source while the result was
    // made is kept, and the file fails.
    const QString source = QString::fromStdString(Path("src/p.jpg"));
    vantorel::TBatchProcOptions options;
    options.BatchSrcFolder = QString::fromStdString(Path("src"));
    options.BatchFNContOrig = true;
    vantorel::TBatchProcess batch(QStringList{source}, options, vantorel::Preferences{});
    batch.AllowOverwrite = batch.ReplaceExisting = true;
    g_plantAt = source.toStdString();
    g_plantKind = 1;
    batch.Execute();
    g_plantKind = 0;
    vantorel::SetTemporaryFileHook(nullptr);
    EXPECT_EQ(batch.ErrorCount, 1);
    EXPECT_TRUE(batch.ErrorList.join('\n').contains("the file there changed in the meantime"))
        << batch.ErrorList.join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(source.toStdString()), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
}

// A result, and a folder made for it, can be read by no one who cannot read the source and its
// folder; a file replaced by root for its owner stays the owner's.
TEST_F(SourceSafety, AResultIsNoMoreReadableThanItsSource) {
    const mode_t umaskBefore = ::umask(022);
    QDir(m_dir.path()).mkpath("src/private");
    testsupport::WriteTempFile(Path("src/private"), "q.jpg", m_photo);
    ASSERT_EQ(::chmod(Path("src/private").c_str(), 0700), 0);
    std::string out;
    for (const auto& [source, result] :
         {std::pair{0600u, 0600u}, std::pair{0640u, 0640u}, std::pair{0644u, 0644u}, std::pair{0444u, 0644u}}) {
        SCOPED_TRACE(source);
        QDir(QString::fromStdString(Path("out"))).removeRecursively();
        QDir(m_dir.path()).mkpath("out");
        ASSERT_EQ(::chmod(Path("src/p.jpg").c_str(), source), 0);
        ASSERT_EQ(::chmod(Path("src/private/q.jpg").c_str(), source), 0);
        EXPECT_EQ(Cli("--recursive -o out src", &out), 0) << out;
        struct stat status {};
        for (const char* name : {"out/p.jpg", "out/private/q.jpg"}) {
            ASSERT_EQ(::stat(Path(name).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_mode & 0777, result) << name;
        }
        ASSERT_EQ(::stat(Path("out/private").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    ::umask(umaskBefore);
    ASSERT_EQ(::chmod(Path("src/p.jpg").c_str(), 0644), 0);
    if (::geteuid() != 0)
        return; // only a privileged process can give a file to another owner
    ASSERT_EQ(::chown(Path("src/p.jpg").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Cli("--overwrite src/p.jpg", &out), 0) << out;
    struct stat status {};
    ASSERT_EQ(::stat(Path("src/p.jpg").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}

// A name that is not UTF-8 cannot be carried through the program's strings: the file it names is
// refused, and the file whose name the lossy conversion spells is not touched.
TEST_F(SourceSafety, ANameThatIsNotUtf8NeverReachesAnotherFile) {
    testsupport::WriteTempFile(Path("src"), "caf\xe9.jpg", m_photo);
    const std::vector<std::uint8_t> other = ReadFileBytes(Path("src/p.jpg"));
    testsupport::WriteTempFile(Path("src"), "caf\xef\xbf\xbd.jpg", other);
    std::string out;
    EXPECT_EQ(Cli("--overwrite \"$(printf 'src/caf\\351.jpg')\"", &out), 1) << out;
    EXPECT_NE(out.find("the name is not valid UTF-8"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(Path("src/caf\xe9.jpg")), m_photo);
    EXPECT_EQ(ReadFileBytes(Path("src/caf\xef\xbf\xbd.jpg")), other);
    EXPECT_EQ(Cli("-o \"$(printf 'out\\351')\" src/p.jpg", &out), 2) << out;
}

TEST_F(SourceSafety, NamedTemporaryFilesDoNotOutliveTheRun) {
    // Killed before the rename by SIGTERM or SIGINT: the temporary file goes, the target stays.
    testsupport::WriteTempFile(Path("out"), "photo.jpg", {1, 2, 3});
    QString machine; // the ".<16 hex digits>" that marks this machine's temporary names
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QProcess writer;
        writer.start(VANTOREL_TEMPORARY_WRITER, {QString::fromStdString(Path("out/photo.jpg"))});
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << writer.readAllStandardError().toStdString();
        const QString temporary = QString::fromLocal8Bit(writer.readLine()).trimmed();
        EXPECT_TRUE(vantorel::IsTemporaryFileName(QFileInfo(temporary).fileName())) << temporary.toStdString();
        EXPECT_TRUE(QFileInfo::exists(temporary)) << temporary.toStdString();
        machine = QFileInfo(temporary).completeBaseName().section('.', -1);
        ASSERT_EQ(::kill(static_cast<pid_t>(writer.processId()), signalNumber), 0);
        ASSERT_TRUE(writer.waitForFinished(30000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_EQ(ReadFileBytes(Path("out/photo.jpg")), (std::vector<std::uint8_t>{1, 2, 3}));
    }

    // What a killed earlier run on this machine left (SIGKILL leaves it) goes with the next write
    // into the folder, in today's names and in those of earlier versions (no machine mark). A
    // temporary file younger than this run, another program's, or another machine's on a shared file
    // system (its process id means nothing here; it may be writing it now) is left alone.
    ASSERT_EQ(machine.size(), 16) << machine.toStdString();
    const std::string other =
        machine.startsWith('0') ? "1" + machine.mid(1).toStdString() : "0" + machine.mid(1).toStdString();
    const std::string stale = Path("out/.vantorel-2147483000-abcdefgh." + machine.toStdString() + ".tmp");
    const std::string staleOld = Path("out/.vantorel-2147483002-abcdefgh.tmp");
    const std::string fresh = Path("out/.vantorel-2147483001-abcdefgh." + machine.toStdString() + ".tmp");
    const std::string foreign = Path("out/.vantorel-notes.tmp");
    const std::string elsewhere = Path("out/.vantorel-2147483003-abcdefgh." + other + ".tmp");
    // A process that has ended but was not reaped (a container's first process may never reap it)
    // still has its id: what it left is left over all the same.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        ::_exit(0);
    for (int wait = 0; wait < 200; ++wait) {
        QFile stat(QString("/proc/%1/stat").arg(zombie));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            break;
        QThread::msleep(10);
    }
    const std::string unreaped =
        Path("out/.vantorel-" + std::to_string(zombie) + "-abcdefgh." + machine.toStdString() + ".tmp");
    for (const std::string& name : {stale, staleOld, fresh, foreign, elsewhere, unreaped})
        testsupport::WriteTempFile(Path("out"), QFileInfo(QString::fromStdString(name)).fileName().toStdString(), {9});
    for (const std::string& name : {stale, staleOld, foreign, elsewhere, unreaped}) {
        QFile file(QString::fromStdString(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(vantorel::WriteFileSafely(QString::fromStdString(Path("out/next.jpg")), {1}), QString());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stale)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staleOld)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(unreaped)));
    ::waitpid(zombie, nullptr, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(fresh)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(foreign)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(elsewhere)));
}

TEST_F(SourceSafety, AProfileCannotMakeTheProgramReadOrDeleteATransferFile) {
    QDir(m_dir.path()).mkpath("elsewhere");
    const std::vector<std::uint8_t> transfer = {1, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0};
    const std::string victim = testsupport::WriteTempFile(Path("elsewhere"), "victim.pskwk", transfer);
    const std::string profile = "NumOverlays=1\r\nOverlayType1=1\r\nOverlayImageFileName1=" + victim + "\r\n";
    testsupport::WriteTempFile(Path(""), "mark.jcp", std::vector<std::uint8_t>(profile.begin(), profile.end()));
    std::string out;
    EXPECT_EQ(Cli("--profile mark.jcp -o out src/p.jpg", &out), 1) << out;
    EXPECT_NE(out.find("mark.jcp: watermark 1 reads " + victim), std::string::npos) << out; // said before the run
    EXPECT_NE(out.find("src/p.jpg: encoding failed"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(victim), transfer);
}

TEST_F(SourceSafety, AnUploadWithoutAPrivateTemporaryFolderDoesNothing) {
    // The uploads' results would go beside the sources and be deleted once sent, taking an existing
    // pic.jpg with them: without the private folder nothing is done at all.
    testsupport::MakePicture(40, 30, testsupport::PictureKind::kPhotoLike)
        .save(QString::fromStdString(Path("pic.png")));
    const std::vector<std::uint8_t> mine = {'m', 'i', 'n', 'e'};
    testsupport::WriteTempFile(Path(""), "pic.jpg", mine);
    std::string out;
    testsupport::WriteTempFile(Path(""), "not-a-folder", {1}); // the temporary folder cannot be used
    EXPECT_EQ(RunCommand("cd '" + m_dir.path().toStdString() +
                             "' && TMPDIR=not-a-folder " VANTOREL_CLI
                             " --upload hosting --service-url http://127.0.0.1:9 pic.png",
                         &out),
              2)
        << out;
    EXPECT_NE(out.find("cannot create a private temporary folder"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(Path("pic.jpg")), mine);
}

} // namespace
