// Helpers shared by the tests.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

// After a longjmp these helpers return at once without reading their locals, so a clobbered
// local is harmless here.
#pragma GCC diagnostic ignored "-Wclobbered"

namespace testsupport {

// Each pixel's blue, green and red bytes go straight into the BGR888 scanline, clamped to 0..255.
// The generator is seeded, so the same arguments always give the same picture. Only kNoise and
// kPhotoLike draw from it, row by row and in blue, green, red order, so reordering the loops or
// draws changes their content.
QImage MakePicture(int width, int height, PictureKind kind, unsigned seed) {
    QImage image(width, height, QImage::Format_BGR888);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 255);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int b = 0, g = 0, r = 0;
            switch (kind) {
            case PictureKind::kGradient:
                // The std::max(1, ...) guards keep a one-pixel-wide or one-pixel-tall picture from
                // dividing by zero; with width 320, blue runs from 0 at x = 0 to 255 at x = 319.
                b = x * 255 / std::max(1, width - 1);
                g = y * 255 / std::max(1, height - 1);
                // width + height - 2 is the largest x + y, so only the far corner (width-1,
                // height-1) reaches red 255.
                r = (x + y) * 255 / std::max(1, width + height - 2);
                break;
            case PictureKind::kNoise:
                b = noise(rng);
                g = noise(rng);
                r = noise(rng);
                break;
            case PictureKind::kPhotoLike: {
                // Smooth shading, a few hard edges and fine grain, like a photograph.
                const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
                // Points within about 0.22 (the square root of 0.05) of (0.6, 0.4) in coordinates
                // scaled to 0..1 form the disc.
                const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.05;
                // Columns come in groups of 7, and every fifth group (x 0-6, 35-41, ...) darkens
                // green, only in the bottom 30 percent of the picture.
                const bool bar = (x / 7) % 5 == 0 && fy > 0.7;
                // The grain has standard deviation 6 and may push a channel below 0 or above 255;
                // the clamps further down bring it back into range.
                b = static_cast<int>(60 + 120 * fy + (disc ? 80 : 0) + grain(rng));
                g = static_cast<int>(90 + 100 * fx * fy + (bar ? -70 : 0) + grain(rng));
                r = static_cast<int>(150 - 90 * fx + (disc ? -60 : 0) + grain(rng));
                break;
            }
            case PictureKind::kUniform:
                b = 40;
                g = 120;
                r = 200;
                break;
            }
            // Format_BGR888 stores blue first, so the byte offsets 0, 1 and 2 are blue, green and
            // red.
            row[3 * x + 0] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
        }
    }
    return image;
}

namespace {

// pub must stay the first member: libjpeg's err pointer is set to &pub, and TestErrorExit casts
// that pointer back to the whole TestError.
struct TestError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. It formats the message into
// the buffer and longjmps to the setjmp in the calling helper, which reports and destroys the
// object; it never returns.
void TestErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TestError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

} // namespace

