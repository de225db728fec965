// The "Overlay / Watermark" toolbar's panel: the watermark number list, New and Delete, the Base
// tab (type, opacity, position) and the Selected tab (the text or the picture of the watermark).
// Its controls write straight into the active image's current watermark and set the watermark's
// flags; the main window recompresses and answers the font, colour and file questions.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QColor;
class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QStackedWidget;
class QTabBar;
class QToolButton;

class TOverlay;

namespace vantorel {

class HighlightSlider;
class ImageDocument;

class WatermarkPanel : public QWidget {
public:
    explicit WatermarkPanel(QWidget* parent = nullptr);

    void SetDocument(ImageDocument* document);
    ImageDocument* Document() const { return m_doc; }
    // Enables the pages and Delete (only with a watermark, outside the correction view and the
    // Lossless mode) and sets every control from the current watermark without marking anything.
    void Refresh();
    void EnablePanels(bool imagesOpen, int interfaceMode, int compressionMode);
    // The current watermark's note and picture description, after a compression told more.
    void RefreshNote();
    bool Updating() const { return m_updating; }

    // New: a watermark with the default properties becomes the current one. Delete: the current
    // watermark goes, and the one before it becomes current when it was the last.
    void AddWatermark();
    void DeleteWatermark();

    // The tolerance slider's scale: positions 0..100 map to levels 0..250, and back.
    static int ToleranceOfPosition(int position);
    static int PositionOfTolerance(int level);
    // The position list's entry for a position pair: 0..8 for the nine named places, else 9 "Defined".
    static int PositionEntry(int horizontal, int vertical);

    // A watermark property changed (not while the panel shows a watermark): recompress after the delay.
    std::function<void()> OnChanged;
    // The questions: a font, a colour, a picture file (empty when cancelled).
    std::function<bool(QFont& font)> ChooseFont;
    std::function<bool(QColor& colour)> ChooseColor;
    std::function<QString()> ChoosePicture;

    // --- for the tests ---------------------------------------------------------------------------
    QComboBox& Numbers() const { return *m_numbers; }
    QTabBar& Tabs() const { return *m_tabs; }
    QWidget* CurrentPage() const;
    QComboBox& Type() const { return *m_type; }
    QSlider& Opacity() const;
    QComboBox& Position() const { return *m_position; }
    QSlider& Horizontal() const { return *m_horizontal; }
    QSlider& Vertical() const { return *m_vertical; }
    QPlainTextEdit& Memo() const { return *m_memo; }
    QComboBox& FontSizes() const { return *m_sizes; }
    QToolButton& AlignButton() const { return *m_align; }
    QToolButton& FontButton() const { return *m_fontButton; }
    QToolButton& ColorButton() const { return *m_colorButton; }
    QToolButton& SpecialButton() const { return *m_special; }
    QToolButton& OpenButton() const { return *m_open; }
    QToolButton& TransparencyToggle() const { return *m_transparency; }
    QToolButton& TransparentColorButton() const { return *m_transpColor; }
    QSlider& Tolerance() const { return *m_tolerance; }
    QLabel& Note() const { return *m_note; }
    QLabel& Preview() const { return *m_preview; }
    QToolButton& NewButton() const { return *m_new; }
    QToolButton& DeleteButton() const { return *m_delete; }
    // The memo's own menu (built afresh for each showing).
    QMenu* MakeMemoMenu();

private:
    TOverlay* Current() const;
    // New needs an image outside the correction view and the Lossless mode; the pages and Delete
    // also a watermark.
    void ApplyEnabling();
    // The flags set, then the recompression asked for, outside the updating guard.
    void Touched(std::uint8_t flags);
    void ShowPage();
    void SetAlignment(int alignment);
    void RefreshPosition();
    void RefreshFontSizes(int size);
    void RefreshGlyphs();
    void RefreshTransparencyControls();
    void PictureChosen();
    QWidget* MakeOptionsPage();
    QWidget* MakeTextPage();
    QWidget* MakePicturePage();

    ImageDocument* m_doc = nullptr;
    bool m_updating = false;
    bool m_pagesEnabled = false;
    bool m_newEnabled = false;
    bool m_imagesOpen = false;
    int m_interfaceMode = 0;
    QComboBox* m_numbers = nullptr;
    QToolButton* m_new = nullptr;
    QToolButton* m_delete = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_optionsPage = nullptr;
    QWidget* m_textPage = nullptr;
    QWidget* m_picturePage = nullptr;
    QComboBox* m_type = nullptr;
    HighlightSlider* m_opacity = nullptr;
    QLabel* m_opacityValue = nullptr;
    QComboBox* m_position = nullptr;
    QSlider* m_horizontal = nullptr;
    QSlider* m_vertical = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QToolButton* m_fontButton = nullptr;
    QToolButton* m_colorButton = nullptr;
    QToolButton* m_align = nullptr;
    QComboBox* m_sizes = nullptr;
    QToolButton* m_special = nullptr;
    QLineEdit* m_file = nullptr;
    QToolButton* m_open = nullptr;
    QLabel* m_preview = nullptr;
    QToolButton* m_transparency = nullptr;
    QToolButton* m_transpColor = nullptr;
    QLabel* m_toleranceLabel = nullptr;
    QSlider* m_tolerance = nullptr;
    QLabel* m_toleranceValue = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace vantorel
