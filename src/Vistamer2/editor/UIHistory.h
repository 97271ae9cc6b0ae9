#pragma once
// UIHistory: the History panel of the editor window, bound to the
// panorama's undo history.
#include <QWidget>

class Pano;

class UIHistory : public QWidget
{
    Q_OBJECT
public:
    explicit UIHistory(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("UIHistory")); }
    void SetPano(Pano *pano) { m_pano = pano; }

private:
    Pano *m_pano = nullptr;
};
