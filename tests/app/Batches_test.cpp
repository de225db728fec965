// Batches from the main window: a run from the dialog with its log, the progress window and the
// close query, the interactive batch, and the "." start.
#include "BatchRun.h"
#include "LoopbackService.h"
#include "MainFormFixture.h"
#include "TBatchProgressForm.h"
#include "TJPEGImage.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class Batches : public MainForm {
protected:
    // A profile file with fixed levels.
    QString WriteProfile(const QString& name) {
        TJPEGImage engine;
        engine.Settings().LumCompressionLevel = 60;
        engine.Settings().ChromCompressionLevel = 60;
        const QString file = Path(name);
        engine.SaveProfileText(file.toStdString());
        return file;
    }
    vantorel::TBatchProcOptions Options(int mode, const QString& dest) {
        vantorel::TBatchProcOptions o;
        o.BatchProfile = WriteProfile("batch.jcp");
        o.BatchDestFolder = dest;
        o.BatchFNContOrig = true;
        o.BatchFNPrefType = 2;
        o.BatchFNPrefInitN = 1;
        o.BatchFNLeadZeroes = true;
        o.BatchFNLeadZeroesN = 3;
        o.BatchUIMode = static_cast<std::uint8_t>(mode);
        return o;
    }
    bool WaitForBatches() {
        return WaitFor([this] { return m_form->Batches().empty(); }, 120000);
    }
    // Files of a folder (recursively), relative names, sorted.
    static QStringList FilesIn(const QString& folder) {
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }
};

TEST_F(Batches, TwelveFilesThreeBrokenFromTheDialog) {
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("in/p%1.jpg").arg(i, 2, 10, QChar('0'));
        ASSERT_TRUE(QDir().mkpath(Path("in")));
        if (i == 3) { // not a picture
            QFile text(Path(name));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("no picture here\n");
        } else if (i == 7) { // empty
            QFile(Path(name)).open(QIODevice::WriteOnly);
        } else if (i == 5) { // cut short: done, with its warning in the log
            QFile cut(WriteJpeg(name, 160, 120));
            ASSERT_TRUE(cut.resize(cut.size() * 2 / 3));
        } else {
            WriteJpeg(name, 160, 120);
        }
        files << Path(name);
    }
    files << Path("in/gone.jpg"); // chosen, then deleted before the run
    files.removeAt(10);           // twelve in all
    m_dialogs->BatchFiles = files;
    m_dialogs->BatchBase = Path("in");
    m_dialogs->BatchAnswer = Options(1, Path("out/"));
    const auto before = testsupport::ReadFileBytes(files[0].toStdString());
    m_form->Action("FileBatchProcAction")->trigger();
    EXPECT_EQ(m_dialogs->BatchModes, 4);
    EXPECT_EQ(m_dialogs->BatchSource, Path("in"));
    ASSERT_TRUE(WaitForBatches());
    ASSERT_EQ(m_dialogs->Logs.size(), 1u);
    const auto& log = m_dialogs->Logs[0];
    EXPECT_EQ(log.Errors, 3);
    EXPECT_EQ(log.Files, 12);
    ASSERT_EQ(log.Lines.size(), 5) << log.Lines.join("|\n").toStdString(); // the cut file warns twice
    EXPECT_TRUE(log.Lines[0].startsWith(Path("in/p03.jpg"))) << log.Lines[0].toStdString();
    EXPECT_TRUE(log.Lines[1].startsWith(Path("in/p07.jpg"))) << log.Lines[1].toStdString();
    EXPECT_TRUE(log.Lines[2].startsWith(Path("in/gone.jpg"))) << log.Lines[2].toStdString();
    EXPECT_TRUE(log.Lines[3].startsWith(Path("in/p05.jpg") + ": warning: Premature end of JPEG file"))
        << log.Lines[3].toStdString();
    // Nine results numbered in list order; failed files take no number; nothing else is left.
    EXPECT_EQ(FilesIn(Path("out")), QStringList({"001p00.jpg", "002p01.jpg", "003p02.jpg", "004p04.jpg", "005p05.jpg",
                                                 "006p06.jpg", "007p08.jpg", "008p09.jpg", "009p11.jpg"}));
    EXPECT_EQ(testsupport::ReadFileBytes(files[0].toStdString()), before);
    // The options are remembered for the next batch.
    EXPECT_EQ(m_form->BatchOptions().BatchDestFolder, Path("out/"));
    EXPECT_EQ(m_form->BatchOptions().BatchFNPrefType, 2);
}

