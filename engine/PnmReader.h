// The loader's own reader of portable bitmaps, grey maps and pixmaps (P1 to P6, maxval 1 to 65535).
#pragma once

#include "DirectReader.h"

class QFile;

namespace vantorel {

// Reads the first picture of the open file from its current position, streaming its rows into the
// bitmap. Levels are scaled from maxval to 8 bits (16-bit samples as v / 257).
// Throws UnsupportedVariant for PAM (P7) data, EngineError with the reason for a damaged or
// truncated file and for a picture over the loader's limits (refused before anything is allocated).
// Safe to call from several threads on different files.
DirectPicture ReadPnm(QFile& file);

} // namespace vantorel
