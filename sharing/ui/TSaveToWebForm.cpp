// The "Save To Web..." dialog.
#include "TSaveToWebForm.h"

#include "BackgroundUpload.h"
#include "DetachedGalleryLists.h"
#include "HttpClient.h"
#include "TEnterIDForm.h"
#include "TGetGalListProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantorel {

namespace {

// The fixed gallery-list texts, by index.
const QString kListTexts[] = {
    QStringLiteral("I am a new user, create an account"),
    QStringLiteral("I already use this service and have my account"),
    QStringLiteral("----- Create a new gallery -----"),
    QStringLiteral("Loading gallery names..."),
    QStringLiteral("Cannot load the list of galleries:"),
};
// Indexes into kListTexts. kNewUser and kHaveAccount are also the combo-box positions of the two
// entries shown when there is no sharing ID, which Upload compares against.
enum ListText { kNewUser, kHaveAccount, kNewGallery, kLoading, kCannotLoad };

constexpr int kPollMs = 50; // the upload's progress and mode 3's wait are read this often

const QString kHostingDescription =
    QStringLiteral("The current image will be uploaded to our free photo hosting. You will get a link (URL) to this "
                   "image. Copy this link and use it to post in forums, blogs, auctions, send it by e-mail, and more.");
const QString kSharingDescription =
    QStringLiteral("The current image(s) will be uploaded to our photo sharing service. You will get a link (URL) to "
                   "your control page. Open and bookmark it, use to manage/share your photos, add/edit captions, and "
                   "more.");

// Plain text, so a description or message is never read as markup.
QLabel* MakeText(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A label showing `text` as a link; the dialog opens the address itself, so none goes into markup.
QLabel* MakeLinkLabel(const char* name) {
    // Rich text is needed for the anchor to be clickable. Activation only emits linkActivated,
    // which the dialog handles itself.
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

void SetLinkText(QLabel* label, const QString& text) {
    // The escaping keeps characters such as & or < in an address shown literally, so they cannot
    // form markup; "#" is the only href ever used.
    label->setText("<a href=\"#\">" + text.toHtmlEscaped() + "</a>");
}

// The palette of `widget` with its text red when `red`.
QPalette TextPalette(const QWidget* widget, bool red) {
    // The palette starts from the application's palette for this widget, so passing false restores
    // the normal colours after a red error. Setting both roles lets one palette serve both the
    // line edit and the combo box.
    QPalette palette = QApplication::palette(widget);
    if (red) {
        palette.setColor(QPalette::Text, Qt::red);
        palette.setColor(QPalette::ButtonText, Qt::red);
    }
    return palette;
}

// GetTickCount's stand-in: milliseconds of a monotonic clock.
qint64 TickCount() {
    // Milliseconds since an arbitrary start. The value is only used to make each opened address
    // different.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool OpenWebLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return false; // a service's answer never starts a program or opens a file
    return QDesktopServices::openUrl(url);
}

} // namespace

TSaveToWebForm::TSaveToWebForm(int mode, const QString& sharingId, const ServiceAddresses& addresses, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_sharingId(sharingId), m_addresses(addresses),
      m_client(std::make_unique<HttpClient>()) {
    // Mode checks below compare exact values 0 to 3, so any other mode would fall into the hosting
    // branch.
    Q_ASSERT_X(mode >= 0 && mode <= 3, "TSaveToWebForm", "mode must be 0..3");
    // Defaults set before the UI exists. A caller, such as a test, may replace them after
    // construction.
    OpenLink = OpenWebLink;
    AskId = [this](QString& id) {
        TEnterIDForm form(this);
        if (form.exec() != QDialog::Accepted)
            return false;
        id = form.Id();
        return true;
    };
    BuildUi();
    // One timer, owned by the dialog, serves two phases: upload progress in mode 0 and the batch
    // wait in mode 3.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (m_phase == PhaseState::kUploading)
            PollUpload();
        else if (m_phase == PhaseState::kWaiting)
            PollBatch();
    });

    // Modes 2 and 3 show no gallery. With a stored ID, modes 0 and 1 load the account's galleries.
    // Otherwise the two account choices are listed, each with an empty gallery ID.
    if (m_mode == 2 || m_mode == 3)
        SetListEntries({}, {}); // no selection
    else if (!m_sharingId.isEmpty())
        StartGalleryList();
    else
        SetListEntries({kListTexts[kNewUser], kListTexts[kHaveAccount]}, {QString(), QString()});

    // Mode 3 begins at 90% and waits. Its polling starts only at the first show, not here.
    if (m_mode == 3) {
        m_phase = PhaseState::kWaiting;
        m_sharing->setChecked(true);
        m_progress->setValue(90);
    } else if (m_mode == 2) {
        m_sharing->setChecked(true);
        ShowBatchResult();
    } else if (m_mode == 1) {
        m_sharing->setChecked(true);
    } else {
        m_hosting->setChecked(true);
    }
    // Runs last, after the radio is set, so the description, link and enabled states match the
    // chosen service.
    ServiceChanged();
}

// The upload is cancelled and joined first. A gallery-list worker that is still running is handed
// over with its handler detached, so it cannot call back into a destroyed dialog. A worker already
// taken leaves m_worker null, which Keep ignores.
TSaveToWebForm::~TSaveToWebForm() {
    CancelUpload();
    DetachedGalleryLists::Keep(std::move(m_worker));
}

void TSaveToWebForm::BuildUi() {
    setObjectName("TSaveToWebForm");
    setWindowTitle("Save To Web...");
    auto* column = new QVBoxLayout(this);
    // The dialog follows its contents: it is shortened while the result area is hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_serviceLabel = MakeText("ServiceLabel", "Select one of Kestrelwick's online services to upload, host and share "
                                              "image(s). Read the description below and choose the most appropriate "
                                              "service.");
    m_progressText = MakeText("ProgressText", "Now Advanced Vantorel is uploading the processed image(s) to the "
                                              "Kestrelwick's online Photo Sharing service. Please wait until this will "
                                              "be done.");
    m_resultLabel =
        MakeText("ResultLabel", "The processed image(s) have been uploaded to the selected Kestrelwick's "
                                "online service. Open and use the link shown at the bottom of this window.");
    // All three texts are added here. UpdateUi shows the one matching the phase.
    for (QLabel* label : {m_serviceLabel, m_progressText, m_resultLabel})
        column->addWidget(label);

