// The loader's own TIFF reader, on libtiff: the first picture of a file in grey, palette or RGB.
#pragma once

#include "DirectReader.h"

class QFile;

namespace vantorel {

// Reads the first picture of the open file (from its start), a scanline or a tile at a time into the
// bitmap: grey (either polarity), palette and RGB pictures of 1 to 16 bits a sample, in strips or
// tiles, with any compression libtiff decodes, and an unassociated alpha channel composed over
// white. Rows are kept as stored (the orientation tag is not applied, as the GraphicsMagick path
// does not apply it).
// Throws UnsupportedVariant for any other kind (CMYK, YCbCr, Lab, planes stored apart, associated
// alpha, floating-point samples, ...), EngineError with libtiff's reason for a damaged or truncated
// file and for a picture over the loader's limits (refused before anything is allocated).
// Safe to call from several threads on different files.
DirectPicture ReadTiff(QFile& file);

} // namespace vantorel
