// The log window of a finished batch: how many files failed, and why.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace vantorel {

// A modal dialog of the main thread; it only shows what it is given.
class TLogForm : public QDialog {
public:
    // `errorCount` of `fileCount` files failed and `processedCount` were done (the rest were skipped
    // or not reached); `errors`: one line each.
    TLogForm(int errorCount, int processedCount, int fileCount, const QStringList& errors, QWidget* parent = nullptr);

    // "N errors encountered during batch processing.\r\nSuccessfully processed M image(s) of K".
    QString CaptionLine() const { return m_caption; }
    // The lines shown, joined with "\n".
    QString Lines() const;

private:
    QString m_caption;
    QPlainTextEdit* m_lines = nullptr;
};

} // namespace vantorel
