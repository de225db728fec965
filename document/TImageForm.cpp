/*
 * An image window that shows a source picture and its compressed or corrected result in two scroll
 * areas above two status panels. It owns an ImageDocument whose hooks call back into the form
 * (notifications, messages, ResultChanged and LoadEnded); these keep the views, the caption and
 * the status up to date and report to the ImageFormHost. Mouse events from both views reach
 * MousePress, MouseMove, MouseRelease and DoubleClick with the view index, to pan, zoom, draw
 * selection units or drive the crop and red-eye tools. The scroll areas are kept in step by
 * SyncScroll, and the zoom follows the window's size until the user zooms, scrolls or clicks.
 */
#include "TImageForm.h"

#include "ToolCursors.h"
#include "ZoomSteps.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vantorel {

// Logs each opened file at info level; with the warning threshold it is silent unless logging
// rules enable it.
Q_LOGGING_CATEGORY(OpenedFilesLog, "vantorel.files", QtWarningMsg)

namespace {

// The gap between the two scroll areas when both are shown.
constexpr int kSpacer = 10;

// The kind's numeric value indexes the table; values past its end give an empty name.
const char* FormatKindName(PictureFormatKind kind) {
    static const char* const kNames[] = {"",    "BMP", "JPEG",     "TIFF",  "EPS",  "PCX", "PSD",
                                         "GIF", "PNG", "PCD",      "Targa", "PSP",  "CUT", "PPM",
                                         "SGI", "RLA", "Autodesk", "WebP",  "HEIC", "AVIF"};
    const auto index = static_cast<std::size_t>(kind);
    return index < std::size(kNames) ? kNames[index] : "";
}

// The view is not resized by the area, so its own size, set from the zoom, decides the scroll
// bars; a view smaller than the viewport is centred.
QScrollArea* MakeScrollBox(ImageView* view, const QString& hint, QWidget* parent) {
    auto* box = new QScrollArea(parent);
    box->setWidget(view);
    box->setWidgetResizable(false);
    box->setAlignment(Qt::AlignCenter);
    box->setStatusTip(hint.section('|', 1)); // a hint is "short|long"; the status bar shows the long part
    box->setBackgroundRole(QPalette::Dark);
    return box;
}

} // namespace

TImageForm::TImageForm(const Preferences& preferences, ImageFormHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_prefs(preferences),
      m_doc(preferences, ImageDocument::Hooks{
                             [this](int code) {
                                 // Every code is kept for TakeNotification; code 1 also refreshes
                                 // the status before the host hears of it.
                                 m_notification = code;
                                 if (code == 1)
                                     RefreshStatus();
                                 m_host.ImageNotify(*this, code);
                             },
                             [this](const QString& text) { m_host.ImageMessage(text); },
                             [this] { ResultChanged(); },
                             [this](bool ok, const QString& error) { LoadEnded(ok, error); },
                         }),
      m_drawing(m_doc.Units) {
    // An accepted close destroys the form, so the destructor runs after closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    // Created without a parent; setWidget in MakeScrollBox gives each view to its scroll area.
    m_srcView = new ImageView;
    m_resView = new ImageView;
    m_srcScroll = MakeScrollBox(m_srcView, "|Source image", this);
    m_resScroll = MakeScrollBox(m_resView, "|Result (compressed) image", this);
    m_srcStatus = new StatusPanel(this);
    m_resStatus = new StatusPanel(this);
    m_srcStatus->setStatusTip("File sizes of source and result (compressed) images and the compression ratio");
    m_resStatus->setStatusTip(m_srcStatus->statusTip());
    // The preferences are copied into the document and engine settings once, here; later changes
    // to `preferences` do not reach this window.
    m_doc.LevelsTied = preferences.ConnectedLevels;
    m_doc.KeepFileDate = preferences.KeepOrigDatetime;
    m_doc.Engine().Settings().OptimizeHuffman = preferences.ExtraOptimization;
    m_doc.Engine().Settings().NeverAboveTarget = preferences.NeverAboveTarget;
    m_doc.Engine().Settings().RateDistortionQuantization = preferences.RateDistortionQuantization;
    m_doc.Engine().Settings().KeepJPEGDataMask = preferences.KeepMetadataOptions;
    m_doc.Engine().Settings().MaxPasses = preferences.ComprRatioMaxNumAppr;
    m_doc.Engine().Settings().Tolerance = preferences.ComprRatioMaxDiff;
    // 0 places the areas side by side, 1 one above the other and 2 shows the result alone, as
    // LayOut does.
    m_arrangement = std::clamp<int>(preferences.InitImagesArrangement, 0, 2);
    m_initImageScale = preferences.InitImageScale;
    // View 0 is the source and view 1 the result; the lambdas capture the index so one set of
    // handlers serves both.
    for (int view = 0; view < 2; ++view) {
        ImageView* v = view == 0 ? m_srcView : m_resView;
        v->OnMousePress = [this, view](QMouseEvent* e) { MousePress(view, e); };
        v->OnMouseMove = [this, view](QMouseEvent* e) { MouseMove(view, e); };
        v->OnMouseRelease = [this, view](QMouseEvent* e) { MouseRelease(view, e); };
        v->OnDoubleClick = [this, view](QMouseEvent* e) { DoubleClick(view, e); };
        // Selection units are painted on both views, the red-eye lens only on the result.
        v->PaintExtra = [this, view](QPainter& painter) {
            PaintUnits(painter, view);
            if (view == 1)
                PaintLens(painter);
        };
        v->setMouseTracking(true); // the crop frame's cursors follow the mouse
    }
    for (QScrollArea* box : {m_srcScroll, m_resScroll}) {
        // Moving either area's bars moves the other's; m_syncing in SyncScroll stops the echo.
        connect(box->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { SyncScroll(*box); });
        connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { SyncScroll(*box); });
        // A scroll by the user fixes the view: the window's size no longer decides it.
        for (QScrollBar* bar : {box->horizontalScrollBar(), box->verticalScrollBar()})
            connect(bar, &QScrollBar::actionTriggered, this, [this] { m_zoomFollowsSize = false; });
    }
    // Sets the move tool's cursors on both views and stops any edit tool.
    SetTool(kMoveTool);
    resize(640, 420);
    UpdateCaption();
    // The preview worker exists only when the host asks for previews of a positive side. Its
    // callback drops the results once a stop was requested or the window is closing, and always
    // clears the stop request so a later Resume works.
    if (const int side = m_host.RotatePreviewSide(); side > 0)
        m_inform = std::make_unique<TImageInformThread>(m_doc.Engine(), side, [this](TImageInformThread& sender) {
            if (!sender.StopRequested() && !m_closing) {
                m_rotatePreviews = sender.Thumbnails();
                m_sourcePreview = sender.Preview();
                m_host.RotatePreviewsReady(*this);
            }
            sender.ClearStopRequest();
        });
}

