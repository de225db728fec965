// The document's edits: the pending correction and its Apply, rotation, quick resize, and the crop
// and red-eye tools.
#include "ImageDocument.h"

#include "Bitmap24.h"
#include "ResampleProc.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

// Presets for quick resize, chosen by the 1-based position in Value1_ of a kind-10 pending edit:
// position 4 gives 800.
constexpr int kQuickSizes[11] = {1600, 1280, 1024, 800, 640, 320, 160, 128, 100, 96, 32};

// Kinds 1 to 6 are corrections, which ApplyPending finishes through the worker's preview, unlike
// crop (8), red-eye (9) and quick resize (10).
bool IsCorrection(int kind) {
    return kind >= 1 && kind <= 6;
}

} // namespace

// While a tool is open the result view shows that tool's picture, otherwise the engine's decoded
// one.
const QImage& ImageDocument::ResultBitmap() const {
    if (m_editTool == kCropEditTool)
        return m_crop.Preview();
    if (m_editTool == kRedEyeEditTool)
        return m_redEye.Result();
    return m_engine.DecodedBitmap();
}

// Closes any open tool and resets the pending edit to the clamped kind with no values, so 12
// becomes 10 and -1 becomes 0.
void ImageDocument::ChooseCorrection(int kind) {
    StopEditTool();
    m_pendingEdit = ModificationEntry{};
    m_pendingEdit.ModifyType = static_cast<std::uint8_t>(std::clamp(kind, 0, 10));
    // When busy, without a decoded picture, or with m_correctionView other than 1, only the kind
    // is stored and the result view keeps its picture.
    if (m_busy || !HasPixels(m_engine.DecodedBitmap()) || m_correctionView != 1)
        return;
    // The result view shows the unchanged picture until the new correction has a value.
    m_engine.SetDecodedBitmap(m_source);
    m_previewed = m_pendingEdit;
    m_changeCounter = 0;
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

// Zero unless a quick resize is pending. With Value3_ set the size is Value2_, never below 0;
// otherwise it is the preset at position Value1_, and positions outside 1 to 11 give 0.
int ImageDocument::QuickResizeSize() const {
    if (m_pendingEdit.ModifyType != 10)
        return 0;
    if (m_pendingEdit.Value3_ != 0)
        return std::max(0, m_pendingEdit.Value2_);
    const int position = m_pendingEdit.Value1_;
    return position >= 1 && position <= 11 ? kQuickSizes[position - 1] : 0;
}

// Nothing applies to a new or empty picture or during a rotation. A correction needs a non-zero
// Value1_, and kind 2 also counts with only Value2_ or Value3_ set.
bool ImageDocument::ApplyPossible() const {
    if (m_new || !HasPixels(m_source) || m_rotationCode != 0)
        return false;
    const ModificationEntry& e = m_pendingEdit;
    if (IsCorrection(e.ModifyType))
        return e.Value1_ != 0 || (e.ModifyType == 2 && (e.Value2_ != 0 || e.Value3_ != 0));
    switch (e.ModifyType) {
    case 8:
        // A frame of the picture's own size would change nothing.
        return m_editTool == kCropEditTool && m_crop.Rect().size() != m_source.size();
    case 9:
        return m_editTool == kRedEyeEditTool && !m_redEye.Eyes().empty();
    case 10: {
        const int size = QuickResizeSize();
        // A typed size must be at least 8, and any size must be below the width or the height:
        // 1024 passes on 1600 x 900 but not on 1000 x 900.
        return (e.Value3_ == 0 || size >= 8) && (size < m_source.width() || size < m_source.height());
    }
    default:
        return false;
    }
}

// Returns whether the edit was applied. Quick resize hands `resized` on to ResampleToNewPicture,
// crop and red-eye replace the source at once, and a correction adopts its worker preview.
bool ImageDocument::ApplyPending(std::function<void(const QImage&)> resized) {
    if (!ApplyPossible())
        return false;
    const int kind = m_pendingEdit.ModifyType;
    if (kind == 10) {
        const int size = QuickResizeSize();
        if (m_pendingEdit.Value3_ != 0) {
            // QResizeIndex keeps the last preset position in its last two digits and adds 100 for
            // a typed size: position 4 becomes 104, and 104 stays 104.
            m_prefs.QResizeSize = size;
            m_prefs.QResizeIndex = m_prefs.QResizeIndex % 100 + 100;
        } else {
            m_prefs.QResizeIndex = m_pendingEdit.Value1_;
        }
        ResizeParams group;
        group.Purpose = 1;
        group.Width = group.Height = size;
        group.HorzDPI = m_engine.Settings().Resizing.ResolutionHorzDPI;
        group.VertDPI = m_engine.Settings().Resizing.ResolutionVertDPI;
        group.Method = 3;
        group.Fidelity = 256;
        // The window's resizing group is the one last chosen: the new window's profile then says
        // how its picture was made.
        ResizingGroup& chosen = m_engine.Settings().Resizing;
        chosen.ResamplingPurpose = group.Purpose;
        chosen.ResamplingWidth = chosen.ResamplingHeight = size;
        chosen.ResamplingWUnits = chosen.ResamplingHUnits = 0;
        chosen.KeepAspect = 1;
        chosen.ResamplingMethod = group.Method;
        chosen.ResamplingFidLevel = group.Fidelity;
        return ResampleToNewPicture(group, std::move(resized));
    }
    if (kind == 8 || kind == 9) {
        WaitWhileBusy();
        ModificationEntry entry = m_pendingEdit;
        QImage picture;
        if (kind == 8) {
            // The values left in prefs after the crop tool's Apply are stored back as the saved
            // crop choices.
            CropPreferences prefs{m_prefs.CropAspect, m_prefs.CropWidth, m_prefs.CropHeight};
            picture = m_crop.Apply(prefs);
            m_prefs.CropAspect = static_cast<std::uint8_t>(prefs.CropAspect);
            m_prefs.CropWidth = prefs.CropWidth;
            m_prefs.CropHeight = prefs.CropHeight;
        } else {
            picture = m_redEye.Apply();
        }
        // An empty result is reported as a lack of memory and nothing is recorded.
        if (!HasPixels(picture)) {
            Message("Not enough memory to modify the picture");
            return false;
        }
        entry.Applied = 1;
        m_engine.Modifications().Pending() = entry;
        m_engine.Modifications().CommitPending();
        const bool sizeChanged = picture.size() != m_source.size();
        AfterEdit(picture, sizeChanged);
        if (kind == 8) {
            StopEditTool();
        } else {
            // The tool restarts on the new source with the same lens and an empty red-eye entry,
            // so more eyes can be marked at once.
            m_redEye.Start(m_source, m_lens.width(), m_lens.height());
            m_pendingEdit = ModificationEntry{};
            m_pendingEdit.ModifyType = 9;
        }
        if (m_hooks.ResultChanged)
            m_hooks.ResultChanged();
        return true;
    }
    // A correction: its preview (made on a worker) becomes the source once it shows this entry.
    WaitWhileBusy();
    // The preview is redone, and this call waits for it, when it shows another entry, there is no
    // decoded picture, or a change came after it. The apply fails if the preview still does not
    // match or the engine's pending entry was not applied.
    if (m_previewed != m_pendingEdit || !HasPixels(m_engine.DecodedBitmap()) || m_changeCounter > 0) {
        m_changeCounter = 1;
        m_busy = true;
        StartPreview();
        WaitWhileBusy();
        if (m_previewed != m_pendingEdit || !HasPixels(m_engine.DecodedBitmap()) ||
            !m_engine.Modifications().Pending().Applied)
            return false;
    }
    // AfterEdit is given m_source itself, so its SetSource is skipped and only the bookkeeping
    // runs.
    ModificationEntry entry = m_pendingEdit;
    entry.Applied = 1;
    m_engine.Modifications().Pending() = entry;
    AdoptResult(true);
    AfterEdit(m_source, false);
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
    return true;
}

// Returns true once resampling has started. New, empty or rotating documents are refused, and any
// running job is stopped and waited out first.
bool ImageDocument::ResampleToNewPicture(const ResizeParams& group, std::function<void(const QImage&)> done) {
    if (m_new || !HasPixels(m_source) || m_rotationCode != 0)
        return false;
    if (m_busy) {
        Stop();
        WaitWhileBusy();
    }
    m_busy = true;
    StartResample(group, std::move(done));
    return true;
}

void ImageDocument::AfterEdit(const QImage& picture, bool sizeChanged) {
    // Comparing pixel addresses skips SetSource when the picture already is the source.
    if (picture.constBits() != m_source.constBits())
        SetSource(picture);
    if (m_engine.AttachedSource())
        m_engine.AttachedSource()->KeepBitmap = true;
    if (sizeChanged)
        for (const auto& overlay : m_engine.Overlays())
            overlay->Flags |= TOverlay::kContentChanged | TOverlay::kPositionChanged;
    m_engine.SetDecodedBitmap(m_source);
    const std::uint8_t kind = m_pendingEdit.ModifyType;
    // The pending edit keeps only its kind, so the same tool or correction stays chosen. It is
    // also marked previewed, since it matches the picture now shown.
    m_pendingEdit = ModificationEntry{};
    m_pendingEdit.ModifyType = kind;
    m_previewed = m_pendingEdit;
    if (m_correctionView == 0) {
        m_force = true;
        MarkChanged(true);
    } else {
        Saved = false;
        m_changeCounter = 0;
        Notify(1);
    }
}

// Refuses codes outside 1 to 3, a rotation already running, and new or empty documents. The turn
// runs on the engine and FinishRotation ends it, adding it to the list only when `record` was
// true.
bool ImageDocument::Rotate(int code, bool record) {
    if (code < 1 || code > 3 || m_rotationCode != 0 || m_new || !HasPixels(m_source))
        return false;
    if (m_busy) {
        Stop();
        WaitWhileBusy();
    }
    StopEditTool();
    ModificationEntry turn;
    turn.ModifyType = kRotationModification;
    turn.Value1_ = code;
    m_engine.Modifications().Pending() = turn;
    // Until FinishRotation clears this, ApplyPossible, ResampleToNewPicture and Rotate all refuse.
    m_rotationCode = code;
    m_rotationRecord = record;
    m_busy = true;
    m_changeCounter = 1;
    m_modificationApplied = true;
    m_modificationJob = 0;
    StartEngine(0);
    return true;
}

void ImageDocument::FinishRotation() {
    const int code = m_rotationCode;
    m_rotationCode = 0;
    for (const auto& overlay : m_engine.Overlays())
        overlay->Flags |= TOverlay::kContentChanged | TOverlay::kPositionChanged;
    TModifyImage& list = m_engine.Modifications();
    list.ClearPending();
    const std::uint8_t kind = m_pendingEdit.ModifyType;
    m_pendingEdit = ModificationEntry{};
    m_pendingEdit.ModifyType = kind;
    m_previewed = m_pendingEdit;
    if (m_rotationRecord)
        list.AddModification(kRotationModification, code, 0, 0, true, false);
    // An index of 0 or below leaves CurrentRotation at 0.
    const int index = list.IndexOfKind(kRotationModification);
    CurrentRotation = index > 0 ? list.Entry(index).Value1_ : 0;
    if (m_engine.Settings().CompressionMode == 2)
        LosslessRotation = CurrentRotation;
    if (m_correctionView == 1) {
        Saved = false;
        m_changeCounter = 0;
    }
}

// Crop wins when both requests are queued. Both are cleared, so each request is returned once.
int ImageDocument::TakeToolRequest() {
    const int tool = m_cropRequest ? 1 : m_redEyeRequest ? 2 : 0;
    m_cropRequest = m_redEyeRequest = false;
    return tool;
}

void ImageDocument::StartCropTool() {
    WaitWhileBusy();
    m_redEye = RedEyeTool{};
    const CropPreferences prefs{m_prefs.CropAspect, m_prefs.CropWidth, m_prefs.CropHeight};
    const QSize dpi = ResolutionDpi();
    m_crop.Start(m_source, dpi.width(), dpi.height(), prefs);
    m_editTool = kCropEditTool;
    m_pendingEdit = ModificationEntry{};
    m_pendingEdit.ModifyType = 8;
    CropChanged();
}

// `lens` is kept so that ApplyPending can restart the tool with the same size after each applied
// round.
void ImageDocument::StartRedEyeTool(QSize lens) {
    WaitWhileBusy();
    m_crop = CropFrame{};
    m_lens = lens;
    m_redEye.Start(m_source, lens.width(), lens.height());
    m_editTool = kRedEyeEditTool;
    m_pendingEdit = ModificationEntry{};
    m_pendingEdit.ModifyType = 9;
    RedEyeChanged();
}

void ImageDocument::StopEditTool() {
    if (m_editTool == kNoEditTool)
        return;
    m_editTool = kNoEditTool;
    m_crop = CropFrame{};
    m_redEye = RedEyeTool{};
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

// The panel's aspect choice, units, width and height become the pending edit's four values, which
// are what ApplyPending records.
void ImageDocument::CropChanged() {
    const CropPanelValues& panel = m_crop.Panel();
    m_pendingEdit.ModifyType = 8;
    m_pendingEdit.Value1_ = panel.AspectChoice;
    m_pendingEdit.Value2_ = panel.Units;
    m_pendingEdit.Value3_ = panel.Width;
    m_pendingEdit.Value4 = panel.Height;
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

void ImageDocument::RedEyeChanged() {
    if (m_hooks.ResultChanged)
        m_hooks.ResultChanged();
}

// The copy gets `resized` as its source, its file size set from it, and a kind-0 entry in the
// modification list.
void ImageDocument::LoadFromResized(const ImageDocument& other, const QImage& resized) {
    CopyDocument(other);
    m_engine.Modifications().AddModification(0, 0, 0, 0, true, false);
    m_resampled = true;
    SetSource(resized);
    m_fileInfo.Width = resized.width();
    m_fileInfo.Height = resized.height();
    EnterView();
}

// Unit 2 is converted by 2.54, so 118 gives 300. Any other non-zero unit is taken as is, and a
// missing unit or density gives 96.
QSize ImageDocument::ResolutionDpi() const {
    const EngineSettings& s = m_engine.Settings();
    const auto dpi = [&s](int density) {
        if (density <= 0 || s.DensityUnit == 0)
            return 96; // without a unit the densities are only an aspect ratio
        return s.DensityUnit == 2 ? static_cast<int>(std::lround(density * 2.54)) : density;
    };
    return {dpi(s.XDensity), dpi(s.YDensity)};
}

bool ImageDocument::LoadProfile(const QString& fileName, QString& error) {
    if (m_busy) {
        Stop();
        WaitWhileBusy();
    }
    try {
        m_engine.LoadProfileText(fileName.toStdString());
    } catch (const std::exception& e) {
        // The reader's reasons name the file when the file system gave them; a bad value does not.
        error = QString::fromStdString(e.what());
        if (!error.contains(fileName))
            error = "Cannot load the profile " + fileName + ": " + error;
        return false;
    }
    PullUnits();
    m_force = true;
    MarkChanged(true);
    return true;
}

// The document is marked changed only when the resulting profile differs from the earlier one,
// compared with the earlier one's MatchMask set to all ones.
void ImageDocument::SetProfile(const TJPEGProfile& profile) {
    if (m_busy) {
        Stop();
        WaitWhileBusy();
    }
    TJPEGProfile before = m_engine.GetProfile();
    before.MatchMask = 0xFFFFFFFF;
    m_engine.ApplyProfile(profile);
    TJPEGProfile after = m_engine.GetProfile();
    if (TJPEGImage::ProfilesMatch(after, before))
        return; // the mask alone changes no result
    PullUnits();
    m_force = true;
    MarkChanged(true);
}

// A bad index is ignored, and a std::exception from preparing the picture is caught here.
void ImageDocument::SetWatermarkPicture(int index, const QString& fileName) {
    auto& overlays = m_engine.Overlays();
    if (index < 0 || index >= static_cast<int>(overlays.size()))
        return;
    TOverlay& overlay = *overlays[static_cast<std::size_t>(index)];
    overlay.Entry.OverlayImageFileName = fileName.toStdString();
    overlay.Flags |= TOverlay::kContentChanged | TOverlay::kReloadPicture;
    try {
        PrepareOverlay(overlay, m_source.width(), m_source.height());
    } catch (const std::exception&) {
        // The overlay's Note names the file; the next compression leaves the watermark out.
    }
}

} // namespace vantorel
