// The "Batch Options" dialog.
#include "TBatchOptionsForm.h"

#include "BatchNaming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

namespace {

// BrowseFolder trims the destination list to 20 entries; the open drop-down shows 11 of them at a
// time.
constexpr int kMaxDestFolders = 20;
constexpr int kVisibleDestFolders = 11;
constexpr int kNumeral = 2; // name part kinds: 0 none, 1 textual, 2 numeral
// This name is also the left side of the Example label, so the preview always shows what this name
// becomes.
const QString kExampleSource = QStringLiteral("filename.jpg");

// The order matches BatchUIMode: an entry's index is the value saved. The constructor shows only
// the first `modes` entries.
const char* const kModeTexts[] = {
    "No user interaction, display an animated progress window",
    "No user interaction, work in the background mode",
    "No user interaction, minimize the main window while processing",
    "User-interface mode, individual image processing",
};

// It is shown as plain text, so the \r\n pairs are the only line breaks.
const QString kIdenticalNames =
    QStringLiteral("Source and resulting file names are identical. This may cause: \r\n\r\n"
                   "1     Source images will be replaced by processed images. The size, quality, or other values of "
                   "original images may be lost\r\n"
                   "2     The destination folder will contain processed images mixed amid source images\r\n\r\n"
                   "Would you like to proceed?");

// A profile entry with a '/' is the full path of a browsed file; one without is a profile name,
// which ReadOptions turns into a file in the profile folder.
bool HasFolder(const QString& path) {
    return path.contains('/');
}

// Keeping one character preserves the root "/", while "x//" becomes "x".
QString WithoutTrailingSlash(QString folder) {
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// The entry naming `folder`, a trailing "/" or not, or -1.
int FindFolder(const QComboBox& list, const QString& folder) {
    // Both sides are compared without trailing slashes, so "x/" and "x" count as one folder and
    // the list gets no duplicate.
    const QString wanted = WithoutTrailingSlash(folder);
    for (int i = 0; i < list.count(); ++i)
        if (WithoutTrailingSlash(list.itemText(i)) == wanted)
            return i;
    return -1;
}

// The list is kept with the most recent choice first: the entry is taken out, put back at 0 and
// selected.
void MoveToTop(QComboBox& list, int index) {
    const QString text = list.itemText(index);
    list.removeItem(index);
    list.insertItem(0, text);
    list.setCurrentIndex(0);
}

// No is the default button, so pressing Enter never agrees to overwrite sources.
bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, "Vantorel", text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QSpinBox* MakeSpin(const char* name, int low, int high, int value) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

QToolButton* MakeBrowseButton(const char* name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText("...");
    return button;
}

} // namespace

TBatchOptionsForm::TBatchOptionsForm(const TBatchProcOptions& options, const QStringList& profileNames,
                                     const QString& profileFolder, const QString& sourceFolder,
                                     const QString& firstFile, int modes, QWidget* parent)
    : QDialog(parent), m_options(options), m_profileFolder(profileFolder), m_sourceFolder(sourceFolder),
      m_firstFile(firstFile) {
    setObjectName("TBatchOptionsForm");
    setWindowTitle("Batch Options");
    auto* column = new QVBoxLayout(this);
    // The dialog takes its layout's size and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(BuildDestination());
    column->addWidget(BuildNaming());
    column->addWidget(BuildProfile(profileNames));
    column->addWidget(BuildInterface(modes));
    column->addWidget(BuildResults());

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    // The Help button is shown or hidden in showEvent, depending on whether OnHelp is set.
    m_help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    // Accepting goes through this class's accept, which validates first; Cancel closes at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &TBatchOptionsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        if (OnHelp)
            OnHelp();
    });
    column->addWidget(buttons);

    Load(options);
    Connect(); // after loading, so that loading opens no folder browser
    Refresh();
}

