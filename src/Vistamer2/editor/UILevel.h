#pragma once
// The colour levels panel: the preview's histogram of one channel, its black
// and white levels on two handles (linear or logarithmic scale) and its gamma
// on a logarithmic slider, edited straight into the panorama's histogram so
// the preview follows; OK records one "Colour levels" step, Cancel returns
// to the history's current entry. Levels always keep black <= white and a
// gamma within 0.1 to 10.
#include "ui_UILevel.h"

#include <QWidget>
#include <array>

class Pano;
class QAction;
class Slider;

class UILevel : public QWidget, public Ui::UILevelClass
{
    Q_OBJECT
public:
    // Black, white, gamma for overall, red, green, blue.
    using LevelSet = std::array<float, 12>;

    explicit UILevel(QWidget *parent = nullptr);
    ~UILevel() override;

    void SetBlackPointAction(QAction *action);
    void SetWhitePointAction(QAction *action);
    void SetPano(Pano *pano);
    QAction *toolAction() const { return m_toolAction; }

    // Handle position <-> level for a scale mode (1 logarithmic) and range.
    static double LevelOfPosition(double x, int scaleMode, double m, double M);
    static double PositionOfLevel(double v, int scaleMode, double m, double M);
    // Gamma slider position <-> gamma, for a slider maximum P.
    static int GammaPosition(double gamma, int P = 1000);
    static float GammaOfPosition(int p, int P = 1000);
    // The histogram's bar heights in a label `height` pixels high.
    static QVector<int> BarHeights(const int32_t *counts, int bins, int height);

    Slider *blackHandle() const { return m_black; }
    Slider *whiteHandle() const { return m_white; }
    int contrastMode() const { return m_contrastMode; }
    float whiteClip() const { return m_whiteClip; }
    float blackClip() const { return m_blackClip; }

public slots:
    virtual void accept();
    virtual void reject();
    bool isDirty();
    void dirtyValidation(int type);

protected slots:
    void OnPanoUpdated();
    void OnChannelActivated(int index);
    void OnToggleView(bool b);
    void OnPreviewChanged(int state);
    void OnSliderBlackChanged(double val);
    void OnSliderWhiteChanged(double val);
    void OnSliderGammaChanged(int val);
    void OnSpinBlackChanged(double val);
    void OnSpinWhiteChanged(double val);
    void OnSpinGammaChanged(double val);
    void OnSpinBlackEditingFinished();
    void OnSpinWhiteEditingFinished();
    void OnSpinGammaEditingFinished();
    void OnAutoClicked();
    void OnResetClicked();
    void OnSettingsClicked();

private:
    void UpdateFromPano();
    void handleMoved(bool blackSide, double x);
    void levelTyped(bool blackSide, double val);
    void drawHistogram(const int32_t *counts, int scaleMode, float m, float M);
    // Sets black, white or gamma (-1: unchanged) of the panel's channel,
    // kept ordered and in range; then takes the working levels and asks for
    // a preview when it is on.
    void setChannelLevels(float black, float white, float gamma);
    LevelSet readLevels();
    void writeLevels(const LevelSet &levels);
    void scaleAndRange(int &mode, float &m, float &M);
    void releasePickers();
    void requestPreview();

    QAction *m_toolAction;
    bool m_updating = false;
    Slider *m_black;
    Slider *m_white;
    Pano *m_pano = nullptr;
    LevelSet m_baseline{};
    LevelSet m_working{};
    // An Auto request whose preview has not ended yet: its levels are not in
    // the definition yet, but the panel has a change to keep or drop.
    enum class AutoState { None, Requested, Running };
    AutoState m_auto = AutoState::None;
    // OK was pressed while an Auto request computed: the panel validates
    // the automatic levels as soon as their preview ends.
    bool m_okWhileAutoRuns = false;
    int m_previewsRunning = 0;
    void OnAutoPreviewStart();
    void OnAutoPreviewDone();
    void validate();
    int m_contrastMode = 0;
    float m_whiteClip = 0.001f;
    float m_blackClip = 0.001f;
};
