/*
 * Builds a strip of compression controls and keeps them in step with the attached document's
 * engine settings in both directions. User moves of the level, threshold and equaliser sliders
 * write into those settings, inverting the scale (a level is 101 minus the slider position, a band
 * 50 minus it), and mark the document changed. Refresh reads the settings back into the widgets
 * under m_updating, so the handlers it sets off neither mark nor tie. Area tabs switch between the
 * base and selected-area level panels, and EnablePanels decides what is usable for the interface
 * and compression mode before refreshing. The owner hears of tab, unit, hold, target and
 * common-profile actions through the On callbacks, each called only when set; without a document
 * most handlers return at once.
 */
#include "CompressionPanel.h"

#include "ImageDocument.h"
#include "Rounding.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {

namespace {

// The hint is split at its first '|': the part before goes to the tooltip and the rest to the
// status tip, so "Tie|Moves the luma…" shows "Tie" as tooltip. The button is made without a parent
// and is owned through the layout it is added to.
QToolButton* MakeToggle(const QString& text, const QString& hint) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setCheckable(true);
    button->setToolTip(hint.section('|', 0, 0));
    button->setStatusTip(hint.section('|', 1));
    return button;
}

} // namespace

// Widgets are made without parents and end up owned by this panel through the layouts they join;
// the row gives the base and selected-area panels stretch 3 and the equaliser 2, while the target
// panel and show buttons keep their natural width.
CompressionPanel::CompressionPanel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    m_tabs = MakeAreaTabs();
    row->addWidget(m_tabs);

    // Base levels.
    m_basePanel = new QWidget;
    m_basePanel->setObjectName("ComprPanel");
    auto* base = new QGridLayout(m_basePanel);
    base->setContentsMargins(0, 0, 0, 0);
    auto* lumRow = new QHBoxLayout;
    auto* chromRow = new QHBoxLayout;
    // Sliders run 1 to 100 from 50; the stored level is 101 minus the position, so position 100
    // stores level 1 and position 1 stores level 100.
    m_lum = MakeSliderControl(lumRow, Qt::Horizontal, 1, 100, 50, "Luma");
    m_chrom = MakeSliderControl(chromRow, Qt::Horizontal, 1, 100, 50, "Chroma");
    m_sync = MakeToggle("=", "Tie|Moves the luma and chroma levels together");
    base->addLayout(lumRow, 0, 0);
    base->addLayout(chromRow, 1, 0);
    base->addWidget(m_sync, 0, 1, 2, 1);
    row->addWidget(m_basePanel, 3);

    // Selected-area levels and threshold.
    m_selPanel = new QWidget;
    m_selPanel->setObjectName("SComprPanel");
    auto* sel = new QGridLayout(m_selPanel);
    sel->setContentsMargins(0, 0, 0, 0);
    auto* sLumRow = new QHBoxLayout;
    auto* sChromRow = new QHBoxLayout;
    auto* thresholdRow = new QHBoxLayout;
    m_sLum = MakeSliderControl(sLumRow, Qt::Horizontal, 1, 100, 50, "Luma");
    m_sChrom = MakeSliderControl(sChromRow, Qt::Horizontal, 1, 100, 50, "Chroma");
    m_sThreshold = MakeSliderControl(thresholdRow, Qt::Horizontal, 1, 100, 50, "Area Threshold", 0, 100);
    m_sSync = MakeToggle("=", "Tie|Moves the selected area's luma and chroma levels together");
    QToolButton* selReset = MakeResetButton();
    sel->addLayout(sLumRow, 0, 0);
    sel->addLayout(sChromRow, 1, 0);
    sel->addLayout(thresholdRow, 2, 0);
    sel->addWidget(m_sSync, 0, 1, 2, 1);
    sel->addWidget(selReset, 2, 1);
    row->addWidget(m_selPanel, 3);
    // Tab 0 is the starting tab, so only the base panel shows; the tab lambda below keeps exactly
    // one of the two visible.
    m_selPanel->hide();

    // Equaliser: band 1 ("Large" details) on the left, band 5 ("Small") on the right.
    m_showEq = new QToolButton;
    m_showEq->setText(">");
    m_eqPanel = new QWidget;
    auto* eq = new QGridLayout(m_eqPanel);
    eq->setContentsMargins(0, 0, 0, 0);
    for (int band = 0; band < 5; ++band) {
        auto* column = new QVBoxLayout;
        // Bands run 0 to 100 from 50 and store 50 minus the position: 50 stores 0, 0 stores 50 and
        // 100 stores -50, which fits the int8 band type. The tag property holds the band index on
        // the slider.
        m_eq[static_cast<std::size_t>(band)] = MakeSliderControl(column, Qt::Vertical, 0, 100, 50, {}, 0, 100);
        m_eq[static_cast<std::size_t>(band)].Slider->setProperty("tag", band);
        eq->addLayout(column, 0, band);
    }
    eq->addWidget(new QLabel("Large"), 1, 0);
    eq->addWidget(new QLabel("Small"), 1, 4);
    QToolButton* eqReset = MakeResetButton();
    auto* hideEq = new QToolButton;
    hideEq->setText("<");
    eq->addWidget(eqReset, 1, 2);
    eq->addWidget(hideEq, 0, 5);
    row->addWidget(m_showEq);
    row->addWidget(m_eqPanel, 2);
    // The equaliser starts shown, so its show button is hidden; SetEqualizerVisible keeps exactly
    // one of the two visible afterwards.
    m_showEq->hide();

    // Target.
    m_targetPanel = new QWidget;
    auto* target = new QGridLayout(m_targetPanel);
    target->setContentsMargins(0, 0, 0, 0);
    target->addWidget(new QLabel("Set Target"), 0, 0, 1, 3);
    m_unitCombo = new QComboBox;
    m_unitCombo->addItems({"File Size", "Compression Ratio", "Quality (SSIM)"});
    target->addWidget(m_unitCombo, 1, 0, 1, 3);
    m_ratioLabel = new QLabel("1:");
    m_ratioEdit = new QLineEdit;
    m_ratioEdit->setMaxLength(6);
    QFont bold = m_ratioEdit->font();
    bold.setBold(true);
    m_ratioEdit->setFont(bold);
    // Wide enough for six digits in bold plus 8 pixels, matching the six-character limit.
    m_ratioEdit->setFixedWidth(m_ratioEdit->fontMetrics().horizontalAdvance("000000") + 8);
    m_sizeLabel = new QLabel("Kbytes");
    target->addWidget(m_ratioLabel, 2, 0);
    target->addWidget(m_ratioEdit, 2, 1);
    target->addWidget(m_sizeLabel, 2, 2);
    m_hold = MakeToggle("Hold", "Hold Target Value|Holds the target file size, compression ratio or quality");
    m_common = MakeToggle("Common", "Common Profile|Gives every activated image the same compression profile");
    target->addWidget(m_hold, 3, 0, 1, 2);
    target->addWidget(m_common, 3, 2);
    m_showSel = new QToolButton;
    m_showSel->setText("<");
    row->addWidget(m_targetPanel);
    // Placed before the tabs at the row's left end; it hides or shows the tabs, its arrow pointing
    // the way the next click moves them.
    row->insertWidget(0, m_showSel);

    // valueChanged also fires on setValue from code, which is why the level handlers check
    // m_updating before marking or tying.
    connect(m_lum.Slider, &QSlider::valueChanged, this, [this] { LumTrackBarChange(); });
    connect(m_chrom.Slider, &QSlider::valueChanged, this, [this] { ChromTrackBarChange(); });
    connect(m_sLum.Slider, &QSlider::valueChanged, this, [this] { SLumTrackBarChange(); });
    connect(m_sChrom.Slider, &QSlider::valueChanged, this, [this] { SChromTrackBarChange(); });
    connect(m_sThreshold.Slider, &QSlider::valueChanged, this, [this] { SThresholdTrackBarChange(); });
    connect(m_sync, &QToolButton::clicked, this, [this] { LumChromSyncBtnClick(); });
    connect(m_sSync, &QToolButton::clicked, this, [this] { SLumChromSyncBtnClick(); });
    for (int band = 0; band < 5; ++band)
        connect(m_eq[static_cast<std::size_t>(band)].Slider, &QSlider::valueChanged, this,
                [this, band] { EqTrackBarChange(band); });
    connect(eqReset, &QToolButton::clicked, this, [this] { ComprEqResetBtnClick(); });
    connect(selReset, &QToolButton::clicked, this, [this] { SComprOptResetBtnClick(); });
    // activated fires only on a user's choice, so Refresh setting the current index does not come
    // back here.
    connect(m_unitCombo, &QComboBox::activated, this, [this](int index) { TargetUnitComboChange(index); });
    connect(m_hold, &QToolButton::clicked, this, [this] { HoldTargetValueAction(true); });
    connect(m_common, &QToolButton::clicked, this, [this] {
        if (OnCommonProfileClicked)
            OnCommonProfileClicked();
    });
    // textEdited fires only for typing, never for setText, so the flag records that the user
    // changed the value since the edit was last left.
    connect(m_ratioEdit, &QLineEdit::textEdited, this, [this] {
        m_targetTyping = true;
        ComprRatioEditChange();
    });
    // Fires on Return or on leaving the edit. The flag is read and cleared in one step, so
    // pressing Return again without typing does not call OnTargetConfirmed a second time; Refresh
    // rewrites the text only once the edit has lost focus.
    connect(m_ratioEdit, &QLineEdit::editingFinished, this, [this] {
        const bool typed = std::exchange(m_targetTyping, false);
        Refresh(kCompression);
        if (typed && OnTargetConfirmed)
            OnTargetConfirmed();
    });
    connect(m_showEq, &QToolButton::clicked, this, [this] { ComprShowEqBtn1Click(); });
    connect(hideEq, &QToolButton::clicked, this, [this] { ComprShowEqBtn1Click(); });
    connect(m_showSel, &QToolButton::clicked, this, [this] { ComprShowSelBtnClick(); });
    // Tab 0 shows the base panel and tab 1 the selected-area panel, then the owner is told the new
    // index.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        m_basePanel->setVisible(tab == 0);
        m_selPanel->setVisible(tab == 1);
        if (OnAreaTabChanged)
            OnAreaTabChanged(tab);
    });
}

