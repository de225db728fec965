/*
 * A toolbar panel for editing the watermark overlays of an ImageDocument: a numbered selector with
 * New and Delete, a tab bar switching between an options page and a content page (text or picture,
 * picked by the overlay's type), and a red note label. The current overlay is the entry at the
 * document's CurrentWatermark index in the engine's overlay list, and most control handlers write
 * straight into its Entry, then call Touched, which ORs change flags into the overlay and calls
 * OnChanged. Refresh copies the entry back into the controls inside an UpdatingScope on
 * m_updating, so the handlers it sets off report no change. Enabling comes from EnablePanels and
 * the document's compression mode. The font, colour and picture dialogs are reached only through
 * the ChooseFont, ChooseColor and ChoosePicture callbacks; when one is empty its button does
 * nothing.
 */
#include "WatermarkPanel.h"

#include "ImageDocument.h"
#include "PanelControls.h"
#include "TOverlay.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

// Position menu captions. The first nine follow the order of kPositions; the tenth, index 9, is
// what PositionEntry returns for a position matching none of them.
const char* const kPositionTexts[10] = {"Top Left",     "Top Center",  "Top Right",     "Center Left",  "Center ",
                                        "Center Right", "Bottom Left", "Bottom Center", "Bottom Right", "Defined"};
// Horizontal and vertical percentages, on the 0..100 range of the position sliders, for the first
// nine menu entries: entry i is row i / 3 and column i % 3, so entry 5 (Center Right) is {100,
// 50}.
constexpr std::array<std::array<int, 2>, 9> kPositions = {
    {{0, 0}, {50, 0}, {100, 0}, {0, 50}, {50, 50}, {100, 50}, {0, 100}, {50, 100}, {100, 100}}};
// Kept ascending: RefreshFontSizes stops at the first larger entry to find where a missing size
// goes.
const int kFontSizes[] = {8, 12, 16, 24, 32, 48, 72, 96, 128, 196, 256, 512};
// The alignment menu's entries and the values they store (left 0, centre 2, right 1).
const struct {
    const char* Text;
    int Alignment;
} kAlignments[3] = {{"Left", 0}, {"Center", 2}, {"Right", 1}};

// The stored colour has red in the low byte and blue in the third, so 0x0000FF gives red 255,
// green 0, blue 0.
QColor ColourOf(std::int32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The inverse of ColourOf; alpha is dropped. QColor(255, 128, 0) gives 0x0080FF.
std::int32_t BgrOf(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// A button's glyph: a square of the colour with a dark frame.
QIcon ColourGlyph(const QColor& colour) {
    // A transparent 16 by 16 pixmap; the framed square covers pixels 1 to 14 each way.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(colour);
    painter.drawRect(1, 1, 13, 13);
    return QIcon(pixmap);
}

// Four lines of different lengths, aligned as the text will be.
QIcon AlignmentGlyph(int alignment) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(32, 32, 32), 1));
    // Line widths in pixels, drawn at rows 3, 6, 9 and 12.
    const int lengths[4] = {14, 8, 12, 6};
    for (int i = 0; i < 4; ++i) {
        const int w = lengths[i];
        // Right (1) ends every line at pixel 14, since x + w - 1 = 14; centre (2) puts a width of
        // 8 at 4..11; left starts at 1.
        const int x = alignment == 1 ? 15 - w : alignment == 2 ? (16 - w) / 2 : 1;
        painter.drawLine(x, 3 + i * 3, x + w - 1, 3 + i * 3);
    }
    return QIcon(pixmap);
}

// Stored text uses CRLF line breaks. CRLF pairs are first reduced to LF so the second replace does
// not turn them into CR CR LF: "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
std::string MemoToText(const QString& memo) {
    QString text = memo;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\n', QStringLiteral("\r\n"));
    return text.toStdString();
}