    auto* group = new QGroupBox(" Web services ");
    group->setMinimumWidth(460); // always shown: it keeps the dialog's width while the texts above change
    auto* groupColumn = new QVBoxLayout(group);
    auto* radios = new QHBoxLayout;
    m_hosting = new QRadioButton("Photo Hosting");
    m_hosting->setObjectName("HostingRadio");
    m_sharing = new QRadioButton("Photo Sharing");
    m_sharing->setObjectName("SharingRadio");
    radios->addWidget(m_hosting);
    radios->addWidget(m_sharing);
    radios->addStretch(1);
    groupColumn->addLayout(radios);
    m_description = MakeText("DescriptionLabel", kHostingDescription);
    // Four lines of room, so switching between the two descriptions does not change the dialog's
    // height.
    m_description->setMinimumHeight(m_description->fontMetrics().lineSpacing() * 4);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    groupColumn->addWidget(m_description);
    auto* links = new QHBoxLayout;
    m_linkLabel = MakeLinkLabel("ServiceLinkLabel");
    m_terms = MakeLinkLabel("TermsLabel");
    SetLinkText(m_terms, "Terms of service");
    links->addWidget(m_linkLabel);
    links->addStretch(1);
    links->addWidget(m_terms);
    groupColumn->addLayout(links);
    m_explanation = MakeText("ExplanationLabel", "Select a gallery to add photos, or the option from the list.");
    groupColumn->addWidget(m_explanation);
    auto* galleryRow = new QHBoxLayout;
    m_galleryLabel = new QLabel("Gallery:");
    m_galleries = new QComboBox;
    m_galleries->setObjectName("GalleryList");
    m_galleryLabel->setBuddy(m_galleries);
    galleryRow->addWidget(m_galleryLabel);
    galleryRow->addWidget(m_galleries, 1);
    groupColumn->addLayout(galleryRow);
    column->addWidget(group);

