// The "Photo Sharing ID" dialog.
#include "TEnterIDForm.h"

#include "SharingProtocol.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

// Builds the explanation text, the "ID/URL:" row and an OK/Cancel box. OK starts disabled and is
// enabled whenever the edit holds any text, blanks included.
TEnterIDForm::TEnterIDForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TEnterIDForm");
    setWindowTitle("Photo Sharing ID");
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel("Please enter your Photo Sharing ID, or the URL of your control page on Kestrelwick's "
                            "Photo Sharing service. You can open your control page in your Internet browser, then "
                            "copy/paste its URL (address).");
    text->setObjectName("ExplanationLabel");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel("ID/URL:");
    m_edit = new QLineEdit;
    m_edit->setObjectName("IdEdit");
    label->setBuddy(m_edit);
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    column->addLayout(row);

    auto* buttons = new QDialogButtonBox;
    m_ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    m_ok->setObjectName("OkButton");
    m_ok->setDefault(true);
    m_ok->setEnabled(false);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    // QDialog::accept is virtual, so this connection runs the overridden accept() below. Pressing
    // OK or Enter therefore always passes through TryAccept.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& now) { m_ok->setEnabled(!now.isEmpty()); });
    column->addWidget(buttons);
    // A width of 420 with the height the layout asks for, so the wrapped explanation decides how
    // tall the dialog is.
    resize(420, sizeHint().height());
}

bool TEnterIDForm::TryAccept() {
    // Blanks around a pasted address are dropped before parsing, so " abc " is parsed as "abc".
    const QString id = ParseSharingID(m_edit->text().trimmed());
    if (id.isEmpty()) {
        const QString text = "Invalid ID / URL entered.";
        if (Warn) {
            Warn(text);
        } else {
            // A local modal box on top of this dialog. The dialog stays open behind it.
            QMessageBox box(QMessageBox::Warning, "Vantorel", text, QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
        return false;
    }
    // Set only on success, so a failed attempt never replaces an earlier accepted ID.
    m_id = id;
    return true;
}

void TEnterIDForm::accept() {
    if (TryAccept())
        QDialog::accept();
}

} // namespace vantorel
