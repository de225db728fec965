/*
 * Builds a modal dialog with two DPI spin boxes and two check boxes from a ResolutionValues, and
 * Result reads the widgets back into the same struct after exec returns. While the "equal" box is
 * checked, editing either spin box copies its value into the other, and checking the box lifts the
 * smaller value to the larger. Signal blockers keep each copy from echoing back through the other
 * box's handler.
 */
#include "TResolutionForm.h"

#include "HelpWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

TResolutionForm::TResolutionForm(const ResolutionValues& values, QWidget* parent) : QDialog(parent) {
    setObjectName("TResolutionForm");
    setWindowTitle("Change Resolution");
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto makeBox = [](const char* name, int value) {
        auto* box = new QSpinBox;
        box->setObjectName(name);
        box->setRange(1, 32000);
        // Incoming values are clamped into the spin range: 0 shows as 1 and 40000 as 32000.
        box->setValue(std::clamp(value, 1, 32000));
        box->setSuffix(" DPI");
        return box;
    };
    m_horz = makeBox("HorzResUpDown", values.Horz);
    m_vert = makeBox("VertResUpDown", values.Vert);
    form->addRow("Horizontal:", m_horz);
    form->addRow("Vertical:", m_vert);
    column->addLayout(form);
    m_equal = new QCheckBox("Horizontal and vertical values are equal");
    m_equal->setObjectName("ResEqCheckBox");
    // The tie starts checked only if the clamped values already match: 96 and 96 start tied, 96
    // and 72 do not.
    m_equal->setChecked(m_horz->value() == m_vert->value());
    column->addWidget(m_equal);
    m_withProfile = new QCheckBox("Default values to be applied with this Compression Profile");
    m_withProfile->setObjectName("ResDefaultCheckBox");
    m_withProfile->setChecked(values.WithProfile);
    column->addWidget(m_withProfile);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    AddHelpButton(*buttons, 161);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // While the values are tied, one follows the other.
    const auto follow = [this](QSpinBox* other, int value) {
        if (!m_equal->isChecked())
            return;
        // Blocked so that setting the other box does not fire its own valueChanged and call follow
        // back into this one.
        const QSignalBlocker block(other);
        other->setValue(value);
    };
    connect(m_horz, &QSpinBox::valueChanged, this, [this, follow](int v) { follow(m_vert, v); });
    connect(m_vert, &QSpinBox::valueChanged, this, [this, follow](int v) { follow(m_horz, v); });
    connect(m_equal, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            return;
        // Checking the box raises the smaller value to the larger: 300 and 150 both become 300.
        // Unchecking leaves both values as they are.
        const int larger = std::max(m_horz->value(), m_vert->value());
        // Both boxes are blocked so that these two setValue calls do not run through follow.
        const QSignalBlocker h(m_horz), v(m_vert);
        m_horz->setValue(larger);
        m_vert->setValue(larger);
    });
}

ResolutionValues TResolutionForm::Result() const {
    // Read live from the widgets, in the struct's field order Horz, Vert, WithProfile. The equal
    // box is not part of the result.
    return {m_horz->value(), m_vert->value(), m_withProfile->isChecked()};
}

} // namespace vantorel
