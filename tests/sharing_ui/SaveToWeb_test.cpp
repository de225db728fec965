// The "Save To Web..." and "Photo Sharing ID" dialogs against a loopback service: uploads from the
// dialog and their results, the gallery list, the ID dialog, cancelling, and a batch's wait.
#include "DetachedGalleryLists.h"
#include "TEnterIDForm.h"
#include "TSaveToWebForm.h"

#include "LoopbackService.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using vantorel::DetachedGalleryLists;
using vantorel::TEnterIDForm;
using vantorel::TSaveToWebForm;

// Expected text for a time-out, a refused connection or an unexplained failure; the tests add it
// after a prefix such as "Cannot load the list of galleries: " or "Error uploading photo. ".
const QString kCodeZero = "Time-out or unknown error. Please check your Internet connection.";

// Runs the event loop until `done` holds; false when `ms` passed first.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    // `done` is checked before any events are handled, so a condition that already holds returns
    // true at once. The deadline is checked only after `done` fails, so a condition met at the
    // last poll still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // Queued signals from the dialog's worker threads are delivered only here. The short sleep
        // keeps the loop from spinning while a worker or the loopback service has not answered
        // yet.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Searches the form's children recursively by object name. When the widget is absent, the failure
// message names the widget that was looked up.
template <class T> T& Find(const QWidget& form, const char* name) {
    T* widget = form.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
}

// Item texts in index order. An empty combo box gives an empty list, which the tests compare with
// QStringList{}.
QStringList Entries(const QComboBox& list) {
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.itemText(i);
    return entries;
}

void PressEscape(QWidget& widget) {
    // sendEvent delivers the key press at once, without the event loop, so the check on the next
    // line already sees its effect.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// Bytes of every value, CR, LF and NUL among them: what arrives must be exactly this.
QByteArray Picture() {
    // The payload is 4 + 70000 + 2 = 70006 bytes. The generated bytes cover every value, so any
    // line-ending or text conversion on the way would alter what the service receives. Example: i
    // = 300 gives (2100 + 1) & 0xFF = 53.
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 70000; ++i)
        bytes.append(static_cast<char>((i * 7 + i / 256) & 0xFF));
    bytes.append("\xFF\xD9", 2);
    return bytes;
}

// The table shows the accepted forms: an 8-character ID, trimmed and lower-cased, or a
// control-page link of the form "/1/<8 characters>_ctr.htm". Nine or seven characters, a
// seven-character link and a link with "1-" in place of "/1/" are refused.
TEST(EnterIDForm, TakesAnIdOrAControlPageAndRefusesAnythingElse) {
    testsupport::EnsureGuiApplication();
    struct Case {
        const char* typed;
        const char* id; // empty: refused
    };
    for (const Case& c :
         {Case{"AbCdEfGh", "abcdefgh"}, Case{"http://share.example/1/AbCd1234_ctr.htm", "abcd1234"},
          Case{"  abcdefgh ", "abcdefgh"}, Case{"garbage", ""}, Case{"abcdefghi", ""}, Case{"abcdefg", ""},
          Case{"http://share.example/1/abcdefg_ctr.htm", ""}, Case{"http://share.example/1-abcdefgh_ctr.htm", ""}}) {
        // Each failure message carries the typed text, so a failing row of the table can be
        // identified.
        SCOPED_TRACE(c.typed);
        TEnterIDForm form;
        QStringList warnings;
        // The warning goes to a list instead of a message box, so the test can check the exact
        // text and the loop never blocks on a modal window.
        form.Warn = [&warnings](const QString& text) { warnings << text; };
        form.show();
        auto& edit = Find<QLineEdit>(form, "IdEdit");
        auto& ok = Find<QPushButton>(form, "OkButton");
        // OK stays disabled while the field is empty. It enables as soon as the field holds any
        // text, even text the dialog will refuse.
        EXPECT_FALSE(ok.isEnabled());
        edit.setText(c.typed);
        EXPECT_TRUE(ok.isEnabled());
        ok.click();
        // Testing the first character: an empty `id` marks a row the dialog must refuse.
        if (*c.id) {
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.Id(), c.id);
            EXPECT_EQ(warnings, QStringList{});
        } else {
            EXPECT_TRUE(form.isVisible()); // stays open for another try
            EXPECT_EQ(form.Id(), "");
            EXPECT_EQ(warnings, QStringList{"Invalid ID / URL entered."});
            // Clearing the field disables OK again, and Escape then closes the dialog as rejected
            // even after a refused try.
            edit.clear();
            EXPECT_FALSE(ok.isEnabled());
            PressEscape(form);
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.result(), QDialog::Rejected);
        }
    }
}

