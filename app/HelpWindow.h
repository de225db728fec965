// The program's help: its pages (built into the program), shown in a window of their own with
// contents, back and search, so that help works without a browser.
#pragma once

#include <QWidget>

class QDialogButtonBox;
class QLineEdit;
class QTextBrowser;
class QToolButton;

namespace vantorel {

// Help topics the program's commands open (the dialogs' Help buttons name their own).
inline constexpr int kGettingStartedTopic = 1;
inline constexpr int kContentsTopic = 2;
inline constexpr int kToolbarsTopic = 90;
inline constexpr int kQuestionsTopic = 146;

// Adds "&Help" to a dialog's buttons, showing `topic`.
void AddHelpButton(QDialogButtonBox& buttons, int topic);

class HelpWindow : public QWidget {
public:
    // The window of this run (made on first use).
    static HelpWindow& Instance();
    // Shows a help topic (its number as the dialogs and commands use it); the contents for an
    // unknown number.
    static void ShowTopic(int topic);
    // Closes the window when it was made and is shown: the program ends with its main window, and a
    // help window left open would keep it running unseen.
    static void CloseIfShown();
    // The anchor of a topic in the help pages ("topic-<n>"), and whether the pages hold it.
    static QString Anchor(int topic);
    static bool HasTopic(int topic);
    // The topic shown last (0 before any).
    int CurrentTopic() const { return m_topic; }
    QTextBrowser& Browser() const { return *m_browser; }
    // Finds the next place of `text` after the cursor, from the top when there is none below.
    bool Find(const QString& text);

private:
    HelpWindow();
    void Show(int topic);

    QTextBrowser* m_browser = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_back = nullptr;
    int m_topic = 0;
};

} // namespace vantorel
