/*
 * Builds a side panel for a non-native file dialog: recent folders, eight label and value rows
 * about the selected file, a preview box and a context menu of display options. Attach routes the
 * dialog's selection into ShowFile, which reads the record and picture that RefreshTexts and
 * RefreshPreview draw from. The option bits are the caller's int, held by reference, so every menu
 * or box choice changes the caller's value through SetOption. A new preview fades in from the old
 * one, one BlendStep per tick of a 30 ms timer.
 */
#include "TImageInfoForm.h"

#include "FileCollection.h"
#include "HelpWindow.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vantorel {

namespace {

constexpr int kFileDialogHelpTopic = 139;

} // namespace

TImageInfoForm::TImageInfoForm(int& options, const QStringList& recent, QWidget* parent)
    : QWidget(parent), m_options(options) {
    setObjectName("TImageInfoForm");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 0, 0);
    column->addWidget(new QLabel("Recent Directories:"));
    m_recent = new QListWidget;
    m_recent->setObjectName("RecentDirs");
    m_recent->setMaximumHeight(90);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    // Empty entries are skipped; the first remaining folder is selected, and an empty list selects
    // nothing.
    for (const QString& dir : recent)
        if (!dir.isEmpty())
            new QListWidgetItem(folder, dir, m_recent);
    if (m_recent->count() > 0)
        m_recent->setCurrentRow(0);
    // Both activation and a single click move the dialog to that folder; before Attach there is no
    // dialog and the click does nothing.
    connect(m_recent, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (m_dialog)
            m_dialog->setDirectory(item->text());
    });
    connect(m_recent, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_dialog)
            m_dialog->setDirectory(item->text());
    });
    column->addWidget(m_recent);

    auto* group = new QGroupBox(" Image Information ");
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i] = new QLabel;
        m_values[i] = new QLabel;
        m_values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(m_labels[i], static_cast<int>(i), 0);
        grid->addWidget(m_values[i], static_cast<int>(i), 1);
    }
    m_preview = new QLabel;
    m_preview->setObjectName("PreviewBox");
    m_preview->setFixedSize(kPreviewSize);
    m_preview->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(m_preview, 0, 2, static_cast<int>(m_labels.size()), 1, Qt::AlignTop);
    column->addWidget(group);
    m_showPreview = new QCheckBox("Show Image Preview   >>");
    m_showPreview->setObjectName("ShowPreviewBox");
    // SetOption resets the state after each click, so the user's click never leaves the box fully
    // checked.
    m_showPreview->setTristate(true);
    m_showPreview->setCheckState((m_options & kInfoHidePreview) ? Qt::Unchecked : Qt::PartiallyChecked);
    // Two states only: grayed while the preview shows, clear while it is hidden.
    connect(m_showPreview, &QCheckBox::clicked, this,
            [this] { SetOption(kInfoHidePreview, !(m_options & kInfoHidePreview)); });
    column->addWidget(m_showPreview);
    column->addStretch(1);

    m_fade = new QTimer(this);
    // From weight 100, steps of 7 give frames at 93, 86, … 2; the fifteenth step, at -5, shows the
    // new preview alone, about 420 ms after the change.
    m_fade->setInterval(30);
    connect(m_fade, &QTimer::timeout, this, [this] { BlendStep(); });

    m_menu = new QMenu(this);
    // The accept call is queued, so it runs after the menu's exec has returned.
    QAction* open = m_menu->addAction("&Open", this, [this] {
        // As the dialog's own confirm button does.
        if (m_dialog)
            QMetaObject::invokeMethod(m_dialog, "accept", Qt::QueuedConnection);
    });
    open->setObjectName("InfoOpenItem");
    m_menu->setDefaultAction(open);
    QAction* show = m_menu->addAction("&Show Image Preview", this,
                                      [this] { SetOption(kInfoHidePreview, !(m_options & kInfoHidePreview)); });
    show->setCheckable(true);
    QAction* smooth = m_menu->addAction("Smooth Image &Appearing", this,
                                        [this] { SetOption(kInfoNoBlending, !(m_options & kInfoNoBlending)); });
    smooth->setCheckable(true);
    QMenu* units = m_menu->addMenu("&File Size Units");
    QAction* bytes = units->addAction("&Bytes", this, [this] { SetOption(kInfoKilobytes, false); });
    QAction* kbytes = units->addAction("&KBytes", this, [this] { SetOption(kInfoKilobytes, true); });
    units->addSeparator();
    // Choosing a download time sets its bit and clears the other; choosing a checked one clears it.
    QAction* dt28 = units->addAction("Download Time at &28.8 Kbit", this, [this] {
        const bool on = !(m_options & kInfoTime28);
        // Clearing both bits before setting one keeps the two download times exclusive: with 28.8
        // on, choosing 56 gives 56 alone; choosing 28.8 again leaves neither.
        m_options &= ~(kInfoTime28 | kInfoTime56);
        SetOption(kInfoTime28, on);
    });
    QAction* dt56 = units->addAction("Download Time at &56 KBit", this, [this] {
        const bool on = !(m_options & kInfoTime56);
        m_options &= ~(kInfoTime28 | kInfoTime56);
        SetOption(kInfoTime56, on);
    });
    QMenu* ratio = m_menu->addMenu("&Compression Ratio Units");
    QAction* sizes =
        ratio->addAction("&Compressed / Uncompressed Size", this, [this] { SetOption(kInfoBitsPerPixel, false); });
    QAction* bits = ratio->addAction("&Bits per Pixel", this, [this] { SetOption(kInfoBitsPerPixel, true); });
    for (QAction* a : {bytes, kbytes, dt28, dt56, sizes, bits})
        a->setCheckable(true);
    m_menu->addSeparator();
    m_menu->addAction("&Help", this, [] { HelpWindow::ShowTopic(kFileDialogHelpTopic); });
    // The checks are read from the bits each time the menu opens, since the caller's int can
    // change elsewhere; Open is enabled without a dialog, in save mode, or for a known format.
    connect(m_menu, &QMenu::aboutToShow, this, [=, this] {
        if (m_dialog)
            open->setText(m_dialog->labelText(QFileDialog::Accept));
        open->setEnabled(!m_dialog || m_dialog->acceptMode() == QFileDialog::AcceptSave || m_info.KnownFormat);
        show->setChecked(!(m_options & kInfoHidePreview));
        smooth->setChecked(!(m_options & kInfoNoBlending));
        bytes->setChecked(!(m_options & kInfoKilobytes));
        kbytes->setChecked(m_options & kInfoKilobytes);
        dt28->setChecked(m_options & kInfoTime28);
        dt56->setChecked(m_options & kInfoTime56);
        sizes->setChecked(!(m_options & kInfoBitsPerPixel));
        bits->setChecked(m_options & kInfoBitsPerPixel);
    });

    RefreshTexts();
    RefreshPreview();
}

