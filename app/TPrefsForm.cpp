/*
 * Builds the preferences dialog over a copy of the record: the constructor makes four tab pages,
 * fills their controls from the copy and sizes the window. The Interface page is a tree of
 * headings, radio items and check items shown with style-drawn pictures; a mouse press or key on
 * an item goes through ClickOption, which changes the copy at once, and RefreshOptions then
 * repaints every picture from it. The other pages' controls are copied back only in accept, so
 * Cancel changes none of them. The sharing field cuts long input down through ParseSharingID and
 * enables the control-page button only at 8 characters.
 */
#include "TPrefsForm.h"

#include "HelpWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

namespace {

// Item data role that carries a row's option number.
constexpr int kNumberRole = Qt::UserRole;

// One tree row; its number ties the item to ClickOption and OptionState.
struct OptionRow {
    int Number; // 0 for a heading
    const char* Text;
};

// The Interface page's tree: headings followed by their radio items, then the check items.
const OptionRow kOptionRows[] = {
    {0, "Default image window size "},
    {5, "Normal"},
    {6, "Maximized"},
    {0, "Default source and result images arrangement"},
    {2, "Arrange horizontally"},
    {3, "Arrange vertically"},
    {4, "Result only"},
    {0, "Default image scale"},
    {7, "Auto"},
    {8, "Fit in image window"},
    {9, "100% (1:1)"},
    {1, "Show the close confirmation dialog"},
    {10, "Close the image window after saving"},
    {11, "Automatic switching to the Compression mode on pressing the Accept button"},
    {12, "Connected Luma and Chroma compression levels"},
    {13, "Invert image dragging direction"},
};

// Numbers 1 and 10 and up are independent check items; 2 to 9 are radio items under the heading
// before them.
bool IsCheckItem(int number) {
    return number == 1 || number >= 10;
}

// The four state pictures, drawn by the style: unchecked, checked, radio off, radio on.
QIcon StatePicture(int state) {
    // States 1 and 3 draw the indicator switched on and states 2 and 3 draw a radio button, so 3
    // is a set radio and 0 an empty box, painted by the current application style onto a
    // transparent 16 by 16 pixmap.
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State_Enabled | ((state == 1 || state == 3) ? QStyle::State_On : QStyle::State_Off);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QApplication::style()->drawPrimitive(state >= 2 ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox,
                                         &option, &painter);
    return QIcon(pixmap);
}

QGroupBox* Group(const QString& title, QLayout* layout) {
    auto* group = new QGroupBox(title);
    // The group box takes over the layout.
    group->setLayout(layout);
    return group;
}

} // namespace

