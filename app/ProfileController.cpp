// The profiles of the main window: the profile list of the profiles folder and its two menus,
// loading a profile onto the active image, saving the image's profile, the profile dialog and the
// default parameters of new images; with the preferences, the metadata and comment commands, the
// image information and the help links.
#include "ProfileController.h"

#include "ActionTable.h"
#include "HelpWindow.h"
#include "ProfileMenus.h"
#include "SettingsStore.h"
#include "TMainForm.h"
#include "UserDialogs.h"

#include <QAction>
#include <QFileInfo>
#include <QUrl>

namespace vantorel {

// The controller keeps references to the host, table, dialogs and store, so all four must outlive
// it.
ProfileController::ProfileController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs,
                                     SettingsStore& store)
    : m_host(host), m_actions(actions), m_dialogs(dialogs), m_store(store) {}

// The make lambda creates a named action through the table and connects its triggered signal to a
// member handler through a pointer to member. The main window is the connection's context, so the
// connection ends when the window is destroyed.
void ProfileController::CreateActions() {
    const auto make = [this](const char* name, const QString& caption, const QString& keys,
                             void (ProfileController::*handler)()) {
        QAction* action = m_actions.Make(name, caption, keys);
        QObject::connect(action, &QAction::triggered, &m_host, [this, handler] { (this->*handler)(); });
        return action;
    };
    make("FileLoadProfileAction", "Load &From...", "Ctrl+Shift+O", &ProfileController::FileLoadProfileActionExecute)
        ->setStatusTip("Opens a compression profile from a file and applies it to the image");
    make("FileSaveProfileAction", "Save &Profile...", "Ctrl+Shift+S", &ProfileController::FileSaveProfileActionExecute)
        ->setStatusTip("Saves the image's compression profile to a file");
    make("EditProfileAction", "&Edit Profile...", "Alt+P", &ProfileController::EditProfileActionExecute)
        ->setStatusTip("Shows the image's compression profile and which of its parts are applied");
    // The menus take the Load From action from the table by name, so they can only be built after
    // the make calls above have created it.
    m_menus = new ProfileMenus(*m_actions.Action("FileLoadProfileAction"), &m_host);
    m_menus->OnChosen = [this](int tag) { LoadProfileMenuItemClick(tag); };
    // The drop-down reads the folder again each time it opens.
    m_menus->OnAboutToShow = [this] { RebuildProfileMenus(); };
}

// These actions already exist in the table; only their handlers are attached here, by action name.
void ProfileController::ConnectActions() {
    m_actions.OnTriggered("OptMetadataAction", [this] { OptMetadataActionExecute(); });
    m_actions.OnTriggered("EditCommentAction", [this] { EditCommentActionExecute(); });
    m_actions.OnTriggered("ViewInfoAction", [this] { ViewInfoActionExecute(); });
    m_actions.OnTriggered("OptPrefsAction", [this] { OptPrefsActionExecute(); });
    m_actions.OnTriggered("HelpContentsAction", [this] { HelpContentsActionExecute(); });
    m_actions.OnTriggered("HelpGettingStartedAction", [this] { GettingStartedItemClick(); });
    m_actions.OnTriggered("HelpSupportAction", [this] { SupportItemClick(); });
    m_actions.OnTriggered("HelpFeedbackAction", [this] { FeedbackItemClick(); });
    m_actions.OnTriggered("HelpTellFriendsAction", [this] { TellFriendsItemClick(); });
    m_actions.OnTriggered("HelpWebSiteAction", [this] { WebSiteItemClick(); });
}

const QStringList& ProfileController::ProfileNames() const {
    return m_menus->Names();
}

// The default profile's name is passed only when InitComprParams is nonzero. With 0, an empty name
// is passed and no item is shown bold.
void ProfileController::RebuildProfileMenus() {
    const Preferences& prefs = m_host.Prefs();
    m_menus->Rebuild(m_host.ProfilesFolder(), prefs.InitComprParams != 0 ? prefs.NameDefProfile : QString());
}

// The tag is the 1-based position in the names read last. A tag of 0, or one beyond a list that
// has since shrunk, is ignored. Example: with names {"Web", "Print"}, tag 2 opens the profiles
// folder's "Print.jcp".
void ProfileController::LoadProfileMenuItemClick(int tag) {
    if (tag < 1 || tag > ProfileNames().size())
        return;
    const QString name = ProfileNames()[tag - 1];
    const QString file = m_host.ProfilesFolder() + name + ".jcp";
    if (!QFileInfo::exists(file))
        return; // deleted since the menu was built
    // With preference 1, picking a profile from the menu also makes it the default profile, its
    // name cut to 64 characters.
    if (m_host.Prefs().InitComprParams == 1)
        m_host.Prefs().NameDefProfile = name.left(64);
    LoadProfileFile(file);
}

