// Structural similarity of two 8-bit planes, as Wang, Bovik, Sheikh and Simoncelli define it (2004):
// an 11-tap Gaussian window of sigma 1.5, C1 = (0.01 x 255)^2 and C2 = (0.03 x 255)^2, the mean of
// the index over every window that lies wholly inside the planes.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel {

struct PlaneView {
    const std::uint8_t* Data = nullptr;
    std::ptrdiff_t Stride = 0; // bytes from one row to the next
};

// The mean SSIM of two planes of the same size, in [-1, 1] (-1 for empty planes). Along a side
// shorter than the window (a picture under 11 pixels wide or high) one window spans the whole
// side, its Gaussian centred there and cut to it. Bands of rows run on up to `threads` threads
// (0 = one per core).
double Ssim(PlaneView a, PlaneView b, int width, int height, int threads = 1);

// The luma of a 24-bit blue-green-red bitmap as the JPEG compressor computes it (JFIF weights in
// libjpeg's fixed point), row by row without padding.
std::vector<std::uint8_t> LumaPlane(const QImage& bitmap);

} // namespace vantorel
