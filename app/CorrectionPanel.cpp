/*
 * Builds the correction toolbar's panel: a list of ten corrections beside a stack of pages, one
 * page per list entry, each editing the active document's pending edit. The slider, level, crop,
 * red-eye and quick-resize pages write their values into that pending edit and report through the
 * On callbacks, which carry previews, Apply, rotations and tool changes to the main window.
 * Refresh and its helpers work the other way, setting the controls from the pending edit while
 * m_updating is held, so the value-change handlers that fire meanwhile neither mark the image
 * changed nor ask for a preview. EnablePanels and RefreshApply decide which pages and whether the
 * Apply button can be used.
 */
#include "CorrectionPanel.h"

#include "ImageDocument.h"
#include "NumberText.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

// Entries in list order; each position is also the page index and one less than the document's
// correction kind.
const char* const kListTexts[10] = {"Brightness", "Color Levels", "Saturation", "Temperature", "Sharpness",
                                    "Contrast",   "Rotate",       "Crop",       "Red Eyes",    "Quick Resize"};

// The chosen entry's index is passed as the crop aspect choice and read back from the pending
// edit's Value1_.
const char* const kAspectTexts[CropFrame::kAspectChoices] = {"Free, not fixed",
                                                             "Use Photo Ratio",
                                                             "  1 : 1   | square |",
                                                             "  3 : 2   | printing services, film frame |",
                                                             "  4 : 3   | tv, digicams |",
                                                             "16 : 9   | widescreen |",
                                                             "  5 : 4   | printing services |",
                                                             "Metric Paper Size | A,B,C series, 7:5 | ",
                                                             "  3 : 2   | | Portrait",
                                                             "  4 : 3   | | Portrait",
                                                             "16 : 9   | | Portrait",
                                                             "  5 : 4   | | Portrait",
                                                             "Metric Paper Size | | Portrait"};

// Eleven sizes; the pending edit stores the chosen entry as its index + 1, so 1..11.
const char* const kQuickTexts[11] = {"1600   | 21' monitor |",
                                     "1280   | 19' monitor |",
                                     "1024   | 17' monitor |",
                                     "  800   | websites, forums, e-mail |",
                                     "  640   | websites, forums, e-mail |",
                                     "  320   | websites, forums, e-mail |",
                                     "  160   | large thumbnail |",
                                     "  128   | large icon |",
                                     "  100   | avatar |",
                                     "    96   | thumbnail picture |",
                                     "    32   | small icon |"};

} // namespace

