/*
 * Keeps the level controls, the pano's colour histogram and two stored level sets in step. A
 * control's signal reaches a handler that converts between handle position and level;
 * setChannelLevels then corrects the values, writes them under a PanoLocker and may ask for a
 * preview. Pano::Updated brings the state back through UpdateFromPano. While m_updating is set,
 * the change handlers ignore signals caused by the panel itself. m_working holds the edited
 * levels, and m_baseline the ones they are compared with and can fall back to. m_auto follows an
 * automatic request through the preview signals and can hold OK back.
 */
#include "Vistamer2/editor/UILevel.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/editor/EditorHistory.h"
#include "Vistamer2/editor/UILevelSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/WSlider.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QAction>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kGammaMin = 0.1f;
constexpr float kGammaMax = 10.0f;

// Count table of a channel: 0 overall, 1 red, 2 green, 3 blue.
int countTable(int channel, int scaleMode)
{
    // Tables run red 0, green 1, blue 2, overall 3, and the logarithmic ones follow in the same
    // order: red is 0 or 4, overall 3 or 7.
    const int linear = channel == 0 ? 3 : channel - 1;
    return scaleMode == 1 ? linear + 4 : linear;
}

// b, w and g are outputs. A channel outside 1 to 3 reads the overall levels, and setChannel falls
// back the same way.
void channelLevels(const ColorHistogram &h, int channel, float &b, float &w, float &g)
{
    switch (channel) {
    case 1: b = h.rusermin, w = h.rusermax, g = h.rgamma; break;
    case 2: b = h.gusermin, w = h.gusermax, g = h.ggamma; break;
    case 3: b = h.busermin, w = h.busermax, g = h.bgamma; break;
    default: b = h.husermin, w = h.husermax, g = h.hgamma; break;
    }
}

// Values are passed on as they come; ordering and clamping are done in setChannelLevels.
void setChannel(ColorHistogram &h, int channel, float b, float w, float g)
{
    switch (channel) {
    case 1: h.SetRLevels(b, w, g); break;
    case 2: h.SetGLevels(b, w, g); break;
    case 3: h.SetBLevels(b, w, g); break;
    default: h.SetHLevels(b, w, g); break;
    }
}
} // namespace