// Each test has its own loopback service and its own temporary folder (TMPDIR), which the
// dialog's upload folder must leave empty.
class SaveToWeb : public ::testing::Test {
protected:
    // Pointing TMPDIR at this test's own folder makes any folder the dialog creates for an upload
    // land in m_temp, where TempEntries can inspect it.
    void SetUp() override {
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_temp.isValid());
        // qgetenv gives a null array when the variable is unset. TearDown relies on that to tell
        // "unset" from "set but empty".
        m_oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    // Waiting here makes a gallery-list worker still running from this test fail this test,
    // instead of disturbing the next one.
    void TearDown() override {
        // Workers left by closed dialogs end here, not in the next test.
        EXPECT_TRUE(WaitFor([] { return DetachedGalleryLists::Pending() == 0; }));
        if (m_oldTmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmpdir);
    }

    std::unique_ptr<TSaveToWebForm> MakeForm(int mode, const QString& sharingId) {
        // Uses the loopback service's own addresses. The overload below lets a test redirect one
        // base address to a place with no service behind it.
        return MakeForm(mode, sharingId, m_service.Addresses());
    }
    std::unique_ptr<TSaveToWebForm> MakeForm(int mode, const QString& sharingId,
                                             const vantorel::ServiceAddresses& addresses) {
        auto form = std::make_unique<TSaveToWebForm>(mode, sharingId, addresses);
        // Links are recorded and reported as opened, so no browser starts. Tests that need the
        // form's own link check use a form without this replacement.
        form->OpenLink = [this](const QString& link) {
            m_opened << link;
            return true;
        };
        // Any test that does not replace AskId fails if the dialog asks for an ID.
        form->AskId = [](QString&) {
            ADD_FAILURE() << "the ID dialog was not expected";
            return false;
        };
        form->SetPicture(m_picture);
        return form;
    }
    QStringList TempEntries() const {
        // Hidden entries are included and "." and ".." are excluded, so an empty list means the
        // upload left nothing behind in the folder.
        return QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static void UploadAndWait(TSaveToWebForm& form) {
        // Upload only starts the request. The loop must run until Uploading() turns false, which
        // gives up after WaitFor's default 20000 ms.
        form.Upload();
        EXPECT_TRUE(WaitFor([&form] { return !form.Uploading(); })) << "the upload did not end within 20 s";
    }

    // Each test gets its own loopback service. Its fields set the answers and failures and record
    // what each request carried.
    Service m_service;
    QTemporaryDir m_temp;
    QByteArray m_oldTmpdir;
    // Built once per test. Uploads compare the bytes the service received with this array.
    QByteArray m_picture = Picture();
    QStringList m_opened;
};

// Mode 0 with no stored ID starts on hosting. A hosting upload sends only the "UPLD" and "upfile"
// fields, in that order.
TEST_F(SaveToWeb, AHostingUploadSendsThePictureAndCopiesItsLink) {
    const QString link = "http://photos.example/p/abc123.jpg";
    m_service.uploadAnswer = "OK!\r\nURL=" + link.toStdString() + "\r\n";
    auto form = MakeForm(0, "");
    form->show();
    EXPECT_TRUE(Find<QRadioButton>(*form, "HostingRadio").isChecked());
    UploadAndWait(*form);

    EXPECT_TRUE(form->Success());
    EXPECT_FALSE(form->SharingChosen());
    EXPECT_EQ(m_service.received, m_picture.toStdString());
    EXPECT_EQ(m_service.fieldOrder, (std::vector<std::string>{"UPLD", "upfile"}));
    EXPECT_EQ(form->ResultText(), link);
    EXPECT_EQ(Find<QLineEdit>(*form, "ResultEdit").text(), link);
    EXPECT_EQ(form->SharingId(), ""); // a hosting link is no control page
    // After a success, Upload and the service choice are disabled, so the same dialog cannot send
    // the picture again.
    EXPECT_FALSE(Find<QPushButton>(*form, "UploadButton").isEnabled());
    EXPECT_FALSE(Find<QRadioButton>(*form, "SharingRadio").isEnabled());
    EXPECT_FALSE(Find<QProgressBar>(*form, "ProgressBar").isVisible());
    EXPECT_EQ(TempEntries(), QStringList{});

    auto& copy = Find<QPushButton>(*form, "ResultButton");
    EXPECT_EQ(copy.text(), "Copy");
    // On a hosting result, the result button copies and is the default button, so Enter copies.
    // Opening is a separate button.
    EXPECT_TRUE(copy.isDefault());
    QApplication::clipboard()->setText("before");
    copy.click();
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    EXPECT_EQ(m_opened, QStringList{});
    auto& open = Find<QPushButton>(*form, "OpenButton");
    ASSERT_TRUE(open.isVisible());
    open.click();
    // The sharing test below expects a "?digits" suffix on the opened link; here the link must
    // open unchanged.
    EXPECT_EQ(m_opened, QStringList{link}); // as it stands: no tick count for the hosting service
}

// A new user sends UID and PID empty. The answer gives both IDs: the sharing ID from the
// control-page link ("abcdefgh") and the gallery from PID, lower-cased ("Gal12345" becomes
// "gal12345").
TEST_F(SaveToWeb, ASharingUploadOfANewUserTakesTheIdsFromTheAnswer) {
    const QString link = "http://share.example/1/abcdefgh_ctr.htm";
    m_service.uploadAnswer = "OK!\r\nURL=" + link.toStdString() + "\r\nPID=Gal12345\r\n";
    auto form = MakeForm(0, "");
    form->show();
    Find<QRadioButton>(*form, "SharingRadio").click();
    auto& list = Find<QComboBox>(*form, "GalleryList");
    ASSERT_EQ(list.currentText(), "I am a new user, create an account");
    UploadAndWait(*form);

    ASSERT_TRUE(form->Success()) << form->ResultText().toStdString();
    EXPECT_TRUE(form->SharingChosen());
    EXPECT_EQ(m_service.received, m_picture.toStdString());
    EXPECT_EQ(m_service.fieldOrder, (std::vector<std::string>{"UPLD", "UID", "PID", "upfile"}));
    EXPECT_EQ(m_service.uid, "");
    EXPECT_EQ(m_service.pid, "");
    EXPECT_EQ(form->SharingId(), "abcdefgh");
    EXPECT_EQ(form->GalleryId(), "gal12345");
    EXPECT_EQ(Find<QLineEdit>(*form, "ResultEdit").text(), link);
    // After a sharing success the result button itself opens the control page, so the separate
    // Open button stays hidden.
    EXPECT_FALSE(list.isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*form, "OpenButton").isVisible());
    auto& open = Find<QPushButton>(*form, "ResultButton");
    EXPECT_EQ(open.text(), "Open");
    open.click();
    ASSERT_EQ(m_opened.size(), 1);
    // The link is escaped so its dots and "?" match literally. Only a "?" followed by one or more
    // digits may follow, for example "..._ctr.htm?123456".
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(link) + "\\?\\d+$").match(m_opened[0]).hasMatch())
        << m_opened[0].toStdString();
    EXPECT_EQ(TempEntries(), QStringList{});
}

