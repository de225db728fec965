// The "Resize/Resample Image" dialog: builds the resizing group of a picture (purpose, size in
// pixels, percent or inches, aspect, method, fidelity) and keeps the 25 groups used last in the
// settings store.
#pragma once

#include "ResamplingHistory.h"
#include "TJPEGImage.h"
#include "TResolutionForm.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace vantorel {

class SettingsStore;

// A resizing group (of a profile or an image) as the history remembers it.
template <class Group> ResamplingEntry ResamplingEntryOf(const Group& g) {
    ResamplingEntry e;
    e.Purpose = g.ResamplingPurpose;
    e.Method = g.ResamplingMethod;
    e.Fidelity = g.ResamplingFidLevel;
    e.WUnits = g.ResamplingWUnits;
    e.HUnits = g.ResamplingHUnits;
    e.Width = g.ResamplingWidth;
    e.Height = g.ResamplingHeight;
    e.Aspect = g.KeepAspect != 0;
    return e;
}

struct ResizeRequest {
    QSize Source;                // the picture's size
    ResolutionValues Resolution; // in: the image's; out: as the dialog left them
    ResizingGroup Group;         // out: the chosen group (its resolutions included)
};

class TResizeForm : public QDialog {
public:
    enum Units { kPixels = 0, kPercents = 1, kInches = 2 };

    TResizeForm(const ResizeRequest& request, SettingsStore& store, QWidget* parent = nullptr);
    // After OK: the group and the resolutions.
    const ResizeRequest& Result() const { return m_request; }
    // How a remembered group reads in the list, e.g. "Resized Image Width:800 pixels {Bicubic HQ VF}".
    static QString Description(const ResamplingEntry& entry);

    // OK: refuses a size below 8 pixels (with the message), closes as cancelled for the picture's
    // own size, else stores the group and remembers it.
    void accept() override;

    // Shows a refusal; a message box unless a test replaces it.
    std::function<void(const QString&)> ShowMessage;
    // Asks for new resolutions (the DPI label's click); the resolution dialog unless replaced.
    std::function<bool(ResolutionValues&)> ChangeResolution;

    // --- the controls, for the tests --------------------------------------------------------------
    QComboBox& Purpose() const { return *m_purpose; }
    QLineEdit& WidthEdit() const { return *m_width; }
    QLineEdit& HeightEdit() const { return *m_height; }
    QSpinBox& WidthUpDown() const { return *m_widthUpDown; }
    QSpinBox& HeightUpDown() const { return *m_heightUpDown; }
    QCheckBox& Aspect() const { return *m_aspect; }
    QLineEdit& AspectText() const { return *m_aspectText; }
    QComboBox& UnitsList() const { return *m_units; }
    QComboBox& Methods() const { return *m_methods; }
    QSlider& Fidelity() const { return *m_fidelity; }
    QComboBox& LastOptions() const { return *m_lastOptions; }
    QLabel& DpiLabel() const { return *m_dpiLabel; }
    // The size the fields ask for, in pixels.
    int WidthPixels() const { return ReadPixels(true); }
    int HeightPixels() const { return ReadPixels(false); }
    // Which dimension the user changed last (its label is bold): true for the width.
    bool WidthDrives() const { return m_widthDrives; }
    // Opens the resolution dialog as a click on the DPI label does.
    void EditResolution();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeSizeRow(bool isWidth);
    int ReadPixels(bool isWidth) const;
    // Shows a size in pixels in the current units.
    void ShowPixels(bool isWidth, int pixels);
    void SizeEdited(bool isWidth);
    void Step(bool isWidth, int direction);
    void UnitsChanged();
    void PurposeChanged();
    void LoadSelection(int index);
    void RefreshLabels();
    void RefreshDpiLabel();
    double SourceAspect() const;
    int Dpi(bool isWidth) const;

    ResizeRequest m_request;
    SettingsStore& m_store;
    std::vector<ResamplingEntry> m_history; // oldest first
    int m_unitsShown = kPixels;
    bool m_widthDrives = true;
    bool m_updating = false;

    QComboBox* m_purpose = nullptr;
    QLabel* m_widthLabel = nullptr;
    QLabel* m_heightLabel = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QSpinBox* m_widthUpDown = nullptr;
    QSpinBox* m_heightUpDown = nullptr;
    QCheckBox* m_aspect = nullptr;
    QLineEdit* m_aspectText = nullptr;
    QComboBox* m_units = nullptr;
    QComboBox* m_methods = nullptr;
    QSlider* m_fidelity = nullptr;
    QLabel* m_fidelityLabels[3] = {};
    QComboBox* m_lastOptions = nullptr;
    QLabel* m_dpiLabel = nullptr;
};

} // namespace vantorel