QWidget& CompressionPanel::AreaTabs() const {
    return *m_tabs;
}

int CompressionPanel::AreaTab() const {
    return m_tabs->currentIndex();
}

// Only a real change is passed on, so currentChanged and OnAreaTabChanged are not set off for the
// tab already shown.
void CompressionPanel::SetAreaTab(int tab) {
    if (tab != m_tabs->currentIndex())
        m_tabs->setCurrentIndex(tab);
}

// The document stays marked while its change counter is positive, so an edit matching the stored
// value cannot clear changes made elsewhere; only a zero counter with no difference clears the
// mark. Without a document nothing is marked.
void CompressionPanel::Mark(bool differs) {
    if (!m_doc)
        return;
    m_doc->MarkChanged(differs || m_doc->ChangeCounter() > 0);
}

// --- levels -----------------------------------------------------------------------------------

void CompressionPanel::LevelChange(const SliderControl& control, std::uint8_t& quality, bool tied,
                                   const SliderControl& partner, bool base) {
    // Position p maps to level 101 - p; only user moves, outside a refresh, are compared with the
    // stored level and marked.
    const int position = control.Slider->value();
    if (!m_updating)
        Mark(101 - position != quality);
    // Stored even during a refresh, where it equals what Refresh just read. Moving a tied partner
    // below runs the partner's own handler, which ties back to this slider at the same position,
    // so no further valueChanged follows and the exchange stops; a disabled partner, such as
    // chroma in grayscale, is left alone.
    quality = static_cast<std::uint8_t>(101 - position);
    // A refresh sets each slider from the image; the tie must not overwrite the partner's level then.
    if (tied && partner.Slider->isEnabled() && !m_updating)
        partner.Slider->setValue(position);
    // Base sliders are highlighted together because, with a target held, each highlight reaches to
    // the other's value; selected-area sliders highlight from their minimum to their own position.
    if (base)
        UpdateBaseHighlights();
    else
        control.Slider->SetHighlight(control.Slider->minimum(), position);
    control.Mirror();
}