TEST_F(SaveToWeb, WithoutAStoredIdTheListOffersTheTwoAccountChoices) {
    // Both modes are checked. Only mode 0 allows hosting; in mode 1 the hosting choice is
    // disabled.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        auto form = MakeForm(mode, "");
        form->show();
        auto& list = Find<QComboBox>(*form, "GalleryList");
        auto& upload = Find<QPushButton>(*form, "UploadButton");
        EXPECT_EQ(Entries(list), (QStringList{"I am a new user, create an account",
                                              "I already use this service and have my account"}));
        // Without a stored ID the list holds the two fixed account choices and no load starts, so
        // ListState stays 0.
        EXPECT_EQ(form->ListState(), 0);
        EXPECT_TRUE(upload.isEnabled());
        EXPECT_EQ(Find<QRadioButton>(*form, "HostingRadio").isEnabled(), mode == 0);
        Find<QRadioButton>(*form, "SharingRadio").click();
        EXPECT_TRUE(upload.isEnabled());
        EXPECT_TRUE(list.isEnabled());
        EXPECT_EQ(list.currentIndex(), 0);
        EXPECT_EQ(list.toolTip(), "I am a new user, create an account");
        if (mode == 0) {
            Find<QRadioButton>(*form, "HostingRadio").click();
            // Going back to hosting clears the selection to -1 and disables the list. Choosing
            // sharing again selects the first entry.
            EXPECT_EQ(list.currentIndex(), -1);
            EXPECT_FALSE(list.isEnabled());
        }
        PressEscape(*form);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Success());
    }
    // Neither a query nor an upload reaches the service while only the fixed choices are shown.
    EXPECT_EQ(m_service.galleryQueries, 0);
    EXPECT_EQ(m_service.uploads, 0);
}

