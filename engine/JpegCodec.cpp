// libjpeg glue. Every jpeg_* call of the program is in this file. Each entry point sets its
// setjmp target first and holds no object with a destructor in the frames libjpeg may jump over.
#include "JpegCodec.h"

#include "ColourProfile.h"

#include "Bitmap24.h"
#include "CoefficientStore.h"
#include "CompactRowReader.h"
#include "EngineError.h"
#include "LargeBuffer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// after jpeglib.h, whose types it uses
#include <jerror.h>
#include <turbojpeg.h>

// libjpeg takes its large blocks from these two functions of its system-dependent memory layer,
// which a program may provide in place of the library's own (plain malloc and free). Defined here,
// they serve every user of the library in the process: the whole-picture coefficient arrays of a
// progressive decode or a coefficient copy come from the program's pool, so that a batch reuses
// them from picture to picture instead of clearing fresh pages for each, and they count towards
// the most memory in use that bounds the pool.
extern "C" {
// The signatures must match the ones libjpeg's memory layer declares; C linkage keeps the
// unmangled names the library links against.
void* jpeg_get_large(j_common_ptr, std::size_t sizeofobject);
void jpeg_free_large(j_common_ptr, void* object, std::size_t sizeofobject);
}

// The size is passed on as it is; the codec object argument is not used.
void* jpeg_get_large(j_common_ptr, std::size_t sizeofobject) {
    return vantorel::AllocateLarge(sizeofobject);
}

// The size libjpeg passes back is ignored, since FreeLarge needs only the pointer AllocateLarge
// gave.
void jpeg_free_large(j_common_ptr, void* object, std::size_t) {
    vantorel::FreeLarge(object);
}

namespace vantorel {

// The first damage text is kept apart from the list, so it survives when the list is full. Texts
// past kMaxWarnings are dropped but still counted.
void WarningList::Add(std::string text, bool damage) {
    if (damage && m_damage.empty())
        m_damage = text;
    if (m_count < kMaxWarnings)
        m_texts.push_back(std::move(text));
    ++m_count;
}

void WarningList::Clear() {
    m_texts.clear();
    m_damage.clear();
    m_count = 0;
}

// Returns a copy. When texts were dropped, one summary line is added, for example "3 more
// warnings" after kMaxWarnings + 3 warnings.
std::vector<std::string> WarningList::Texts() const {
    std::vector<std::string> texts = m_texts;
    if (m_count > kMaxWarnings)
        texts.push_back(std::to_string(m_count - kMaxWarnings).append(" more warnings"));
    return texts;
}

// Gives each component's size in 8x8 blocks the way libjpeg derives it: width times HSamp over 8
// times maxH, rounded up, then padded to a multiple of the sampling factor for the whole-picture
// arrays. Example: a width of 100 with 2x2 luma and 1x1 chroma gives luma 200/16, so 13 blocks and
// ArrayWidth 14; chroma gets 100/16, so 7 blocks and ArrayWidth 7.
std::vector<ComponentLayout> ComputeLayout(int width, int height, bool grayscale, const std::array<int, 3>& h,
                                           const std::array<int, 3>& v) {
    const int count = grayscale ? 1 : 3;
    int maxH = 1, maxV = 1;
    // For grayscale the given factors are ignored and every factor is 1, so a width of 100 gives
    // 13 blocks.
    if (!grayscale)
        for (int c = 0; c < count; ++c) {
            maxH = std::max(maxH, h[c]);
            maxV = std::max(maxV, v[c]);
        }
    std::vector<ComponentLayout> layout(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        ComponentLayout& l = layout[static_cast<std::size_t>(c)];
        l.HSamp = grayscale ? 1 : h[c];
        l.VSamp = grayscale ? 1 : v[c];
        // 64-bit products, so a large side times a sampling factor cannot overflow int.
        const long long w = static_cast<long long>(width) * l.HSamp;
        const long long hh = static_cast<long long>(height) * l.VSamp;
        l.WidthInBlocks = static_cast<int>((w + 8LL * maxH - 1) / (8LL * maxH));
        l.HeightInBlocks = static_cast<int>((hh + 8LL * maxV - 1) / (8LL * maxV));
        l.ArrayWidth = (l.WidthInBlocks + l.HSamp - 1) / l.HSamp * l.HSamp;
        l.ArrayHeight = (l.HeightInBlocks + l.VSamp - 1) / l.VSamp * l.VSamp;
    }
    return layout;
}

namespace {

// The number of bytes collected before each flush into the output vector.
constexpr std::size_t kOutputBufferSize = 4096;

// `pub` must stay the first member: libjpeg hands callbacks a pointer to it, and they cast that
// pointer back to the whole ErrorManager. Destination, Progress and DecompressProgress rely on the
// same layout.
struct ErrorManager {
    jpeg_error_mgr pub;
    // Set with setjmp by every entry point before it calls libjpeg; error_exit and the callbacks
    // jump here.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    WarningList* warnings;
    std::exception_ptr pending; // thrown by a callback; rethrown once libjpeg has been left
};

struct Destination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* bytes;
    JOCTET buffer[kOutputBufferSize];
};

struct Progress {
    jpeg_progress_mgr pub;
    const JpegWriter::PassProgress* handler;
    ErrorManager* err;
};

// libjpeg requires error_exit not to return. The message is formatted while msg_code still
// describes the error, and the entry point throws it after the jump.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean data was lost: the stream ends early or its entropy-coded data is corrupt.
bool IsDamageWarning(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// Levels 0 and above are trace messages and are dropped. Negative levels are warnings: they are
// counted in num_warnings as libjpeg's own handler does, and IsDamageWarning decides whether they
// mark damage.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return; // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    cinfo->err->num_warnings++;
    const bool damage = IsDamageWarning(cinfo->err->msg_code);
    bool failed = false;
    // Add may allocate and throw. The exception is stored and the jump is taken only after the
    // catch block has ended, so no C++ exception unwinds through libjpeg's C frames.
    try {
        if (err->warnings)
            err->warnings->Add(text, damage);
    } catch (...) {
        err->pending = std::current_exception();
        failed = true;
    }
    if (failed)
        std::longjmp(err->jump, 1);
}

// libjpeg calls this at the start of compression; the whole buffer is offered.
void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputBufferSize;
}

// Shared by both flush callbacks. An allocation failure is stored in `pending` and leaves through
// the error jump, as in EmitMessage.
void AppendOutput(j_compress_ptr cinfo, std::size_t count) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    bool failed = false;
    try {
        dest->bytes->insert(dest->bytes->end(), dest->buffer, dest->buffer + count);
    } catch (...) {
        err->pending = std::current_exception();
        failed = true;
    }
    if (failed)
        std::longjmp(err->jump, 1);
}

