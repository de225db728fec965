// The batch worker: broken files, numbering, order, overwriting sources, parallel runs.
#include "FileCollection.h"
#include "TBatchProcess.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using vantorel::TBatchProcess;

// Fixture for the batch worker: builds twelve sources under a temporary folder, keeps their paths
// sorted in m_files and a SHA-256 of each in m_hashes, so a test can later check that no source
// changed.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(m_dir.path()).mkpath("src/sub");
        QDir(m_dir.path()).mkdir("out");
        // Twelve sources, three of them broken, in a fixed order.
        for (int i = 0; i < 12; ++i) {
            // Sources 6 to 11 go one level down. For example, i = 2 gives "src/file02" and i = 7
            // gives "src/sub/file07"; the extension is added below.
            const QString name = m_dir.filePath(QString("src/%1file%2").arg(i >= 6 ? "sub/" : "").arg(i, 2, 10, QChar('0')));
            // Sources 3, 7 and 10 are the three broken inputs: an empty file, plain text, and a
            // JPEG cut short. Each must cost one error line.
            if (i == 3) {
                Write(name + ".jpg", QByteArray()); // empty
            } else if (i == 7) {
                Write(name + ".jpg", "not a picture at all");
            } else if (i == 10) {
                const auto jpeg = testsupport::CjpegCompress(
                    testsupport::MakePicture(64, 64, testsupport::PictureKind::kNoise, 3), "", m_dir.path().toStdString());
                // Only the first 300 bytes of a complete JPEG are written, so the file starts like
                // a JPEG but stops early.
                Write(name + ".jpg", QByteArray(reinterpret_cast<const char*>(jpeg.data()), 300)); // headers only
            } else {
                // The width grows with i, so no two pictures are alike. Odd i are saved as PNG and
                // even i as BMP; for example, i = 5 gives a 45x30 "file05.png".
                const QImage picture = testsupport::MakePicture(40 + i, 30, testsupport::PictureKind::kPhotoLike, i);
                ASSERT_TRUE(picture.save(name + (i % 2 ? ".png" : ".bmp")));
            }
        }
        // Sorting puts every top-level file before the "sub/" ones, since "src/file…" sorts before
        // "src/sub/…". This gives file00..file05 and then sub/file06..sub/file11.
        vantorel::CollectFiles(m_files, m_dir.filePath("src"), "*.*", true);
        m_files.sort(); // a fixed processing order for the test
        ASSERT_EQ(m_files.size(), 12);
        // m_hashes is kept in the same order as m_files, so index i of one matches index i of the
        // other.
        for (const QString& f : m_files)
            m_hashes << Hash(f);
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Hash(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Builds a name from a two-digit number starting at 1, the original name and "_web", in
    // "out/". The first source therefore becomes "out/01file00_web.jpg".
    vantorel::TBatchProcOptions Options() const {
        vantorel::TBatchProcOptions o;
        o.BatchSrcFolder = m_dir.filePath("src");
        o.BatchDestFolder = m_dir.filePath("out") + "/";
        o.BatchFNContOrig = true;
        o.BatchFNPrefType = 2;
        o.BatchFNPrefInitN = 1;
        o.BatchFNLeadZeroes = true;
        o.BatchFNLeadZeroesN = 2;
        o.BatchFNSufType = 1;
        o.BatchFNSuffix = "_web";
        return o;
    }
    QTemporaryDir m_dir;
    QStringList m_files;
    QList<QByteArray> m_hashes;
};

// Runs the same batch with 1, 2 and 3 workers. Each run starts from an empty "out" folder.
TEST_F(Batch, BrokenFilesGiveOneErrorLineEachAndTakeNoNumber) {
    QStringList previous;
    for (int jobs : {1, 2, 3}) {
        SCOPED_TRACE(jobs);
        QDir(m_dir.filePath("out")).removeRecursively();
        TBatchProcess batch(m_files, Options(), vantorel::Preferences{});
        batch.Jobs = jobs;
        // Level 40 gives the quality-61 table checked below, just as level 71 gives quality 30 in
        // the next test.
        batch.Job.ProfileText = "LumCompressionLevel=40\r\n";
        int lastPercent = -1;
        // Progress must rise strictly on every call and end at exactly 100, even with several
        // workers.
        batch.OnProgress = [&](const vantorel::TBatchProcProgress& p) {
            EXPECT_GT(p.Percent, lastPercent);
            lastPercent = p.Percent;
        };
        batch.Execute();
        // Errors are listed in source order, whatever the number of workers.
        EXPECT_EQ(batch.ErrorCount, 3);
        ASSERT_EQ(batch.ErrorList.size(), 3);
        EXPECT_TRUE(batch.ErrorList[0].contains("file03.jpg")) << batch.ErrorList[0].toStdString();
        EXPECT_TRUE(batch.ErrorList[1].contains("file07.jpg"));
        EXPECT_TRUE(batch.ErrorList[2].contains("file10.jpg"));
        EXPECT_EQ(lastPercent, 100);
        // Twelve sources less three failures leaves nine results.
        ASSERT_EQ(batch.ResultList.size(), 9);
        // Numbers run 01..09 over the results only; sub-folders are mirrored.
        EXPECT_TRUE(batch.ResultList[0].endsWith("/out/01file00_web.jpg")) << batch.ResultList[0].toStdString();
        // The fourth result is file04 numbered 04, because the failed file03 took no number.
        EXPECT_TRUE(batch.ResultList[3].endsWith("/out/04file04_web.jpg")) << batch.ResultList[3].toStdString();
        // The last result, file11, lies in "sub" and so goes to "out/sub", numbered 09.
        EXPECT_TRUE(batch.ResultList[8].endsWith("/out/sub/09file11_web.jpg")) << batch.ResultList[8].toStdString();
        for (const QString& r : batch.ResultList)
            EXPECT_EQ(testsupport::InspectJpeg(testsupport::ReadFileBytes(r.toStdString())).Tables[0],
                      vantorel::BuildTable(true, {}, 61, false));
        for (int i = 0; i < m_files.size(); ++i)
            EXPECT_EQ(Hash(m_files[i]), m_hashes[i]) << m_files[i].toStdString(); // sources untouched
        // From the second run on, the result list must match the run with one worker fewer.
        if (!previous.isEmpty()) {
            EXPECT_EQ(batch.ResultList, previous); // the same run whatever the number of workers
        }
        previous = batch.ResultList;
    }
}

