// The "Image Information" window: the active image's source beside its compressed result (names,
// sizes, types, pixel formats, ratios, modified and saved), a thumbnail and the source's histogram,
// and the source's main EXIF values. It reads the document and changes nothing.
#pragma once

#include "Corrections.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QTabWidget;
class QTreeWidget;

namespace vantorel {

class ImageDocument;

class TInfoForm : public QDialog {
public:
    // `thumbnail`: the window's small picture of the source (null: one is made here).
    TInfoForm(const ImageDocument& document, const QImage& thumbnail, QWidget* parent = nullptr);

    // The value shown beside a label ("File Size:" has two: the source's and the result's).
    QString ValueOf(const QString& label, int column = 0) const;
    const Histograms& SourceHistograms() const { return m_histograms; }
    QTabWidget& Pages() const { return *m_pages; }
    QTreeWidget& ExifRows() const { return *m_exif; }
    // The EXIF row of a property ("Device Manufacturer", ...), empty when absent.
    QString ExifValue(const QString& property) const;

    // "Exif.Group.Name" keys of the rows, in the rows' order.
    static const std::vector<std::pair<const char*, const char*>>& ExifRowKeys();

private:
    QWidget* MakeGeneralPage(const ImageDocument& document, const QImage& thumbnail);
    QWidget* MakeExifPage(const ImageDocument& document);

    QTabWidget* m_pages = nullptr;
    QTreeWidget* m_exif = nullptr;
    std::vector<std::pair<QString, std::vector<QLabel*>>> m_rows;
    Histograms m_histograms;
};

} // namespace vantorel
