/*
 * Builds a resizing group from a picture's size. Each dimension pairs a line edit with an
 * arrow-only spin box, shown in pixels, percents or inches. With aspect kept for a resized image,
 * the side the user did not set is derived from the source aspect ratio. In pixels and percents
 * the spin box holds the value and the edit mirrors it; in inches the edit holds it and the spin
 * box rests at kUpDownMiddle, so its arrows step a tenth of an inch. m_updating stops derivation
 * while code sets controls, and m_widthDrives marks the side set last.
 */
#include "TResizeForm.h"

#include "HelpWindow.h"
#include "NumberText.h"
#include "Rounding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {

namespace {

const char* const kPurposeNames[] = {"Resized Image", "Thumbnail"};
const char* const kMethodNames[] = {"Bicubic HQ VF", "B-Spline", "Bell", "Mitchell"};
// Method code for each row of the Methods list, in kMethodNames order: row 0 is code 3, rows 1 to
// 3 are codes 0 to 2, matching Description's names.
const int kMethodOfIndex[] = {3, 0, 1, 2};
// One arrow press moves it to 5001 or 4999, which is read only as a direction.
constexpr int kUpDownMiddle = 5000; // the up-downs step inches from here

// Inverse of kMethodOfIndex: code 2 gives row 3, and an unknown code falls back to row 0.
int IndexOfMethod(int method) {
    for (int i = 0; i < 4; ++i)
        if (kMethodOfIndex[i] == method)
            return i;
    return 0;
}

QString Inches(double value) {
    return NumberLocale().toString(value, 'f', 2);
}

void SetBold(QLabel* label, bool bold) {
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

} // namespace

QString TResizeForm::Description(const ResamplingEntry& e) {
    // Inch values are stored in thousandths, a zero value drops its part, and any unit other than
    // percents or inches reads as pixels. Each part ends in a space, so Purpose 1, Width 2500 in
    // inches, Height 0 and Method 1 give "Thumbnail Width:2.50 inches {Bell}".
    const auto part = [](const char* word, int value, int units) {
        if (value == 0)
            return QString();
        const char* unitName = units == kPercents ? "%" : units == kInches ? "inches" : "pixels";
        if (units == kInches)
            return QString::asprintf("%s:%4.2f %s ", word, value * 0.001, unitName);
        return QString::asprintf("%s:%d %s ", word, value, unitName);
    };
    const char* method = e.Method == 0   ? "B-Spline"
                         : e.Method == 1 ? "Bell"
                         : e.Method == 2 ? "Mitchell"
                                         : "Bicubic HQ VF";
    return QString("%1 %2%3{%4}")
        .arg(kPurposeNames[e.Purpose == 1 ? 1 : 0], part("Width", e.Width, e.WUnits),
             part("Height", e.Height, e.HUnits), method);
}

TResizeForm::TResizeForm(const ResizeRequest& request, SettingsStore& store, QWidget* parent)
    : QDialog(parent), m_request(request), m_store(store) {
    setObjectName("TResizeForm");
    setWindowTitle("Resize/Resample Image");
    // A missing resolution on either axis becomes 96 DPI, so the inch conversions start with a
    // nonzero divisor.
    if (m_request.Resolution.Horz <= 0)
        m_request.Resolution.Horz = 96;
    if (m_request.Resolution.Vert <= 0)
        m_request.Resolution.Vert = 96;
    // Defaults for the two replaceable hooks; a test may swap them after construction.
    ShowMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    ChangeResolution = [this](ResolutionValues& values) {
        TResolutionForm dialog(values, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        values = dialog.Result();
        return true;
    };

    auto* column = new QVBoxLayout(this);
    m_lastOptions = new QComboBox;
    m_lastOptions->setObjectName("LastOptCombo");
    m_lastOptions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_lastOptions->setMinimumContentsLength(40);
    column->addWidget(m_lastOptions);

    auto* grid = new QGridLayout;
    int row = 0;
    m_purpose = new QComboBox;
    m_purpose->setObjectName("PurposeCombo");
    m_purpose->addItems({kPurposeNames[0], kPurposeNames[1]});
    grid->addWidget(new QLabel("Purpose:"), row, 0);
    grid->addWidget(m_purpose, row++, 1, 1, 2);
    m_widthLabel = new QLabel("Width:");
    grid->addWidget(m_widthLabel, row, 0);
    grid->addWidget(MakeSizeRow(true), row++, 1);
    m_heightLabel = new QLabel("Height:");
    grid->addWidget(m_heightLabel, row, 0);
    grid->addWidget(MakeSizeRow(false), row, 1);
    m_units = new QComboBox;
    m_units->setObjectName("UnitsCombo");
    m_units->addItems({"pixels", "percents", "inches"});
    grid->addWidget(m_units, row - 1, 2, 2, 1, Qt::AlignVCenter);
    ++row;
    m_dpiLabel = new QLabel;
    m_dpiLabel->setObjectName("DPILabel");
    m_dpiLabel->setCursor(Qt::PointingHandCursor);
    m_dpiLabel->setToolTip("Click to change the resolution");
    m_dpiLabel->installEventFilter(this);
    grid->addWidget(m_dpiLabel, row++, 2);
    m_aspect = new QCheckBox("Maintain original aspect ratio of:");
    m_aspect->setObjectName("AspectCheckBox");
    m_aspect->setChecked(true);
    // Shows the source aspect once, e.g. 1.333 for 1600×1200; it is not updated later.
    m_aspectText = new QLineEdit(QString::asprintf("%6.3f", SourceAspect()).trimmed());
    m_aspectText->setObjectName("AspectEdit");
    m_aspectText->setReadOnly(true);
    m_aspectText->setMaximumWidth(80);
    grid->addWidget(m_aspect, row, 0, 1, 2);
    grid->addWidget(m_aspectText, row++, 2);
    m_methods = new QComboBox;
    m_methods->setObjectName("MethodsCombo");
    for (const char* name : kMethodNames)
        m_methods->addItem(name);
    grid->addWidget(new QLabel("Method:"), row, 0);
    grid->addWidget(m_methods, row++, 1, 1, 2);
    column->addLayout(grid);

    auto* fidelityRow = new QGridLayout;
    m_fidelityLabels[0] = new QLabel("Fidelity Level");
    m_fidelityLabels[1] = new QLabel("Min");
    m_fidelityLabels[2] = new QLabel("Max");
    m_fidelity = new QSlider(Qt::Horizontal);
    m_fidelity->setObjectName("FidLevelTrackBar");
    m_fidelity->setRange(0, 256);
    m_fidelity->setValue(256);
    m_fidelity->setPageStep(16);
    fidelityRow->addWidget(m_fidelityLabels[0], 0, 0, 1, 3, Qt::AlignHCenter);
    fidelityRow->addWidget(m_fidelityLabels[1], 1, 0);
    fidelityRow->addWidget(m_fidelity, 1, 1);
    fidelityRow->addWidget(m_fidelityLabels[2], 1, 2);
    column->addLayout(fidelityRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    AddHelpButton(*buttons, 160);
    connect(buttons, &QDialogButtonBox::accepted, this, &TResizeForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    connect(m_purpose, &QComboBox::currentIndexChanged, this, [this] { PurposeChanged(); });
    connect(m_units, &QComboBox::currentIndexChanged, this, [this] { UnitsChanged(); });
    // Turning aspect back on re-derives the other side from the driving one, unless code is
    // loading a selection.
    connect(m_aspect, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !m_updating)
            SizeEdited(m_widthDrives);
        RefreshLabels();
    });
    // Fidelity applies only to row 0 (method code 3); any other method greys the slider and its
    // labels.
    connect(m_methods, &QComboBox::currentIndexChanged, this, [this](int index) {
        for (QWidget* w : {static_cast<QWidget*>(m_fidelity), static_cast<QWidget*>(m_fidelityLabels[0]),
                           static_cast<QWidget*>(m_fidelityLabels[1]), static_cast<QWidget*>(m_fidelityLabels[2])})
            w->setEnabled(index == 0);
    });
    connect(m_lastOptions, &QComboBox::currentIndexChanged, this, [this](int index) { LoadSelection(index); });

    RefreshDpiLabel();
    // Rows are added with signals blocked so LoadSelection does not run per row. The explicit call
    // then loads the newest entry (row 1) or, with no history, the picture's own size.
    m_history = LoadResamplingHistory(m_store);
    {
        const QSignalBlocker block(m_lastOptions);
        m_lastOptions->addItem("Original options");
        for (auto it = m_history.rbegin(); it != m_history.rend(); ++it)
            m_lastOptions->addItem(Description(*it));
        m_lastOptions->setCurrentIndex(m_history.empty() ? 0 : 1);
    }
    LoadSelection(m_lastOptions->currentIndex());
}

QWidget* TResizeForm::MakeSizeRow(bool isWidth) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* edit = new QLineEdit;
    edit->setObjectName(isWidth ? "WResEdit" : "HResEdit");
    edit->setMaxLength(7);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("00000.00") + 12);
    auto* upDown = new QSpinBox;
    upDown->setObjectName(isWidth ? "WResUpDown" : "HResUpDown");
    // The spin box is only its arrows (18 px, no focus). Its 0..10000 range also bounds what the
    // pixel and percent fields can hold.
    upDown->setRange(0, 10000);
    upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    upDown->setFixedWidth(18);
    upDown->setFocusPolicy(Qt::NoFocus);
    row->addWidget(edit);
    row->addWidget(upDown);
    (isWidth ? m_width : m_height) = edit;
    (isWidth ? m_widthUpDown : m_heightUpDown) = upDown;
    // textEdited comes only from typing, not from setText. Outside inches, the typed number is
    // mirrored into the spin box, rounded and clamped to 0..10000, and unparsable text gives 0.
    // ReadPixels reads the spin box, so typing 12000 in pixels counts as 10000.
    connect(edit, &QLineEdit::textEdited, this, [this, isWidth, edit, upDown] {
        if (m_unitsShown != kInches) {
            double value = 0;
            const QSignalBlocker block(upDown);
            upDown->setValue(ReadNumber(edit->text(), value) ? std::clamp(RoundEven(value), 0, 10000) : 0);
        }
        SizeEdited(isWidth);
    });
    // In inches the new value only tells the direction: the box goes back to kUpDownMiddle and the
    // edit steps by 0.1 inch. Otherwise the value is written to the edit and drives the size.
    connect(upDown, &QSpinBox::valueChanged, this, [this, isWidth, edit, upDown](int value) {
        if (m_updating)
            return;
        if (m_unitsShown == kInches) {
            const QSignalBlocker block(upDown);
            upDown->setValue(kUpDownMiddle);
            Step(isWidth, value > kUpDownMiddle ? 1 : -1);
            return;
        }
        edit->setText(QString::number(value));
        SizeEdited(isWidth);
    });
    return box;
}

