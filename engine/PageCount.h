// How many pages or frames a picture file holds, read from its structure without decoding any.
#pragma once

#include <QIODevice>

namespace vantorel {

enum class PictureFormatKind : std::uint8_t;

// The pages of a TIFF (the directory chain), the frames of a GIF (its image blocks), of an
// animated PNG (acTL) or WebP (ANMF chunks); 1 for every other format and for a file whose
// structure ends early or loops (the count so far when that is more). Reads through `file` from its
// start with seeks and small reads; leaves the position where it stops.
int CountPages(QIODevice& file, PictureFormatKind format);

} // namespace vantorel