TEST_F(SaveToWeb, AStoredIdLoadsItsGalleriesAndTheChosenOneIsUsed) {
    // Each answer line is "<id> <name>". The tests show an empty name becoming "(no name)" and
    // "&#233;" becoming the UTF-8 "é". The "Create a new gallery" entry always comes last.
    m_service.galleryAnswer = "OK!\r\nabcd1234 Holidays\r\nefgh5678 \r\nijkl9012 Caf&#233;\r\n";
    const QStringList loaded{"Holidays", "(no name)", QString::fromUtf8("Caf\xC3\xA9"),
                             "----- Create a new gallery -----"};

    // Mode 1: the choice comes back on OK, and nothing is uploaded.
    auto batch = MakeForm(1, "abcdefgh");
    batch->show();
    auto& list = Find<QComboBox>(*batch, "GalleryList");
    auto& upload = Find<QPushButton>(*batch, "UploadButton");
    EXPECT_EQ(Entries(list), QStringList{"Loading gallery names..."});
    // ListState 1 means loading: the list holds one placeholder and Upload is disabled until the
    // answer arrives.
    EXPECT_EQ(batch->ListState(), 1);
    EXPECT_FALSE(upload.isEnabled());
    // Anything other than 1 ends the wait. State 2 means loaded; the failure test below expects 3
    // instead.
    ASSERT_TRUE(WaitFor([&] { return batch->ListState() != 1; }));
    EXPECT_EQ(batch->ListState(), 2);
    EXPECT_EQ(m_service.query, "gl/abcdefgh");
    EXPECT_EQ(Entries(list), loaded);
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.toolTip(), "Holidays");
    EXPECT_TRUE(upload.isEnabled());
    EXPECT_FALSE(Find<QRadioButton>(*batch, "HostingRadio").isEnabled());
    // Index 3 is "Create a new gallery" and gives an empty gallery ID. Index 1 gives the second
    // line's ID. In mode 1, Upload accepts the dialog at once without sending anything.
    for (const auto& [index, gallery] : {std::pair{3, ""}, std::pair{1, "efgh5678"}}) {
        list.setCurrentIndex(index);
        batch->Upload();
        EXPECT_EQ(batch->result(), QDialog::Accepted);
        EXPECT_EQ(batch->GalleryId(), gallery);
        EXPECT_EQ(batch->SharingId(), "abcdefgh");
        EXPECT_TRUE(batch->SharingChosen());
        EXPECT_TRUE(batch->Success());
    }
    EXPECT_EQ(m_service.uploads, 0);

    // Mode 0: the upload goes to the chosen gallery under the stored ID, which stays.
    m_service.uploadAnswer = "OK!\r\nURL=http://share.example/1/qrstuvwx_ctr.htm\r\npid=ijkl9012\r\n";
    auto form = MakeForm(0, "abcdefgh");
    form->show();
    // A stored ID starts the load even while hosting is selected. Waiting for state 2 makes the
    // later choice of index 2 pick a loaded entry.
    ASSERT_TRUE(WaitFor([&] { return form->ListState() == 2; }));
    auto& formList = Find<QComboBox>(*form, "GalleryList");
    EXPECT_EQ(formList.currentIndex(), -1); // hosting is selected
    Find<QRadioButton>(*form, "SharingRadio").click();
    formList.setCurrentIndex(2);
    UploadAndWait(*form);
    ASSERT_TRUE(form->Success()) << form->ResultText().toStdString();
    // The stored ID is sent as UID and the chosen gallery, index 2 "ijkl9012", is sent as PID.
    EXPECT_EQ(m_service.uid, "abcdefgh");
    EXPECT_EQ(m_service.pid, "ijkl9012");
    EXPECT_EQ(form->SharingId(), "abcdefgh");
}