QWidget* TBatchOptionsForm::BuildDestination() {
    auto* group = new QGroupBox(" Destination Folder ");
    auto* row = new QHBoxLayout(group);
    m_destSource = new QRadioButton("Source");
    m_destSource->setObjectName("DestSource");
    // This is only the default before Load picks the saved destination.
    m_destSource->setChecked(true);
    m_destOther = new QRadioButton("Other:");
    m_destOther->setObjectName("DestOther");
    // The results can also go to the photo sharing service instead of a folder.
    m_destWeb = new QRadioButton("Web");
    m_destWeb->setObjectName("DestWeb");
    m_destWeb->setToolTip("The results are uploaded to the Photo Sharing service; no file is written");
    m_destFolders = new QComboBox;
    m_destFolders->setObjectName("DestFolders");
    m_destFolders->setMaxVisibleItems(kVisibleDestFolders);
    m_destFolders->setMinimumContentsLength(40);
    m_destFolders->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_destBrowse = MakeBrowseButton("DestBrowse");
    row->addWidget(m_destSource);
    row->addWidget(m_destOther);
    row->addWidget(m_destFolders, 1);
    row->addWidget(m_destBrowse);
    row->addWidget(m_destWeb);
    return group;
}

QWidget* TBatchOptionsForm::BuildNaming() {
    auto* group = new QGroupBox(" Resulting File Name ");
    auto* grid = new QGridLayout(group);
    // Object names come from the part's name, such as "PrefixKind" and "SuffixText". The combo
    // index is the part's kind: 0 none, 1 textual, 2 numeral.
    const auto addPart = [grid](NamePart& part, int row, const QString& name) {
        grid->addWidget(new QLabel(name + ":"), row, 0);
        part.Kind = new QComboBox;
        part.Kind->setObjectName(name + "Kind");
        part.Kind->addItems({"(none)", "Textual", "Numeral"});
        grid->addWidget(part.Kind, row, 1);
        part.TextLabel = new QLabel("Text:");
        part.TextLabel->setObjectName(name + "TextLabel");
        part.Text = new QLineEdit;
        part.Text->setObjectName(name + "Text");
        part.TextLabel->setBuddy(part.Text);
        grid->addWidget(part.TextLabel, row, 2);
        grid->addWidget(part.Text, row, 3);
        part.NumberLabel = new QLabel("Initial #:");
        part.NumberLabel->setObjectName(name + "NumberLabel");
        part.Number = MakeSpin(qPrintable(name + "Number"), 0, 32767, 1);
        part.NumberLabel->setBuddy(part.Number);
        grid->addWidget(part.NumberLabel, row, 4);
        grid->addWidget(part.Number, row, 5);
    };
    addPart(m_prefix, 0, "Prefix");
    addPart(m_suffix, 1, "Suffix");

    m_containsOriginal = new QCheckBox("Contains original file name (between prefix and suffix)");
    m_containsOriginal->setObjectName("ContainsOriginal");
    m_containsOriginal->setChecked(true);
    grid->addWidget(m_containsOriginal, 2, 0, 1, 6);

    auto* zeroes = new QHBoxLayout;
    m_leadZeroes = new QCheckBox("Enable leading zeroes in numeral format of ");
    m_leadZeroes->setObjectName("LeadZeroes");
    // Leading zeroes pad to 2 to 8 digits, 4 by default.
    m_leadDigits = MakeSpin("LeadDigits", 2, 8, 4);
    m_digitsLabel = new QLabel("digits.");
    m_digitsLabel->setObjectName("DigitsLabel");
    zeroes->addWidget(m_leadZeroes);
    zeroes->addWidget(m_leadDigits);
    zeroes->addWidget(m_digitsLabel);
    zeroes->addStretch(1);
    grid->addLayout(zeroes, 3, 0, 1, 6);

    auto* example = new QHBoxLayout;
    example->addWidget(new QLabel("Example:"));
    example->addWidget(new QLabel(kExampleSource));
    example->addWidget(new QLabel("-->"));
    m_example = new QLabel;
    m_example->setObjectName("Example");
    // Plain text, so a typed prefix is never read as markup.
    m_example->setTextFormat(Qt::PlainText);
    example->addWidget(m_example, 1);
    grid->addLayout(example, 4, 0, 1, 6);
    return group;
}