double TResizeForm::SourceAspect() const {
    // Height is floored at 1 so an empty source causes no division by zero.
    return static_cast<double>(m_request.Source.width()) / std::max(m_request.Source.height(), 1);
}

int TResizeForm::Dpi(bool isWidth) const {
    return isWidth ? m_request.Resolution.Horz : m_request.Resolution.Vert;
}

// Converts the shown field to pixels. Example: 50 percent of a 1920-pixel width gives 960, and
// "2.50" inches at 96 DPI gives 240. Unparsable inch text gives 0, and pixels and percents come
// from the spin box, not the edit.
int TResizeForm::ReadPixels(bool isWidth) const {
    const int source = isWidth ? m_request.Source.width() : m_request.Source.height();
    switch (m_unitsShown) {
    case kPercents:
        return RoundEven((isWidth ? m_widthUpDown : m_heightUpDown)->value() * source * 0.01);
    case kInches: {
        double value = 0;
        return ReadNumber((isWidth ? m_width : m_height)->text(), value) ? RoundEven(value * Dpi(isWidth)) : 0;
    }
    default:
        return (isWidth ? m_widthUpDown : m_heightUpDown)->value();
    }
}

// Inverse of ReadPixels, with the spin box's signals blocked. Example: 960 of 1920 shows 50, and
// 240 at 96 DPI shows "2.50". The edit copies the spin box after setValue, so values above 10000
// show as 10000.
void TResizeForm::ShowPixels(bool isWidth, int pixels) {
    QLineEdit* edit = isWidth ? m_width : m_height;
    QSpinBox* upDown = isWidth ? m_widthUpDown : m_heightUpDown;
    const QSignalBlocker block(upDown);
    const int source = std::max(isWidth ? m_request.Source.width() : m_request.Source.height(), 1);
    switch (m_unitsShown) {
    case kPercents:
        upDown->setValue(RoundEven(pixels * 100.0 / source));
        edit->setText(QString::number(upDown->value()));
        break;
    case kInches:
        upDown->setValue(kUpDownMiddle);
        edit->setText(Inches(static_cast<double>(pixels) / Dpi(isWidth)));
        break;
    default:
        upDown->setValue(pixels);
        edit->setText(QString::number(upDown->value()));
        break;
    }
}