JpegInfo InspectJpeg(const std::vector<std::uint8_t>& bytes) {
    JpegInfo info;
    // Marker order, from a plain walk of the segments up to the first SOS.
    for (std::size_t pos = 2; pos + 4 <= bytes.size();) {
        if (bytes[pos] != 0xFF) {
            ADD_FAILURE() << "marker expected at offset " << pos;
            break;
        }
        const int code = bytes[pos + 1];
        const std::size_t length = (bytes[pos + 2] << 8) | bytes[pos + 3];
        info.Markers.push_back(code);
        // Only APP0-APP15 (E0-EF) and COM (FE) payloads are kept. length - 2 leaves out the length
        // field itself.
        if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
            const std::string payload(reinterpret_cast<const char*>(bytes.data()) + pos + 4, length - 2);
            info.Segments.emplace_back(code, payload);
            // The explicit size 5 keeps the terminating zero in the compared prefix, which a plain
            // string literal would drop.
            if (code == 0xE0 && payload.rfind(std::string("JFIF\0", 5), 0) == 0)
                info.HasJfif = true;
        }
        // The walk stops at SOS because entropy-coded data follows it with no length field to skip
        // by.
        if (code == 0xDA)
            break;
        pos += 2 + length;
    }

    jpeg_decompress_struct cinfo;
    TestError err;
    // The error manager is installed before jpeg_create_decompress because creating the object can
    // already raise an error.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestErrorExit;
    // setjmp returns nonzero only when TestErrorExit jumps back. The failure is recorded, and
    // whatever the marker walk gathered is still returned.
    if (setjmp(err.jump)) {
        ADD_FAILURE() << "libjpeg: " << err.message;
        jpeg_destroy_decompress(&cinfo);
        return info;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // TRUE requires an image, so a stream that holds only tables raises an error here.
    jpeg_read_header(&cinfo, TRUE);
    info.Width = static_cast<int>(cinfo.image_width);
    info.Height = static_cast<int>(cinfo.image_height);
    info.Components = cinfo.num_components;
    info.Progressive = cinfo.progressive_mode != 0;
    info.RestartInterval = cinfo.restart_interval;
    // The arrays hold three entries, so a fourth component's sampling and table slot are not
    // recorded.
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        info.HSamp[static_cast<std::size_t>(c)] = cinfo.comp_info[c].h_samp_factor;
        info.VSamp[static_cast<std::size_t>(c)] = cinfo.comp_info[c].v_samp_factor;
        info.QuantSlot[static_cast<std::size_t>(c)] = cinfo.comp_info[c].quant_tbl_no;
    }
    // The loop stops at the first empty slot: tables in slots 0 and 1 give two entries, while a
    // table placed after a gap is not listed.
    for (int t = 0; t < NUM_QUANT_TBLS && cinfo.quant_tbl_ptrs[t]; ++t) {
        vantorel::QuantTable table{};
        for (int k = 0; k < 64; ++k)
            table[static_cast<std::size_t>(k)] = cinfo.quant_tbl_ptrs[t]->quantval[k];
        info.Tables.push_back(table);
    }
    jpeg_destroy_decompress(&cinfo);
    return info;
}

