/*
 * Keeps one help window for the run, made on first use and reached through a guarded pointer,
 * showing the built-in HTML pages in a text browser. Topics are anchors "topic-<n>"; HasTopic
 * searches the raw page text, read once, so an unknown number falls back to topic 2, the contents.
 * Show moves the window under any open modal dialog before jumping to the anchor. AddHelpButton
 * ties a dialog's Help button to one topic.
 */
#include "HelpWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

const char* const kPages = "qrc:/help/vantorel.html";

const QString& PagesText() {
    // Read once and kept; if the resource cannot be opened the text is empty, HasTopic is false
    // for every topic and each request shows topic 2.
    static const QString text = [] {
        QFile file(":/help/vantorel.html");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

} // namespace

namespace {
QPointer<HelpWindow>& TheWindow() {
    // The guarded pointer turns null when the window is deleted, for instance together with a
    // dialog it was moved under, so Instance then builds a new one instead of returning a dangling
    // one.
    static QPointer<HelpWindow> window;
    return window;
}
} // namespace

void HelpWindow::CloseIfShown() {
    if (HelpWindow* window = TheWindow())
        window->close();
}

HelpWindow& HelpWindow::Instance() {
    QPointer<HelpWindow>& window = TheWindow();
    if (!window) {
        window = new HelpWindow;
        // Closing only hides the window; with no parent, nothing else deletes it, so it is deleted
        // when the application is about to quit.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [] { delete TheWindow(); });
    }
    return *window;
}

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle("Vantorel Help");
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* contents = new QToolButton;
    contents->setText("&Contents");
    contents->setObjectName("HelpContentsBtn");
    m_back = new QToolButton;
    m_back->setText("&Back");
    m_back->setObjectName("HelpBackBtn");
    m_back->setEnabled(false);
    m_search = new QLineEdit;
    m_search->setObjectName("HelpSearch");
    m_search->setPlaceholderText("Search (Return finds the next place)");
    bar->addWidget(contents);
    bar->addWidget(m_back);
    bar->addSpacing(12);
    bar->addWidget(new QLabel("Find:"));
    bar->addWidget(m_search, 1);
    column->addLayout(bar);
    m_browser = new QTextBrowser;
    m_browser->setObjectName("HelpBrowser");
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(QUrl(kPages));
    column->addWidget(m_browser, 1);
    connect(contents, &QToolButton::clicked, this, [this] { Show(2); });
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    // Back stays disabled until the browser has history to go back to.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { Find(m_search->text()); });
    resize(720, 620);
}

QString HelpWindow::Anchor(int topic) {
    return QString("topic-%1").arg(topic);
}

bool HelpWindow::HasTopic(int topic) {
    return PagesText().contains("name=\"" + Anchor(topic) + "\"");
}

void HelpWindow::ShowTopic(int topic) {
    Instance().Show(topic);
}

void HelpWindow::Show(int topic) {
    // A modal dialog blocks every window but its own: asked from one, the help becomes one of its
    // windows (and goes with it), so that it can be read and scrolled while the dialog is open.
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal dialog, modal is null, so a window still under an earlier dialog is moved back
    // to the top level; the geometry is saved first so the window keeps its place after the parent
    // changes.
    if (modal != parentWidget() && modal != this) {
        const QRect place = geometry();
        setParent(modal, Qt::Window);
        setGeometry(place);
    }
    m_topic = HasTopic(topic) ? topic : 2;
    m_browser->setSource(QUrl(QString(kPages) + "#" + Anchor(m_topic)));
    m_browser->scrollToAnchor(Anchor(m_topic));
    show();
    raise();
    activateWindow();
}

bool HelpWindow::Find(const QString& text) {
    if (text.isEmpty())
        return false;
    // Searches forward from the cursor; on a miss it starts again from the top, so repeated
    // Returns cycle through the matches, and false means the text is nowhere in the pages.
    if (m_browser->find(text))
        return true;
    m_browser->moveCursor(QTextCursor::Start);
    return m_browser->find(text);
}

void AddHelpButton(QDialogButtonBox& buttons, int topic) {
    QPushButton* help = buttons.addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName(QString("HelpBtn%1").arg(topic));
    // The button is the connection's context, so the connection goes away with the dialog's
    // button.
    QObject::connect(help, &QPushButton::clicked, help, [topic] { HelpWindow::ShowTopic(topic); });
}

} // namespace vantorel