// libjpeg calls this only when the buffer is full and expects the whole buffer flushed, whatever
// free_in_buffer says. TRUE tells it that output never suspends.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    AppendOutput(cinfo, kOutputBufferSize);
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputBufferSize;
    return TRUE;
}

// At the end only the used part is appended: with 4096 bytes of room and 1000 still free, 3096
// bytes go out.
void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    AppendOutput(cinfo, kOutputBufferSize - dest->pub.free_in_buffer);
}

// Calls the handler with the codec's pass counters; what it throws is kept and libjpeg is left
// through the error jump, so that no exception crosses its frames.
void CallPassHandler(const jpeg_progress_mgr& pub, const JpegWriter::PassProgress* handler, ErrorManager* err) {
    // A null pointer or an empty std::function means there is no handler, and the codec runs
    // without reports.
    if (!handler || !*handler)
        return;
    bool failed = false;
    try {
        (*handler)(pub.pass_counter, pub.pass_limit, pub.completed_passes, pub.total_passes);
    } catch (...) {
        err->pending = std::current_exception();
        failed = true;
    }
    if (failed)
        std::longjmp(err->jump, 1);
}

// libjpeg calls this during each pass with pass_counter and pass_limit updated.
void ProgressMonitor(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
    CallPassHandler(progress->pub, progress->handler, progress->err);
}

// Copies the full bits and huffval arrays of libjpeg's table, so Bits and Values must each hold at
// least that many bytes. sent_table FALSE makes the compressor write the table into the stream.
void CopyHuffmanTable(JHUFF_TBL* target, const HuffmanTable& table) {
    std::memcpy(target->bits, table.Bits.data(), sizeof(target->bits));
    std::memcpy(target->huffval, table.Values.data(), sizeof(target->huffval));
    target->sent_table = FALSE;
}

} // namespace

// Held behind a unique_ptr, so the addresses libjpeg keeps (error manager, destination, progress,
// client_data) stay fixed for the life of the writer.
struct JpegWriter::State {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;
    Progress progress;
    // The coefficients live in a CoefficientStore, not in libjpeg's virtual arrays: the handles below
    // stand for its components, and the memory manager's access method is routed to it.
    char handleTags[MAX_COMPONENTS];
    jvirt_barray_ptr handles[MAX_COMPONENTS];
    // The block-row pointers handed to libjpeg for each component, one per block row of the padded
    // array.
    std::vector<JBLOCKROW> rows[MAX_COMPONENTS];
    // A store in the compact form is expanded as the codec asks for its rows, one iMCU row at a
    // time, instead of the whole picture.
    std::unique_ptr<CompactRowReader> compactRows;
    // The memory manager's own access method, called for every array that is not one of the
    // handles above.
    JBLOCKARRAY (*libraryAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    // Set only once jpeg_create_compress has succeeded, so the destructor never destroys a codec
    // that was not made.
    bool created = false;
};

namespace {

// libjpeg asks for `rows` block rows from startRow through this method. For the handles, the rows
// come from the CoefficientStore: already in place for a plain store, filled on demand from the
// CompactRowReader for a compact one. `writable` is not consulted.
JBLOCKARRAY AccessStoredArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                              boolean writable) {
    auto* st = static_cast<JpegWriter::State*>(cinfo->client_data);
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        if (array != st->handles[c])
            continue;
        std::vector<JBLOCKROW>& rowsOf = st->rows[c];
        // A request past the padded array is a codec error. For example, with 14 rows, a start of
        // 12 and 4 rows would reach row 16 and fails.
        if (static_cast<std::size_t>(startRow) + rows > rowsOf.size())
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (st->compactRows) {
            // The reader returns the first of `rows` consecutive rows, BlockRowSize coefficients
            // apart; null means it cannot give them.
            std::int16_t* first = st->compactRows->Rows(c, static_cast<int>(startRow), static_cast<int>(rows));
            if (!first)
                ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
            const std::size_t stride = st->compactRows->BlockRowSize(c);
            for (JDIMENSION i = 0; i < rows; ++i)
                rowsOf[startRow + i] = reinterpret_cast<JBLOCKROW>(first + i * stride);
        }
        return rowsOf.data() + startRow;
    }
    return st->libraryAccess(cinfo, array, startRow, rows, writable);
}

} // namespace

namespace {

// An exception stored by a callback wins over libjpeg's message. It is cleared before being
// rethrown, so a later failure does not throw it again.
[[noreturn]] void ThrowFailure(JpegWriter::State& st) {
    if (st.err.pending) {
        std::exception_ptr pending = st.err.pending;
        st.err.pending = nullptr;
        std::rethrow_exception(pending);
    }
    throw EJPEG(st.err.message);
}

} // namespace

// State is zeroed and the error manager set before anything else, because libjpeg needs the error
// manager to report a failing jpeg_create_compress; the setjmp is in place before that call for
// the same reason.
JpegWriter::JpegWriter(WarningList* warnings) : m_state(std::make_unique<State>()) {
    State& st = *m_state;
    std::memset(&st.cinfo, 0, sizeof(st.cinfo));
    st.cinfo.err = jpeg_std_error(&st.err.pub);
    st.err.pub.error_exit = ErrorExit;
    st.err.pub.emit_message = EmitMessage;
    st.err.message[0] = '\0';
    st.err.warnings = warnings;
    if (setjmp(st.err.jump))
        ThrowFailure(st);
    jpeg_create_compress(&st.cinfo);
    st.created = true;
    st.dest.pub.init_destination = InitDestination;
    st.dest.pub.empty_output_buffer = EmptyOutputBuffer;
    st.dest.pub.term_destination = TermDestination;
    st.dest.bytes = &m_bytes;
    st.cinfo.dest = &st.dest.pub;
    st.progress.pub.progress_monitor = ProgressMonitor;
    st.progress.handler = nullptr;
    st.progress.err = &st.err;
    st.cinfo.progress = &st.progress.pub;
    st.cinfo.client_data = &st;
    // The handles point at bytes inside State, so they cannot equal an array the memory manager
    // creates.
    for (int c = 0; c < MAX_COMPONENTS; ++c)
        st.handles[c] = reinterpret_cast<jvirt_barray_ptr>(&st.handleTags[c]);
    // Must follow jpeg_create_compress, which creates the memory manager. The original method is
    // kept for other arrays, and jpeg_write_coefficients then reaches the store through
    // AccessStoredArray.
    st.libraryAccess = st.cinfo.mem->access_virt_barray;
    st.cinfo.mem->access_virt_barray = AccessStoredArray;
}

