// The camera's data and the colour profile of a picture file that is not JPEG: PNG's eXIf and iCCP
// chunks, WebP's EXIF and ICCP chunks, a TIFF's ICC tag. (GraphicsMagick gives those of the formats
// it reads, HEIF and AVIF among them.)
#pragma once

#include "PictureLoader.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

struct SourceMetadata {
    std::string Exif;              // the TIFF structure of the EXIF data ("II*\0" or "MM\0*" first)
    std::vector<std::uint8_t> Icc; // the ICC profile
    std::string Problem;           // why data that is there could not be read; empty otherwise
};

// EXIF data as the TIFF structure, without what writers put before it ("Exif\0\0", HEIF's offset);
// empty when there is no TIFF header near its start.
std::string ExifTiffOf(std::string data);

// Reads what the file of the given format holds; formats without such data give an empty record.
// Never throws: a damaged part is left out and named in Problem.
SourceMetadata ReadSourceMetadata(const QString& path, PictureFormatKind format);

} // namespace vantorel
