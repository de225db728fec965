// Hostile files end to end through vantorel-cli and "/cmdlineproc": refused with a clear error
// line, quickly and in little memory.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Set when the build uses AddressSanitizer, detected through the GCC macro or, where the compiler
// has it, clang's __has_feature; the memory limit below then allows for the sanitizer's own
// overhead.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Each test gets a fresh temporary folder holding empty out and src subfolders and a one-line
// profile p.jcp.
class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("out");
        QDir(m_dir.path()).mkpath("src");
        // The line ends in CRLF, like the reports read below; the profile is passed only to the
        // /cmdlineproc runs.
        const std::string profile = "LumCompressionLevel=40\r\n";
        Write("p.jcp", std::vector<std::uint8_t>(profile.begin(), profile.end()));
    }
    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Writes the bytes under a name relative to the fixture folder, so "src/x.jpg" lands in src,
    // and returns the path that is then handed to the program and searched for in its output.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return testsupport::WriteTempFile(m_dir.path().toStdString(), name, bytes);
    }
    QTemporaryDir m_dir;
};

// Three decompression bombs, each refused by both the CLI and /cmdlineproc with an error line
// naming file and reason, within 10 seconds and below the memory limit.
TEST_F(HostileInput, BombsAreRefusedWithAnErrorLineInLittleMemory) {
    // A 16 x 16 progressive grayscale JPEG: the seed of both JPEG bombs and, saved as tiny.jpg,
    // the memory baseline.
    const std::vector<std::uint8_t> small =
        testsupport::CjpegCompress(testsupport::MakePicture(16, 16, testsupport::PictureKind::kGradient),
                                   "-progressive -grayscale", m_dir.path().toStdString());
    // One hostile file: where it is written, its bytes, and the words its error line must contain.
    struct Case {
        const char* file;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The JPEG bombs are built from the small picture, one with 20000 scans; the PNG one claims
    // 100000 x 100000 pixels.
    const Case cases[] = {
        {"src/header.jpg", testsupport::HeaderBomb(small), "too large"},
        {"src/scans.jpg", testsupport::ScanBomb(small, 20000), "Too many scans"},
        {"src/claims.png", testsupport::PngSizeBomb(100000, 100000), "too large"},
    };
    // The bombs stay tiny, so any large memory peak comes from what their headers claim, not from
    // the file's size.
    ASSERT_LT(cases[0].bytes.size(), 2048u);
    ASSERT_LT(cases[2].bytes.size(), 1100u);
    // What the program needs for a tiny picture; sanitizers add their own shadow memory.
    const std::string tiny = Write("tiny.jpg", small);
    // RunMeasured runs the program with these arguments and reports its exit status, its output,
    // its peak memory in bytes and its run time in seconds.
    const testsupport::Measured base = testsupport::RunMeasured({VANTOREL_CLI, "-o", Path("out"), tiny});
    ASSERT_EQ(base.Status, 0) << base.Output;
    // Example: unsanitized, the limit is 64 << 20 = 67108864 bytes whatever the baseline; under a
    // sanitizer with a 200 MiB baseline peak it becomes 264 MiB, so only the extra memory a bomb
    // causes counts.
    const long long limit = (kSanitized ? base.PeakBytes : 0) + (64LL << 20);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Write(c.file, c.bytes);
        const testsupport::Measured cli = testsupport::RunMeasured({VANTOREL_CLI, "-o", Path("out"), path});
        EXPECT_EQ(cli.Status, 1) << cli.Output;
        EXPECT_NE(cli.Output.find(path), std::string::npos) << cli.Output;
        EXPECT_NE(cli.Output.find(c.reason), std::string::npos) << cli.Output;
        EXPECT_LT(cli.PeakBytes, limit);
        EXPECT_LT(cli.Seconds, 10.0); // a hang guard; the figures come from the closing measurements
        // Each case's time and memory are stored as test properties keyed by file name, so they
        // can be compared between runs.
        RecordProperty(std::string("cli_ms_") + c.file, static_cast<int>(cli.Seconds * 1000));
        RecordProperty(std::string("cli_kb_") + c.file, static_cast<int>(cli.PeakBytes / 1024));

        const std::string report = Path("report.txt");
        // The batch path takes a report file, a profile, the source and an output folder; it exits
        // 0 even when a file fails and writes the failure into the report instead.
        const testsupport::Measured batch =
            testsupport::RunMeasured({VANTOREL_APP, "/cmdlineproc", report, Path("p.jcp"), path, Path("out")});
        EXPECT_EQ(batch.Status, 0) << batch.Output;
        const std::vector<std::uint8_t> text = testsupport::ReadFileBytes(report);
        // The report uses CRLF line ends; SkipEmptyParts drops the empty piece after the last one.
        const QStringList lines =
            QString::fromLocal8Bit(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size()))
                .split("\r\n", Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
        // The report opens with this heading, and the next line carries the failing file and its
        // reason.
        EXPECT_EQ(lines[0], "Error(s):");
        EXPECT_TRUE(lines[1].contains(QString::fromStdString(path)) && lines[1].contains(c.reason))
            << lines[1].toStdString();
        EXPECT_LT(batch.PeakBytes, limit);
        EXPECT_LT(batch.Seconds, 10.0);
    }
    // No bomb may leave output under its name, from either path.
    EXPECT_TRUE(
        QDir(QString::fromStdString(Path("out"))).entryList({"header*", "scans*", "claims*"}, QDir::Files).isEmpty());
}

