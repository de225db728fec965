// The enabled state of the main window's commands.
#include "CommandStates.h"

#include "ImageDocument.h"
#include "TImageForm.h"
#include "TJPEGImage.h"
#include "ZoomSteps.h"

namespace vantorel {

// Built once on first call as a function-local static and returned by reference, so the list lives
// until program exit and callers may keep the reference. Every name that a rule in the constructor
// sets also appears here, so the rules only ever refine commands this list already covers.
const QStringList& CommandStates::ImageCommands() {
    static const QStringList commands = {"FileSaveAction",
                                         "FileSaveAsAction",
                                         "FileSaveToWebAction",
                                         "FileExportBMPAction",
                                         "EditCompressAction",
                                         "EditStopAction",
                                         "FileCloseAction",
                                         "EditCopyAction",
                                         "ModeFreeComprAction",
                                         "ModeOriginalComprAction",
                                         "ModeLosslessComprAction",
                                         "OptToolMoveAction",
                                         "OptToolSelAction",
                                         "OptToolZoomAction",
                                         "SelRectAction",
                                         "SelElliptAction",
                                         "SelPolyAction",
                                         "SelDelAction",
                                         "SelDelAllAction",
                                         "SelHideAction",
                                         "OptEqAdjAction",
                                         "OptEqFullAction",
                                         "OptHoldTargetAction",
                                         "OptNeverAboveAction",
                                         "OptTargetSizeAction",
                                         "OptTargetSsimAction",
                                         "OptTargetRatioAction",
                                         "OptCommProfileAction",
                                         "OptPlainAction",
                                         "OptSelAction",
                                         "OptOptAction",
                                         "OptProgAction",
                                         "OptRateDistAction",
                                         "OptColorAction",
                                         "OptGrayAction",
                                         "OptPrecNormAction",
                                         "OptPrecHighAction",
                                         "OptPrecLowAction",
                                         "OptKeepEXIFAction",
                                         "OptRemoveLocAction",
                                         "OptKeepCommAction",
                                         "OptMetadataAction",
                                         "EditCommentAction",
                                         "EditNewWtrmkAction",
                                         "EditDelWtrmkAction",
                                         "ViewInfoAction",
                                         "OptIntMarksAction",
                                         "ViewZoomInAction",
                                         "ViewZoomOutAction",
                                         "ViewZoomFitAction",
                                         "ViewActSizeAction",
                                         "ViewCenterAction",
                                         "ViewArrHorzAction",
                                         "ViewArrVertAction",
                                         "ViewArrResAction",
                                         "WindowCascadeAction",
                                         "WindowTileHorizontalAction",
                                         "WindowTileVerticalAction",
                                         "WindowMinimizeAllAction",
                                         "WindowDuplAction",
                                         "WindowFitAction",
                                         "PrefilterItem1",
                                         "PrefilterItem2",
                                         "PrefilterItem3",
                                         "PrefilterItem4",
                                         "PrefilterItem5",
                                         "ModifyBrightAction",
                                         "ModifyColorsAction",
                                         "ModifySaturAction",
                                         "ModifyTemperAction",
                                         "ModifySharpAction",
                                         "ModifyContrastAction",
                                         "EditCropAction",
                                         "EditResizeAction",
                                         "FileLoadProfileAction",
                                         "FileSaveProfileAction",
                                         "EditProfileAction",
                                         "OptDPIAction",
                                         "ModifyRedEyesAction",
                                         "ModifyRot90LAction",
                                         "ModifyRot90RAction",
                                         "ModifyRot180Action",
                                         "EditApplyAction",
                                         "FileIBPNextAction"};
    return commands;
}

// Takes a snapshot: the rules, stoppability and result state are computed once here from the
// document and the form, and nothing updates them later, so a new object must be built after the
// image's state changes.
CommandStates::CommandStates(const ImageDocument& doc, const TImageForm& form, bool compressionInterface) {
    const bool c = compressionInterface;
    // Mode 2 turns off the watermark, resize and selection-deleting commands below; any other mode
    // leaves those commands to their remaining conditions.
    const int m = doc.Engine().Settings().CompressionMode;
    const bool busy = doc.Busy();
    // With correction view 0 a result exists once the compressed size is positive; in any other
    // view it exists once no modification is left unapplied. Either way a busy document has none,
    // so Save and Info stay off while a job runs.
    m_resultReady =
        !busy && (doc.CorrectionView() == 0 ? doc.ResultSize() > 0 : !doc.Engine().Modifications().HasUnapplied());
    // Only phases 0 and 2 can be stopped. In any other phase a busy document has both Compress
    // (which needs not busy) and Stop disabled, so neither command can be clicked until the job
    // ends.
    m_stoppable = busy && (doc.Phase() == 0 || doc.Phase() == 2);
    // The save commands need both c and r, but ViewInfoAction needs r alone, so it stays usable in
    // the correction interface.
    const bool r = m_resultReady;
    // Shared by the three selection commands; it is false in the correction interface whatever the
    // form holds.
    const bool selections = c && form.HasUnits() && m != 2;
    // The red-eye rule appended after this list overrides SelDelAction and SelDelAllAction but
    // leaves SelHideAction as set here. Example: correction interface, red-eye tool active, two
    // eyes marked: selections is false so this list disables both delete commands, then the
    // appended rule enables them. The rotation and apply rules ignore the interface and the busy
    // state; the zoom rules depend only on the form, so zoom out is off once Zoom() reaches
    // kMinZoom.
    m_rules = {
        {{"FileSaveAction", "FileSaveAsAction", "FileSaveToWebAction"}, c && r},
        {{"ViewInfoAction"}, r},
        {{"EditCompressAction"}, c && !busy},
        {{"EditStopAction"}, m_stoppable},
        {{"ModeLosslessComprAction"}, c && doc.LosslessAllowed()},
        {{"ModeFreeComprAction", "ModeOriginalComprAction"}, c},
        {{"EditNewWtrmkAction"}, c && m != 2},
        {{"EditDelWtrmkAction"}, c && m != 2 && !doc.Engine().Overlays().empty()},
        {{"ModifyRot90LAction", "ModifyRot90RAction", "ModifyRot180Action"}, !doc.Rotating()},
        {{"EditApplyAction"}, doc.ApplyPossible()},
        {{"EditResizeAction"}, !busy && !doc.Rotating() && m != 2},
        {{"SelDelAction", "SelDelAllAction", "SelHideAction"}, selections},
        {{"ViewZoomInAction"}, form.Zoom() < kMaxZoom},
        {{"ViewZoomOutAction"}, form.Zoom() > kMinZoom},
        {{"ViewActSizeAction"}, form.Zoom() != 100},
        {{"ViewZoomFitAction"}, form.Zoom() != form.FitZoom()},
    };
    // In the correction mode the two delete commands remove the red-eye tool's marks.
    if (!c && doc.ActiveEditTool() == ImageDocument::kRedEyeEditTool)
        m_rules.push_back({{"SelDelAction", "SelDelAllAction"}, !doc.RedEye().Eyes().empty()});
}

} // namespace vantorel