void CompressionPanel::LumTrackBarChange() {
    // Without a document the level goes into this local and is dropped, and the tie is off, so the
    // slider still moves and highlights.
    std::uint8_t scratch = 0;
    LevelChange(m_lum, m_doc ? m_doc->Engine().Settings().LumCompressionLevel : scratch, m_doc && m_doc->LevelsTied,
                m_chrom, true);
}

void CompressionPanel::ChromTrackBarChange() {
    std::uint8_t scratch = 0;
    LevelChange(m_chrom, m_doc ? m_doc->Engine().Settings().ChromCompressionLevel : scratch, m_doc && m_doc->LevelsTied,
                m_lum, true);
}

void CompressionPanel::SLumTrackBarChange() {
    std::uint8_t scratch = 0;
    LevelChange(m_sLum, m_doc ? m_doc->Engine().Settings().SelLumCompressionLevel : scratch,
                m_doc && m_doc->SelLevelsTied, m_sChrom, false);
}

void CompressionPanel::SChromTrackBarChange() {
    std::uint8_t scratch = 0;
    LevelChange(m_sChrom, m_doc ? m_doc->Engine().Settings().SelChromCompressionLevel : scratch,
                m_doc && m_doc->SelLevelsTied, m_sLum, false);
}

void CompressionPanel::SThresholdTrackBarChange() {
    // The threshold is stored as the position itself, with no inversion.
    const int position = m_sThreshold.Slider->value();
    if (m_doc) {
        std::uint8_t& threshold = m_doc->Engine().Settings().SelThreshold;
        Mark(position != threshold);
        threshold = static_cast<std::uint8_t>(position);
    }
    m_sThreshold.Slider->SetHighlight(m_sThreshold.Slider->minimum(), position);
    m_sThreshold.Mirror();
}

