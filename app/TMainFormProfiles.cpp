// The main window's profiles: the profile list of the profiles folder and its two menus, loading a
// profile onto the active image, saving the image's profile, and the profile dialog.
#include "TMainForm.h"

#include "HelpWindow.h"
#include "ProfileMenus.h"
#include "SettingsStore.h"
#include "TProfileForm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace vantorel {

// Returns whatever ProfileMenus::ReadList yields for the folder, without touching this window's
// menus or the names they hold.
QStringList TMainForm::ReadProfileList(const QString& folder) {
    return ProfileMenus::ReadList(folder);
}

// The names from the latest Rebuild of the profile menus; menu tags index into this list starting
// at 1, as LoadProfileMenuItemClick reads it.
const QStringList& TMainForm::ProfileNames() const {
    return m_profileMenus->Names();
}

void TMainForm::CreateProfileActions() {
    MakeAction("FileLoadProfileAction", "Load &From...", "Ctrl+Shift+O", &TMainForm::FileLoadProfileActionExecute)
        ->setStatusTip("Opens a compression profile from a file and applies it to the image");
    MakeAction("FileSaveProfileAction", "Save &Profile...", "Ctrl+Shift+S", &TMainForm::FileSaveProfileActionExecute)
        ->setStatusTip("Saves the image's compression profile to a file");
    MakeAction("EditProfileAction", "&Edit Profile...", "Alt+P", &TMainForm::EditProfileActionExecute)
        ->setStatusTip("Shows the image's compression profile and which of its parts are applied");
    // ProfileMenus is given the load action by reference, so the three actions above must be made
    // first; the menus are parented to this window.
    m_profileMenus = new ProfileMenus(*Action("FileLoadProfileAction"), this);
    // A chosen menu entry reports only its tag, which LoadProfileMenuItemClick turns back into a
    // name.
    m_profileMenus->OnChosen = [this](int tag) { LoadProfileMenuItemClick(tag); };
    // The drop-down reads the folder again each time it opens.
    m_profileMenus->OnAboutToShow = [this] { RebuildProfileMenus(); };
}

void TMainForm::RebuildProfileMenus() {
    // A default profile name is handed to Rebuild only when InitComprParams is nonzero; with 0 an
    // empty name goes in.
    m_profileMenus->Rebuild(ProfilesFolder(), m_prefs.InitComprParams != 0 ? m_prefs.NameDefProfile : QString());
}

void TMainForm::LoadProfileMenuItemClick(int tag) {
    // Tags are 1-based positions in ProfileNames(): with five names, tag 3 picks the third name,
    // and tag 0 or 6 does nothing.
    if (tag < 1 || tag > ProfileNames().size())
        return;
    const QString name = ProfileNames()[tag - 1];
    // The folder and name are joined with no separator, so a name "Web" becomes the folder text
    // followed by "Web.jcp".
    const QString file = ProfilesFolder() + name + ".jcp";
    if (!QFileInfo::exists(file))
        return; // deleted since the menu was built
    // With InitComprParams 1, the most recently used profile setting, the picked name becomes the
    // remembered default, cut to 64 characters.
    if (m_prefs.InitComprParams == 1)
        m_prefs.NameDefProfile = name.left(64);
    LoadProfileFile(file);
}

void TMainForm::LoadProfileFile(const QString& fileName) {
    TImageForm* a = ActiveImage();
    // Nothing happens without an active image or once the file is gone; a failed load shows the
    // document's error text and leaves the window as it was.
    if (!a || !QFileInfo::exists(fileName))
        return;
    QString error;
    if (!a->Document().LoadProfile(fileName, error)) {
        m_dialogs->Warning(this, error);
        return;
    }
    // Only a successful load refreshes the window from the image.
    UpdateFromActiveImage(a, 0);
}

void TMainForm::FileLoadProfileActionExecute() {
    if (!ActiveImage())
        return;
    // An empty name leaves nothing to load.
    const QString file = m_dialogs->OpenProfileName(this, ProfilesFolder());
    if (!file.isEmpty())
        LoadProfileFile(file);
}

// Copies the active image's engine profile into `profile`, lets the profile dialog edit it, and
// returns the image only when the dialog reports acceptance, otherwise nullptr; both the save and
// the edit actions start here.
TImageForm* TMainForm::ProfileFromDialog(TJPEGProfile& profile) {
    TImageForm* a = ActiveImage();
    if (!a)
        return nullptr;
    profile = a->Document().Engine().GetProfile();
    return m_dialogs->EditProfile(this, profile, m_store) ? a : nullptr;
}

void TMainForm::FileSaveProfileActionExecute() {
    TJPEGProfile profile;
    TImageForm* a = ProfileFromDialog(profile);
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // The edited profile's own name is offered as the file name.
    const QString file =
        m_dialogs->SaveProfileName(this, ProfilesFolder(), QString::fromStdString(profile.ProfileName));
    if (file.isEmpty())
        return;
    // SaveProfileText takes only the file name, so the edited profile is set on the document
    // first, and only once a name has been chosen.
    doc.SetProfile(profile);
    try {
        doc.Engine().SaveProfileText(file.toStdString());
    } catch (const std::exception& e) {
        // A throw from the save shows its message and skips the menu rebuild.
        m_dialogs->Warning(this, QString::fromStdString(e.what()));
        return;
    }
    // Rebuilding lets a newly saved file show up in the profile menus.
    RebuildProfileMenus();
}