TEST_F(SaveToWeb, AFailedListKeepsSharingUploadsOff) {
    struct Case {
        const char* name;
        std::string answer;
        bool refused;
        QString message;
    };
    // The "err=7" answer maps to the invalid-ID message. The refused row never reaches the service
    // and shows the generic time-out text.
    const Case cases[] = {
        {"an error answer", "err=7\r\n", false,
         "Invalid Photo Sharing user ID. Enter a new ID or clear the entered value from Options > Preferences > Online "
         "Services."},
        {"no service", "", true, kCodeZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.galleryAnswer = c.answer;
        vantorel::ServiceAddresses addresses = m_service.Addresses();
        if (c.refused)
            addresses.SharingBase = "http://127.0.0.1:1";
        auto form = MakeForm(0, "abcdefgh", addresses);
        form->show();
        ASSERT_TRUE(WaitFor([&] { return form->ListState() != 1; }));
        EXPECT_EQ(form->ListState(), 3);
        auto& list = Find<QComboBox>(*form, "GalleryList");
        auto& upload = Find<QPushButton>(*form, "UploadButton");
        EXPECT_EQ(Entries(list), QStringList{"Cannot load the list of galleries: " + c.message});
        // The failure text is shown in red inside the list itself, as its only entry.
        EXPECT_EQ(list.palette().color(QPalette::ButtonText), QColor(Qt::red));
        EXPECT_TRUE(upload.isEnabled()); // hosting is selected
        Find<QRadioButton>(*form, "SharingRadio").click();
        EXPECT_FALSE(upload.isEnabled());
        EXPECT_EQ(list.currentIndex(), 0);
        EXPECT_EQ(list.toolTip(), list.itemText(0));
        // Upload is disabled here, but calling it directly must still start nothing.
        form->Upload(); // a press that cannot happen does nothing
        EXPECT_FALSE(form->Uploading());
        // Going back to hosting enables Upload again: the failed list blocks only sharing uploads.
        Find<QRadioButton>(*form, "HostingRadio").click();
        EXPECT_TRUE(upload.isEnabled());
    }
    EXPECT_EQ(m_service.uploads, 0);
}

TEST_F(SaveToWeb, AFailedUploadShowsTheReasonAndCanBeRetried) {
    const QString codeZero = "Error uploading photo. " + kCodeZero;
    struct Case {
        const char* name;
        Service::FailureKind failure;
        std::string answer;
        bool refused;
        QString shown;
    };
    // An error answer maps to its own message. A refused connection, an HTTP 500, an answer over
    // 64 KiB and a redirect all show the generic time-out text after the upload prefix.
    const Case cases[] = {
        {"an error answer", Service::FailureKind::kNone, "err=2\r\n", false,
         "Error uploading photo. File size exceeds the allowed maximum. To learn more, read Terms of Service."},
        {"refused", Service::FailureKind::kNone, "", true, codeZero},
        {"HTTP 500", Service::FailureKind::kStatus500, "", false, codeZero},
        {"answer over 64 KiB", Service::FailureKind::kHuge, "", false, codeZero},
        {"redirected", Service::FailureKind::kRedirect, "", false, codeZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.failure = c.failure;
        m_service.uploadAnswer = c.answer;
        vantorel::ServiceAddresses addresses = m_service.Addresses();
        if (c.refused)
            addresses.HostingBase = "http://127.0.0.1:1";
        auto form = MakeForm(0, "", addresses);
        form->show();
        UploadAndWait(*form);
        EXPECT_FALSE(form->Success());
        auto& edit = Find<QLineEdit>(*form, "ResultEdit");
        EXPECT_EQ(edit.text(), c.shown);
        // The error is shown in red in the result field, and the result button stays disabled
        // because there is no link to copy or open.
        EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::red));
        EXPECT_TRUE(Find<QPushButton>(*form, "UploadButton").isEnabled());
        EXPECT_TRUE(Find<QLabel>(*form, "ServiceLabel").isVisible());
        EXPECT_FALSE(Find<QPushButton>(*form, "ResultButton").isEnabled());
        EXPECT_EQ(TempEntries(), QStringList{});
        // A refused row keeps pointing at an address with no service, so a retry there could not
        // succeed.
        if (c.refused)
            continue;
        // The same dialog uploads again once the service answers.
        m_service.failure = Service::FailureKind::kNone;
        m_service.uploadAnswer = "OK!\r\nURL=http://photos.example/p/again.jpg\r\n";
        UploadAndWait(*form);
        EXPECT_TRUE(form->Success()) << form->ResultText().toStdString();
        EXPECT_EQ(edit.text(), "http://photos.example/p/again.jpg");
        // The service label that appeared with the error is hidden again after a successful retry.
        EXPECT_FALSE(Find<QLabel>(*form, "ServiceLabel").isVisible());
    }
}

