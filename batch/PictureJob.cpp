// The work done for one picture.
#include "PictureJob.h"

#include "Bitmap24.h"
#include "EngineError.h"
#include "JpegCodec.h"
#include "PictureLoader.h"
#include "ProfileText.h"
#include "ResampleProc.h"
#include "TJPEGImage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace vantorel {

void ApplyRecordedModifications(TJPEGImage& engine, std::vector<std::string>& warnings) {
    TModifyImage& list = engine.Modifications();
    for (int i = list.Count(); i >= 1; --i) {
        ModificationEntry& entry = list.Entry(i);
        if (entry.Applied)
            continue;
        const int kind = entry.ModifyType;
        if (kind == 8 || kind == 9) {
            warnings.push_back(kind == 8 ? "the profile's crop is drawn by hand in an image window; it was left out"
                                         : "the profile's red-eye removal is done by hand in an image window; it was "
                                           "left out");
            list.DeleteModification(i);
            continue;
        }
        if (kind == 0) {
            const ResizeParams params = engine.Settings().Resizing.Params();
            const QImage& source = engine.SourceBitmap();
            if (engine.Settings().CompressionMode != 2 && HasPixels(source) &&
                !ResampleIsNoOp(params, source.width(), source.height())) {
                const QSize size = ComputeTargetSize(params, source.width(), source.height());
                // Refused before any allocation, by the limits every picture is held to.
                if (size.width() > kMaxSide || size.height() > kMaxSide ||
                    static_cast<long long>(size.width()) * size.height() > kMaxPixels)
                    throw EngineError("the resized picture would be too large (" + std::to_string(size.width()) +
                                      " x " + std::to_string(size.height()) + " pixels; at most " +
                                      std::to_string(kMaxPixels) + " pixels and " + std::to_string(kMaxSide) +
                                      " on a side)");
                QImage resized = MakeBitmap24(size.width(), size.height());
                if (resized.isNull())
                    throw EngineError("not enough memory for a picture of " + std::to_string(size.width()) + " x " +
                                      std::to_string(size.height()) + " pixels");
                Resample(source, resized, params.Method, params.Fidelity, {});
                engine.SetSource(resized);
                for (const auto& overlay : engine.Overlays())
                    overlay->Flags |= TOverlay::kContentChanged | TOverlay::kPositionChanged; // a pending reload stays
            }
            entry.Applied = 1;
            continue;
        }
        list.ApplyModification(i);
        if (engine.Settings().CompressionMode != 2 || kind == kRotationModification)
            engine.SetSource(engine.DecodedBitmap());
        engine.SetDecodedBitmap(QImage());
        if (kind == kRotationModification)
            for (const auto& overlay : engine.Overlays())
                overlay->Flags |= TOverlay::kContentChanged | TOverlay::kPositionChanged; // a pending reload stays
    }
}