// Reads the quantised DCT blocks without decoding pixels. For a 320 x 240 picture at 4:2:0, luma
// has 40 x 30 blocks (76800 values) and each chroma component has 20 x 15 blocks (19200 values).
Coefficients ReadCoefficients(const std::vector<std::uint8_t>& bytes) {
    Coefficients result;
    jpeg_decompress_struct cinfo;
    TestError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestErrorExit;
    if (setjmp(err.jump)) {
        ADD_FAILURE() << "libjpeg: " << err.message;
        jpeg_destroy_decompress(&cinfo);
        // On error, an empty result is returned rather than the components read so far.
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    result.resize(static_cast<std::size_t>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r) {
            JBLOCKARRAY rows =
                (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], r, 1, FALSE);
            for (JDIMENSION b = 0; b < comp.width_in_blocks; ++b)
                result[static_cast<std::size_t>(c)].insert(result[static_cast<std::size_t>(c)].end(), rows[0][b],
                                                           rows[0][b] + 64);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

// A reference encoder that uses the caller's tables and sampling factors.
std::vector<std::uint8_t> CompressWithLibjpeg(const QImage& picture, const vantorel::QuantTable& luma,
                                              const vantorel::QuantTable& chroma, int lumaH, int lumaV, int chromaH,
                                              int chromaV, bool optimize, bool grayscale) {
    jpeg_compress_struct cinfo;
    TestError err;
    // out starts null so that jpeg_mem_dest allocates the buffer; both the error path and the
    // normal path free it.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestErrorExit;
    if (setjmp(err.jump)) {
        ADD_FAILURE() << "libjpeg: " << err.message;
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width());
    cinfo.image_height = static_cast<JDIMENSION>(picture.height());
    cinfo.input_components = 3;
    // JCS_EXT_BGR, a libjpeg-turbo extension, matches Format_BGR888's byte order, so scanlines are
    // handed over without conversion.
    cinfo.in_color_space = JCS_EXT_BGR;
    // jpeg_set_defaults picks the JPEG colour space and sampling from in_color_space, so it must
    // follow that field and come before the custom sampling, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    if (grayscale)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    // A grayscale stream has one component, forced to 1 x 1 sampling.
    cinfo.comp_info[0].h_samp_factor = grayscale ? 1 : lumaH;
    cinfo.comp_info[0].v_samp_factor = grayscale ? 1 : lumaV;
    if (!grayscale)
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = chromaH;
            cinfo.comp_info[c].v_samp_factor = chromaV;
        }
    unsigned int table[64];
    for (int k = 0; k < 64; ++k)
        table[k] = luma[static_cast<std::size_t>(k)];
    // Scale 100 keeps the table entries as given, and force_baseline limits them to 1..255. The
    // defaults bind component 0 to slot 0 and the chroma components to slot 1.
    jpeg_add_quant_table(&cinfo, 0, table, 100, TRUE);
    for (int k = 0; k < 64; ++k)
        table[k] = chroma[static_cast<std::size_t>(k)];
    jpeg_add_quant_table(&cinfo, 1, table, 100, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The const_cast only satisfies libjpeg's non-const row type, since compression reads
        // input rows. Rows are taken as they are, so the picture is expected to be 3-byte BGR like
        // MakePicture's output.
        JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// Transcodes without loss: the coefficients are read and written again, so only the entropy coding
// changes. Markers must be registered for saving before jpeg_read_header, or libjpeg discards
// them.
std::vector<std::uint8_t> RewriteOptimized(const std::vector<std::uint8_t>& bytes, bool optimize) {
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    // Zeroing lets the error path destroy dst even when the failure comes before
    // jpeg_create_compress, since libjpeg's destroy does nothing for an object with no memory
    // manager.
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    TestError err;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    src.err = jpeg_std_error(&err.pub);
    // Both objects share one error manager, so a failure in either jumps to the same setjmp.
    dst.err = src.err;
    err.pub.error_exit = TestErrorExit;
    if (setjmp(err.jump)) {
        ADD_FAILURE() << "libjpeg: " << err.message;
        jpeg_destroy_decompress(&src);
        jpeg_destroy_compress(&dst);
        std::free(out);
        return {};
    }
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    jpeg_mem_src(&src, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&src, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&src);
    // Copying the critical parameters resets the encoder's defaults, so the Huffman choice,
    // restart interval and JFIF density below must be set after it.
    jpeg_copy_critical_parameters(&src, &dst);
    // With optimize false, the encoder keeps the standard example Huffman tables that its defaults
    // install.
    dst.optimize_coding = optimize ? TRUE : FALSE;
    dst.restart_interval = src.restart_interval;
    // libjpeg writes its own JFIF APP0 when the source had one, so the saved copy is skipped in
    // the loop below to avoid two.
    dst.write_JFIF_header = src.saw_JFIF_marker;
    dst.density_unit = src.density_unit;
    dst.X_density = src.X_density;
    dst.Y_density = src.Y_density;
    jpeg_mem_dest(&dst, &out, &outSize);
    // Extra markers can only be written after jpeg_write_coefficients and before finishing; they
    // land after SOI and any JFIF header.
    jpeg_write_coefficients(&dst, arrays);
    for (jpeg_saved_marker_ptr m = src.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 && src.saw_JFIF_marker && m->data_length >= 5 &&
            std::memcmp(m->data, "JFIF", 5) == 0)
            continue;
        jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
    // The destination is finished before the source, because the coefficient arrays belong to src
    // and are read during jpeg_finish_compress.
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
    jpeg_destroy_compress(&dst);
    std::vector<std::uint8_t> result(out, out + outSize);
    std::free(out);
    return result;
}

QImage DecodeWithLibjpeg(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct cinfo;
    TestError err;
    QImage image;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestErrorExit;
    // Unlike the helpers above, this one returns a null picture without failing the test, so tests
    // can check that a stream does not decode.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space can only be chosen between reading the header and starting
    // decompression.
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // output_width and output_height are final only after jpeg_start_decompress, so the picture is
    // made here.
    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// Standard error is merged in by the shell redirection, and the pipe is read to its end before
// pclose waits for the command. -1 means popen failed or the command ended by a signal; the shell
// command false gives 1.
int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WriteTempFile(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    QFile file(QString::fromStdString(path));
    // A failed open is recorded as a non-fatal expectation, and the path is returned either way.
    // The QFile destructor closes the file, which writes its buffered data.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A missing or unreadable file gives an empty vector, the same result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::string CorpusDir() {
    const QString dir = QStringLiteral(VANTOREL_CORPUS);
    // VANTOREL_CORPUS is a string literal macro; an empty string is returned unless it names an
    // existing folder.
    return QFileInfo(dir).isDir() ? dir.toStdString() : std::string();
}

bool RunningInCi() {
    // Only the exact value true counts.
    return qgetenv("CI") == "true";
}

std::vector<std::uint8_t> CjpegCompress(const QImage& picture, const std::string& options, const std::string& dir) {
    // The input and output names are fixed, so each call overwrites the previous call's files in
    // the same folder.
    const std::string ppm = dir + "/cjpeg-input.ppm", out = dir + "/cjpeg-output.jpg";
    EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(ppm), "PPM"));
    std::string output;
    // Both paths are single-quoted so that folders with spaces survive the shell.
    EXPECT_EQ(RunCommand("cjpeg " + options + " -outfile '" + out + "' '" + ppm + "'", &output), 0) << output;
    return ReadFileBytes(out);
}

QImage DjpegDecode(const std::string& path, int scale, const std::string& dir) {
    const std::string out = dir + "/djpeg-output.ppm";
    std::string output;
    // scale 0 to 3 gives 1/1, 1/2, 1/4 and 1/8. -dct int selects the accurate integer DCT, the
    // same one DecodeWithLibjpeg requests through JDCT_ISLOW.
    if (RunCommand("djpeg -dct int -scale 1/" + std::to_string(1 << scale) + " -ppm -outfile '" + out + "' '" + path +
                       "'",
                   &output) != 0)
        return {};
    QImage image(QString::fromStdString(out), "PPM");
    return image.convertToFormat(QImage::Format_BGR888);
}

std::vector<std::uint8_t> InsertSegments(const std::vector<std::uint8_t>& jpeg,
                                         const std::vector<std::pair<int, std::string>>& segments) {
    // The first two bytes (SOI) are kept, the new segments follow them, and then the rest of the
    // stream comes after.
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& [code, payload] : segments) {
        // The length counts its own two bytes and is written big-endian, so a 14-byte payload gets
        // 00 10. The field holds at most 65535, so a payload is expected to stay within 65533
        // bytes.
        const std::size_t length = payload.size() + 2;
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(code));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Difference Compare(const QImage& a, const QImage& b) {
    Difference d;
    // 256 is one above any real channel difference, so any bound of 255 or less fails for pictures
    // of different sizes or a null first picture.
    if (a.size() != b.size() || a.isNull()) {
        d.max = 256;
        return d;
    }
    const QImage x = a.convertToFormat(QImage::Format_BGR888), y = b.convertToFormat(QImage::Format_BGR888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const std::uint8_t* p = x.constScanLine(row);
        const std::uint8_t* q = y.constScanLine(row);
        // Only width * 3 bytes per row are compared, so scanline padding is ignored.
        for (int i = 0; i < x.width() * 3; ++i) {
            const int diff = std::abs(p[i] - q[i]);
            d.max = std::max(d.max, diff);
            sum += diff;
        }
    }
    // The mean runs over every channel byte: a 2 x 1 picture with a single channel off by 6 gives
    // 6 / 6 = 1.
    d.mean = sum / (static_cast<double>(x.width()) * x.height() * 3);
    return d;
}

long long PeakRss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, hence the factor 1024.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

void EnsureGuiApplication() {
    // When any QCoreApplication already exists, nothing is created, even if it is not a
    // QApplication.
    if (QCoreApplication::instance())
        return;
    // The platform must be chosen before the QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps references to argc and argv, which must outlive
    // it.
    static int argc = 1;
    static char name[] = "vantorel-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives until the process ends
    (void)app;
}

// fork and execv run the program with no shell and no PATH search, so argv[0] must be a path. The
// timing covers everything from just before the fork to after the wait.
Measured RunMeasured(const std::vector<std::string>& argv) {
    Measured m;
    int fds[2];
    if (pipe(fds) != 0)
        return m;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends both standard output and standard error to the pipe's write end, then
        // closes its copies of the original descriptors.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(args[0], args.data());
        // 127 reports that execv failed; _exit skips the parent's atexit handlers and stdio
        // flushes.
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file while it still
    // holds one.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        m.Output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the child's own resource usage. When the fork fails (pid -1), Status stays -1
    // and PeakBytes stays 0.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        m.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.PeakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    }
    m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

// Walks the segments to the first SOF0 or SOF2. After its length come the precision byte (i+4),
// the height (i+5, i+6) and the width (i+7, i+8), and both dimensions are overwritten with FF DC.
std::vector<std::uint8_t> HeaderBomb(std::vector<std::uint8_t> jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        const int code = jpeg[i + 1];
        const std::size_t length = static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
        if (code == 0xC2 || code == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xFF;
            jpeg[i + 6] = jpeg[i + 8] = 0xDC;
            break;
        }
        i += 2 + length;
    }
    return jpeg;
}

std::vector<std::uint8_t> ScanBomb(const std::vector<std::uint8_t>& jpeg, int scans) {
    std::size_t lastSos = 0;
    // A plain byte search is enough because entropy-coded data stuffs each FF with 00, so FF DA
    // can only be a marker.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastSos = i;
    // The last two bytes are taken to be EOI: they are cut from both the scan copy and the base,
    // and written once at the end.
    const std::vector<std::uint8_t> scan(jpeg.begin() + static_cast<long>(lastSos), jpeg.end() - 2);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end() - 2);
    // The original stream keeps its own scans and is followed by `scans` further copies of the
    // last one, so scans 3 gives that scan four times in all.
    for (int n = 0; n < scans; ++n)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

namespace {

// A bitwise CRC-32 with the reflected polynomial PNG uses, starting from all ones and inverted at
// the end. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
// polynomial is applied only for a set bit.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts only the data, while the CRC covers the type and the data but not the length,
// hence start is taken after be32 writes the length.
void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    const auto be32 = [&out](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(Crc32(out.data() + start, out.size() - start));
}

} // namespace

std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& data, bool damagedCrc) {
    std::vector<std::uint8_t> out;
    Chunk(out, type, data);
    if (damagedCrc)
        ++out.back();
    return out;
}

std::vector<std::uint8_t> PngSizeBomb(std::uint32_t width, std::uint32_t height) {
    // The eight-byte PNG signature comes first, and the width and height go into IHDR big-endian.
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(static_cast<std::uint8_t>(v >> s));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    Chunk(out, "IHDR", header);
    // 900 filler bytes of text bring the file to about 1 KB.
    Chunk(out, "tEXt", std::vector<std::uint8_t>(900, 'x'));
    // A zlib stream of a few empty stored blocks: far too little data for the claimed size.
    Chunk(out, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
    Chunk(out, "IEND", {});
    return out;
}

} // namespace testsupport
