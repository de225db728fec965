/*
 * Edits a copy of a profile in a two-tab dialog. The Mask tab's tree holds one check item per mask
 * bit. The General tab lists the parameters the copy would set and offers a resizing group from
 * the remembered history. The tree and m_profile.MatchMask are separate: the tree is read back
 * into the profile only when General is shown and on OK, and RefreshParameters and
 * RefreshSizeGroup work from m_profile. Size-list rows map to m_history newest first, and the
 * store is written only when OK keeps a remembered row.
 */
#include "TProfileForm.h"

#include "HelpWindow.h"
#include "ProfileSummary.h"
#include "TResizeForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Item data role holding a tree item's mask bit; headings store -1 so click and Space handling can
// tell them from leaves.
constexpr int kBitRole = Qt::UserRole;

struct MaskItem {
    int Bit;
    const char* Text;
};

struct MaskGroup {
    const char* Heading;
    std::vector<MaskItem> Items;
};

// Each Bit is a shift count into the 32-bit MatchMask, and no bit appears twice, so ToggleMaskItem
// changes exactly one leaf. Bits absent from this table are the ones SetTreeMask keeps in
// m_untreedBits.
const std::vector<MaskGroup>& MaskGroups() {
    static const std::vector<MaskGroup> groups = {
        {"Common",
         {{20, "Compression mode"},
          {2, "Target value"},
          {13, "Resizing information"},
          {15, "Watermarks"},
          {5, "Progressive / Optimized"},
          {4, "Grayscale / True color"},
          {6, "Precision"},
          {8, "Text comments"},
          {7, "Integrity marks"},
          {14, "Resolution"},
          {12, "Selections"}}},
        {"Base Area", {{0, "Compression levels"}, {1, "Equalizer"}, {3, "Prefiltering"}}},
        {"Selected Area", {{9, "Compression levels"}, {10, "Equalizer"}, {11, "Prefiltering"}}},
        {"Modifications", {{17, "Brightness, Color Levels, Saturation, ..."}, {16, "Rotation"}}},
    };
    return groups;
}

} // namespace

TProfileForm::TProfileForm(const TJPEGProfile& profile, SettingsStore& store, QWidget* parent)
    : QDialog(parent), m_profile(profile), m_store(store) {
    setObjectName("TProfileForm");
    setWindowTitle("Edit/Verify Profile");
    auto* column = new QVBoxLayout(this);
    m_pages = new QTabWidget;
    m_pages->addTab(MakeGeneralPage(), "General");
    m_pages->addTab(MakeMaskPage(), " Mask ");
    column->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    AddHelpButton(*buttons, 136);
    connect(buttons, &QDialogButtonBox::accepted, this, &TProfileForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Returning to General re-reads the tree, so Mask-tab edits reach the parameter list and the
    // size group's enabling.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 0)
            ShowGeneral();
    });

    // The history, with the profile's own group as its newest entry (in memory until OK).
    m_history = LoadResamplingHistory(m_store);
    const ResamplingEntry own = ResamplingEntryOf(m_profile);
    // A width and height of 0 mean the profile carries no resizing: the box starts unchecked and
    // the list stays on its placeholder row.
    const bool resizes = own.Width + own.Height > 0;
    if (resizes)
        RememberResampling(m_history, own);
    // Row 0 is a placeholder; row k (k ≥ 1) is m_history[size - k], so row 1 is the newest entry.
    // ApplySizeChoice and accept rely on this mapping.
    m_sizeList->addItem("Choose from the list of recently applied parameters...");
    for (auto it = m_history.rbegin(); it != m_history.rend(); ++it)
        m_sizeList->addItem(TResizeForm::Description(*it));
    // The initial state is set before the signals below are connected, so it triggers no refresh;
    // the single RefreshParameters at the end fills the list once.
    m_sizeBox->setChecked(resizes);
    m_sizeList->setCurrentIndex(resizes ? 1 : 0);
    m_sizeList->setEnabled(resizes);
    connect(m_sizeBox, &QCheckBox::toggled, this, [this](bool on) {
        m_sizeList->setEnabled(on);
        RefreshParameters();
    });
    connect(m_sizeList, &QComboBox::currentIndexChanged, this, [this] { RefreshParameters(); });

    SetTreeMask(m_profile.MatchMask);
    m_pages->setCurrentIndex(0);
    RefreshParameters();
    resize(560, 520);
}