QWidget* TBatchOptionsForm::BuildProfile(const QStringList& profileNames) {
    auto* group = new QGroupBox(" Profile ");
    auto* row = new QHBoxLayout(group);
    m_profiles = new QComboBox;
    m_profiles->setObjectName("Profiles");
    m_profiles->addItems(profileNames);
    m_profileBrowse = MakeBrowseButton("ProfileBrowse");
    row->addWidget(m_profiles, 1);
    row->addWidget(m_profileBrowse);
    return group;
}

QWidget* TBatchOptionsForm::BuildInterface(int modes) {
    auto* group = new QGroupBox(" Interface ");
    auto* row = new QHBoxLayout(group);
    m_modes = new QComboBox;
    m_modes->setObjectName("Modes");
    // The clamp keeps a caller's count within 0..4, so kModeTexts is never read past its end.
    const int count = std::clamp(modes, 0, static_cast<int>(std::size(kModeTexts)));
    for (int i = 0; i < count; ++i)
        m_modes->addItem(kModeTexts[i]);
    row->addWidget(m_modes, 1);
    return group;
}

QWidget* TBatchOptionsForm::BuildResults() {
    auto* group = new QGroupBox(" Results ");
    auto* rows = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    rows->addLayout(row);
    m_minGain = new QCheckBox("Keep a JPEG source as it is when its result is not at least");
    m_minGain->setObjectName("MinGain");
    m_minGain->setToolTip("Never a bigger file by accident: a source compressed with no change and no watermark keeps "
                          "its own bytes unless the result is this much smaller");
    m_minGainPercent = MakeSpin("MinGainPercent", 0, 99, 5);
    row->addWidget(m_minGain);
    row->addWidget(m_minGainPercent);
    row->addWidget(new QLabel("% smaller"));
    row->addStretch(1);
    // The percentage can be edited only while the check box is on; Load sets its first state.
    connect(m_minGain, &QCheckBox::toggled, m_minGainPercent, &QSpinBox::setEnabled);
    m_removeLocation = new QCheckBox("Remove location data from the kept EXIF and XMP");
    m_removeLocation->setObjectName("RemoveLocation");
    rows->addWidget(m_removeLocation);
    return group;
}

void TBatchOptionsForm::Load(const TBatchProcOptions& o) {
    // The saved list is one folder per line; empty lines are dropped.
    m_destFolders->addItems(o.BatchDestFoldersList.split('\n', Qt::SkipEmptyParts));
    if (!o.BatchDestFolder.isEmpty()) {
        // The saved folder is shown on top, whether the list had it further down or not at all.
        const int at = FindFolder(*m_destFolders, o.BatchDestFolder);
        if (at < 0)
            m_destFolders->insertItem(0, o.BatchDestFolder);
        else
            MoveToTop(*m_destFolders, at);
    }
    // The top entry is selected, or none when the list is empty.
    m_destFolders->setCurrentIndex(m_destFolders->count() > 0 ? 0 : -1);
    (o.BatchToWeb ? m_destWeb : o.BatchDestFolder.isEmpty() ? m_destSource : m_destOther)->setChecked(true);

    // Nothing is selected unless the saved profile is found. A saved bare name missing from the
    // list stays unselected, and CheckOptions then refuses the dialog.
    m_profiles->setCurrentIndex(-1);
    if (!o.BatchProfile.isEmpty()) {
        // The match is case-sensitive on the name without its extension, so a saved path to a file
        // in the list selects that entry.
        const int at = m_profiles->findText(NameWithoutExt(o.BatchProfile), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0) {
            m_profiles->setCurrentIndex(at);
        } else if (HasFolder(o.BatchProfile)) {
            m_profiles->insertItem(0, o.BatchProfile);
            m_profiles->setCurrentIndex(0);
        }
    }

    m_containsOriginal->setChecked(o.BatchFNContOrig);
    // An unknown kind above 2 is shown as "(none)".
    m_prefix.Kind->setCurrentIndex(o.BatchFNPrefType <= kNumeral ? o.BatchFNPrefType : 0);
    m_suffix.Kind->setCurrentIndex(o.BatchFNSufType <= kNumeral ? o.BatchFNSufType : 0);
    m_prefix.Text->setText(o.BatchFNPrefix);
    m_suffix.Text->setText(o.BatchFNSuffix);
    // Zero or negative saved numbers leave the spin box at 1; values over 32767 are clamped to the
    // spin box's range.
    if (o.BatchFNPrefInitN > 0)
        m_prefix.Number->setValue(o.BatchFNPrefInitN);
    if (o.BatchFNSufInitN > 0)
        m_suffix.Number->setValue(o.BatchFNSufInitN);
    m_leadZeroes->setChecked(o.BatchFNLeadZeroes);
    if (o.BatchFNLeadZeroesN > 0)
        m_leadDigits->setValue(o.BatchFNLeadZeroesN);
    // A mode the combo does not offer falls back to the first one.
    m_modes->setCurrentIndex(o.BatchUIMode < m_modes->count() ? o.BatchUIMode : 0);
    // A negative BatchMinGain means the option is off; the percentage then keeps its default of 5.
    m_minGain->setChecked(o.BatchMinGain >= 0);
    if (o.BatchMinGain >= 0)
        m_minGainPercent->setValue(o.BatchMinGain);
    m_minGainPercent->setEnabled(o.BatchMinGain >= 0);
    m_removeLocation->setChecked(o.BatchRemoveLocation);
}

