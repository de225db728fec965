// The "JPEG Metadata" dialog: which of the source's data segments (APP1..APP15, COM) a result
// keeps, on a copy of one image's keep mask.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;

namespace vantorel {

class TMetadataForm : public QDialog {
public:
    // `mask`: the image's keep mask (bit n keeps APPn, bit 16 COM); `hasExif`: the image has EXIF
    // data; `defaultMask`: the preference new windows start with.
    TMetadataForm(int mask, bool hasExif, int defaultMask, QWidget* parent = nullptr);
    // After OK: bits 1..16 from the boxes, bit 0 and the bits above 16 as they were.
    int Result() const { return m_mask; }
    // "Default options" was ticked at OK.
    bool MakeDefault() const;
    void accept() override;

    void CheckAll(bool on);
    // The box of bit 1..16 (16 is COM); the APP0 indicator; "Default options".
    QCheckBox& Box(int bit) const { return *m_boxes[static_cast<std::size_t>(bit - 1)]; }
    QCheckBox& App0() const { return *m_app0; }
    QCheckBox& DefaultBox() const { return *m_default; }
    // Opens a help topic; the main window gives it the program's help.
    std::function<void(int)> ShowHelp;

private:
    void RefreshApp0();

    int m_mask;
    bool m_hasExif;
    std::array<QCheckBox*, 16> m_boxes{};
    QCheckBox* m_app0 = nullptr;
    QCheckBox* m_default = nullptr;
};

} // namespace vantorel
