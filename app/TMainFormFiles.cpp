// Opening, saving and exporting through the main window's commands.
#include "TMainForm.h"

#include "Bitmap24.h"
#include "FileIdentity.h"
#include "InfoCBox.h"
#include "SafeFile.h"
#include "SaveNaming.h"
#include "SettingsStore.h"
#include "SharingProtocol.h"
#include "StatusFigures.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QMdiSubWindow>

namespace vantorel {

void TMainForm::FileOpenActionExecute() {
    // Nothing chosen through the dialog yet (the pictures came from the command line or were
    // dropped): it starts where the picture in front is, not where some other dialog was last.
    if (m_openFolders.InitialDir.isEmpty())
        if (TImageForm* active = ActiveImage(); active && !active->Document().FileName().isEmpty())
            m_openFolders.InitialDir = QFileInfo(active->Document().FileName()).absolutePath();
    const QString name = m_dialogs->OpenFileName(this, m_openFolders);
    if (name.isEmpty())
        return;
    CreateImageWindowFromFile(name, true);
    RememberFolder(m_openFolders, m_saveFolders, name);
}

void TMainForm::EditPasteActionExecute() {
    const QImage picture = QApplication::clipboard()->image();
    if (picture.isNull())
        return;
    CreateImageWindowFromBitmap(ToBitmap24(picture));
}

void TMainForm::WindowDuplActionExecute() {
    if (TImageForm* a = ActiveImage())
        CreateImageWindowFromWindow(*a);
}

void TMainForm::FileSaveActionExecute(TImageForm* sender) {
    TImageForm* w = sender ? sender : ActiveImage();
    if (!w)
        return;
    if (w->Document().OwnFile)
        SaveResult(*w, {});
    else
        FileSaveAsActionExecute(w);
}

void TMainForm::FileSaveAsActionExecute(TImageForm* window) {
    TImageForm* w = window ? window : ActiveImage();
    if (!w)
        return;
    const QString suggested = QFileInfo(w->Document().FileName()).fileName();
    const QString chosen = m_dialogs->SaveFileName(this, m_saveFolders, suggested);
    if (chosen.isEmpty())
        return;
    SaveResult(*w, chosen);
    RememberFolder(m_saveFolders, m_openFolders, chosen);
}

bool TMainForm::SaveResult(TImageForm& window, const QString& name) {
    ImageDocument& doc = window.Document();
    // The result must not change while it is written.
    doc.WaitWhileBusy();
    if (doc.Stopped() &&
        m_dialogs->Question(this, "Current compression parameters are not applied.\nSave the last resulting image ?",
                            false) != kInfoYes)
        return false;
    // "Never above the target" is an upload limit: a result the search could not bring under it is
    // saved only when the user says so.
    const EngineSettings& settings = doc.Engine().Settings();
    if (settings.NeverAboveTarget && doc.Engine().TargetEnabled() && settings.CompressionMode == 0 &&
        settings.Target == TargetKind::kFileSize && doc.ResultSize() > 1024LL * settings.TargetFileSize &&
        m_dialogs->Question(this,
                            "The result (" + FormatFileSize(doc.ResultSize(), true) + ") is above the target of " +
                                QString::number(settings.TargetFileSize) +
                                " Kbytes, which it is never to exceed.\nSave it all the same?",
                            false, true) != kInfoYes)
        return false;
    const QString target = SaveTarget(name, doc.FileName(), doc.SourceIsJpeg());
    if (doc.SourceIsJpeg() && name.isEmpty() && !doc.SavedOnce &&
        m_dialogs->InfoCBox(this,
                            "The source image is about to be replaced by the processed image. The size, quality, or "
                            "other values of the original image may be lost. Would you like to overwrite the source "
                            "image?",
                            "ConfirmOverwrite", 4, 520, 1) == kInfoNo)
        return false;
    const FileIdentity existing = FileIdentity::Of(target);
    const bool ownResult = existing.Valid && existing.Device == doc.SavedDevice && existing.Inode == doc.SavedInode;
    const bool overSource = SameFile(target, doc.FileInfo().FileName);
    if (overSource && !doc.SourceDamage().isEmpty() && !doc.DamageAccepted) {
        if (m_dialogs->Question(this,
                                "The source file " + target + " is damaged (" + doc.SourceDamage() +
                                    "): only part of it could be read, and what was lost is missing from the "
                                    "result.\nReplace the damaged file with the result all the same?",
                                false, true) != kInfoYes)
            return false;
        doc.DamageAccepted = true;
    } else if (existing.Valid && !overSource && !ownResult && name.isEmpty() &&
               m_dialogs->Question(this, "The file " + target + " already exists.\nReplace it with the result?", false,
                                   true) != kInfoYes) {
        // An unrelated file where the result of a picture in another format goes (a.jpg beside a.png).
        return false;
    }
    QString error;
    if (!doc.WriteResult(target, error)) {
        // The window stays open: the user has seen the error and the result is not marked saved.
        m_dialogs->Warning(this, "Cannot save file " + target + "\n" + error);
        return false;
    }
    doc.SavedOnce = true;
    doc.Saved = true;
    const FileIdentity written = FileIdentity::Of(target);
    doc.SavedDevice = written.Device;
    doc.SavedInode = written.Inode;
    if (!name.isEmpty())
        doc.SetFileName(target);
    doc.OwnFile = true;
    window.UpdateCaption();
    if (m_prefs.CloseAfterSaving && !m_inCloseQuestion)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget()))
            sub->close();
    return true;
}

