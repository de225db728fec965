/*
 * Builds the Image Information dialog from a document: a General tab comparing the source file
 * with the compressed result, with a thumbnail and the source's histogram curves, and an EXIF tab
 * listing a fixed set of tags. Each value on the General tab is recorded in m_rows as it is added,
 * and the EXIF rows live in m_exif, so ValueOf and ExifValue read back exactly what is shown. Both
 * tabs are built in the constructor; the EXIF one is only hidden when the engine has no EXIF.
 */
#include "TInfoForm.h"

#include "ImageDocument.h"
#include "InfoHistogram.h"
#include "TPixelView.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace vantorel {

namespace {

constexpr QSize kHistogramBox{256, 120};

// Whether a JPEG stream's frame is progressive (SOF2, SOF6, SOF10 or SOF14), by its markers.
bool IsProgressive(const std::vector<std::uint8_t>& s) {
    // Starts after the two-byte start marker and hops from segment to segment: a length field
    // counts itself but not the marker, so at i = 2 the bytes FF E0 00 10 move i to 2 + 2 + 16 =
    // 20. A byte other than FF where a marker should be, or a stream ending before a segment
    // header, gives false.
    std::size_t i = 2;
    while (i + 4 <= s.size() && s[i] == 0xFF) {
        const std::uint8_t marker = s[i + 1];
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE)
            return true;
        // C4, C8 and CC lie in the frame range but are not frames, so they are skipped like other
        // segments; a non-progressive frame or the start of the scan settles the answer as false.
        if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC))
            return false; // another frame, or the scan already
        i += 2 + ((static_cast<std::size_t>(s[i + 2]) << 8) | s[i + 3]);
    }
    return false;
}

QString SubType(bool grayscale, bool progressive) {
    QStringList parts;
    if (grayscale)
        parts << "Grayscale";
    if (progressive)
        parts << "Progressive";
    return parts.isEmpty() ? QString("-") : parts.join(", ");
}