// With aspect kept for a resized image, the other side follows. For a 1600×1200 source, a width of
// 800 gives a height of 600, and a height of 300 gives a width of 400. Thumbnails and unkept
// aspect leave both sides as typed.
void TResizeForm::SizeEdited(bool isWidth) {
    if (m_updating)
        return;
    m_widthDrives = isWidth;
    if (m_aspect->isChecked() && m_purpose->currentIndex() == 0) {
        const double aspect = SourceAspect();
        const int pixels = ReadPixels(isWidth);
        const QSignalBlocker w(m_width), h(m_height);
        ShowPixels(!isWidth, isWidth ? RoundEven(pixels / aspect) : RoundEven(pixels * aspect));
    }
    RefreshLabels();
}

// Steps from the value truncated to a tenth: "2.57" up gives 2.6, down gives 2.4. The result never
// goes below 0.
void TResizeForm::Step(bool isWidth, int direction) {
    QLineEdit* edit = isWidth ? m_width : m_height;
    double value = 0;
    ReadNumber(edit->text(), value);
    const double stepped = std::max(0.0, std::trunc(value * 10) / 10 + direction * 0.1);
    edit->setText(Inches(stepped));
    SizeEdited(isWidth);
}

// Both sizes are read in the old units before m_unitsShown changes, then shown again in the new
// ones; e.g. 960 pixels become 50 percent of 1920.
void TResizeForm::UnitsChanged() {
    const int width = ReadPixels(true), height = ReadPixels(false);
    m_unitsShown = m_units->currentIndex();
    {
        const bool was = std::exchange(m_updating, true);
        ShowPixels(true, width);
        ShowPixels(false, height);
        m_updating = was;
    }
    m_dpiLabel->setVisible(m_unitsShown == kInches);
    RefreshLabels();
}