// Scripts, drawings, PostScript and text under picture names, and other formats under a Photoshop
// name: refused before any reader outside the allow-list sees them, so none of them can fetch a
// URL (a loopback listener of the test counts the connections) or start a helper program.
TEST_F(HostileInput, ContentUnderAnInnocentNameReachesNoOtherReader) {
    // A non-blocking loopback listener: bound to port 0 so the system picks a free port, read back
    // by getsockname; at the end accept returns at once and fails when no reader connected.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Every hostile file that can reference a resource points here, so a fetch by any reader would
    // queue a connection.
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/cat.png";

    // Turns a string into its bytes, without a trailing zero.
    const auto text = [](const std::string& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    std::vector<std::uint8_t> pict(512, 0); // a PICT file: 512 bytes of header, then the picture
    for (const int b : {0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00})
        pict.push_back(static_cast<std::uint8_t>(b));
    // Each kind is written under all four picture extensions, 24 files whose names promise formats
    // their content is not.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> contents = {
        {"svg", text("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"16\" height=\"16\"><image xlink:href=\"" +
                     url + "\" width=\"16\" height=\"16\"/></svg>\n")},
        {"mvg",
         text("push graphic-context\nviewbox 0 0 16 16\nimage over 0,0 16,16 '" + url + "'\npop graphic-context\n")},
        {"msl", text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image><read filename=\"" + url +
                     "\"/><write filename=\"/tmp/msl-out.png\"/></image>\n")},
        {"ps", text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 16\n/Helvetica findfont 12 scalefont setfont\n"
                    "0 0 moveto (hello) show showpage\n")},
        {"pict", pict},
        {"txt", text("Dear diary,\nthis is plain text that a text coder would render as a picture.\n")},
    };
    std::vector<std::string> files;
    for (const auto& [kind, bytes] : contents)
        for (const char* extension : {"png", "tga", "bmp", "gif"})
            files.push_back(Write("src/" + kind + "." + extension, bytes));
    // GIF and Radiance HDR data under a Photoshop name.
    ASSERT_EQ(testsupport::RunCommand("gm convert -size 8x8 xc:red '" + Path("src/gif.psd") + "'.gif && mv '" +
                                      Path("src/gif.psd") + ".gif' '" + Path("src/gif.psd") + "'"),
              0);
    // A Radiance header for a 2 x 2 picture followed by 16 bytes, four per pixel in the RGBE
    // layout, so the file would decode if a reader got to it.
    std::vector<std::uint8_t> hdr = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n");
    hdr.insert(hdr.end(), 16, 0x80);
    files.push_back(Write("src/hdr.psd", hdr));

    // The GIF is read as what it is, by the GIF reader; nothing else of the list is read at all.
    std::string args = "-o '" + Path("out") + "' '" + Path("src/gif.psd") + "'";
    // The real GIF goes first and is not in files, so it alone is processed while every listed
    // file must fail.
    for (const std::string& f : files)
        args += " '" + f + "'";
    std::string out;
    // The CLI path is a string literal pasted into the command; timeout ends a hung run, which
    // then would not exit with the expected 1.
    EXPECT_EQ(testsupport::RunCommand("timeout 60 " VANTOREL_CLI " " + args, &out), 1) << out;
    for (const std::string& f : files)
        EXPECT_NE(out.find(f + ": cannot read picture"), std::string::npos) << f << "\n" << out;
    // With 6 kinds under 4 extensions plus hdr.psd, files holds 25 entries, so the summary must
    // read "1 processed, 25 failed".
    EXPECT_NE(out.find("1 processed, " + std::to_string(files.size()) + " failed"), std::string::npos) << out;
    // The only output is the GIF's, named after its source with the extension replaced by .jpg,
    // and 8 pixels wide as drawn.
    EXPECT_EQ(QDir(QString::fromStdString(Path("out"))).entryList(QDir::Files), QStringList{"gif.jpg"});
    EXPECT_EQ(testsupport::InspectJpeg(testsupport::ReadFileBytes(Path("out/gif.jpg"))).Width, 8);
    // A connection from any reader would be waiting in the queue, making accept succeed.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a reader fetched " << url;
    ::close(listener);
}