// The default, invalid colour leaves the palette alone; values are selectable by mouse.
QLabel* Value(const QString& text, const QColor& colour = {}, bool bold = false) {
    auto* label = new QLabel(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

// Display names paired with tag keys in the reader's dotted form; the pairs fix both which EXIF
// rows appear and their order.
const std::vector<std::pair<const char*, const char*>>& TInfoForm::ExifRowKeys() {
    static const std::vector<std::pair<const char*, const char*>> rows = {
        {"Width", "Exif.Photo.PixelXDimension"},
        {"Height", "Exif.Photo.PixelYDimension"},
        {"Horizontal Resolution", "Exif.Image.XResolution"},
        {"Vertical Resolution", "Exif.Image.YResolution"},
        {"Resolution Unit", "Exif.Image.ResolutionUnit"},
        {"Orientation", "Exif.Image.Orientation"},
        {"Exposure Time", "Exif.Photo.ExposureTime"},
        {"Exposure Program", "Exif.Photo.ExposureProgram"},
        {"Exposure Mode", "Exif.Photo.ExposureMode"},
        {"Metering Mode", "Exif.Photo.MeteringMode"},
        {"Light Source", "Exif.Photo.LightSource"},
        {"Flash", "Exif.Photo.Flash"},
        {"Focal Length", "Exif.Photo.FocalLength"},
        {"FNumber", "Exif.Photo.FNumber"},
        {"Date/time (device)", "Exif.Image.DateTime"},
        {"Device/Camera Model", "Exif.Image.Model"},
        {"Device Manufacturer", "Exif.Image.Make"},
    };
    return rows;
}

TInfoForm::TInfoForm(const ImageDocument& document, const QImage& thumbnail, QWidget* parent) : QDialog(parent) {
    setObjectName("TInfoForm");
    setWindowTitle("Image Information");
    auto* column = new QVBoxLayout(this);
    m_pages = new QTabWidget;
    m_pages->addTab(MakeGeneralPage(document, thumbnail), " General ");
    QWidget* exif = MakeExifPage(document);
    m_pages->addTab(exif, " EXIF");
    // The EXIF tab is built and added even without EXIF and only hidden, so m_exif always exists
    // for ExifValue.
    m_pages->setTabVisible(1, document.Engine().HasExif());
    column->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

QWidget* TInfoForm::MakeGeneralPage(const ImageDocument& doc, const QImage& thumbnail) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    const ImageFileInfo& info = doc.FileInfo();
    const TJPEGImage& engine = doc.Engine();
    const QImage& source = doc.SourceBitmap();
    // Puts the label in column 0 and the values from column 1 on, and records them in m_rows;
    // ValueOf counts value columns from 0, so 0 is the source and 1 the result.
    const auto row = [this](QGridLayout* grid, int r, const QString& label, std::vector<QLabel*> values) {
        grid->addWidget(new QLabel(label), r, 0);
        for (std::size_t c = 0; c < values.size(); ++c)
            grid->addWidget(values[c], r, static_cast<int>(c) + 1);
        m_rows.push_back({label, std::move(values)});
    };

    auto* image = new QGroupBox(" Image ");
    auto* imageGrid = new QGridLayout(image);
    row(imageGrid, 0, "File Name:", {Value(doc.FileName())});
    const QLocale locale;
    row(imageGrid, 1, "Created:",
        {Value(info.LastWritten.isValid() ? locale.toString(info.LastWritten.date(), QLocale::ShortFormat) + " " +
                                                locale.toString(info.LastWritten.time(), QLocale::LongFormat)
                                          : QString())});
    row(imageGrid, 2,
        "Dimensions (width x height), pixels:", {Value(QString("%1 x %2").arg(source.width()).arg(source.height()))});
    column->addWidget(image);

    auto* compare = new QGroupBox;
    auto* grid = new QGridLayout(compare);
    grid->addWidget(new QLabel("<b>Source</b>"), 0, 1);
    grid->addWidget(new QLabel("<b>Result</b>"), 0, 2);
    const EngineSettings& s = engine.Settings();
    const int resultSize = doc.ResultSize();
    const bool exifKept = engine.HasExif() && (s.KeepJPEGDataMask & (1 << 1));
    const TJPEGImage* sourceJpeg = engine.AttachedSource();
    // The source's grayscale and progressive flags are only read for a JPEG source whose attached
    // engine and data are present; otherwise both count as false.
    const bool sourceGray = doc.SourceIsJpeg() && sourceJpeg && sourceJpeg->Data() && sourceJpeg->Data()->Grayscale;
    const bool sourceProgressive =
        doc.SourceIsJpeg() && sourceJpeg && sourceJpeg->Data() && IsProgressive(sourceJpeg->Data()->Stream);
    row(grid, 1, "File Size:",
        {Value(QString::asprintf("%d %s", info.FileSize, "bytes")),
         Value(QString::asprintf("%d %s", resultSize, "bytes"))});
    row(grid, 2,
        "File Type:", {Value(info.FormatName), Value(exifKept ? "JPEG/EXIF compliant" : "JPEG/JFIF compliant")});
    row(grid, 3, "Sub Type:",
        {Value(doc.SourceIsJpeg() ? SubType(sourceGray, sourceProgressive) : QString("-")),
         Value(SubType(s.Grayscale, s.ProgressiveEncoding))});
    row(grid, 4, "Pixel Format:",
        {Value(QString::asprintf("%d %s", info.BitsPerPixel, "bits")),
         Value(QString::asprintf("%d %s", s.Grayscale ? 8 : 24, "bits"))});
    // Uncompressed 24-bit size over the result size: 4000 x 3000 x 3 = 36,000,000 bytes over a
    // 3,000,000-byte result gives 12, shown as "1: 12.0"; with no result the cell stays empty
    // rather than showing "-".
    const double resultRatio =
        resultSize > 0 ? static_cast<double>(source.width()) * source.height() * 3 / resultSize : 0;
    // The record of a JPEG opened through the engine has no ratios: the same figure from its sizes.
    double sourceRatio = info.Ratio24;
    // Rows are padded to four bytes: a width of 4001 gives 12,003 bytes, rounded up to 12,004 per
    // row, times the height, over the file size.
    if (sourceRatio <= 0 && info.FileSize > 0 && info.Width > 0 && info.Height > 0)
        sourceRatio =
            static_cast<double>((static_cast<long long>(info.Width) * 3 + 3) / 4 * 4) * info.Height / info.FileSize;
    row(grid, 5, "Compression Ratio:",
        {Value(sourceRatio > 0 ? QString::asprintf("1:%5.1f", sourceRatio) : QString("-")),
         Value(resultRatio > 0 ? QString::asprintf("1:%5.1f", resultRatio) : QString(), {}, true)});
    const bool modified = engine.Modifications().Count() > 0;
    row(grid, 6, "Has Been Modifed?", {Value(modified ? "Yes" : "No", modified ? QColor(Qt::red) : QColor())});
    // The row exists only once a result has a size, so ValueOf on it gives an empty string before
    // that.
    if (resultSize > 0)
        row(grid, 7, "Has Been Saved?",
            {Value(doc.Saved ? "Yes" : "No", doc.Saved ? QColor(0, 128, 128) : QColor(Qt::red), true)});
    column->addWidget(compare);

    // The thumbnail and the source's histogram.
    auto* pictures = new QHBoxLayout;
    auto* thumb = new QLabel;
    thumb->setObjectName("InfoThumbnail");
    thumb->setToolTip("Image preview");
    thumb->setFixedSize(160, 160);
    thumb->setAlignment(Qt::AlignCenter);
    // A given thumbnail wins; otherwise the source is scaled to fit 150 x 150 with its aspect
    // kept, inside the 160 x 160 label; with neither, the label stays blank.
    const QImage small = !thumbnail.isNull() ? thumbnail
                         : source.isNull()   ? QImage()
                                             : source.scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    thumb->setPixmap(QPixmap::fromImage(small));
    pictures->addWidget(thumb);
    // With no source, m_histograms keeps what it held, and the curves are built from that.
    if (!source.isNull())
        m_histograms = BuildHistograms(TPixelView::OfShared(source));
    const InfoHistogram histogram = MakeInfoHistogram(m_histograms, kHistogramBox);
    QImage box(kHistogramBox, QImage::Format_RGB32);
    box.fill(Qt::white);
    {
        QPainter painter(&box);
        const QColor pens[4] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255), QColor(192, 192, 122)};
        for (std::size_t c = 0; c < 4; ++c) {
            painter.setPen(pens[c]);
            painter.drawPolyline(histogram.Curves[c]);
        }
    }
    auto* curves = new QLabel;
    curves->setObjectName("InfoHistogram");
    curves->setToolTip("Histogram");
    curves->setFrameShape(QFrame::StyledPanel);
    curves->setPixmap(QPixmap::fromImage(box));
    pictures->addWidget(curves);
    pictures->addStretch(1);
    column->addLayout(pictures);
    return page;
}