// The red-eye lens: the result around the lens centre at scale 1, the marked eyes circled. A click
// marks an eye under it.
class RedEyeLens : public QWidget {
public:
    // Fixed at 96 by 96; CorrectionPanel::LensSize reports this size.
    explicit RedEyeLens(CorrectionPanel& panel) : m_panel(panel) {
        setFixedSize(96, 96);
        setCursor(Qt::CrossCursor);
        setStatusTip("Click on a red eye to remove it");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The dark fill alone remains when the lens is disabled, no document is set, or another
        // tool is active.
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        const ImageDocument* doc = m_panel.Document();
        if (!isEnabled() || !doc || doc->ActiveEditTool() != ImageDocument::kRedEyeEditTool)
            return;
        const RedEyeTool& tool = doc->RedEye();
        const QRect area = tool.LensRect();
        // Draws the LensRect part of the result at the lens's origin, so lens coordinates are
        // image coordinates minus the rect's top-left.
        painter.drawImage(QPoint(0, 0), tool.Result(), area);
        painter.setPen(QColor(0xA6, 0xCA, 0xF0));
        painter.setBrush(Qt::NoBrush);
        for (const MarkedEye& eye : tool.Eyes())
            painter.drawEllipse(RedEyeTool::MarkRect(eye).translated(-area.topLeft()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        ImageDocument* doc = m_panel.Document();
        // Right clicks, and clicks while no red-eye tool is active, are ignored.
        if (event->button() == Qt::RightButton || !doc || doc->ActiveEditTool() != ImageDocument::kRedEyeEditTool)
            return;
        // Focus moves to the radius slider, so the keyboard then acts on the eye size.
        m_panel.RedEyeRadius().setFocus();
        const int radius = RedEyeTool::RadiusOfSlider(m_panel.RedEyeRadius().value());
        // The click is passed in lens coordinates with the slider's radius; the document, the lens
        // and the main window hear of it only when MarkEye reports success.
        if (doc->RedEye().MarkEye(event->position().toPoint(), radius)) {
            doc->RedEyeChanged();
            update();
            if (m_panel.OnToolChanged)
                m_panel.OnToolChanged();
        }
    }

private:
    CorrectionPanel& m_panel;
};

CorrectionPanel::CorrectionPanel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    m_list = new QComboBox;
    m_list->setObjectName("CorrList");
    for (const char* text : kListTexts)
        m_list->addItem(text);
    m_list->setToolTip("Select an option to perform");
    m_list->setStatusTip("Select an option to perform");
    left->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_apply = new QToolButton;
    m_apply->setObjectName("ApplyBtn");
    m_apply->setText("Apply");
    m_apply->setToolTip("Apply");
    m_apply->setStatusTip("Apply the current image modification parameters");
    m_modeSwitch = new QToolButton;
    m_modeSwitch->setObjectName("SwitchModesBtn");
    m_modeSwitch->setText("Correction Mode");
    m_modeSwitch->setCheckable(true);
    m_modeSwitch->setToolTip("Switch between the image correction and the image compression modes");
    m_modeSwitch->setStatusTip(m_modeSwitch->toolTip());
    buttons->addWidget(m_apply);
    buttons->addWidget(m_modeSwitch);
    buttons->addStretch(1);
    left->addLayout(buttons);
    left->addStretch(1);
    row->addLayout(left);

    m_pages = new QStackedWidget;
    // Builds ten pages in list order; Color Levels, Rotate, Crop, Red Eyes and Quick Resize have
    // their own builders, the other five come from MakeSliderPage, and m_page keeps them under the
    // list index.
    for (int index = 0; index < 10; ++index) {
        QWidget* page = index == kColorLevels   ? MakeLevelsPage()
                        : index == kRotate      ? MakeRotatePage()
                        : index == kCrop        ? MakeCropPage()
                        : index == kRedEyes     ? MakeRedEyePage()
                        : index == kQuickResize ? MakeQuickResizePage()
                                                : MakeSliderPage(index);
        m_page[static_cast<std::size_t>(index)] = page;
        m_pages->addWidget(page);
    }
    row->addWidget(m_pages, 1);

    // activated fires only on a user's choice, so ListChanged reports byUser; changes made by the
    // main window go through SelectIndex instead.
    connect(m_list, &QComboBox::activated, this, [this](int index) { ListChanged(index); });
    connect(m_apply, &QToolButton::clicked, this, [this] {
        if (OnApply)
            OnApply();
    });
    connect(m_modeSwitch, &QToolButton::clicked, this, [this](bool on) {
        if (OnModeSwitch)
            OnModeSwitch(on);
    });
    // Starts on the Rotate page, the same page Refresh falls back to.
    m_pages->setCurrentWidget(m_page[kRotate]);
    m_list->setCurrentIndex(kRotate);
}

QWidget* CorrectionPanel::MakeSliderPage(int index) {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    // m_sliders is indexed by list index, so only the slider pages' entries hold controls.
    SliderControl& c = m_sliders[static_cast<std::size_t>(index)];
    // Range -100..100 with 0 as the neutral value; the label is the list text with a colon.
    c = MakeSliderControl(layout, Qt::Horizontal, -100, 100, 0, QString(kListTexts[index]) + ":");
    // Four characters are enough for -100.
    c.NumberBox->setMaxLength(4);
    c.Slider->setPageStep(4);
    c.Slider->setTickInterval(4);
    c.Slider->setTickPosition(QSlider::TicksBelow);
    c.Slider->setMinimumWidth(220);
    // Every move, whether by the user or by Refresh's setValue, reaches SliderChanged.
    connect(c.Slider, &QSlider::valueChanged, this, [this, index] { SliderChanged(index); });
    return page;
}

QWidget* CorrectionPanel::MakeLevelsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    const char* const names[3] = {"Red:", "Green:", "Blue:"};
    for (int channel = 0; channel < 3; ++channel) {
        auto* line = new QHBoxLayout;
        SliderControl& c = m_levels[static_cast<std::size_t>(channel)];
        c = MakeSliderControl(line, Qt::Horizontal, -100, 100, 0, names[channel]);
        // Each label is widened to the widest name so the three sliders line up.
        c.Label->setMinimumWidth(c.Label->fontMetrics().horizontalAdvance("Green:") + 4);
        c.NumberBox->setMaxLength(4);
        c.Slider->setPageStep(8);
        c.Slider->setMinimumWidth(220);
        layout->addLayout(line);
        connect(c.Slider, &QSlider::valueChanged, this, [this, channel] { LevelChanged(channel); });
    }
    return page;
}

