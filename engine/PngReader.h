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
// Plain files (8-bit RGB or RGBA, not interlaced, well-formed, common ancillary chunks only) are
// inflated and unfiltered by the reader itself, a pixel at a time with vector instructions; every
// other file, and any fault, goes through libspng, whose verdicts and messages stand.
DirectPicture ReadPng(QFile& file);

// How many files took the plain path since the process started (for tests and benchmarks).
long PlainPngReads();

} // namespace vantorel
