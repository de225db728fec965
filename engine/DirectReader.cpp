// The pieces the direct PNG, TIFF and PNM readers share.
#include "DirectReader.h"

#include "Bitmap24.h"
#include "JpegCodec.h"

#include <array>
#include <string>

namespace vantorel {

namespace {

// Lookup tables built once and read by every direct reader.
struct Tables {
    std::array<std::uint8_t, 65536> narrow{};
    std::array<std::uint8_t, 256 * 256> overWhite{}; // [alpha][colour]
    Tables() {
        // Truncating division by 257 maps 65535 to 255 but 65534 to 254.
        for (unsigned v = 0; v < 65536; ++v)
            narrow[v] = static_cast<std::uint8_t>(v / 257);
        // The result is rounded, so a=255 gives back c, a=0 gives 255 (white), and a=128 with c=0
        // gives 127.
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                overWhite[a * 256 + c] = static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
    }
};

const Tables& SharedTables() {
    // The static is built on the first call; C++11 makes that construction thread-safe.
    static const Tables tables;
    return tables;
}

} // namespace

void CheckPictureSize(long long width, long long height) {
    if (width <= 0 || height <= 0)
        throw EngineError("the picture has no pixels");
    // Short-circuit order means the area is multiplied only after both sides have passed kMaxSide.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        throw EngineError("the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels; at most " + std::to_string(kMaxPixels) + " pixels and " + std::to_string(kMaxSide) +
                          " on a side)");
}

QImage NewBitmap(int width, int height) {
    QImage bitmap = MakeBitmap24(width, height);
    if (bitmap.isNull())
        throw EngineError("not enough memory for the picture");
    return bitmap;
}

int PixelClass::BitsPerPixel() const {
    // Bilevel is tested before Grey, and Grey before Mapped. A map of 2 entries gives 1 bit, 3 to
    // 16 gives 4 bits, and more gives 8 bits.
    if (Bilevel)
        return 1;
    if (Grey)
        return Opaque ? 8 : 32;
    if (Mapped)
        return MapSize <= 2 ? 1 : MapSize <= 16 ? 4 : 8;
    return Alpha ? 32 : 24;
}

const std::uint8_t* NarrowTable16() {
    return SharedTables().narrow.data();
}

void PlaceOverWhite(const std::uint8_t* bgra, int count, std::uint8_t* target, int step) {
    const std::uint8_t* over = SharedTables().overWhite.data();
    // The step counts 3-byte pixels and is widened before the multiply.
    const std::ptrdiff_t advance = 3 * static_cast<std::ptrdiff_t>(step);
    for (int i = 0; i < count; ++i, bgra += 4, target += advance) {
        // Each alpha value selects a 256-entry row, and each colour byte indexes into it.
        const std::uint8_t* row = over + 256 * bgra[3];
        target[0] = row[bgra[0]];
        target[1] = row[bgra[1]];
        target[2] = row[bgra[2]];
    }
}

unsigned RowFlags24(const std::uint8_t* pixels, int count) {
    unsigned flags = kAllPixelFlags;
    // Once the grey bit drops, the bilevel bit has dropped too, while the opaque bit stays set. An
    // empty row returns all flags.
    for (int i = 0; i < count && (flags & kGreyPixel); ++i, pixels += 3)
        flags &= PixelFlags(pixels[0], pixels[1], pixels[2], true, 255);
    return flags;
}

} // namespace vantorel
