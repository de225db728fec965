// The open and save dialogs' information panel: the recent folders, what the selected picture file
// is (size, format, compression, date) and a preview that fades in, with a menu of display options.
#pragma once

#include "ImageInfoTexts.h"
#include "PictureLoader.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QFileDialog;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace vantorel {

class TImageInfoForm : public QWidget {
public:
    static constexpr QSize kPreviewSize{160, 174};

    // `options`: the option bits (changed through the panel's menu and check box); `recent`: the
    // dialog's recent folders, most recent first.
    TImageInfoForm(int& options, const QStringList& recent, QWidget* parent = nullptr);
    // Puts the panel into a (non-native) file dialog and follows its selection.
    void Attach(QFileDialog& dialog);
    // The selection became `fileName`: reads the file's record and its preview.
    void ShowFile(const QString& fileName);

    const ImageFileInfo& Record() const { return m_info; }
    // The value shown for a label ("Format:", ...); empty when that line is off.
    QString ValueOf(const QString& labelStart) const;
    bool RatioShown() const;
    // The picture the preview box shows now (during the fade: the blend).
    const QImage& PreviewShown() const { return m_shown; }
    QMenu& Menu() const { return *m_menu; }
    QListWidget& RecentList() const { return *m_recent; }
    // The last blend step has been shown.
    bool Blending() const;

    // The open dialog in multiple-selection mode: the "Select all files:" row. "Select" closes the
    // dialog asking for every file of its folder that its filter matches (with the subfolders when
    // ticked); it is enabled while one of the two boxes is ticked.
    void EnableSelectAll();
    bool SelectAllPressed() const { return m_selectAllPressed; }
    bool SelectAllSubfolders() const;
    QCheckBox& FromFolderBox() const { return *m_fromFolder; }
    QCheckBox& FromSubfoldersBox() const { return *m_fromSubfolders; }
    QPushButton& SelectButton() const { return *m_select; }
    // The files "Select" stands for: those of `folder` (and its subfolders) that the dialog's name
    // filter ("Description (*.a *.b)") matches.
    static QStringList FilesOfFilter(const QString& folder, const QString& nameFilter, bool subfolders);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RefreshTexts();
    void RefreshPreview();
    void BlendStep();
    void SetOption(int bit, bool on);

    int& m_options;
    ImageFileInfo m_info;
    QImage m_picture;  // the loaded picture (or its reduced preview)
    QImage m_shown;    // what the box shows
    QImage m_previous; // what it showed before the new preview
    QImage m_target;   // the new preview
    int m_weight = 0;
    QTimer* m_fade = nullptr;
    QFileDialog* m_dialog = nullptr;

    QListWidget* m_recent = nullptr;
    std::array<QLabel*, 8> m_labels{};
    std::array<QLabel*, 8> m_values{};
    QLabel* m_preview = nullptr;
    QCheckBox* m_showPreview = nullptr;
    QMenu* m_menu = nullptr;
    QCheckBox* m_fromFolder = nullptr;
    QCheckBox* m_fromSubfolders = nullptr;
    QPushButton* m_select = nullptr;
    bool m_selectAllPressed = false;
};

} // namespace vantorel