QWidget* TProfileForm::MakeGeneralPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* intro = new QLabel("The values listed below shall be set on applying this profile. Use Mask to "
                             "enable/disable some of them.");
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addWidget(new QLabel("Active options and parameters:"));
    m_parameters = new QTreeWidget;
    m_parameters->setObjectName("ParamList");
    m_parameters->setHeaderLabels({"Name", "Value"});
    m_parameters->setRootIsDecorated(false);
    m_parameters->setSelectionMode(QAbstractItemView::NoSelection);
    m_parameters->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    column->addWidget(m_parameters, 1);
    m_sizeGroup = new QGroupBox(" &Size ");
    auto* size = new QVBoxLayout(m_sizeGroup);
    m_sizeBox = new QCheckBox("Use the following options to resize images/make thumbnails");
    m_sizeList = new QComboBox;
    m_sizeList->setObjectName("SizeList");
    m_sizeList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_sizeList->setMinimumContentsLength(40);
    size->addWidget(m_sizeBox);
    size->addWidget(m_sizeList);
    column->addWidget(m_sizeGroup);
    return page;
}

QWidget* TProfileForm::MakeMaskPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* intro = new QLabel("Check items to enable applying the corresponding options with this profile. Uncheck to "
                             "disable ones. Go to the General page to verify active options and parameters.");
    intro->setWordWrap(true);
    column->addWidget(intro);
    m_maskTree = new QTreeWidget;
    m_maskTree->setObjectName("MaskTree");
    m_maskTree->setHeaderHidden(true);
    for (const MaskGroup& group : MaskGroups()) {
        auto* heading = new QTreeWidgetItem(m_maskTree, {group.Heading});
        heading->setData(0, kBitRole, -1);
        heading->setFlags(Qt::ItemIsEnabled);
        for (const MaskItem& item : group.Items) {
            auto* leaf = new QTreeWidgetItem(heading, {QString::fromUtf8(item.Text)});
            leaf->setData(0, kBitRole, item.Bit);
            // Checked by the dialog itself: a click anywhere on the item toggles it once.
            leaf->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            leaf->setCheckState(0, Qt::Unchecked);
        }
    }
    m_maskTree->expandAll();
    m_maskTree->installEventFilter(this);
    // Heading rows carry -1 and are ignored; a leaf click toggles its bit's item.
    connect(m_maskTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const int bit = item->data(0, kBitRole).toInt();
        if (bit >= 0)
            ToggleMaskItem(bit);
    });
    column->addWidget(m_maskTree, 1);
    auto* restore = new QPushButton("&Restore Defaults");
    restore->setObjectName("RestoreDefaultsBtn");
    // This also resets m_untreedBits to the default's bits outside the tree. m_profile is
    // untouched until General is shown or OK is pressed.
    connect(restore, &QPushButton::clicked, this, [this] { SetTreeMask(kDefaultMatchMask); });
    auto* row = new QHBoxLayout;
    row->addWidget(restore);
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