UILevel::UILevel(QWidget *parent) : QWidget(parent)
{
    setupUi(this); // keeps the form's object name
    m_black = new Slider;
    m_white = new Slider;
    // The handles work in positions from 0 to 1, not in levels; LevelOfPosition and
    // PositionOfLevel convert between the two.
    for (Slider *s : {m_black, m_white}) {
        s->setParent(m_wSlider);
        s->SetMinimum(0.0f);
        s->SetMaximum(1.0f);
        m_wSlider->AddSlider(s);
    }
    // Starting values go in before the connections below, so they reach no handler.
    m_black->SetValue(0.0);
    m_white->SetValue(1.0);
    m_spinBlack->setRange(0.0, 1.0);
    m_spinWhite->setRange(0.0, 1.0);
    // Without defaultPanoDatas the values given in the class stay: mode 0 and a clip of 0.001 at
    // each end.
    if (defaultPanoDatas) {
        m_contrastMode = defaultPanoDatas->ColorAutoMode;
        m_whiteClip = float(defaultPanoDatas->ColorClipW);
        m_blackClip = float(defaultPanoDatas->ColorClipB);
    }
    m_pbAuto->setToolTip(m_contrastMode != 0 ? tr("Enhance per channel contrast") : tr("Enhance monochromatic contrast"));
    connect(m_pbCancel, &QToolButton::clicked, this, &UILevel::reject);
    connect(m_pbOK, &QToolButton::clicked, this, &UILevel::accept);
    connect(m_pbAuto, &QPushButton::clicked, this, &UILevel::OnAutoClicked);
    connect(m_pbSettings, &QPushButton::clicked, this, &UILevel::OnSettingsClicked);
    connect(m_pbReset, &QPushButton::clicked, this, &UILevel::OnResetClicked);
    connect(m_cbChannel, QOverload<int>::of(&QComboBox::activated), this, &UILevel::OnChannelActivated);
    connect(m_cbPreview, &QCheckBox::stateChanged, this, &UILevel::OnPreviewChanged);
    connect(m_black, &Slider::ValueChanged, this, &UILevel::OnSliderBlackChanged);
    connect(m_white, &Slider::ValueChanged, this, &UILevel::OnSliderWhiteChanged);
    connect(m_sliderGamma, &QSlider::valueChanged, this, &UILevel::OnSliderGammaChanged);
    connect(m_spinBlack, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &UILevel::OnSpinBlackChanged);
    connect(m_spinBlack, &QDoubleSpinBox::editingFinished, this, &UILevel::OnSpinBlackEditingFinished);
    connect(m_spinWhite, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &UILevel::OnSpinWhiteChanged);
    connect(m_spinWhite, &QDoubleSpinBox::editingFinished, this, &UILevel::OnSpinWhiteEditingFinished);
    connect(m_spinGamma, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &UILevel::OnSpinGammaChanged);
    connect(m_spinGamma, &QDoubleSpinBox::editingFinished, this, &UILevel::OnSpinGammaEditingFinished);
    // An item's index serves as the channel number in channelLevels, setChannel and countTable, so
    // this order must match theirs.
    m_cbChannel->addItems({tr("RGB"), tr("Red"), tr("Green"), tr("Blue")});
    m_pbOK->setIcon(QIcon(QStringLiteral("UI:check_on.png")));
    m_pbCancel->setIcon(QIcon(QStringLiteral("UI:check_off.png")));
    m_toolAction = new QAction(QIcon(QStringLiteral("UI:histogramme.png")), windowTitle(), this);
    m_toolAction->setCheckable(true);
    connect(m_toolAction, &QAction::triggered, this, &UILevel::OnToggleView);
    buildWhatsThis(m_toolAction,
                   tr("Open the colour level dialog box<br/>You have access to gamma for every channel Red, Green, "
                      "Blue. You also have autoclipping buttons to correct histogram easily. It works on HDR images "
                      "too."),
                   QStringLiteral("UI:histogramme.png"), QString(), QString());
}

UILevel::~UILevel() = default;

// ---- Scales ---------------------------------------------------------------------------

double UILevel::LevelOfPosition(double x, int scaleMode, double m, double M)
{
    // The logarithmic scale needs 0 < m < M, for the logarithms and for the division below.
    // Otherwise position and level are the same number.
    if (scaleMode != 1 || m <= 0 || M <= m)
        return x;
    // The position picks a value evenly in log space, which is then expressed as a share of the
    // linear range. With m = 0.01, M = 100 and x = 0.5 the value is 1 and the level 0.99 / 99.99,
    // about 0.0099.
    return (std::exp(std::log(m) + x * (std::log(M) - std::log(m))) - m) / (M - m);
}

// Inverse of LevelOfPosition, with the same fallback so that the two stay a pair: in the range
// 0.01 to 100, level 0.0099 gives position 0.5 again.
double UILevel::PositionOfLevel(double v, int scaleMode, double m, double M)
{
    if (scaleMode != 1 || m <= 0 || M <= m)
        return v;
    return (std::log(m + v * (M - m)) - std::log(m)) / (std::log(M) - std::log(m));
}

// 0.217147 times ln 10 is about 0.5, so gamma 0.1 to 10 spans the slider with 1 in the middle. The
// fraction is cut: gamma 2 gives 650.5, hence 650. The gamma must be above zero.
int UILevel::GammaPosition(double gamma, int P) { return int(P * (0.217147 * std::log(gamma) + 0.5)); }

// Position 650 of 1000 gives about 1.995, so a round trip through the slider loses a little. The
// cast to double prevents an integer division.
float UILevel::GammaOfPosition(int p, int P) { return float(std::exp((double(p) / P - 0.5) / 0.217147)); }