TImageForm::~TImageForm() {
    // The worker goes first because it reads the engine's picture; then the document's job is
    // stopped and awaited before anything it uses goes away.
    m_inform.reset(); // it reads the engine's picture
    m_doc.Stop();
    m_doc.WaitWhileBusy();
    m_resView->SetPicture(QImage()); // it may read a tool's pixels, which go with the document
}

// --- loading --------------------------------------------------------------------------------------

void TImageForm::LoadFromFile(const QString& fileName, bool ownFile) {
    // Loading only begins here; the document reports its end through the LoadEnded hook, which
    // runs AfterLoad, so for now only the caption changes.
    m_doc.OwnFile = ownFile;
    m_doc.BeginLoadFile(fileName);
    UpdateCaption();
}

void TImageForm::LoadFromBitmap(const QImage& picture, const QString& name) {
    // A bitmap is loaded at once, so AfterLoad follows directly.
    m_doc.LoadBitmap(picture, name);
    AfterLoad();
}

void TImageForm::LoadFromWindow(const TImageForm& other) {
    m_doc.LoadFromDocument(other.m_doc);
    // The arrangement is copied before AfterLoad lays out. The zoom is set after AfterLoad so it
    // replaces the initial zoom chosen there and stops the zoom following the window's size.
    m_arrangement = other.m_arrangement;
    AfterLoad();
    SetZoom(other.m_zoom);
}

void TImageForm::LoadFromResized(const TImageForm& other, const QImage& resized) {
    // The arrangement is copied, but the zoom is chosen anew by AfterLoad, as the resized picture
    // has other dimensions.
    m_doc.LoadFromResized(other.m_doc, resized);
    m_arrangement = other.m_arrangement;
    AfterLoad();
}

void TImageForm::LoadEnded(bool ok, const QString& error) {
    // On failure the host decides what to do; AfterLoad is not run.
    if (!ok) {
        m_host.ImageLoadFailed(*this, error);
        return;
    }
    qCInfo(OpenedFilesLog, "opened %s", qPrintable(m_doc.FileName()));
    AfterLoad();
    // A partly read file still opens; the message follows the layout so the picture is already
    // shown.
    if (!m_doc.SourceDamage().isEmpty())
        m_host.ImageMessage("The file " + m_doc.FileName() + " is damaged (" + m_doc.SourceDamage() +
                            "): only part of the picture could be read. Saving will not replace it without asking.");
}

void TImageForm::RequestRotatePreviews() {
    // New source pixels: the rotate previews are made again on their worker.
    const QImage& source = m_doc.SourceBitmap();
    // The cache key identifies the pixels, so reloading or refreshing the same picture does not
    // make the worker repeat the previews; a null source never wakes it.
    if (m_inform && !source.isNull() && source.cacheKey() != m_previewedKey) {
        m_previewedKey = source.cacheKey();
        m_inform->Resume();
    }
}

// Order matters: the layout sets the viewport sizes that SetInitialZoom measures, and
// ResultChanged then gives the result view its picture and re-applies that zoom.
void TImageForm::AfterLoad() {
    m_srcView->SetPicture(m_doc.SourceBitmap());
    RequestRotatePreviews();
    LayOut();
    SetInitialZoom(m_initImageScale);
    ResultChanged();
    UpdateCaption();
    RefreshStatus();
    // The source shows now, not after whatever the event queue holds.
    if (m_srcView->isVisible())
        m_srcView->repaint();
}

// --- layout, zoom and scrolling ------------------------------------------------------------------

void TImageForm::resizeEvent(QResizeEvent*) {
    // While the zoom follows the window, each resize picks the initial zoom again for the new
    // viewport.
    LayOut();
    if (m_zoomFollowsSize)
        SetInitialZoom(m_initImageScale);
}

void TImageForm::LayOutStatus() {
    // Each panel sits under its half while both texts fit there; otherwise the width is shared by
    // what each text needs.
    const int statusHeight = m_srcStatus->sizeHint().height();
    const int w = width();
    const int h = height() - statusHeight;
    const int sourceNeeds = m_srcStatus->sizeHint().width();
    const int resultNeeds = m_resStatus->sizeHint().width();
    int split = w / 2;
    if (sourceNeeds > split || resultNeeds > w - split) {
        if (sourceNeeds + resultNeeds <= w)
            split = sourceNeeds + (w - sourceNeeds - resultNeeds) / 2;
        else
            split = static_cast<int>(static_cast<long long>(w) * sourceNeeds / std::max(1, sourceNeeds + resultNeeds));
    }
    m_srcStatus->setGeometry(0, h, split, statusHeight);
    m_resStatus->setGeometry(split, h, w - split, statusHeight);
}

