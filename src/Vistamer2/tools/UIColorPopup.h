#pragma once
// The anchor popup of the colour-anchor tool: the anchor type the given
// pictures share (all pictures for an empty list), changed with its boxes
// and stored by Apply, which closes the popup.
#include "Vistamer2/tools/AnchorBoxes.h"
#include "ui_UIColorPopup.h"

#include <QList>
#include <QMenu>

class Pano;

class UIColorPopup : public QMenu, public Ui::UIColorPopupClass
{
    Q_OBJECT
public:
    explicit UIColorPopup(QWidget *parent = nullptr);
    ~UIColorPopup() override;

    void SetSelection(Pano *pano, QList<int> pictures);
    int Type() const { return boxes().Type(); }

private slots:
    void on_pushButtonApply_clicked();
    void on_checkBoxNone_toggled(bool checked);
    void on_checkBoxGamma_toggled(bool checked);
    void on_checkBoxExposure_toggled(bool checked);
    void on_checkBoxColor_toggled(bool checked);

private:
    AnchorBoxes boxes() const;

    Pano *m_pano = nullptr;
    QList<int> m_pictures;
};
