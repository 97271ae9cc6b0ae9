#pragma once
// The progress protocol's receivers. Every long run reports through four
// signals, ProgressOpen(weights, title), ProgressNextStage(mini, maxi, text),
// ProgressStep() and ProgressClose(), usually from a worker thread, so they
// arrive here queued and in order.
//
// The weights text names the stages: "3x" is three equal stages, "10 100 100"
// three stages sharing the bar by weight. A text that names no stage (or
// weights summing to 0) leaves the bar without stages: it then ignores stages
// and steps. A stage with maxi <= mini adds nothing per step.
#include "Vistamer2/views/WDialog.h"

#include <QList>
#include <QProgressBar>

class QDialogButtonBox;
class QLabel;

class WProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit WProgressBar(QWidget *parent = nullptr);
    ~WProgressBar() override;

    // Stage sizes in bar units for a weights text over a range of `range`.
    static QList<float> StageSizes(const QString &weights, int range);

    // Takes over another bar's run (stages, stage, step size, position); the
    // display follows at the next step or stage.
    void CopyState(const WProgressBar *source);

    QList<float> m_stages;
    int m_currentStage = -1;
    float m_stepSize = 0.f;
    float m_position = 0.f;

public slots:
    void OnOpen(QString pourcentages, QString title = QString());
    void OnNextStage(int min, int max, QString str = QString());
    void OnStep();
    void OnClose();
    void OnAddStage(float pourcentage);
    void OnFullUpdate(QString message, int mini, int maxi, int value, bool show);

private:
    void showValue(int v);
};

class UIProgress : public WDialog
{
    Q_OBJECT
public:
    explicit UIProgress(QWidget *parent = nullptr);
    ~UIProgress() override;

    WProgressBar *m_wProgressBar;
    QLabel *m_message;
    QDialogButtonBox *m_buttonBox;

signals:
    void Abort();

public slots:
    void accept() override;
    void reject() override;

protected slots:
    void OnOpen(QString pourcentages, QString title = QString());
    void OnNextStage(int min, int max, QString str = QString());
    void OnStep();
    void OnClose();
    void OnAbortClicked();
};