QWidget* CorrectionPanel::MakeRotatePage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    const struct {
        const char* Text;
        const char* Hint;
        int Code;
    } buttons[3] = {{"Counter-clockwise", "Rotates the image counter-clockwise by 90°", 2},
                    {"Clockwise", "Rotates the image clockwise by 90°", 1},
                    {"180°", "Rotates the image by 180°", 3}};
    // The buttons go in counter-clockwise, clockwise, half-turn order; m_rotateButtons keeps that
    // order and SetRotatePreviews fills the icons by the same positions.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(buttons[i].Text));
        button->setStatusTip(QString::fromUtf8(buttons[i].Hint));
        button->setToolTip(button->statusTip());
        // The object name carries the rotation code, e.g. RotateBtn2 for counter-clockwise.
        button->setObjectName(QString("RotateBtn%1").arg(buttons[i].Code));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kRotatePreviewSide, kRotatePreviewSide));
        button->setMinimumWidth(kRotatePreviewSide + 10);
        const int code = buttons[i].Code;
        connect(button, &QToolButton::clicked, this, [this, code] {
            if (OnRotate)
                OnRotate(code);
        });
        m_rotateButtons[static_cast<std::size_t>(i)] = button;
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return page;
}

void CorrectionPanel::SetRotatePreviews(const std::array<QImage, 3>& previews) {
    // Each preview goes to the button in the same position; a null preview leaves that button
    // without an icon.
    for (std::size_t i = 0; i < 3; ++i) {
        const QImage& preview = previews[i];
        QIcon icon;
        if (!preview.isNull()) {
            // The key colour around the picture becomes transparent.
            QImage argb = preview.convertToFormat(QImage::Format_ARGB32);
            const QRgb key = qRgb(0xFD, 0xC5, 0xFE);
            for (int y = 0; y < argb.height(); ++y) {
                // Only exact matches of the key colour, alpha included, are changed, to 0, which
                // is fully transparent.
                auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
                for (int x = 0; x < argb.width(); ++x)
                    if (row[x] == key)
                        row[x] = 0;
            }
            icon = QIcon(QPixmap::fromImage(argb));
        }
        m_rotateButtons[i]->setIcon(icon);
    }
}

QIcon CorrectionPanel::RotateIcon(int i) const {
    return m_rotateButtons[static_cast<std::size_t>(i)]->icon();
}