// Turns stored CRLF back into LF for the editor; a lone CR or LF stays as it is.
QString TextToMemo(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Builds the left column, the tab bar, the page stack and the note label, in that order, into one
// row.
WatermarkPanel::WatermarkPanel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    m_numbers = new QComboBox;
    m_numbers->setObjectName("WtrmkNumbers");
    m_numbers->setToolTip("Select a watermark to edit");
    m_numbers->setStatusTip(m_numbers->toolTip());
    m_numbers->setMinimumContentsLength(3);
    left->addWidget(m_numbers);
    auto* buttons = new QHBoxLayout;
    m_new = new QToolButton;
    m_new->setObjectName("WtrmkNewBtn");
    m_new->setText("New");
    m_new->setToolTip("Creates a new watermark");
    m_new->setStatusTip(m_new->toolTip());
    m_delete = new QToolButton;
    m_delete->setObjectName("WtrmkDelBtn");
    m_delete->setText("Delete");
    m_delete->setToolTip("Deletes the current watermark");
    m_delete->setStatusTip(m_delete->toolTip());
    buttons->addWidget(m_new);
    buttons->addWidget(m_delete);
    left->addLayout(buttons);
    left->addStretch(1);
    row->addLayout(left);

    // ShowPage treats tab 0 as the options page and any other tab as the content page of the
    // current overlay.
    m_tabs = MakeAreaTabs();
    m_tabs->setObjectName("WtrmkTabs");
    row->addWidget(m_tabs);
    // ShowPage picks pages by pointer, so the order they are added in does not matter.
    m_pages = new QStackedWidget;
    m_optionsPage = MakeOptionsPage();
    m_textPage = MakeTextPage();
    m_picturePage = MakePicturePage();
    m_pages->addWidget(m_optionsPage);
    m_pages->addWidget(m_textPage);
    m_pages->addWidget(m_picturePage);
    row->addWidget(m_pages);
    // The note: a picture that cannot be read, a font replaced.
    m_note = new QLabel;
    m_note->setObjectName("WtrmkNote");
    m_note->setStyleSheet("color: #b00000");
    m_note->setWordWrap(true);
    m_note->setFixedWidth(300);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_note->hide();
    row->addWidget(m_note);

    // activated is sent only for a choice made by the user, not for Refresh's setCurrentIndex; it
    // moves the document's current index and fills the panel from the new overlay.
    connect(m_numbers, &QComboBox::activated, this, [this](int index) {
        if (!m_doc)
            return;
        m_doc->CurrentWatermark = index;
        Refresh();
    });
    connect(m_new, &QToolButton::clicked, this, [this] { AddWatermark(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { DeleteWatermark(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { ShowPage(); });
    // The panel takes its own width only: the rest of its toolbar line stays empty.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // Before a document is set, ApplyEnabling leaves New and the pages disabled.
    ApplyEnabling();
}

QWidget* WatermarkPanel::MakeOptionsPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 0, 4, 0);
    grid->setVerticalSpacing(2);
    // The index of this combo is stored as OverlayType: 0 text, 1 graphic.
    m_type = new QComboBox;
    m_type->setObjectName("WtrmkType");
    m_type->addItems({"Text", "Graphic"});
    m_position = new QComboBox;
    m_position->setObjectName("WtrmkPosition");
    for (const char* text : kPositionTexts)
        m_position->addItem(text);
    m_opacity = new HighlightSlider(Qt::Horizontal);
    m_opacity->setObjectName("WtrmkOpacity");
    m_opacity->setRange(0, 100);
    m_opacity->setPageStep(10);
    m_opacityValue = new QLabel("100");
    // Wide enough for four digits, so "100" never changes the layout.
    m_opacityValue->setMinimumWidth(m_opacityValue->fontMetrics().horizontalAdvance("1000"));
    m_horizontal = new QSlider(Qt::Horizontal);
    m_horizontal->setObjectName("WtrmkHPos");
    m_vertical = new QSlider(Qt::Vertical);
    m_vertical->setObjectName("WtrmkVPos");
    m_vertical->setInvertedAppearance(true); // the top of the picture is the top of the slider
    // Both sliders run 0..100, the scale of kPositions.
    for (QSlider* slider : {m_horizontal, m_vertical}) {
        slider->setRange(0, 100);
        slider->setValue(50);
        slider->setPageStep(10);
    }
    m_horizontal->setToolTip("Horizontal position");
    m_vertical->setToolTip("Vertical position");
    m_vertical->setMaximumHeight(72);
    grid->addWidget(new QLabel("Type:"), 0, 0);
    grid->addWidget(m_type, 0, 1);
    grid->addWidget(new QLabel("Position"), 0, 2, Qt::AlignRight);
    grid->addWidget(m_position, 0, 3, 1, 2);
    grid->addWidget(new QLabel("Opacity"), 1, 0);
    grid->addWidget(m_opacity, 1, 1, 1, 3);
    grid->addWidget(m_opacityValue, 1, 4);
    grid->addWidget(new QLabel("H"), 2, 0);
    grid->addWidget(m_horizontal, 2, 1, 1, 3);
    // The vertical slider fills column 5 over all three rows.
    grid->addWidget(m_vertical, 0, 5, 3, 1);
    grid->setColumnMinimumWidth(1, 90);
    grid->setColumnMinimumWidth(3, 110);

    // currentIndexChanged is also sent by Refresh's setCurrentIndex, so the type is written first
    // (with the same value) and the change is reported only for a real user change. A negative
    // index means the combo was emptied.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int type) {
        TOverlay* o = Current();
        if (!o || type < 0)
            return;
        const bool changed = o->Entry.OverlayType != type;
        o->Entry.OverlayType = static_cast<std::uint8_t>(type);
        if (m_updating || !changed)
            return;
        // A picture named before (by a profile, say) is read when the watermark becomes one.
        std::uint8_t flags = TOverlay::kContentChanged;
        if (type == 1 && !o->Entry.OverlayImageFileName.empty() && o->Picture().isNull())
            flags |= TOverlay::kReloadPicture;
        // Moves to the content tab so the page of the new type is shown at once.
        m_tabs->setCurrentIndex(1);
        ShowPage();
        Touched(flags);
    });
    // Also sent when Refresh sets the value; Touched then does nothing. Flags 0 only calls
    // OnChanged.
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        m_opacity->SetHighlight(0, value);
        m_opacityValue->setText(QString::number(value));
        if (TOverlay* o = Current()) {
            o->Entry.OverlayOpacity = value;
            Touched(0); // the blending reads the opacity itself
        }
    });
    connect(m_position, &QComboBox::activated, this, [this](int entry) {
        TOverlay* o = Current();
        if (!o || entry < 0 || entry >= 9)
            return; // "Defined" keeps the position
        // Entry 7 (Bottom Center) gives h = 50, v = 100.
        const auto [h, v] = kPositions[static_cast<std::size_t>(entry)];
        if (o->Entry.OverlayHPos == h && o->Entry.OverlayVPos == v)
            return;
        o->Entry.OverlayHPos = static_cast<std::uint8_t>(h);
        o->Entry.OverlayVPos = static_cast<std::uint8_t>(v);
        {
            // The slider handlers still store the values, but under the scope they skip
            // RefreshPosition and Touched, so the change is reported once, below.
            const UpdatingScope scope(m_updating);
            m_horizontal->setValue(h);
            m_vertical->setValue(v);
        }
        Touched(TOverlay::kPositionChanged);
    });
    for (QSlider* slider : {m_horizontal, m_vertical}) {
        // One handler for both sliders. The value is stored before the m_updating check, so
        // Refresh's setValue writes back the value it read. RefreshPosition then moves the menu: H
        // 50, V 50 selects entry 4, H 40 selects "Defined".
        connect(slider, &QSlider::valueChanged, this, [this, slider](int value) {
            TOverlay* o = Current();
            if (!o)
                return;
            (slider == m_horizontal ? o->Entry.OverlayHPos : o->Entry.OverlayVPos) = static_cast<std::uint8_t>(value);
            if (m_updating)
                return;
            RefreshPosition();
            Touched(TOverlay::kPositionChanged);
        });
    }
    return page;
}

