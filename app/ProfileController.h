// The main window's profile commands and menus, the default parameters of new images, the
// preferences, the metadata and comment commands, the image information and the help links.
#pragma once

#include <QString>
#include <QStringList>

namespace vantorel {

class ActionTable;
class ProfileMenus;
class SettingsStore;
class TImageForm;
class TMainForm;
class UserDialogs;
struct TJPEGProfile;

// Created by TMainForm, which routes its synchronisation with the active image and the status
// bar's information panel here; main thread only. It lives as long as the main window.
class ProfileController {
public:
    ProfileController(TMainForm& host, const ActionTable& actions, UserDialogs& dialogs, SettingsStore& store);

    // Makes the three profile commands and the profile menus; once, after the main command table.
    void CreateActions();
    // Connects the preferences, metadata, comment, information and help commands; once.
    void ConnectActions();

    // File > Load Profile and the toolbar's Load From drop-down.
    ProfileMenus& Menus() const { return *m_menus; }
    // Reads the profiles folder again into both menus.
    void RebuildProfileMenus();
    // The profiles of the folder as last read (names without ".jcp").
    const QStringList& ProfileNames() const;
    // Loads a profile file onto the active image (a missing file does nothing).
    void LoadProfileFile(const QString& fileName);
    // A new image's compression parameters by the "InitComprParams" preference, given once.
    void ApplyDefaultParameters(TImageForm& form);
    // The active image's information window (nothing while the command is disabled).
    void ViewInfoActionExecute();

private:
    void LoadProfileMenuItemClick(int tag);
    void FileLoadProfileActionExecute();
    void FileSaveProfileActionExecute();
    void EditProfileActionExecute();
    // The profile dialog on the active image's profile: that image when it was confirmed.
    TImageForm* ProfileFromDialog(TJPEGProfile& profile);
    void OptPrefsActionExecute();
    void OptMetadataActionExecute();
    void EditCommentActionExecute();
    void HelpContentsActionExecute();
    void GettingStartedItemClick();
    void SupportItemClick();
    void FeedbackItemClick();
    void TellFriendsItemClick();
    void WebSiteItemClick();
    // Opens one of the program's configured addresses (a settings value with its default); says so
    // when nothing can open it.
    void OpenConfiguredAddress(const char* key, const char* fallback);

    TMainForm& m_host;
    const ActionTable& m_actions;
    UserDialogs& m_dialogs;
    SettingsStore& m_store;
    ProfileMenus* m_menus = nullptr; // a child of the main window
};

} // namespace vantorel
