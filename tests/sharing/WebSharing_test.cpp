// Web sharing against a real HTTP service on the loopback address: the protocol's answers, the
// gallery list, uploads and a service that fails in every way.
#include "SharingProtocol.h"
#include "TGetGalListProcess.h"
#include "TJPEGImage.h"
#include "WebUpload.h"

#include "LoopbackService.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace vantorel;
// An ID is eight characters, lowercased, given alone or as the name before "_ctr.htm" in a control
// page address. Nine or seven characters, or a longer name before the suffix, give an empty ID.
TEST(SharingProtocol, AnswersAndIds) {
    EXPECT_EQ(ParseSharingID("AbCdEfGh"), "abcdefgh");
    EXPECT_EQ(ParseSharingID("https://share.example/1/abcdefgh_ctr.htm"), "abcdefgh");
    EXPECT_EQ(ParseSharingID("abcdefghi"), "");
    EXPECT_EQ(ParseSharingID("abcdefg"), "");
    EXPECT_EQ(ParseSharingID("xabcdefgh_ctr.htm"), "");
    // Only a known code followed by its line end maps to its own message.
    EXPECT_EQ(ErrorTextFromResponse("ERR=7\r\n"),
              "Invalid Photo Sharing user ID. Enter a new ID or clear the entered value from Options > Preferences > "
              "Online Services.");
    const QString code0 = "Time-out or unknown error. Please check your Internet connection.";
    // Each of these gives the code-zero text: an unknown code, a negative one, a code without its
    // line end, an empty answer, "ok!", an overflowing number and a missing number.
    for (const char* answer : {"err=12\r", "err=-1\r", "err=7", "", "ok!", "err=99999999999999\r", "err=\r"})
        EXPECT_EQ(ErrorTextFromResponse(answer), code0) << answer;
    // The lowercase "err=" prefix is recognised as well.
    EXPECT_EQ(ErrorTextFromResponse("err=3\r"), "Not supported file format.");
    // The PID value is lowercased. With no PID line the result is empty.
    EXPECT_EQ(GalleryFromResponse("OK!\r\nURL=x\r\nPID=AbCd1234\r\n"), "abcd1234");
    EXPECT_EQ(GalleryFromResponse("OK!\r\n"), "");
    EXPECT_EQ(DecodeNumericEntities("Caf&#233;"), QString::fromUtf8("Caf\xC3\xA9"));
    // An entity without its closing ';' stays as written.
    EXPECT_EQ(DecodeNumericEntities("&#65 and more"), "&#65 and more");
    // Code point zero, an empty hex entity, an overflowing number and the surrogate 55296 are each
    // dropped.
    EXPECT_EQ(DecodeNumericEntities("a&#0;b&#x;c&#99999999999;d&#55296;e"), "abcde");
    ServiceAddresses a{"http://s", "http://h"};
    // The control page address is the first base, then "/1/", the ID and "_ctr.htm".
    EXPECT_EQ(a.ControlPageAddress("abcdefgh"), "http://s/1/abcdefgh_ctr.htm");
}

// On success the "OK!" line is removed from ResultText and entities are left undecoded. The list
// finishes in State 2, and the callback has run by the time Wait returns. The query sends cmd=gl
// with the ID and upld=1.
TEST(WebSharing, GalleryListLoadsOrFails) {
    Service service;
    service.galleryAnswer = "OK!\r\nabcd1234 Holidays\r\nefgh5678 Caf&#233;\r\n";
    std::atomic<bool> ended{false};
    TGetGalListProcess list("abcdefgh", service.Addresses(), [&](TGetGalListProcess&) { ended = true; });
    list.Wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(list.State(), 2);
    EXPECT_EQ(list.ResultText(), "abcd1234 Holidays\r\nefgh5678 Caf&#233;\r\n");
    EXPECT_EQ(service.query, "gl/abcdefgh");
    EXPECT_EQ(service.galleryUpld, "1");
    EXPECT_EQ(service.accept, "text/html, */*");

    service.galleryAnswer = "err=7\r\n";
    // The callback may be null. A failed list ends in State 3, with the error text as its result.
    TGetGalListProcess failed("abcdefgh", service.Addresses(), nullptr);
    failed.Wait();
    EXPECT_EQ(failed.State(), 3);
    EXPECT_TRUE(failed.ResultText().startsWith("Invalid Photo Sharing user ID"));
}