QWidget* WatermarkPanel::MakeTextPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    m_memo = new QPlainTextEdit;
    m_memo->setObjectName("WtrmkMemo");
    m_memo->setToolTip("The text of the watermark");
    m_memo->setTabChangesFocus(true);
    // No wrapping: each stored line stays one line, and the height shows four of them.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setFixedWidth(220);
    m_memo->setFixedHeight(m_memo->fontMetrics().lineSpacing() * 4 + 10);
    m_memo->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_memo, 0, Qt::AlignTop);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    m_fontButton = new QToolButton;
    m_fontButton->setObjectName("WtrmkFontBtn");
    m_fontButton->setText("Font");
    m_fontButton->setToolTip("Choose the font of the text");
    m_colorButton = new QToolButton;
    m_colorButton->setObjectName("WtrmkColorBtn");
    m_colorButton->setText("Color");
    m_colorButton->setToolTip("Choose the colour of the text");
    m_colorButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_align = new QToolButton;
    m_align->setObjectName("WtrmkAlignBtn");
    m_align->setToolTip("Alignment of the lines");
    m_align->setPopupMode(QToolButton::MenuButtonPopup);
    auto* alignMenu = new QMenu(m_align);
    for (const auto& a : kAlignments) {
        const int alignment = a.Alignment;
        // Each action carries its own alignment value in the lambda.
        alignMenu->addAction(AlignmentGlyph(alignment), a.Text, this, [this, alignment] { SetAlignment(alignment); });
    }
    m_align->setMenu(alignMenu);
    m_align->setIcon(AlignmentGlyph(1));
    m_sizes = new QComboBox;
    m_sizes->setObjectName("WtrmkFontSize");
    for (int size : kFontSizes)
        m_sizes->addItem(QString::number(size));
    m_special = new QToolButton;
    m_special->setObjectName("WtrmkSpecialBtn");
    m_special->setText(QString::fromUtf8("©"));
    m_special->setToolTip("Insert a special character");
    m_special->setPopupMode(QToolButton::InstantPopup);
    auto* specialMenu = new QMenu(m_special);
    // Inserting at the cursor sets off textChanged, which stores the new text.
    for (const char* text : {"©", "®", "™", "€", "§"}) {
        const QString character = QString::fromUtf8(text);
        specialMenu->addAction(character, this, [this, character] {
            m_memo->insertPlainText(character);
            m_memo->setFocus();
        });
    }
    m_special->setMenu(specialMenu);
    grid->addWidget(m_fontButton, 0, 0);
    grid->addWidget(m_colorButton, 0, 1);
    grid->addWidget(m_align, 0, 2);
    grid->addWidget(m_special, 0, 3);
    grid->addWidget(new QLabel("Font Size:"), 1, 0, 1, 2);
    grid->addWidget(m_sizes, 1, 2, 1, 2);
    auto* column = new QVBoxLayout;
    column->addLayout(grid);
    column->addStretch(1);
    layout->addLayout(column);

    // The editor text is compared in its CRLF form, so setting the same text again marks nothing.
    connect(m_memo, &QPlainTextEdit::textChanged, this, [this] {
        TOverlay* o = Current();
        if (!o)
            return;
        std::string text = MemoToText(m_memo->toPlainText());
        if (text == o->Entry.OverlayText)
            return;
        o->Entry.OverlayText = std::move(text);
        Touched(TOverlay::kContentChanged);
    });
    // The menu is rebuilt for each request so Undo and Insert reflect the current state; exec
    // blocks until it closes, and it is then deleted.
    connect(m_memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = MakeMemoMenu();
        menu->exec(m_memo->viewport()->mapToGlobal(at));
        delete menu;
    });
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strikeout, so style 5 is bold and underlined.
    // The size is raised to at least 1 because setPointSize needs a positive value.
    connect(m_fontButton, &QToolButton::clicked, this, [this] {
        TOverlay* o = Current();
        if (!o || !ChooseFont)
            return;
        const OverlayEntry& e = o->Entry;
        QFont font(QString::fromStdString(e.OverlayFontName));
        font.setPointSize(std::max(1, e.OverlayFontSize));
        font.setBold(e.OverlayFontStyle & 1);
        font.setItalic(e.OverlayFontStyle & 2);
        font.setUnderline(e.OverlayFontStyle & 4);
        font.setStrikeOut(e.OverlayFontStyle & 8);
        if (!ChooseFont(font))
            return;
        o = Current(); // the dialog let events through
        if (!o)
            return;
        o->Entry.OverlayFontName = font.family().toStdString();
        // pointSize is -1 for a font sized in pixels; the stored size is then kept.
        if (font.pointSize() > 0)
            o->Entry.OverlayFontSize = font.pointSize();
        o->Entry.OverlayFontStyle = static_cast<std::uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) |
                                                              (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0));
        {
            // Selects the size in the list, adding it when it is not listed.
            const UpdatingScope scope(m_updating);
            RefreshFontSizes(o->Entry.OverlayFontSize);
        }
        Touched(TOverlay::kContentChanged);
    });
    connect(m_colorButton, &QToolButton::clicked, this, [this] {
        TOverlay* o = Current();
        if (!o || !ChooseColor)
            return;
        // The dialog starts at the stored colour; the overlay is fetched again after it because
        // the dialog let events run.
        QColor colour = ColourOf(o->Entry.OverlayFontColor);
        if (!ChooseColor(colour) || !(o = Current()))
            return;
        o->Entry.OverlayFontColor = BgrOf(colour);
        RefreshGlyphs();
        Touched(TOverlay::kContentChanged);
    });
    // A click on the button part cycles the alignment: stored 0 (left) goes to 2 (centre), 2 to 1
    // (right), 1 to 0.
    connect(m_align, &QToolButton::clicked, this, [this] {
        if (TOverlay* o = Current()) {
            // Left, Center, Right, Left ...
            const int a = o->Entry.OverlayTextAlignment;
            SetAlignment(a == 0 ? 2 : a == 2 ? 1 : 0);
        }
    });
    // The size comes from the item text; only positive sizes that differ from the stored one are
    // taken.
    connect(m_sizes, &QComboBox::activated, this, [this](int index) {
        TOverlay* o = Current();
        if (!o || index < 0)
            return;
        const int size = m_sizes->itemText(index).toInt();
        if (size <= 0 || size == o->Entry.OverlayFontSize)
            return;
        o->Entry.OverlayFontSize = size;
        Touched(TOverlay::kContentChanged);
    });
    return page;
}