// A destination that cannot be created, a profile that cannot be read: a line for each file naming
// the reason, and nothing written.
TEST_F(Batches, WhatCannotBeUsedIsNamedForEachFile) {
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile broken(Path("broken.jcp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[ Main ]\r\nLumCompressionLevel=not a number\r\n");
    broken.close();
    const QStringList files = {WriteJpeg("a.jpg", 96, 64), WriteJpeg("b.jpg", 96, 64)};
    const struct {
        const char* Dest;
        const char* Profile; // empty: the batch's usual profile
        const char* Named;
    } cases[] = {{"blocker/out/", "", "blocker/out"}, {"out/", "broken.jcp", "not a number"}};
    for (const auto& c : cases) {
        m_dialogs->Logs.clear();
        auto options = Options(1, Path(c.Dest));
        if (*c.Profile)
            options.BatchProfile = Path(c.Profile);
        m_form->StartBatch(files, options);
        ASSERT_TRUE(WaitForBatches());
        ASSERT_EQ(m_dialogs->Logs.size(), 1u);
        EXPECT_EQ(m_dialogs->Logs[0].Errors, 2) << c.Named;
        for (const QString& line : m_dialogs->Logs[0].Lines)
            EXPECT_TRUE(line.contains(c.Named)) << line.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path(c.Dest) + "a.jpg"));
    }
    for (const QString& name : FilesIn(m_dir.path()))
        EXPECT_FALSE(name.contains(".vantorel-")) << name.toStdString(); // no temporary file left
}

// With a progress window, closing the main window asks it: No keeps everything running, Yes stops
// the batch and the main window closes once the run has ended.
TEST_F(Batches, ClosingTheMainWindowDuringABatch) {
    const QString one = WriteJpeg("big.jpg", 1024, 768);
    QStringList files;
    for (int i = 0; i < 60; ++i) {
        const QString copy = Path(QString("copy%1.jpg").arg(i));
        ASSERT_TRUE(QFile::copy(one, copy));
        files << copy;
    }
    m_form->StartBatch(files, Options(0, Path("out/")));
    ASSERT_EQ(m_form->Batches().size(), 1u);
    vantorel::BatchRun& run = *m_form->Batches().front();
    ASSERT_NE(run.ProgressForm(), nullptr);
    EXPECT_TRUE(run.ProgressForm()->isVisible());
    EXPECT_EQ(run.ProgressForm()->windowTitle(), "Batch Processing...");

    m_dialogs->QuestionAnswer = vantorel::kInfoNo;
    EXPECT_FALSE(m_form->close());
    EXPECT_EQ(m_dialogs->LastQuestion, "Stop the batch processing?");
    EXPECT_EQ(m_form->Batches().size(), 1u);
    EXPECT_TRUE(run.Running());

    m_dialogs->QuestionAnswer = vantorel::kInfoYes;
    EXPECT_TRUE(m_form->close());
    EXPECT_TRUE(m_form->Batches().empty());
    // Stopped early: fewer results than files, each of them whole.
    const QStringList written = FilesIn(Path("out"));
    EXPECT_LT(written.size(), 60);
    for (const QString& name : written) {
        EXPECT_TRUE(name.endsWith(".jpg")) << name.toStdString(); // no temporary file left
        EXPECT_EQ(testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Path("out/" + name).toStdString())).size(),
                  QSize(1024, 768));
    }
}

