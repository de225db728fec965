// The questions and file choices the main window puts to the user, in one place, so that a test
// can answer them.
#pragma once

#include "FileDialogs.h"
#include "Preferences.h"
#include "SharingProtocol.h"
#include "TBatchProcOptions.h"
#include "TJPEGProfile.h"
#include "TResizeForm.h"
#include "TResolutionForm.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

class QWidget;

namespace vantorel {

class ImageDocument;
class SettingsStore;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The don't-show-again box (see InfoCBox.h for the buttons and results).
    virtual int InfoCBox(QWidget* owner, const QString& text, const QString& valueName, int buttons, int width,
                         int icon);
    // A Yes/No (or Yes/No/Cancel) question; returns 6 Yes, 7 No, 2 Cancel. `safeNo`: No is the
    // default button (the question risks a file).
    virtual int Question(QWidget* owner, const QString& text, bool withCancel, bool safeNo = false);
    virtual void Warning(QWidget* owner, const QString& text);
    // The chosen file, or empty when the dialog was cancelled.
    virtual QString OpenFileName(QWidget* owner, DialogFolders& folders);
    // The multiple-selection open dialog: the chosen files, or every file of the folder (and its
    // subfolders) its filter matches when "Select" was pressed; `baseFolder` gets the dialog's
    // folder. Empty when cancelled.
    // The open dialog titled for a watermark's picture; empty when cancelled.
    virtual QString OpenPictureName(QWidget* owner, DialogFolders& folders);
    // The font and colour dialogs, started with the given values: true on OK with the choice.
    virtual bool ChooseFont(QWidget* owner, QFont& font);
    virtual bool ChooseColor(QWidget* owner, QColor& colour);
    virtual QStringList OpenFileNames(QWidget* owner, DialogFolders& folders, QString& baseFolder);
    virtual QString SaveFileName(QWidget* owner, DialogFolders& folders, const QString& suggestedName);
    virtual QString ExportFileName(QWidget* owner, DialogFolders& folders, const QString& suggestedName);
    // The integrity marks dialog: the new restart interval (0 none), or -1 when cancelled.
    virtual int IntegrityMarks(QWidget* owner, int interval);
    // The resize dialog: true on OK with the group (and the resolutions) in `request`.
    virtual bool Resize(QWidget* owner, ResizeRequest& request);
    // The resolution dialog: true on OK with the new values.
    virtual bool Resolution(QWidget* owner, ResolutionValues& values);
    // The profile dialog on `profile`: true on OK with the edited profile.
    virtual bool EditProfile(QWidget* owner, TJPEGProfile& profile, SettingsStore& store);
    // The profile file dialogs, starting in `folder`; empty when cancelled. The save dialog starts
    // with `name` as the file name when it is not empty and asks before replacing a file.
    virtual QString OpenProfileName(QWidget* owner, const QString& folder);
    virtual QString SaveProfileName(QWidget* owner, const QString& folder, const QString& name);
    // The preferences dialog on `preferences`: true on OK with the edited record.
    virtual bool EditPreferences(QWidget* owner, Preferences& preferences, const QStringList& profiles);
    // The metadata dialog on an image's keep mask: true on OK with the new mask; `makeDefault`
    // tells whether "Default options" was ticked.
    virtual bool EditMetadata(QWidget* owner, int& mask, bool hasExif, int defaultMask, bool& makeDefault);
    // The comments dialog: true on OK with the own comment and the keep-existing switch.
    virtual bool EditComments(QWidget* owner, QString& own, const QString& existing, bool& keepExisting);
    // The batch options dialog on `options` (`modes`: how many interface modes it offers): true on
    // OK with the chosen options.
    virtual bool BatchOptions(QWidget* owner, TBatchProcOptions& options, const QStringList& profileNames,
                              const QString& profileFolder, const QString& sourceFolder, const QString& firstFile,
                              int modes);
    // The "Save To Web..." dialog choosing the sharing ID and gallery of a batch: true on OK with
    // them (the ID may stay empty: the first upload then creates an account).
    virtual bool ChooseWebGallery(QWidget* owner, const ServiceAddresses& addresses, QString& sharingId,
                                  QString& galleryId);
    // The "Save To Web..." dialog uploading one result (the bytes of its file); `sharingId` may come
    // back changed (entered, or the new account's).
    virtual void SaveToWeb(QWidget* owner, const ServiceAddresses& addresses, const QByteArray& picture,
                           QString& sharingId, int timeoutSeconds);
    // The log window of a finished batch, shown modally: `errorCount` of `fileCount` files failed,
    // `processedCount` were done.
    virtual void ShowBatchLog(QWidget* owner, int errorCount, int processedCount, int fileCount,
                              const QStringList& errors);
    // The Image Information window for a document.
    virtual void ShowImageInformation(QWidget* owner, const ImageDocument& document, const QImage& thumbnail);
    // Opens an address with the desktop's browser or e-mail program; false when nothing could.
    virtual bool OpenAddress(const QString& address);

    SettingsStore* Store = nullptr;
};

} // namespace vantorel
