// vantorel-cli end to end: options, results, error lines and exit codes.
#include "Bitmap24.h"
#include "ProfileText.h"
#include "TJPEGImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using testsupport::RunCommand;

namespace {

// Fixture shared by every test below: each test gets its own QTemporaryDir holding an empty "out"
// folder, a 120 × 80 photo-like photo.png and a 64 × 64 gradient grad.bmp. The tests treat exit
// code 0 as every file done, 1 as the run finished with some files failed, and 2 as the command
// line or profile rejected before any file.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test before its body, so no test runs without its
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        // The CLI refuses an output folder that does not exist, so "out" must be made before any
        // run that names it.
        QDir(m_dir.path()).mkdir("out");
        testsupport::MakePicture(120, 80, testsupport::PictureKind::kPhotoLike)
            .save(QString::fromStdString(Path("photo.png")));
        testsupport::MakePicture(64, 64, testsupport::PictureKind::kGradient)
            .save(QString::fromStdString(Path("grad.bmp")));
    }
    // Names with a slash, such as "out/photo.jpg", reach into subfolders of the temporary
    // directory.
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // The arguments reach the shell as one string, so callers wrap each path in single quotes to
    // keep spaces in temporary paths together.
    int Run(const std::string& args, std::string* output) const {
        return RunCommand(std::string(VANTOREL_CLI) + " " + args, output);
    }
    QTemporaryDir m_dir;
};