// Cancel and destroying the dialog are both checked. Each must end the upload well before the
// stalled answer and remove the upload's folder.
TEST_F(SaveToWeb, CancellingOrClosingDuringAnUploadEndsItAndLeavesNoFile) {
    m_service.failure = Service::FailureKind::kStall; // the service holds its answer for 4 s
    m_service.uploadAnswer = "OK!\r\nURL=http://photos.example/p/late.jpg\r\n";
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "cancelled");
        const int before = m_service.uploads;
        auto form = MakeForm(0, "");
        form->show();
        form->Upload();
        ASSERT_TRUE(form->Uploading());
        // Waiting until the service has counted the request makes the cancel or close happen while
        // the request is in flight.
        ASSERT_TRUE(WaitFor([&] { return m_service.uploads == before + 1; }));
        EXPECT_NE(TempEntries(), QStringList{}); // the upload's own folder, while it runs
        QElapsedTimer clock;
        clock.start();
        if (close) {
            // Destroying the form is the "closed" case. Its destructor has to stop the upload and
            // remove the folder.
            form.reset();
        } else {
            Find<QPushButton>(*form, "CancelButton").click();
            EXPECT_FALSE(form->Uploading());
            EXPECT_FALSE(form->Success());
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(form->result(), QDialog::Rejected);
        }
        // Under 2000 ms while the service holds its answer for 4 s, so neither path waits for the
        // answer.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(TempEntries(), QStringList{});
    }
}