void TBatchOptionsForm::Connect() {
    const auto refresh = [this] { Refresh(); };
    // Other needs no refresh of its own: the buttons are exclusive, so checking it unchecks Source
    // or Web, whose signal refreshes the form.
    connect(m_destSource, &QRadioButton::toggled, this, refresh);
    connect(m_destWeb, &QRadioButton::toggled, this, refresh);
    // Choosing Other with no folder shown opens the folder browser at once.
    connect(m_destOther, &QRadioButton::toggled, this, [this](bool on) {
        if (on && m_destFolders->currentText().isEmpty())
            BrowseFolder();
    });
    // The tooltip shows the full folder path, which the combo may cut short.
    connect(m_destFolders, &QComboBox::currentTextChanged, m_destFolders, &QComboBox::setToolTip);
    m_destFolders->setToolTip(m_destFolders->currentText());
    // Only a user's choice emits activated, so entries moved by code do not loop back here.
    connect(m_destFolders, &QComboBox::activated, this, &TBatchOptionsForm::FolderActivated);
    connect(m_destBrowse, &QToolButton::clicked, this, &TBatchOptionsForm::BrowseFolder);
    for (const NamePart* part : {&m_prefix, &m_suffix}) {
        connect(part->Kind, &QComboBox::currentIndexChanged, this, refresh);
        connect(part->Text, &QLineEdit::textChanged, this, refresh);
        connect(part->Number, &QSpinBox::valueChanged, this, refresh);
    }
    connect(m_containsOriginal, &QCheckBox::toggled, this, refresh);
    connect(m_leadZeroes, &QCheckBox::toggled, this, refresh);
    connect(m_leadDigits, &QSpinBox::valueChanged, this, refresh);
    connect(m_profileBrowse, &QToolButton::clicked, this, &TBatchOptionsForm::BrowseProfile);
    connect(m_modes, &QComboBox::currentTextChanged, m_modes, &QComboBox::setToolTip);
    m_modes->setToolTip(m_modes->currentText());
}