// Does nothing without an active image or when the file is missing. A failed load shows the text
// the document reports. A successful one makes the main window re-read its controls from the
// image.
void ProfileController::LoadProfileFile(const QString& fileName) {
    TImageForm* a = m_host.ActiveImage();
    if (!a || !QFileInfo::exists(fileName))
        return;
    QString error;
    if (!a->Document().LoadProfile(fileName, error)) {
        m_dialogs.Warning(&m_host, error);
        return;
    }
    m_host.UpdateFromActiveImage(a, 0);
}

void ProfileController::FileLoadProfileActionExecute() {
    if (!m_host.ActiveImage())
        return;
    const QString file = m_dialogs.OpenProfileName(&m_host, m_host.ProfilesFolder());
    if (!file.isEmpty())
        LoadProfileFile(file);
}

// The profile is filled from the active image's engine, and the dialog may change it in place. The
// image is returned only when the dialog was confirmed, so callers read nullptr as either no image
// or cancelled.
TImageForm* ProfileController::ProfileFromDialog(TJPEGProfile& profile) {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return nullptr;
    profile = a->Document().Engine().GetProfile();
    return m_dialogs.EditProfile(&m_host, profile, m_store) ? a : nullptr;
}

void ProfileController::FileSaveProfileActionExecute() {
    TJPEGProfile profile;
    TImageForm* a = ProfileFromDialog(profile);
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // The save dialog suggests the profile's own name.
    const QString file =
        m_dialogs.SaveProfileName(&m_host, m_host.ProfilesFolder(), QString::fromStdString(profile.ProfileName));
    if (file.isEmpty())
        return;
    // The edited profile goes into the document before saving because SaveProfileText takes only a
    // file name and writes what the engine holds.
    doc.SetProfile(profile);
    try {
        doc.Engine().SaveProfileText(file.toStdString());
    } catch (const std::exception& e) {
        m_dialogs.Warning(&m_host, QString::fromStdString(e.what()));
        return;
    }
    // Rebuilding lets a newly created file show in both menus.
    RebuildProfileMenus();
}

void ProfileController::EditProfileActionExecute() {
    TJPEGProfile profile;
    TImageForm* a = ProfileFromDialog(profile);
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // The change counter is compared before and after, so the window refreshes only when
    // SetProfile actually changed something.
    const int changes = doc.ChangeCounter();
    doc.SetProfile(profile);
    if (doc.ChangeCounter() != changes)
        m_host.UpdateFromActiveImage(a, 0);
}

void ProfileController::OptPrefsActionExecute() {
    RebuildProfileMenus(); // the dialog lists the folder as it is now
    // The dialog works on a copy, so cancelling leaves the preferences untouched. A confirmed copy
    // replaces them and is saved together with the batch options.
    Preferences edited = m_host.Prefs();
    if (!m_dialogs.EditPreferences(&m_host, edited, ProfileNames()))
        return;
    Preferences& prefs = m_host.Prefs();
    prefs = edited;
    SavePreferences(m_store, prefs, m_host.BatchOptions());
    // Rebuilding again moves the bold mark to a newly chosen default profile.
    if (!prefs.NameDefProfile.isEmpty())
        RebuildProfileMenus();
    // The open images take the target search's limits and the record their tools read.
    for (TImageForm* form : m_host.ImageWindows()) {
        // Each open image's engine takes the ratio search's pass limit and tolerance.
        EngineSettings& s = form->Document().Engine().Settings();
        s.MaxPasses = prefs.ComprRatioMaxNumAppr;
        s.Tolerance = prefs.ComprRatioMaxDiff;
        form->Document().Prefs() = prefs;
    }
    m_host.ApplyToolbarLook();
}

void ProfileController::ApplyDefaultParameters(TImageForm& form) {
    ImageDocument& doc = form.Document();
    const int choice = m_host.Prefs().InitComprParams;
    // A window still loading, or compressing, gets them when it is idle (it notifies again then).
    if (doc.InitialParams || m_host.CommonProfileOn() || choice < 1 || choice > 4 || doc.New() || doc.Busy() ||
        form.Closing())
        return;
    doc.InitialParams = true; // once, even when the profile cannot be read
    if (choice == 3 || choice == 4) {
        // Lossless needs JPEG data that has not been modified; otherwise the quantisation of the
        // source is the nearest the image allows.
        doc.SetCompressionMode(choice == 4 && doc.LosslessAllowed() ? 2 : 1);
        return;
    }
    // If the file cannot be read, a warning appears and the image stays as it was; InitialParams
    // stays set, so the load is not tried again.
    const QString file = m_host.ProfilesFolder() + m_host.Prefs().NameDefProfile + ".jcp";
    try {
        doc.Engine().LoadProfileText(file.toStdString());
    } catch (const std::exception& e) {
        m_dialogs.Warning(&m_host, QString::fromStdString(e.what()));
        return;
    }
    // The document takes the engine's loaded values into its own units and is then marked changed.
    doc.PullUnits();
    doc.MarkChanged(true);
}

