#pragma once
// The "Interpolator" box: the resampling kernel of the final render's warp
// (render_interpolation, the list's index).
#include <QGroupBox>

class PanoDatas;
class QComboBox;
class QVBoxLayout;

class UIInterpolatorSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIInterpolatorSettings(QWidget *parent = nullptr);
    ~UIInterpolatorSettings() override;

    // Selects the stored code; Changed() goes out when the item changes.
    void SetValues(const PanoDatas *datas);
    // Writes the chosen code and returns it. A stored code the list does not
    // hold (no current item) is written back as it was loaded.
    int GetValues(PanoDatas *datas);

    QVBoxLayout *verticalLayout = nullptr;
    QComboBox *m_cbInterpolator = nullptr;

signals:
    void Changed();

private:
    int m_loadedCode = 2;
};