    auto* buttons = new QHBoxLayout;
    m_upload = new QPushButton("&Upload");
    m_upload->setObjectName("UploadButton");
    m_upload->setDefault(true);
    m_cancel = new QPushButton("Cancel");
    m_cancel->setObjectName("CancelButton");
    buttons->addStretch(1);
    buttons->addWidget(m_upload);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    m_resultArea = new QWidget;
    auto* resultColumn = new QVBoxLayout(m_resultArea);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar;
    m_progress->setObjectName("ProgressBar");
    m_progress->setRange(0, 100);
    resultColumn->addWidget(m_progress);
    m_urlRow = new QWidget;
    auto* urlRow = new QHBoxLayout(m_urlRow);
    urlRow->setContentsMargins(0, 0, 0, 0);
    auto* urlLabel = new QLabel("URL:");
    m_resultEdit = new QLineEdit;
    m_resultEdit->setObjectName("ResultEdit");
    m_resultEdit->setReadOnly(true);
    urlLabel->setBuddy(m_resultEdit);
    m_openButton = new QPushButton("...");
    m_openButton->setObjectName("OpenButton");
    m_openButton->setToolTip("Open this link in a browser");
    m_openButton->setMaximumWidth(m_openButton->fontMetrics().horizontalAdvance("...") + 24);
    m_resultButton = new QPushButton("Copy");
    m_resultButton->setObjectName("ResultButton");
    urlRow->addWidget(urlLabel);
    urlRow->addWidget(m_resultEdit, 1);
    urlRow->addWidget(m_openButton);
    urlRow->addWidget(m_resultButton);
    resultColumn->addWidget(m_urlRow);
    column->addWidget(m_resultArea);