void TImageInfoForm::Attach(QFileDialog& dialog) {
    m_dialog = &dialog;
    // A native dialog has no Qt layout to take the panel, so the option is forced off.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The panel goes into a new column on the right spanning all existing rows; with any other
    // layout it is not placed.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(this, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(&dialog, &QFileDialog::currentChanged, this, [this](const QString& name) { ShowFile(name); });
    // Room for the file list beside the panel.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(1000, 560)));
}

void TImageInfoForm::ShowFile(const QString& fileName) {
    const QFileInfo file(fileName);
    // Clearing first means a folder, an unreadable file or a failed read shows the name alone,
    // never the previous file's data.
    m_picture = QImage();
    m_info = ImageFileInfo{};
    m_info.FileName = fileName;
    if (file.isFile() && file.isReadable()) {
        try {
            // A hidden preview is not decoded; showing it later makes SetOption read the file
            // again.
            const bool preview = !(m_options & kInfoHidePreview);
            m_picture = LoadPictureWithInfo(fileName, preview, m_info, kPreviewSize.height(), kPreviewSize.width());
            // For a format the loader does not know, the size and dates are kept and everything
            // else, picture included, is dropped.
            if (!m_info.KnownFormat) {
                // Only what the file system says.
                const ImageFileInfo read = m_info;
                m_picture = QImage();
                m_info = ImageFileInfo{};
                m_info.FileName = fileName;
                m_info.FileSize = read.FileSize;
                m_info.Created = read.Created;
                m_info.LastWritten = read.LastWritten;
            }
        } catch (const std::exception&) {
            // Any exception leaves only the name, and the panel redraws as for an unreadable file.
            m_picture = QImage();
            m_info = ImageFileInfo{};
            m_info.FileName = fileName;
        }
    }
    RefreshTexts();
    RefreshPreview();
}

QString TImageInfoForm::ValueOf(const QString& labelStart) const {
    // The first row whose label begins with labelStart wins; no match gives an empty string.
    for (std::size_t i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->text().startsWith(labelStart))
            return m_values[i]->text();
    return {};
}

bool TImageInfoForm::RatioShown() const {
    for (std::size_t i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->text().startsWith("Compression Ratio"))
            return !m_labels[i]->isHidden();
    return false;
}

bool TImageInfoForm::Blending() const {
    return m_fade->isActive();
}

void TImageInfoForm::RefreshTexts() {
    const std::vector<ImageInfoLine> lines = ImageInfoLines(m_info, m_options);
    // Rows are filled up to the shorter of eight and the number of lines; Enabled grays a row,
    // Visible hides it.
    for (std::size_t i = 0; i < m_labels.size() && i < lines.size(); ++i) {
        m_labels[i]->setText(lines[i].Label);
        m_values[i]->setText(lines[i].Value);
        m_labels[i]->setEnabled(lines[i].Enabled);
        m_values[i]->setEnabled(lines[i].Enabled);
        m_labels[i]->setVisible(lines[i].Visible);
        m_values[i]->setVisible(lines[i].Visible);
    }
}