TEST_F(Cli, HelpDescribesEveryOption) {
    std::string out;
    EXPECT_EQ(Run("--help", &out), 0);
    // Each option name only has to occur somewhere in the help text; the streamed message names
    // the option that is missing.
    for (const char* option : {"--profile", "--set", "-o", "--help"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
}

TEST_F(Cli, WritesOneResultPerInputWithTheSetValues) {
    std::string out;
    // The escaped double quotes keep "Comments=made by the test" as one argument despite its
    // spaces.
    ASSERT_EQ(Run("--set LumCompressionLevel=30 --set ProgressiveEncoding=1 --set RestartInterval=4 --set "
                  "\"Comments=made by the test\" -o '" +
                      Path("out") + "' '" + Path("photo.png") + "' '" + Path("grad.bmp") + "'",
                  &out),
              0)
        << out;
    // A result line names the source, then " -> "; the byte count follows somewhere in the same
    // output.
    EXPECT_NE(out.find("photo.png -> "), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes "), std::string::npos);
    // The result takes the source's base name with ".jpg" in the -o folder: photo.png gives
    // out/photo.jpg.
    const auto bytes = testsupport::ReadFileBytes(Path("out/photo.jpg"));
    const testsupport::JpegInfo info = testsupport::InspectJpeg(bytes);
    EXPECT_EQ(info.Width, 120);
    EXPECT_TRUE(info.Progressive);
    EXPECT_EQ(info.RestartInterval, 4u); // the part a --set key belongs to is switched on
    EXPECT_EQ(info.Tables[0], vantorel::BuildTable(true, {}, 71, false)); // level 30 = quality 71
    // 0xFE is the JPEG comment marker, so the --set comment must be the last segment read before
    // the picture data.
    EXPECT_EQ(info.Segments.back(), (std::pair<int, std::string>{0xFE, "made by the test"}));
    EXPECT_FALSE(testsupport::ReadFileBytes(Path("out/grad.jpg")).empty());
    // Reusing `out` here discards the CLI output; djpeg only has to decode the result without
    // error. The folder count that follows expects exactly photo.jpg and grad.jpg.
    EXPECT_EQ(RunCommand("djpeg -outfile /dev/null '" + Path("out/photo.jpg") + "'", &out), 0) << out;
    // No temporary files are left behind.
    EXPECT_EQ(QDir(QString::fromStdString(Path("out"))).entryList(QDir::Files).size(), 2);
}

TEST_F(Cli, AppliesAProfileFileAndLetsSetWin) {
    QFile profile(QString::fromStdString(Path("p.jcp")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    // The profile is written with a "[ Main ]" section and CRLF line endings, so reading it must
    // accept both.
    profile.write("[ Main ]\r\nLumCompressionLevel=90\r\nChromCompressionLevel=90\r\nGrayscale=1\r\n");
    profile.close();
    std::string out;
    // The profile sets ChromCompressionLevel=90 and --set sets it to 10; the expected table below
    // is built from 11, not from the profile's 90.
    ASSERT_EQ(Run("--profile '" + Path("p.jcp") + "' --set ChromCompressionLevel=10 -o '" + Path("out") + "' '" +
                      Path("photo.png") + "'",
                  &out),
              0)
        << out;
    const testsupport::JpegInfo info = testsupport::InspectJpeg(testsupport::ReadFileBytes(Path("out/photo.jpg")));
    // One component shows the profile's Grayscale=1 reached the encoder, since photo.png is in
    // colour.
    EXPECT_EQ(info.Components, 1);
    EXPECT_EQ(info.Tables[0], vantorel::BuildTable(true, {}, 11, false));
}

TEST_F(Cli, FailedFilesGetAnErrorLineAndTheRunGoesOn) {
    QFile text(QString::fromStdString(Path("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture");
    text.close();
    // photo.bmp would also produce out/photo.jpg, clashing with photo.png's result in the same
    // run.
    testsupport::MakePicture(10, 10, testsupport::PictureKind::kNoise)
        .save(QString::fromStdString(Path("photo.bmp"))); // also photo.jpg
    std::string out;
    // Exit code 1: failed files do not stop the run, but any failure shows in the status.
    EXPECT_EQ(Run("-o '" + Path("out") + "' '" + Path("notes.png") + "' '" + Path("missing.png") + "' '" +
                      Path("photo.png") + "' '" + Path("photo.bmp") + "'",
                  &out),
              1);
    EXPECT_NE(out.find("notes.png: cannot read picture"), std::string::npos) << out;
    EXPECT_NE(out.find("missing.png: no such file"), std::string::npos) << out;
    EXPECT_NE(out.find("photo.bmp: its result"), std::string::npos) << out; // would replace photo.png's result
    // Only photo.png succeeds; notes.png, missing.png and photo.bmp make the 3 failures.
    EXPECT_NE(out.find("1 processed, 3 failed"), std::string::npos) << out;
    EXPECT_NE(out.find("photo.png -> "), std::string::npos) << out;
    // A source that cannot be read leaves no result file behind.
    EXPECT_TRUE(testsupport::ReadFileBytes(Path("out/notes.jpg")).empty());
    const auto result = testsupport::ReadFileBytes(Path("out/photo.jpg"));
    // photo.bmp is 10 wide, so a width of 120 shows the clash did not overwrite the first result.
    EXPECT_EQ(testsupport::InspectJpeg(result).Width, 120); // photo.png's, not photo.bmp's
}

TEST_F(Cli, BadCommandLinesAndProfilesStopBeforeAnyFile) {
    struct Case {
        std::string args;
        std::string message;
    };
    // Several cases name x.png, which does not exist: the option error must come first, so no file
    // error ever appears. The first case puts a valid --set before the bad one, so an earlier good
    // value does not hide a later bad one.
    const Case cases[] = {
        {"--set LumCompressionLevel=40 --set FilterRadius=abc -o '" + Path("out") + "' '" + Path("photo.png") + "'",
         "'abc' is not a valid integer value (the value of FilterRadius)"},
        {"--set LumCompressionLevel -o '" + Path("out") + "' x.png", "--set needs Key=Value"},
        // A misspelt key changed nothing and went unnoticed.
        {"--set LumCompresionLevel=90 -o '" + Path("out") + "' '" + Path("photo.png") + "'",
         "--set LumCompresionLevel: no profile value of that name is read"},
        {"--profile '" + Path("none.jcp") + "' -o '" + Path("out") + "' '" + Path("photo.png") + "'", "none.jcp"},
        {"-o '" + Path("nowhere") + "' '" + Path("photo.png") + "'", "output folder does not exist"},
        {"--no-name '" + Path("photo.png") + "'", "--no-name needs"},
        {"--keep exif,thumbs -o '" + Path("out") + "' x.png", "--keep takes"},
        {"--jobs many '" + Path("photo.png") + "'", "--jobs needs a whole number"},
        {"--frobnicate", "unknown option"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Every case must exit with 2, and the message must appear in the captured output.
        EXPECT_EQ(Run(c.args, &out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // "out" starts empty, so any case that processed photo.png before failing would leave this
    // file.
    EXPECT_TRUE(testsupport::ReadFileBytes(Path("out/photo.jpg")).empty());
}

} // namespace

namespace {

TEST_F(Cli, JpegSourcesTargetsModesAndOrientation) {
    // A JPEG source stored sideways (EXIF orientation 6), 64 x 48 as stored.
    const std::string jpeg = Path("sideways.jpg");
    // The source is 64 wide and 48 high as stored; with orientation 6 set below, an upright result
    // is 48 × 64.
    const auto bytes =
        testsupport::CjpegCompress(testsupport::MakePicture(64, 48, testsupport::PictureKind::kPhotoLike),
                                   "-quality 92 -sample 1x1", m_dir.path().toStdString());
    testsupport::WriteTempFile(m_dir.path().toStdString(), "sideways.jpg", bytes);
    std::string out;
    // -overwrite_original makes exiftool change the file in place instead of leaving a backup copy
    // beside it; "#=" writes the numeric tag value.
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 '" + jpeg + "'", &out), 0) << out;

    struct Case {
        std::string args;
        int width, height;
        const char* line; // expected in the output
    };
    // Only --no-auto-rotate keeps the stored 64 × 48. The target modes print pass counts: " pass"
    // also matches " passes", so the ratio case accepts one pass or several.
    const Case cases[] = {
        {"", 48, 64, "sideways.jpg -> "},                 // turned upright
        {"--no-auto-rotate", 64, 48, "sideways.jpg -> "}, // kept as stored
        {"--mode lossless", 48, 64, "sideways.jpg -> "},
        {"--mode original", 48, 64, "sideways.jpg -> "},
        {"--target-size 2", 48, 64, " passes"},
        {"--target-ratio 30", 48, 64, " pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Every case writes the same out/sideways.jpg, and --overwrite is passed with each of
        // them.
        ASSERT_EQ(Run(c.args + " --overwrite -o '" + Path("out") + "' '" + jpeg + "'", &out), 0) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        const testsupport::JpegInfo info =
            testsupport::InspectJpeg(testsupport::ReadFileBytes(Path("out/sideways.jpg")));
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
    }
    // Original keeps the source's tables (turning a picture sideways transposes them, so keep it as stored).
    ASSERT_EQ(Run("--mode original --no-auto-rotate --overwrite -o '" + Path("out") + "' '" + jpeg + "'", &out), 0);
    EXPECT_EQ(testsupport::InspectJpeg(testsupport::ReadFileBytes(Path("out/sideways.jpg"))).Tables,
              testsupport::InspectJpeg(bytes).Tables);

    // The Lossless mode needs a JPEG source: a PNG falls back to Original with a warning.
    ASSERT_EQ(Run("--mode lossless --overwrite -o '" + Path("out") + "' '" + Path("photo.png") + "'", &out), 0);
    EXPECT_NE(out.find("warning: the Lossless mode needs a JPEG source"), std::string::npos) << out;
    // A size target is not pursued outside the Free mode, and the line says so.
    for (const char* mode : {"lossless", "original"}) {
        ASSERT_EQ(
            Run(std::string("--mode ") + mode + " --target-size 5 --overwrite -o '" + Path("out") + "' '" + jpeg + "'",
                &out),
            0);
        EXPECT_NE(out.find("warning: a size or ratio target needs the Free mode"), std::string::npos) << out;
    }

    // Each of these is rejected before any file: a zero size, a ratio that is not a number, an
    // unknown mode, and a size and a ratio target together.
    for (const std::string bad :
         {"--target-size 0", "--target-ratio x", "--mode fast", "--target-size 5 --target-ratio 9"}) {
        EXPECT_EQ(Run(bad + " --overwrite -o '" + Path("out") + "' '" + jpeg + "'", &out), 2) << bad;
    }
}

TEST_F(Cli, ASizeCapIsNeverExceededAndAPictureThatCannotFitFails) {
    // A larger 400 × 300 picture, so the default encode lies above the small caps.
    testsupport::MakePicture(400, 300, testsupport::PictureKind::kPhotoLike, 4)
        .save(QString::fromStdString(Path("big.png")));
    std::string out;
    // 3 caps × 3 target variants make 9 runs. Each must succeed with a result of at most cap ×
    // 1024 bytes; for cap 14 that is 14,336 bytes, even when --target-size 40 asks for more.
    for (const char* cap : {"10", "14", "20"}) {
        for (const std::string target : {"", " --target-ratio 8", " --target-size 40"}) {
            SCOPED_TRACE(std::string("--max-size ") + cap + target);
            ASSERT_EQ(Run(std::string("--max-size ") + cap + target + " --overwrite -o '" + Path("out") + "' '" +
                              Path("big.png") + "'",
                          &out),
                      0)
                << out;
            EXPECT_LE(testsupport::ReadFileBytes(Path("out/big.jpg")).size(), std::stoul(cap) * 1024) << out;
        }
    }
    // Too small for any level, and a mode without levels to lower: an error line, no result.
    for (const std::string args : {"--max-size 1", "--max-size 10 --mode original --set LumCompressionLevel=100"}) {
        SCOPED_TRACE(args);
        // Removing the result first lets the existence check below see only what this run left.
        QFile::remove(QString::fromStdString(Path("out/big.jpg")));
        EXPECT_EQ(Run(args + " -o '" + Path("out") + "' '" + Path("big.png") + "'", &out), 1) << out;
        EXPECT_NE(out.find("above the size cap"), std::string::npos) << out;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out/big.jpg"))));
    }
    // A zero cap is a command-line error, exit 2.
    EXPECT_EQ(Run("--max-size 0 -o '" + Path("out") + "' '" + Path("big.png") + "'", &out), 2) << out;
    // Fractions of a kilobyte were rounded, up as well: a cap of 10.5 KB let 11,221 bytes through.
    for (const char* args : {"--max-size 10.5", "--max-size 0.3", "--target-size 0.4"}) {
        // 0.3 and 0.4 are rejected too, not rounded down to 0 or up to 1.
        EXPECT_EQ(Run(std::string(args) + " -o '" + Path("out") + "' '" + Path("big.png") + "'", &out), 2) << out;
        EXPECT_NE(out.find("takes whole kilobytes"), std::string::npos) << out;
    }
}

// The SSIM on the line, and an SSIM target: the coarsest level that reaches it (one level coarser
// does not).
TEST_F(Cli, TheSsimOfEachResultAndAnSsimTarget) {
    testsupport::MakePicture(320, 240, testsupport::PictureKind::kPhotoLike, 6)
        .save(QString::fromStdString(Path("ssim.png")));
    const std::string to = " --overwrite -o '" + Path("out") + "' '" + Path("ssim.png") + "'";
    // Returns the number after "SSIM " in the output. A missing value gives -2.0, below any SSIM,
    // so the comparisons that follow fail instead of passing by chance.
    const auto ssimOf = [](const std::string& line) {
        const std::size_t at = line.find("SSIM ");
        return at == std::string::npos ? -2.0 : std::stod(line.substr(at + 5));
    };
    std::string out;
    // With --ssim alone, the default encode's SSIM must fall strictly between 0.5 and 1.
    ASSERT_EQ(Run("--ssim" + to, &out), 0) << out;
    const double plain = ssimOf(out);
    EXPECT_GT(plain, 0.5) << out;
    EXPECT_LT(plain, 1.0) << out;
    for (const double target : {0.95, 0.98, 0.99}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(Run("--target-ssim " + std::to_string(target) + to, &out), 0) << out;
        // The target run reports the level it chose after "level ".
        const std::size_t at = out.find("level ");
        ASSERT_NE(at, std::string::npos) << out;
        // std::stoi reads the digits after "level " and stops at the first character that is not a
        // digit.
        const int level = std::stoi(out.substr(at + 6));
        EXPECT_GE(ssimOf(out), target) << out;
        // The check run uses level − 1 for both channels, so it is skipped when the reported level
        // is 1.
        if (level > 1) {
            const std::string coarser = std::to_string(level - 1);
            ASSERT_EQ(
                Run("--ssim --set LumCompressionLevel=" + coarser + " --set ChromCompressionLevel=" + coarser + to,
                    &out),
                0);
            EXPECT_LT(ssimOf(out), target) << "one level coarser: " << out;
        }
    }
    // Each of these exits with 2: targets of 1 and 0, a value that is not a number, and an SSIM
    // target combined with a size target or a size cap.
    for (const std::string bad : {"--target-ssim 1", "--target-ssim 0", "--target-ssim x",
                                  "--target-ssim 0.9 --target-size 5", "--target-ssim 0.9 --max-size 5"})
        EXPECT_EQ(Run(bad + to, &out), 2) << bad;
}

TEST_F(Cli, BrokenJpegFilesOfTheCorpusGiveErrorLinesOrResults) {
    // `corpus`, used below as the folder that holds "broken", comes from this macro.
    VANTOREL_CORPUS_OR_SKIP(corpus);
    const QStringList files = QDir(QString::fromStdString(corpus + "/broken")).entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    std::string args = "-o '" + Path("out") + "'";
    // All broken files go into one run, so a file that stopped the whole run would also fail the
    // checks on the files after it.
    for (const QString& f : files)
        args += " '" + corpus + "/broken/" + f.toStdString() + "'";
    std::string out;
    const int status = Run(args, &out);
    // 0 or 1 only: a damaged file may produce a result or an error line, but never a command-line
    // error.
    EXPECT_TRUE(status == 0 || status == 1) << out;
    // Each file name must appear in the output, so every file got either a result line or an error
    // line.
    for (const QString& f : files)
        EXPECT_NE(out.find(f.toStdString()), std::string::npos) << f.toStdString() << " is not reported\n" << out;
}

} // namespace

namespace {

TEST_F(Cli, SelectiveCompressionAndPrefiltersFromSetLines) {
    std::string out;
    const std::string common = " --overwrite -o '" + Path("out") + "' '" + Path("photo.png") + "'";
    ASSERT_EQ(Run("--set LumCompressionLevel=90" + common, &out), 0) << out;
    const auto coarse = testsupport::ReadFileBytes(Path("out/photo.jpg"));
    // The left half kept at a fine level: a larger file whose table is the finer one.
    ASSERT_EQ(Run("--set LumCompressionLevel=90 --set SelectiveCompression=1 --set SelLumCompressionLevel=10 "
                  "--set SelChromCompressionLevel=10 --set SelThreshold=50 --set NumSelUnits=1 --set SelUnitKind1=0 "
                  "--set SelUnitBegX1=0 --set SelUnitBegY1=0 --set SelUnitEndX1=500000 --set SelUnitEndY1=1000000" +
                      common,
                  &out),
              0)
        << out;
    const auto selective = testsupport::ReadFileBytes(Path("out/photo.jpg"));
    // The 200-byte margin keeps a tiny size difference from passing as the effect of the finer
    // region.
    EXPECT_GT(selective.size(), coarse.size() + 200);
    EXPECT_EQ(testsupport::InspectJpeg(selective).Tables[0], vantorel::BuildTable(true, {}, 91, false));

    // The filter run keeps LumCompressionLevel=90, so its size is comparable with `coarse`, which
    // has the same level and no filter.
    ASSERT_EQ(
        Run("--set LumCompressionLevel=90 --set ActiveFilter=5 --set FilterValue=100 --set FilterRadius=4" + common,
            &out),
        0)
        << out;
    EXPECT_LT(testsupport::ReadFileBytes(Path("out/photo.jpg")).size(), coarse.size()); // smoothed: fewer bytes
}

} // namespace

namespace {

TEST_F(Cli, FoldersNamingOverwritingAndJobs) {
    QDir(m_dir.path()).mkpath("album/day2");
    for (const char* name : {"album/b.png", "album/a.bmp", "album/day2/c.png"})
        testsupport::MakePicture(30, 20, testsupport::PictureKind::kPhotoLike).save(QString::fromStdString(Path(name)));
    testsupport::WriteTempFile(m_dir.path().toStdString(), "album/notes.txt", {'h', 'i'}); // not taken from a folder
    std::string out;
    // Both job counts must give the same names, so numbers do not depend on the order in which
    // files finish.
    for (const char* jobs : {"1", "2"}) {
        // Emptying "out" between passes keeps the second pass from meeting the first pass's
        // results.
        QDir(QString::fromStdString(Path("out"))).removeRecursively();
        QDir(m_dir.path()).mkdir("out");
        ASSERT_EQ(Run(std::string("--jobs ") + jobs +
                          " --recursive --num-prefix 7 --lz 3 --suffix _s --no-keep-date -o '" + Path("out") + "' '" +
                          Path("album") + "'",
                      &out),
                  0)
            << out;
        EXPECT_NE(out.find("3 processed, 0 failed"), std::string::npos) << out;
        // The prefix starts at 7 and is padded to 3 digits: a.bmp gets 007 and b.png 008, ahead of
        // the subfolder's c.png with 009. The subfolder is recreated under out, and _s goes before
        // the extension.
        for (const char* result : {"out/007a_s.jpg", "out/008b_s.jpg", "out/day2/009c_s.jpg"})
            EXPECT_FALSE(testsupport::ReadFileBytes(Path(result)).empty()) << result << "\n" << out;
    }

    // Next to the sources: a JPEG result would replace its JPEG source, which needs --overwrite.
    const std::string jpeg = Path("album/d.jpg");
    testsupport::WriteTempFile(
        m_dir.path().toStdString(), "album/d.jpg",
        testsupport::CjpegCompress(testsupport::MakePicture(16, 16, testsupport::PictureKind::kNoise), "-quality 95",
                                   m_dir.path().toStdString()));
    const auto before = testsupport::ReadFileBytes(jpeg);
    // Without -o the result goes next to d.jpg and would replace it. Without --overwrite this is a
    // per-file failure, exit 1, and the source bytes stay as they were.
    EXPECT_EQ(Run("'" + jpeg + "'", &out), 1);
    EXPECT_NE(out.find("--overwrite allows it"), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadFileBytes(jpeg), before);
    // With --overwrite the source is replaced; at level 80 and --keep none the new file is smaller
    // than the quality-95 original.
    EXPECT_EQ(Run("--overwrite --keep none --set LumCompressionLevel=80 '" + jpeg + "'", &out), 0) << out;
    EXPECT_LT(testsupport::ReadFileBytes(jpeg).size(), before.size());
    // Files only: b.png, a.bmp, notes.txt and d.jpg make 4; day2 is a folder and is not counted.
    EXPECT_EQ(QDir(QString::fromStdString(Path("album"))).entryList(QDir::Files).size(), 4); // no temporary files
}

// A profile that turns the picture clockwise, reduces it to 40 pixels wide, asks for a hand-drawn
// crop, and blends a red square into the top-left corner and, optionally, a text into the
// bottom-right one.
std::string EditingProfile(bool withText) {
    // The engine is used only to gather settings into a profile; it never encodes a picture here.
    TJPEGImage engine;
    engine.Modifications().AddModification(7, 1, 0, 0, false, false);
    engine.Modifications().AddModification(0, 0, 0, 0, false, false);
    engine.Modifications().AddModification(8, 0, 0, 0, false, false); // the most recent
    engine.Settings().Resizing.ResamplingWidth = 40;
    engine.Settings().Resizing.ResamplingMethod = 2;
    engine.Settings().Resizing.ResamplingFidLevel = 256;
    // The square overlay's image file name is the text "@SQUARE@", which the test replaces in the
    // written profile.
    engine.Overlays().push_back(std::make_unique<TOverlay>(1, 1));
    vantorel::OverlayEntry& square = engine.Overlays().back()->Entry;
    square.OverlayType = 1;
    square.OverlayHPos = square.OverlayVPos = 0;
    square.OverlayImageFileName = "@SQUARE@";
    if (withText) {
        engine.Overlays().push_back(std::make_unique<TOverlay>(1, 1));
        vantorel::OverlayEntry& text = engine.Overlays().back()->Entry;
        text.OverlayText = "A";
        text.OverlayFontName = "DejaVu Sans";
        text.OverlayFontSize = 14;
        text.OverlayHPos = text.OverlayVPos = 100;
        text.OverlayFontColor = 0x00FF00;
    }
    engine.Settings().LumCompressionLevel = engine.Settings().ChromCompressionLevel = 5; // fine
    // The bits added to MatchMask name the parts this test checks: levels, rotation, other
    // modifications, resizing and watermarks.
    vantorel::TJPEGProfile p = engine.GetProfile();
    p.MatchMask |= vantorel::kMatchLevels | vantorel::kMatchRotation | vantorel::kMatchOtherModifications |
                   vantorel::kMatchResizing | vantorel::kMatchWatermarks;
    // The profile goes out as text, so the test can edit it before writing it as a .jcp file.
    return vantorel::WriteProfileText(p);
}

TEST_F(Cli, AppliesTheProfilesModificationsAndWatermarks) {
    // A 10 × 10 pure red square, saved as the overlay image the profile names.
    QImage square = vantorel::MakeBitmap24(10, 10);
    square.fill(QColor(255, 0, 0));
    ASSERT_TRUE(square.save(QString::fromStdString(Path("square.png"))));
    std::vector<QImage> results;
    for (bool withText : {false, true}) {
        std::string text = EditingProfile(withText);
        // The 8 is the length of "@SQUARE@", so exactly that text becomes the path of square.png.
        text.replace(text.find("@SQUARE@"), 8, Path("square.png"));
        const std::string name = withText ? "text.jcp" : "plain.jcp";
        testsupport::WriteTempFile(m_dir.path().toStdString(), name,
                                   std::vector<std::uint8_t>(text.begin(), text.end()));
        const std::string out = withText ? "out/text" : "out/plain";
        QDir(m_dir.path()).mkpath(QString::fromStdString(out));
        std::string output;
        // "2>&1" sends standard error into the captured output too, so the crop warning is found
        // whichever stream it goes to.
        ASSERT_EQ(
            Run("--profile '" + Path(name) + "' -o '" + Path(out) + "' '" + Path("photo.png") + "' 2>&1", &output), 0)
            << output;
        EXPECT_NE(output.find("crop"), std::string::npos) << output; // dropped with a warning line
        results.push_back(testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Path(out + "/photo.jpg"))));
        ASSERT_FALSE(results.back().isNull());
    }
    // 120 × 80 turned clockwise is 80 × 120, reduced to 40 wide keeping the aspect.
    EXPECT_EQ(results[0].size(), QSize(40, 60));
    // The red square sits in the top-left corner.
    const QRgb corner = results[0].pixel(4, 4);
    EXPECT_GT(qRed(corner), 200);
    EXPECT_LT(qGreen(corner), 50);
    // The text changes the bottom-right corner, and nothing in the rows above its band of blocks
    // (the chroma of a block row reaches one pixel row up).
    double bottomRight = 0, top = 0;
    // The bottom-right region is x ≥ 28 and y ≥ 44 of the 40 × 60 result: 12 columns × 16 rows,
    // 192 pixels. Rows 30 to 43, and the bottom rows left of x = 28, fall into neither sum.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) {
            // Only the green channel is compared between the plain result and the one with text.
            const int d = std::abs(qGreen(results[0].pixel(x, y)) - qGreen(results[1].pixel(x, y)));
            if (y >= 44 && x >= 28)
                bottomRight += d;
            else if (y < 30)
                top += d;
        }
    // The summed difference is divided by the region's 16 × 12 pixels, so the mean change there
    // must exceed 5.
    EXPECT_GT(bottomRight / (16 * 12), 5);
    EXPECT_EQ(top, 0);
}

} // namespace