// An exit status of 1 and the exact format message, rather than the timeout's own status, show the
// endless loop was refused before anything ran it.
TEST_F(HostileInput, PostScriptIsNeverRun) {
    // A PostScript program that never ends, and a real EPS header: both refused at once.
    const std::string looping = Write("src/loop.eps", [] {
        const std::string t = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 16\n{} loop\n";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("timeout 60 " VANTOREL_CLI " -o '" + Path("out") + "' '" + looping + "'", &out),
              1)
        << out;
    EXPECT_NE(out.find(looping + ": cannot read picture: format not supported: EPS files are not read"),
              std::string::npos)
        << out;
}

} // namespace

namespace {

// A complete picture followed by damage (a second frame, a bogus segment, an unknown marker): every
// row is read, so it opens as a damaged source with a warning, as other decoders show it; a cut scan
// stays what it was. A damaged source is never replaced.
TEST_F(HostileInput, DamageAfterTheLastRowLeavesACompletePicture) {
    // A 120 x 80 photo-like JPEG; each case keeps all of its scan data and appends damage after
    // it.
    const std::vector<std::uint8_t> whole =
        testsupport::CjpegCompress(testsupport::MakePicture(120, 80, testsupport::PictureKind::kPhotoLike, 9),
                                   "-quality 90", m_dir.path().toStdString());
    ASSERT_GT(whole.size(), 4u);
    const std::vector<std::uint8_t> body(whole.begin(), whole.end() - 2); // without EOI
    // Finds the first baseline frame header, the 0xFF 0xC0 marker, to copy it whole as a second
    // frame.
    std::size_t sof = 0;
    while (sof + 3 < whole.size() && !(whole[sof] == 0xFF && whole[sof + 1] == 0xC0))
        ++sof;
    // The segment spans the two marker bytes plus the big-endian length that follows, which counts
    // itself; a length of 17 gives 19 bytes.
    const std::vector<std::uint8_t> frame(whole.begin() + static_cast<long>(sof),
                                          whole.begin() +
                                              static_cast<long>(sof + 2 + (whole[sof + 2] << 8 | whole[sof + 3])));
    // Builds a damaged file: the complete picture without its EOI, then the tail, so the damage
    // comes after the last row.
    const auto with = [&](std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> bytes = body;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"second-frame", with(frame), "two SOF markers"},
        {"bogus-dac", with({0xFF, 0xCC, 0x00, 0x04, 0x87, 0x01, 0xFF, 0xD9}), "Bogus DAC index 135"},
        {"unknown-marker", with({0xFF, 0xF7, 0x00, 0x04, 'a', 'b', 0xFF, 0xD9}), "Unsupported marker type 0xf7"},
        {"second-start", with({0xFF, 0xD8, 0xFF, 0xD9}), "two SOI markers"},
        {"bogus-dqt", with([] {
             // The length 0x43 is 67: two length bytes, one byte naming table 5, and 64 one-byte
             // entries; EOI follows.
             std::vector<std::uint8_t> dqt = {0xFF, 0xDB, 0x00, 0x43, 0x05}; // table 5 of 0..3
             dqt.resize(dqt.size() + 64, 1);
             dqt.insert(dqt.end(), {0xFF, 0xD9});
             return dqt;
         }()),
         "Bogus DQT index 5"},
    };
    std::string out;
    const std::string reference = Write("whole.jpg", whole);
    // The undamaged file's output is the reference that every damaged case must decode to.
    ASSERT_EQ(
        testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + reference + "'", &out), 0)
        << out;
    const QImage expected = testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Path("out/whole.jpg")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Write(std::string(c.name) + ".jpg", c.bytes);
        ASSERT_EQ(
            testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + source + "'", &out), 0)
            << out;
        // The warning names the file and gives the decoder's message in brackets, checked next.
        EXPECT_NE(out.find(std::string(c.name) + ".jpg: warning: The data after the picture is damaged ("),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(
            testsupport::DecodeWithLibjpeg(testsupport::ReadFileBytes(Path("out/" + std::string(c.name) + ".jpg"))),
            expected)
            << "the same picture as the whole file";
        // Written over itself, a damaged source stays as it is.
        EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " --overwrite '" + source + "'", &out), 1) << out;
        EXPECT_NE(out.find("damaged source, not overwritten"), std::string::npos) << out;
        EXPECT_EQ(testsupport::ReadFileBytes(source), c.bytes);
        // The Lossless copy takes every coefficient of the picture, as jpegtran copies the whole file's.
        ASSERT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " --mode lossless --suffix -copy -o '" +
                                              Path("out") + "' '" + source + "'",
                                          &out),
                  0)
            << out;
        // The lossless path reports the same damage, and its copy decodes exactly like the whole
        // file.
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(testsupport::DecodeWithLibjpeg(
                      testsupport::ReadFileBytes(Path("out/" + std::string(c.name) + "-copy.jpg"))),
                  testsupport::DecodeWithLibjpeg(whole));
        // The lossless mode refuses to overwrite a damaged source as well, leaving its bytes as
        // they were.
        EXPECT_EQ(
            testsupport::RunCommand(std::string(VANTOREL_CLI) + " --mode lossless --overwrite '" + source + "'", &out),
            1)
            << out;
        EXPECT_EQ(testsupport::ReadFileBytes(source), c.bytes);
    }
    // A scan cut short and then such a marker: the rows the decoder fills, with both warnings, once
    // each, in both paths; the source is never replaced.
    std::vector<std::uint8_t> cutShort(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    // Half the file cuts a scan short; the unknown marker and EOI follow the cut.
    cutShort.insert(cutShort.end(), {0xFF, 0xF7, 0x00, 0x04, 'a', 'b', 0xFF, 0xD9});
    const std::string inside = Write("inside.jpg", cutShort);
    // Both the free and the lossless path must give the same warnings and keep the source.
    for (const char* mode : {"free", "lossless"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " --mode " + mode + " -o '" + Path("out") +
                                              "' --overwrite '" + inside + "'",
                                          &out),
                  0)
            << out;
        const std::size_t first = out.find("warning: Corrupt JPEG data: premature end of data segment");
        EXPECT_NE(first, std::string::npos) << out;
        // Searching again from just past the first match proves the premature-end warning appears
        // only once.
        EXPECT_EQ(out.find("premature end", out.find("premature end") + 1), std::string::npos) << out;
        EXPECT_NE(out.find("Unsupported marker type 0xf7"), std::string::npos) << out;
        EXPECT_EQ(testsupport::RunCommand(
                      std::string(VANTOREL_CLI) + " --mode " + mode + " --overwrite '" + inside + "'", &out),
                  1)
            << out;
        EXPECT_EQ(testsupport::ReadFileBytes(inside), cutShort);
    }
}

} // namespace

