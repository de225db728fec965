// The loader's own PNG reader, on libspng: every colour type and depth, interlaced or not.
#pragma once

#include "DirectReader.h"

class QFile;

namespace vantorel {

// Reads the open file from its current position, one scanline at a time into the bitmap:
// transparency (alpha or tRNS) composed over white, 16-bit samples as v / 257, gamma and colour
// chunks ignored (as the GraphicsMagick path does).
// Throws EngineError with the reason for a damaged or truncated file and for a picture over the
// loader's limits (refused before anything is allocated). Safe to call from several threads on
// different files.
DirectPicture ReadPng(QFile& file);

} // namespace vantorel