JpegWriter::~JpegWriter() {
    if (m_state->created)
        jpeg_destroy_compress(&m_state->cinfo);
}

void JpegWriter::Begin(const JpegWriterSetup& s) {
    // Runs before the setjmp because it builds a vector, and the frames libjpeg may jump over must
    // hold nothing with a destructor. m_layout is a member, so it outlives the jump.
    m_layout = ComputeLayout(s.Width, s.Height, s.Grayscale, s.HSampling, s.VSampling);
    State& st = *m_state;
    jpeg_compress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump))
        ThrowFailure(st);

    cinfo.image_width = static_cast<JDIMENSION>(s.Width);
    cinfo.image_height = static_cast<JDIMENSION>(s.Height);
    cinfo.input_components = s.Grayscale ? 1 : 3;
    cinfo.in_color_space = s.Grayscale ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults and jpeg_set_colorspace both reset the components' sampling factors, so
    // the layout's factors are written after both.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, s.Grayscale ? JCS_GRAYSCALE : JCS_YCbCr);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = m_layout[static_cast<std::size_t>(c)].HSamp;
        cinfo.comp_info[c].v_samp_factor = m_layout[static_cast<std::size_t>(c)].VSamp;
    }

    unsigned int table[64];
    for (int k = 0; k < 64; ++k)
        table[k] = s.LumaTable[static_cast<std::size_t>(k)];
    // Scale 100 keeps the table values as given, and force_baseline TRUE limits them to 1..255.
    // Table 0 serves luma; for colour, table 1 serves both chroma components under the codec's
    // default assignment.
    jpeg_add_quant_table(&cinfo, 0, table, 100, TRUE);
    if (!s.Grayscale) {
        for (int k = 0; k < 64; ++k)
            table[k] = s.ChromaTable[static_cast<std::size_t>(k)];
        jpeg_add_quant_table(&cinfo, 1, table, 100, TRUE);
    }

    cinfo.dct_method = JDCT_ISLOW;
    cinfo.smoothing_factor = 0;
    // Optimized coding is chosen here, and SetHuffmanTables turns it off again when fixed tables
    // are given.
    cinfo.optimize_coding = s.OptimizeInCodec ? TRUE : FALSE;
    cinfo.restart_interval = s.RestartInterval;
    cinfo.density_unit = s.DensityUnit;
    cinfo.X_density = s.XDensity;
    cinfo.Y_density = s.YDensity;
    cinfo.write_JFIF_header = s.WriteJfif ? TRUE : FALSE;
    // Replaces the single sequential scan with libjpeg's standard progressive script, which
    // depends on the component count set above.
    if (s.Progressive)
        jpeg_simple_progression(&cinfo);
}

// Slots the defaults left empty are allocated through libjpeg, inside the setjmp. The index-1
// tables are optional, as for a grayscale picture. Optimization is switched off last; otherwise
// libjpeg would compute its own tables and drop these.
void JpegWriter::SetHuffmanTables(const HuffmanTable& dc0, const HuffmanTable& ac0, const HuffmanTable* dc1,
                                  const HuffmanTable* ac1) {
    State& st = *m_state;
    jpeg_compress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump))
        ThrowFailure(st);
    const auto table = [&](JHUFF_TBL*& slot) -> JHUFF_TBL* {
        if (!slot)
            slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
        return slot;
    };
    CopyHuffmanTable(table(cinfo.dc_huff_tbl_ptrs[0]), dc0);
    CopyHuffmanTable(table(cinfo.ac_huff_tbl_ptrs[0]), ac0);
    if (dc1)
        CopyHuffmanTable(table(cinfo.dc_huff_tbl_ptrs[1]), *dc1);
    if (ac1)
        CopyHuffmanTable(table(cinfo.ac_huff_tbl_ptrs[1]), *ac1);
    cinfo.optimize_coding = FALSE;
}

// The expected number of codec passes: one per scan, doubled when libjpeg first gathers statistics
// for optimized tables. Example: a 10-scan progressive script with optimization gives 20. With no
// script, num_scans is 0 and counts as one scan.
int JpegWriter::CodecPasses() const {
    const jpeg_compress_struct& cinfo = m_state->cinfo;
    const int scans = cinfo.num_scans > 0 ? cinfo.num_scans : 1;
    return cinfo.optimize_coding ? 2 * scans : scans;
}

// Requires Begin first, for m_layout. A plain store's rows are pointed at directly, so no
// coefficients are copied; a compact store gets a CompactRowReader, and its row pointers are set
// as libjpeg asks.
void JpegWriter::PrepareRows(const CoefficientStore& coefficients, std::size_t sizeHint) {
    // The store's rows are reinterpreted as libjpeg's JBLOCKROW, which needs JCOEF and int16 to
    // have the same size.
    static_assert(sizeof(JCOEF) == sizeof(std::int16_t), "coefficients are 16-bit");
    m_bytes.clear();
    m_bytes.reserve(sizeHint);
    const bool compact = coefficients.Compact();
    m_state->compactRows.reset();
    if (compact)
        m_state->compactRows = std::make_unique<CompactRowReader>(coefficients);
    for (std::size_t c = 0; c < m_layout.size(); ++c) {
        const ComponentLayout& l = m_layout[c];
        std::vector<JBLOCKROW>& rows = m_state->rows[c];
        rows.resize(static_cast<std::size_t>(l.ArrayHeight));
        if (compact)
            continue; // pointed to the reader's rows as the codec asks for them
        for (int r = 0; r < l.ArrayHeight; ++r)
            rows[static_cast<std::size_t>(r)] =
                reinterpret_cast<JBLOCKROW>(coefficients.BlockRow(static_cast<int>(c), r));
    }
}

void JpegWriter::Finish(const CoefficientStore& coefficients, const std::vector<JpegMarker>& markers,
                        const PassProgress& progress, std::size_t sizeHint) {
    // Runs before the setjmp because it allocates and builds objects with destructors.
    PrepareRows(coefficients, sizeHint);
    State& st = *m_state;
    jpeg_compress_struct& cinfo = st.cinfo;
    st.progress.handler = &progress;
    // On failure, the handler pointer (which points at a caller's argument) and the row reader are
    // cleared before throwing, so neither outlives this call inside State.
    if (setjmp(st.err.jump)) {
        st.progress.handler = nullptr;
        st.compactRows.reset();
        ThrowFailure(st);
    }
    // libjpeg reads the coefficients through the handles, which AccessStoredArray resolves. The
    // store must stay alive until jpeg_finish_compress returns.
    jpeg_write_coefficients(&cinfo, st.handles);
    // libjpeg accepts markers only after jpeg_write_coefficients and before the scans are written,
    // so they go here, in list order.
    for (const JpegMarker& marker : markers)
        jpeg_write_marker(&cinfo, marker.Code, reinterpret_cast<const JOCTET*>(marker.Payload.data()),
                          static_cast<unsigned int>(marker.Payload.size()));
    jpeg_finish_compress(&cinfo);
    st.compactRows.reset();
    st.progress.handler = nullptr;
}