void TMainForm::EditProfileActionExecute() {
    TJPEGProfile profile;
    TImageForm* a = ProfileFromDialog(profile);
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // The change counter read before and after SetProfile shows whether the edit altered anything;
    // only then is the window refreshed.
    const int changes = doc.ChangeCounter();
    doc.SetProfile(profile);
    if (doc.ChangeCounter() != changes)
        UpdateFromActiveImage(a, 0);
}

void TMainForm::OptPrefsActionExecute() {
    RebuildProfileMenus(); // the dialog lists the folder as it is now
    // The dialog works on a copy, so Cancel leaves m_prefs as it was.
    Preferences edited = m_prefs;
    if (!m_dialogs->EditPreferences(this, edited, ProfileNames()))
        return;
    m_prefs = edited;
    SavePreferences(m_store, m_prefs, m_batchOptions);
    // A nonempty default name means the menus are rebuilt again so they reflect the new default.
    if (!m_prefs.NameDefProfile.isEmpty())
        RebuildProfileMenus();
    // The open images take the target search's limits and the record their tools read.
    for (TImageForm* form : ImageWindows()) {
        EngineSettings& s = form->Document().Engine().Settings();
        // MaxPasses takes the attempts limit (3 to 100 in the dialog) and Tolerance the maximum
        // difference in percent (1 to 50).
        s.MaxPasses = m_prefs.ComprRatioMaxNumAppr;
        s.Tolerance = m_prefs.ComprRatioMaxDiff;
        form->Document().Prefs() = m_prefs;
    }
    ApplyToolbarLook();
}

// --- help ---------------------------------------------------------------------------------------

void TMainForm::HelpContentsActionExecute() {
    HelpWindow::ShowTopic(kContentsTopic);
}

void TMainForm::GettingStartedItemClick() {
    HelpWindow::ShowTopic(kGettingStartedTopic);
}

void TMainForm::SupportItemClick() {
    OpenConfiguredAddress("SupportAddress", "mailto:support@vantorel.example");
}

void TMainForm::FeedbackItemClick() {
    OpenConfiguredAddress("FeedbackAddress", "mailto:feedback@vantorel.example");
}

void TMainForm::TellFriendsItemClick() {
    OpenConfiguredAddress("TellFriendsAddress", "https://vantorel.example/tell-a-friend.htm");
}

void TMainForm::WebSiteItemClick() {
    OpenConfiguredAddress("WebSiteAddress", "https://vantorel.example");
}

void TMainForm::OpenConfiguredAddress(const char* key, const char* fallback) {
    const QString address = m_store.ReadText(key, fallback).trimmed();
    const QString scheme = QUrl(address).scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        m_dialogs->Warning(
            this, QString("The address %1 (settings value \"%2\") is not a web or e-mail address.").arg(address, key));
        return;
    }
    // A false return from OpenAddress is taken to mean no program on the machine took the address.
    if (!m_dialogs->OpenAddress(address))
        m_dialogs->Warning(this, "Nothing on this computer could open " + address +
                                     ": no web browser or e-mail program is set up.");
}

// --- metadata and comments ------------------------------------------------------------------------

void TMainForm::OptMetadataActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // Held by reference, so the assignment below writes straight into the engine's settings.
    std::int32_t& current = doc.Engine().Settings().KeepJPEGDataMask;
    int mask = current;
    bool makeDefault = false;
    // A cancelled dialog and an unchanged mask both leave everything untouched, the default
    // options included.
    if (!m_dialogs->EditMetadata(this, mask, doc.Engine().HasExif(), m_prefs.KeepMetadataOptions, makeDefault) ||
        mask == current)
        return; // an unchanged mask changes nothing, "Default options" or not
    current = mask;
    // Only with the default box ticked does the new mask also become KeepMetadataOptions.
    if (makeDefault)
        m_prefs.KeepMetadataOptions = mask;
    // Bit 1 drives the EXIF menu check and kKeepCommentsBit the comments check; a mask of 2 sets
    // the EXIF check.
    SetChecked("OptKeepEXIFAction", mask & (1 << 1));
    SetChecked("OptKeepCommAction", mask & kKeepCommentsBit);
    doc.MarkChanged(true);
}

void TMainForm::EditCommentActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    EngineSettings& s = doc.Engine().Settings();
    // The dialog gets both the image's own comment text and, read-only, the source file's
    // comments.
    QString own = QString::fromStdString(s.Comments);
    bool keep = (s.KeepJPEGDataMask & kKeepCommentsBit) != 0;
    if (!m_dialogs->EditComments(this, own, QString::fromStdString(doc.Engine().SourceComments()), keep))
        return;
    s.Comments = own.toStdString();
    // Sets or clears only kKeepCommentsBit, leaving the mask's other bits as they were.
    s.KeepJPEGDataMask = keep ? (s.KeepJPEGDataMask | kKeepCommentsBit) : (s.KeepJPEGDataMask & ~kKeepCommentsBit);
    SetChecked("OptKeepCommAction", keep);
    // Recompressed at once, with the new text.
    doc.Stop();
    // Stop and WaitWhileBusy let the running job end before MarkChanged and StartJob begin a new
    // one with the new text.
    doc.WaitWhileBusy();
    doc.MarkChanged(true);
    doc.StartJob();
}

void TMainForm::ViewInfoActionExecute() {
    TImageForm* a = ActiveImage();
    // Also returns while the info action is disabled, so a call from anywhere obeys the action's
    // state.
    if (!a || !Action("ViewInfoAction")->isEnabled())
        return;
    m_dialogs->ShowImageInformation(this, a->Document(), a->SourcePreview());
}

} // namespace vantorel