QWidget* WatermarkPanel::MakePicturePage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    m_file = new QLineEdit;
    m_file->setObjectName("WtrmkFile");
    m_file->setReadOnly(true);
    m_file->setFixedWidth(200);
    m_open = new QToolButton;
    m_open->setObjectName("WtrmkOpenBtn");
    m_open->setText("...");
    m_open->setToolTip("Select watermark image");
    m_open->setStatusTip(m_open->toolTip());
    grid->addWidget(new QLabel("Image:"), 0, 0);
    grid->addWidget(m_file, 0, 1, 1, 3);
    grid->addWidget(m_open, 0, 4);
    m_transparency = new QToolButton;
    m_transparency->setObjectName("WtrmkTranspBtn");
    m_transparency->setCheckable(true);
    m_transparency->setText("Transparency");
    m_transparency->setToolTip("Apply transparency for a selected color on watermark graphics");
    m_transparency->setStatusTip(m_transparency->toolTip());
    m_transpColor = new QToolButton;
    m_transpColor->setObjectName("WtrmkTranspColorBtn");
    m_transpColor->setText("Transparent color");
    m_transpColor->setToolTip("Transparent color");
    m_transpColor->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    grid->addWidget(m_transparency, 1, 0, 1, 2);
    grid->addWidget(m_transpColor, 1, 2, 1, 3);
    m_toleranceLabel = new QLabel("Transparent Color Tolerancy:");
    m_tolerance = new QSlider(Qt::Horizontal);
    m_tolerance->setObjectName("WtrmkTolerance");
    m_tolerance->setRange(0, 100);
    m_tolerance->setPageStep(10);
    m_tolerance->setMinimumWidth(100);
    m_toleranceValue = new QLabel("0");
    m_toleranceValue->setMinimumWidth(m_toleranceValue->fontMetrics().horizontalAdvance("0000"));
    grid->addWidget(m_toleranceLabel, 2, 0, 1, 2);
    grid->addWidget(m_tolerance, 2, 2, 1, 2);
    grid->addWidget(m_toleranceValue, 2, 4);
    layout->addLayout(grid);
    m_preview = new QLabel;
    m_preview->setObjectName("WtrmkPreview");
    m_preview->setFixedSize(72, 54);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_preview);

    connect(m_open, &QToolButton::clicked, this, [this] { PictureChosen(); });
    // toggled is also sent by Refresh's setChecked; the entry then gets the value it already had
    // and Touched does nothing.
    connect(m_transparency, &QToolButton::toggled, this, [this](bool on) {
        TOverlay* o = Current();
        if (!o)
            return;
        o->Entry.OverlayUseTranspColor = on ? 1 : 0;
        RefreshTransparencyControls();
        Touched(TOverlay::kContentChanged);
    });
    connect(m_transpColor, &QToolButton::clicked, this, [this] {
        TOverlay* o = Current();
        if (!o || !ChooseColor)
            return;
        QColor colour = ColourOf(o->Entry.OverlayTranspColor);
        if (!ChooseColor(colour) || !(o = Current()))
            return;
        o->Entry.OverlayTranspColor = BgrOf(colour);
        RefreshGlyphs();
        Touched(TOverlay::kContentChanged);
    });
    // The slider position is not the stored level: ToleranceOfPosition maps it.
    connect(m_tolerance, &QSlider::valueChanged, this, [this](int position) {
        const int level = ToleranceOfPosition(position);
        m_toleranceValue->setText(QString::number(level));
        if (TOverlay* o = Current()) {
            o->Entry.OverlayToleranceLevel = level;
            Touched(TOverlay::kContentChanged);
        }
    });
    return page;
}