void TImageForm::LayOut() {
    LayOutStatus();
    const int w = width();
    const int h = height() - m_srcStatus->sizeHint().height();
    switch (m_arrangement) {
    case 0: {
        // Each area gets half of the width less the spacer; the result is aligned to the right
        // edge so an odd pixel goes to the gap. For example, 811 gives 400 each, with the result
        // at 411.
        const int each = std::max(0, (w - kSpacer) / 2);
        m_srcScroll->setGeometry(0, 0, each, h);
        m_resScroll->setGeometry(w - each, 0, each, h);
        m_srcScroll->show();
        break;
    }
    case 1: {
        const int each = std::max(0, (h - kSpacer) / 2);
        m_srcScroll->setGeometry(0, 0, w, each);
        m_resScroll->setGeometry(0, h - each, w, each);
        m_srcScroll->show();
        break;
    }
    default:
        // With the result alone, the hidden source area keeps its old geometry.
        m_srcScroll->hide();
        m_resScroll->setGeometry(0, 0, w, h);
        break;
    }
}

void TImageForm::SetArrangement(int arrangement) {
    arrangement = std::clamp(arrangement, 0, 2);
    if (arrangement == m_arrangement)
        return;
    // The part of the picture in view stays in view in the new arrangement, in both views.
    const bool sourceShown = m_arrangement != 2;
    // In arrangement 2 only the result area has a meaningful position.
    const QScrollArea& shown = sourceShown ? *m_srcScroll : *m_resScroll;
    const QPoint position(shown.horizontalScrollBar()->value(), shown.verticalScrollBar()->value());
    m_arrangement = arrangement;
    LayOut();
    for (QScrollArea* box : {m_srcScroll, m_resScroll}) {
        box->horizontalScrollBar()->setValue(position.x());
        box->verticalScrollBar()->setValue(position.y());
    }
}

QSize TImageForm::PictureSize() const {
    return m_doc.SourceBitmap().size();
}

void TImageForm::ApplyZoom(int zoom) {
    m_zoom = zoom;
    const QSize picture = PictureSize();
    // The view size is the picture scaled by the zoom percentage and rounded; for example,
    // 1000×750 at 33% gives 330×248.
    const QSize viewSize(static_cast<int>(std::lround(zoom * picture.width() * 0.01)),
                         static_cast<int>(std::lround(zoom * picture.height() * 0.01)));
    m_srcView->SetViewSize(viewSize);
    // The result view gets a size only when it has a picture or the correction view is on;
    // otherwise 0×0 leaves an empty area without scroll bars.
    const bool result = !m_resView->Picture().isNull() || m_doc.CorrectionView() == 1;
    m_resView->SetViewSize(result ? viewSize : QSize(0, 0));
    // A view that has just got its size (the first result, say) starts where the other one is.
    SyncScroll(m_srcScroll->isVisible() || !m_resScroll->isVisible() ? *m_srcScroll : *m_resScroll);
    UpdateCaption();
}

void TImageForm::SetZoom(int zoom) {
    // A zoom of 0 or below, or no picture, changes nothing. Any accepted zoom, clamped to the zoom
    // range, stops the zoom following the window's size.
    if (zoom <= 0 || PictureSize().isEmpty())
        return;
    m_zoomFollowsSize = false;
    ApplyZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
}

// Gives the point of the source view at the viewport's centre as a fraction of the view's size; an
// empty view counts as its middle.
QPointF TImageForm::CentreFractions() const {
    const QScrollArea& box = *m_srcScroll;
    const QSize view = m_srcView->size();
    const QSize client = box.viewport()->size();
    // For example, a 2000-pixel view in a 500-pixel viewport scrolled to 750 gives (250 + 750) /
    // 2000 = 0.5; a view narrower than the viewport uses its own middle.
    const double x =
        view.width() > 0
            ? (std::min(view.width(), client.width()) / 2 + box.horizontalScrollBar()->value()) / double(view.width())
            : 0.5;
    const double y =
        view.height() > 0
            ? (std::min(view.height(), client.height()) / 2 + box.verticalScrollBar()->value()) / double(view.height())
            : 0.5;
    return {x, y};
}

void TImageForm::ScrollToFractions(QPointF fractions) {
    for (QScrollArea* box : {m_srcScroll, m_resScroll}) {
        const QSize view = box->widget()->size();
        const QSize client = box->viewport()->size();
        // The inverse of CentreFractions: fraction 0.5 of a 2000-pixel view in a 500-pixel
        // viewport scrolls to 750. Scroll bars clamp values outside their range.
        box->horizontalScrollBar()->setValue(static_cast<int>(fractions.x() * view.width() - client.width() / 2.0));
        box->verticalScrollBar()->setValue(static_cast<int>(fractions.y() * view.height() - client.height() / 2.0));
    }
}

void TImageForm::SetZoomKeepingCentre(int zoom) {
    // Read before SetZoom changes the view sizes it depends on.
    const QPointF fractions = CentreFractions();
    SetZoom(zoom);
    ScrollToFractions(fractions);
}

