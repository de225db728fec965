/*
 * Shows a modal message box with an icon, wrapped plain text, a row of buttons and a "Don't show
 * this message again" check, unless IsSilenced reports the setting named by valueName, in which
 * case kInfoSuppressed comes back without any box. The pressed button's code is returned, and any
 * other way of closing the box counts as Cancel. After the box closes, the check's state is
 * written through SetSilenced under the same valueName that IsSilenced reads on entry.
 */
#include "InfoCBox.h"

#include "Preferences.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vantorel {

int ShowInfoCBox(QWidget* owner, const QString& text, SettingsStore& store, int textOffset, int width, int buttons,
                 int icon, const QString& valueName) {
    if (IsSilenced(store, valueName))
        return kInfoSuppressed;
    QDialog box(owner);
    box.setObjectName("TInfoCBoxForm");
    box.setWindowTitle("Vantorel");
    auto* column = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel;
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion,
                                              QStyle::SP_MessageBoxWarning};
    // Icon 1 picks the question pixmap, 4 the warning one, and any other value the information
    // one; for example, icon 3 maps to index 0.
    const int iconIndex = icon == 1 ? 1 : icon == 4 ? 2 : 0;
    picture->setPixmap(box.style()->standardIcon(pixmaps[iconIndex]).pixmap(32, 32));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // names in the text are never read as markup
    label->setWordWrap(true);
    // A positive offset pads above the text and a negative one below it: -6 gives a top margin of
    // 0 and a bottom margin of 6.
    if (textOffset != 0)
        label->setContentsMargins(0, std::max(0, textOffset), 0, std::max(0, -textOffset));
    row->addWidget(label, 1);
    column->addLayout(row);
    auto* check = new QCheckBox("  Don't show this message again");
    column->addWidget(check);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    const auto add = [&](const QString& caption, int result) {
        auto* button = new QPushButton(caption);
        // Each button closes the dialog with its own code, which exec() then returns.
        QObject::connect(button, &QPushButton::clicked, &box, [&box, result] { box.done(result); });
        buttonRow->addWidget(button);
        return button;
    };
    // 1 gives OK and Cancel, 3 Yes, No and Cancel, 4 Yes and No, and any other value a lone OK; in
    // each case the first button is the default.
    switch (buttons) {
    case 1:
        add("&OK", kInfoOk)->setDefault(true);
        add("&Cancel", kInfoCancel);
        break;
    case 3:
        add("&Yes", kInfoYes)->setDefault(true);
        add("&No", kInfoNo);
        add("&Cancel", kInfoCancel);
        break;
    case 4:
        add("&Yes", kInfoYes)->setDefault(true);
        add("&No", kInfoNo);
        break;
    default:
        add("&OK", kInfoOk)->setDefault(true);
        break;
    }
    buttonRow->addStretch();
    column->addLayout(buttonRow);
    if (width != 0) {
        const double points = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 8;
        // The width grows by 12 percent per point above 8: a width of 300 with a 10-point font
        // gives 300 + lround(300 * 2 * 0.12) = 372. A smaller font narrows it, and a font with no
        // point size counts as 8.
        int boxWidth = width + static_cast<int>(std::lround(width * (points - 8) * 0.12));
        // The text's own line breaks are its layout: a font wider than the one the width was made
        // for widens the box until its longest line fits, rather than breaking a word off alone.
        int longest = 0;
        for (const QString& line : text.split('\n'))
            longest = std::max(longest, label->fontMetrics().horizontalAdvance(line));
        const QMargins margins = column->contentsMargins();
        const int around = margins.left() + margins.right() + picture->sizeHint().width() + row->spacing() + 4;
        // The fitted width is capped at 1000 pixels but never pulls the scaled width down.
        boxWidth = std::max(boxWidth, std::min(longest + around, 1000));
        box.setFixedWidth(boxWidth);
    }
    int result = box.exec();
    // Escape or the title bar's close gives Rejected, which is reported as Cancel.
    if (result == QDialog::Rejected)
        result = kInfoCancel;
    // The check is stored even when the box was cancelled.
    SetSilenced(store, valueName, check->isChecked());
    return result;
}

} // namespace vantorel