namespace {

// Damaged pictures of the formats GraphicsMagick reads: the file's name, the kind of picture and the
// reason in words; no source location of the library, no empty brackets.
TEST_F(HostileInput, DamagedPicturesAreNamedInWords) {
    std::string out;
    // A 64 x 64 gradient made by gm, cut inside its pixels, must fail with a message naming the
    // file and the format.
    for (const char* format : {"gif", "bmp"}) {
        SCOPED_TRACE(format);
        const std::string whole = Path(std::string("whole.") + format);
        ASSERT_EQ(testsupport::RunCommand("gm convert -size 64x64 gradient:red-blue '" + whole + "'", &out), 0) << out;
        std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(whole);
        ASSERT_GT(bytes.size(), 400u);
        // GIF is cut at 300 bytes and BMP at 500.
        bytes.resize(std::string(format) == "gif" ? 300 : 500); // cut inside the pixels
        const std::string cut = Write(std::string("cut.") + format, bytes);
        EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + cut + "'", &out),
                  1);
        const std::string kind = std::string(format) == "gif" ? "GIF" : "BMP";
        EXPECT_NE(out.find("cut." + std::string(format) + ": cannot read picture: damaged " + kind + " file: "),
                  std::string::npos)
            << out;
        // None of the library's internals may show: no C source location, no empty call brackets,
        // no library name.
        EXPECT_EQ(out.find(".c:"), std::string::npos) << out;
        EXPECT_EQ(out.find("()"), std::string::npos) << out;
        EXPECT_EQ(out.find("Magick"), std::string::npos) << out;
    }
    // A TIFF whose compressed strip is garbled: refused in words, nothing written.
    const std::string tiff = Path("strip.tif");
    // An LZW-compressed 200 x 150 plasma TIFF from the convert tool, whose data is then
    // overwritten.
    ASSERT_EQ(testsupport::RunCommand("convert -size 200x150 plasma: -compress lzw '" + tiff + "'", &out), 0) << out;
    std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(tiff);
    ASSERT_GT(bytes.size(), 1000u);
    // Bytes 16 through 399 become 0xFF, garbling the compressed data while the 8-byte header stays
    // intact.
    std::fill(bytes.begin() + 16, bytes.begin() + 400, 0xFF); // the strip follows the 8-byte header
    const std::string garbled = Write("garbled.tif", bytes);
    EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + garbled + "'", &out),
              1);
    EXPECT_NE(out.find("garbled.tif: cannot read picture: the TIFF data is damaged ("), std::string::npos) << out;
    EXPECT_EQ(out.find(".c:"), std::string::npos) << out;
    EXPECT_EQ(out.find("()"), std::string::npos) << out;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("out/garbled.jpg"))));
}