// --- reading ------------------------------------------------------------------------------------

namespace {

struct DecompressProgress {
    jpeg_progress_mgr pub;
    ErrorManager* err;
    const JpegWriter::PassProgress* handler;
};

// Refuses files with too many scans (each scan of a progressive file costs a pass over the whole
// coefficient buffer) and forwards pass progress to the handler.
void DecompressMonitor(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<DecompressProgress*>(cinfo->progress);
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scan numbers count from 1. The first scan past kMaxScans fails the decode with this message
    // instead of libjpeg's.
    if (dinfo->input_scan_number > kMaxScans) {
        std::snprintf(progress->err->message, sizeof progress->err->message,
                      "Too many scans in the JPEG file (more than %d)", kMaxScans);
        std::longjmp(progress->err->jump, 1);
    }
    CallPassHandler(progress->pub, progress->handler, progress->err);
}

// The codec's words for exceeding its memory limit do not say what happened.
[[noreturn]] void DecoderErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(err->message, sizeof err->message,
                      "Not enough memory to decode the JPEG file (it needs more than %lld MB)",
                      kMaxDecoderMemory >> 20);
    else
        (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Only fills the managers. The caller attaches `progress` after jpeg_create_decompress, which
// zeroes the struct except err and client_data.
void SetUpDecompressor(jpeg_decompress_struct& dinfo, ErrorManager& err, DecompressProgress& progress,
                       WarningList* warnings) {
    dinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = DecoderErrorExit;
    err.pub.emit_message = EmitMessage;
    err.message[0] = '\0';
    err.warnings = warnings;
    progress.pub.progress_monitor = DecompressMonitor;
    progress.err = &err;
    progress.handler = nullptr;
}

// Checked before anything of the picture's size is allocated.
bool WithinLimits(const jpeg_decompress_struct& dinfo, ErrorManager& err) {
    // 64-bit products, so w * h cannot overflow for any 32-bit dimensions.
    const long long w = dinfo.image_width, h = dinfo.image_height;
    if (w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels)
        return true;
    std::snprintf(err.message, sizeof err.message,
                  "The picture is too large (%lld x %lld pixels; at most %lld pixels and %d on a side)", w, h,
                  kMaxPixels, kMaxSide);
    return false;
}

} // namespace

struct JpegReader::State {
    jpeg_decompress_struct dinfo;
    ErrorManager err;
    DecompressProgress progress;
    // The compressed bytes are not owned. jpeg_mem_src reads from them while decoding, so the
    // caller's buffer must outlive the reader.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool created = false;
    bool started = false;
    // True when progressive display was asked for and the file has several scans; Decode then runs
    // one output pass per scan.
    bool buffered = false;
    // The settings chosen for the final pass. Earlier display passes run with fast settings, and
    // these are restored for the last one.
    J_DCT_METHOD finalDct = JDCT_ISLOW;
    J_DITHER_MODE finalDither = JDITHER_FS;
    boolean finalTwoPass = TRUE;
    // Scratch space for one CMYK row, four bytes per pixel, converted into the picture's
    // three-byte row.
    std::vector<std::uint8_t> cmykRow;
    // The APPn and COM segments, kept by our own marker processor: libjpeg's own list is appended
    // at its tail by walking it, which makes many segments cost their square.
    std::vector<JpegMarker> segments;
    // The tables the first two components use, as the header says (the component records belong to
    // the decode's memory and are gone once it has finished).
    int componentTables[2] = {0, 1};
    // Copied from the header together with componentTables, for QuantTables.
    int componentCount = 0;
};

namespace {

[[noreturn]] void ThrowReaderFailure(JpegReader::State& st) {
    if (st.err.pending) {
        std::exception_ptr pending = st.err.pending;
        st.err.pending = nullptr;
        std::rethrow_exception(pending);
    }
    throw EJPEG(st.err.message);
}

// The steps of a decode that call libjpeg; each holds only trivially destructible locals.
void ConfigureDecode(JpegReader::State& st, const DecodeOptions& o, const JpegWriter::PassProgress* passes) {
    jpeg_decompress_struct& d = st.dinfo;
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    d.scale_num = 1;
    // Scale 0..3 selects 1/1, 1/2, 1/4 or 1/8. Values outside that range are clamped, so 5 gives
    // 1/8.
    d.scale_denom = 1u << std::clamp(o.Scale, 0, 3);
    d.do_block_smoothing = o.BlockSmoothing ? TRUE : FALSE;
    d.dct_method = o.BestSpeed ? JDCT_IFAST : JDCT_ISLOW;
    // CMYK and YCCK files are decoded to raw CMYK and converted row by row in Decode; colour
    // quantization is never used for them.
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        d.out_color_space = JCS_CMYK;
    else
        d.out_color_space = o.EightBit ? JCS_RGB : JCS_EXT_BGR;
    d.quantize_colors = o.EightBit && !cmyk ? TRUE : FALSE;
    if (d.quantize_colors) {
        d.desired_number_of_colors = std::clamp(o.Colours, 8, 256);
        d.two_pass_quantize = o.TwoPassQuantize && !o.BestSpeed ? TRUE : FALSE;
        // Fast mode forces ordered dithering. Otherwise 0 means none, 1 means ordered, and any
        // other value means Floyd-Steinberg.
        d.dither_mode = o.BestSpeed ? JDITHER_ORDERED
                                    : (o.DitherMode == 0   ? JDITHER_NONE
                                       : o.DitherMode == 1 ? JDITHER_ORDERED
                                                           : JDITHER_FS);
    }
    st.buffered = o.ProgressiveDisplay && jpeg_has_multiple_scans(&d);
    d.buffered_image = st.buffered ? TRUE : FALSE;
    st.finalDct = d.dct_method;
    st.finalDither = d.dither_mode;
    st.finalTwoPass = d.two_pass_quantize;
    // In buffered mode, libjpeg switches quantizers between passes only if they were enabled
    // before jpeg_start_decompress.
    if (st.buffered && d.quantize_colors) {
        // Scans are shown with one-pass ordered dithering; the final pass keeps the chosen method.
        d.enable_1pass_quant = TRUE;
        d.enable_2pass_quant = d.two_pass_quantize;
    }
    // The handler is installed only around jpeg_start_decompress, which may absorb the whole input
    // of a multi-scan file when not buffered.
    st.progress.handler = passes;
    jpeg_start_decompress(&d);
    st.progress.handler = nullptr;
    st.started = true;
}

int ReadRows(JpegReader::State& st, std::uint8_t** rows, int count) {
    jpeg_decompress_struct& d = st.dinfo;
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    // May return fewer rows than asked for, or none.
    return static_cast<int>(jpeg_read_scanlines(&d, rows, static_cast<JDIMENSION>(count)));
}

// Buffered-image mode: absorbs input up to the end of the next scan and starts an output pass, fast
// while scans arrive and with the chosen settings for the final one. Returns true for the final pass.
bool StartDisplayPass(JpegReader::State& st) {
    jpeg_decompress_struct& d = st.dinfo;
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    int status;
    // Stops at the end of a scan, at the end of the image or when input suspends; other statuses
    // keep it consuming.
    do {
        status = jpeg_consume_input(&d);
    } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
    // The pass is final once all input is consumed, and only then are the saved settings put back.
    const bool final = jpeg_input_complete(&d) != 0;
    d.dct_method = final ? st.finalDct : JDCT_IFAST;
    if (d.quantize_colors) {
        d.dither_mode = final ? st.finalDither : JDITHER_ORDERED;
        d.two_pass_quantize = final ? st.finalTwoPass : FALSE;
    }
    // Displays everything absorbed so far by asking for the latest input scan.
    jpeg_start_output(&d, d.input_scan_number);
    return final;
}

void FinishDisplayPass(JpegReader::State& st) {
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    jpeg_finish_output(&st.dinfo);
}

void FinishDecode(JpegReader::State& st) {
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    jpeg_finish_decompress(&st.dinfo);
}

// Adobe applications write inverted CMYK, which libjpeg passes through as stored.
void CmykRowToBgr(const std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* bgr) {
    // Works in the inverted sense, where 255 means no ink, so non-inverted data is flipped first.
    // Each of B, G and R is (255 - ink) scaled by (255 - black). Example, inverted: c 255, m 0, y
    // 255, k 255 gives B 255, G 0, R 255.
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<std::uint8_t>(y * k / 255);
        bgr[1] = static_cast<std::uint8_t>(m * k / 255);
        bgr[2] = static_cast<std::uint8_t>(c * k / 255);
    }
}

} // namespace