void TMainForm::FileExportBMPActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a)
        return;
    const QString suggested = QFileInfo(a->Document().FileName()).completeBaseName();
    const QString chosen = m_dialogs->ExportFileName(this, m_exportFolders, suggested);
    if (chosen.isEmpty())
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = a->Document().SourceBitmap().save(&buffer, "BMP");
    const QByteArray& bytes = buffer.data();
    WriteConditions conditions;
    conditions.PermissionsOf = a->Document().FileName(); // a private photograph's copy stays private
    const QString error =
        encoded ? WriteFileSafely(chosen, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), conditions)
                : QString("no bitmap");
    m_exportFolders.InitialDir = QFileInfo(chosen).absolutePath();
    if (!error.isEmpty())
        m_dialogs->Warning(this, "Cannot save file " + chosen);
}

void TMainForm::FileSaveToWebActionExecute() {
    TImageForm* a = ActiveImage();
    if (!a || m_batch->InteractiveOn())
        return;
    ImageDocument& doc = a->Document();
    // The result must not change while it is sent.
    doc.WaitWhileBusy();
    if (doc.ResultSize() <= 0)
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        doc.Engine().SaveToStream(buffer);
    } catch (const std::exception& error) {
        m_dialogs->Warning(this, QString("Cannot create a temporary file\n") + error.what());
        return;
    }
    QString sharingId = m_prefs.SharingUserID;
    m_dialogs->SaveToWeb(this, ServiceAddresses::FromSettings(m_store), buffer.data(), sharingId,
                         m_prefs.UploadTimeout);
    // An ID entered, or the new account of a first upload, is kept.
    if (!sharingId.isEmpty() && sharingId != m_prefs.SharingUserID) {
        m_prefs.SharingUserID = sharingId.left(8);
        SavePreferences(m_store, m_prefs, m_batch->Options());
    }
}

bool TMainForm::ImageMayClose(TImageForm& form) {
    ImageDocument& doc = form.Document();
    if (!m_prefs.WarnToSave || doc.Saved)
        return true;
    // Each view by its own rule: the compression view has a result not saved; the correction view
    // has a recorded correction not applied yet.
    if (doc.CorrectionView() == 1 ? !doc.Engine().Modifications().HasUnapplied()
                                  : doc.ResultSize() == 0 || doc.Stopped())
        return true;
    const int answer = m_dialogs->Question(this,
                                           "Current compression settings have been applied\nto the source image (" +
                                               QFileInfo(doc.FileName()).fileName() + ")\n\nSave the result image ?",
                                           true);
    if (answer == kInfoCancel)
        return false;
    if (answer == kInfoYes) {
        m_inCloseQuestion = true; // the window is closing already
        FileSaveActionExecute(&form);
        m_inCloseQuestion = false;
        return doc.Saved;
    }
    return true;
}

} // namespace vantorel
