// Work stays bounded and results land where they should, whatever the command line, the profile
// or the files say: huge resize targets, FIFOs in place of files, name parts that would lead out of
// the output folder, number switches out of range, reports that cannot be written.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;

class BoundedWork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"src", "out"})
            QDir(m_dir.path()).mkpath(folder);
        testsupport::MakePicture(40, 30, testsupport::PictureKind::kPhotoLike).save(m_dir.filePath("src/a.png"));
        testsupport::MakePicture(40, 30, testsupport::PictureKind::kNoise).save(m_dir.filePath("src/b.png"));
        const std::string profile = "LumCompressionLevel=40\r\n";
        testsupport::WriteTempFile(Path(""), "p.jcp", std::vector<std::uint8_t>(profile.begin(), profile.end()));
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    }
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Runs a command in the test's folder, ended after 20 s if it hangs.
    int Run(const std::string& command, std::string* out) const {
        return RunCommand("cd '" + m_dir.path().toStdString() + "' && VANTOREL_SETTINGS=settings.ini timeout 20 " +
                              command,
                          out);
    }
    std::string Report() const {
        const auto bytes = ReadFileBytes(Path("r.txt"));
        return std::string(bytes.begin(), bytes.end());
    }
    QTemporaryDir m_dir;
};

TEST_F(BoundedWork, TheCommandLineToolRefusesWhatItCannotDoSafely) {
    testsupport::WriteTempFile(Path("src"), "empty.jpg", {});
    std::vector<std::pair<int, std::string>> comments(200000, {0xFE, "x"});
    testsupport::WriteTempFile(
        Path("src"), "comments.jpg",
        testsupport::InsertSegments(testsupport::CjpegCompress(testsupport::MakePicture(16, 16,
                                                                                        testsupport::PictureKind::kGradient),
                                                               "", m_dir.path().toStdString()),
                                    comments));
    // 121 megapixels, within the program's limit but beyond what GraphicsMagick may hold in memory
    // for the formats it reads (PNG, TIFF and PNM are read straight into the picture's rows).
    std::string made;
    ASSERT_EQ(RunCommand("gm convert -size 11000x11000 xc:gray '" + Path("src/big.gif") + "'", &made), 0) << made;
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"-o out src/big.gif", 1, "src/big.gif: cannot read picture: the picture is too large to read (11000 x 11000"},
        {"--set NumModifiers=1 --set ModifyType1=0 --set ResamplingWidth=60000 --set ResamplingHeight=60000 -o out "
         "src/a.png",
         1, "the resized picture would be too large (60000 x 60000 pixels"},
        {"--profile fifo -o out src/a.png", 2, "fifo: cannot open profile: not a regular file"},
        {"--prefix ../../x_ -o out src/a.png", 2, "--prefix cannot contain '/'"},
        {"--suffix /x -o out src/a.png", 2, "--suffix cannot contain '/'"},
        {"-o out src/empty.jpg", 1, "src/empty.jpg: empty file"},
        {"-o out src/comments.jpg", 1, "Too many segments in the JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(Run(VANTOREL_CLI " " + c.args, &out), c.status) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_TRUE(QDir(m_dir.filePath("out")).entryList(QDir::Files).isEmpty());
    // A FIFO as the settings file is left alone: the run starts from the defaults.
    std::string out;
    EXPECT_EQ(RunCommand("cd '" + m_dir.path().toStdString() + "' && VANTOREL_SETTINGS=fifo timeout 20 " VANTOREL_CLI
                         " -o out src/a.png",
                         &out),
              0)
        << out;
}

TEST_F(BoundedWork, TheCommandLineBatchChecksItsSwitchesAndItsReport) {
    struct Case {
        std::vector<std::string> args; // after "/cmdlineproc"
        const char* report;            // expected in the report
    };
    const Case cases[] = {
        {{"r.txt", "p.jcp", "src/*.png", "out", "/textprefix=../../x_"}, "/textprefix cannot contain '/'"},
        {{"r.txt", "p.jcp", "src/*.png", "out", "/lz=999"}, "/lz is not a number from 0 to 255"},
        {{"r.txt", "p.jcp", "src/*.png", "out", "/numprefix=99999999999"}, "/numprefix is not a number"},
        {{"r.txt", "fifo", "src/*.png", "out"}, "File not exists : fifo"},
        // The numbers end at the largest one: the second file gets no number instead of a negative one.
        {{"r.txt", "p.jcp", "src/*.png", "out", "/numsuffix=2147483647", "/nofn"}, "no file number is left"},
    };
    for (const Case& c : cases) {
        std::string command = VANTOREL_APP " /cmdlineproc";
        for (const std::string& a : c.args)
            command += " '" + a + "'";
        SCOPED_TRACE(command);
        std::string out;
        QFile::remove(m_dir.filePath("r.txt"));
        EXPECT_EQ(Run(command, &out), 0) << out;
        EXPECT_EQ(Report().rfind("Error(s):\r\n", 0), 0u) << Report();
        EXPECT_NE(Report().find(c.report), std::string::npos) << Report();
    }
    EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::Files), QStringList{"2147483647.jpg"});
    EXPECT_FALSE(QFile::exists(m_dir.filePath("../x_a.jpg")));

    // A report that cannot be written is said on standard error, with a failing status.
    for (const char* report : {"fifo", "/dev/full"}) {
        SCOPED_TRACE(report);
        std::string out;
        EXPECT_EQ(Run(std::string(VANTOREL_APP " /cmdlineproc ") + report + " p.jcp 'src/*.png' out", &out), 1) << out;
        EXPECT_NE(out.find("cannot create the report file"), std::string::npos) << out;
    }

    // A mask without a folder is a mask of the current folder.
    std::string out;
    QDir(m_dir.filePath("out")).removeRecursively();
    QDir(m_dir.path()).mkdir("out");
    EXPECT_EQ(RunCommand("cd '" + m_dir.filePath("src").toStdString() + "' && VANTOREL_SETTINGS=../settings.ini " +
                             VANTOREL_APP + " /cmdlineproc ../r.txt ../p.jcp '*.png' ../out",
                         &out),
              0)
        << out;
    EXPECT_EQ(Report(), "OK!\r\n");
    EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg"}));
}