// The engine's compressed stream is what travels, so the service must receive exactly the bytes
// SaveToStream writes.
TEST(WebSharing, UploadsTheEnginesStreamAndReadsTheAnswer) {
    Service service;
    TJPEGImage engine;
    engine.SetSource(testsupport::MakePicture(64, 48, testsupport::PictureKind::kPhotoLike));
    engine.Compress();
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    engine.SaveToStream(saved);

    service.uploadAnswer = "OK!\r\nURL=http://photos.example/p/abc123.jpg trailing\r\n";
    QString result, gallery, sharingId;
    std::vector<int> reports;
    const bool ok = UploadToWeb(&engine, {}, nullptr, result, gallery, sharingId, false, service.Addresses(),
                                [&](int percent) { reports.push_back(percent); });
    ASSERT_TRUE(ok) << result.toStdString();
    // The link ends at the first space, so " trailing" is dropped.
    EXPECT_EQ(result, "http://photos.example/p/abc123.jpg");
    EXPECT_EQ(gallery, "");
    EXPECT_EQ(service.received, saved.data().toStdString()); // the bytes SaveToStream writes
    EXPECT_EQ(service.contentType, "IMAGE/JPEG");
    EXPECT_TRUE(service.hasUpld.Get());
    // A hosting upload sends only UPLD and the file. The sharing upload below adds UID and PID
    // between them.
    EXPECT_EQ(service.fieldOrder, (std::vector<std::string>{"UPLD", "upfile"}));
    EXPECT_EQ(service.accept, "text/html, */*");
    // Progress runs from 0 up to 95 once the whole body is sent, never backwards.
    ASSERT_FALSE(reports.empty()) << "no progress was reported";
    EXPECT_GE(reports.front(), 0);
    EXPECT_EQ(reports.back(), 95);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    // The sharing service: the IDs travel and come back.
    service.uploadAnswer = "OK!\r\nURL=http://share.example/1/abcdefgh_ctr.htm\r\npid=gal12345\r\n";
    // The gallery and ID are passed in and also receive the answer. gal00042 is sent, and the
    // lowercase "pid=" line replaces it with gal12345.
    gallery = "gal00042";
    sharingId = "abcdefgh";
    ASSERT_TRUE(UploadToWeb(&engine, {}, nullptr, result, gallery, sharingId, true, service.Addresses()));
    EXPECT_EQ(service.uid, "abcdefgh");
    EXPECT_EQ(service.pid, "gal00042");
    EXPECT_EQ(service.fieldOrder, (std::vector<std::string>{"UPLD", "UID", "PID", "upfile"}));
    EXPECT_EQ(result, "http://share.example/1/abcdefgh_ctr.htm");
    EXPECT_EQ(sharingId, "abcdefgh");
    EXPECT_EQ(gallery, "gal12345");

    // A given file is uploaded and then deleted.
    QTemporaryDir dir;
    // With no engine, the named file is uploaded instead and then deleted.
    const std::string given = testsupport::WriteTempFile(dir.path().toStdString(), "given.jpg", engine.Data()->Stream);
    ASSERT_TRUE(UploadToWeb(nullptr, QString::fromStdString(given), nullptr, result, gallery, sharingId, false,
                            service.Addresses()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(given)));

    // Odd answers: a link without an extension gives an empty link, NULs are safe.
    service.uploadAnswer = std::string("OK!\r\nURL=javascript:alert(1)\0\r\n", 31);
    EXPECT_TRUE(UploadToWeb(&engine, {}, nullptr, result, gallery, sharingId, false, service.Addresses()));
    EXPECT_EQ(result, "");

    service.uploadAnswer = "err=2\r\n";
    EXPECT_FALSE(UploadToWeb(&engine, {}, nullptr, result, gallery, sharingId, false, service.Addresses()));
    // A refusal comes back as the code's message after "Error uploading photo."
    EXPECT_EQ(result, "Error uploading photo. File size exceeds the allowed maximum. To learn more, read Terms of "
                      "Service.");
}

// TMPDIR points at an empty folder, so any upload file left behind shows up in the listing after
// each case.
TEST(WebSharing, TheTemporaryUploadFileIsRemovedAfterSuccessOrFailure) {
    Service service;
    TJPEGImage engine;
    engine.SetSource(testsupport::MakePicture(32, 24, testsupport::PictureKind::kPhotoLike));
    engine.Compress();
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    engine.SaveToStream(saved);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path())); // where the private upload folder is made
    struct Case {
        const char* name;
        std::string answer;
        bool refused;
        bool ok;
    };
    for (const Case& c : {Case{"success", "OK!\r\nURL=http://x/a.jpg\r\n", false, true},
                          Case{"an error answer", "err=2\r\n", false, false}, Case{"no service", "", true, false}}) {
        SCOPED_TRACE(c.name);
        service.uploadAnswer = c.answer;
        ServiceAddresses addresses = service.Addresses();
        if (c.refused)
            addresses.HostingBase = "http://127.0.0.1:1";
        service.received = "";
        QString result, gallery, sharingId;
        EXPECT_EQ(UploadToWeb(&engine, {}, nullptr, result, gallery, sharingId, false, addresses), c.ok)
            << result.toStdString();
        if (!c.refused) {
            EXPECT_EQ(service.received, saved.data().toStdString()); // the file was there while it was sent
        }
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
    // TMPDIR is unset again if it was not set before, so later tests see the original environment.
    if (oldTmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmpdir);
}

