// The "Batch Options" dialog: where the results of a batch go, how they are named, the profile
// applied and the interface mode, on a copy of the batch options record.
#pragma once

#include "TBatchProcOptions.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace vantorel {

// A modal dialog of the main thread. It reads and writes no settings: the record goes in through
// the constructor and comes out through Options() after OK.
class TBatchOptionsForm : public QDialog {
public:
    // `profileNames`: the profiles of `profileFolder` by name (no folder, no extension);
    // `sourceFolder`: the batch's base folder (BatchSrcFolder of the result); `firstFile`: the first
    // source file, checked against its own result name at OK (empty: not checked); `modes`: how many
    // of the four interface modes are offered (0..4).
    TBatchOptionsForm(const TBatchProcOptions& options, const QStringList& profileNames, const QString& profileFolder,
                      const QString& sourceFolder, const QString& firstFile, int modes = 4, QWidget* parent = nullptr);

    // The record as the dialog stands now, built on a fresh record.
    TBatchProcOptions ReadOptions() const;
    // The record taken by the last successful OK (before that, the record given).
    const TBatchProcOptions& Options() const { return m_options; }
    // The OK checks in order; each failing one goes to Warn (or ConfirmOverwrite). True when the
    // dialog may close with OK; the record read is then Options().
    bool CheckOptions();
    // The example result's file name for the fixed source "filename.jpg".
    QString ExampleText() const;
    void accept() override;

    // Questions and choices; each has a working default (message boxes, file dialogs) when empty.
    std::function<void(const QString& text)> Warn;
    // True = Yes.
    std::function<bool(const QString& text)> ConfirmOverwrite;
    // A .jcp file chosen, empty when cancelled.
    std::function<QString()> ChooseProfile;
    // A folder chosen starting at `start`, empty when cancelled.
    std::function<QString(const QString& start)> ChooseFolder;
    // "&Help"; the button is hidden while this is empty.
    std::function<void()> OnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildDestination();
    QWidget* BuildNaming();
    QWidget* BuildProfile(const QStringList& profileNames);
    QWidget* BuildInterface(int modes);
    QWidget* BuildResults();
    void Load(const TBatchProcOptions& options);
    void Connect();
    void Refresh();
    void BrowseFolder();
    void BrowseProfile();
    void FolderActivated(int index);
    void ShowWarning(const QString& text);

    TBatchProcOptions m_options;
    QString m_profileFolder;
    QString m_sourceFolder;
    QString m_firstFile;

    QRadioButton* m_destSource = nullptr;
    QRadioButton* m_destOther = nullptr;
    QRadioButton* m_destWeb = nullptr;
    QComboBox* m_destFolders = nullptr;
    QToolButton* m_destBrowse = nullptr;
    struct NamePart {
        QComboBox* Kind = nullptr;
        QLabel* TextLabel = nullptr;
        QLineEdit* Text = nullptr;
        QLabel* NumberLabel = nullptr;
        QSpinBox* Number = nullptr;
    };
    NamePart m_prefix;
    NamePart m_suffix;
    QCheckBox* m_containsOriginal = nullptr;
    QCheckBox* m_leadZeroes = nullptr;
    QSpinBox* m_leadDigits = nullptr;
    QLabel* m_digitsLabel = nullptr;
    QLabel* m_example = nullptr;
    QComboBox* m_profiles = nullptr;
    QToolButton* m_profileBrowse = nullptr;
    QComboBox* m_modes = nullptr;
    QCheckBox* m_minGain = nullptr;
    QSpinBox* m_minGainPercent = nullptr;
    QCheckBox* m_removeLocation = nullptr;
    QPushButton* m_help = nullptr;
};

} // namespace vantorel