QVector<int> UILevel::BarHeights(const int32_t *counts, int bins, int height)
{
    // The first and last bins are left out of the peak, so values piled up at either end do not
    // flatten the rest; their own bars may come out taller than height.
    int peak = 0;
    for (int j = 1; j < bins - 1; ++j)
        peak = std::max(peak, int(counts[j]));
    // Leaves about 5% of room above the highest inner bar: a peak of 1000 gives a scale of 1050,
    // and at height 135 that bar is 128 pixels high. A scale of 0 gives an empty result, which
    // drawHistogram takes as nothing to draw.
    const int scale = peak + peak / 20;
    QVector<int> bars;
    if (scale == 0)
        return bars;
    // The product is formed in 64 bits, because a large count times the height could overflow an
    // int.
    for (int j = 0; j < bins; ++j)
        bars << int(qint64(height) * counts[j] / scale);
    return bars;
}

// ---- Binding --------------------------------------------------------------------------

namespace {
// A click triggers the action, and the action's toggled state sets the button. setChecked sends no
// clicked signal, so the two connections do not loop.
void mirror(QAction *action, QPushButton *button)
{
    if (!action)
        return;
    button->setIcon(action->icon());
    QObject::connect(action, &QAction::toggled, button, &QPushButton::setChecked);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}
} // namespace

void UILevel::SetBlackPointAction(QAction *action) { mirror(action, m_pbBlackPoint); }
void UILevel::SetWhitePointAction(QAction *action) { mirror(action, m_pbWhitePoint); }

void UILevel::SetPano(Pano *pano)
{
    m_pano = pano;
    if (m_pano) {
        connect(m_pano, &Pano::Updated, this, &UILevel::OnPanoUpdated);
        connect(m_pano, &Pano::PreviewRenderStart, this, &UILevel::OnAutoPreviewStart);
        connect(m_pano, &Pano::PreviewRenderDone, this, &UILevel::OnAutoPreviewDone);
    }
}

// Counts previews so that OnAutoClicked can tell whether one is under way. For a request made
// while none ran, this start marks the preview that will carry its levels.
void UILevel::OnAutoPreviewStart()
{
    ++m_previewsRunning;
    if (m_auto == AutoState::Requested)
        m_auto = AutoState::Running;
}

void UILevel::OnAutoPreviewDone()
{
    // Stays at 0 for an end whose start was not counted, as when the panel is bound during a
    // preview.
    m_previewsRunning = std::max(0, m_previewsRunning - 1);
    // The pass that ran after the request has put the automatic levels into
    // the definition.
    if (m_auto != AutoState::Running)
        return;
    m_auto = AutoState::None;
    // Must come before validate, which writes m_working back when the preview box is off.
    m_working = readLevels();
    if (m_okWhileAutoRuns) {
        m_okWhileAutoRuns = false;
        validate();
    }
}

// Takes all channels under one lock, three floats each: green is channel 2 and fills indices 6 to
// 8. Without a pano the set is all zeros.
UILevel::LevelSet UILevel::readLevels()
{
    LevelSet out{};
    if (!m_pano)
        return out;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    for (int c = 0; c < 4; ++c)
        channelLevels(def->colorHisto, c, out[3 * c], out[3 * c + 1], out[3 * c + 2]);
    return out;
}

// Takes the layout of readLevels. It asks for no preview, so callers follow it with
// ColorLevelUpdate to show the change.
void UILevel::writeLevels(const LevelSet &levels)
{
    if (!m_pano)
        return;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    for (int c = 0; c < 4; ++c)
        setChannel(def->colorHisto, c, levels[3 * c], levels[3 * c + 1], levels[3 * c + 2]);
}

// Does not check m_pano; callers test it first.
void UILevel::scaleAndRange(int &mode, float &m, float &M)
{
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    mode = def->colorHisto.scaleMode;
    m = def->colorHisto.hmin;
    M = def->colorHisto.hmax;
}

void UILevel::requestPreview()
{
    if (m_cbPreview->isChecked() && m_pano)
        m_pano->ColorLevelUpdate();
}