void CompressionPanel::LumChromSyncBtnClick() {
    if (!m_doc)
        return;
    // Turning the tie on makes chroma take luma's position, which runs ChromTrackBarChange and
    // marks the document if the level changes: luma at 70 and chroma at 40 sets chroma to 70,
    // level 31. If either slider is disabled only the flag flips.
    m_doc->LevelsTied = !m_doc->LevelsTied;
    m_sync->setChecked(m_doc->LevelsTied);
    if (m_doc->LevelsTied && m_lum.Slider->isEnabled() && m_chrom.Slider->isEnabled())
        m_chrom.Slider->setValue(m_lum.Slider->value());
}

void CompressionPanel::SLumChromSyncBtnClick() {
    if (!m_doc)
        return;
    m_doc->SelLevelsTied = !m_doc->SelLevelsTied;
    m_sSync->setChecked(m_doc->SelLevelsTied);
    if (m_doc->SelLevelsTied && m_sLum.Slider->isEnabled() && m_sChrom.Slider->isEnabled())
        m_sChrom.Slider->setValue(m_sLum.Slider->value());
}

// With the target held, each enabled slider highlights between its own value and the other's, or
// 50 if the other is disabled, so luma at 30 and chroma at 70 gives luma the pair 30, 70;
// otherwise it highlights from 1 to its value. Disabled sliders show no highlight.
void CompressionPanel::UpdateBaseHighlights() {
    const bool held = m_doc && m_doc->Engine().TargetEnabled();
    for (const SliderControl* c : {&m_lum, &m_chrom}) {
        const SliderControl& other = c == &m_lum ? m_chrom : m_lum;
        if (!c->Slider->isEnabled())
            c->Slider->ClearHighlight();
        else if (held)
            c->Slider->SetHighlight(c->Slider->value(), other.Slider->isEnabled() ? other.Slider->value() : 50);
        else
            c->Slider->SetHighlight(1, c->Slider->value());
    }
}

// Luma is disabled under full equaliser control and chroma under grayscale, for both the base and
// the selected pair; a pair whose panel is disabled is skipped. A slider that comes back on while
// its pair is tied takes its partner's position so the tie holds; luma is handled first, so chroma
// then copies luma's possibly updated value.
void CompressionPanel::ApplyLevelEnabling() {
    if (!m_doc)
        return;
    const EngineSettings& s = m_doc->Engine().Settings();
    const bool lum = !s.EqualizerFullControl;
    const bool chrom = !s.Grayscale;
    // Holds references to the member controls; the braced list keeps both Pair temporaries alive
    // for the whole loop.
    struct Pair {
        const SliderControl& Lum;
        const SliderControl& Chrom;
        bool Tied;
        QWidget* Panel;
    };
    for (const Pair& p : {Pair{m_lum, m_chrom, m_doc->LevelsTied, m_basePanel},
                          Pair{m_sLum, m_sChrom, m_doc->SelLevelsTied, m_selPanel}}) {
        if (!p.Panel->isEnabled())
            continue;
        const bool lumWas = p.Lum.Slider->isEnabled();
        const bool chromWas = p.Chrom.Slider->isEnabled();
        p.Lum.SetEnabled(lum);
        p.Chrom.SetEnabled(chrom);
        if (!lum)
            p.Lum.Slider->ClearHighlight();
        if (!chrom)
            p.Chrom.Slider->ClearHighlight();
        if (lum && !lumWas && p.Tied)
            p.Lum.Slider->setValue(p.Chrom.Slider->value());
        if (chrom && !chromWas && p.Tied)
            p.Chrom.Slider->setValue(p.Lum.Slider->value());
    }
}