QWidget* TInfoForm::MakeExifPage(const ImageDocument& doc) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    const std::string& app1 = doc.Engine().MarkerTexts()[1];
    column->addWidget(new QLabel(QString::asprintf("EXIF data size: %d %s", static_cast<int>(app1.size()), "bytes")));
    m_exif = new QTreeWidget;
    m_exif->setObjectName("ExifRows");
    m_exif->setHeaderLabels({"Property", "Value"});
    m_exif->setRootIsDecorated(false);
    m_exif->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The reader's text per tag: "Exif.Group.Name=value" lines.
    std::map<QString, QString> tags;
    // Each line is split at its first '=': lines without one, or starting with it, are dropped,
    // and of duplicate keys the first stays, since emplace leaves an existing entry.
    for (const std::string& line : doc.Engine().ExifTags()) {
        const QString text = QString::fromStdString(line);
        const int equals = static_cast<int>(text.indexOf('='));
        if (equals > 0)
            tags.emplace(text.left(equals), text.mid(equals + 1));
    }
    for (const auto& [property, key] : ExifRowKeys()) {
        const auto it = tags.find(key);
        // Every listed property gets a row, with an empty value when its tag is absent; the item's
        // constructor parents it to the tree.
        new QTreeWidgetItem(m_exif, {property, it != tags.end() ? it->second : QString()});
    }
    column->addWidget(m_exif, 1);
    return page;
}

// The first row with this label answers; an unknown label, or a column past its values, gives an
// empty string.
QString TInfoForm::ValueOf(const QString& label, int column) const {
    for (const auto& [name, values] : m_rows)
        if (name == label && column < static_cast<int>(values.size()))
            return values[static_cast<std::size_t>(column)]->text();
    return {};
}

QString TInfoForm::ExifValue(const QString& property) const {
    // The first item whose property text matches answers; no match gives an empty string.
    for (int i = 0; i < m_exif->topLevelItemCount(); ++i)
        if (m_exif->topLevelItem(i)->text(0) == property)
            return m_exif->topLevelItem(i)->text(1);
    return {};
}

} // namespace vantorel