// The text field is enabled only for Textual (1) and the number only for Numeral; the leading-zero
// option only when a part is numeral.
void TBatchOptionsForm::Refresh() {
    const bool other = m_destOther->isChecked();
    m_destFolders->setEnabled(other);
    m_destBrowse->setEnabled(other);
    for (const NamePart* part : {&m_prefix, &m_suffix}) {
        const int kind = part->Kind->currentIndex();
        part->TextLabel->setEnabled(kind == 1);
        part->Text->setEnabled(kind == 1);
        part->NumberLabel->setEnabled(kind == kNumeral);
        part->Number->setEnabled(kind == kNumeral);
    }
    const bool numeral = m_prefix.Kind->currentIndex() == kNumeral || m_suffix.Kind->currentIndex() == kNumeral;
    m_leadZeroes->setEnabled(numeral);
    const bool digits = numeral && m_leadZeroes->isChecked();
    m_leadDigits->setEnabled(digits);
    m_digitsLabel->setEnabled(digits);
    m_example->setText(ExampleText());
}

// The destination folder is cleared and only the part after the last '/' is kept, so the preview
// shows a bare file name; with no '/', mid(0) returns the whole name.
QString TBatchOptionsForm::ExampleText() const {
    TBatchProcOptions o = ReadOptions();
    o.BatchDestFolder.clear();
    const QString result = BatchResultName(kExampleSource, o);
    return result.mid(result.lastIndexOf('/') + 1);
}

void TBatchOptionsForm::FolderActivated(int index) {
    // Index 0 is already on top.
    if (index > 0)
        MoveToTop(*m_destFolders, index);
}

void TBatchOptionsForm::BrowseFolder() {
    // The browser opens at the shown folder, or at the source folder when none is shown.
    // ChooseFolder, when set, replaces the system dialog.
    const QString shown = m_destFolders->currentText();
    const QString start = shown.isEmpty() ? m_sourceFolder : shown;
    const QString folder =
        ChooseFolder ? ChooseFolder(start) : QFileDialog::getExistingDirectory(this, QString(), start);
    // An empty result means the choice was cancelled; the list stays as it was.
    if (folder.isEmpty())
        return;
    const int at = FindFolder(*m_destFolders, folder);
    if (at >= 0) {
        MoveToTop(*m_destFolders, at);
    } else {
        m_destFolders->insertItem(0, folder);
        m_destFolders->setCurrentIndex(0);
    }
    // The oldest entries at the bottom are dropped until 20 remain.
    while (m_destFolders->count() > kMaxDestFolders)
        m_destFolders->removeItem(m_destFolders->count() - 1);
}

void TBatchOptionsForm::BrowseProfile() {
    const QString file =
        ChooseProfile ? ChooseProfile()
                      : QFileDialog::getOpenFileName(this, QString(), m_profileFolder, "Compression profiles (*.jcp)");
    if (file.isEmpty())
        return;
    // A chosen file whose name is already listed selects that entry instead of adding its path.
    const int at = m_profiles->findText(NameWithoutExt(file), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) {
        m_profiles->setCurrentIndex(at);
        return;
    }
    // One browsed entry at most: a later choice replaces the earlier one.
    if (m_profiles->count() > 0 && HasFolder(m_profiles->itemText(0)))
        m_profiles->setItemText(0, file);
    else
        m_profiles->insertItem(0, file);
    // This leaves the browsed file as the selection.
    m_profiles->setCurrentIndex(0);
}