// --- equaliser ------------------------------------------------------------------------------------

void CompressionPanel::UpdateEqHighlight(int band) {
    // Under full equaliser control without a held target the highlight runs from the position to
    // 100; otherwise it spans between 50 and the position, so 30 gives 30 to 50 and 80 gives 50 to
    // 80.
    const SliderControl& c = m_eq[static_cast<std::size_t>(band)];
    const int position = c.Slider->value();
    const bool full = m_doc && m_doc->Engine().Settings().EqualizerFullControl;
    const bool held = m_doc && m_doc->Engine().TargetEnabled();
    if (full && !held)
        c.Slider->SetHighlight(position, 100);
    else
        c.Slider->SetHighlight(std::min(50, position), std::max(50, position));
}

void CompressionPanel::EqTrackBarChange(int band) {
    // Refresh sets every band and redraws the highlights itself, so during a refresh this handler
    // does nothing and the stored band is left as read.
    if (m_updating)
        return;
    const SliderControl& c = m_eq[static_cast<std::size_t>(band)];
    if (m_doc) {
        EngineSettings& s = m_doc->Engine().Settings();
        // The band array follows the area tab: the base bands on tab 0, the selected-area bands
        // otherwise.
        std::int8_t& stored =
            (AreaTab() == 0 ? s.QualityEqualizerBand : s.SelQualityEqualizerBand)[static_cast<std::size_t>(band)];
        const int value = 50 - c.Slider->value();
        Mark(value != stored);
        stored = static_cast<std::int8_t>(value);
    }
    UpdateEqHighlight(band);
    c.Mirror();
}

void CompressionPanel::ComprEqResetBtnClick() {
    if (!m_doc)
        return;
    // ResetGroup's result serves as the difference for Mark; the group number depends on the area
    // tab, and the refresh then reloads the equaliser sliders from the reset values.
    Mark(m_doc->Engine().ResetGroup(AreaTab() == 0 ? 2 : 3));
    Refresh(kEqualizer);
}

void CompressionPanel::SComprOptResetBtnClick() {
    if (!m_doc)
        return;
    Mark(m_doc->Engine().ResetGroup(1));
    Refresh(kCompression);
}

void CompressionPanel::ComprShowEqBtn1Click() {
    // isHidden rather than isVisible, so the toggle follows the panel's own state even while the
    // whole strip is off screen.
    SetEqualizerVisible(m_eqPanel->isHidden());
}

void CompressionPanel::SetEqualizerVisible(bool visible) {
    m_eqPanel->setVisible(visible);
    m_showEq->setVisible(!visible);
}

bool CompressionPanel::TabsVisible() const {
    return !m_tabs->isHidden();
}

void CompressionPanel::SetTabsVisible(bool visible) {
    m_tabs->setVisible(visible);
    m_showSel->setText(visible ? "<" : ">");
}

void CompressionPanel::ComprShowSelBtnClick() {
    SetTabsVisible(m_tabs->isHidden());
}

// --- target ---------------------------------------------------------------------------------------

void CompressionPanel::TargetUnitComboChange(int index) {
    // Index 0 is file size, 1 ratio and any other index SSIM, matching the combo's item order; the
    // engine is only changed when a document is attached.
    if (m_doc)
        m_doc->Engine().SetTargetKind(index == 0   ? TargetKind::kFileSize
                                      : index == 1 ? TargetKind::kRatio
                                                   : TargetKind::kSsim);
    // Callers in code may pass an index the combo does not yet show; a user's own choice already
    // matches.
    if (m_unitCombo->currentIndex() != index)
        m_unitCombo->setCurrentIndex(index);
    if (OnTargetUnitChanged)
        OnTargetUnitChanged();
    Refresh(kCompression);
}