JpegReader::JpegReader(const std::uint8_t* data, std::size_t size, WarningList* warnings)
    : m_state(std::make_unique<State>()) {
    State& st = *m_state;
    std::memset(&st.dinfo, 0, sizeof st.dinfo);
    // Only the pointer and size are kept; nothing is read until ReadHeader.
    st.data = data;
    st.size = size;
    SetUpDecompressor(st.dinfo, st.err, st.progress, warnings);
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    jpeg_create_decompress(&st.dinfo);
    st.created = true;
    // Both assignments must follow jpeg_create_decompress, which sets up the memory manager and
    // clears every field except err and client_data.
    st.dinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    st.dinfo.progress = &st.progress.pub;
}

JpegReader::~JpegReader() {
    if (m_state->created)
        jpeg_destroy_decompress(&m_state->dinfo);
}

namespace {

// Reads one APPn or COM segment into the reader's list; past kMaxSegments the file is refused.
boolean SaveSegment(j_decompress_ptr cinfo) {
    auto* st = static_cast<JpegReader::State*>(cinfo->client_data);
    jpeg_source_mgr* src = cinfo->src;
    // Returns the next byte, refilling from the source when the buffer is empty, or -1 when the
    // source gives no more.
    const auto next = [&]() -> int {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
            return -1;
        --src->bytes_in_buffer;
        return *src->next_input_byte++;
    };
    const int high = next(), low = next();
    if (high < 0 || low < 0)
        return FALSE;
    // Example: a length of 0x0010 leaves 14 payload bytes. A length below 2 leaves a negative
    // count and an empty payload.
    long remaining = ((high << 8) | low) - 2; // the length counts its own two bytes
    // Checked before the new segment is added, so the file fails at the segment after the
    // kMaxSegments-th.
    if (st->segments.size() >= static_cast<std::size_t>(kMaxSegments)) {
        std::snprintf(st->err.message, sizeof st->err.message,
                      "Too many segments in the JPEG file (more than %d APPn and COM segments)", kMaxSegments);
        std::longjmp(st->err.jump, 1);
    }
    bool failed = false;
    // emplace_back and append may throw on allocation; the exception is stored and the jump is
    // taken outside the catch block.
    try {
        JpegMarker& marker = st->segments.emplace_back();
        marker.Code = cinfo->unread_marker;
        // Copies whole buffer chunks. If the source runs dry, the payload is kept short rather
        // than failing.
        while (remaining > 0) {
            if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
                break;
            const std::size_t take = std::min<std::size_t>(src->bytes_in_buffer, static_cast<std::size_t>(remaining));
            marker.Payload.append(reinterpret_cast<const char*>(src->next_input_byte), take);
            src->next_input_byte += take;
            src->bytes_in_buffer -= take;
            remaining -= static_cast<long>(take);
        }
    } catch (...) {
        st->err.pending = std::current_exception();
        failed = true;
    }
    if (failed)
        std::longjmp(st->err.jump, 1);
    // What libjpeg's own processors read from these segments (its examine_app0 and examine_app14):
    // the JFIF densities and the Adobe colour transform, which decide the colour space.
    const auto* data = reinterpret_cast<const unsigned char*>(st->segments.back().Payload.data());
    const std::size_t length = st->segments.back().Payload.size();
    // JFIF APP0 layout: "JFIF\0", major and minor version at offsets 5 and 6, units at 7, then X
    // and Y density as big-endian 16-bit values at 8 to 11.
    if (cinfo->unread_marker == JPEG_APP0 && length >= 14 && std::memcmp(data, "JFIF\0", 5) == 0) {
        cinfo->saw_JFIF_marker = TRUE;
        cinfo->JFIF_major_version = data[5];
        cinfo->JFIF_minor_version = data[6];
        cinfo->density_unit = data[7];
        cinfo->X_density = static_cast<UINT16>((data[8] << 8) + data[9]);
        cinfo->Y_density = static_cast<UINT16>((data[10] << 8) + data[11]);
        if (cinfo->JFIF_major_version != 1)
            WARNMS2(cinfo, JWRN_JFIF_MAJOR, cinfo->JFIF_major_version, cinfo->JFIF_minor_version);
    } else if (cinfo->unread_marker == JPEG_APP0 + 14 && length >= 12 && std::memcmp(data, "Adobe", 5) == 0) {
        cinfo->saw_Adobe_marker = TRUE;
        cinfo->Adobe_transform = data[11];
    }
    return TRUE;
}

void ReadHeaderInto(JpegReader::State& st) {
    jpeg_decompress_struct& d = st.dinfo;
    if (setjmp(st.err.jump))
        ThrowReaderFailure(st);
    // An empty buffer is refused with this message before jpeg_mem_src, which refuses empty input
    // on its own.
    if (st.size == 0) {
        std::snprintf(st.err.message, sizeof st.err.message, "Empty input file");
        ThrowReaderFailure(st);
    }
    jpeg_mem_src(&d, st.data, static_cast<unsigned long>(st.size));
    // SaveSegment finds the State through client_data.
    d.client_data = &st;
    st.segments.clear();
    // Installed for COM and every APPn before jpeg_read_header, so libjpeg never builds its own
    // saved-marker list.
    jpeg_set_marker_processor(&d, JPEG_COM, SaveSegment);
    for (int n = 0; n < 16; ++n)
        jpeg_set_marker_processor(&d, JPEG_APP0 + n, SaveSegment);
    jpeg_read_header(&d, TRUE);
    // Oversized pictures are refused right after the header, before jpeg_start_decompress
    // allocates anything of their size.
    if (!WithinLimits(d, st.err))
        ThrowReaderFailure(st);
}

} // namespace