// Faults browsers tolerate open with a warning and keep their pixels; a bad header or a truncated
// file is refused.
TEST_F(HostileInput, PngFaultsThatBrowsersForgiveOpenWithAWarning) {
    // A 16 x 8 picture as Qt writes it (IHDR first, IEND last), with chunks put in or changed.
    QImage red(16, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(Path("clean.png"))));
    const std::vector<std::uint8_t> clean = testsupport::ReadFileBytes(Path("clean.png"));
    // Inserts chunks right after IHDR: the 8 signature bytes plus the 25-byte IHDR chunk (4
    // length, 4 type, 13 data, 4 CRC) end at offset 33.
    const auto afterHeader = [&](std::vector<std::vector<std::uint8_t>> chunks) {
        std::vector<std::uint8_t> bytes(clean.begin(), clean.begin() + 33);
        for (const auto& c : chunks)
            bytes.insert(bytes.end(), c.begin(), c.end());
        bytes.insert(bytes.end(), clean.begin() + 33, clean.end());
        return bytes;
    };
    // Inserts a chunk before IEND, the last 12 bytes (zero length, type and CRC), which puts it
    // after the image data.
    const auto beforeEnd = [&](const std::vector<std::uint8_t>& chunk) {
        std::vector<std::uint8_t> bytes(clean.begin(), clean.end() - 12);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        bytes.insert(bytes.end(), clean.end() - 12, clean.end());
        return bytes;
    };
    using testsupport::PngChunk;
    // A well-formed gAMA chunk, reused for the repeat cases.
    const std::vector<std::uint8_t> gama = PngChunk("gAMA", {0, 0, 0xB1, 0x8F});
    std::vector<std::uint8_t> badHeader = clean;
    // Offset 25 is the colour type: 8 signature bytes, 8 of length and type, then width 4, height
    // 4 and bit depth 1.
    badHeader[8 + 8 + 9] = 7; // no such colour type (the header's CRC made to match again)
    // Rebuilds IHDR from its 13 changed data bytes so the CRC matches, then copies it over the old
    // chunk at offset 8.
    const std::vector<std::uint8_t> header =
        PngChunk("IHDR", std::vector<std::uint8_t>(badHeader.begin() + 16, badHeader.begin() + 29));
    std::copy(header.begin(), header.end(), badHeader.begin() + 8);
    // `opens` picks between a warning with status 0 and output written, and an error with status 1
    // and no output.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* words; // of the warning, or of the error when `opens` is false
        bool opens;
    } cases[] = {
        {"crc", afterHeader({PngChunk("gAMA", {0, 0, 0xB1, 0x8F}, true)}), "the gAMA chunk is damaged (CRC error)",
         true},
        {"twice", afterHeader({gama, gama}), "a repeated gAMA chunk", true},
        {"late", beforeEnd(PngChunk("sRGB", {0})), "the sRGB chunk is out of place (after the image data)", true},
        {"late-trns", beforeEnd(PngChunk("tRNS", {0, 0, 0, 0, 0, 0})), "the tRNS chunk is out of place", true},
        {"length", afterHeader({PngChunk("oFFs", {0, 0})}), "the oFFs chunk has a wrong length (2 bytes)", true},
        {"header", badHeader, "the PNG data is damaged (invalid color type)", false},
        {"cut", std::vector<std::uint8_t>(clean.begin(), clean.begin() + 45), "the PNG file is truncated", false},
    };
    std::string out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write(std::string(c.name) + ".png", c.bytes);
        EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + file + "'", &out),
                  c.opens ? 0 : 1);
        EXPECT_NE(out.find(std::string(c.name) +
                           ".png: " + (c.opens ? "warning: PNG file: " : "cannot read picture: ") + c.words),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find(".c:"), std::string::npos) << out;
        EXPECT_EQ(out.find("()"), std::string::npos) << out;
        const QString result = QString::fromStdString(Path("out/" + std::string(c.name) + ".jpg"));
        EXPECT_EQ(QFileInfo::exists(result), c.opens);
        if (c.opens) { // the picture itself, whole
            const QImage decoded(result);
            // The centre pixel must still be red after JPEG compression, within 2 of 254 and 0.
            EXPECT_NEAR(qRed(decoded.pixel(8, 4)), 254, 2);
            EXPECT_NEAR(qGreen(decoded.pixel(8, 4)), 0, 2);
        }
        // Named .jpg and compressed in place: a damaged file is never replaced, and the reason given
        // is the PNG's, not that it is no JPEG.
        const std::string named = Write(std::string(c.name) + "-named.jpg", c.bytes);
        // The same bytes under a .jpg name, overwritten in place: refused with status 1 either
        // way, with the PNG's own reason.
        EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " --overwrite '" + named + "'", &out), 1);
        EXPECT_NE(out.find(c.opens ? "damaged source, not overwritten (PNG file: " + std::string(c.words)
                                   : "cannot read picture: " + std::string(c.words)),
                  std::string::npos)
            << out;
        EXPECT_EQ(testsupport::ReadFileBytes(named), c.bytes);
    }
    // A third copy says nothing the second did not: one line.
    const std::string thrice = Write("thrice.png", afterHeader({gama, gama, gama}));
    EXPECT_EQ(testsupport::RunCommand(std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + thrice + "'", &out),
              0);
    const std::size_t first = out.find("a repeated gAMA chunk");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("a repeated gAMA chunk", first + 1), std::string::npos) << out;
    // A clean file says nothing.
    EXPECT_EQ(testsupport::RunCommand(
                  std::string(VANTOREL_CLI) + " -o '" + Path("out") + "' '" + Path("clean.png") + "'", &out),
              0);
    // The clean Qt file must produce no warning at all.
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
}

} // namespace