QWidget* CorrectionPanel::MakeCropPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 0, 4, 0);
    m_aspect = new QComboBox;
    m_aspect->setObjectName("CropAspect");
    for (const char* text : kAspectTexts)
        m_aspect->addItem(text);
    // The list opens as wide as its longest choice, however narrow the panel keeps the box.
    m_aspect->view()->setMinimumWidth(m_aspect->view()->sizeHintForColumn(0) + 2 * m_aspect->view()->frameWidth() +
                                      m_aspect->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    m_cropWidth = new QLineEdit;
    m_cropHeight = new QLineEdit;
    // Four characters for pixels; the units handler and RefreshCrop raise this to five for the
    // other units.
    for (QLineEdit* edit : {m_cropWidth, m_cropHeight}) {
        edit->setMaxLength(4);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("000000") + 8);
    }
    m_units = new QComboBox;
    for (const char* unit : {"pixels", "inches", "cm", "mm"})
        m_units->addItem(unit);
    grid->addWidget(new QLabel("Aspect Ratio:"), 0, 0);
    grid->addWidget(m_aspect, 0, 1, 1, 4);
    grid->addWidget(new QLabel("Size:"), 1, 0);
    grid->addWidget(m_cropWidth, 1, 1);
    grid->addWidget(new QLabel("x"), 1, 2);
    grid->addWidget(m_cropHeight, 1, 3);
    grid->addWidget(m_units, 1, 4);
    grid->setColumnStretch(5, 1);
    // currentIndexChanged also fires for RefreshCrop's own setCurrentIndex, so the m_updating
    // guard keeps that from writing back into the frame.
    connect(m_aspect, &QComboBox::currentIndexChanged, this, [this](int choice) {
        if (m_updating || !m_doc || m_doc->ActiveEditTool() != ImageDocument::kCropEditTool)
            return;
        m_doc->Crop().SetAspectChoice(choice);
        m_doc->CropChanged();
        RefreshCrop();
        if (OnToolChanged)
            OnToolChanged();
    });
    connect(m_units, &QComboBox::currentIndexChanged, this, [this](int units) {
        // The lengths follow the units before the guard, so they also change when RefreshCrop sets
        // the units.
        m_cropWidth->setMaxLength(units == 0 ? 4 : 5);
        m_cropHeight->setMaxLength(units == 0 ? 4 : 5);
        if (m_updating || !m_doc || m_doc->ActiveEditTool() != ImageDocument::kCropEditTool)
            return;
        m_doc->Crop().SetUnits(units);
        m_doc->CropChanged();
        RefreshCrop();
    });
    // textEdited fires only for the user's typing, not for RefreshCrop's setText, so typed sizes
    // reach the frame keystroke by keystroke.
    connect(m_cropWidth, &QLineEdit::textEdited, this, [this] { CropSizeTyped(true); });
    connect(m_cropHeight, &QLineEdit::textEdited, this, [this] { CropSizeTyped(false); });
    // A size left half-typed shows what the frame has.
    connect(m_cropWidth, &QLineEdit::editingFinished, this, [this] { RefreshCrop(); });
    connect(m_cropHeight, &QLineEdit::editingFinished, this, [this] { RefreshCrop(); });
    return page;
}

QWidget* CorrectionPanel::MakeRedEyePage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    m_radius = new QSlider(Qt::Vertical);
    m_radius->setObjectName("RedEyeRadius");
    m_radius->setRange(1, RedEyeTool::kMaxRadius);
    m_radius->setInvertedAppearance(true); // the top is the largest radius
    m_radius->setToolTip("Eye size");
    m_radius->setStatusTip("The size of the eye a click corrects");
    m_lens = new RedEyeLens(*this);
    layout->addWidget(m_radius);
    layout->addWidget(m_lens);
    auto* hint = new QLabel("Click on the picture to bring an eye into\nthe box, then click on the eye in the box.");
    layout->addWidget(hint);
    layout->addStretch(1);
    // The position is turned into a radius; preferences, document and lens change only when
    // SetRadius reports a change, and OnRedEyeRadius then carries it to the program's preferences.
    connect(m_radius, &QSlider::valueChanged, this, [this](int position) {
        if (m_updating || !m_doc || m_doc->ActiveEditTool() != ImageDocument::kRedEyeEditTool)
            return;
        const int radius = RedEyeTool::RadiusOfSlider(position);
        if (m_doc->RedEye().SetRadius(radius)) {
            m_doc->Prefs().RedEyeRadius = radius;
            m_doc->RedEyeChanged();
            m_lens->update();
            if (OnRedEyeRadius)
                OnRedEyeRadius(radius);
        }
    });
    return page;
}

QWidget* CorrectionPanel::MakeQuickResizePage() {
    auto* page = new QWidget;
    page->setStatusTip("Use this panel to reduce image dimensions. For more resizing options, click Edit > "
                       "Resize...  main menu item.");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 0, 4, 0);
    m_quickListButton = new QRadioButton("Select a new max size:");
    m_quickEditButton = new QRadioButton("Enter a new max size:");
    // The list is the chosen way until a refresh or the user says otherwise.
    m_quickListButton->setChecked(true);
    m_quickList = new QComboBox;
    for (const char* text : kQuickTexts)
        m_quickList->addItem(text);
    m_quickEdit = new QLineEdit;
    m_quickEdit->setMaxLength(4);
    m_quickEdit->setFixedWidth(m_quickEdit->fontMetrics().horizontalAdvance("000000") + 8);
    grid->addWidget(m_quickListButton, 0, 0);
    grid->addWidget(m_quickList, 0, 1);
    grid->addWidget(m_quickEditButton, 1, 0);
    grid->addWidget(m_quickEdit, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    // Only the list button's toggled is connected: checking either radio button unchecks the
    // other, so this one signal covers both.
    connect(m_quickListButton, &QRadioButton::toggled, this, [this] { QuickChanged(); });
    connect(m_quickList, &QComboBox::currentIndexChanged, this, [this] { QuickChanged(); });
    // Typing switches to the edit choice first, so QuickChanged records the typed size as the
    // chosen one.
    connect(m_quickEdit, &QLineEdit::textEdited, this, [this] {
        if (!m_quickEditButton->isChecked())
            m_quickEditButton->setChecked(true);
        QuickChanged();
    });
    return page;
}