TPrefsForm::TPrefsForm(const Preferences& preferences, const QStringList& profiles, const ServiceAddresses& addresses,
                       QWidget* parent)
    : QDialog(parent), m_prefs(preferences), m_addresses(addresses), m_profiles(profiles) {
    setObjectName("TPrefsForm");
    setWindowTitle("Preferences");
    // The default opener hands the address to the desktop; tests may put their own function here.
    OpenAddress = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
    auto* column = new QVBoxLayout(this);
    m_pages = new QTabWidget;
    m_pages->addTab(MakeGeneralPage(), "General");
    m_pages->addTab(MakeEnginePage(), "Compression Engine");
    m_pages->addTab(MakeInterfacePage(), "Interface");
    m_pages->addTab(MakeOnlinePage(), "Online Services");
    column->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    AddHelpButton(*buttons, 135);
    // OK goes through this class's accept, which copies the controls into m_prefs; Cancel uses the
    // plain reject and copies nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &TPrefsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // Fill the controls from the copy.
    const Preferences& p = m_prefs;
    m_saveSize->setChecked(p.SaveWindowSize);
    m_savePos->setChecked(p.SaveWindowPos);
    m_saveToolbars->setChecked(p.SaveToolbarsPos);
    // Index 0 is the prompt entry, shown unless a case below picks another.
    m_profileList->setCurrentIndex(0);
    switch (p.InitComprParams) {
    case 1:
        m_profileRadio->setChecked(true);
        // Code 1 selects the fixed most-recently-used entry at index 1.
        m_profileList->setCurrentIndex(1);
        break;
    case 2:
        // Profile names follow the two fixed entries, so with profiles A and B and default B the
        // list shows index 3; a missing name gives index -1, no selection.
        m_profileRadio->setChecked(true);
        // A profile that is gone shows no entry.
        m_profileList->setCurrentIndex(profiles.contains(p.NameDefProfile) ? 2 + profiles.indexOf(p.NameDefProfile)
                                                                           : -1);
        break;
    case 3:
    case 4:
        m_modeRadio->setChecked(true);
        // Codes 3 and 4 map to mode entries 1 and 2, and accept maps them back the same way.
        m_modeList->setCurrentIndex(p.InitComprParams == 3 ? 1 : 2);
        break;
    default:
        // Any other code, 0 included, selects the reset radio.
        m_defaultsRadio->setChecked(true);
        break;
    }
    // Enables only the list beside the checked radio.
    RefreshRadios();
    // A priority outside 0 to 4 is clamped to fit the five entries.
    m_priority->setCurrentIndex(std::clamp<int>(p.ComprPriority, 0, 4));
    // The spin box ranges set on the engine page bound these values: delay 100 to 5000, difference
    // 1 to 50, attempts 3 to 100.
    m_delay->setValue(p.ComprDelay);
    m_maxAttempts->setValue(p.ComprRatioMaxNumAppr);
    m_maxDiff->setValue(p.ComprRatioMaxDiff);
    m_sharingId->setText(p.SharingUserID);
    // The control-page button starts enabled only for an 8-character ID, the same rule the text
    // handler keeps.
    m_controlPage->setEnabled(p.SharingUserID.size() == 8);
    RefreshOptions();
    // Wide enough for all four page tabs and the tree's longest line.
    int longest = 0;
    for (const OptionRow& row : kOptionRows)
        longest = std::max(longest, m_options->fontMetrics().horizontalAdvance(QString::fromUtf8(row.Text)));
    // Width is the largest of the tab bar's width plus 40, the longest tree line plus 110 and the
    // dialog's own hint; tabs of 380 and a longest line of 420 give 530 unless the hint is wider.
    // Height is at least 440.
    const int width = std::max({m_pages->tabBar()->sizeHint().width() + 40, longest + 110, sizeHint().width()});
    resize(width, std::max(sizeHint().height(), 440));
}

QWidget* TPrefsForm::MakeGeneralPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* params = new QVBoxLayout;
    m_defaultsRadio = new QRadioButton("Reset to program default values");
    m_modeRadio = new QRadioButton("Set to compression mode:");
    m_modeList = new QComboBox;
    m_modeList->setObjectName("ModeList");
    // Entry order matters: indices 1 and 2 stand for InitComprParams 3 and 4.
    m_modeList->addItems({"Free (default)", "Original", "Lossless"});
    m_profileRadio = new QRadioButton("Load the following compression profile:");
    m_profileList = new QComboBox;
    m_profileList->setObjectName("ProfileChoice");
    // Two fixed entries come first, so the i-th profile name sits at index i+1 (1-based); the
    // constructor and accept both count on this offset.
    m_profileList->addItems({"Choose a name of profile from the list...", "Load the most recently used profile"});
    m_profileList->addItems(m_profiles);
    params->addWidget(m_defaultsRadio);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_modeRadio);
    modeRow->addWidget(m_modeList, 1);
    params->addLayout(modeRow);
    params->addWidget(m_profileRadio);
    params->addWidget(m_profileList);
    column->addWidget(Group(" Default Compression &Parameters ", params));
    // Each toggle reruns RefreshRadios, so the lists follow whichever radio is checked.
    for (QRadioButton* radio : {m_defaultsRadio, m_modeRadio, m_profileRadio})
        connect(radio, &QRadioButton::toggled, this, [this] { RefreshRadios(); });

    auto* window = new QVBoxLayout;
    m_saveSize = new QCheckBox("Save window size");
    m_savePos = new QCheckBox("Save window position");
    m_saveToolbars = new QCheckBox("Save toolbar positions");
    for (QCheckBox* box : {m_saveSize, m_savePos, m_saveToolbars})
        window->addWidget(box);
    column->addWidget(Group(" Main &Window ", window));
    column->addStretch(1);
    return page;
}