TEST_F(Batches, InteractiveNextSkipAndStop) {
    const QStringList files = {WriteJpeg("i1.jpg", 200, 150), WriteJpeg("i2.jpg", 200, 150),
                               WriteJpeg("i3.jpg", 200, 150), WriteJpeg("i4.jpg", 200, 150)};
    m_form->StartBatch(files, Options(3, Path("out/")));
    ASSERT_TRUE(m_form->InteractiveBatchOn());
    vantorel::TImageForm* first = m_form->ActiveImage();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Settled(first));
    m_form->IdleHandler();
    EXPECT_EQ(first->Document().FileName(), files[0]);
    // The profile of the batch is the picture's.
    EXPECT_EQ(first->Document().Engine().Settings().LumCompressionLevel, 60);
    EXPECT_TRUE(m_form->Action("FileIBPNextAction")->isVisible());
    EXPECT_TRUE(m_form->Action("FileIBPNextAction")->isEnabled());
    EXPECT_FALSE(m_form->Action("FileOpenAction")->isVisible());
    EXPECT_FALSE(m_form->Action("FileSaveAction")->isEnabled());
    EXPECT_FALSE(m_form->Action("FileBatchProcAction")->isEnabled());
    EXPECT_FALSE(m_form->ComprPanel().CommonProfileBtn().isEnabled());

    m_form->Action("FileIBPNextAction")->trigger(); // saved as 001i1.jpg, i2 opens
    vantorel::TImageForm* second = m_form->ActiveImage();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Settled(second));
    EXPECT_EQ(second->Document().FileName(), files[1]);
    m_form->Action("FileIBPSkipAction")->trigger(); // i2 closes unsaved, i3 opens
    vantorel::TImageForm* third = m_form->ActiveImage();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(Settled(third));
    EXPECT_EQ(third->Document().FileName(), files[2]);
    m_form->Action("FileIBPNextAction")->trigger(); // 002i3.jpg, i4 opens
    ASSERT_NE(m_form->ActiveImage(), nullptr);
    ASSERT_TRUE(Settled(m_form->ActiveImage()));
    m_form->Action("FileIBPStopAction")->trigger();
    EXPECT_FALSE(m_form->InteractiveBatchOn());
    m_form->IdleHandler();
    EXPECT_EQ(m_form->ImageWindows().size(), 1); // i4 stays open as an ordinary window
    EXPECT_FALSE(m_form->Action("FileIBPNextAction")->isVisible());
    EXPECT_TRUE(m_form->Action("FileOpenAction")->isVisible());
    EXPECT_TRUE(m_form->Action("FileBatchProcAction")->isEnabled());
    EXPECT_TRUE(m_form->ComprPanel().CommonProfileBtn().isEnabled());
    EXPECT_EQ(FilesIn(Path("out")), QStringList({"001i1.jpg", "002i3.jpg"}));
    // Done are the two saved: the skipped one and the one the Stop left are not.
    ASSERT_EQ(m_dialogs->Logs.size(), 1u);
    EXPECT_EQ(m_dialogs->Logs[0].Errors, 0);
    EXPECT_EQ(m_dialogs->Logs[0].Processed, 2);
    EXPECT_EQ(m_dialogs->Logs[0].Files, 4);
}