// --- help ---------------------------------------------------------------------------------------

void ProfileController::HelpContentsActionExecute() {
    HelpWindow::ShowTopic(kContentsTopic);
}

void ProfileController::GettingStartedItemClick() {
    HelpWindow::ShowTopic(kGettingStartedTopic);
}

void ProfileController::SupportItemClick() {
    OpenConfiguredAddress("SupportAddress", "mailto:support@vantorel.example");
}

void ProfileController::FeedbackItemClick() {
    OpenConfiguredAddress("FeedbackAddress", "mailto:feedback@vantorel.example");
}

void ProfileController::TellFriendsItemClick() {
    OpenConfiguredAddress("TellFriendsAddress", "https://vantorel.example/tell-a-friend.htm");
}

void ProfileController::WebSiteItemClick() {
    OpenConfiguredAddress("WebSiteAddress", "https://vantorel.example");
}

// The address is the settings value, or the fallback when the setting is absent, trimmed. Its
// scheme is compared in lower case, and only http, https and mailto are passed on. For example,
// "HTTPS:..." passes, while "file:..." or a bare word with an empty scheme gets a warning naming
// both the address and the key.
void ProfileController::OpenConfiguredAddress(const char* key, const char* fallback) {
    const QString address = m_store.ReadText(key, fallback).trimmed();
    const QString scheme = QUrl(address).scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        m_dialogs.Warning(
            &m_host,
            QString("The address %1 (settings value \"%2\") is not a web or e-mail address.").arg(address, key));
        return;
    }
    // A second warning covers the case where the system finds nothing to open an address of the
    // accepted kind.
    if (!m_dialogs.OpenAddress(address))
        m_dialogs.Warning(&m_host, "Nothing on this computer could open " + address +
                                       ": no web browser or e-mail program is set up.");
}

// --- metadata and comments ------------------------------------------------------------------------

void ProfileController::OptMetadataActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    // This is a reference into the engine's settings, so assigning to it changes the image
    // directly; the dialog edits the local copy instead.
    std::int32_t& current = doc.Engine().Settings().KeepJPEGDataMask;
    int mask = current;
    bool makeDefault = false;
    if (!m_dialogs.EditMetadata(&m_host, mask, doc.Engine().HasExif(), m_host.Prefs().KeepMetadataOptions,
                                makeDefault) ||
        mask == current)
        return; // an unchanged mask changes nothing, "Default options" or not
    current = mask;
    if (makeDefault)
        m_host.Prefs().KeepMetadataOptions = mask;
    // Bit 1 drives the keep-EXIF check mark and kKeepCommentsBit drives the comments check mark,
    // so the menu matches the new mask.
    m_actions.SetChecked("OptKeepEXIFAction", mask & (1 << 1));
    m_actions.SetChecked("OptKeepCommAction", mask & kKeepCommentsBit);
    doc.MarkChanged(true);
}

void ProfileController::EditCommentActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    if (!a)
        return;
    ImageDocument& doc = a->Document();
    EngineSettings& s = doc.Engine().Settings();
    QString own = QString::fromStdString(s.Comments);
    bool keep = (s.KeepJPEGDataMask & kKeepCommentsBit) != 0;
    if (!m_dialogs.EditComments(&m_host, own, QString::fromStdString(doc.Engine().SourceComments()), keep))
        return;
    s.Comments = own.toStdString();
    // The dialog's check box sets or clears only the comments bit; the other keep bits stay as
    // they were.
    s.KeepJPEGDataMask = keep ? (s.KeepJPEGDataMask | kKeepCommentsBit) : (s.KeepJPEGDataMask & ~kKeepCommentsBit);
    m_actions.SetChecked("OptKeepCommAction", keep);
    // Recompressed at once, with the new text.
    doc.Stop();
    doc.WaitWhileBusy();
    doc.MarkChanged(true);
    doc.StartJob();
}

void ProfileController::ViewInfoActionExecute() {
    TImageForm* a = m_host.ActiveImage();
    // Checking the action's enabled state makes a call from code behave like the disabled menu
    // command.
    if (!a || !m_actions.Action("ViewInfoAction")->isEnabled())
        return;
    m_dialogs.ShowImageInformation(&m_host, a->Document(), a->SourcePreview());
}

} // namespace vantorel