// Space on the current leaf toggles it here and is consumed, because leaves are not user-checkable
// and the tree would not toggle them itself. Other keys, and Space on a heading, go on to the
// default handling.
bool TProfileForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_maskTree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (QTreeWidgetItem* item = m_maskTree->currentItem(); item && item->data(0, kBitRole).toInt() >= 0) {
            ToggleMaskItem(item->data(0, kBitRole).toInt());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Example: after SetTreeMask with bits 2 and 18, m_untreedBits holds bit 18 and the Target value
// leaf is checked, so this returns 0x40004. Unchecking that leaf gives 0x40000.
std::uint32_t TProfileForm::TreeMask() const {
    std::uint32_t mask = m_untreedBits;
    for (int g = 0; g < m_maskTree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* heading = m_maskTree->topLevelItem(g);
        for (int i = 0; i < heading->childCount(); ++i)
            if (heading->child(i)->checkState(0) == Qt::Checked)
                mask |= 1u << heading->child(i)->data(0, kBitRole).toInt();
    }
    return mask;
}

// Any mask round-trips through TreeMask: table bits become check states, and the rest are stored
// in m_untreedBits to be added back.
void TProfileForm::SetTreeMask(std::uint32_t mask) {
    std::uint32_t treed = 0;
    for (const MaskGroup& group : MaskGroups())
        for (const MaskItem& item : group.Items)
            treed |= 1u << item.Bit;
    m_untreedBits = mask & ~treed;
    for (int g = 0; g < m_maskTree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* heading = m_maskTree->topLevelItem(g);
        for (int i = 0; i < heading->childCount(); ++i) {
            QTreeWidgetItem* item = heading->child(i);
            item->setCheckState(0, (mask >> item->data(0, kBitRole).toInt()) & 1 ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_maskTree->scrollToTop();
}

void TProfileForm::ToggleMaskItem(int bit) {
    for (QTreeWidgetItemIterator it(m_maskTree); *it; ++it)
        if ((*it)->data(0, kBitRole).toInt() == bit)
            (*it)->setCheckState(0, (*it)->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TProfileForm::ShowGeneral() {
    m_profile.MatchMask = TreeMask();
    if (m_pages->currentIndex() != 0)
        m_pages->setCurrentIndex(0); // comes back here through the page change
    else
        RefreshParameters();
}

// Every resampling field of p is written. An unchecked box or the placeholder row therefore
// replaces the profile's resizing with a value-initialized entry (method, fidelity and units 0,
// aspect off). Example: with three entries and row 1 chosen, the entry is m_history[2], the
// newest.
void TProfileForm::ApplySizeChoice(TJPEGProfile& p) const {
    const int index = m_sizeList->currentIndex();
    ResamplingEntry e{};
    e.Method = e.Fidelity = e.WUnits = e.HUnits = 0;
    e.Aspect = false;
    if (m_sizeBox->isChecked() && index >= 1 && index <= static_cast<int>(m_history.size()))
        e = m_history[m_history.size() - static_cast<std::size_t>(index)];
    p.ResamplingPurpose = e.Purpose;
    p.ResamplingWidth = e.Width;
    p.ResamplingHeight = e.Height;
    p.ResamplingWUnits = e.WUnits;
    p.ResamplingHUnits = e.HUnits;
    p.ResamplingMethod = e.Method;
    p.ResamplingFidLevel = e.Fidelity;
    p.KeepAspect = e.Aspect ? 1 : 0;
}

// Lists a copy with the size choice applied, so the list previews the resizing while m_profile
// keeps its own until OK. The second argument tells ProfileRows whether the copy resizes.
void TProfileForm::RefreshParameters() {
    TJPEGProfile shown = m_profile;
    ApplySizeChoice(shown);
    m_parameters->clear();
    for (const ProfileRow& row : ProfileRows(shown, shown.ResamplingWidth + shown.ResamplingHeight >= 1))
        new QTreeWidgetItem(m_parameters, {row.Name, row.Value});
    RefreshSizeGroup();
}

// Greys the group when the mask has the compression-mode bit and the profile's mode is 2, or when
// the mask lacks the resizing bit. The mask is read from m_profile, so Mask-tab changes count only
// after ShowGeneral or OK.
void TProfileForm::RefreshSizeGroup() {
    const std::uint32_t m = m_profile.MatchMask;
    const bool lossless = (m & kMatchCompressionMode) && m_profile.CompressionMode == 2;
    const bool enabled = !lossless && (m & kMatchResizing);
    m_sizeGroup->setEnabled(enabled);
    m_sizeList->setEnabled(enabled && m_sizeBox->isChecked());
}

// Commits the tree's mask and the size choice. Only a remembered row updates the store: that entry
// goes through RememberResampling again before saving. An unchecked box or the placeholder leaves
// the stored history as it was, including the profile's own entry added in the constructor.
void TProfileForm::accept() {
    m_profile.MatchMask = TreeMask();
    ApplySizeChoice(m_profile);
    const int index = m_sizeList->currentIndex();
    if (m_sizeBox->isChecked() && index >= 1 && index <= static_cast<int>(m_history.size())) {
        const ResamplingEntry chosen = m_history[m_history.size() - static_cast<std::size_t>(index)];
        RememberResampling(m_history, chosen);
        SaveResamplingHistory(m_store, m_history);
    }
    QDialog::accept();
}

} // namespace vantorel
