/*
 * Turns a profile into name and value rows for the profile dialog. ProfileRows tests each part's
 * bit in MatchMask and adds rows only for the parts the mask includes. It also hides parts that
 * cannot apply: a matched lossless mode (CompressionMode 2) drops filters, watermarks, equalizers
 * and other lossy settings, and any matched mode other than Free drops levels and precision. Small
 * helpers format signed numbers, equalizer bands and filter values, and turn rotation and
 * modification codes into names.
 */
#include "ProfileSummary.h"

#include "PrefilterPanel.h"

#include <QStringList>

namespace vantorel {

namespace {

// Positive values get an explicit plus sign: 5 gives "+5", 0 gives "0", and -3 gives "-3".
QString Signed(int value) {
    return QString::asprintf("%s%d", value > 0 ? "+" : "", value);
}

// With fromFifty, each band is shown as 50 minus its stored value: stored 10 shows 40, and stored
// -5 shows 55. Otherwise the stored value is shown as is.
QString Bands(const std::array<std::int8_t, 5>& bands, bool fromFifty) {
    const auto band = [&](std::size_t i) { return fromFifty ? 50 - bands[i] : int(bands[i]); };
    return QString::asprintf("%d | %d | %d | %d | %d", band(0), band(1), band(2), band(3), band(4));
}

QString FilterParameters(int value, int radius) {
    return QString::asprintf("%d (%s: %d)", value, "Radius", radius);
}

const char* RotationName(int value) {
    switch (value) {
    case 1:
        return "clockwise by 90°";
    case 2:
        return "counter-clockwise by 90°";
    case 3:
        return "by 180°";
    default:
        return "No";
    }
}

// Codes 7 and any unlisted code return nullptr, which ProfileRows uses to skip that entry.
const char* ModificationName(int kind) {
    switch (kind) {
    case 1:
        return "Brightness";
    case 2:
        return "Color Levels";
    case 3:
        return "Saturation";
    case 4:
        return "Temperature";
    case 5:
        return "Sharpness";
    case 6:
        return "Contrast";
    case 8:
        return "Crop";
    case 9:
        return "Red Eyes";
    default:
        return nullptr;
    }
}

} // namespace

std::vector<ProfileRow> ProfileRows(const TJPEGProfile& p, bool resizes) {
    std::vector<ProfileRow> rows;
    const auto add = [&rows](const QString& name, const QString& value) { rows.push_back({name, value}); };
    const std::uint32_t m = p.MatchMask;
    const auto bit = [m](std::uint32_t b) { return (m & b) != 0; };
    const bool modeBit = bit(kMatchCompressionMode);
    // Both flags need the mode bit. Without it, neither holds, and every other part is judged by
    // its own bit alone.
    const bool lossless = modeBit && p.CompressionMode == 2;
    const bool notFree = modeBit && p.CompressionMode != 0;
    // A matched target makes the level and equalizer rows end with " (relative)".
    const bool target = bit(kMatchTarget) && (p.ComprRatio > 0 || p.TargetFileSize > 0);
    const QString suffix = target ? " (relative)" : "";

    if (modeBit)
        add("Compression Mode", p.CompressionMode == 2 ? "Lossless" : p.CompressionMode == 1 ? "Original" : "Free");
    if (bit(kMatchResizing) && !lossless)
        add("Resize", resizes ? "Yes" : "No");
    // Target rows appear when a target is matched without the mode bit, or when the matched mode
    // is Free. A ratio wins over a file size; for example, ComprRatio 8 shows "1 : 8.00".
    if ((target && !modeBit) || (modeBit && p.CompressionMode == 0)) {
        if (p.ComprRatio > 0)
            add("Target Compression Ratio", QString::asprintf("1 : %3.2f", double(p.ComprRatio)));
        else if (p.TargetFileSize > 0)
            add("Target File Size", QString::asprintf("%d %s", p.TargetFileSize, "Kbytes"));
    }
    // Clamping keeps the loops below inside the Modifiers array even when NumModifiers is negative
    // or too large.
    const int count = std::clamp(p.NumModifiers, 0, kProfileModifierCapacity);
    if ((bit(kMatchRotation) && count > 0) || p.DoAutoRotate) {
        const ModificationEntry* rotation = nullptr;
        // The last rotation entry wins. Auto-rotation with a Value1_ of 1 shows "Auto & clockwise
        // by 90°". No entry and no auto-rotation shows "No".
        for (int i = 0; i < count; ++i)
            if (p.Modifiers[static_cast<std::size_t>(i)].ModifyType == kRotationModification)
                rotation = &p.Modifiers[static_cast<std::size_t>(i)];
        QString value;
        if (p.DoAutoRotate)
            value = rotation ? QString("Auto & ") + QString::fromUtf8(RotationName(rotation->Value1_)) : "Auto";
        else
            value = QString::fromUtf8(RotationName(rotation ? rotation->Value1_ : 0));
        add("Rotate", value);
    }
    if (bit(kMatchOtherModifications)) {
        // Entries are listed from last to first. Codes above 7 (Crop, Red Eyes) show "Yes". Color
        // Levels shows three values, for example 5, 0 and -3 give "+5 R  0 G  -3 B".
        for (int i = count - 1; i >= 0; --i) {
            const ModificationEntry& e = p.Modifiers[static_cast<std::size_t>(i)];
            const char* name = ModificationName(e.ModifyType);
            if (!name)
                continue;
            QString value;
            if (e.ModifyType > 7)
                value = "Yes";
            else if (e.ModifyType == 2)
                value = Signed(e.Value1_) + " R  " + Signed(e.Value2_) + " G  " + Signed(e.Value3_) + " B";
            else
                value = Signed(e.Value1_);
            add(name, value);
        }
    }
    if (bit(kMatchPrefilter) && !lossless && p.ActiveFilter >= 1 && p.ActiveFilter <= 5) {
        add("Filter", PrefilterName(p.ActiveFilter));
        add("Filter parameters", FilterParameters(p.FilterValue, p.FilterRadius));
    }
    if (bit(kMatchWatermarks) && !lossless && p.NumOverlays > 0)
        add("Watermarks, #", QString::number(p.NumOverlays));
    if (!lossless)
        add("Equalizer control", p.EqualizerFullControl ? "Full" : "Adjustment");
    if (bit(kMatchLevels) && !notFree) {
        // Levels are shown as 101 minus the stored value, so stored 1 shows 100 and stored 100
        // shows 1. The luma row appears only without full equalizer control.
        if (!p.EqualizerFullControl)
            add("Luma Compression Level", QString::number(101 - p.LumCompressionLevel) + suffix);
        add("Chroma Compression Level", QString::number(101 - p.ChromCompressionLevel) + suffix);
    }
    if (bit(kMatchEqualizer) && !lossless)
        add("Detail Quality Equalizer", Bands(p.QualityEqualizerBand, p.EqualizerFullControl && !target) + suffix);
    if (bit(kMatchSelections) && !lossless)
        add("Selections, #", QString::number(p.NumSelUnits));
    if (bit(kMatchSelLevels) && !lossless) {
        add("Selective Compression", p.SelectiveCompression ? "Yes" : "No");
        if (p.SelectiveCompression && !notFree) {
            add("Sel. Luma Compression Level", QString::number(101 - p.SelLumCompressionLevel));
            add("Sel. Chroma Compression Level", QString::number(101 - p.SelChromCompressionLevel));
        }
    }
    // The selective rows count as applying when selective compression is on, or when its level bit
    // is not matched at all.
    const bool selective = p.SelectiveCompression || !bit(kMatchSelLevels);
    if (selective && bit(kMatchSelEqualizer) && !notFree)
        add("Sel. Detail Quality Equalizer", Bands(p.SelQualityEqualizerBand, false));
    if (selective && bit(kMatchSelPrefilter) && !lossless) {
        const bool active = p.SelActiveFilter >= 1 && p.SelActiveFilter <= 5;
        // The selective filter row appears even with no active filter, with an empty value.
        add("Sel. Filter", active ? PrefilterName(p.SelActiveFilter) : "");
        add("Sel. Filter parameters", FilterParameters(p.SelFilterValue, p.SelFilterRadius));
    }
    if (bit(kMatchPrecision) && !notFree)
        add("Precision", p.Precision == 1 ? "High" : p.Precision == 2 ? "Low" : "Normal");
    if (bit(kMatchGrayscale) && !lossless)
        add("Colors", p.Grayscale ? "Grayscale" : "True color");
    if (bit(kMatchProgressive) && !lossless)
        add("Progressive", p.ProgressiveEncoding ? "Yes" : "No");
    const std::int32_t keep = p.KeepJPEGDataMask;
    add("EXIF Data", (keep & (1 << 1)) ? "Keep" : "Remove");
    const bool ownComment = bit(kMatchComments) && !p.Comments.empty();
    const bool keepComments = (keep & kKeepCommentsBit) != 0;
    // Combines the keep bit with a matched, non-empty own comment into one of four texts.
    add("Text Comment", keepComments ? (ownComment ? "Keep, add own comment" : "Keep")
                                     : (ownComment ? "Replace by own comment" : "Remove"));
    if (ownComment)
        add("Own Text Comment", "\"" + QString::fromStdString(p.Comments) + "\"");
    QStringList kept, removed;
    // Bits 2 to 15 are each listed by number. For example, keep = 12 (bits 2 and 3) gives "Keep:
    // 2,3  Remove: 4,5,...,15".
    for (int n = 2; n <= 15; ++n)
        ((keep & (1 << n)) ? kept : removed) << QString::number(n);
    QString app;
    if (!kept.isEmpty())
        app += "Keep: " + kept.join(",");
    if (!removed.isEmpty())
        app += (app.isEmpty() ? "" : "  ") + QString("Remove: ") + removed.join(",");
    add("JPEG metadata (APPn)", app);
    if (bit(kMatchResolution)) {
        add("Horizontal Resolution, dpi", QString::number(p.ResolutionHorzDPI));
        add("Vertical Resolution, dpi", QString::number(p.ResolutionVertDPI));
    }
    // A zero interval gets no row.
    if (bit(kMatchRestart) && p.RestartInterval != 0)
        add("Restart Interval", QString::number(p.RestartInterval));
    return rows;
}

} // namespace vantorel
