// The GraphicsMagick reader module: the coders of the allow-list, the first frame of a picture,
// GraphicsMagick's exceptions turned into statuses and messages.
#include "MagickReader.h"

#include <Magick++.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The GraphicsMagick coders the readers use, with the variants they hand over to.
constexpr const char* kAllowedCoders[] = {"BMP",   "BMP2", "BMP3", "PNG",  "PNG8",   "PNG24", "PNG32", "PNG48", "PNG64",
                                          "PNG00", "TIFF", "TIF",  "PTIF", "TIFF64", "GIF",   "GIF87", "PCX",   "PCD",
                                          "PCDS",  "PNM",  "PPM",  "PGM",  "PBM",    "PAM",   "SGI",   "TGA",   "ICB",
                                          "VDA",   "VST",  "CUT",  "RLA",  "WEBP",   "HEIC",  "HEIF",  "AVIF"};

// The limits passed to Initialize and read by WithinLimits; while both are 0, every size is
// refused.
long long g_maxPixels = 0, g_maxSide = 0;

// The body runs once per process, so later calls change nothing whatever limits they pass. The
// allow-list and resource limits are global to GraphicsMagick and hold for every thread.
void Initialize(long long maxPixels, long long maxSide) {
    static std::once_flag once;
    std::call_once(once, [&] {
        g_maxPixels = maxPixels;
        g_maxSide = maxSide;
        Magick::InitializeMagick(nullptr);
        using namespace MagickLib;
        // Load every coder now, then remove all but the allowed ones: whatever a file's content
        // looks like, no other coder (SVG fetching URLs, MSL, MVG, TXT, PostScript through
        // Ghostscript, ...) can be reached any more.
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        (void)GetMagickInfo("*", &exception);
        // The names are gathered during the walk and unregistered only after the array is freed,
        // so the registry does not change under the walk.
        std::vector<std::string> removed;
        if (MagickInfo** coders = GetMagickInfoArray(&exception)) {
            for (MagickInfo** c = coders; *c; ++c) {
                const std::string name = (*c)->name ? (*c)->name : "";
                // Any coder whose name is not an exact, case-sensitive match of an entry is marked
                // for removal.
                if (std::none_of(std::begin(kAllowedCoders), std::end(kAllowedCoders),
                                 [&](const char* allowed) { return name == allowed; }))
                    removed.push_back(name);
            }
            MagickFree(coders);
        }
        for (const std::string& name : removed)
            UnregisterMagickInfo(name.c_str());
        DestroyExceptionInfo(&exception);
        SetMagickResourceLimit(PixelsResource, static_cast<magick_int64_t>(maxPixels));
        SetMagickResourceLimit(WidthResource, static_cast<magick_int64_t>(maxSide));
        SetMagickResourceLimit(HeightResource, static_cast<magick_int64_t>(maxSide));
        // Memory and mapped pixel caches are each capped at 1 GiB. With the disk limit at 0 the
        // cache cannot spill to a file, so a picture past these limits fails instead.
        SetMagickResourceLimit(MemoryResource, 1LL << 30);
        SetMagickResourceLimit(MapResource, 1LL << 30);
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(ThreadsResource, 1); // pictures are read in parallel by the batch instead
    });
}

// A size of 0 writes nothing; otherwise snprintf cuts the text to fit and always ends it with a
// NUL.
void Say(const std::string& text, char* message, std::size_t size) {
    if (size > 0)
        std::snprintf(message, size, "%s", text.c_str());
}

const char* Detect(const unsigned char* data, std::size_t size) {
    return MagickLib::GetImageMagick(data, size);
}

// Refuses a zero side, a side above g_maxSide and an area above g_maxPixels. With limits of 10000
// and 50000000, 8000 × 8000 (64000000) is refused although each side fits.
bool WithinLimits(long long width, long long height) {
    return width > 0 && height > 0 && width <= g_maxSide && height <= g_maxSide && width * height <= g_maxPixels;
}

