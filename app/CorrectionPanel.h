// The "Correct / Edit" toolbar's panel: the correction list, a page per correction (five slider
// pages, colour levels, rotation, crop, red eyes, quick resize), Apply and the mode switch. Each
// control writes one value into the active image's pending edit; the main window decides what a
// chosen correction means for the interface mode and the mouse tool.
#pragma once

#include "PanelControls.h"

#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QIcon;
class QImage;
class QLineEdit;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace vantorel {

class ImageDocument;
class RedEyeLens;

class CorrectionPanel : public QWidget {
public:
    // List indexes (the pending edit's kind is the index + 1).
    enum Index {
        kBrightness = 0,
        kColorLevels = 1,
        kSaturation = 2,
        kTemperature = 3,
        kSharpness = 4,
        kContrast = 5,
        kRotate = 6,
        kCrop = 7,
        kRedEyes = 8,
        kQuickResize = 9,
    };

    explicit CorrectionPanel(QWidget* parent = nullptr);

    void SetDocument(ImageDocument* document);
    ImageDocument* Document() const { return m_doc; }
    // Sets the list, the page and its controls from the pending edit without marking anything.
    void Refresh();
    void EnablePanels(bool imagesOpen, int interfaceMode, int compressionMode);
    // Enables Apply when the pending edit would change the picture.
    void RefreshApply();
    bool Updating() const { return m_updating; }
    int ListIndex() const;
    // The page shown below the list (an Index).
    int PageIndex() const;
    // Selects an index as the main window does (the chosen handler runs with byUser false).
    void SelectIndex(int index);
    void SetModeSwitch(bool correction);
    // The lens box's size in pixels, and its repaint after the red-eye tool changed.
    QSize LensSize() const;
    // The side of the previews on the rotate buttons.
    static constexpr int kRotatePreviewSide = 56;
    // Shows the picture turned three ways on the rotate buttons (the key colour 0xFEC5FD around it
    // is left out); null pictures leave the buttons with their captions only.
    void SetRotatePreviews(const std::array<QImage, 3>& previews);
    // The icon a rotate button shows (null when it has none); for the tests.
    QIcon RotateIcon(int i) const;
    void RepaintLens();

    // The list changed: by the user, or by SelectIndex.
    std::function<void(int index, bool byUser)> OnCorrectionChosen;
    std::function<void()> OnApply;
    std::function<void(int code)> OnRotate;
    std::function<void(bool correction)> OnModeSwitch;
    // A crop size or aspect, a marked eye or a radius changed the tool.
    std::function<void()> OnToolChanged;
    std::function<void(int radius)> OnRedEyeRadius;
    // A slider changed the pending correction: its preview is due after the correction delay.
    std::function<void()> OnPreviewDue;

    // --- for the main window's commands and the tests -------------------------------------------
    const SliderControl& Slider(int index) const { return m_sliders[static_cast<std::size_t>(index)]; }
    const SliderControl& Level(int channel) const { return m_levels[static_cast<std::size_t>(channel)]; }
    QComboBox& CropAspect() const { return *m_aspect; }
    QComboBox& CropUnits() const { return *m_units; }
    QLineEdit& CropWidth() const { return *m_cropWidth; }
    QLineEdit& CropHeight() const { return *m_cropHeight; }
    QSlider& RedEyeRadius() const { return *m_radius; }
    QComboBox& QuickSizes() const { return *m_quickList; }
    QLineEdit& QuickSize() const { return *m_quickEdit; }
    QRadioButton& QuickListButton() const { return *m_quickListButton; }
    QRadioButton& QuickEditButton() const { return *m_quickEditButton; }
    QToolButton& ApplyButton() const { return *m_apply; }

private:
    void ListChanged(int index);
    void SliderChanged(int index);
    void LevelChanged(int channel);
    void CropSizeTyped(bool isWidth);
    void RefreshCrop();
    void RefreshQuickResize();
    void QuickChanged();
    QWidget* MakeSliderPage(int index);
    QWidget* MakeLevelsPage();
    QWidget* MakeRotatePage();
    QWidget* MakeCropPage();
    QWidget* MakeRedEyePage();
    QWidget* MakeQuickResizePage();

    ImageDocument* m_doc = nullptr;
    bool m_updating = false;
    QComboBox* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
    std::array<QWidget*, 10> m_page{};
    std::array<SliderControl, 6> m_sliders; // by list index; index 1 unused (colour levels)
    std::array<SliderControl, 3> m_levels;
    std::array<QToolButton*, 3> m_rotateButtons{};
    QComboBox* m_aspect = nullptr;
    QComboBox* m_units = nullptr;
    QLineEdit* m_cropWidth = nullptr;
    QLineEdit* m_cropHeight = nullptr;
    QSlider* m_radius = nullptr;
    RedEyeLens* m_lens = nullptr;
    QRadioButton* m_quickListButton = nullptr;
    QRadioButton* m_quickEditButton = nullptr;
    QComboBox* m_quickList = nullptr;
    QLineEdit* m_quickEdit = nullptr;
    QToolButton* m_apply = nullptr;
    QToolButton* m_modeSwitch = nullptr;
};

} // namespace vantorel