TEST_F(Batch, OverwritingSourcesReplacesThemWholeAndKeepsTheirDate) {
    QStringList good;
    for (int i = 0; i < 3; ++i) {
        const QString name = m_dir.filePath(QString("src/photo%1.jpg").arg(i));
        const auto jpeg = testsupport::CjpegCompress(testsupport::MakePicture(32, 24, testsupport::PictureKind::kPhotoLike, i),
                                                     "-quality 95", m_dir.path().toStdString());
        Write(name, QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<int>(jpeg.size())));
        good << name;
    }
    QList<QByteArray> before;
    for (const QString& f : good)
        before << Hash(f);
    vantorel::TBatchProcOptions o;
    // No destination folder is set, so each result is written beside its source.
    o.BatchFNContOrig = true; // next to each source, same name: the sources are replaced
    vantorel::Preferences prefs;
    prefs.KeepOrigDatetime = true;
    // The sources are back-dated 30 days so that a kept date can be told apart from the time of
    // the run.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    for (const QString& f : good) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TBatchProcess batch(good, o, prefs);
    batch.Jobs = 2;
    batch.Job.ProfileText = "LumCompressionLevel=71\r\n"; // quality 30, far from the sources' 95
    batch.Execute();
    EXPECT_EQ(batch.ErrorCount, 0);
    for (int i = 0; i < good.size(); ++i) {
        const QString& f = good[i];
        EXPECT_NE(Hash(f), before[i]) << f.toStdString() << " was not replaced";
        const auto info = testsupport::InspectJpeg(testsupport::ReadFileBytes(f.toStdString()));
        EXPECT_EQ(info.Components, 3);
        ASSERT_FALSE(info.Tables.empty());
        EXPECT_EQ(info.Tables[0], vantorel::BuildTable(true, {}, 30, false)) << f.toStdString();
        EXPECT_EQ(info.Tables[0][0], 28) << f.toStdString(); // 16 x 1.75 (scale 250 - 2.5 x 30)
        // A tolerance of one second allows for how coarsely the file system stores times.
        EXPECT_LE(std::abs(QFileInfo(f).lastModified().secsTo(old)), 1);
    }
    // No temporary files are left beside them.
    EXPECT_EQ(QDir(m_dir.filePath("src")).entryList(QDir::Files).size(), 6 + 3);
}

TEST_F(Batch, AResultNeverReplacesAnotherSourceOrAnEarlierResult) {
    // Without the original name every result is named by its number alone.
    Write(m_dir.filePath("src/1.jpg"), QByteArray());
    // Two good sources and the empty "1.jpg"; only the number forms each name.
    QStringList files = {m_files[0], m_files[1], m_dir.filePath("src/1.jpg")};
    vantorel::TBatchProcOptions o;
    o.BatchFNPrefType = 2;
    o.BatchFNPrefInitN = 1;
    o.BatchForceJpgExt = true;
    // With numbering from 1 and no original name, the first good source would become "src/1.jpg",
    // the empty source's own path.
    TBatchProcess batch(files, o, vantorel::Preferences{});
    batch.Execute();
    ASSERT_EQ(batch.ErrorCount, 3); // both results would be 1.jpg (a failure takes no number), and 1.jpg is empty
    EXPECT_TRUE(batch.ErrorList[0].contains("would replace another source")) << batch.ErrorList[0].toStdString();
    EXPECT_TRUE(batch.ErrorList[1].contains("would replace another source"));
    EXPECT_EQ(QFileInfo(m_dir.filePath("src/1.jpg")).size(), 0); // still the source it was

    // Two sources whose results share a name: the second never replaces the first.
    QFile::copy(m_files[0], m_dir.filePath("src/file00.BMP"));
    // "file00.bmp" and "file00.BMP" are different sources that map to the same result name.
    TBatchProcess twice({m_files[0], m_dir.filePath("src/file00.BMP")}, Options(), vantorel::Preferences{});
    // Without the number prefix both results would be "out/file00_web.jpg", so the second one must
    // fail.
    twice.Options.BatchFNPrefType = 0;
    twice.Execute();
    ASSERT_EQ(twice.ErrorCount, 1) << twice.ResultList.join(" ").toStdString();
    EXPECT_TRUE(twice.ErrorList[0].contains("already written")) << twice.ErrorList[0].toStdString();
}

} // namespace
