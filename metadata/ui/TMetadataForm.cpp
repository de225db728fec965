/*
 * Builds a dialog with sixteen checkboxes, one for each of bits 1..16 of an image's keep mask,
 * plus a disabled APP0 box, a "Default options" box and Check all / Uncheck all buttons. Each box
 * starts from its bit in the mask. Any later toggle clears "Default options" and recomputes the
 * APP0 box from the APP1 box and whether the image has EXIF. OK runs accept, which copies bits
 * 1..16 from the boxes into m_mask and leaves every other bit as given. Cancel leaves m_mask
 * unchanged. The Help button does nothing unless the owner has set ShowHelp.
 */
#include "TMetadataForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kMetadataHelpTopic = 162;

} // namespace

TMetadataForm::TMetadataForm(int mask, bool hasExif, int defaultMask, QWidget* parent)
    : QDialog(parent), m_mask(mask), m_hasExif(hasExif) {
    setObjectName("TMetadataForm");
    setWindowTitle("JPEG Metadata");
    auto* column = new QVBoxLayout(this);
    auto* intro =
        new QLabel("Various information JPEG data segments of the source JPEG can be hold or removed from the "
                   "resulting JPEG image file by checking or unchecking these fields.");
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* group = new QGroupBox(" Keep metadata ");
    auto* grid = new QGridLayout(group);
    m_app0 = new QCheckBox("APP0 (JFIF data)");
    m_app0->setEnabled(false); // it shows what the encoder will write
    grid->addWidget(m_app0, 0, 0);
    // The box for bit n is stored at m_boxes[n - 1]; for example, bit 9 (APP9) is m_boxes[8]. In
    // the grid, bit 7 goes to row 7, column 0; bit 8 goes to row 0, column 1 beside APP0; and bit
    // 16 (COM) ends at row 8, column 1.
    for (int bit = 1; bit <= 16; ++bit) {
        const QString text = bit == 1    ? QString("APP1 (EXIF and/or IPTC data)")
                             : bit == 16 ? QString("COM (text information)")
                                         : QString("APP%1").arg(bit);
        auto* box = new QCheckBox(text);
        box->setObjectName(QString("KeepBit%1").arg(bit));
        box->setChecked((mask >> bit) & 1);
        m_boxes[static_cast<std::size_t>(bit - 1)] = box;
        // APP0..APP7 in the first column, the rest and COM in the second.
        grid->addWidget(box, bit <= 7 ? bit : bit - 8, bit <= 7 ? 0 : 1);
    }
    column->addWidget(group);
    m_default = new QCheckBox("Default options");
    m_default->setObjectName("DefaultOptionsBox");
    // After the boxes, whose changes below would clear it.
    m_default->setChecked(defaultMask == mask);
    // These connections come after the initial setChecked calls, so building the boxes sends no
    // toggles. Qt emits toggled only on a real change, so setting a box to the state it already
    // has leaves "Default options" alone.
    for (QCheckBox* box : m_boxes)
        connect(box, &QCheckBox::toggled, this, [this] {
            m_default->setChecked(false);
            RefreshApp0();
        });
    // Sets the APP0 box's first state, because no toggle has fired yet to do it.
    RefreshApp0();
    auto* row = new QHBoxLayout;
    row->addWidget(m_default);
    row->addStretch(1);
    auto* checkAll = new QPushButton("Check all");
    auto* uncheckAll = new QPushButton("Uncheck all");
    connect(checkAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
    row->addWidget(checkAll);
    row->addWidget(uncheckAll);
    column->addLayout(row);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName(QString("HelpBtn%1").arg(kMetadataHelpTopic));
    connect(help, &QPushButton::clicked, this, [this] {
        if (ShowHelp)
            ShowHelp(kMetadataHelpTopic);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &TMetadataForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// For example, with EXIF present and APP1 ticked, the APP0 box is cleared; without EXIF, or with
// APP1 unticked, it is ticked.
void TMetadataForm::RefreshApp0() {
    // The encoder writes a JFIF segment unless the result carries the source's EXIF data.
    m_app0->setChecked(!(m_hasExif && m_boxes[0]->isChecked()));
}

// Each box that actually changes fires its toggled handler, which clears "Default options" and
// refreshes APP0. If every box already has the requested state, "Default options" stays as it was.
void TMetadataForm::CheckAll(bool on) {
    for (QCheckBox* box : m_boxes)
        box->setChecked(on); // a box that already has the state sends no change
}

bool TMetadataForm::MakeDefault() const {
    return m_default->isChecked();
}

// 0x1FFFE covers bits 1..16. For example, m_mask 0x10003 with only the APP1 box ticked gives
// 0x10003 & ~0x1FFFE = 0x1, then 0x1 | 0x2 = 0x3.
void TMetadataForm::accept() {
    int mask = m_mask & ~0x1FFFE;
    for (int bit = 1; bit <= 16; ++bit)
        if (m_boxes[static_cast<std::size_t>(bit - 1)]->isChecked())
            mask |= 1 << bit;
    m_mask = mask;
    QDialog::accept();
}

} // namespace vantorel