int WatermarkPanel::ToleranceOfPosition(int p) {
    return p <= 50 ? p : p <= 80 ? 2 * p - 50 : 7 * p - 450;
}

// The inverse of ToleranceOfPosition, rounding down between steps: 117 gives 81, 111 gives 80, 51
// gives 50.
int WatermarkPanel::PositionOfTolerance(int v) {
    return v > 110 ? (v + 450) / 7 : v > 50 ? (v + 50) / 2 : v;
}

// The menu entry whose percentages match both values exactly, or 9 ("Defined").
int WatermarkPanel::PositionEntry(int horizontal, int vertical) {
    for (std::size_t i = 0; i < kPositions.size(); ++i)
        if (kPositions[i][0] == horizontal && kPositions[i][1] == vertical)
            return static_cast<int>(i);
    return 9;
}

// Only stores the pointer; the controls change when EnablePanels or Refresh runs next.
void WatermarkPanel::SetDocument(ImageDocument* document) {
    m_doc = document;
}

// Null with no document or an index outside the overlay list, such as 0 on an empty list.
TOverlay* WatermarkPanel::Current() const {
    if (!m_doc)
        return nullptr;
    auto& overlays = m_doc->Engine().Overlays();
    const int index = m_doc->CurrentWatermark;
    if (index < 0 || index >= static_cast<int>(overlays.size()))
        return nullptr;
    return overlays[static_cast<std::size_t>(index)].get();
}

