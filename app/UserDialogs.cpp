/*
 * Wraps the program's modal dialogs behind UserDialogs methods. Most of them build a dialog, run
 * exec, and copy the dialog's result into the caller's reference parameters only when it is
 * accepted, returning false or an empty value otherwise. The open and save choosers share
 * RunFileDialog, which uses Qt's widget dialog with case-widened masks, a recent-folder history
 * and an attached TImageInfoForm panel. Message boxes go through PlainMessageBox so their text is
 * never read as markup. InfoCBox and EditPreferences consult Store, and what they do changes when
 * it is absent.
 */
#include "UserDialogs.h"

#include "HelpWindow.h"
#include "InfoCBox.h"
#include "SettingsStore.h"
#include "TBatchOptionsForm.h"
#include "TCommentsForm.h"
#include "TImageInfoForm.h"
#include "TInfoForm.h"
#include "TLogForm.h"
#include "TMetadataForm.h"
#include "TPrefsForm.h"
#include "TProfileForm.h"
#include "TSaveToWebForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QUrl>

namespace vantorel {

namespace {

// Masks match case-insensitively, as users of picture files expect ("*.JPG" too).
QStringList CaseInsensitive(const QStringList& filters) {
    QStringList result;
    for (const QString& filter : filters) {
        // The last '(' and ')' find the pattern list at the end of a filter such as "Images (*.jpg
        // *.png)". A filter without a valid pair is passed through unchanged.
        const int open = static_cast<int>(filter.lastIndexOf('('));
        const int close = static_cast<int>(filter.lastIndexOf(')'));
        if (open < 0 || close < open) {
            result << filter;
            continue;
        }
        // Empty parts are skipped, so doubled spaces add no empty patterns.
        QStringList patterns = filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
        // The loop runs over a copy so that appending to patterns does not disturb it.
        const QStringList lower = patterns;
        // A pattern gains an uppercase twin only if uppercasing changes it: "*.jpg *.PNG" becomes
        // "*.jpg *.PNG *.JPG", and "*.*" stays as it is.
        for (const QString& p : lower)
            if (p.toUpper() != p)
                patterns << p.toUpper();
        // The text before '(' is kept. Anything after the closing ')' is dropped.
        result << filter.left(open + 1) + patterns.join(' ') + ")";
    }
    return result;
}

QString RunFileDialog(QWidget* owner, const QString& title, const QStringList& filters, DialogFolders& folders,
                      const QString& suggestedName, bool save, const QString& suffix) {
    // Without a folder of its own, Qt's dialog would start where any dialog was last (a profile's).
    QFileDialog dialog(owner, title, folders.InitialDir.isEmpty() ? QDir::currentPath() : folders.InitialDir);
    // Qt's widget-based dialog is used, into which the TImageInfoForm panel is attached below.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilters(CaseInsensitive(filters));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a new name, while opening accepts only an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        // The suffix is added when the typed name has none, so "photo" becomes "photo.jpg" in Save
        // As.
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile(suggestedName);
    }
    QStringList sidebar;
    // Empty entries in the recent list are left out of the history.
    for (const QString& folder : folders.Recent)
        if (!folder.isEmpty())
            sidebar << folder;
    dialog.setHistory(sidebar);
    // Parented to the dialog, so the panel is destroyed with it.
    auto* panel = new TImageInfoForm(folders.Options, sidebar, &dialog);
    panel->Attach(dialog);
    // A cancel or an empty selection gives an empty string, which callers receive in place of a
    // path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// A message box whose text is shown as it is: file names and services' messages are never read
// as markup (a file called "<b>x</b>.png" shows those characters).
QMessageBox::StandardButton PlainMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, "Vantorel", text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    // NoButton leaves the default button to Qt.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec returns the value of the StandardButton that was clicked.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

int UserDialogs::InfoCBox(QWidget* owner, const QString& text, const QString& valueName, int buttons, int width,
                          int icon) {
    // With no Store, no box is shown and kInfoSuppressed is returned.
    if (!Store)
        return kInfoSuppressed;
    return ShowInfoCBox(owner, text, *Store, 0, width, buttons, icon, valueName);
}

int UserDialogs::Question(QWidget* owner, const QString& text, bool withCancel, bool safeNo) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    const auto answer =
        PlainMessageBox(owner, QMessageBox::Question, text, buttons, safeNo ? QMessageBox::No : QMessageBox::NoButton);
    // Any answer other than Yes or No, such as Cancel, maps to kInfoCancel.
    return answer == QMessageBox::Yes ? kInfoYes : answer == QMessageBox::No ? kInfoNo : kInfoCancel;
}

void UserDialogs::Warning(QWidget* owner, const QString& text) {
    PlainMessageBox(owner, QMessageBox::Warning, text, QMessageBox::Ok);
}

QString UserDialogs::OpenFileName(QWidget* owner, DialogFolders& folders) {
    return RunFileDialog(owner, "Open...", OpenDialogFilters(), folders, {}, false, {});
}

QString UserDialogs::OpenPictureName(QWidget* owner, DialogFolders& folders) {
    // Same filters as OpenFileName; only the title differs.
    return RunFileDialog(owner, "Select watermark image", OpenDialogFilters(), folders, {}, false, {});
}

bool UserDialogs::ChooseFont(QWidget* owner, QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner, "Font");
    // The font is replaced only when the dialog was accepted.
    if (ok)
        font = chosen;
    return ok;
}

