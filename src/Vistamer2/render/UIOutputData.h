#pragma once
// The "Exported data" box: which outputs a final render writes (panorama,
// layers, pictures) and two options (embed all outputs, remove alpha).
#include <QGroupBox>

class PanoDatas;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;

class UIOutputData : public QGroupBox
{
    Q_OBJECT
public:
    explicit UIOutputData(QWidget *parent = nullptr);
    ~UIOutputData() override;

    // Shows the five fields; a box the owner does not allow is disabled and
    // cleared. Emits nothing and never writes the record.
    void SetValues(const PanoDatas *datas, bool layersAllowed, bool embedAllowed, bool alphaAllowed);
    void GetValues(PanoDatas *datas) const;

    QHBoxLayout *horizontalLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_6 = nullptr;
    QCheckBox *m_cbPanorama = nullptr;
    QCheckBox *m_cbLayers = nullptr;
    QCheckBox *m_cbPictures = nullptr;
    QLabel *m_lbOptions = nullptr;
    QCheckBox *m_cbEmbedAll = nullptr;
    QCheckBox *m_cbNoAlpha = nullptr;

signals:
    void Changed();

public slots:
    void OnStateChanged();

private:
    bool m_blockChanged = false;
};
