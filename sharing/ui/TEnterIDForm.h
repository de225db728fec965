// The "Photo Sharing ID" dialog: the user's sharing ID, typed or pasted as a control-page address.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace vantorel {

// A modal dialog of the main thread; it reads and writes no settings. After exec() returns
// Accepted, Id() is an 8-character lower-case sharing ID.
class TEnterIDForm : public QDialog {
public:
    explicit TEnterIDForm(QWidget* parent = nullptr);

    // The OK rule: ParseSharingID of the edit (blanks around it ignored). An empty result goes to
    // Warn as "Invalid ID / URL entered." and returns false (the dialog stays open); otherwise the
    // ID is taken and true is returned. accept() closes the dialog only when this returns true.
    bool TryAccept();
    void accept() override;
    // The parsed ID after a successful OK; empty before.
    QString Id() const { return m_id; }

    // Shows a warning; empty: a warning message box captioned "Vantorel", as plain text.
    std::function<void(const QString& text)> Warn;

private:
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_id;
};

} // namespace vantorel
