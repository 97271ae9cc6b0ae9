/*
 * Turns a run's progress reports into the position of a Qt progress bar. Opening converts the
 * weights text into stage sizes in bar units. Each new stage then puts the position at the sum of
 * the earlier sizes, and each step adds a fixed share of the current stage. The position is kept
 * as a float and cut to an integer just for display. UIProgress wraps such a bar in a dialog,
 * forwards the reports to it and reports a rejected dialog as Abort. Steps count after an open and
 * a first stage; earlier ones are ignored.
 */
#include "Vistamer2/views/WProgressBar.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

WProgressBar::WProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setValue(0);
}

WProgressBar::~WProgressBar() = default;

// Over a range of 10000, "3x" gives three stages of 3333.3, and "10 100 100" has the sum 210 and
// gives 476.2, 4761.9 and 4761.9. Weights are whole numbers, because a decimal point separates
// tokens like any other non-word character. A token that is no number weighs 0.
QList<float> WProgressBar::StageSizes(const QString &weights, int range)
{
    static const QRegularExpression separators(QStringLiteral("\\W+"));
    const QStringList tokens = weights.split(separators, Qt::SkipEmptyParts);
    QList<float> stages;
    if (tokens.isEmpty())
        return stages;
    const QString &first = tokens.first();
    // The first token alone selects the equal-stages form; later tokens are then ignored. A count
    // of 0 or an unreadable one skips the loop, so nothing is divided by zero.
    if (first.endsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        const int n = first.left(first.size() - 1).toInt();
        for (int i = 0; i < n; ++i)
            stages.append(float(range) / float(n));
        return stages;
    }
    QList<float> w;
    for (const QString &t : tokens)
        w.append(t.toFloat());
    const float sum = std::accumulate(w.begin(), w.end(), 0.f);
    // Written as a negation so that a NaN sum also ends here.
    if (!(sum > 0.f))
        return stages;
    for (float wi : w)
        stages.append(float(range) * wi / sum);
    return stages;
}

// The sizes are computed from the bar's range at this moment, so the range must be set before.
// Stage -1 makes OnStep wait for the first OnNextStage, which also sets the position anew.
void WProgressBar::OnOpen(QString pourcentages, QString)
{
    m_stages = StageSizes(pourcentages, maximum() - minimum());
    m_currentStage = -1;
    setValue(0);
    show();
    raise();
}

void WProgressBar::OnNextStage(int min, int max, QString str)
{
    if (m_stages.isEmpty())
        return;
    // Further calls after the last stage start that stage again instead of running past the list.
    m_currentStage = std::min(m_currentStage + 1, int(m_stages.size()) - 1);
    setFormat(str);
    // Summed from the sizes, not continued from the last position, so missed or surplus steps and
    // rounding in one stage do not shift the next.
    m_position = std::accumulate(m_stages.begin(), m_stages.begin() + m_currentStage, 0.f);
    // A stage of 4761.9 units with min 0 and max 100 moves 47.6 units per step.
    m_stepSize = max > min ? m_stages.at(m_currentStage) / float(max - min) : 0.f;
}

void WProgressBar::OnStep()
{
    if (m_stages.isEmpty() || m_currentStage < 0)
        return;
    // The fraction must survive between steps: with 0.4 units per step the shown value first
    // changes at the third one, at 1.2.
    m_position += m_stepSize;
    showValue(int(m_position));
}

void WProgressBar::showValue(int v)
{
    // QProgressBar repaints at once on most changes; thousands of steps
    // queued from a worker would then hold the GUI thread. The value changes
    // now, the painting follows with the next update.
    if (!updatesEnabled()) {
        // Updates were already switched off elsewhere; switching them on below would override
        // that.
        setValue(v);
        return;
    }
    setUpdatesEnabled(false);
    setValue(v);
    // Switching updates on again schedules the repaint.
    setUpdatesEnabled(true);
}

void WProgressBar::OnClose()
{
    setValue(0);
    setFormat(QString());
    close();
}

void WProgressBar::OnAddStage(float pourcentage)
{
    const float range = float(maximum() - minimum());
    m_stages.append(pourcentage * range / float(m_stages.size() + 1));
    show();
}

// Sets the bar directly, without the stages. The range goes first because QProgressBar ignores a
// value outside its current range.
void WProgressBar::OnFullUpdate(QString message, int mini, int maxi, int value, bool show)
{
    setFormat(message);
    setMinimum(mini);
    setMaximum(maxi);
    setValue(value);
    if (show)
        this->show();
    else
        close();
}

// The sizes are in the source's bar units, so both bars need the same range for the position to
// mean the same.
void WProgressBar::CopyState(const WProgressBar *source)
{
    m_stages = source->m_stages;
    m_currentStage = source->m_currentStage;
    m_stepSize = source->m_stepSize;
    m_position = source->m_position;
}

UIProgress::UIProgress(QWidget *parent) : WDialog(parent, Qt::Dialog)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIProgressClass"));
    resize(429, 76);
    auto *vbox = new QVBoxLayout(this);
    vbox->setObjectName(QStringLiteral("vboxLayout"));
    vbox->setSpacing(6);
    vbox->setContentsMargins(9, 9, 9, 9);

    m_wProgressBar = new WProgressBar(this);
    m_wProgressBar->setObjectName(QStringLiteral("m_wProgressBar"));
    // Stage sizes are scaled to this range in OnOpen, so it has to be in place before a run
    // starts.
    m_wProgressBar->setMaximum(10000);
    m_wProgressBar->setValue(0);
    m_wProgressBar->setTextVisible(false);
    m_wProgressBar->setOrientation(Qt::Horizontal);
    QFont f = font();
    f.setWeight(75);
    // The point size is -1 for a font sized in pixels, and setPointSize needs a value above 0.
    if (f.pointSize() > 1)
        f.setPointSize(f.pointSize() - 1);
    m_wProgressBar->setFont(f);
    vbox->addWidget(m_wProgressBar);

    vbox->addItem(new QSpacerItem(411, 51, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *hbox = new QHBoxLayout();
    hbox->setObjectName(QStringLiteral("hboxLayout"));
    hbox->setSpacing(6);
    hbox->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("m_message"));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hbox->addWidget(m_message);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    m_buttonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Abort);
    hbox->addWidget(m_buttonBox);
    vbox->addLayout(hbox);

    // The Abort button has the reject role, so a click arrives in reject().
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &UIProgress::reject);
}

UIProgress::~UIProgress() = default;

void UIProgress::OnOpen(QString pourcentages, QString title)
{
    m_wProgressBar->OnOpen(pourcentages, title);
    setWindowTitle(title.isEmpty() ? tr("Progress") : title);
    show();
}

void UIProgress::OnNextStage(int min, int max, QString str) { m_wProgressBar->OnNextStage(min, max, str); }

void UIProgress::OnStep() { m_wProgressBar->OnStep(); }

void UIProgress::OnClose()
{
    m_wProgressBar->OnClose();
    // Hiding comes first because closing a visible QDialog calls reject(), which would emit Abort
    // at the normal end of a run.
    hide();
    close();
}

void UIProgress::OnAbortClicked() { emit Abort(); }

void UIProgress::accept() { WDialog::accept(); }

// The dialog is dismissed before Abort goes out, so receivers run with it already rejected.
void UIProgress::reject()
{
    WDialog::reject();
    emit Abort();
}