// A thumbnail forces pixels and kept aspect and locks those controls; the units change runs
// UnitsChanged through the combo's signal. Back on a resized image, the other side is re-derived
// from the driving one unless code is loading.
void TResizeForm::PurposeChanged() {
    const bool thumbnail = m_purpose->currentIndex() == 1;
    if (thumbnail) {
        m_units->setCurrentIndex(kPixels);
        m_aspect->setChecked(true);
    }
    m_units->setEnabled(!thumbnail);
    m_aspect->setEnabled(!thumbnail);
    m_aspectText->setEnabled(!thumbnail);
    if (!thumbnail && !m_updating)
        SizeEdited(m_widthDrives);
    RefreshLabels();
}

// m_updating holds off derivation while the controls are set. The units change under a signal
// blocker, so UnitsChanged does not convert the old field values, and the entry's WUnits sets the
// units for both sides. Row 0 or an out-of-range row loads the picture's own size in pixels, with
// aspect kept, method code 3 and fidelity 256.
void TResizeForm::LoadSelection(int index) {
    m_updating = true;
    const bool original = index <= 0 || index > static_cast<int>(m_history.size());
    ResamplingEntry e;
    if (original) {
        e.Purpose = 0;
        e.Aspect = true;
        e.Method = 3;
        e.Fidelity = 256;
        e.WUnits = e.HUnits = kPixels;
        e.Width = m_request.Source.width();
        e.Height = m_request.Source.height();
    } else {
        e = m_history[m_history.size() - static_cast<std::size_t>(index)];
    }
    m_purpose->setCurrentIndex(e.Purpose == 1 ? 1 : 0);
    m_aspect->setChecked(e.Aspect);
    m_methods->setCurrentIndex(IndexOfMethod(e.Method));
    m_fidelity->setValue(e.Fidelity);
    {
        const QSignalBlocker block(m_units);
        m_units->setCurrentIndex(std::clamp(e.WUnits, 0, 2));
    }
    m_unitsShown = m_units->currentIndex();
    m_dpiLabel->setVisible(m_unitsShown == kInches);
    // Called directly because setting an unchanged purpose row emits no signal.
    PurposeChanged();
    m_updating = false;
    // Entry sizes are shown with derivation on, inch values in thousandths (2500 shows "2.50"). A
    // zero side is skipped, so an entry stored with one side 0 gets that side derived from the
    // other.
    const auto show = [this](bool isWidth, int value) {
        QLineEdit* edit = isWidth ? m_width : m_height;
        QSpinBox* upDown = isWidth ? m_widthUpDown : m_heightUpDown;
        const QSignalBlocker block(upDown);
        if (m_unitsShown == kInches) {
            upDown->setValue(kUpDownMiddle);
            edit->setText(Inches(value * 0.001));
        } else {
            upDown->setValue(value);
            edit->setText(QString::number(upDown->value()));
        }
        SizeEdited(isWidth);
    };
    if (original) {
        // The picture's own size exactly: no rounding through the aspect ratio.
        const bool was = std::exchange(m_updating, true);
        ShowPixels(true, e.Width);
        ShowPixels(false, e.Height);
        m_updating = was;
        m_widthDrives = true;
    } else {
        if (e.Width > 0)
            show(true, e.Width);
        if (e.Height > 0)
            show(false, e.Height);
    }
    RefreshLabels();
}