void UILevel::setChannelLevels(float black, float white, float gamma)
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        float b = 0, w = 1, g = 1;
        channelLevels(def->colorHisto, m_cbChannel->currentIndex(), b, w, g);
        b = black >= 0 ? black : b;
        w = white >= 0 ? white : w;
        g = gamma >= 0 ? gamma : g;
        // The histogram takes what it is given: only ordered levels and a
        // gamma in the slider's range reach it.
        b = std::clamp(b, 0.0f, 1.0f);
        w = std::clamp(w, 0.0f, 1.0f);
        // The edited side gives way: with white at 0.4, a new black of 0.7 becomes 0.4. Likewise a
        // new white of 0.2 under a black of 0.4 becomes 0.4.
        if (black >= 0 && b > w)
            b = w;
        else if (b > w)
            w = b;
        g = std::clamp(g, kGammaMin, kGammaMax);
        setChannel(def->colorHisto, m_cbChannel->currentIndex(), b, w, g);
    }
    // The block above has ended its locker before readLevels makes another. Reading back stores
    // the corrected values, not the arguments.
    m_working = readLevels();
    requestPreview();
}

// ---- Refresh --------------------------------------------------------------------------

void UILevel::OnPanoUpdated() { UpdateFromPano(); }
void UILevel::OnChannelActivated(int) { UpdateFromPano(); }

// Copies what it needs under the lock and touches the widgets afterwards. Without m_updating, the
// signals from setting them would write rounded values back into the pano.
void UILevel::UpdateFromPano()
{
    if (!m_pano)
        return;
    m_updating = true;
    int mode = 0;
    float m = 0, M = 1, b = 0, w = 1, g = 1;
    int32_t counts[ColorHistogram::kBins];
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        const ColorHistogram &h = def->colorHisto;
        mode = h.scaleMode;
        m = h.hmin;
        M = h.hmax;
        channelLevels(h, m_cbChannel->currentIndex(), b, w, g);
        const int table = countTable(m_cbChannel->currentIndex(), mode);
        for (int j = 0; j < ColorHistogram::kBins; ++j)
            counts[j] = h.Count(table, j);
    }
    m_spinBlack->setRange(0.0, 1.0);
    m_spinWhite->setRange(0.0, 1.0);
    // A level box with the focus is left alone, so a refresh does not replace the number being
    // typed.
    if (!m_spinBlack->hasFocus())
        m_spinBlack->setValue(b);
    if (!m_spinWhite->hasFocus())
        m_spinWhite->setValue(w);
    m_spinGamma->setValue(g);
    m_black->SetValue(PositionOfLevel(b, mode, m, M));
    m_white->SetValue(PositionOfLevel(w, mode, m, M));
    m_sliderGamma->setValue(GammaPosition(g, m_sliderGamma->maximum()));
    drawHistogram(counts, mode, m, M);
    m_updating = false;
}

void UILevel::drawHistogram(const int32_t *counts, int scaleMode, float m, float M)
{
    const int H = m_histo->height() > 0 ? m_histo->height() : 135;
    const QVector<int> bars = BarHeights(counts, ColorHistogram::kBins, H);
    // With no bars, or no background picture below, the label keeps what it showed before.
    if (bars.isEmpty())
        return;
    QPixmap picture(scaleMode == 1 ? QStringLiteral("UI:fond_niveau_log.png")
                                   : QStringLiteral("UI:fond_niveau_linear.png"));
    if (picture.isNull())
        return;
    // The range text sits at the top, where tall bars reach: it gets a
    // backing of the picture's own paper, so it reads over any histogram.
    const QRect textBox(0, 5, 258, 130);
    // Sampled before painting starts, so no bar can colour it.
    const QColor paper = picture.toImage().pixelColor(picture.width() / 2, 2);
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::black, 1));
    for (int j = 0; j < bars.size(); ++j)
        painter.drawLine(j + 1, H, j + 1, H - bars[j]);
    const QString range =
        QStringLiteral("Min %1 - Max %2\n").arg(double(m), 0, 'E', 2).arg(double(M), 0, 'E', 2);
    painter.setFont(QFont(QStringLiteral("Arial"), 9));
    // Measured without the trailing newline, so the backing fits a single line of text.
    const QRect used = painter.boundingRect(textBox, Qt::AlignHCenter | Qt::AlignTop, range.trimmed());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(paper.red(), paper.green(), paper.blue(), 230));
    painter.drawRoundedRect(QRectF(used.adjusted(-4, -1, 4, 1)), 3, 3);
    painter.setPen(QColor(0, 0, 0, 210));
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, range);
    painter.end();
    m_histo->setPixmap(picture);
}

