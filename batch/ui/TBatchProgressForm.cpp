// The progress window of a batch run.
#include "TBatchProgressForm.h"

#include "BatchAnimation.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

namespace {

// The ticker fires every 40 ms, 25 times a second; together with kPhaseStep of 0.04 that gives one
// full phase per second, so changing either one changes the speed of the picture.
constexpr int kTickMs = 40;
constexpr double kPhaseStep = 0.04; // one trip of the picture per second
constexpr int kPathWidth = 220;
constexpr int kBarHeight = 8;

// Negative input counts as zero and milliseconds are dropped; under an hour the minutes are not
// padded. For example, 65000 ms gives "1:05", and 3725000 ms gives 3725 s, shown as "1:02:05".
QString FormatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = seconds / 3600;
    if (hours > 0)
        return QString::asprintf("%lld:%02lld:%02lld", hours, seconds / 60 % 60, seconds % 60);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

// The fixed width lets SetElided cut paths to a known width even before the window is shown; plain
// text keeps characters in file names from being read as markup.
QLabel* MakePathLabel(const char* name, Qt::Alignment alignment) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(kPathWidth);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Long paths lose their middle; the tooltip keeps them whole.
void SetElided(QLabel& label, const QString& text) {
    label.setText(label.fontMetrics().elidedText(text, Qt::ElideMiddle, label.width()));
    label.setToolTip(text);
}

// Both bars take whole percentages from 0 to 100, with no text drawn on them.
QProgressBar* MakeBar(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(kBarHeight);
    return bar;
}

} // namespace

// The window is a tool window that stays on top and shows only a title and a close button. The
// clock starts here, so the times shown include the wait before the first report.
TBatchProgressForm::TBatchProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    m_clock.start();
    setObjectName("TBatchProgressForm");
    setWindowTitle("Batch Processing...");
    auto* column = new QVBoxLayout(this);
    // A fixed size constraint makes the window take its size hint, so the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_animation = new BatchAnimation;
    column->addWidget(m_animation);

    auto* files = new QGridLayout;
    m_sourceFolder = MakePathLabel("SourceFolder", Qt::AlignLeft);
    m_sourceName = MakePathLabel("SourceName", Qt::AlignLeft);
    m_resultFolder = MakePathLabel("ResultFolder", Qt::AlignRight);
    m_resultName = MakePathLabel("ResultName", Qt::AlignRight);
    files->addWidget(m_sourceFolder, 0, 0);
    files->addWidget(m_sourceName, 1, 0);
    files->addWidget(new QLabel("-->"), 0, 1, 2, 1, Qt::AlignCenter);
    files->addWidget(m_resultFolder, 0, 2);
    files->addWidget(m_resultName, 1, 2);
    column->addLayout(files);

    m_fileBar = MakeBar("FileProgress");
    column->addWidget(m_fileBar);
    column->addWidget(new QLabel("Processing..."));

    auto* times = new QHBoxLayout;
    m_elapsed = new QLabel("0");
    m_elapsed->setObjectName("Elapsed");
    m_estimate = new QLabel("?");
    m_estimate->setObjectName("Estimate");
    times->addWidget(new QLabel("Elapsed time:"));
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(new QLabel("Estimated time:"));
    times->addWidget(m_estimate);
    column->addLayout(times);

    auto* counts = new QHBoxLayout;
    m_processed = new QLabel;
    m_processed->setObjectName("Processed");
    counts->addWidget(new QLabel("Processed:"));
    counts->addWidget(m_processed, 1);
    column->addLayout(counts);

    m_totalBar = MakeBar("TotalProgress");
    column->addWidget(m_totalBar);

    auto* stop = new QPushButton("Stop");
    stop->setObjectName("StopButton");
    // Stop calls OnStop on every click with no question and does not set m_stopAsked, so a later
    // close still asks unless Finish has run.
    connect(stop, &QPushButton::clicked, this, [this] {
        if (OnStop)
            OnStop();
    });
    column->addWidget(stop, 0, Qt::AlignHCenter);

    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &TBatchProgressForm::Tick);
    m_ticker->start();

    // The size is settled first so that rect() is final when the window is centred on the screen's
    // available area.
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TBatchProgressForm::ShowProgress(const TBatchProcProgress& progress) {
    const QFileInfo source(progress.SourceFile);
    const QFileInfo result(progress.ResultFile);
    // With no file named, the folder label is left blank.
    SetElided(*m_sourceFolder, progress.SourceFile.isEmpty() ? QString() : source.path());
    SetElided(*m_sourceName, source.fileName());
    SetElided(*m_resultFolder, progress.ResultFile.isEmpty() ? QString() : result.path());
    SetElided(*m_resultName, result.fileName());
    // Reports come as files are finished: the file in work is complete when it is named here.
    m_fileBar->setValue(progress.FileIndex > 0 ? 100 : 0);
    m_totalBar->setValue(std::clamp(progress.Percent, 0, 100));
    // Negative counts are kept at zero so that the count text and the estimate never see them.
    m_done = std::max(0, progress.FileIndex);
    m_count = std::max(0, progress.FileCount);
    m_processed->setText(QString("%1 file(s) of %2").arg(m_done).arg(m_count));
    ShowTimes(m_done, m_count);
}

void TBatchProgressForm::ShowTimes(int done, int count) {
    const qint64 elapsed = m_clock.elapsed();
    m_elapsed->setText(FormatDuration(elapsed));
    // The time left is the average time per finished file times the files left. For example, 30000
    // ms after 3 of 12 gives 30000 * 9 / 3 = 90000 ms, shown as "1:30". With nothing done it shows
    // "?", which also avoids a division by zero.
    m_estimate->setText(done > 0 ? FormatDuration(elapsed * std::max(0, count - done) / done) : QString("?"));
}

void TBatchProgressForm::Tick() {
    const double phase = m_animation->Phase() + kPhaseStep;
    // Past 1.0 the phase starts over at 0 rather than keeping the overshoot.
    m_animation->SetPhase(phase > 1.0 ? 0.0 : phase);
    // The clock goes on between reports; the estimate waits for the next one.
    if (m_done > 0)
        m_elapsed->setText(FormatDuration(m_clock.elapsed()));
}

// After this, MayClose lets the window close without asking, and the animation and the elapsed
// time stop where they are.
void TBatchProgressForm::Finish() {
    m_running = false;
    m_ticker->stop();
}

// If the stop is confirmed, m_stopAsked makes OnStop run at most once, and later closes pass
// straight through. A "No" leaves the run going and returns false.
bool TBatchProgressForm::MayClose() {
    if (!m_running || m_stopAsked)
        return true;
    bool stop = false;
    if (ConfirmStop) {
        stop = ConfirmStop();
    } else {
        QMessageBox box(QMessageBox::Question, "Vantorel", "Stop the batch processing?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::PlainText);
        stop = box.exec() == QMessageBox::Yes;
    }
    if (!stop)
        return false;
    m_stopAsked = true;
    if (OnStop)
        OnStop();
    return true;
}

void TBatchProgressForm::closeEvent(QCloseEvent* event) {
    // Closing is refused whenever MayClose says no, so the window stays open while the run goes
    // on.
    if (MayClose())
        event->accept();
    else
        event->ignore();
}

// These read the labels back, so they give exactly the texts the window shows.
QString TBatchProgressForm::CountText() const {
    return m_processed->text();
}

QString TBatchProgressForm::ElapsedText() const {
    return m_elapsed->text();
}

QString TBatchProgressForm::EstimateText() const {
    return m_estimate->text();
}

} // namespace vantorel
