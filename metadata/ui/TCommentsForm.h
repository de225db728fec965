// The "Edit/View text comments" dialog: the image's own comment, the source's existing comments
// and whether those are kept in the result.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QPlainTextEdit;

namespace vantorel {

class TCommentsForm : public QDialog {
public:
    TCommentsForm(const QString& own, const QString& existing, bool keepExisting, QWidget* parent = nullptr);
    // After OK (lines end in CR LF).
    QString OwnComment() const;
    bool KeepExisting() const;

    QPlainTextEdit& OwnEdit() const { return *m_own; }
    QPlainTextEdit& ExistingView() const { return *m_existing; }
    QCheckBox& KeepBox() const { return *m_keep; }
    std::function<void(int)> ShowHelp;

private:
    void RefreshExisting();

    QPlainTextEdit* m_own = nullptr;
    QPlainTextEdit* m_existing = nullptr;
    QCheckBox* m_keep = nullptr;
};

} // namespace vantorel