// The larger of the source and result dimensions must fit the result viewport; for example, a
// 600×400 viewport and a 1200×1000 picture give min(0.5, 0.4) = 40%. Without a picture the zoom is
// 100.
int TImageForm::FitZoom() const {
    const QSize source = PictureSize();
    const QSize result = m_doc.ResultBitmap().size();
    const int w = std::max(source.width(), result.width());
    const int h = std::max(source.height(), result.height());
    if (w <= 0 || h <= 0)
        return 100;
    const QSize client = m_resScroll->viewport()->size();
    return std::clamp(
        static_cast<int>(std::lround(std::min(double(client.width()) / w, double(client.height()) / h) * 100)),
        kMinZoom, kMaxZoom);
}

void TImageForm::SetInitialZoom(int initImageScale) {
    const QSize picture = PictureSize();
    if (picture.isEmpty())
        return;
    int zoom = 100;
    // Scale 1 fits the window and 2 keeps 100%. Any other value shrinks only a picture larger than
    // the viewport on both axes, to one percent above the larger ratio: a 500×400 viewport and a
    // 1000×1000 picture give max(50, 40) + 1 = 51%.
    if (initImageScale == 1) {
        zoom = FitZoom();
    } else if (initImageScale != 2) {
        const QSize client = m_srcScroll->viewport()->size();
        const int rx = static_cast<int>(std::lround(double(client.width()) / picture.width() * 100));
        const int ry = static_cast<int>(std::lround(double(client.height()) / picture.height() * 100));
        if (std::max(rx, ry) < 100)
            zoom = std::max(rx, ry) + 1;
    }
    SetZoom(zoom);
    // SetZoom has just cleared m_zoomFollowsSize, so it is set again afterwards.
    ScrollToFractions({0.5, 0.5});
    // The window gets its final size after the picture (a maximised area, a tiling): the initial
    // zoom follows the window's size until the user zooms or touches a view.
    m_zoomFollowsSize = true;
}

void TImageForm::Centre() {
    ScrollToFractions({0.5, 0.5});
}

void TImageForm::FitWindow(const QRect& freeArea) {
    // Inside an MDI area the sub-window frame is resized, not the form; a maximised frame is
    // restored first so its geometry can change.
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    if (frame->isMaximized())
        frame->showNormal();
    const QSize view = m_srcView->size();
    // The difference between the zoomed view and the result viewport, which can be negative and
    // shrink the window. It is doubled along the split axis, as two areas share it: a view 300
    // pixels wider than a side-by-side viewport adds 600 pixels of width.
    QSize grow(view.width() - m_resScroll->viewport()->width(), view.height() - m_resScroll->viewport()->height());
    if (m_arrangement == 0)
        grow.setWidth(grow.width() * 2);
    else if (m_arrangement == 1)
        grow.setHeight(grow.height() * 2);
    QRect bounds = frame->geometry();
    bounds.setSize((bounds.size() + grow).boundedTo(freeArea.size()));
    if (bounds.right() > freeArea.right())
        bounds.moveRight(freeArea.right());
    if (bounds.bottom() > freeArea.bottom())
        bounds.moveBottom(freeArea.bottom());
    // Left and top are moved last, so the top-left corner stays inside the free area even when the
    // frame fills it.
    bounds.moveLeft(std::max(bounds.left(), freeArea.left()));
    bounds.moveTop(std::max(bounds.top(), freeArea.top()));
    frame->setGeometry(bounds);
}

void TImageForm::SyncScroll(const QScrollArea& from) {
    // Setting the other bar emits valueChanged, which calls back here; the flag ends that echo at
    // once.
    if (m_syncing)
        return;
    m_syncing = true;
    QScrollArea& to = &from == m_srcScroll ? *m_resScroll : *m_srcScroll;
    to.horizontalScrollBar()->setValue(from.horizontalScrollBar()->value());
    to.verticalScrollBar()->setValue(from.verticalScrollBar()->value());
    m_syncing = false;
}

// --- result, caption and status ---------------------------------------------------------------

void TImageForm::ResultChanged() {
    // While a job runs the worker owns the result bitmap; the view keeps the last one.
    if (m_doc.Busy())
        return;
    // An edit (a rotation, an applied correction) gives the source new pixels.
    if (m_srcView->Picture().constBits() != m_doc.SourceBitmap().constBits() ||
        m_srcView->Picture().size() != m_doc.SourceBitmap().size())
        m_srcView->SetPicture(m_doc.SourceBitmap());
    // Edits can replace the source pixels, so the rotate previews are requested again.
    RequestRotatePreviews();
    // A result exists when the document has a result size or the correction view is on.
    const bool hasResult = m_doc.CorrectionView() == 1 || m_doc.ResultSize() > 0;
    // Values in the source's colour space are shown converted to the screen's sRGB.
    const TJPEGImage& engine = m_doc.Engine();
    // Ink values are converted as they are decoded, the source's and a Lossless copy's alike.
    const bool inks = engine.SourceColour() && engine.SourceColour()->Cmyk();
    // The source's profile is applied only when its pixels were not already decoded into sRGB and
    // are not inks, which are converted while decoding.
    const auto sourceColour =
        engine.SourceColour() && !engine.DecodedInSrgb() && !inks ? engine.SourceColour() : nullptr;
    // Anything other than the document's own result shown in the result view is made from source
    // pixels.
    const bool showsResult =
        !m_sourceAsResult && m_doc.ActiveEditTool() == ImageDocument::kNoEditTool && m_doc.CorrectionView() != 1;
    m_srcView->SetDisplayConversion(sourceColour);
    // Source-derived pixels get the source's conversion; a real result gets the source's profile
    // only when the result file carries it.
    m_resView->SetDisplayConversion(!showsResult                                   ? sourceColour
                                    : engine.ResultCarriesColourProfile() && !inks ? engine.SourceColour()
                                                                                   : nullptr);
    if (m_doc.ActiveEditTool() != ImageDocument::kNoEditTool && !m_sourceAsResult) {
        // The tool draws into its picture in place: the view reads those pixels without sharing
        // them, so that no stroke copies the whole picture. Every change of the tool comes here.
        const QImage& tool = m_doc.ResultBitmap();
        m_resView->SetPicture(
            QImage(tool.constBits(), tool.width(), tool.height(), tool.bytesPerLine(), tool.format()));
    } else {
        // Source-as-result shows the source; without a result, a null picture leaves the view
        // empty.
        m_resView->SetPicture(m_sourceAsResult ? m_doc.SourceBitmap() : hasResult ? m_doc.ResultBitmap() : QImage());
    }
    // Re-applying the zoom gives a new result its view size and scroll position.
    if (!PictureSize().isEmpty())
        ApplyZoom(m_zoom);
    RefreshStatus();
}