// Under m_updating nothing is flagged or reported, so Refresh filling the controls looks like no
// edit.
void WatermarkPanel::Touched(std::uint8_t flags) {
    if (m_updating)
        return;
    if (TOverlay* o = Current())
        o->Flags |= flags;
    if (OnChanged)
        OnChanged();
}

QWidget* WatermarkPanel::CurrentPage() const {
    return m_pages->currentWidget();
}

QSlider& WatermarkPanel::Opacity() const {
    return *m_opacity;
}

// With no current overlay the text page is shown on the content tab.
void WatermarkPanel::ShowPage() {
    const TOverlay* o = Current();
    if (m_tabs->currentIndex() == 0)
        m_pages->setCurrentWidget(m_optionsPage);
    else
        m_pages->setCurrentWidget(o && o->Entry.OverlayType == 1 ? m_picturePage : m_textPage);
}

// The icon is set even when the alignment is unchanged, so a menu choice always shows on the
// button.
void WatermarkPanel::SetAlignment(int alignment) {
    TOverlay* o = Current();
    if (!o)
        return;
    m_align->setIcon(AlignmentGlyph(alignment));
    if (o->Entry.OverlayTextAlignment == alignment)
        return;
    o->Entry.OverlayTextAlignment = static_cast<std::uint8_t>(alignment);
    Touched(TOverlay::kContentChanged);
}

// The new overlay is sized to the source bitmap, appended and made current; Refresh then fills the
// controls from it, starting on the options tab.
void WatermarkPanel::AddWatermark() {
    if (!m_doc || !m_newEnabled)
        return;
    const QImage& source = m_doc->SourceBitmap();
    auto& overlays = m_doc->Engine().Overlays();
    overlays.push_back(std::make_unique<TOverlay>(source.width(), source.height()));
    m_doc->CurrentWatermark = static_cast<int>(overlays.size()) - 1;
    {
        const UpdatingScope scope(m_updating);
        m_tabs->setCurrentIndex(0);
    }
    Refresh();
    if (OnChanged)
        OnChanged();
}

// The index is clamped after the erase: deleting index 2 of 3 leaves 1; deleting the only overlay
// gives min(0, -1) = -1, raised to 0, and Refresh then clears the panel because the list is empty.
void WatermarkPanel::DeleteWatermark() {
    if (!m_doc || !m_pagesEnabled || !Current())
        return;
    auto& overlays = m_doc->Engine().Overlays();
    overlays.erase(overlays.begin() + m_doc->CurrentWatermark);
    m_doc->CurrentWatermark = std::min(m_doc->CurrentWatermark, static_cast<int>(overlays.size()) - 1);
    m_doc->CurrentWatermark = std::max(0, m_doc->CurrentWatermark);
    Refresh();
    if (OnChanged)
        OnChanged();
}

// The overlay is checked again after the dialog since events ran while it was open. The document
// reads the picture and stores it on the current overlay.
void WatermarkPanel::PictureChosen() {
    if (!Current() || !ChoosePicture)
        return;
    const QString file = ChoosePicture();
    if (file.isEmpty() || !m_doc || !Current())
        return;
    m_doc->SetWatermarkPicture(m_doc->CurrentWatermark, file);
    Refresh();
    if (OnChanged)
        OnChanged();
}