QWidget* TPrefsForm::MakeEnginePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    m_delay = new QSpinBox;
    m_delay->setObjectName("DelayUpDown");
    m_delay->setRange(100, 5000);
    // Moves in steps of 100 milliseconds within the 100 to 5000 range.
    m_delay->setSingleStep(100);
    auto* delay = new QFormLayout;
    delay->addRow("Interval, msec (1 sec = 1000 msec) :", m_delay);
    column->addWidget(Group(" Delay ", delay));
    m_priority = new QComboBox;
    m_priority->setObjectName("PriorityList");
    // The chosen entry's index is stored as ComprPriority, 0 to 4.
    m_priority->addItems({"Lowest", "Low", "Normal", "High", "Highest"});
    auto* priority = new QVBoxLayout;
    priority->addWidget(m_priority);
    column->addWidget(Group(" Priority ", priority));
    m_maxDiff = new QSpinBox;
    m_maxDiff->setObjectName("MaxDiffUpDown");
    m_maxDiff->setRange(1, 50);
    m_maxAttempts = new QSpinBox;
    m_maxAttempts->setObjectName("MaxAttemptsUpDown");
    m_maxAttempts->setRange(3, 100);
    auto* target = new QFormLayout;
    target->addRow("Maximum difference, % :", m_maxDiff);
    target->addRow("Maximum number of attempts to match:", m_maxAttempts);
    column->addWidget(Group(" Target Value ", target));
    column->addStretch(1);
    return page;
}

QWidget* TPrefsForm::MakeInterfacePage() {
    m_options = new QTreeWidget;
    m_options->setObjectName("OptionTree");
    m_options->setHeaderHidden(true);
    QTreeWidgetItem* heading = nullptr;
    for (const OptionRow& row : kOptionRows) {
        QTreeWidgetItem* item = nullptr;
        if (row.Number == 0 || IsCheckItem(row.Number)) {
            // Headings and check items are top level, and a check item clears `heading`, so in
            // kOptionRows each radio row must come after its heading and before any check item.
            item = new QTreeWidgetItem(m_options, {QString::fromUtf8(row.Text)});
            heading = row.Number == 0 ? item : nullptr;
        } else {
            item = new QTreeWidgetItem(heading, {QString::fromUtf8(row.Text)});
        }
        // Every item, headings included, stores its number for the press, key and refresh lookups.
        item->setData(0, kNumberRole, row.Number);
    }
    m_options->expandAll();
    // The filter lets keys act on the selected item.
    m_options->installEventFilter(this);
    connect(m_options, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem* item) { ClickOption(item->data(0, kNumberRole).toInt()); });
    return m_options;
}

QWidget* TPrefsForm::MakeOnlinePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* sharing = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("ID/URL:"));
    m_sharingId = new QLineEdit;
    m_sharingId->setObjectName("SharingIdEdit");
    row->addWidget(m_sharingId, 1);
    sharing->addLayout(row);
    auto* terms = new QLabel("<a href=\"terms\">Terms of service</a>");
    terms->setObjectName("TermsLink");
    // The link's own target text is ignored; the address comes from m_addresses.
    connect(terms, &QLabel::linkActivated, this, [this] { Open(m_addresses.TermsPage()); });
    sharing->addWidget(terms);
    m_controlPage = new QPushButton("&Go to my Photo Sharing...");
    m_controlPage->setObjectName("ControlPageBtn");
    connect(m_controlPage, &QPushButton::clicked, this,
            [this] { Open(m_addresses.ControlPageAddress(ParseSharingID(m_sharingId->text()))); });
    sharing->addWidget(m_controlPage, 0, Qt::AlignLeft);
    connect(m_sharingId, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text over 8 characters is replaced by ParseSharingID's result; exactly 8 enables the
        // button and anything shorter disables it.
        if (text.size() > 8) {
            m_sharingId->setText(ParseSharingID(text)); // comes back here with the ID
            return;
        }
        m_controlPage->setEnabled(text.size() == 8);
    });
    column->addWidget(Group(" Photo Sharing ", sharing));
    column->addStretch(1);
    return page;
}

void TPrefsForm::Open(const QString& address) {
    const QUrl url(address);
    // Only http and https are opened here, so a mailto address gets the warning instead.
    if (url.scheme() != "http" && url.scheme() != "https") {
        QMessageBox::warning(this, windowTitle(), "Only web addresses can be opened: " + address);
        return;
    }
    if (!OpenAddress(address))
        QMessageBox::warning(this, windowTitle(), "No web browser could open " + address);
}

void TPrefsForm::RefreshRadios() {
    m_modeList->setEnabled(m_modeRadio->isChecked());
    m_profileList->setEnabled(m_profileRadio->isChecked());
}