// Switching shows the source in the result view, or the result again; ResultChanged redoes the
// pictures and conversions.
void TImageForm::ShowSourceAsResult(bool on) {
    if (on == m_sourceAsResult)
        return;
    m_sourceAsResult = on;
    ResultChanged();
}

QString TImageForm::InformationLine() const {
    const ImageFileInfo& info = m_doc.FileInfo();
    // For example, "Source: [1024x768]x24 JPEG" for a 24-bit picture of that size.
    return QString::asprintf("%s[%dx%d]x%d %s", "Source: ", m_doc.SourceBitmap().width(), m_doc.SourceBitmap().height(),
                             info.BitsPerPixel, FormatKindName(info.FormatIndex));
}

void TImageForm::UpdateCaption() {
    // Built by joining, not by chained arg(): a name such as "photo%1.jpg" stays as it is.
    setWindowTitle(m_doc.FileName() + QStringLiteral("  [zoom:") + QString::number(m_zoom) + QStringLiteral("%]"));
}

void TImageForm::RefreshStatus() {
    // The correction view shows only fixed before and after texts, both sunken, and skips the size
    // figures.
    if (m_doc.CorrectionView() == 1) {
        m_srcStatus->SetRuns(CorrectionSourceRuns(), false);
        m_resStatus->SetRuns(CorrectionResultRuns(m_doc.ApplyPossible()), false);
        LayOutStatus();
        return;
    }
    // The figures are those of the last finished job until the running one ends.
    if (m_doc.Busy() && !m_resStatus->Runs().empty() && !m_doc.New())
        return;
    // The source size is that of the file, not of the decoded pixels.
    const long long sourceSize = m_doc.FileInfo().FileSize;
    // While a job runs, the result counts as missing, so a new document's panel shows "?".
    const long long resultSize = m_doc.Busy() ? 0 : m_doc.ResultSize();
    const QSize picture = PictureSize();
    // The uncompressed size is taken as 3 bytes per pixel; for example, 1000×800 gives 2,400,000.
    const long long uncompressed = 3LL * picture.width() * picture.height();
    const StatusFigures figures =
        ComputeStatusFigures(sourceSize, resultSize, uncompressed, m_doc.Engine().Settings().CompressionMode == 2);
    // The options word is read from the host on each refresh, so changes take effect at the next
    // one.
    const StatusOptions options = StatusOptions::FromWord(m_host.StatusOptionsWord());
    std::vector<StatusRun> sourceRuns = SourcePanelRuns(figures, sourceSize, options);
    if (!m_doc.SourceDamage().isEmpty())
        sourceRuns.push_back({QStringLiteral("  damaged"), true, Qt::red});
    const ImageFileInfo& file = m_doc.FileInfo();
    if (file.PageCount > 1)
        sourceRuns.push_back({QString("  page 1 of %1").arg(file.PageCount), true});
    // What the reader forgave (damaged ancillary chunks) or could not take of the camera's data.
    QStringList forgiven;
    // Collected once for both the orange marker and the tool tip lines.
    for (const std::string& warning : file.Warnings)
        forgiven << QString::fromStdString(warning);
    if (!forgiven.isEmpty())
        sourceRuns.push_back({QStringLiteral("  warning"), true, QColor(176, 96, 0)});
    m_srcStatus->SetRuns(sourceRuns, figures.SourceRaised);
    QStringList tips;
    if (!m_doc.SourceDamage().isEmpty())
        tips << "The source file is damaged: " + m_doc.SourceDamage();
    if (file.PageCount > 1)
        tips << QString("The source holds %1 pages or frames; only the first is shown and compressed.")
                    .arg(file.PageCount);
    for (const QString& warning : forgiven)
        tips << "Warning: " + warning;
    // StatusPanel shows these lines below the full text when it is cut, or alone as the panel's
    // tip.
    m_srcStatus->setToolTip(tips.join('\n'));
    m_resStatus->SetRuns(ResultPanelRuns(figures, resultSize, options, m_doc.ResultSsim()), figures.ResultRaised);
    // The texts' widths changed, and the split between the panels depends on them.
    LayOutStatus();
}

int TImageForm::TakeNotification() {
    // Each code is read once: later calls give -1 until the document notifies again.
    const int code = m_notification;
    m_notification = -1;
    return code;
}

// --- tools and selection units -------------------------------------------------------------------