// Returns whether the typed text was accepted and, through differs, whether it changes the stored
// target. Text that is not a number, is not finite, exceeds 1e9 in size, or is typed with no
// document is refused, which also keeps the rounding within int range.
bool CompressionPanel::ParseTarget(bool& differs) {
    differs = false;
    bool ok = false;
    const double typed = m_ratioEdit->text().trimmed().toDouble(&ok);
    if (!ok || !m_doc || !std::isfinite(typed) || std::abs(typed) > 1e9)
        return false;
    // Rounded to a whole number and raised to at least 1, so 0 or -5 become 1.
    const int value = std::max(1, RoundEven(typed));
    TJPEGImage& engine = m_doc->Engine();
    const EngineSettings& s = engine.Settings();
    if (s.Target == TargetKind::kSsim) {
        // A quality between 0 and 1, kept to four decimals.
        if (!(typed > 0 && typed < 1))
            return false;
        // Example: 0.123456 gives 1234.56, rounded to 1235 and stored as 0.1235; Refresh later
        // shows only three decimals.
        const double quality = std::round(typed * 10000) / 10000;
        differs = quality != s.TargetSsim;
        engine.Settings().TargetSsim = quality;
    } else if (s.Target == TargetKind::kRatio) {
        // Compared against the stored ratio rounded the same way, so a fractional stored ratio
        // does not by itself count as a change.
        differs = value != RoundEven(s.ComprRatio);
        engine.SetTargetRatio(static_cast<float>(value));
    } else {
        differs = value != s.TargetFileSize;
        engine.SetTargetSize(value);
    }
    return true;
}

void CompressionPanel::HoldTargetValueAction(bool withSender) {
    if (!m_doc)
        return;
    TJPEGImage& engine = m_doc->Engine();
    // With withSender the hold flips; since held is the opposite of the current state, Mark always
    // receives true here, and the owner hears of the new state.
    if (withSender) {
        const bool held = !engine.TargetEnabled();
        m_hold->setChecked(held);
        Mark(engine.TargetEnabled() != held);
        engine.SetTargetEnabled(held);
        if (OnHoldChanged)
            OnHoldChanged(held);
    }
    // Outside a refresh the typed target is parsed; the document is marked only when the value is
    // taken, differs, and a target is held. Both parts are refreshed last because the hold decides
    // the level highlights and the edit's enabled state.
    if (!m_updating) {
        bool differs = false;
        const bool taken = ParseTarget(differs);
        if (taken && engine.TargetEnabled() && differs)
            m_doc->MarkChanged(true);
        // A value that is not taken (an SSIM of 60) stays red while it stands there.
        SetTextColour(m_ratioEdit, taken);
    }
    Refresh(kCompression | kEqualizer);
}

void CompressionPanel::ComprRatioEditChange() {
    // ParseTarget is reached only while the edit is enabled, which Refresh allows only with a
    // target held and the base panel enabled.
    if (m_ratioEdit->isEnabled())
        HoldTargetValueAction(false);
}

// --- refresh and enabling ---------------------------------------------------------------------