// Each failure kind must give the same code-zero message within 4 s. A stall of 4 s in the service
// outlasts the one-second StallSeconds.
TEST(WebSharing, AFailingServiceEndsWithTheCodeZeroMessageWithinItsBounds) {
    Service service;
    service.uploadAnswer = "OK!\r\nURL=http://x/a.jpg\r\n";
    TJPEGImage engine;
    engine.SetSource(testsupport::MakePicture(16, 16, testsupport::PictureKind::kGradient));
    const QString expected = "Error uploading photo. Time-out or unknown error. Please check your Internet connection.";
    struct Case {
        const char* name;
        Service::FailureKind failure;
        bool refused;
    };
    for (const Case& c : {Case{"HTTP 500", Service::FailureKind::kStatus500, false},
                          Case{"huge answer", Service::FailureKind::kHuge, false},
                          Case{"closed mid-answer", Service::FailureKind::kCloseMidAnswer, false},
                          Case{"stalled", Service::FailureKind::kStall, false},
                          Case{"redirected", Service::FailureKind::kRedirect, false},
                          Case{"refused", Service::FailureKind::kNone, true}}) {
        SCOPED_TRACE(c.name);
        service.failure = c.failure;
        HttpClient client;
        // The kStall case sleeps 4 s before answering. Without this shortened bound the time check
        // below would fail.
        client.StallSeconds = 1; // the test's stand-in for the 60 s bound
        ServiceAddresses addresses = service.Addresses();
        if (c.refused)
            addresses.HostingBase = "http://127.0.0.1:1";
        QString result, gallery, sharingId;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(UploadToWeb(&engine, {}, &client, result, gallery, sharingId, false, addresses));
        EXPECT_EQ(result, expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    service.failure = Service::FailureKind::kNone;
}

} // namespace

namespace {

// The command line runs as a separate process. A settings file in the temporary folder keeps the
// user's own settings out of it.
TEST(WebSharing, TheCommandLineUploadsAndListsGalleries) {
    Service service;
    service.uploadAnswer = "OK!\r\nURL=http://share.example/1/abcdefgh_ctr.htm\r\npid=gal00001\r\n";
    service.galleryAnswer = "OK!\r\ngal00001 Caf&#233; trip\r\n";
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.png");
    ASSERT_TRUE(testsupport::MakePicture(40, 30, testsupport::PictureKind::kPhotoLike).save(photo));
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port);
    // The single quotes keep the path one shell word, even if it holds spaces.
    const std::string settings = "VANTOREL_SETTINGS='" + dir.filePath("s.ini").toStdString() + "' ";
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(settings + VANTOREL_CLI " --upload sharing --sharing-id ABCDEFGH --service-url " +
                                          url + " '" + photo.toStdString() + "'",
                                      &out),
              0)
        << out;
    EXPECT_NE(out.find("uploaded: http://share.example/1/abcdefgh_ctr.htm"), std::string::npos) << out;
    EXPECT_EQ(service.uid, "abcdefgh");
    const std::string received = service.received.Get();
    // The PNG is converted before upload, so the service receives a JPEG 40 pixels wide.
    EXPECT_EQ(testsupport::InspectJpeg(std::vector<std::uint8_t>(received.begin(), received.end())).Width, 40);
    EXPECT_FALSE(QFile::exists(dir.filePath("photo.jpg"))); // without -o nothing is left behind

    ASSERT_EQ(testsupport::RunCommand(
                  settings + VANTOREL_CLI " --list-galleries --sharing-id abcdefgh --service-url " + url, &out),
              0)
        << out;
    // Unlike the list process's ResultText, the command line decodes the entity before printing.
    EXPECT_NE(out.find("gal00001 Caf\xC3\xA9 trip"), std::string::npos) << out;

    // The error answer makes the command exit with status 1 and print the code's message.
    service.uploadAnswer = "err=8\r\n";
    EXPECT_EQ(testsupport::RunCommand(settings + VANTOREL_CLI " --upload hosting --service-url " + url + " '" +
                                          photo.toStdString() + "'",
                                      &out),
              1);
    EXPECT_NE(out.find("Error uploading photo. Invalid gallery ID."), std::string::npos) << out;
}

} // namespace
