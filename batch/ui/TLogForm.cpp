// The log window of a finished batch.
#include "TLogForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

// m_caption keeps its "\r\n", while the label below drops the '\r' so that it shows a single line
// break.
TLogForm::TLogForm(int errorCount, int processedCount, int fileCount, const QStringList& errors, QWidget* parent)
    : QDialog(parent),
      m_caption(QString::asprintf("%d errors encountered during batch processing.\r\nSuccessfully processed %d "
                                  "image(s) of %d",
                                  errorCount, processedCount, fileCount)) {
    setObjectName("TLogForm");
    setWindowTitle("Vantorel");
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(QString(m_caption).remove('\r'));
    caption->setObjectName("LogCaption");
    caption->setTextFormat(Qt::PlainText);
    column->addWidget(caption);
    m_lines = new QPlainTextEdit;
    m_lines->setObjectName("LogLines");
    m_lines->setReadOnly(true);
    // Without wrapping, each error stays on one line; the scroll bars are always shown.
    m_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The error strings are joined with '\n', one error per line, and Lines() returns that same
    // joined text.
    m_lines->setPlainText(errors.join('\n'));
    column->addWidget(m_lines, 1);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    resize(560, 320);
}

QString TLogForm::Lines() const {
    return m_lines->toPlainText();
}

} // namespace vantorel