// ---- Edits ----------------------------------------------------------------------------

void UILevel::handleMoved(bool blackSide, double x)
{
    if (m_updating || !m_pano)
        return;
    m_updating = true;
    Slider *moved = blackSide ? m_black : m_white;
    Slider *other = blackSide ? m_white : m_black;
    // A handle stops at the other one.
    if (blackSide ? x > other->Value() : x < other->Value()) {
        // Positions can be compared in place of levels because both scales rise steadily. A black
        // handle dragged to 0.7 with white at 0.4 goes back to 0.4.
        moved->SetValue(other->Value());
        x = other->Value();
    }
    int mode = 0;
    float m = 0, M = 1;
    scaleAndRange(mode, m, M);
    const double v = LevelOfPosition(x, mode, m, M);
    (blackSide ? m_spinBlack : m_spinWhite)->setValue(v);
    setChannelLevels(blackSide ? float(v) : -1, blackSide ? -1 : float(v), -1);
    m_updating = false;
}

void UILevel::OnSliderBlackChanged(double val) { handleMoved(true, val); }
void UILevel::OnSliderWhiteChanged(double val) { handleMoved(false, val); }

void UILevel::OnSliderGammaChanged(int val)
{
    if (m_updating || !m_pano)
        return;
    // Keeps OnSpinGammaChanged from answering the setValue below and moving the slider again to a
    // position cut by GammaPosition.
    m_updating = true;
    const float g = GammaOfPosition(val, m_sliderGamma->maximum());
    m_spinGamma->setValue(g);
    setChannelLevels(-1, -1, g);
    m_updating = false;
}

void UILevel::levelTyped(bool blackSide, double val)
{
    if (m_updating || !m_pano)
        return;
    m_updating = true;
    // A black above the white, or a white below the black, takes the other's value.
    const double v = blackSide ? std::min(val, m_spinWhite->value()) : std::max(val, m_spinBlack->value());
    // The box keeps its typed text for now: with white at 0.4, typing 0.7 as black gives the
    // handle and the pano 0.4, and OnSpinBlackEditingFinished corrects the box later.
    int mode = 0;
    float m = 0, M = 1;
    scaleAndRange(mode, m, M);
    (blackSide ? m_black : m_white)->SetValue(PositionOfLevel(v, mode, m, M));
    setChannelLevels(blackSide ? float(v) : -1, blackSide ? -1 : float(v), -1);
    m_updating = false;
}

void UILevel::OnSpinBlackChanged(double val) { levelTyped(true, val); }
void UILevel::OnSpinWhiteChanged(double val) { levelTyped(false, val); }

void UILevel::OnSpinGammaChanged(double val)
{
    if (m_updating || !m_pano)
        return;
    m_updating = true;
    setChannelLevels(-1, -1, float(val));
    m_sliderGamma->setValue(GammaPosition(val, m_sliderGamma->maximum()));
    m_updating = false;
}

// Corrects only the shown number, since levelTyped has already given the pano the limited value.
void UILevel::OnSpinBlackEditingFinished()
{
    m_updating = true;
    if (m_spinBlack->value() > m_spinWhite->value())
        m_spinBlack->setValue(m_spinWhite->value());
    m_updating = false;
}

void UILevel::OnSpinWhiteEditingFinished()
{
    m_updating = true;
    if (m_spinWhite->value() < m_spinBlack->value())
        m_spinWhite->setValue(m_spinBlack->value());
    m_updating = false;
}

void UILevel::OnSpinGammaEditingFinished() {}

void UILevel::OnPreviewChanged(int state)
{
    if (m_updating || !m_pano)
        return;
    if (state != 0) {
        writeLevels(m_working);
    } else {
        // The edits are set aside before the baseline replaces them in the definition, so ticking
        // the box again can bring them back.
        m_working = readLevels();
        writeLevels(m_baseline);
    }
    // Called directly, because requestPreview does nothing once the box is unticked.
    m_pano->ColorLevelUpdate();
}

