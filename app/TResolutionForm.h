// The "Change Resolution" dialog: the horizontal and vertical resolution (dots per inch) that
// inches are converted with, and whether they take effect with the compression profile.
#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace vantorel {

struct ResolutionValues {
    int Horz = 96;
    int Vert = 96;
    bool WithProfile = false; // "Default values to be applied with this Compression Profile"
    bool operator==(const ResolutionValues&) const = default;
};

class TResolutionForm : public QDialog {
public:
    explicit TResolutionForm(const ResolutionValues& values, QWidget* parent = nullptr);
    // The values as the dialog shows them (read after OK).
    ResolutionValues Result() const;

    QSpinBox& Horz() const { return *m_horz; }
    QSpinBox& Vert() const { return *m_vert; }
    QCheckBox& Equal() const { return *m_equal; }
    QCheckBox& WithProfile() const { return *m_withProfile; }

private:
    QSpinBox* m_horz = nullptr;
    QSpinBox* m_vert = nullptr;
    QCheckBox* m_equal = nullptr;
    QCheckBox* m_withProfile = nullptr;
};

} // namespace vantorel