QCursor TImageForm::ToolCursorOf(bool pressed) const {
    // Only the move, zoom and red-eye tools change their cursor while pressed; the selection
    // cursor follows the shape.
    switch (m_tool) {
    case kMoveTool:
        return CursorOf(pressed ? ToolCursor::kHandPressed : ToolCursor::kHand);
    case kZoomTool:
        return CursorOf(pressed ? ToolCursor::kZoomPressed : ToolCursor::kZoom);
    case kSelectionTool:
        return CursorOf(m_shape == 1   ? ToolCursor::kSelEllipse
                        : m_shape == 2 ? ToolCursor::kSelPolygon
                                       : ToolCursor::kSelRect);
    case kRedEyeTool:
        return CursorOf(pressed ? ToolCursor::kRedEyePressed : ToolCursor::kRedEye);
    default:
        return QCursor(pressed ? Qt::SizeAllCursor : Qt::ArrowCursor);
    }
}

void TImageForm::SetTool(int tool) {
    // The selection tool is set again when its shape changes, for the shape's cursor.
    if (tool == m_tool && m_cursorsSet && tool != kSelectionTool)
        return;
    m_tool = tool;
    m_cursorsSet = true;
    // The crop and red-eye tools live in the correction view.
    if (tool == kCropTool && m_doc.CorrectionView() == 1) {
        if (m_doc.ActiveEditTool() != ImageDocument::kCropEditTool)
            m_doc.StartCropTool();
    } else if (tool == kRedEyeTool && m_doc.CorrectionView() == 1) {
        if (m_doc.ActiveEditTool() != ImageDocument::kRedEyeEditTool)
            m_doc.StartRedEyeTool(m_host.RedEyeLensSize());
    } else {
        // Any other tool, or crop and red-eye outside the correction view, stops the active edit
        // tool.
        m_doc.StopEditTool();
    }
    // Choosing the selection tool shows units that were hidden.
    if (tool == kSelectionTool)
        SetUnitsHidden(false);
    m_srcView->setCursor(ToolCursorOf(false));
    m_resView->setCursor(ToolCursorOf(false));
}

void TImageForm::SetSelectionShape(int shape) {
    // Shapes 0, 1 and 2 are rectangle, ellipse and polygon, as the cursors and the unit kinds
    // drawn in PaintUnits show.
    m_shape = std::clamp(shape, 0, 2);
    if (m_tool == kSelectionTool)
        SetTool(kSelectionTool);
}

QPoint TImageForm::ToImage(QPoint p) const {
    // View pixels to picture pixels at the current zoom: at 200%, (150, 75) gives (75, 38). The
    // zoom must not be 0.
    return {static_cast<int>(std::lround(p.x() * 100.0 / m_zoom)),
            static_cast<int>(std::lround(p.y() * 100.0 / m_zoom))};
}

// Unit coordinates are kept in millionths of the picture's size; they become picture pixels and
// then view pixels at the current zoom.
QPoint TImageForm::ToView(int mx, int my) const {
    const QSize picture = PictureSize();
    const int px = FromMillionths(mx, picture.width());
    const int py = FromMillionths(my, picture.height());
    return {static_cast<int>(std::lround(px * m_zoom / 100.0)), static_cast<int>(std::lround(py * m_zoom / 100.0))};
}

void TImageForm::PaintUnits(QPainter& painter, int view) const {
    if (m_unitsHidden || m_doc.Units.empty())
        return;
    // Inverted outlines stay visible on any picture.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    const SelectionUnit* drawn = m_drawing.Current();
    for (const SelectionUnit& unit : m_doc.Units) {
        const bool isDrawn = &unit == drawn;
        if (view == 0 && !isDrawn)
            continue; // the source view shows only the unit being drawn in it
        // A unit being drawn shows only in the view it is drawn in; the result view also shows
        // every finished unit.
        if (isDrawn && m_drawing.View() != view)
            continue;
        const QPoint a = ToView(unit.BegX, unit.BegY);
        const QPoint b = ToView(unit.EndX, unit.EndY);
        if (unit.Kind == 0) {
            painter.drawRect(QRect(a, b).normalized());
        } else if (unit.Kind == 1) {
            painter.drawEllipse(QRect(a, b).normalized());
        } else if (unit.Kind == 2) {
            QPolygon line;
            for (const SelectionPoint& point : unit.Points)
                line << ToView(point.X, point.Y);
            // A polygon still being drawn is an open line to the pointer's end point; a finished
            // one is closed.
            if (isDrawn) {
                line << ToView(unit.EndX, unit.EndY);
                painter.drawPolyline(line);
            } else {
                painter.drawPolygon(line);
            }
        }
    }
}

void TImageForm::UnitsChanged() {
    // Units change the result only under selective compression, so only then is the document
    // marked changed.
    if (m_doc.Engine().Settings().SelectiveCompression)
        m_doc.MarkChanged(true);
    m_srcView->update();
    m_resView->update();
}