// Every value is read from the controls, not from m_options. BatchSrcFolder is the one given to
// the constructor, and fields the form lacks keep TBatchProcOptions's defaults.
TBatchProcOptions TBatchOptionsForm::ReadOptions() const {
    TBatchProcOptions o;
    o.BatchSrcFolder = m_sourceFolder;
    o.BatchToWeb = m_destWeb->isChecked();
    if (m_destOther->isChecked()) {
        o.BatchDestFolder = m_destFolders->currentText();
        // A trailing slash is added, so "/photos/out" becomes "/photos/out/".
        if (!o.BatchDestFolder.isEmpty() && !o.BatchDestFolder.endsWith('/'))
            o.BatchDestFolder += '/';
    }
    QStringList folders;
    for (int i = 0; i < m_destFolders->count(); ++i)
        folders << m_destFolders->itemText(i);
    // The whole list is saved, current entry first, one per line, as Load reads it.
    o.BatchDestFoldersList = folders.join('\n');
    if (m_profiles->currentIndex() >= 0) {
        o.BatchProfile = m_profiles->currentText();
        // A bare name such as "Web" becomes m_profileFolder + "/Web.jcp".
        if (!HasFolder(o.BatchProfile))
            o.BatchProfile = m_profileFolder + "/" + o.BatchProfile + ".jcp";
    }
    o.BatchFNContOrig = m_containsOriginal->isChecked();
    o.BatchFNPrefType = static_cast<std::uint8_t>(m_prefix.Kind->currentIndex());
    o.BatchFNSufType = static_cast<std::uint8_t>(m_suffix.Kind->currentIndex());
    o.BatchFNPrefix = m_prefix.Text->text();
    o.BatchFNSuffix = m_suffix.Text->text();
    o.BatchFNPrefInitN = m_prefix.Number->value();
    o.BatchFNSufInitN = m_suffix.Number->value();
    o.BatchFNLeadZeroes = m_leadZeroes->isChecked();
    o.BatchFNLeadZeroesN = m_leadDigits->value();
    // With no modes offered, currentIndex is -1, which is saved as 0.
    o.BatchUIMode = static_cast<std::uint8_t>(std::max(0, m_modes->currentIndex()));
    // -1 marks the option as off, as Load reads it.
    o.BatchMinGain = m_minGain->isChecked() ? m_minGainPercent->value() : -1;
    o.BatchRemoveLocation = m_removeLocation->isChecked();
    return o;
}

// The checks run in order and the first failure is shown. m_options changes only when every check
// passes.
bool TBatchOptionsForm::CheckOptions() {
    const TBatchProcOptions o = ReadOptions();
    if (o.BatchProfile.isEmpty()) {
        ShowWarning("Compresssion profile is not selected");
        return false;
    }
    // isFile is false for a missing path and for a folder.
    if (!QFileInfo(o.BatchProfile).isFile()) {
        ShowWarning("Cannot load file " + o.BatchProfile);
        return false;
    }
    if (m_destOther->isChecked() && m_destFolders->currentText().isEmpty()) {
        ShowWarning("Destination folder is not selected");
        return false;
    }
    // The uploads of the web happen in the background of a batch without picture windows.
    if (o.BatchToWeb && o.BatchUIMode == 3) {
        ShowWarning("Pictures processed one by one cannot be sent to the web: choose another interface");
        return false;
    }
    // A batch to the web keeps no files, so their names cannot collide.
    if (!o.BatchToWeb) {
        bool ok = true;
        // Without the original name or a numeral part, every result gets the same name.
        if (!o.BatchFNContOrig && o.BatchFNPrefType != kNumeral && o.BatchFNSufType != kNumeral) {
            ShowWarning("Resulting file names will not differ");
            ok = false;
        }
        // Paths are compared without extensions, since a result may take ".jpg". With no prefix,
        // suffix or other folder, "a/b.png" gives "a/b.jpg", which matches, so the user is asked.
        if (!m_firstFile.isEmpty() && PathWithoutExt(BatchResultName(m_firstFile, o)) == PathWithoutExt(m_firstFile)) {
            if (!(ConfirmOverwrite ? ConfirmOverwrite(kIdenticalNames) : AskYesNo(this, kIdenticalNames)))
                return false;
        }
        if (!ok)
            return false;
    }
    // Only a fully checked set of options reaches m_options.
    m_options = o;
    return true;
}

// When the check fails, the dialog stays open with the user's edits intact.
void TBatchOptionsForm::accept() {
    if (CheckOptions())
        QDialog::accept();
}

void TBatchOptionsForm::showEvent(QShowEvent* event) {
    // This is checked at each showing, so an OnHelp set after construction still shows the button.
    m_help->setVisible(static_cast<bool>(OnHelp));
    QDialog::showEvent(event);
}

void TBatchOptionsForm::ShowWarning(const QString& text) {
    // When Warn is set, it receives the text in place of the message box.
    if (Warn) {
        Warn(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, "Vantorel", text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace vantorel