bool TPrefsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_options && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The arrows move through the tree; other keys act on the selected item.
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right &&
            key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape && key != Qt::Key_Return &&
            key != Qt::Key_Enter && m_options->currentItem()) {
            // Any other key, such as Space or a letter, acts as a press on the current item and is
            // consumed, so the tree never handles it itself.
            ClickOption(m_options->currentItem()->data(0, kNumberRole).toInt());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Changes the copy at once: check items flip, and a radio item sets its group's value from its
// number, so 4 gives arrangement 2, 9 gives scale 2, 6 gives window size 2 and 5 gives 0.
void TPrefsForm::ClickOption(int number) {
    Preferences& p = m_prefs;
    switch (number) {
    case 1:
        p.WarnToSave = !p.WarnToSave;
        break;
    case 10:
        p.CloseAfterSaving = !p.CloseAfterSaving;
        break;
    case 11:
        p.AutoComprOnAccept = !p.AutoComprOnAccept;
        break;
    case 12:
        p.ConnectedLevels = !p.ConnectedLevels;
        break;
    case 13:
        // Stores +1 or -1; any positive value counts as checked, so a stored 5 flips to -1.
        p.ImageBrowseDirection = p.ImageBrowseDirection > 0 ? -1 : 1;
        break;
    case 2:
    case 3:
    case 4:
        p.InitImagesArrangement = static_cast<std::uint8_t>(number - 2);
        break;
    case 5:
    case 6:
        p.InitWindowSize = number == 5 ? 0 : 2;
        break;
    case 7:
    case 8:
    case 9:
        p.InitImageScale = static_cast<std::uint8_t>(number - 7);
        break;
    default:
        return; // a heading
    }
    // Only real options lead to a repaint of the pictures.
    RefreshOptions();
}

// For a radio group the item whose number matches the stored value gets 3 and the rest 2; headings
// and unknown numbers give -1, which leaves them without a picture.
int TPrefsForm::OptionState(int number) const {
    const Preferences& p = m_prefs;
    switch (number) {
    case 1:
        return p.WarnToSave ? 1 : 0;
    case 10:
        return p.CloseAfterSaving ? 1 : 0;
    case 11:
        return p.AutoComprOnAccept ? 1 : 0;
    case 12:
        return p.ConnectedLevels ? 1 : 0;
    case 13:
        return p.ImageBrowseDirection > 0 ? 1 : 0;
    case 2:
    case 3:
    case 4:
        return p.InitImagesArrangement == number - 2 ? 3 : 2;
    case 5:
        return p.InitWindowSize == 0 ? 3 : 2;
    case 6:
        return p.InitWindowSize == 2 ? 3 : 2;
    case 7:
    case 8:
    case 9:
        return p.InitImageScale == number - 7 ? 3 : 2;
    default:
        return -1;
    }
}

void TPrefsForm::RefreshOptions() {
    // The four pictures are drawn once, on the first call, with the style current at that time.
    static const QIcon pictures[4] = {StatePicture(0), StatePicture(1), StatePicture(2), StatePicture(3)};
    for (QTreeWidgetItemIterator it(m_options); *it; ++it) {
        const int state = OptionState((*it)->data(0, kNumberRole).toInt());
        (*it)->setIcon(0, state >= 0 ? pictures[state] : QIcon());
    }
}

void TPrefsForm::accept() {
    Preferences& p = m_prefs;
    p.SaveWindowSize = m_saveSize->isChecked();
    p.SaveWindowPos = m_savePos->isChecked();
    p.SaveToolbarsPos = m_saveToolbars->isChecked();
    const int profile = m_profileList->currentIndex();
    // The profile radio with index 2 or more stores code 2 and the name cut to 64 characters,
    // index 1 stores code 1, and index 0 or -1 falls through to the mode test and ends in code 0.
    if (m_profileRadio->isChecked() && profile >= 2) {
        p.InitComprParams = 2;
        p.NameDefProfile = m_profileList->currentText().left(64);
    } else if (m_profileRadio->isChecked() && profile == 1) {
        p.InitComprParams = 1;
    } else if (m_modeRadio->isChecked()) {
        const int mode = m_modeList->currentIndex();
        // Mode entry 0 stores 0, the same code as the reset radio.
        p.InitComprParams = mode == 1 ? 3 : mode == 2 ? 4 : 0;
    } else {
        p.InitComprParams = 0;
    }
    // The other pages' controls are read only here, so they change nothing before OK.
    p.ComprPriority = static_cast<std::uint8_t>(m_priority->currentIndex());
    p.ComprDelay = m_delay->value();
    p.ComprRatioMaxNumAppr = m_maxAttempts->value();
    p.ComprRatioMaxDiff = m_maxDiff->value();
    // The ID is stored as ParseSharingID returns it, cut to 8 characters.
    p.SharingUserID = ParseSharingID(m_sharingId->text()).left(8);
    QDialog::accept();
}

} // namespace vantorel