// "vantorel . a.jpg b.png folder": the named files, without the dialog of files; two modes offered.
TEST_F(Batches, TheDotStartRunsTheNamedFiles) {
    const QString a = WriteJpeg("a.jpg", 120, 90);
    QImage png(64, 48, QImage::Format_RGB32);
    png.fill(Qt::darkCyan);
    ASSERT_TRUE(png.save(Path("b.png")));
    ASSERT_TRUE(QDir().mkpath(Path("folder")));
    auto options = Options(3, Path("dot/")); // a mode the "." start does not offer falls back
    options.BatchFNPrefType = 0;
    m_dialogs->BatchAnswer = options;
    EXPECT_EQ(m_form->RunDotBatch({".", a, Path("b.png"), Path("folder")}), 0);
    EXPECT_EQ(m_dialogs->BatchModes, 2);
    EXPECT_TRUE(m_dialogs->OpenFolderAsked.isEmpty());
    EXPECT_EQ(FilesIn(Path("dot")), QStringList({"a.jpg", "b.jpg"}));
    ASSERT_EQ(m_dialogs->Logs.size(), 1u);
    EXPECT_EQ(m_dialogs->Logs[0].Errors, 0);
    EXPECT_EQ(m_dialogs->Logs[0].Files, 2);

    // Only a folder named: the file dialog opens there.
    m_dialogs->BatchFiles.clear();
    EXPECT_EQ(m_form->RunDotBatch({".", Path("folder")}), 0);
    EXPECT_EQ(m_dialogs->OpenFolderAsked, Path("folder"));
}

// A batch to the web: the gallery is chosen first, each result is uploaded (the first upload's
// gallery takes the rest), the log lists the links, and no file is written beside the sources.
TEST_F(Batches, ABatchToTheWebLogsALinkPerFile) {
    Service service;
    service.uploadAnswer = "OK!\r\nURL=http://share.example/1/abcdefgh_ctr.htm\r\npid=gal12345\r\n";
    const QString base = "http://127.0.0.1:" + QString::number(service.port);
    m_store->WriteText("SharingBaseAddress", base);
    m_store->WriteText("HostingBaseAddress", base);
    const QStringList files = {WriteJpeg("w1.jpg", 96, 64), WriteJpeg("w2.jpg", 96, 64), WriteJpeg("w3.jpg", 96, 64)};
    m_dialogs->BatchFiles = files;
    m_dialogs->BatchBase = m_dir.path();
    auto options = Options(1, {});
    options.BatchToWeb = true;
    m_dialogs->BatchAnswer = options;
    m_dialogs->WebGalleryAnswer = std::pair{QString(), QString()}; // a new user: the first upload makes the account
    m_form->Action("FileBatchProcAction")->trigger();
    EXPECT_EQ(m_dialogs->WebGalleryAsked, 1);
    ASSERT_TRUE(WaitForBatches());
    ASSERT_EQ(m_dialogs->Logs.size(), 1u);
    const auto& log = m_dialogs->Logs[0];
    EXPECT_EQ(log.Errors, 0) << log.Lines.join("\n").toStdString();
    ASSERT_EQ(log.Lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log.Lines[i], files[i] + " --> http://share.example/1/abcdefgh_ctr.htm");
    EXPECT_EQ(service.pid, "gal12345"); // the last upload went into the first one's gallery
    EXPECT_EQ(service.uid, "abcdefgh");
    EXPECT_EQ(m_form->Prefs().SharingUserID, "abcdefgh");
    EXPECT_EQ(FilesIn(m_dir.path()).filter(QRegularExpression("^w\\d")), QStringList({"w1.jpg", "w2.jpg", "w3.jpg"}));
}

TEST_F(Batches, SaveToWebSendsTheResultFile) {
    vantorel::TImageForm* f = OpenThroughDialog(WriteJpeg("web.jpg", 160, 120));
    ASSERT_NE(f, nullptr);
    m_form->IdleHandler();
    ASSERT_TRUE(m_form->Action("FileSaveToWebAction")->isEnabled());
    m_dialogs->WebNewId = "zyxwvuts";
    m_form->Action("FileSaveToWebAction")->trigger();
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    f->Document().Engine().SaveToStream(expected);
    EXPECT_EQ(m_dialogs->WebPicture, expected.data());
    EXPECT_FALSE(m_dialogs->WebPicture.isEmpty());
    EXPECT_EQ(m_form->Prefs().SharingUserID, "zyxwvuts");
}

} // namespace
