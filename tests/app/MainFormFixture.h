// The main window on the offscreen platform with its questions answered from a script: the
// fixture of the main window's tests.
#pragma once

#include "InfoCBox.h"
#include "SettingsStore.h"
#include "TMainForm.h"
#include "TestSupport.h"
#include "UserDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Answers the main window's questions from a script and records them.
class ScriptedDialogs : public vantorel::UserDialogs {
public:
    // Records the value name rather than the text, so tests compare Asked with keys such as
    // "ConfirmOverwrite" or "Quality1"; only "HelpOffer" gets its own answer, and every other box
    // gets InfoAnswer.
    int InfoCBox(QWidget*, const QString&, const QString& valueName, int, int, int) override {
        Asked << valueName;
        // The help offer at closing is declined unless a test says otherwise.
        return valueName == "HelpOffer" ? HelpOfferAnswer : InfoAnswer;
    }
    // Asked keeps only the first line of the question, which serves as its heading, while
    // LastQuestion keeps the whole text; tests read details such as the file name or the target
    // size from LastQuestion.
    int Question(QWidget*, const QString& text, bool, bool) override {
        LastQuestion = text;
        Asked << text.section('\n', 0, 0);
        return QuestionAnswer;
    }
    void Warning(QWidget*, const QString& text) override { Warnings << text; }
    // Each call adds the folder the dialog would start in, so a test can check where the Open
    // dialog began even when OpenName is empty.
    QString OpenFileName(QWidget*, vantorel::DialogFolders& folders) override {
        OpenStartFolders << folders.InitialDir;
        return OpenName;
    }
    QString SaveFileName(QWidget*, vantorel::DialogFolders&, const QString& suggested) override {
        SaveSuggestions << suggested;
        return SaveName;
    }
    QString ExportFileName(QWidget*, vantorel::DialogFolders&, const QString&) override { return ExportName; }
    // Every call is counted. Without EditProfileAnswer the dialog answers false and the profile
    // stays untouched; otherwise the callable may change the profile, and its result is the
    // dialog's answer.
    bool EditProfile(QWidget*, vantorel::TJPEGProfile& profile, vantorel::SettingsStore&) override {
        ++ProfileDialogs;
        return EditProfileAnswer ? EditProfileAnswer(profile) : false;
    }
    QString OpenProfileName(QWidget*, const QString&) override { return OpenProfile; }
    // hasExif is recorded before the answer is checked. An unset MetadataAnswer answers false and
    // leaves mask and makeDefault as the caller passed them.
    bool EditMetadata(QWidget*, int& mask, bool hasExif, int, bool& makeDefault) override {
        MetadataHadExif = hasExif;
        if (!MetadataAnswer)
            return false;
        mask = *MetadataAnswer;
        makeDefault = false;
        return true;
    }
    // The source's comments are recorded on every call; keep is set true only when a comment is
    // given.
    bool EditComments(QWidget*, QString& own, const QString& existing, bool& keep) override {
        ExistingComments = existing;
        if (!CommentAnswer)
            return false;
        own = *CommentAnswer;
        keep = true;
        return true;
    }
    // Each address is recorded even when AddressesOpen is false, so a test can count the attempts
    // separately from the warnings that follow.
    bool OpenAddress(const QString& address) override {
        OpenedAddresses << address;
        return AddressesOpen;
    }
    bool EditPreferences(QWidget*, vantorel::Preferences& p, const QStringList&) override {
        return PreferencesAnswer && PreferencesAnswer(p);
    }
    QString SaveProfileName(QWidget*, const QString&, const QString& name) override {
        SuggestedProfileNames << name;
        return SaveProfile;
    }
    QString OpenPictureName(QWidget*, vantorel::DialogFolders&) override { return PictureName; }
    QStringList OpenFileNames(QWidget*, vantorel::DialogFolders& folders, QString& baseFolder) override {
        OpenFolderAsked = folders.InitialDir;
        baseFolder = BatchBase;
        return BatchFiles;
    }
    // The modes and source folder are recorded even when BatchAnswer is unset and the dialog
    // declines.
    bool BatchOptions(QWidget*, vantorel::TBatchProcOptions& options, const QStringList&, const QString&,
                      const QString& sourceFolder, const QString&, int modes) override {
        BatchModes = modes;
        BatchSource = sourceFolder;
        if (!BatchAnswer)
            return false;
        options = *BatchAnswer;
        return true;
    }
    // The figures of one ShowBatchLog call; Logs holds them in call order.
    struct Log {
        int Errors;
        int Processed;
        int Files;
        QStringList Lines;
    };
    bool ChooseWebGallery(QWidget*, const vantorel::ServiceAddresses&, QString& sharingId,
                          QString& galleryId) override {
        ++WebGalleryAsked;
        if (!WebGalleryAnswer)
            return false;
        sharingId = WebGalleryAnswer->first;
        galleryId = WebGalleryAnswer->second;
        return true;
    }
    // The picture bytes are always kept, but sharingId changes only when WebNewId is non-empty;
    // otherwise the caller's identifier stays.
    void SaveToWeb(QWidget*, const vantorel::ServiceAddresses&, const QByteArray& picture, QString& sharingId,
                   int) override {
        WebPicture = picture;
        if (!WebNewId.isEmpty())
            sharingId = WebNewId;
    }
    void ShowBatchLog(QWidget*, int errorCount, int processedCount, int fileCount, const QStringList& errors) override {
        Logs.push_back({errorCount, processedCount, fileCount, errors});
    }
    bool ChooseFont(QWidget*, QFont& font) override {
        if (!FontAnswer)
            return false;
        font = *FontAnswer;
        return true;
    }
    bool ChooseColor(QWidget*, QColor& colour) override {
        // A default-constructed colour is invalid, so a test that sets no ColorAnswer sees the
        // colour dialog cancelled.
        if (!ColorAnswer.isValid())
            return false;
        colour = ColorAnswer;
        return true;
    }
    bool Resize(QWidget*, vantorel::ResizeRequest& request) override {
        // ResizeAsked is copied before ResizeAnswer edits the request, so it holds what the main
        // window offered, for example a Source of 800 x 600.
        ResizeAsked = request;
        return ResizeAnswer && ResizeAnswer(request);
    }