void CompressionPanel::Refresh(int flags) {
    if (!m_doc)
        return;
    // m_updating is set for the whole refresh, so the slider handlers set off by setValue below
    // neither mark the document, move a tied partner, nor write equaliser bands.
    const UpdatingScope scope(m_updating);
    TJPEGImage& engine = m_doc->Engine();
    const EngineSettings& s = engine.Settings();
    if (flags & kCompression) {
        // With the target held, the levels are the search's: after it ended they show the levels it
        // found (the image's own levels stay as they are, the next search starts from them).
        const TargetOutcome& found = m_doc->LastTargetOutcome();
        // Without the signal blockers LevelChange would store the found levels in the settings;
        // with them, a found.Lum of 30 sets position 71 and leaves LumCompressionLevel untouched.
        if (engine.TargetEnabled() && found.Valid() && m_doc->ChangeCounter() == 0 && !m_doc->Busy()) {
            const QSignalBlocker lumBlock(m_lum.Slider);
            const QSignalBlocker chromBlock(m_chrom.Slider);
            m_lum.Slider->setValue(101 - found.Lum);
            m_chrom.Slider->setValue(101 - found.Chrom);
        } else {
            m_lum.Slider->setValue(101 - s.LumCompressionLevel);
            m_chrom.Slider->setValue(101 - s.ChromCompressionLevel);
        }
        // The selected-area levels always come from the settings.
        m_sLum.Slider->setValue(101 - s.SelLumCompressionLevel);
        m_sChrom.Slider->setValue(101 - s.SelChromCompressionLevel);
        for (const SliderControl* c : {&m_lum, &m_chrom, &m_sLum, &m_sChrom})
            c->Mirror();
        m_sync->setChecked(m_doc->LevelsTied);
        m_sSync->setChecked(m_doc->SelLevelsTied);
        m_hold->setChecked(engine.TargetEnabled());
        // The value edit and the unit combo are usable only while a target is held and the base
        // panel is enabled.
        const bool editEnabled = engine.TargetEnabled() && m_basePanel->isEnabled();
        m_ratioEdit->setEnabled(editEnabled);
        m_unitCombo->setEnabled(editEnabled);
        const bool ratio = s.Target == TargetKind::kRatio;
        const bool quality = s.Target == TargetKind::kSsim;
        // Inverse of TargetUnitComboChange's index mapping.
        m_unitCombo->setCurrentIndex(quality ? 2 : ratio ? 1 : 0);
        m_ratioLabel->setVisible(ratio);
        m_sizeLabel->setVisible(!ratio && !quality);
        // The text being typed stays as it is; it is rewritten when the edit is left.
        if (!m_ratioEdit->hasFocus()) {
            const QSignalBlocker block(m_ratioEdit);
            // SSIM shows three decimals although ParseTarget keeps four; the ratio shows rounded
            // and the size as stored.
            m_ratioEdit->setText(quality ? QString::number(s.TargetSsim, 'f', 3)
                                         : QString::number(ratio ? RoundEven(s.ComprRatio) : s.TargetFileSize));
            SetTextColour(m_ratioEdit, true);
        }
        m_sThreshold.Slider->setValue(s.SelThreshold);
        m_sThreshold.Slider->SetHighlight(m_sThreshold.Slider->minimum(), s.SelThreshold);
        m_sThreshold.Mirror();
        // The selected panel is enabled only with selective compression in compression mode 0, and
        // is changed only while the base panel is enabled; otherwise it keeps the state
        // EnablePanels gave it.
        if (m_selPanel->isEnabled() != (s.SelectiveCompression && s.CompressionMode == 0) && m_basePanel->isEnabled())
            SetPanelEnabled(m_selPanel, s.SelectiveCompression && s.CompressionMode == 0);
        // Enabling comes before highlighting because UpdateBaseHighlights reads which sliders are
        // enabled.
        ApplyLevelEnabling();
        UpdateBaseHighlights();
    }
    if (flags & kEqualizer) {
        const EqualizerBands& bands = AreaTab() == 0 ? s.QualityEqualizerBand : s.SelQualityEqualizerBand;
        for (int band = 0; band < 5; ++band) {
            const SliderControl& c = m_eq[static_cast<std::size_t>(band)];
            // Inverse of EqTrackBarChange: a band of -20 sets position 70.
            c.Slider->setValue(50 - bands[static_cast<std::size_t>(band)]);
            c.Mirror();
            UpdateEqHighlight(band);
        }
        // On the selected-area tab the equaliser is usable only with selective compression.
        if (m_basePanel->isEnabled())
            SetPanelEnabled(m_eqPanel, AreaTab() == 0 || s.SelectiveCompression);
    }
}

void CompressionPanel::EnablePanels(bool imagesOpen, int interfaceMode, int compressionMode) {
    // The level panels and Hold need an open image, interface 0 and compression mode 0; the target
    // panel needs only the first two, so in other compression modes it stays enabled while Hold is
    // off.
    const bool base = imagesOpen && interfaceMode == 0 && compressionMode == 0;
    const bool selective = m_doc && m_doc->Engine().Settings().SelectiveCompression;
    SetPanelEnabled(m_tabs, base);
    SetPanelEnabled(m_basePanel, base);
    // Enabled here only on tab 0; the refresh below also enables it on tab 1 when selective
    // compression is on.
    SetPanelEnabled(m_eqPanel, base && AreaTab() == 0);
    SetPanelEnabled(m_selPanel, base && selective);
    SetPanelEnabled(m_targetPanel, imagesOpen && interfaceMode == 0);
    m_hold->setEnabled(base);
    // With no image open nothing is refreshed, so the disabled controls keep their last values.
    if (imagesOpen)
        Refresh(kCompression | kEqualizer);
}

} // namespace vantorel
