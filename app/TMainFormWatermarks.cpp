// The main window's part in the watermarks: the panel's questions and recompression, and the Edit
// menu's New and Delete.
#include "TMainForm.h"

#include "WatermarkPanel.h"

namespace vantorel {

void TMainForm::ConnectWatermarkPanel() {
    // Panel changes count only while the panel shows the active image's document; otherwise they
    // are dropped unmarked.
    m_wtrmkPanel->OnChanged = [this] {
        TImageForm* a = ActiveImage();
        if (!a || m_wtrmkPanel->Document() != &a->Document())
            return;
        a->Document().MarkChanged(true);
        // Command states are refreshed after marking, so they reflect the now modified image.
        RefreshCommandStates();
    };
    m_wtrmkPanel->ChooseFont = [this](QFont& font) { return m_dialogs->ChooseFont(this, font); };
    m_wtrmkPanel->ChooseColor = [this](QColor& colour) { return m_dialogs->ChooseColor(this, colour); };
    m_wtrmkPanel->ChoosePicture = [this] { return m_dialogs->OpenPictureName(this, m_openFolders); };
}

void TMainForm::EditNewWtrmkActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    // The toolbar is revealed and the panel pointed at the active document before adding, so the
    // new watermark goes to that image.
    RevealToolbar(m_wtrmkToolbar);
    m_wtrmkPanel->SetDocument(&a->Document());
    m_wtrmkPanel->AddWatermark();
}

void TMainForm::EditDelWtrmkActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    // The panel is pointed at the active document first, so the delete acts on that image.
    m_wtrmkPanel->SetDocument(&a->Document());
    m_wtrmkPanel->DeleteWatermark();
}

} // namespace vantorel