void CorrectionPanel::SetDocument(ImageDocument* document) {
    // The lens paints from the document, so it is repainted whenever the document changes.
    m_doc = document;
    m_lens->update();
}

int CorrectionPanel::ListIndex() const {
    return m_list->currentIndex();
}

int CorrectionPanel::PageIndex() const {
    // The shown page's position in m_page, or -1 when the stack shows none of them.
    const auto shown = std::find(m_page.begin(), m_page.end(), m_pages->currentWidget());
    return shown == m_page.end() ? -1 : static_cast<int>(shown - m_page.begin());
}

void CorrectionPanel::SelectIndex(int index) {
    // The index already shown does nothing, so OnCorrectionChosen runs only on a real change,
    // always with byUser false.
    if (index == m_list->currentIndex())
        return;
    m_list->setCurrentIndex(index);
    if (OnCorrectionChosen)
        OnCorrectionChosen(index, false);
}

void CorrectionPanel::ListChanged(int index) {
    if (OnCorrectionChosen)
        OnCorrectionChosen(index, true);
}

void CorrectionPanel::SetModeSwitch(bool correction) {
    m_modeSwitch->setChecked(correction);
}

QSize CorrectionPanel::LensSize() const {
    return m_lens->size();
}

void CorrectionPanel::RepaintLens() {
    m_lens->update();
}

void CorrectionPanel::SliderChanged(int index) {
    const SliderControl& c = m_sliders[static_cast<std::size_t>(index)];
    const int value = c.Slider->value();
    if (m_doc) {
        // The pending edit is written even while m_updating, when it receives the value Refresh
        // has just read from it; only a real difference outside a refresh marks the image changed
        // and asks for a preview.
        ModificationEntry& pending = m_doc->PendingEdit();
        const int kind = index + 1;
        // Example: moving Saturation (index 2) to 15 while the pending edit holds kind 3 with
        // value 10 differs, so the image is marked and a preview is scheduled.
        const bool differs = pending.ModifyType != kind || pending.Value1_ != value;
        pending.ModifyType = static_cast<std::uint8_t>(kind);
        pending.Value1_ = value;
        if (!m_updating && differs) {
            m_doc->MarkChanged(true);
            if (OnPreviewDue)
                OnPreviewDue();
        }
    }
    // The highlight spans from 0 to the value: -30 highlights -30..0, 40 highlights 0..40.
    c.Slider->SetHighlight(std::min(0, value), std::max(0, value));
    c.Mirror();
    RefreshApply();
}

void CorrectionPanel::LevelChanged(int channel) {
    const SliderControl& moved = m_levels[static_cast<std::size_t>(channel)];
    // Unlike the single sliders, the levels write the pending edit only outside a refresh, and
    // always all three channels together as kind 2.
    if (m_doc && !m_updating) {
        ModificationEntry& pending = m_doc->PendingEdit();
        const int r = m_levels[0].Slider->value(), g = m_levels[1].Slider->value(), b = m_levels[2].Slider->value();
        const bool differs =
            pending.ModifyType != 2 || pending.Value1_ != r || pending.Value2_ != g || pending.Value3_ != b;
        pending.ModifyType = 2;
        pending.Value1_ = r;
        pending.Value2_ = g;
        pending.Value3_ = b;
        if (differs) {
            m_doc->MarkChanged(true);
            if (OnPreviewDue)
                OnPreviewDue();
        }
    }
    // Only the moved channel's highlight and number box are updated.
    const int value = moved.Slider->value();
    moved.Slider->SetHighlight(std::min(0, value), std::max(0, value));
    moved.Mirror();
    RefreshApply();
}