namespace {

// The result's SSIM, or -1 when it cannot be measured.
double MeasureSsim(const TJPEGImage& engine) {
    try {
        return engine.ResultSsim(engine.Threads);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

PictureResult ProcessPicture(const QString& path, const PictureJobSettings& settings) {
    PictureResult result;
    result.SourceState = FileState::Of(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        result.Error = "no such file";
        return result;
    }
    if (info.isDir()) {
        result.Error = "is a folder, not a picture";
        return result;
    }
    // Opening a pipe would wait for a writer, and a device never ends.
    if (struct stat status{}; ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        result.Error = "not a regular file";
        return result;
    }
    if (info.size() == 0) {
        result.Error = "empty file";
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.Error = "cannot open: " + file.errorString().toStdString();
        return result;
    }
    const QByteArray head = file.peek(3);
    const bool jpeg = head.size() == 3 && static_cast<std::uint8_t>(head[0]) == 0xFF &&
                      static_cast<std::uint8_t>(head[1]) == 0xD8 && static_cast<std::uint8_t>(head[2]) == 0xFF;

    // As in an image window: a source engine holds the file, the result engine is compressed.
    TJPEGImage source;
    TJPEGImage engine;
    engine.Threads = settings.Threads;
    TJPEGProfile p;
    try {
        p = ReadProfileText(settings.ProfileText, engine.GetProfile(), settings.ProfileName);
    } catch (const std::exception& e) {
        result.Error = e.what();
        return result;
    }
    p.MatchMask |= settings.ForcedMatchBits;
    if (settings.NoAutoRotate)
        p.DoAutoRotate = 0;
    QImage picture;
    // A JPEG source whose result is a Lossless copy of its coefficients (no turn to apply, no
    // recorded change) is never decoded: only its header and segments are read.
    bool coefficientsOnly = false;
    bool sourceTurned = false; // the picture is turned upright: its stream is no longer the file's
    ImageFileInfo fileInfo;    // of a source that is not JPEG: its metadata among the rest
    if (jpeg) {
        try {
            // Read straight into the engine's stream: one copy of the file, not two.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.size()) + 1);
            std::size_t filled = 0;
            for (;;) {
                if (filled == bytes.size())
                    bytes.resize(bytes.size() * 2); // the file grew since it was measured
                const qint64 got = file.read(reinterpret_cast<char*>(bytes.data() + filled),
                                             static_cast<qint64>(bytes.size() - filled));
                if (got < 0)
                    throw EngineError("cannot read: " + file.errorString().toStdString());
                if (got == 0)
                    break;
                filled += static_cast<std::size_t>(got);
            }
            bytes.resize(filled);
            source.Settings().DoAutoRotate = p.DoAutoRotate != 0;
            source.LoadFromBytes(std::move(bytes));
            source.ReadSourceHeader();
        } catch (const std::exception& e) {
            result.Error = std::string("cannot read JPEG file: ") + e.what();
            return result;
        }
        engine.AttachSource(&source);
        engine.CopySourceData(source, true);
        {
            // What the profile and the options make of the mode decides whether pixels are needed.
            TJPEGImage probe;
            probe.AttachSource(&source);
            probe.CopySourceData(source, true);
            probe.ApplyProfile(p);
            if (settings.Mode >= 0)
                probe.Settings().CompressionMode = static_cast<std::uint8_t>(settings.Mode);
            probe.ResolveLosslessMode();
            coefficientsOnly = probe.Settings().CompressionMode == 2 && probe.Modifications().Count() == 0 &&
                               !(source.Orientation() > 1 && source.Settings().DoAutoRotate);
            // The decode converts a colour profile to sRGB unless the result keeps the profile.
            source.Settings().KeepJPEGDataMask =
                settings.KeepJPEGDataMask >= 0 ? settings.KeepJPEGDataMask : probe.Settings().KeepJPEGDataMask;
        }
        sourceTurned = source.Orientation() > 1 && source.Settings().DoAutoRotate;
        if (!coefficientsOnly) {
            try {
                picture = source.GetBitmap();
            } catch (const std::exception& e) {
                result.Error = std::string("cannot read JPEG file: ") + e.what();
                return result;
            }
            result.Warnings = source.Warnings();
            result.Damage = source.Damage();
            engine.CopySourceData(source, true);
        }
    } else {
        file.close();
        try {
            picture = LoadPictureWithInfo(path, false, fileInfo);
        } catch (const std::exception& e) {
            // The loader's message names the file; the caller adds the name itself.
            std::string message = e.what();
            const std::string prefix = "Cannot read " + path.toStdString() + ": ";
            if (message.rfind(prefix, 0) == 0)
                message = message.substr(prefix.size());
            result.Error = "cannot read picture: " + message;
            return result;
        }
        result.Pages = fileInfo.PageCount;
        result.Warnings = fileInfo.Warnings;
        // What the reader forgave are faults of the file: it is damaged, and never replaced.
        if (!fileInfo.Warnings.empty())
            result.Damage = fileInfo.Warnings.front();
    }
    engine.SetSource(picture);
    engine.ApplyProfile(p);
    if (settings.KeepJPEGDataMask >= 0)
        engine.Settings().KeepJPEGDataMask = settings.KeepJPEGDataMask;
    if (settings.RemoveLocation)
        engine.Settings().RemoveLocation = true;
    if (!jpeg) {
        // The camera's data and the colour profile of other formats, as a JPEG's segments would be;
        // the colours converted now that the mask says whether the profile goes with the result.
        for (std::string& w :
             engine.SetSourceMetadata(fileInfo.ExifTiff, fileInfo.IccProfile, fileInfo.MetadataProblem))
            result.Warnings.push_back(std::move(w));
        engine.SetSource(QImage()); // the picture's only holder: converted in place
        engine.ConvertToSrgb(picture);
        engine.SetSource(picture);
    }
    if (settings.Mode >= 0)
        engine.Settings().CompressionMode = static_cast<std::uint8_t>(settings.Mode);
    if (const int reasons = engine.ResolveLosslessMode(); reasons & 1)
        result.Warnings.push_back("the Lossless mode needs a JPEG source; the Original mode is used");
    try {
        ApplyRecordedModifications(engine, result.Warnings);
    } catch (const std::exception& e) {
        result.Error = std::string("cannot modify the picture: ") + e.what();
        return result;
    }
    if (const int targetKb =
            settings.TargetSizeKb > 0 || settings.TargetRatio > 0 ? settings.TargetSizeKb : settings.MaxSizeKb;
        targetKb > 0) {
        engine.SetTargetKind(TargetKind::kFileSize);
        engine.SetTargetEnabled(true);
        engine.Settings().ComprRatio = 0; // a size target is pursued as the ratio it gives
        engine.SetTargetSize(targetKb);
    } else if (settings.TargetRatio > 0) {
        engine.SetTargetKind(TargetKind::kRatio);
        engine.SetTargetEnabled(true);
        engine.SetTargetRatio(static_cast<float>(settings.TargetRatio));
    }
    result.Searched = engine.TargetEnabled() && engine.Settings().CompressionMode == 0;
    engine.Settings().SizeCapKb = settings.MaxSizeKb;
    if ((settings.TargetSizeKb > 0 || settings.TargetRatio > 0) && engine.Settings().CompressionMode != 0)
        result.Warnings.push_back(std::string("a size or ratio target needs the Free mode; the picture is encoded as "
                                              "it is") +
                                  (settings.MaxSizeKb > 0 ? " (the size cap still applies)" : ""));
    if (settings.TargetSsim > 0 && engine.Settings().CompressionMode != 0)
        result.Warnings.push_back("an SSIM target needs the Free mode; the picture is encoded as it is");
    if (settings.TargetSsim > 0 && engine.Settings().CompressionMode == 0) {
        engine.SetTargetKind(TargetKind::kSsim);
        engine.Settings().TargetSsim = settings.TargetSsim;
        engine.SetTargetEnabled(true);
        result.Searched = true;
    }
    engine.Compress();
    if (engine.TargetEnabled() && engine.Settings().Target == TargetKind::kSsim && result.Searched) {
        result.Level = engine.WorkingProfile().LumCompressionLevel;
        result.Ssim = engine.SearchedSsim();
        if (result.Ssim >= -1 && result.Ssim < settings.TargetSsim) {
            char text[128];
            std::snprintf(text, sizeof text, "the finest level reaches an SSIM of %.4f, below %.4f", result.Ssim,
                          settings.TargetSsim);
            result.Warnings.push_back(text);
        }
    } else if (settings.MeasureSsim) {
        result.Ssim = MeasureSsim(engine);
    }
    for (const std::string& w : engine.Warnings())
        result.Warnings.push_back(w);
    // Read only now, the coefficients tell whether the source is whole (a damaged source is never
    // replaced).
    if (coefficientsOnly && result.Damage.empty())
        result.Damage = engine.Damage();
    if (engine.ResultSize() == 0) {
        result.Error =
            "encoding failed: " + (engine.LastError().empty() ? std::string("no result") : engine.LastError());
        return result;
    }
    if (const std::size_t cap = static_cast<std::size_t>(std::max(0, settings.MaxSizeKb)) * 1024;
        cap > 0 && static_cast<std::size_t>(engine.ResultSize()) > cap) {
        result.Error =
            "the result (" + std::to_string(engine.ResultSize()) + " bytes) is above the size cap of " +
            std::to_string(settings.MaxSizeKb) + " KB" +
            (result.Searched ? " even with the coarsest levels" : " (only the Free mode can make it smaller)");
        return result;
    }
    result.Stream = engine.Data()->Stream;
    result.Width = engine.Data()->Width;
    result.Height = engine.Data()->Height;
    result.Passes = result.Searched ? engine.PassCount() : 0;
    if (engine.Settings().CompressionMode == 0) {
        result.LumLevel = engine.WorkingProfile().LumCompressionLevel;
        result.ChromaLevel = engine.WorkingProfile().ChromCompressionLevel;
    }
    // Never a bigger file by accident: a source that shows the same picture as the result would
    // (nothing changed, added or turned; whole) stays as it is when the result gains too little.
    if (settings.MinGainPercent >= 0 && jpeg && source.Data() && !source.Data()->Stream.empty() &&
        engine.Modifications().Count() == 0 && engine.Overlays().empty() && result.Damage.empty() && !sourceTurned) {
        const std::vector<std::uint8_t>& own = source.Data()->Stream;
        const double most = static_cast<double>(own.size()) * (100 - settings.MinGainPercent) / 100.0;
        if (static_cast<double>(result.Stream.size()) > most) {
            result.EncodedSize = result.Stream.size();
            result.Stream = own;
            result.KeptSource = true;
        }
    }
    return result;
}

} // namespace vantorel