// The header is read once and cached; later calls return it without touching the codec. The
// markers move out of State into the header.
const JpegHeader& JpegReader::ReadHeader() {
    if (m_headerRead)
        return m_header;
    State& st = *m_state;
    ReadHeaderInto(st);
    const jpeg_decompress_struct& d = st.dinfo;
    JpegHeader& h = m_header;
    h.Width = static_cast<int>(d.image_width);
    h.Height = static_cast<int>(d.image_height);
    h.Components = d.num_components;
    h.Grayscale = d.jpeg_color_space == JCS_GRAYSCALE;
    h.Cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    h.Progressive = jpeg_has_multiple_scans(&st.dinfo) != 0;
    h.RestartInterval = d.restart_interval;
    // Copies the factors of at most 10 components.
    for (int c = 0; c < d.num_components && c < 10; ++c) {
        h.HSampling[static_cast<std::size_t>(c)] = d.comp_info[c].h_samp_factor;
        h.VSampling[static_cast<std::size_t>(c)] = d.comp_info[c].v_samp_factor;
    }
    h.SawJfif = d.saw_JFIF_marker != 0;
    h.DensityUnit = d.density_unit;
    h.XDensity = d.X_density;
    h.YDensity = d.Y_density;
    h.Markers = std::move(st.segments);
    st.segments.clear();
    st.componentCount = d.num_components;
    // Recorded now because comp_info belongs to the decode's memory and is gone once the decode
    // has finished.
    for (int c = 0; c < std::min(d.num_components, 2); ++c)
        st.componentTables[c] = d.comp_info[c].quant_tbl_no;
    m_headerRead = true;
    return h;
}

// Computes the output size without decoding. Example: 1001 wide at scale 3 (1/8) gives (1001 + 7)
// / 8 = 126.
void JpegReader::ScaledSize(int scale, int& width, int& height) {
    ReadHeader();
    const unsigned denom = 1u << std::clamp(scale, 0, 3);
    // jdiv_round_up, as the decoder computes its output size.
    width = static_cast<int>((m_state->dinfo.image_width + denom - 1) / denom);
    height = static_cast<int>((m_state->dinfo.image_height + denom - 1) / denom);
}