TEST_F(SaveToWeb, TheIdDialogStartsLoadingOrLeavesEverythingAsItWas) {
    m_service.galleryAnswer = "OK!\r\nabcd1234 Holidays\r\n";
    auto form = MakeForm(0, "");
    form->show();
    Find<QRadioButton>(*form, "SharingRadio").click();
    auto& list = Find<QComboBox>(*form, "GalleryList");
    auto& upload = Find<QPushButton>(*form, "UploadButton");
    // Index 1 makes Upload ask for an ID instead of sending anything.
    list.setCurrentIndex(1); // "I already use this service and have my account"
    const QStringList choices = Entries(list);

    int asked = 0;
    // A refused ID dialog leaves the entries, the selection, the stored ID and ListState exactly
    // as they were.
    form->AskId = [&asked](QString&) {
        ++asked;
        return false;
    };
    form->Upload();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Entries(list), choices);
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_TRUE(upload.isEnabled());
    EXPECT_EQ(form->SharingId(), "");
    EXPECT_EQ(form->ListState(), 0);
    EXPECT_FALSE(form->Uploading());

    // An accepted ID starts the gallery load instead of an upload. The dialog then waits in state
    // 1 with Upload disabled.
    form->AskId = [&asked](QString& id) {
        ++asked;
        id = "abcdefgh";
        return true;
    };
    form->Upload();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Entries(list), QStringList{"Loading gallery names..."});
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_FALSE(upload.isEnabled());
    EXPECT_EQ(form->ListState(), 1);
    EXPECT_FALSE(form->Uploading());
    ASSERT_TRUE(WaitFor([&] { return form->ListState() == 2; }));
    EXPECT_EQ(m_service.query, "gl/abcdefgh");
    EXPECT_EQ(form->SharingId(), "abcdefgh");
    EXPECT_EQ(Entries(list), (QStringList{"Holidays", "----- Create a new gallery -----"}));
    EXPECT_TRUE(upload.isEnabled());
    EXPECT_EQ(m_service.uploads, 0);
}

// The two rows close the dialog either during the request or after the worker's result is already
// queued. In both, the dialog must close at once and the late result must change nothing.
TEST_F(SaveToWeb, ClosingWhileTheListLoadsLeavesTheWorkerWithoutEffect) {
    m_service.galleryAnswer = "OK!\r\nabcd1234 Holidays\r\n";
    struct Case {
        const char* name;
        int delayMs;     // how long the service takes
        int idleAfterMs; // how long the dialog lives after the request, handling no events
    };
    // Closed while the request runs; closed after the worker ended and posted its result.
    for (const Case& c : {Case{"loading", 1500, 0}, Case{"result posted", 0, 500}}) {
        SCOPED_TRACE(c.name);
        m_service.galleryDelayMs = c.delayMs;
        const int before = m_service.galleryQueries;
        auto form = MakeForm(0, "abcdefgh");
        form->show();
        // No events are handled from here on: whatever the worker posts stays queued.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A plain sleep loop instead of WaitFor, so no events are handled and anything the worker
        // posts stays queued. The 10 s deadline only stops an endless wait.
        while (m_service.galleryQueries == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m_service.galleryQueries, before + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.idleAfterMs));
        // ListState is still 1 because the worker's result has not been delivered.
        EXPECT_EQ(form->ListState(), 1);
        QElapsedTimer clock;
        clock.start();
        form.reset();
        EXPECT_LT(clock.elapsed(), 1000); // closing does not wait for the request
        // DetachedGalleryLists::Pending() counts workers that outlive their dialog. It reaching
        // zero shows the request ended on its own.
        EXPECT_TRUE(WaitFor([] { return DetachedGalleryLists::Pending() == 0; }));
        QCoreApplication::processEvents(); // whatever the worker posted runs now, on a dialog long gone
    }
}

