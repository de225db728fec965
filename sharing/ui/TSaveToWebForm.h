// The "Save To Web..." dialog: uploads the active image to the hosting or the sharing service,
// chooses the sharing ID and gallery of a batch, and waits for and shows a batch's uploads.
#pragma once

#include "SharingProtocol.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QWidget;

namespace vantorel {

class BackgroundUpload;
class HttpClient;
class TGetGalListProcess;

// A modal dialog of the main thread; it reads and writes no settings: the stored sharing ID goes in
// through the constructor, and the caller stores SharingId() when it changed (after ListState() 2
// or a successful upload). Workers (the upload, the gallery list) never touch a widget: their
// results reach the dialog on the main thread.
class TSaveToWebForm : public QDialog {
public:
    // `mode`: 0 upload one picture, 1 choose the ID and gallery of a batch, 2 show a batch upload's
    // result, 3 wait for a batch's uploads (then it turns into mode 2). `sharingId`: the stored
    // sharing ID, empty when the user has none. A stored ID starts loading its gallery list (modes
    // 0 and 1).
    TSaveToWebForm(int mode, const QString& sharingId, const ServiceAddresses& addresses, QWidget* parent = nullptr);
    // Cancels a running upload and waits for it (about a second); leaves a running gallery-list
    // worker to end on its own, without effect.
    ~TSaveToWebForm() override;

    // Mode 0: the picture to upload, as the bytes of the result file. The upload writes them to
    // "upload.jpg" in a private temporary folder, which goes with the upload.
    void SetPicture(const QByteArray& jpegBytes) { m_picture = jpegBytes; }
    // The whole upload's bound in seconds (the preference "UploadTimeout"); 0 = none.
    long UploadTimeoutSeconds = 600;

    // Modes 2 and 3: the batch's figures, set by the caller. RunningUploads() is read every 50 ms
    // while mode 3 waits; BatchFiles >= 1.
    std::function<int()> RunningUploads;
    int BatchFiles = 0;
    // The batch's upload errors, one line each; when UploadErrorsNow is set, mode 3 reads the list
    // through it once the wait has ended.
    QStringList UploadErrors;
    std::function<QStringList()> UploadErrorsNow;
    // Pictures of the batch uploaded; when empty, BatchFiles less the error lines.
    std::function<int()> UploadedCount;

    int Mode() const { return m_mode; }
    // The ID in use: the stored one, one entered in the ID dialog, or the one a successful sharing
    // upload created when there was none.
    QString SharingId() const { return m_sharingId; }
    // The gallery chosen (empty: a new one), or after a successful sharing upload the service's.
    QString GalleryId() const { return m_galleryId; }
    // Whether "Photo Sharing" was selected when "&Upload" was pressed.
    bool SharingChosen() const { return m_sharingChosen; }
    // Whether the upload (mode 0) or the choice (mode 1) succeeded; Cancel clears it.
    bool Success() const { return m_success; }
    // The link, or the error text of the last upload.
    QString ResultText() const { return m_resultText; }
    // 0 idle, 1 loading, 2 loaded, 3 failed.
    int ListState() const { return m_listState; }
    bool Uploading() const { return static_cast<bool>(m_job); }

    // Pressing "&Upload". Mode 0 starts the upload on a worker thread and returns at once; modes 1-3
    // close the dialog with OK (after the ID dialog when the user has an account but no stored ID).
    void Upload();
    // "Cancel" and Esc: clears Success(); cancels a running upload and waits for it (about a
    // second). Ignored while mode 3 waits.
    void reject() override;

    // The caption line of the batch's upload log.
    static QString UploadLogCaption(int errors, int uploaded);

    // Opens a link; true when it was opened. Default: the system's handler for http and https
    // addresses only, anything else is refused.
    std::function<bool(const QString& link)> OpenLink;
    // Asks for a sharing ID: true with the ID on OK. Default: the TEnterIDForm dialog.
    std::function<bool(QString& id)> AskId;
    // Mode 3's end with errors: the caller's log window, captioned UploadLogCaption(errors,
    // uploaded), with the lines as its text. Default: a warning message box.
    std::function<void(int errors, int uploaded, const QStringList& lines)> ShowUploadLog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class PhaseState { kChoosing, kUploading, kWaiting, kResult };

    void BuildUi();
    void UpdateUi();
    void ServiceChanged();
    void StartGalleryList();
    void TakeGalleryList(TGetGalListProcess& worker);
    void StartUpload();
    void PollUpload();
    void FinishUpload();
    void CancelUpload();
    void PollBatch();
    void ShowBatchResult();
    void ShowResult();
    void ResultButtonClicked();
    void OpenResultLink();
    void SetListEntries(const QStringList& entries, const QStringList& ids);
    void Open(const QString& link);

    int m_mode;
    PhaseState m_phase = PhaseState::kChoosing;
    QString m_sharingId;
    QString m_galleryId;
    ServiceAddresses m_addresses;
    int m_listState = 0;
    bool m_sharingChosen = false;
    bool m_success = false;
    bool m_otherServiceLocked = false;
    bool m_shown = false;
    QString m_resultText;
    QByteArray m_picture;
    QStringList m_galleryIds;

    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<BackgroundUpload> m_job; // the running upload
    std::unique_ptr<TGetGalListProcess> m_worker;
    QTimer* m_poll = nullptr;

    QLabel* m_serviceLabel = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_resultLabel = nullptr;
    QRadioButton* m_hosting = nullptr;
    QRadioButton* m_sharing = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_linkLabel = nullptr;
    QLabel* m_terms = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_galleryLabel = nullptr;
    QComboBox* m_galleries = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_resultArea = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_urlRow = nullptr;
    QLineEdit* m_resultEdit = nullptr;
    QPushButton* m_resultButton = nullptr;
    QPushButton* m_openButton = nullptr;
};

} // namespace vantorel