// Reads the header if needed, configures the decode, then fills a QImage: indexed with a palette
// when quantizing, 24-bit otherwise. A cancelled decode still returns the picture, holding
// whatever rows were read.
QImage JpegReader::Decode(const DecodeOptions& options, const RowProgress& progress, bool& cancelled) {
    cancelled = false;
    ReadHeader();
    State& st = *m_state;
    ConfigureDecode(st, options, nullptr);
    jpeg_decompress_struct& d = st.dinfo;
    const int width = static_cast<int>(d.output_width);
    const int height = static_cast<int>(d.output_height);
    const bool palette = d.quantize_colors != 0;
    const bool cmyk = d.out_color_space == JCS_CMYK;
    QImage image = palette ? QImage(width, height, QImage::Format_Indexed8) : MakeBitmap24(width, height);
    // A picture that cannot be allocated becomes an EJPEG that names its size.
    if (image.isNull())
        throw EJPEG("Not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    if (cmyk)
        st.cmykRow.resize(static_cast<std::size_t>(width) * 4);

    // The colormap exists only once a pass has started, and two-pass quantization makes a new one
    // for the final pass, so it is read after each pass starts. A grayscale colormap has one
    // component, which is used for all three channels.
    const auto setPalette = [&] {
        if (!palette || !d.colormap)
            return;
        QList<QRgb> colours;
        for (int i = 0; i < d.actual_number_of_colors; ++i) {
            const int r = d.colormap[0][i];
            const int g = d.out_color_components > 1 ? d.colormap[1][i] : r;
            const int b = d.out_color_components > 2 ? d.colormap[2][i] : r;
            colours.push_back(qRgb(r, g, b));
        }
        image.setColorTable(colours);
    };

    // Reads one output pass into the picture, reporting bands of rows.
    const auto readPass = [&](bool display) {
        // Up to 16 rows per call; CMYK goes one row at a time through cmykRow.
        std::uint8_t* rows[16];
        // Starts from output_scanline, which each new display pass resets to 0.
        int done = static_cast<int>(d.output_scanline), reported = done;
        while (static_cast<int>(d.output_scanline) < height) {
            int got;
            if (cmyk) {
                std::uint8_t* row = st.cmykRow.data();
                got = ReadRows(st, &row, 1);
                if (got == 1 && options.CmykProfile)
                    options.CmykProfile->ConvertCmykRow(row, width, d.saw_Adobe_marker != 0, image.scanLine(done));
                else if (got == 1)
                    CmykRowToBgr(row, width, d.saw_Adobe_marker != 0, image.scanLine(done));
            } else {
                const int count = std::min(16, height - done);
                for (int i = 0; i < count; ++i)
                    rows[i] = image.scanLine(done + i);
                got = ReadRows(st, rows, count);
            }
            // A read that gives no rows ends the pass instead of looping without progress.
            if (got <= 0)
                break;
            done += got;
            // Reports bands of at least 64 rows, plus the last band. Example: 100 rows read 16 at
            // a time report (0, 64) and then (64, 36). The third argument is true only at the end
            // of a display pass.
            if (progress && (done - reported >= 64 || done == height)) {
                progress(reported, done - reported, display && done == height);
                reported = done;
            }
        }
    };

    // OperationAborted only marks the result cancelled; every other exception leaves Decode.
    try {
        if (st.buffered) {
            for (;;) {
                const bool final = StartDisplayPass(st);
                setPalette();
                readPass(true);
                FinishDisplayPass(st);
                if (final)
                    break;
            }
        } else {
            setPalette();
            readPass(false);
        }
        try {
            FinishDecode(st);
        } catch (const EJPEG& e) {
            // Every row is there: what is damaged is what follows the picture (a second frame, a bogus
            // segment, junk), which other decoders pass over too. The picture opens, marked damaged.
            if (static_cast<int>(d.output_scanline) < height || !st.err.warnings)
                throw;
            st.err.warnings->Add(std::string("The data after the picture is damaged (") + e.what() +
                                     "); every row of the picture was read",
                                 true);
        }
    } catch (const OperationAborted&) {
        cancelled = true;
    }
    return image;
}

// Valid after ReadHeader; before it, componentCount is 0 and the list is empty. The loop stops at
// the first component whose table is missing, and each value is masked to its low 8 bits.
std::vector<std::array<std::uint8_t, 64>> JpegReader::QuantTables() const {
    // The table of the first component, then (with more than one component) the second's: the
    // luma and chroma tables, also where every component shares one table (cjpeg -qslots 0,0,0,
    // RGB and CMYK files).
    std::vector<std::array<std::uint8_t, 64>> tables;
    const jpeg_decompress_struct& d = m_state->dinfo;
    for (int c = 0; c < std::min(m_state->componentCount, 2); ++c) {
        const int t = m_state->componentTables[c];
        if (t < 0 || t >= NUM_QUANT_TBLS || !d.quant_tbl_ptrs[t])
            break;
        std::array<std::uint8_t, 64> table{};
        for (int k = 0; k < 64; ++k)
            table[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(d.quant_tbl_ptrs[t]->quantval[k] & 0xFF);
        tables.push_back(table);
    }
    return tables;
}

// --- lossless re-encoding and transforms -----------------------------------------------------------

namespace {

// The decompressor and compressor share one ErrorManager, so a failure in either lands at
// RunTranscode's setjmp.
struct Transcoder {
    jpeg_decompress_struct dinfo;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    DecompressProgress readProgress;
    Progress writeProgress;
    Destination dest;
    bool readerCreated;
    bool writerCreated;
};

void RunTranscode(Transcoder& t, const std::vector<std::uint8_t>& source, const LosslessSetup& setup,
                  const std::vector<JpegMarker>& markers) {
    // Set before either codec exists. Each codec is flagged as created right after it is made, so
    // the caller's cleanup destroys exactly those that exist.
    if (setjmp(t.err.jump)) {
        t.writeProgress.handler = nullptr;
        if (t.err.pending) {
            std::exception_ptr pending = t.err.pending;
            t.err.pending = nullptr;
            std::rethrow_exception(pending);
        }
        throw EJPEG(t.err.message);
    }
    jpeg_create_decompress(&t.dinfo);
    t.readerCreated = true;
    t.dinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    t.dinfo.progress = &t.readProgress.pub;
    jpeg_create_compress(&t.cinfo);
    t.writerCreated = true;
    t.cinfo.progress = &t.writeProgress.pub;
    t.cinfo.dest = &t.dest.pub;
    // Empty input is refused with this message before jpeg_mem_src.
    if (source.empty()) {
        std::snprintf(t.err.message, sizeof t.err.message, "Empty input file");
        std::longjmp(t.err.jump, 1);
    }
    jpeg_mem_src(&t.dinfo, source.data(), static_cast<unsigned long>(source.size()));
    jpeg_read_header(&t.dinfo, TRUE);
    if (!WithinLimits(t.dinfo, t.err))
        std::longjmp(t.err.jump, 1);
    // The coefficients are read whole into the decoder's arrays and handed straight to the
    // compressor, so nothing is decoded to pixels.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t.dinfo);
    // Copying the critical parameters restores the codec defaults: sequential, JFIF where it applies.
    jpeg_copy_critical_parameters(&t.dinfo, &t.cinfo);
    // Set after jpeg_copy_critical_parameters, which would otherwise overwrite them.
    t.cinfo.optimize_coding = setup.OptimizeHuffman ? TRUE : FALSE;
    t.cinfo.restart_interval = setup.RestartInterval;
    t.cinfo.density_unit = setup.DensityUnit;
    t.cinfo.X_density = setup.XDensity;
    t.cinfo.Y_density = setup.YDensity;
    jpeg_write_coefficients(&t.cinfo, coefficients);
    for (const JpegMarker& marker : markers)
        jpeg_write_marker(&t.cinfo, marker.Code, reinterpret_cast<const JOCTET*>(marker.Payload.data()),
                          static_cast<unsigned int>(marker.Payload.size()));
    // The compressor finishes first because it reads the decompressor's arrays, and
    // jpeg_finish_decompress releases them.
    jpeg_finish_compress(&t.cinfo);
    jpeg_finish_decompress(&t.dinfo);
    t.writeProgress.handler = nullptr;
}

} // namespace

namespace {

// One transcode. When it fails on what follows a sequential picture whose one scan of every
// component was read whole, `cut` is set to the offset of the marker the reader failed on.
std::vector<std::uint8_t> TranscodeStream(const std::vector<std::uint8_t>& source, const LosslessSetup& setup,
                                          const std::vector<JpegMarker>& markers, WarningList& warnings,
                                          const JpegWriter::PassProgress& progress, std::size_t& cut) {
    std::vector<std::uint8_t> bytes;
    auto t = std::make_unique<Transcoder>();
    std::memset(&t->dinfo, 0, sizeof t->dinfo);
    std::memset(&t->cinfo, 0, sizeof t->cinfo);
    t->readerCreated = t->writerCreated = false;
    SetUpDecompressor(t->dinfo, t->err, t->readProgress, &warnings);
    // The compressor reports through the decompressor's manager, so both share one jump target.
    t->cinfo.err = &t->err.pub;
    t->err.pending = nullptr;
    t->writeProgress.pub.progress_monitor = ProgressMonitor;
    t->writeProgress.handler = &progress;
    t->writeProgress.err = &t->err;
    t->dest.pub.init_destination = InitDestination;
    t->dest.pub.empty_output_buffer = EmptyOutputBuffer;
    t->dest.pub.term_destination = TermDestination;
    t->dest.bytes = &bytes;
    bytes.reserve(source.size() + 65536);
    // Its destructor runs whenever this frame is left, by return or by throw. No setjmp target
    // lives in this frame, since RunTranscode turns every jump into a throw below it.
    struct Cleanup {
        Transcoder& t;
        ~Cleanup() {
            if (t.writerCreated)
                jpeg_destroy_compress(&t.cinfo);
            if (t.readerCreated)
                jpeg_destroy_decompress(&t.dinfo);
        }
    } cleanup{*t};
    try {
        RunTranscode(*t, source, setup, markers);
    } catch (const EJPEG&) {
        const jpeg_decompress_struct& d = t->dinfo;
        // Only a sequential picture read in one scan holding every component, with every iMCU row
        // read, is salvaged. The failure then lies in what follows the picture.
        if (!t->readerCreated || d.progressive_mode || d.comps_in_scan != d.num_components || d.total_iMCU_rows == 0 ||
            d.input_iMCU_row < d.total_iMCU_rows || !d.src)
            throw;
        // The offset of the read position in the source, clamped to its size.
        std::size_t at = std::min(static_cast<std::size_t>(d.src->next_input_byte - source.data()), source.size());
        // Back to the start of the marker: 0xFF and a marker code that entropy-coded data never holds.
        while (at >= 2 && !(source[at - 2] == 0xFF && source[at - 1] >= 0xC0 && source[at - 1] != 0xFF &&
                            !(source[at - 1] >= 0xD0 && source[at - 1] <= 0xD7)))
            --at;
        // The offset of that 0xFF, or 0 when none was found; the caller treats 0 as not
        // salvageable.
        cut = at >= 2 ? at - 2 : 0;
        throw;
    }
    return bytes;
}

} // namespace

// On salvageable damage, the source is cut at the marker found, ended, and transcoded again, and
// the first error becomes a damage warning.
std::vector<std::uint8_t> TranscodeLossless(const std::vector<std::uint8_t>& source, const LosslessSetup& setup,
                                            const std::vector<JpegMarker>& markers, WarningList& warnings,
                                            const JpegWriter::PassProgress& progress) {
    std::size_t cut = 0;
    try {
        return TranscodeStream(source, setup, markers, warnings, progress, cut);
    } catch (const EJPEG& e) {
        // Every coefficient was read: what is damaged is what follows the picture (a second frame, a
        // bogus segment, junk), as the decode path finds too. The copy is made of the stream up to
        // the marker the reader failed on, ended there, and the source counts as damaged.
        if (cut == 0)
            throw;
        // The stream up to the marker, followed by 0xFF 0xD9, the end-of-image marker.
        std::vector<std::uint8_t> whole(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(cut));
        whole.push_back(0xFF);
        whole.push_back(0xD9);
        std::vector<std::uint8_t> copy;
        std::size_t again = 0;
        WarningList repeated; // the first attempt said all of these already
        try {
            copy = TranscodeStream(whole, setup, markers, repeated, progress, again);
        } catch (const EJPEG&) {
            // If the cut stream fails too, the first attempt's error is thrown, not the retry's.
            throw e;
        }
        warnings.Add(std::string("The data after the picture is damaged (") + e.what() +
                         "); every row of the picture was read",
                     true);
        return copy;
    }
}

// The reader lives in its own block, so it is gone before TurboJPEG runs. ReadHeader throws on an
// oversized picture before width and height are set.
std::vector<std::uint8_t> DecodeLuma(const std::vector<std::uint8_t>& stream, int& width, int& height) {
    {
        // Oversized pictures are refused before any allocation.
        JpegReader reader(stream.data(), stream.size(), nullptr);
        const JpegHeader& header = reader.ReadHeader();
        width = header.Width;
        height = header.Height;
    }
    tjhandle handle = tjInitDecompress();
    if (!handle)
        throw EJPEG(tjGetErrorStr2(nullptr));
    // One byte per pixel, with rows packed at `width` bytes.
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Grey output decodes the luma component alone.
    const int rc = tjDecompress2(handle, stream.data(), static_cast<unsigned long>(stream.size()), luma.data(), width,
                                 width, height, TJPF_GRAY, 0);
    // A warning still gives a decoded buffer, so only a real error is kept. It is copied before
    // tjDestroy because the handle holds the message.
    std::string error = rc != 0 && tjGetErrorCode(handle) != TJERR_WARNING ? tjGetErrorStr2(handle) : "";
    tjDestroy(handle);
    if (!error.empty())
        throw EJPEG(error);
    return luma;
}

std::vector<std::uint8_t> TransformLossless(const std::vector<std::uint8_t>& source, int orientationTransform) {
    static constexpr int kOperations[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                                           TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    if (orientationTransform <= 1 || orientationTransform > 8)
        return source;
    {
        // The transform decodes every coefficient: refuse oversized pictures first.
        JpegReader reader(source.data(), source.size(), nullptr);
        reader.ReadHeader();
    }
    tjhandle handle = tjInitTransform();
    if (!handle)
        throw EJPEG(tjGetErrorStr2(nullptr));
    tjtransform transform;
    std::memset(&transform, 0, sizeof transform);
    transform.op = kOperations[orientationTransform];
    transform.options = 0; // keep partial edge blocks, copy every marker
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc =
        tjTransform(handle, source.data(), static_cast<unsigned long>(source.size()), 1, &out, &outSize, &transform, 0);
    std::string error = rc != 0 ? tjGetErrorStr2(handle) : "";
    if (rc != 0 && tjGetErrorCode(handle) == TJERR_WARNING)
        error.clear(); // a warning (for example a corrupt but readable file) still gives a result
    std::vector<std::uint8_t> bytes;
    // The output is copied into a vector, and the TurboJPEG buffer is freed whether or not the
    // transform succeeded.
    if (error.empty() && out)
        bytes.assign(out, out + outSize);
    tjFree(out);
    tjDestroy(handle);
    if (!error.empty())
        throw EJPEG(error);
    if (bytes.empty())
        throw EJPEG("The lossless transform gave no result");
    return bytes;
}

// dc[0] and ac[0] receive the luma tables, and dc[1] and ac[1] the chroma ones, as
// jpeg_set_defaults installs them for a three-component picture.
void StandardHuffmanTables(HuffmanTable (&dc)[2], HuffmanTable (&ac)[2]) {
    // jpeg_set_defaults installs the tables; nothing here can make libjpeg fail.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    const auto copy = [](const JHUFF_TBL* from, HuffmanTable& to) {
        std::memcpy(to.Bits.data(), from->bits, sizeof(from->bits));
        std::memcpy(to.Values.data(), from->huffval, sizeof(from->huffval));
    };
    for (int t = 0; t < 2; ++t) {
        copy(cinfo.dc_huff_tbl_ptrs[t], dc[t]);
        copy(cinfo.ac_huff_tbl_ptrs[t], ac[t]);
    }
    jpeg_destroy_compress(&cinfo);
}

} // namespace vantorel