void UILevel::OnAutoClicked()
{
    if (!m_pano)
        return;
    // The levels come back with the next preview; until then the panel
    // counts as changed, so switching tools asks before anything is lost.
    // A running preview starts over with the request and ends with its levels.
    m_auto = m_previewsRunning > 0 ? AutoState::Running : AutoState::Requested;
    // m_auto is set before this call, so a preview start that it causes is matched to the request.
    m_pano->ColorLevelAuto(m_contrastMode, m_whiteClip, m_blackClip);
}

void UILevel::OnResetClicked()
{
    if (!m_pano)
        return;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        // Resets all four channels, not just the one shown.
        for (int c = 0; c < 4; ++c)
            setChannel(def->colorHisto, c, 0.0f, 1.0f, 1.0f);
    }
    UpdateFromPano();
    m_working = readLevels();
    requestPreview();
}

void UILevel::OnSettingsClicked()
{
    // The page gets pointers to these members and writes them in OnOK. exec returns once the
    // dialog has closed, so the tooltip below matches the mode then in force.
    auto *page = new UILevelSettings(m_pano, &m_contrastMode, &m_whiteClip, &m_blackClip, this);
    UISettings2 dialog(this, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    dialog.AddPage(page);
    dialog.exec();
    m_pbAuto->setToolTip(m_contrastMode != 0 ? tr("Enhance Per Channel Contrast")
                                             : tr("Enhance Monochromatic Contrast"));
}

void UILevel::releasePickers()
{
    // A click, not setChecked, because the clicked signal is what triggers the picker's action.
    for (QPushButton *b : {m_pbBlackPoint, m_pbWhitePoint})
        if (b->isChecked())
            b->click();
}

// ---- Validation -----------------------------------------------------------------------

void UILevel::accept()
{
    if (!m_pano)
        return;
    releasePickers();
    if (m_auto != AutoState::None) {
        // Validated once the automatic levels have arrived.
        m_okWhileAutoRuns = true;
        return;
    }
    validate();
}

void UILevel::validate()
{
    // Unticking the preview put the baseline into the definition, so the working levels have to go
    // in before the validation.
    if (!m_cbPreview->isChecked()) {
        writeLevels(m_working);
        m_pano->ColorLevelUpdate();
    }
    m_pano->ColorlevelValidation();
    // The validated levels become the new starting point for isDirty and for the fallback in
    // reject.
    m_baseline = readLevels();
    m_working = readLevels();
}

void UILevel::reject()
{
    releasePickers();
    // A pending Auto is dropped: the request below replaces it.
    m_auto = AutoState::None;
    // Dropped with the request, so a later preview end cannot validate what was cancelled.
    m_okWhileAutoRuns = false;
    // The state the edits started from, not the history's last entry; with
    // no history yet, the levels the tool started from.
    if (!RestoreCurrentHistoryEntry(m_pano) && m_pano) {
        writeLevels(m_baseline);
        m_pano->ColorLevelUpdate();
    }
}

bool UILevel::isDirty()
{
    if (!m_pano)
        return false;
    const LevelSet now = readLevels();
    releasePickers();
    if (m_auto != AutoState::None)
        return true;
    // The negated comparison makes a NaN count as a change too. A difference of 0.00005 is
    // ignored, one of 0.001 is not.
    for (int i = 0; i < 12; ++i)
        if (!(std::fabs(now[i] - m_baseline[i]) < 1e-4f))
            return true;
    return false;
}

// Type 0 keeps the changes and 1 drops them; any other value leaves the panel as it is.
void UILevel::dirtyValidation(int type)
{
    if (type == 0)
        accept();
    else if (type == 1)
        reject();
}

void UILevel::OnToggleView(bool b)
{
    if (!b)
        return;
    m_cbPreview->setChecked(true);
    // The levels at opening are what isDirty compares with.
    m_baseline = readLevels();
    m_working = readLevels();
    UpdateFromPano();
}