TEST_F(BoundedWork, SetLinesAreTodaysProfileLines) {
    // Kind 7 is the rotation today (version 3 profiles numbered the crop so): the picture turns.
    std::string out;
    ASSERT_EQ(Run(VANTOREL_CLI " --set NumModifiers=1 --set ModifyType1=7 --set Value1_1=1 -o out src/a.png", &out), 0)
        << out;
    const testsupport::JpegInfo info = testsupport::InspectJpeg(ReadFileBytes(Path("out/a.jpg")));
    EXPECT_EQ(info.Width, 30);
    EXPECT_EQ(info.Height, 40);
}

TEST_F(BoundedWork, KeepingEverythingWritesOneJfifSegment) {
    const auto jpeg = testsupport::CjpegCompress(testsupport::MakePicture(32, 24, testsupport::PictureKind::kPhotoLike),
                                                 "-quality 90", m_dir.path().toStdString());
    testsupport::WriteTempFile(Path("src"), "j.jpg", jpeg);
    for (const char* mode : {"free", "lossless"}) {
        SCOPED_TRACE(mode);
        std::string out;
        ASSERT_EQ(Run(std::string(VANTOREL_CLI " --overwrite --keep all --mode ") + mode + " -o out src/j.jpg", &out), 0)
            << out;
        int jfif = 0;
        for (const auto& [code, payload] : testsupport::InspectJpeg(ReadFileBytes(Path("out/j.jpg"))).Segments)
            jfif += code == 0xE0 && payload.rfind(std::string("JFIF\0", 5), 0) == 0;
        EXPECT_EQ(jfif, 1);
    }
}

TEST_F(BoundedWork, TheOriginalModeWorksOnEveryJpegSource) {
    const std::string ppm = Path("p.ppm");
    ASSERT_TRUE(testsupport::MakePicture(48, 32, testsupport::PictureKind::kPhotoLike).save(QString::fromStdString(ppm)));
    struct Case {
        const char* name;
        std::string command; // writes the source
    };
    const Case cases[] = {
        {"one table", "cjpeg -quality 60 -qslots 0,0,0 '" + ppm + "' > src/one.jpg"},
        {"rgb", "cjpeg -quality 60 -rgb '" + ppm + "' > src/rgb.jpg"},
        {"cmyk", "gm convert '" + ppm + "' -colorspace CMYK -quality 60 src/cmyk.jpg"},
        {"two tables", "cjpeg -quality 60 '" + ppm + "' > src/two.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(RunCommand("cd '" + m_dir.path().toStdString() + "' && " + c.command, &out), 0) << out;
        const std::string name = c.command.substr(c.command.rfind("src/"));
        const testsupport::JpegInfo source = testsupport::InspectJpeg(ReadFileBytes(Path(name)));
        ASSERT_EQ(Run(VANTOREL_CLI " --overwrite --mode original -o out " + name, &out), 0) << out;
        const testsupport::JpegInfo result =
            testsupport::InspectJpeg(ReadFileBytes(Path("out/" + name.substr(4))));
        ASSERT_GE(result.Tables.size(), 2u);
        // Luma with the first component's table, chroma with the second's.
        EXPECT_EQ(result.Tables[0], source.Tables[static_cast<std::size_t>(source.QuantSlot[0])]);
        EXPECT_EQ(result.Tables[1], source.Tables[static_cast<std::size_t>(source.QuantSlot[1])]);
    }
}

TEST_F(BoundedWork, NothingOfAFolderIsLeftOutUnsaid) {
    // A Latin-1 name, as old cameras and archives write them: not valid UTF-8.
    const auto png = ReadFileBytes(Path("src/a.png"));
    const std::string latin1 = Path("src") + "/caf\xE9.png";
    FILE* file = std::fopen(latin1.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
    std::string out;
    EXPECT_EQ(Run(VANTOREL_CLI " -o out src", &out), 1) << out;
    EXPECT_NE(out.find("src/caf\\xE9.png: the name is not valid UTF-8"), std::string::npos) << out;
    EXPECT_NE(out.find("2 processed, 1 failed"), std::string::npos) << out;
    ASSERT_EQ(Run(VANTOREL_APP " /cmdlineproc r.txt p.jcp 'src/*.png' out", &out), 0) << out;
    EXPECT_NE(Report().find("caf\\xE9.png: the name is not valid UTF-8"), std::string::npos) << Report();

    // A sub-folder that cannot be read gets its line (root reads every folder: not checkable there).
    if (::geteuid() == 0)
        return;
    QDir(m_dir.path()).mkpath("src/locked");
    ::chmod(Path("src/locked").c_str(), 0);
    EXPECT_EQ(Run(VANTOREL_CLI " --recursive -o out src", &out), 1) << out;
    EXPECT_NE(out.find("cannot read the folder"), std::string::npos) << out;
    ::chmod(Path("src/locked").c_str(), 0700);
}

} // namespace
