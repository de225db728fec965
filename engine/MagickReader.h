// The GraphicsMagick reader, a module of its own (libvantorel-magick.so) loaded when the first
// picture needs it: GraphicsMagick and the codec libraries it brings (HEIF, AVIF, JPEG XL, WebP,
// WMF, ...) would otherwise cost every run of the program, most of which never read such a file,
// a quarter of its start-up time and ten megabytes. The interface is plain C: no exception or
// library object crosses it.
#pragma once

#include <cstddef>

extern "C" {

struct VantorelMagickImage; // a picture read by the module

enum VantorelMagickStatus {
    kVantorelMagickOk = 0,
    kVantorelMagickError = 1,       // the message says why
    kVantorelMagickSizeRefused = 2, // the pinged size is none, or beyond the limits given to Initialize
    kVantorelMagickTooLarge = 3,    // the reader's own memory limit refused the picture
};

struct VantorelMagickReader {
    int Version; // kVantorelMagickVersion
    // Once, before any other call: the limits every picture is held to. Removes every coder but
    // the allowed ones.
    void (*Initialize)(long long maxPixels, long long maxSide);
    // The coder GraphicsMagick recognises the content as, or null.
    const char* (*Detect)(const unsigned char* data, std::size_t size);
    // Reads the first frame with the coder. Ok and kVantorelMagickSizeRefused set the pinged size
    // (*width, *height; a damaged but readable picture may leave them 0); Ok sets *image.
    int (*Read)(const unsigned char* data, std::size_t size, const char* coder, long long* width, long long* height,
                VantorelMagickImage** image, char* message, std::size_t messageSize);
    // The coder that read it, its size, whether it has transparency, and its bits per pixel as the
    // file stores them (1, 4, 8, 24 or 32).
    void (*Describe)(const VantorelMagickImage* image, char* coder, std::size_t coderSize, long long* width,
                     long long* height, int* alpha, int* bits);
    // Row y, `width` pixels: blue-green-red, or blue-green-red-alpha with alpha.
    int (*Row)(VantorelMagickImage* image, int y, int width, int alpha, unsigned char* target, char* message,
               std::size_t messageSize);
    void (*Release)(VantorelMagickImage* image);
    // The size of the picture's profile of that name ("EXIF", "ICC"; 0 when it has none); copies it
    // into `target` when `capacity` holds it.
    std::size_t (*Profile)(const VantorelMagickImage* image, const char* name, unsigned char* target,
                           std::size_t capacity);
};

inline constexpr int kVantorelMagickVersion = 2;

// The module's entry point, looked up by this name.
const VantorelMagickReader* VantorelMagickReaderEntry();
}