// The third parameter is ignored. The panel is refreshed only when the pages change between
// enabled and disabled.
void WatermarkPanel::EnablePanels(bool imagesOpen, int interfaceMode, int) {
    m_imagesOpen = imagesOpen;
    m_interfaceMode = interfaceMode;
    const bool was = m_pagesEnabled;
    ApplyEnabling();
    if (was != m_pagesEnabled)
        Refresh();
}

// New needs images open, a document, interface mode 0 and a compression mode other than 2; the
// selector, Delete, tabs and pages also need at least one overlay.
void WatermarkPanel::ApplyEnabling() {
    m_newEnabled = m_imagesOpen && m_doc && m_interfaceMode == 0 && m_doc->Engine().Settings().CompressionMode != 2;
    m_new->setEnabled(m_newEnabled);
    const bool enabled = m_newEnabled && !m_doc->Engine().Overlays().empty();
    m_pagesEnabled = enabled;
    for (QWidget* widget : {static_cast<QWidget*>(m_numbers), static_cast<QWidget*>(m_delete),
                            static_cast<QWidget*>(m_tabs), static_cast<QWidget*>(m_pages)})
        widget->setEnabled(enabled);
}

// The whole fill runs under the scope. The selector is renumbered 1..count only when the count
// changed, and an index out of range is reset to 0.
void WatermarkPanel::Refresh() {
    const UpdatingScope scope(m_updating);
    const int count = m_doc ? static_cast<int>(m_doc->Engine().Overlays().size()) : 0;
    ApplyEnabling();
    if (!m_pagesEnabled || count == 0) {
        m_numbers->clear();
        m_preview->clear();
        m_note->hide();
        return;
    }
    if (m_doc->CurrentWatermark < 0 || m_doc->CurrentWatermark >= count)
        m_doc->CurrentWatermark = 0;
    if (m_numbers->count() != count) {
        m_numbers->clear();
        for (int n = 1; n <= count; ++n)
            m_numbers->addItem(QString::number(n));
    }
    m_numbers->setCurrentIndex(m_doc->CurrentWatermark);
    // Not null here: the count is above 0 and the index was brought into range.
    const TOverlay& o = *Current();
    const OverlayEntry& e = o.Entry;
    m_type->setCurrentIndex(e.OverlayType == 1 ? 1 : 0);
    // The stored opacity is shown as its absolute value capped at 100: -30 shows 30, 150 shows
    // 100.
    const int opacity = std::min(std::abs(e.OverlayOpacity), 100);
    m_opacity->setValue(opacity);
    m_opacity->SetHighlight(0, opacity);
    m_opacityValue->setText(QString::number(opacity));
    m_horizontal->setValue(e.OverlayHPos);
    m_vertical->setValue(e.OverlayVPos);
    RefreshPosition();
    // Set only when different, so the cursor and undo history survive a refresh with the same
    // text.
    if (TextToMemo(e.OverlayText) != m_memo->toPlainText())
        m_memo->setPlainText(TextToMemo(e.OverlayText));
    RefreshFontSizes(e.OverlayFontSize);
    m_align->setIcon(AlignmentGlyph(e.OverlayTextAlignment));
    m_file->setText(QString::fromStdString(e.OverlayImageFileName));
    m_file->setToolTip(m_file->text());
    m_transparency->setChecked(e.OverlayUseTranspColor != 0);
    m_tolerance->setValue(PositionOfTolerance(e.OverlayToleranceLevel));
    m_toleranceValue->setText(QString::number(e.OverlayToleranceLevel));
    RefreshGlyphs();
    RefreshTransparencyControls();
    ShowPage();
    RefreshNote();
}