void TImageForm::MousePress(int view, QMouseEvent* event) {
    // Any click in a view stops the zoom following the window's size.
    m_zoomFollowsSize = false;
    // While a unit is drawn in one view, presses in the other are ignored.
    if (m_drawing.Drawing() && m_drawing.View() != view)
        return;
    const QPoint p = event->position().toPoint();
    if (m_tool == kZoomTool) {
        ImageView* v = view == 0 ? m_srcView : m_resView;
        if (v->width() > 0 && v->height() > 0) {
            // The zoom target is a fraction of the view. The right button zooms out by 2 per
            // TimerEvent tick and any other button zooms in, until that same button is released.
            m_zoomTarget = {double(p.x()) / v->width(), double(p.y()) / v->height()};
            m_zoomStep = event->button() == Qt::RightButton ? -2 : 2;
            m_zoomButton = event->button();
            m_zooming = true;
        }
        v->setCursor(ToolCursorOf(true));
        return;
    }
    // The crop frame is handled only in the result view and only with the left button.
    if (view == 1 && m_doc.ActiveEditTool() == ImageDocument::kCropEditTool && event->button() == Qt::LeftButton) {
        CropMouse(event, true);
        return;
    }
    // Any button but the right one moves the red-eye lens to the pointer.
    if (m_doc.ActiveEditTool() == ImageDocument::kRedEyeEditTool && event->button() != Qt::RightButton) {
        m_doc.RedEye().SetLensCentre(ToImage(p));
        m_doc.RedEyeChanged();
        m_host.EditToolChanged(*this);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragOrigin = event->globalPosition().toPoint();
        // A negative browse preference reverses the panning direction.
        m_browseDirection = m_prefs.ImageBrowseDirection < 0 ? -1 : 1;
        m_dragCounter = 0;
        // The crop tool keeps its cursor in the source view.
        if (!(m_tool == kCropTool && view == 0))
            (view == 0 ? m_srcView : m_resView)->setCursor(ToolCursorOf(true));
        if (m_tool == kSelectionTool) {
            // The first press starts a unit; later presses while drawing, as for polygon corners,
            // extend it.
            if (!m_drawing.Drawing()) {
                m_drawing.Start(m_shape, ToImage(p), PictureSize(), view);
                m_rubberEnd = ToImage(p);
            } else {
                m_drawing.Extend(ToImage(p), PictureSize());
            }
            (view == 0 ? m_srcView : m_resView)->update();
        }
        return;
    }
    if (event->button() == Qt::RightButton) {
        // A right click closes a polygon; UnitsChanged runs only when Finish reports a unit was
        // added.
        if (m_drawing.Drawing() && m_drawing.Current()->Kind == 2) {
            if (m_drawing.Finish(ToImage(p), PictureSize()))
                UnitsChanged();
            m_srcView->update();
            m_resView->update();
            return;
        }
        // No context menu while drawing or zooming, since the right button is then in use.
        if (!m_drawing.Drawing() && !m_zooming)
            m_host.ImageContextMenu(*this, event->globalPosition().toPoint());
    }
}

void TImageForm::MouseMove(int view, QMouseEvent* event) {
    if (m_drawing.Drawing() && m_drawing.View() != view)
        return;
    const QPoint p = event->position().toPoint();
    ImageView* v = view == 0 ? m_srcView : m_resView;
    if (m_zooming && v->width() > 0 && v->height() > 0)
        m_zoomTarget = {double(p.x()) / v->width(), double(p.y()) / v->height()};
    if (view == 1 && m_doc.ActiveEditTool() == ImageDocument::kCropEditTool) {
        CropMouse(event, false);
        return;
    }
    if (m_doc.ActiveEditTool() == ImageDocument::kRedEyeEditTool) {
        if (event->buttons() & Qt::LeftButton) {
            m_doc.RedEye().SetLensCentre(ToImage(p));
            m_doc.RedEyeChanged();
            m_host.EditToolChanged(*this);
        }
        return;
    }
    // Only a plain left drag pans or drags a unit; any modifier or extra button does neither.
    if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        if (m_tool == kMoveTool || m_tool == kRedEyeTool) {
            // Every fourth move is skipped without updating the origin, so the next step includes
            // its distance. The step is the distance divided by 1.5: 30 pixels scroll 20, times
            // the browse direction.
            if (++m_dragCounter % 4 == 0)
                return;
            const QPoint global = event->globalPosition().toPoint();
            const QPoint step((global - m_dragOrigin) / 1.5);
            QScrollArea* box = view == 0 ? m_srcScroll : m_resScroll;
            box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->value() + step.x() * m_browseDirection);
            box->verticalScrollBar()->setValue(box->verticalScrollBar()->value() + step.y() * m_browseDirection);
            m_dragOrigin = global;
        } else if (m_tool == kSelectionTool && m_drawing.Drawing() && m_drawing.Current()->Kind != 2) {
            m_drawing.Drag(ToImage(p), PictureSize());
            v->update();
        }
    } else if (m_drawing.Drawing() && m_drawing.Current()->Kind == 2) {
        m_drawing.Drag(ToImage(p), PictureSize());
        v->update();
    }
}

void TImageForm::MouseRelease(int view, QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    (view == 0 ? m_srcView : m_resView)->setCursor(ToolCursorOf(false));
    // Releasing the button that started the zoom ends it; other releases are ignored meanwhile.
    if (m_zooming && event->button() == m_zoomButton) {
        m_zooming = false;
        return;
    }
    // Rectangles and ellipses end on a left release in their view; polygons end only with a right
    // click.
    if (m_drawing.Drawing() && m_drawing.View() == view && m_drawing.Current()->Kind != 2 &&
        event->button() == Qt::LeftButton) {
        if (m_drawing.Finish(ToImage(p), PictureSize()))
            UnitsChanged();
    }
    m_srcView->update();
    m_resView->update();
}