bool UserDialogs::ChooseColor(QWidget* owner, QColor& colour) {
    const QColor chosen = QColorDialog::getColor(colour, owner, "Color");
    // getColor returns an invalid colour on cancel, and colour is then left untouched.
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

QStringList UserDialogs::OpenFileNames(QWidget* owner, DialogFolders& folders, QString& baseFolder) {
    QFileDialog dialog(owner, "Select multiple images...",
                       folders.InitialDir.isEmpty() ? QDir::currentPath() : folders.InitialDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilters(CaseInsensitive(OpenDialogFilters()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFiles allows several existing files to be selected at once.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList recent;
    for (const QString& folder : folders.Recent)
        if (!folder.isEmpty())
            recent << folder;
    dialog.setHistory(recent);
    auto* panel = new TImageInfoForm(folders.Options, recent, &dialog);
    panel->Attach(dialog);
    panel->EnableSelectAll();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // After select-all, the result is every file in the dialog's current folder that matches the
    // chosen name filter, with subfolders if asked, not the selection. baseFolder becomes that
    // folder.
    if (panel->SelectAllPressed()) {
        baseFolder = dialog.directory().absolutePath();
        return TImageInfoForm::FilesOfFilter(baseFolder, dialog.selectedNameFilter(), panel->SelectAllSubfolders());
    }
    const QStringList files = dialog.selectedFiles();
    // Otherwise baseFolder is the folder of the first selected file, and it stays unchanged when
    // nothing was selected.
    if (!files.isEmpty())
        baseFolder = QFileInfo(files.constFirst()).absolutePath();
    return files;
}

QString UserDialogs::SaveFileName(QWidget* owner, DialogFolders& folders, const QString& suggestedName) {
    // Typed names without a suffix get ".jpg" here and ".bmp" in ExportFileName.
    return RunFileDialog(owner, "Save As...", {kSaveDialogFilter}, folders, suggestedName, true, "jpg");
}

QString UserDialogs::ExportFileName(QWidget* owner, DialogFolders& folders, const QString& suggestedName) {
    return RunFileDialog(owner, "Export To...", {kExportDialogFilter}, folders, suggestedName, true, "bmp");
}

int UserDialogs::IntegrityMarks(QWidget* owner, int interval) {
    QDialog dialog(owner);
    dialog.setObjectName("TIntMarksForm");
    dialog.setWindowTitle("Integrity marks");
    auto* column = new QVBoxLayout(&dialog);
    auto* text = new QLabel("Integrity marks allow the decompression to be resumed if image will be damaged. You can "
                            "specify the interval (in compression blocks) between integrity marks . NOTE: Smaller "
                            "interval means more marks to be inserted in the image and the greater file size. ");
    text->setWordWrap(true);
    column->addWidget(text);
    auto* insert = new QCheckBox("Insert integrity marks");
    column->addWidget(insert);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Interval:");
    auto* value = new QSpinBox;
    value->setRange(1, 9999);
    // An interval of 0 or less means marks are off, and the spin box then starts at 24. For
    // example, called with 0, if the user ticks the box and presses OK, the result is 24.
    value->setValue(interval > 0 ? interval : 24);
    row->addWidget(label);
    row->addWidget(value);
    row->addStretch();
    column->addLayout(row);
    insert->setChecked(interval > 0);
    label->setEnabled(interval > 0);
    value->setEnabled(interval > 0);
    // The label and the spin box are enabled exactly while the check box is ticked.
    QObject::connect(insert, &QCheckBox::toggled, value, &QWidget::setEnabled);
    QObject::connect(insert, &QCheckBox::toggled, label, &QWidget::setEnabled);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    AddHelpButton(*buttons, 104);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    // The result is -1 on cancel, 0 when unticked, and otherwise the interval.
    return insert->isChecked() ? value->value() : 0;
}

bool UserDialogs::Resize(QWidget* owner, ResizeRequest& request) {
    TResizeForm dialog(request, *Store, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The request is overwritten only on OK, so a cancel leaves it as passed. Resolution and
    // EditProfile follow the same rule.
    request = dialog.Result();
    return true;
}

bool UserDialogs::Resolution(QWidget* owner, ResolutionValues& values) {
    TResolutionForm dialog(values, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values = dialog.Result();
    return true;
}

bool UserDialogs::EditProfile(QWidget* owner, TJPEGProfile& profile, SettingsStore& store) {
    TProfileForm dialog(profile, store, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    profile = dialog.Result();
    return true;
}

namespace {

// Shared by both profile dialogs. "All files" lets a profile without the .jcp ending be chosen.
const char* const kProfileFilter = "VTR Compression Profiles (*.jcp);;All files (*.*)";

} // namespace

QString UserDialogs::OpenProfileName(QWidget* owner, const QString& folder) {
    // The profile dialogs do not set DontUseNativeDialog, have no attached panel, and start in the
    // given folder.
    QFileDialog dialog(owner, "Open Profile...", folder, kProfileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The suffix is added to a typed name that has none.
    dialog.setDefaultSuffix("jcp");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

QString UserDialogs::SaveProfileName(QWidget* owner, const QString& folder, const QString& name) {
    QFileDialog dialog(owner, "Save Profile...", folder, kProfileFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("jcp");
    // The name gets ".jcp" added as the suggestion, and an empty name leaves the field blank.
    if (!name.isEmpty())
        dialog.selectFile(name + ".jcp");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

bool UserDialogs::EditPreferences(QWidget* owner, Preferences& preferences, const QStringList& profiles) {
    // Without a Store, the form receives default-constructed ServiceAddresses.
    TPrefsForm dialog(preferences, profiles, Store ? ServiceAddresses::FromSettings(*Store) : ServiceAddresses{},
                      owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    preferences = dialog.Result();
    return true;
}

bool UserDialogs::OpenAddress(const QString& address) {
    // Returns whether the desktop service accepted the URL. The address is passed as it is.
    return QDesktopServices::openUrl(QUrl(address));
}

bool UserDialogs::EditMetadata(QWidget* owner, int& mask, bool hasExif, int defaultMask, bool& makeDefault) {
    TMetadataForm dialog(mask, hasExif, defaultMask, owner);
    // Help requests from the form are routed to HelpWindow by topic number.
    dialog.ShowHelp = [](int topic) { HelpWindow::ShowTopic(topic); };
    if (dialog.exec() != QDialog::Accepted)
        return false;
    mask = dialog.Result();
    // makeDefault is written only when the dialog is accepted, together with the mask.
    makeDefault = dialog.MakeDefault();
    return true;
}

bool UserDialogs::EditComments(QWidget* owner, QString& own, const QString& existing, bool& keepExisting) {
    TCommentsForm dialog(own, existing, keepExisting, owner);
    dialog.ShowHelp = [](int topic) { HelpWindow::ShowTopic(topic); };
    if (dialog.exec() != QDialog::Accepted)
        return false;
    own = dialog.OwnComment();
    keepExisting = dialog.KeepExisting();
    return true;
}

bool UserDialogs::BatchOptions(QWidget* owner, TBatchProcOptions& options, const QStringList& profileNames,
                               const QString& profileFolder, const QString& sourceFolder, const QString& firstFile,
                               int modes) {
    TBatchOptionsForm form(options, profileNames, profileFolder, sourceFolder, firstFile, modes, owner);
    // The browse callback reuses OpenProfileName, with the form as owner and profileFolder as the
    // start folder.
    form.ChooseProfile = [this, &form, profileFolder] { return OpenProfileName(&form, profileFolder); };
    form.ConfirmOverwrite = [this, &form](const QString& text) {
        // A box the user asked not to see again passes, whatever was answered then.
        const int answer = InfoCBox(&form, text, "ConfirmBatchOverwrite", 4, 0, 1);
        // Only Yes or a suppressed box allow the overwrite. Any other answer refuses it.
        return answer == kInfoYes || answer == kInfoSuppressed;
    };
    // The form's help opens topic 140.
    form.OnHelp = [] { HelpWindow::ShowTopic(140); };
    if (form.exec() != QDialog::Accepted)
        return false;
    options = form.Options();
    return true;
}

bool UserDialogs::ChooseWebGallery(QWidget* owner, const ServiceAddresses& addresses, QString& sharingId,
                                   QString& galleryId) {
    TSaveToWebForm form(1, sharingId, addresses, owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Both ids are written back only when the form is accepted.
    sharingId = form.SharingId();
    galleryId = form.GalleryId();
    return true;
}

void UserDialogs::SaveToWeb(QWidget* owner, const ServiceAddresses& addresses, const QByteArray& picture,
                            QString& sharingId, int timeoutSeconds) {
    TSaveToWebForm form(0, sharingId, addresses, owner);
    // The timeout is set before the picture is handed over and the form runs.
    form.UploadTimeoutSeconds = timeoutSeconds;
    form.SetPicture(picture);
    // The exec result is ignored, and sharingId is copied back however the dialog closed.
    form.exec();
    sharingId = form.SharingId();
}

void UserDialogs::ShowBatchLog(QWidget* owner, int errorCount, int processedCount, int fileCount,
                               const QStringList& errors) {
    TLogForm form(errorCount, processedCount, fileCount, errors, owner);
    // The log is modal, and this returns only once it is closed.
    form.exec();
}

void UserDialogs::ShowImageInformation(QWidget* owner, const ImageDocument& document, const QImage& thumbnail) {
    // Shows the document's information modally; nothing is returned.
    TInfoForm dialog(document, thumbnail, owner);
    dialog.exec();
}

} // namespace vantorel
