// The main window's corrections and edits: the correction commands and their panel, Apply, the
// rotations, the crop and red-eye tools, the selection and eye deletion, resizing and resolution.
#pragma once

#include "TResolutionForm.h"

class QTimer;

namespace vantorel {

class ActionTable;
class ImageDocument;
class TImageForm;
class TMainForm;
class UserDialogs;

// Created by TMainForm, which routes the correction panel, the image windows' tool notices and the
// profile's tool requests here; main thread only. It lives as long as the main window.
class CorrectionController {
public:
    CorrectionController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs);

    // Makes the correction, rotation and Apply commands and connects them with Resolution, Resize
    // and the selection deletions; once, after the main command table.
    void CreateActions();
    // Connects the correction panel's callbacks; once, after the panel exists.
    void ConnectPanel();

    // A correction command: selects the list index, enters the correction mode, shows the toolbar.
    void CorrectionCommand(int index);
    // The correction list changed (byUser: by the user, not by the main window).
    void CorrectionChosen(int index, bool byUser);
    void EditApplyActionExecute();
    // `code`: 1 clockwise, 2 counter-clockwise, 3 half a turn.
    void RotateActionExecute(int code);
    void OptDPIActionExecute();
    void EditResizeActionExecute();
    // The tool a profile asked for, offered once when the active image is idle.
    void OfferRequestedTool(TImageForm& form);
    // Selection > Delete / Delete All: the selections in the compression mode, the marked eyes with
    // the red-eye tool.
    void DeleteMarks(TImageForm& form, bool all);
    void RotatePreviewsReady(TImageForm& form);
    void EditToolChanged(TImageForm& form);

private:
    static ResolutionValues ImageResolution(const ImageDocument& doc);
    static void SetImageResolution(ImageDocument& doc, const ResolutionValues& values);

    TMainForm& m_host;
    const ActionTable& m_actions;
    UserDialogs& m_dialogs;
    QTimer* m_previewTimer = nullptr; // a correction preview due before the next tick
    bool m_quickResizeInfoShown = false;
};

} // namespace vantorel
