// What the loader's own PNG, TIFF and PNM readers share: their result, the variants they leave to
// GraphicsMagick, the size limits, and the pixel steps from decoded samples to 24-bit rows.
#pragma once

#include "EngineError.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

// A picture read by a direct reader, with the depth the file record reports for it.
struct DirectPicture {
    QImage Bitmap;
    int BitsPerPixel = 0;
    std::vector<std::string> Warnings; // faults the reader forgave, in words
};

// Raised by a direct reader, before it allocates the bitmap, for a variant it does not read (a TIFF
// in CMYK, a PAM file, ...). The loader then reads the file through GraphicsMagick instead.
class UnsupportedVariant : public EngineError {
public:
    using EngineError::EngineError;
};

// Refuses a picture without pixels or over kMaxPixels / kMaxSide, with the loader's message.
void CheckPictureSize(long long width, long long height);

// A blank 24-bit bitmap; throws EngineError "not enough memory for the picture" when none can be had.
QImage NewBitmap(int width, int height);

// The depth the record reports, which follows how GraphicsMagick classifies the picture (the
// readers reported its classification before the direct readers existed): black and white 1 bit,
// grey 8 bits, grey with some transparency 32, a colour map 1, 4 or 8 bits by its size, any other
// 24 bits, or 32 with an alpha channel (even an opaque one).
// For a picture held as colour-map entries (PNG palettes and grey ramps, TIFF palettes) Grey
// and Bilevel describe the map's entries, not the pixels; otherwise they describe every pixel.
// Bilevel means grey and every level at 0 or the full value of the file's sample depth.
struct PixelClass {
    bool Mapped = false;
    int MapSize = 0;
    bool Alpha = false; // an alpha channel or a transparent colour in the file
    bool Grey = true;
    bool Bilevel = true;
    bool Opaque = true; // every pixel at full alpha
    int BitsPerPixel() const;
};

// 16-bit samples to 8 bits as GraphicsMagick's quantum gives them: v / 257, truncated. 65,536 entries.
const std::uint8_t* NarrowTable16();

// Blue, green, red, alpha pixels (8 bits each) into `count` pixels of a 24-bit row, the first at
// `target` and the next each `step` pixels on: transparency composed over white by
// (c a + 255 (255 - a) + 127) / 255, as the GraphicsMagick path composes it.
void PlaceOverWhite(const std::uint8_t* bgra, int count, std::uint8_t* target, int step);

// What one pixel (or colour-map entry) tells of the class, at the file's own precision (`max` is
// the full level): flags gathered with & over a picture, then read into a PixelClass.
inline constexpr unsigned kGreyPixel = 1, kBilevelPixel = 2, kOpaquePixel = 4, kAllPixelFlags = 7;

inline unsigned PixelFlags(unsigned r, unsigned g, unsigned b, bool opaque, unsigned max) {
    const bool grey = r == g && g == b;
    return (grey ? kGreyPixel : 0u) | (grey && (r == 0 || r == max) ? kBilevelPixel : 0u) |
           (opaque ? kOpaquePixel : 0u);
}

// The flags of a row of opaque 8-bit pixels of three bytes (in either order). It stops at the first
// pixel that is not grey, so a colour picture costs a few pixels a row.
unsigned RowFlags24(const std::uint8_t* pixels, int count);

} // namespace vantorel