void CorrectionPanel::CropSizeTyped(bool isWidth) {
    // Typed sizes reach only a document with the crop tool active, and never during a refresh.
    if (m_updating || !m_doc || m_doc->ActiveEditTool() != ImageDocument::kCropEditTool)
        return;
    QLineEdit* edit = isWidth ? m_cropWidth : m_cropHeight;
    const QString text = edit->text().trimmed();
    const QString separator = QLocale().decimalPoint();
    // Still typing: nothing yet, or a number that ends in its first separator.
    if (text.isEmpty() || ((text.endsWith(separator) || text.endsWith('.')) &&
                           text.count(separator) + (separator == "." ? 0 : text.count('.')) == 1))
        return;
    double value = 0;
    // Text that does not read as a number above zero turns the edit red and leaves the frame as it
    // is; with a comma separator, "12," waits above while "12,5," arrives here.
    if (!ReadNumber(text, value) || !(value > 0)) {
        SetTextColour(edit, false);
        return;
    }
    SetTextColour(edit, true);
    // The frame takes the typed size, and RefreshCrop then shows the result while leaving the
    // focused edit's text in place.
    m_doc->Crop().SetTypedSize(isWidth, value);
    m_doc->CropChanged();
    RefreshCrop();
    if (OnToolChanged)
        OnToolChanged();
}

void CorrectionPanel::RefreshCrop() {
    if (!m_doc)
        return;
    // The guard holds m_updating through the refresh, so the index changes below do not reach the
    // frame.
    const UpdatingScope guard(m_updating);
    const ModificationEntry& e = m_doc->PendingEdit();
    // Stored values out of range are clamped to a valid aspect choice and to the four units 0..3.
    m_aspect->setCurrentIndex(std::clamp(e.Value1_, 0, CropFrame::kAspectChoices - 1));
    const int units = std::clamp(e.Value2_, 0, 3);
    m_units->setCurrentIndex(units);
    m_cropWidth->setMaxLength(units == 0 ? 4 : 5);
    m_cropHeight->setMaxLength(units == 0 ? 4 : 5);
    // Pixels whole, inches to hundredths, cm and mm to tenths (stored in hundredths of the unit).
    const auto format = [units](int value) {
        // For example a stored 1270 shows as 1270 in pixels, 12.70 in inches and 12.7 in cm or mm,
        // with the number locale's separator.
        return NumberLocale().toString(units == 0 ? value : value * 0.01, 'f', units == 0 ? 0 : units == 1 ? 2 : 1);
    };
    const QString separator = QLocale().decimalPoint();
    for (int i = 0; i < 2; ++i) {
        QLineEdit* edit = i == 0 ? m_cropWidth : m_cropHeight;
        const QString shown = format(i == 0 ? e.Value3_ : e.Value4);
        if (edit->hasFocus()) {
            // The text being typed stays; it is red while its whole part differs from the frame's.
            SetTextColour(edit, edit->text().section(separator, 0, 0) == shown.section(separator, 0, 0));
        } else {
            edit->setText(shown);
            SetTextColour(edit, true);
        }
    }
}

void CorrectionPanel::RefreshQuickResize() {
    if (!m_doc)
        return;
    ModificationEntry& e = m_doc->PendingEdit();
    const Preferences& prefs = m_doc->Prefs();
    // A Value1_ of 0 means the quick-resize edit is unset, so it is seeded from the preferences:
    // QResizeIndex 105 gives entry 5 in edit mode, 3 gives entry 3 in list mode.
    if (e.Value1_ == 0) {
        e.Value1_ = std::clamp(prefs.QResizeIndex % 100, 1, 11);
        e.Value2_ = prefs.QResizeSize;
        e.Value3_ = prefs.QResizeIndex > 100 ? 1 : 0;
    }
    const UpdatingScope guard(m_updating);
    // The stored entry counts from 1, the combo box from 0.
    m_quickList->setCurrentIndex(std::clamp(e.Value1_, 1, 11) - 1);
    // A size of 0 leaves the edit empty.
    m_quickEdit->setText(e.Value2_ > 0 ? QString::number(e.Value2_) : QString());
    SetTextColour(m_quickEdit, true);
    (e.Value3_ != 0 ? m_quickEditButton : m_quickListButton)->setChecked(true);
    m_quickList->setEnabled(e.Value3_ == 0);
}