// Both labels are bold when no side follows the other by aspect (aspect off, percents, or a
// thumbnail); otherwise only the driving side is bold.
void TResizeForm::RefreshLabels() {
    const bool both = !m_aspect->isChecked() || m_unitsShown == kPercents || m_purpose->currentIndex() == 1;
    SetBold(m_widthLabel, both || m_widthDrives);
    SetBold(m_heightLabel, both || !m_widthDrives);
}

void TResizeForm::RefreshDpiLabel() {
    const ResolutionValues& r = m_request.Resolution;
    m_dpiLabel->setText(r.Horz == r.Vert ? QString::asprintf("*at %d DPI", r.Horz)
                                         : QString::asprintf("*at %d/%d DPI", r.Horz, r.Vert));
}

// A missing hook or a refusal leaves everything as it was. Pixels are read with the old DPI before
// the switch: 240 pixels shown as 2.50 inches at 96 DPI become 2.00 at 120.
void TResizeForm::EditResolution() {
    ResolutionValues values = m_request.Resolution;
    if (!ChangeResolution || !ChangeResolution(values))
        return;
    const int width = ReadPixels(true), height = ReadPixels(false);
    m_request.Resolution = values;
    RefreshDpiLabel();
    // The sizes in pixels stay; their inches follow the new resolution.
    const bool was = std::exchange(m_updating, true);
    ShowPixels(true, width);
    ShowPixels(false, height);
    m_updating = was;
}

// A left-button release on the DPI label opens the resolution dialog and is consumed.
bool TResizeForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dpiLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        EditResolution();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Sizes below 8 pixels are refused and the dialog stays open. The picture's own size closes it as
// cancelled, with nothing stored or remembered.
void TResizeForm::accept() {
    const int width = ReadPixels(true), height = ReadPixels(false);
    if (width < 8 || height < 8) {
        ShowMessage("Size value is too small: the minimum value for the width or height is 8 pixels.");
        return;
    }
    if (width == m_request.Source.width() && height == m_request.Source.height()) {
        reject();
        return;
    }
    ResizingGroup& g = m_request.Group;
    g.ResamplingPurpose = m_purpose->currentIndex();
    g.KeepAspect = m_aspect->isChecked() ? 1 : 0;
    g.ResamplingMethod = kMethodOfIndex[std::clamp(m_methods->currentIndex(), 0, 3)];
    g.ResamplingFidLevel = m_fidelity->value();
    g.ResamplingWUnits = g.ResamplingHUnits = m_unitsShown;
    // Stored sizes are in the shown units, inches in thousandths: "2.50" becomes 2500, and
    // percents stay percents.
    const auto stored = [this](bool isWidth) {
        if (m_unitsShown == kInches) {
            double value = 0;
            return ReadNumber((isWidth ? m_width : m_height)->text(), value) ? RoundEven(value * 1000) : 0;
        }
        return (isWidth ? m_widthUpDown : m_heightUpDown)->value();
    };
    g.ResamplingWidth = stored(true);
    g.ResamplingHeight = stored(false);
    // With aspect kept for a resized image, only the driving side is stored. Example: width 800
    // driving gives Width 800 and Height 0, and LoadSelection derives the other side again.
    if (g.KeepAspect && g.ResamplingPurpose == 0)
        (m_widthDrives ? g.ResamplingHeight : g.ResamplingWidth) = 0;
    g.ResolutionHorzDPI = m_request.Resolution.Horz;
    g.ResolutionVertDPI = m_request.Resolution.Vert;

    RememberResampling(m_history, ResamplingEntryOf(g));
    SaveResamplingHistory(m_store, m_history);
    QDialog::accept();
}

} // namespace vantorel
