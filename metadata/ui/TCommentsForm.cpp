/*
 * Shows the comment to write into the result in an editable box and the source's comments in a
 * read-only box, with a check box whose state recolours the read-only box and is read back by
 * KeepExisting. Callers read OwnComment and KeepExisting once the dialog closes; the help button
 * goes through the optional ShowHelp callback.
 */
#include "TCommentsForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kCommentsHelpTopic = 163;

} // namespace

TCommentsForm::TCommentsForm(const QString& own, const QString& existing, bool keepExisting, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TCommentsForm");
    setWindowTitle("Edit/View text comments");
    auto* column = new QVBoxLayout(this);
    auto* intro =
        new QLabel("You can view and edit text embedded in your JPEG file. Feel free to include your "
                   "signature, comment or copyright notice. This text is normally invisible in a JPEG image.");
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addWidget(new QLabel("Own comment:"));
    m_own = new QPlainTextEdit(own);
    m_own->setObjectName("OwnComment");
    m_own->setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars
    column->addWidget(m_own, 1);
    column->addWidget(new QLabel("Existing comments:"));
    m_existing = new QPlainTextEdit(existing);
    m_existing->setObjectName("ExistingComments");
    m_existing->setReadOnly(true);
    m_existing->setLineWrapMode(QPlainTextEdit::NoWrap);
    column->addWidget(m_existing, 1);
    m_keep = new QCheckBox("Preserve the existing text comments");
    m_keep->setChecked(keepExisting);
    // Toggling only repaints the view; the existing text stays shown either way.
    connect(m_keep, &QCheckBox::toggled, this, [this] { RefreshExisting(); });
    column->addWidget(m_keep);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName(QString("HelpBtn%1").arg(kCommentsHelpTopic));
    // ShowHelp is checked at click time, so it may be set after construction; left empty, the
    // button does nothing.
    connect(help, &QPushButton::clicked, this, [this] {
        if (ShowHelp)
            ShowHelp(kCommentsHelpTopic);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // setChecked ran before the toggled connection, so no signal has coloured the view yet; this
    // call makes the first colour match keepExisting.
    RefreshExisting();
    resize(520, 440);
}

void TCommentsForm::RefreshExisting() {
    // Dropped comments look disabled: the button face instead of the window colour.
    QPalette palette = m_existing->palette();
    palette.setColor(QPalette::Base, this->palette().color(m_keep->isChecked() ? QPalette::Base : QPalette::Button));
    m_existing->setPalette(palette);
}

QString TCommentsForm::OwnComment() const {
    // Lines end in CR LF in the file, as comments written on other systems do.
    QString text = m_own->toPlainText();
    // Each line feed becomes CR LF, so "a\nb" comes back as "a\r\nb"; text without line breaks is
    // unchanged.
    text.replace("\n", "\r\n");
    return text;
}

bool TCommentsForm::KeepExisting() const {
    return m_keep->isChecked();
}

} // namespace vantorel