void CorrectionPanel::QuickChanged() {
    // The list can be used only while its radio button is checked.
    m_quickList->setEnabled(m_quickListButton->isChecked());
    bool ok = false;
    const int typed = m_quickEdit->text().toInt(&ok);
    const bool valid = ok && typed > 0;
    // An empty edit keeps its colour; any other text shows whether it reads as a positive whole
    // number.
    if (!m_quickEdit->text().isEmpty())
        SetTextColour(m_quickEdit, valid);
    // Values go to the pending edit only for a quick-resize edit (kind 10) outside a refresh;
    // unlike the slider pages this neither marks the image changed nor asks for a preview.
    if (m_updating || !m_doc || m_doc->PendingEdit().ModifyType != 10)
        return;
    ModificationEntry& e = m_doc->PendingEdit();
    e.Value1_ = m_quickList->currentIndex() + 1;
    e.Value3_ = m_quickEditButton->isChecked() ? 1 : 0;
    // An invalid or empty typed size is stored as 0.
    e.Value2_ = valid ? typed : 0;
    RefreshApply();
}

void CorrectionPanel::Refresh() {
    const UpdatingScope guard(m_updating);
    // Without a document, or with a kind outside 1..10, the Rotate page is shown; kind 7 is Rotate
    // itself.
    const int kind = m_doc ? m_doc->PendingEdit().ModifyType : 0;
    const int index = kind >= 1 && kind <= 10 && kind != 7 ? kind - 1 : kRotate;
    if (m_doc)
        m_list->setCurrentIndex(index); // the list names the page shown, also for a window without an edit
    if (m_doc) {
        // A copy, because the setValue calls below run the value-change handlers, which can write
        // the pending edit.
        const ModificationEntry e = m_doc->PendingEdit();
        if (index == kColorLevels) {
            const int values[3] = {e.Value1_, e.Value2_, e.Value3_};
            for (int channel = 0; channel < 3; ++channel) {
                const SliderControl& c = m_levels[static_cast<std::size_t>(channel)];
                c.Slider->setValue(values[channel]);
                c.Slider->SetHighlight(std::min(0, values[channel]), std::max(0, values[channel]));
                c.Mirror();
            }
        } else if (index <= kContrast) {
            const SliderControl& c = m_sliders[static_cast<std::size_t>(index)];
            c.Slider->setValue(e.Value1_);
            c.Slider->SetHighlight(std::min(0, e.Value1_), std::max(0, e.Value1_));
            c.Mirror();
        } else if (index == kCrop) {
            RefreshCrop();
        } else if (index == kRedEyes) {
            // The slider is inverted: radius r sits at position kMaxRadius - r + 1, so radius 1
            // takes the highest position.
            m_radius->setValue(RedEyeTool::kMaxRadius - std::clamp(m_doc->Prefs().RedEyeRadius, 1, 23) + 1);
            m_lens->update();
        } else if (index == kQuickResize) {
            RefreshQuickResize();
        }
    }
    // The page is switched after its values are set; RefreshApply then checks the new page's
    // enabling.
    m_pages->setCurrentWidget(m_page[static_cast<std::size_t>(index)]);
    RefreshApply();
}

void CorrectionPanel::EnablePanels(bool imagesOpen, int interfaceMode, int compressionMode) {
    // The adjustment, crop and red-eye pages need correction mode outside lossless mode; Quick
    // Resize needs only an open image outside lossless mode, and Rotate only an open image.
    const bool corrections = imagesOpen && interfaceMode == 1 && compressionMode != 2;
    for (int index : {kBrightness, kColorLevels, kSaturation, kTemperature, kSharpness, kContrast, kCrop, kRedEyes})
        SetPanelEnabled(m_page[static_cast<std::size_t>(index)], corrections);
    SetPanelEnabled(m_page[kQuickResize], imagesOpen && compressionMode != 2);
    SetPanelEnabled(m_page[kRotate], imagesOpen);
    m_list->setEnabled(imagesOpen);
    m_modeSwitch->setEnabled(imagesOpen);
    if (!imagesOpen)
        SetRotatePreviews({}); // no picture to show turned
    m_lens->update();
    RefreshApply();
}

void CorrectionPanel::RefreshApply() {
    // Apply is usable only with a document whose pending edit can be applied and while the shown
    // page is enabled, so a disabled page's values cannot be applied.
    m_apply->setEnabled(m_doc && m_doc->ApplyPossible() && m_pages->currentWidget()->isEnabled());
}

} // namespace vantorel