int Read(const unsigned char* data, std::size_t size, const char* coder, long long* width, long long* height,
         VantorelMagickImage** image, char* message, std::size_t messageSize) {
    *width = *height = 0;
    *image = nullptr;
    // Any return other than Ok leaves *image null. *width and *height hold the pinged size once
    // the ping succeeded, and 0 before that.
    try {
        Magick::Blob blob(data, size);
        // The unique_ptr frees the picture on every early return and exception; only success hands
        // it on.
        auto picture = std::make_unique<Magick::Image>();
        try {
            picture->subRange(1); // the first frame only
            // The caller's coder is forced rather than detected from the bytes.
            picture->magick(coder);
            // ping reads only the header, so the size is checked against the limits before any
            // pixels are decoded.
            picture->ping(blob);
            *width = static_cast<long long>(picture->columns());
            *height = static_cast<long long>(picture->rows());
            if (!WithinLimits(*width, *height))
                return kVantorelMagickSizeRefused;
            picture->read(blob);
        } catch (const Magick::Warning&) {
            // A warning (a damaged but readable file, say) still gives a picture.
        } catch (const Magick::ErrorResourceLimit&) {
            return kVantorelMagickTooLarge; // the reader's own memory limit (its disk is off) said no
        } catch (const Magick::ErrorCache&) {
            return kVantorelMagickTooLarge;
        }
        *image = reinterpret_cast<VantorelMagickImage*>(picture.release());
        return kVantorelMagickOk;
    } catch (const std::exception& e) { // GraphicsMagick's exceptions among them
        Say(e.what(), message, messageSize);
    }
    return kVantorelMagickError;
}

Magick::Image& Of(VantorelMagickImage* image) {
    return *reinterpret_cast<Magick::Image*>(image);
}

void Describe(const VantorelMagickImage* image, char* coder, std::size_t coderSize, long long* width, long long* height,
              int* alpha, int* bits) {
    Magick::Image& picture = Of(const_cast<VantorelMagickImage*>(image));
    Say(picture.magick(), coder, coderSize);
    *width = static_cast<long long>(picture.columns());
    *height = static_cast<long long>(picture.rows());
    *alpha = picture.matte() ? 1 : 0;
    // The bit depth is inferred from the image type. A palette of 10 colours gives 4 bits and one
    // of 200 gives 8; an empty colour map counts as one colour, giving 1.
    switch (picture.type()) {
    case Magick::BilevelType:
        *bits = 1;
        break;
    case Magick::GrayscaleType:
        *bits = 8;
        break;
    case Magick::PaletteType:
    case Magick::PaletteMatteType: {
        const unsigned colours = std::max(1u, picture.colorMapSize());
        *bits = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
        break;
    }
    default:
        *bits = *alpha ? 32 : 24;
        break;
    }
}

// Copies row y, width pixels from column 0, into target as one byte per channel in B, G, R (A)
// order. Target must therefore hold width × 3 or width × 4 bytes.
int Row(VantorelMagickImage* image, int y, int width, int alpha, unsigned char* target, char* message,
        std::size_t messageSize) {
    try {
        Of(image).write(0, y, static_cast<unsigned>(width), 1, alpha ? "BGRA" : "BGR", Magick::CharPixel, target);
        return kVantorelMagickOk;
    } catch (const std::exception& e) { // GraphicsMagick's exceptions among them
        Say(e.what(), message, messageSize);
    }
    return kVantorelMagickError;
}

void Release(VantorelMagickImage* image) {
    delete reinterpret_cast<Magick::Image*>(image);
}

// Returns the full length even when the profile does not fit or target is null, so a caller can
// ask for the size first and read in a second call. An empty profile or any error gives 0.
std::size_t Profile(const VantorelMagickImage* image, const char* name, unsigned char* target, std::size_t capacity) {
    try {
        const Magick::Blob blob = Of(const_cast<VantorelMagickImage*>(image)).profile(name);
        if (target && blob.length() <= capacity && blob.length() > 0)
            std::memcpy(target, blob.data(), blob.length());
        return blob.length();
    } catch (const std::exception&) { // GraphicsMagick's exceptions among them
        return 0;
    }
}

// Positional initialisation, so the order must follow the fields of VantorelMagickReader.
const VantorelMagickReader kReader = {
    kVantorelMagickVersion, Initialize, Detect, Read, Describe, Row, Release, Profile};

} // namespace

// C linkage and default visibility let the table be looked up by this unmangled name. The pointer
// is to a static object.
extern "C" __attribute__((visibility("default"))) const VantorelMagickReader* VantorelMagickReaderEntry() {
    return &kReader;
}