    QStringList Asked;
    QString LastQuestion;
    QStringList Warnings;
    QStringList SaveSuggestions;
    QString OpenName, SaveName, ExportName;
    QStringList OpenStartFolders; // the folder each Open dialog started in
    // By default confirmations and questions answer Yes, and the help offer answers No, so a close
    // does not stay open for help.
    int InfoAnswer = vantorel::kInfoYes;
    int QuestionAnswer = vantorel::kInfoYes;
    int HelpOfferAnswer = vantorel::kInfoNo;
    vantorel::ResizeRequest ResizeAsked;
    int ProfileDialogs = 0;
    std::function<bool(vantorel::TJPEGProfile&)> EditProfileAnswer;
    QString OpenProfile, SaveProfile;
    QStringList SuggestedProfileNames;
    std::function<bool(vantorel::Preferences&)> PreferencesAnswer;
    QStringList OpenedAddresses;
    std::optional<int> MetadataAnswer;
    std::optional<QString> CommentAnswer;
    bool MetadataHadExif = false;
    QString ExistingComments;
    bool AddressesOpen = true;
    std::function<bool(vantorel::ResizeRequest&)> ResizeAnswer;
    QString PictureName;
    QStringList BatchFiles;
    QString BatchBase;
    QString OpenFolderAsked;
    std::optional<vantorel::TBatchProcOptions> BatchAnswer;
    int BatchModes = 0;
    QString BatchSource;
    std::vector<Log> Logs;
    int WebGalleryAsked = 0;
    std::optional<std::pair<QString, QString>> WebGalleryAnswer;
    QByteArray WebPicture;
    QString WebNewId;
    std::optional<QFont> FontAnswer;
    QColor ColorAnswer;
};

// Pumps events in slices of up to 10 ms until done holds or ms has passed, then checks once more
// so a condition met in the last slice still counts. Called with a predicate that is always false,
// it works as a plain pause that keeps events flowing (for example 400 ms).
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        // The offscreen application must exist before any widget is made, and the ASSERT stops
        // SetUp when the temporary folder could not be created.
        testsupport::EnsureGuiApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<vantorel::SettingsStore>(m_dir.filePath("settings.ini"));
        auto dialogs = std::make_unique<ScriptedDialogs>();
        // A raw pointer is taken before ownership moves into the form; it stays usable only while
        // m_form lives.
        m_dialogs = dialogs.get();
        m_form = std::make_unique<vantorel::TMainForm>(*m_store, std::move(dialogs));
        // A 100 ms compression delay keeps the waits for recompression short.
        m_form->Prefs().ComprDelay = 100;
        m_form->Prefs().KeepOrigDatetime = true;
        m_form->resize(1200, 900);
        m_form->show();
    }
    void TearDown() override {
        // Tests that reset m_form themselves leave nothing to close.
        if (!m_form)
            return;
        for (vantorel::TImageForm* f : m_form->ImageWindows())
            f->Document().Saved = true; // no questions at the end
        m_form.reset();
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString WriteJpeg(const QString& name, int w = 480, int h = 360) {
        const auto bytes =
            testsupport::CjpegCompress(testsupport::MakePicture(w, h, testsupport::PictureKind::kPhotoLike),
                                       "-quality 95", m_dir.path().toStdString());
        return QString::fromStdString(
            testsupport::WriteTempFile(m_dir.path().toStdString(), name.toStdString(), bytes));
    }
    // Waits until the window has a result and nothing runs.
    static bool Settled(vantorel::TImageForm* f) {
        // Settled means no job is running and no change is pending (ChangeCounter 0), and the
        // document is not New and has a result. Otherwise it gives up after WaitFor's 30 seconds.
        return WaitFor([f] {
            const auto& d = f->Document();
            return !d.Busy() && !d.New() && d.ChangeCounter() == 0 && d.ResultSize() > 0;
        });
    }
    vantorel::TImageForm* OpenThroughDialog(const QString& file) {
        m_dialogs->OpenName = file;
        m_form->FileOpenActionExecute();
        vantorel::TImageForm* f = m_form->ActiveImage();
        // Returns null when no image window became active or it did not settle in time, so callers
        // assert on the pointer.
        return f && Settled(f) ? f : nullptr;
    }

    // Members are destroyed in reverse order, so the form goes before the settings store it
    // references, and the temporary folder is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<vantorel::SettingsStore> m_store;
    ScriptedDialogs* m_dialogs = nullptr;
    std::unique_ptr<vantorel::TMainForm> m_form;
};

} // namespace