    // The two radios share one parent and exclude each other, so toggling the sharing radio also
    // signals every change to hosting.
    connect(m_sharing, &QRadioButton::toggled, this, [this] { ServiceChanged(); });
    connect(m_upload, &QPushButton::clicked, this, [this] { Upload(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_resultButton, &QPushButton::clicked, this, [this] { ResultButtonClicked(); });
    connect(m_openButton, &QPushButton::clicked, this, [this] { OpenResultLink(); });
    connect(m_terms, &QLabel::linkActivated, this, [this] { Open(m_addresses.TermsPage()); });
    connect(m_linkLabel, &QLabel::linkActivated, this,
            [this] { Open(m_sharing->isChecked() ? m_addresses.SharingBase : m_addresses.HostingBase); });
    // The tooltip repeats the current text, so a long gallery name or a long error can still be
    // read in full.
    connect(m_galleries, &QComboBox::currentTextChanged, m_galleries, &QWidget::setToolTip);
    connect(m_resultEdit, &QLineEdit::textChanged, m_resultEdit, &QWidget::setToolTip);
}

void TSaveToWebForm::UpdateUi() {
    const bool sharing = m_sharing->isChecked();
    const bool busy = m_phase == PhaseState::kUploading || m_phase == PhaseState::kWaiting;
    const bool done = m_phase == PhaseState::kResult;
    const bool succeeded = done && m_success;
    // A failed result counts as choosing again, so the service and the Upload button come back for
    // a retry.
    const bool choosing = m_phase == PhaseState::kChoosing || (done && !m_success); // a failure may be retried

    m_serviceLabel->setVisible(choosing);
    m_progressText->setVisible(busy);
    m_resultLabel->setVisible(succeeded);
    // Only mode 0 may host; an upload locks the service it did not use.
    m_hosting->setEnabled(m_mode == 0 && !(m_otherServiceLocked && !m_hosting->isChecked()));
    m_sharing->setEnabled(!(m_otherServiceLocked && !sharing));
    m_explanation->setEnabled(sharing);
    const bool galleries = sharing && (m_mode == 0 || m_mode == 1) && choosing;
    m_galleryLabel->setEnabled(galleries);
    m_galleries->setEnabled(galleries);
    const bool listUsable = m_listState == 0 || m_listState == 2;
    // A sharing upload needs the list to be idle (0) or loaded (2). While it is loading (1) or
    // after it failed (3), only hosting can upload.
    m_upload->setEnabled(choosing && (!sharing || listUsable));
    m_cancel->setEnabled(m_phase != PhaseState::kWaiting);

    m_resultArea->setVisible(!(m_phase == PhaseState::kChoosing));
    m_progress->setVisible(busy);
    m_urlRow->setVisible(done);
    // The separate open button appears only for a hosting link. For a sharing result, the result
    // button itself reads "Open".
    m_openButton->setVisible(done && !m_sharingChosen && m_mode != 2);
    m_resultButton->setEnabled(succeeded);
    m_openButton->setEnabled(succeeded);
}

void TSaveToWebForm::ServiceChanged() {
    const bool sharing = m_sharing->isChecked();
    m_description->setText(sharing ? kSharingDescription : kHostingDescription);
    SetLinkText(m_linkLabel, sharing ? m_addresses.SharingBase : m_addresses.HostingBase);
    m_resultButton->setText(sharing ? "Open" : "Copy");
    // Hosting clears the gallery selection. Sharing in modes 0 and 1 selects the first entry,
    // which Upload then reads as the user's choice.
    if (!sharing)
        m_galleries->setCurrentIndex(-1);
    else if ((m_mode == 0 || m_mode == 1) && m_galleries->count() > 0)
        m_galleries->setCurrentIndex(0);
    UpdateUi();
}

// Entries and ids are parallel lists: ids[i] is the gallery of entries[i], and an empty string
// means none. The palette is reset so an earlier red error does not carry over.
void TSaveToWebForm::SetListEntries(const QStringList& entries, const QStringList& ids) {
    m_galleries->clear();
    m_galleries->addItems(entries);
    m_galleryIds = ids;
    m_galleries->setPalette(TextPalette(m_galleries, false));
    m_galleries->setToolTip(m_galleries->currentText());
}

void TSaveToWebForm::StartGalleryList() {
    SetListEntries({kListTexts[kLoading]}, {QString()});
    m_galleries->setCurrentIndex(0);
    // State 1 blocks sharing uploads until TakeGalleryList stores the worker's final state.
    m_listState = 1;
    m_worker = std::make_unique<TGetGalListProcess>(m_sharingId, m_addresses,
                                                    [this](TGetGalListProcess& worker) { TakeGalleryList(worker); });
    UpdateUi();
}

void TSaveToWebForm::TakeGalleryList(TGetGalListProcess& worker) {
    // Ignores a call from any worker other than the current one.
    if (&worker != m_worker.get())
        return;
    m_listState = worker.State();
    const QString text = worker.ResultText();
    if (m_listState == 3) {
        // A failure becomes a single red entry holding the worker's text, and the sharing upload
        // stays blocked because the state is 3.
        SetListEntries({kListTexts[kCannotLoad] + " " + text}, {QString()});
        m_galleries->setPalette(TextPalette(m_galleries, true));
    } else {
        QStringList entries, ids;
        for (QString line : text.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            // The gallery ID, a separator, the name.
            const QString name = WithoutControlCharacters(DecodeNumericEntities(line.mid(9)));
            ids << line.left(8);
            entries << (name.isEmpty() ? QStringLiteral("(no name)") : name);
        }
        // The last entry always creates a new gallery, marked by an empty ID.
        entries << kListTexts[kNewGallery];
        ids << QString();
        SetListEntries(entries, ids);
    }
    if (m_sharing->isChecked() && (m_mode == 0 || m_mode == 1))
        m_galleries->setCurrentIndex(0);
    else
        m_galleries->setCurrentIndex(-1);
    m_galleries->setToolTip(m_galleries->currentText());
    // This runs inside the worker's own callback, so the worker is not freed here. Keep frees it
    // once its thread has ended and its posted call has run.
    DetachedGalleryLists::Keep(std::move(m_worker));
    UpdateUi();
}

void TSaveToWebForm::Upload() {
    // Upload is public, so a direct call is held to the same rule as the button.
    if (!m_upload->isEnabled())
        return;
    const int index = m_galleries->currentIndex();
    if (m_sharing->isChecked() && index >= 0) {
        if (!m_sharingId.isEmpty()) {
            // The index is checked against the id list, so the "Loading" entry or an entry out of
            // range gives an empty gallery ID.
            m_galleryId = index < m_galleryIds.size() ? m_galleryIds[index] : QString();
        } else if (index == kHaveAccount) {
            QString id;
            // Choosing "already have an account" only fetches the ID and starts loading its
            // galleries. The user picks a gallery and presses Upload again. Cancelling the ID
            // dialog changes nothing.
            if (AskId && AskId(id) && !id.isEmpty()) {
                m_sharingId = id;
                StartGalleryList();
            }
            return;
        } else {
            m_galleryId.clear(); // a new user: the service creates the account and a gallery
        }
    }
    m_sharingChosen = m_sharing->isChecked();
    m_success = true;
    // Modes 1 to 3 only record the choice; the caller uploads after the dialog closes.
    if (m_mode != 0) {
        QDialog::accept();
        return;
    }
    StartUpload();
}

void TSaveToWebForm::StartUpload() {
    // Set before the upload starts, so the service it did not use stays disabled even after a
    // failure.
    m_otherServiceLocked = true;
    m_phase = PhaseState::kUploading;
    m_progress->setValue(0);
    UpdateUi();
    // The timeout is given to the client before the job starts using it.
    m_client->TotalTimeoutSeconds = UploadTimeoutSeconds;
    m_job = std::make_unique<BackgroundUpload>(*m_client, m_picture, m_galleryId, m_sharingId, m_sharingChosen,
                                               m_addresses);
    // When the picture cannot be written, the job is already done at construction, so the result
    // is shown without any polling.
    if (m_job->Done())
        FinishUpload(); // nothing was sent
    else
        m_poll->start();
}

void TSaveToWebForm::PollUpload() {
    if (!m_job)
        return;
    // Percent stays at 95 or below while the body is sent. The bar shows a finished result only
    // through ShowResult.
    m_progress->setValue(m_job->Percent());
    if (m_job->Done())
        FinishUpload();
}

void TSaveToWebForm::FinishUpload() {
    m_poll->stop();
    // Finish joins the worker. The returned reference belongs to m_job, so every field is copied
    // before the reset below.
    const BackgroundUpload::Result& result = m_job->Finish();
    m_success = result.Ok;
    m_resultText = result.Text;
    if (m_success && m_sharingChosen) {
        m_galleryId = result.GalleryId;
        // A stored or entered ID is kept. Only a new user takes the ID the service created.
        if (m_sharingId.isEmpty())
            m_sharingId = result.SharingId; // the account the service made
    }
    m_job.reset(); // the temporary folder goes with it
    m_phase = PhaseState::kResult;
    ShowResult();
}

void TSaveToWebForm::CancelUpload() {
    m_poll->stop();
    // Resetting a null job does nothing, so this is safe to call from reject and the destructor in
    // any phase.
    m_job.reset(); // cancels the transfer, waits for the worker and removes the temporary folder
}

void TSaveToWebForm::reject() {
    if (m_phase == PhaseState::kWaiting)
        return; // mode 3 ends when the batch's uploads have
    m_success = false;
    CancelUpload();
    QDialog::reject();
}

void TSaveToWebForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The batch polling starts once, at the first show. Later shows do not restart it.
    if (!m_shown && m_mode == 3)
        m_poll->start();
    m_shown = true;
}

void TSaveToWebForm::PollBatch() {
    const int running = RunningUploads ? RunningUploads() : 0;
    // Example: with 4 files and 1 still running, the bar shows 75%. With BatchFiles 0 it shows
    // 100%. The clamp keeps the bar at 0 if more are running than BatchFiles.
    const double done = BatchFiles > 0 ? 1.0 - static_cast<double>(running) / BatchFiles : 1.0;
    m_progress->setValue(std::clamp(static_cast<int>(std::lround(done * 100)), 0, 100));
    if (running > 0)
        return;
    m_poll->stop();
    if (UploadErrorsNow)
        UploadErrors = UploadErrorsNow();
    // The dialog turns into mode 2, so reject, UpdateUi and the Cancel button act as they do for a
    // finished batch.
    m_mode = 2;
    ShowBatchResult();
    if (UploadErrors.isEmpty())
        return;
    const int errors = static_cast<int>(UploadErrors.size());
    // Example: with 5 files and 2 error lines and no counter, 3 uploaded are reported. max keeps
    // the count from going below 0.
    const int uploaded = UploadedCount ? UploadedCount() : std::max(0, BatchFiles - errors);
    if (ShowUploadLog) {
        ShowUploadLog(errors, uploaded, UploadErrors);
        return;
    }
    QMessageBox box(QMessageBox::Warning, "Vantorel", UploadLogCaption(errors, uploaded), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(UploadErrors.join('\n'));
    box.exec();
}

void TSaveToWebForm::ShowBatchResult() {
    m_phase = PhaseState::kResult;
    m_success = true;
    m_sharingChosen = true;
    // The batch's link is the control page of the sharing ID in use.
    m_resultText = m_addresses.ControlPageAddress(m_sharingId);
    m_sharing->setChecked(true);
    // In modes 2 and 3 this leaves the gallery list unselected, because only modes 0 and 1 select
    // an entry.
    ServiceChanged();
    ShowResult();
}

QString TSaveToWebForm::UploadLogCaption(int errors, int uploaded) {
    // Example: (2, 3) gives "2 errors encountered during uploading of processed images." and
    // "Successfully uploaded 3 image(s)." on the next line.
    return QString::asprintf("%d errors encountered during uploading of processed images.\r\nSuccessfully uploaded "
                             "%d image(s).",
                             errors, uploaded);
}

void TSaveToWebForm::ShowResult() {
    m_resultEdit->setText(m_resultText);
    // An error text is shown in red. A link is shown in the normal colours.
    m_resultEdit->setPalette(TextPalette(m_resultEdit, !m_success));
    UpdateUi();
    if (m_success) {
        m_upload->setDefault(false);
        m_resultButton->setDefault(true);
        m_resultButton->setFocus();
        m_resultEdit->selectAll(); // after the focus moved: a line edit losing it drops its selection
    } else {
        m_resultEdit->setCursorPosition(0); // the message from its start
        m_resultButton->setDefault(false);
        m_upload->setDefault(true);
        m_cancel->setFocus();
    }
}

void TSaveToWebForm::ResultButtonClicked() {
    if (!m_success)
        return;
    // A sharing result opens the control page. A hosting result copies its link to the clipboard.
    if (m_sharingChosen)
        OpenResultLink();
    else
        QApplication::clipboard()->setText(m_resultText);
}

void TSaveToWebForm::OpenResultLink() {
    if (!m_success)
        return;
    // The tick count makes the control page's address new to every cache.
    Open(m_sharingChosen ? m_resultText + "?" + QString::number(TickCount()) : m_resultText);
}

void TSaveToWebForm::Open(const QString& link) {
    // Nothing happens when OpenLink is empty, and its true or false result is not used.
    if (OpenLink)
        OpenLink(link);
}

} // namespace vantorel