// The note shows only when not empty. A preview is drawn only for a graphic with a loaded picture;
// otherwise it is cleared, keeping the picture info as tooltip.
void WatermarkPanel::RefreshNote() {
    const TOverlay* o = m_pagesEnabled ? Current() : nullptr;
    const QString note = o ? QString::fromStdString(o->Note) : QString();
    if (m_note->text() != note) {
        m_note->setText(note);
        m_note->setToolTip(note);
    }
    m_note->setVisible(!note.isEmpty());
    if (!o || o->Entry.OverlayType != 1 || o->Picture().isNull()) {
        if (!m_preview->pixmap().isNull() || !o)
            m_preview->clear();
        m_preview->setToolTip(o ? QString::fromStdString(o->Entry.OverlayImageInfo) : QString());
        // Image info without a loaded picture still counts as a picture for the transparency
        // controls, so they are enabled now if they were off.
        if (o && !m_transparency->isEnabled() && !o->Entry.OverlayImageInfo.empty())
            RefreshTransparencyControls();
        return;
    }
    // The picture's cache key, kept as a property, avoids scaling the same picture again on each
    // refresh.
    const qint64 key = o->Picture().cacheKey();
    if (m_preview->property("pictureKey").toLongLong() != key || m_preview->pixmap().isNull()) {
        m_preview->setPixmap(QPixmap::fromImage(
            o->Picture().scaled(m_preview->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        m_preview->setProperty("pictureKey", key);
    }
    m_preview->setToolTip(QString::fromStdString(o->Entry.OverlayImageInfo));
}

void WatermarkPanel::RefreshPosition() {
    const TOverlay* o = Current();
    if (!o)
        return;
    const UpdatingScope scope(m_updating);
    m_position->setCurrentIndex(PositionEntry(o->Entry.OverlayHPos, o->Entry.OverlayVPos));
}

// Walks the ascending list: a match is selected; otherwise the size is inserted before the first
// larger entry or at the end. 20 goes between 16 and 24 at index 3; 600 is appended. Sizes of 0 or
// less change nothing. Inserted sizes stay in the list.
void WatermarkPanel::RefreshFontSizes(int size) {
    int at = m_sizes->count();
    for (int i = 0; i < m_sizes->count(); ++i) {
        const int listed = m_sizes->itemText(i).toInt();
        if (listed == size) {
            m_sizes->setCurrentIndex(i);
            return;
        }
        if (listed > size) {
            at = i;
            break;
        }
    }
    if (size <= 0)
        return;
    m_sizes->insertItem(at, QString::number(size));
    m_sizes->setCurrentIndex(at);
}

void WatermarkPanel::RefreshGlyphs() {
    const TOverlay* o = Current();
    if (!o)
        return;
    m_colorButton->setIcon(ColourGlyph(ColourOf(o->Entry.OverlayFontColor)));
    m_transpColor->setIcon(ColourGlyph(ColourOf(o->Entry.OverlayTranspColor)));
}

void WatermarkPanel::RefreshTransparencyControls() {
    const TOverlay* o = Current();
    // A loaded picture or stored image info counts as having a picture.
    const bool hasPicture = o && (!o->Picture().isNull() || !o->Entry.OverlayImageInfo.empty());
    const bool on = hasPicture && m_pagesEnabled && o->Entry.OverlayUseTranspColor;
    m_transparency->setEnabled(hasPicture && m_pagesEnabled);
    for (QWidget* w : {static_cast<QWidget*>(m_transpColor), static_cast<QWidget*>(m_toleranceLabel),
                       static_cast<QWidget*>(m_tolerance), static_cast<QWidget*>(m_toleranceValue)})
        w->setEnabled(on);
}

// The caller owns the returned menu and deletes it after use.
QMenu* WatermarkPanel::MakeMemoMenu() {
    auto* menu = new QMenu(m_memo);
    menu->setObjectName("WtrmkMemoMenu");
    // The memo takes these keys itself; the captions only show them.
    QAction* undo = menu->addAction("Undo\tCtrl+Z", m_memo, &QPlainTextEdit::undo);
    undo->setEnabled(m_memo->document()->isUndoAvailable());
    menu->addAction("Copy\tCtrl+C", m_memo, &QPlainTextEdit::copy);
    QAction* insert = menu->addAction("Insert\tCtrl+V", m_memo, &QPlainTextEdit::paste);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    insert->setEnabled(clip && clip->hasText());
    menu->addAction("Select all\tCtrl+A", m_memo, &QPlainTextEdit::selectAll);
    menu->addSeparator();
    // Shift+P, M, S, D and I are commands of the main window (Stop, Mail Image, Resize, Duplicate,
    // Image Information) elsewhere; here they type their letters.
    for (const char letter : {'P', 'M', 'S', 'D', 'I'}) {
        const QString text(QChar::fromLatin1(letter));
        // Each entry is captioned with its Shift key and types its letter at the cursor.
        menu->addAction(text + "\tShift+" + text, this, [this, text] { m_memo->insertPlainText(text); });
    }
    return menu;
}

} // namespace vantorel