void TImageForm::CropMouse(QMouseEvent* event, bool press) {
    CropFrame& crop = m_doc.Crop();
    const QPoint p = ToImage(event->position().toPoint());
    // A press records the zone under the pointer and the starting point; moves then drag that
    // zone.
    if (press) {
        m_cropZone = static_cast<int>(crop.HitTest(p, m_zoom));
        m_cropLast = p;
        return;
    }
    // Without the button, the move only sets the cursor for the zone under the pointer and clears
    // the drag zone.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_cropZone = 0;
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (crop.HitTest(p, m_zoom)) {
        case CropZoneKind::kInside:
            shape = Qt::SizeAllCursor;
            break;
        case CropZoneKind::kTopLeft:
        case CropZoneKind::kBottomRight:
            shape = Qt::SizeFDiagCursor;
            break;
        case CropZoneKind::kTopRight:
        case CropZoneKind::kBottomLeft:
            shape = Qt::SizeBDiagCursor;
            break;
        case CropZoneKind::kTop:
        case CropZoneKind::kBottom:
            shape = Qt::SizeVerCursor;
            break;
        case CropZoneKind::kLeft:
        case CropZoneKind::kRight:
            shape = Qt::SizeHorCursor;
            break;
        case CropZoneKind::kOutside:
            break;
        }
        // The cursor is set only when its shape differs, as this runs on every mouse move.
        if (m_resView->cursor().shape() != shape)
            m_resView->setCursor(shape);
        return;
    }
    const QPoint delta = p - m_cropLast;
    m_cropLast = p;
    // Zone 0, set whenever the button is up, or no movement leaves the frame as it is.
    if (m_cropZone == 0 || delta.isNull())
        return;
    crop.Drag(static_cast<CropZoneKind>(m_cropZone), delta.x(), delta.y());
    m_doc.CropChanged();
    m_host.EditToolChanged(*this);
}

void TImageForm::DoubleClick(int view, QMouseEvent* event) {
    if (view != 1 || m_doc.ActiveEditTool() != ImageDocument::kCropEditTool || event->button() != Qt::LeftButton)
        return;
    CropFrame& crop = m_doc.Crop();
    // A double click inside the frame maximises it only when it has a fixed aspect.
    if (crop.HitTest(ToImage(event->position().toPoint()), m_zoom) != CropZoneKind::kInside || crop.Aspect() == 0)
        return;
    crop.Maximise();
    m_doc.CropChanged();
    m_host.EditToolChanged(*this);
}

void TImageForm::PaintLens(QPainter& painter) const {
    // The part of the picture the red-eye lens shows, outlined where it lies.
    if (m_doc.ActiveEditTool() != ImageDocument::kRedEyeEditTool)
        return;
    const QRect lens = m_doc.RedEye().LensRect();
    if (lens.isEmpty())
        return;
    // Scales picture coordinates to the view; 1 is taken off the width and height so the outline
    // lies inside the lens.
    const auto at = [this](int v) { return static_cast<int>(std::lround(v * m_zoom / 100.0)); };
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(at(lens.left()), at(lens.top()), at(lens.width()) - 1, at(lens.height()) - 1));
}

void TImageForm::TimerEvent() {
    if (!m_zooming)
        return;
    // Each tick while zooming changes the zoom by the step and moves the centre 12% of the way to
    // the target: a centre of 0.5 and a target of 0.9 give 0.548. At a zoom limit nothing happens.
    if ((m_zoomStep > 0 && m_zoom < kMaxZoom) || (m_zoomStep < 0 && m_zoom > kMinZoom)) {
        const QPointF centre = CentreFractions();
        SetZoom(m_zoom + m_zoomStep);
        ScrollToFractions(centre + (m_zoomTarget - centre) * 0.12);
        m_host.ImageNotify(*this, 0);
    }
}

void TImageForm::DeleteLastUnit() {
    // A unit still being drawn is dropped first; otherwise the last finished one is. With neither,
    // nothing changes and nothing is redrawn.
    if (m_drawing.Drawing())
        m_drawing.Cancel();
    else if (!m_doc.Units.empty())
        m_doc.Units.pop_back();
    else
        return;
    UnitsChanged();
}

void TImageForm::DeleteAllUnits() {
    // Any unit in progress is cancelled even when no finished ones exist.
    m_drawing.Cancel();
    if (m_doc.Units.empty())
        return;
    m_doc.Units.clear();
    UnitsChanged();
}

void TImageForm::SetUnitsHidden(bool hidden) {
    m_unitsHidden = hidden;
    m_srcView->update();
    m_resView->update();
}

bool TImageForm::SelectionCopyPossible() const {
    // Only a finished rectangle, as the last unit, can bound a copy.
    return !m_drawing.Drawing() && !m_doc.Units.empty() && m_doc.Units.back().Kind == 0;
}

void TImageForm::CopyToClipboard() const {
    const QImage& source = m_doc.SourceBitmap();
    if (source.isNull())
        return;
    QImage copy = source;
    if (SelectionCopyPossible()) {
        const SelectionUnit& unit = m_doc.Units.back();
        // One is taken off the end point because a QRect built from two points includes both. The
        // area is clipped to the picture, and an empty area leaves the whole picture to be copied.
        const QRect area =
            QRect(QPoint(FromMillionths(unit.BegX, source.width()), FromMillionths(unit.BegY, source.height())),
                  QPoint(FromMillionths(unit.EndX, source.width()) - 1, FromMillionths(unit.EndY, source.height()) - 1))
                .normalized()
                .intersected(source.rect());
        if (!area.isEmpty())
            copy = source.copy(area);
    }
    QApplication::clipboard()->setImage(copy);
}

// --- closing ---------------------------------------------------------------------------------------

void TImageForm::closeEvent(QCloseEvent* event) {
    // The host is asked once; a close that is already under way or already answered goes straight
    // on.
    if (!m_closing && !m_closeAnswered && !m_host.ImageMayClose(*this)) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The worker, the document's job and the host's notice follow in that order, so the host hears
    // code 3 only after the work has stopped.
    m_inform.reset(); // its previews are of no use any more
    m_doc.Stop();
    m_doc.WaitWhileBusy();
    m_host.ImageNotify(*this, 3);
    event->accept();
}

} // namespace vantorel
