// The work done for one picture of a batch or of the command line: read it, apply the profile,
// compress. Headless; safe to run for different pictures on several threads at once.
#pragma once

#include "SafeFile.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TJPEGImage;

namespace vantorel {

struct PictureJobSettings {
    std::string ProfileText; // profile lines (the first line of a key wins)
    std::string ProfileName;
    std::uint32_t ForcedMatchBits = 0; // parts switched on whatever the profile's MatchMask says
    int Mode = -1;                     // compression mode to force, -1 = the profile's
    int TargetSizeKb = 0;
    double TargetRatio = 0;
    int MaxSizeKb = 0;        // a result above this fails (0: none); with no other target, also the target
    double TargetSsim = 0;    // the coarsest level whose result's SSIM reaches this (0: none)
    bool MeasureSsim = false; // the result's SSIM in PictureResult::Ssim
    bool NoAutoRotate = false;
    int KeepJPEGDataMask = -1; // -1 = the profile's
    int Threads = 0;           // encoder threads (0 = one per core)
    // A JPEG source compressed with no modification and no watermark that does not get at least
    // this many per cent smaller keeps its own bytes (-1: always the result).
    int MinGainPercent = -1;
    bool RemoveLocation = false; // whatever the profile says
};

struct PictureResult {
    std::vector<std::uint8_t> Stream; // empty on failure
    std::string Error;                // the reason, without the file name
    std::vector<std::string> Warnings;
    std::string Damage; // the source's first damage warning: it decoded only in part
    int Width = 0;
    int Height = 0;
    int Passes = 0; // encodes of a target search, 0 without one
    bool Searched = false;
    int Level = 0;    // the level an SSIM target chose
    double Ssim = -2; // the result's SSIM when measured (-1: none could be)
    // Stream is the source's own bytes: the result (EncodedSize bytes) was not smaller enough.
    bool KeptSource = false;
    std::size_t EncodedSize = 0;
    int Pages = 1;    // pages or frames of the source; only the first is compressed
    int LumLevel = 0; // the levels that made a Free-mode result (0: none did, another mode)
    int ChromaLevel = 0;
    // Set by the batch: the time the file took to read and compress, and whether it was skipped
    // because its result exists.
    double Milliseconds = -1;
    bool Skipped = false;
    // The source's name as it was read: a result that takes that name replaces only this file.
    FileState SourceState;
};

// Applies the engine's unapplied recorded modifications to its source, oldest first: a resample
// entry resizes by the resizing group (unless that changes nothing), crop and red-eye entries are
// dropped with a warning (they are drawn by hand), the others run their pixel work. Throws
// EngineError or EJPEG.
void ApplyRecordedModifications(TJPEGImage& engine, std::vector<std::string>& warnings);

// Reads the picture (JPEG through the engine, turned upright unless asked not to; other formats
// through Qt's image readers) and compresses it with the profile.
PictureResult ProcessPicture(const QString& path, const PictureJobSettings& settings);

} // namespace vantorel