TEST_F(SaveToWeb, ABatchWaitEndsInItsResultAndItsLog) {
    // The caption joins the error count and the uploaded count with CRLF.
    EXPECT_EQ(TSaveToWebForm::UploadLogCaption(2, 3),
              "2 errors encountered during uploading of processed images.\r\nSuccessfully uploaded 3 image(s).");
    const QString page = m_service.Addresses().ControlPageAddress("abcdefgh");
    // Both rows end the wait in success. The log is shown only when the error list is not empty.
    for (bool withErrors : {true, false}) {
        SCOPED_TRACE(withErrors ? "with errors" : "without errors");
        std::atomic<int> running{3};
        const QStringList errors = withErrors ? QStringList{"a.jpg: Error uploading photo. No file.",
                                                            "b.jpg: Error uploading photo. Unknown error."}
                                              : QStringList{};
        struct Log {
            int calls = 0, errors = 0, uploaded = 0;
            QStringList lines;
        } log;
        // Mode 3 is the batch wait, fed by callbacks: RunningUploads for uploads still running,
        // BatchFiles for the total, and UploadErrorsNow and UploadedCount for the log.
        auto form = MakeForm(3, "abcdefgh");
        form->RunningUploads = [&running] { return running.load(); };
        form->BatchFiles = 4;
        form->UploadErrorsNow = [&errors] { return errors; };
        form->UploadedCount = [] { return 2; };
        form->ShowUploadLog = [&log](int count, int uploaded, const QStringList& lines) {
            log = {log.calls + 1, count, uploaded, lines};
        };
        auto& progress = Find<QProgressBar>(*form, "ProgressBar");
        // Before show() the bar reads 90, and the Upload and Cancel buttons are disabled, so the
        // wait cannot be cancelled from the dialog.
        EXPECT_EQ(progress.value(), 90);
        EXPECT_FALSE(Find<QPushButton>(*form, "UploadButton").isEnabled());
        EXPECT_FALSE(Find<QPushButton>(*form, "CancelButton").isEnabled());
        EXPECT_TRUE(Find<QRadioButton>(*form, "SharingRadio").isChecked());
        EXPECT_EQ(Find<QComboBox>(*form, "GalleryList").currentIndex(), -1);
        form->show();
        // With 4 files and 3 still running, the bar moves to (4 - 3) * 100 / 4 = 25. With 1
        // running, below, it reaches 75.
        EXPECT_TRUE(WaitFor([&] { return progress.value() == 25; }));
        PressEscape(*form);
        EXPECT_TRUE(form->isVisible()); // the wait cannot be left
        running = 1;
        EXPECT_TRUE(WaitFor([&] { return progress.value() == 75; }));
        EXPECT_EQ(form->Mode(), 3);
        running = 0;
        // The form switches to mode 2 once no uploads are running.
        ASSERT_TRUE(WaitFor([&] { return form->Mode() == 2; }));

        EXPECT_TRUE(form->Success());
        // The result is the control page of the stored ID, built by ControlPageAddress, and Cancel
        // becomes enabled again.
        EXPECT_EQ(Find<QLineEdit>(*form, "ResultEdit").text(), page);
        EXPECT_FALSE(progress.isVisible());
        EXPECT_TRUE(Find<QLabel>(*form, "ResultLabel").isVisible());
        EXPECT_FALSE(Find<QPushButton>(*form, "OpenButton").isVisible());
        EXPECT_TRUE(Find<QPushButton>(*form, "CancelButton").isEnabled());
        EXPECT_EQ(log.calls, withErrors ? 1 : 0);
        if (withErrors) {
            // The log gets the error count, 2, from the list's size, and the uploaded count, 2,
            // from UploadedCount, not from BatchFiles.
            EXPECT_EQ(log.errors, 2);
            EXPECT_EQ(log.uploaded, 2);
            EXPECT_EQ(log.lines, errors);
        }
        m_opened.clear();
        Find<QPushButton>(*form, "ResultButton").click();
        ASSERT_EQ(m_opened.size(), 1);
        EXPECT_TRUE(m_opened[0].startsWith(page + "?")) << m_opened[0].toStdString();
    }
    // The stored ID sends no gallery query in mode 3.
    EXPECT_EQ(m_service.galleryQueries, 0);
}

TEST_F(SaveToWeb, OnlyWebAddressesAreOpened) {
    auto form = MakeForm(0, "");
    const vantorel::ServiceAddresses addresses = m_service.Addresses();
    // The "#" target is ignored: the terms label opens TermsPage, and after choosing sharing the
    // service link opens SharingBase.
    emit Find<QLabel>(*form, "TermsLabel").linkActivated("#");
    Find<QRadioButton>(*form, "SharingRadio").click();
    emit Find<QLabel>(*form, "ServiceLinkLabel").linkActivated("#");
    EXPECT_EQ(m_opened, (QStringList{addresses.TermsPage(), addresses.SharingBase}));

    const TSaveToWebForm plain(0, "", addresses);
    for (const char* link :
         {"file:///etc/passwd", "javascript:alert(1)", "mailto:someone@example.com", "/etc/passwd", "", "http://"})
        EXPECT_FALSE(plain.OpenLink(link)) << link;
}

} // namespace