void TImageInfoForm::RefreshPreview() {
    QImage box(kPreviewSize, QImage::Format_RGB32);
    // The box is opaque RGB32 on the button colour, so every preview and every blend has the same
    // size and byte layout.
    box.fill(palette().color(QPalette::Button));
    {
        QPainter painter(&box);
        if (m_picture.isNull() || (m_options & kInfoHidePreview)) {
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(box.rect(), Qt::AlignCenter, "(None)");
        } else {
            QSize size = m_picture.size();
            // Pictures larger than 160 × 174, and reduced previews of any size, are scaled to fit.
            // An 80 × 60 picture sits unscaled at (40, 57); as a reduced preview it fills 160 ×
            // 120 at (0, 27).
            if (size.width() > box.width() || size.height() > box.height() || m_info.ReducedPreview)
                size.scale(box.size(), Qt::KeepAspectRatio);
            const QRect place(QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(place, m_picture);
        }
    }
    // The fade starts from what is on screen, mid-blend included; on the first call old and new
    // are the same box.
    m_previous = m_shown.isNull() ? box : m_shown;
    m_target = box;
    m_weight = 100;
    m_fade->stop();
    // The first step runs at once, so the box changes without waiting a tick; the timer starts
    // only if that step did not end the fade.
    BlendStep();
    if (m_weight > 0)
        m_fade->start();
}

void TImageInfoForm::BlendStep() {
    m_weight -= 7;
    // Blending turned off or a size mismatch ends the fade at once, as reaching weight zero does.
    if ((m_options & kInfoNoBlending) || m_weight <= 0 || m_previous.size() != m_target.size()) {
        m_weight = 0;
        m_fade->stop();
        m_shown = m_target;
    } else {
        // new + (previous - new) * weight / 100, byte by byte.
        m_shown = m_target.copy();
        const int w = m_weight;
        for (int y = 0; y < m_shown.height(); ++y) {
            uchar* out = m_shown.scanLine(y);
            const uchar* before = m_previous.constScanLine(y);
            for (int x = 0; x < m_shown.bytesPerLine(); ++x)
                out[x] = static_cast<uchar>(out[x] + std::lround((before[x] - out[x]) * w / 100.0));
        }
    }
    m_preview->setPixmap(QPixmap::fromImage(m_shown));
}

void TImageInfoForm::SetOption(int bit, bool on) {
    m_options = on ? (m_options | bit) : (m_options & ~bit);
    if (bit == kInfoHidePreview) {
        // The check box follows the bit whether the change came from the box or from the menu.
        const QSignalBlocker block(m_showPreview);
        m_showPreview->setCheckState(on ? Qt::Unchecked : Qt::PartiallyChecked);
        // A preview not read before is read now.
        if (!on && m_picture.isNull() && !m_info.FileName.isEmpty())
            ShowFile(m_info.FileName);
        else
            RefreshPreview();
        return;
    }
    RefreshTexts();
}

void TImageInfoForm::contextMenuEvent(QContextMenuEvent* event) {
    m_menu->exec(event->globalPos());
}

void TImageInfoForm::EnableSelectAll() {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Select all files:"));
    m_fromFolder = new QCheckBox("from this folder;");
    m_fromSubfolders = new QCheckBox("from subfolders");
    m_select = new QPushButton("Select");
    m_select->setObjectName("SelectAllBtn");
    m_select->setEnabled(false);
    row->addWidget(m_fromFolder);
    row->addWidget(m_fromSubfolders);
    row->addStretch(1);
    row->addWidget(m_select);
    // Index 2 puts the row after the label and recent list, above the information group.
    static_cast<QVBoxLayout*>(layout())->insertLayout(2, row);
    for (QCheckBox* box : {m_fromFolder, m_fromSubfolders})
        connect(box, &QCheckBox::toggled, this,
                [this] { m_select->setEnabled(m_fromFolder->isChecked() || m_fromSubfolders->isChecked()); });
    connect(m_select, &QPushButton::clicked, this, [this] {
        m_selectAllPressed = true;
        if (m_dialog)
            static_cast<QDialog*>(m_dialog)->done(QDialog::Accepted); // past the dialog's own checks
    });
}

bool TImageInfoForm::SelectAllSubfolders() const {
    return m_fromSubfolders && m_fromSubfolders->isChecked();
}

QStringList TImageInfoForm::FilesOfFilter(const QString& folder, const QString& nameFilter, bool subfolders) {
    // "Description (*.a *.b)": the masks are in the last parentheses.
    const int open = static_cast<int>(nameFilter.lastIndexOf('('));
    const int close = static_cast<int>(nameFilter.lastIndexOf(')'));
    // For "JPEG files (*.jpg *.jpeg)" the collector gets "JPEG files|*.jpg;*.jpeg"; without a
    // matching pair of parentheses the masks are "*.*", and with no opening one the description is
    // empty.
    const QString masks = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : QString("*.*");
    QStringList files;
    CollectFilesByFilter(files, folder,
                         nameFilter.left(std::max(open, 0)).trimmed() + "|" +
                             masks.split(' ', Qt::SkipEmptyParts).join(';'),
                         subfolders, 1);
    files.removeDuplicates(); // a file that two masks match (*.jpg and *.JPG) is listed once
    return files;
}

} // namespace vantorel
