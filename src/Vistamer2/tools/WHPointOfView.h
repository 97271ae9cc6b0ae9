#pragma once
// The centre-point tool of the panorama editor: a click turns the panorama
// so that the clicked point becomes its centre (one history step). Unless
// the panorama's option "stays activated" is set, the tool switches itself
// off after one click. Its display action draws a cross over the view,
// whether the tool is on or off.
#include "Vistamer2/tools/EditorToolLayer.h"

#include <QCursor>
#include <QPointF>

class QCheckBox;
class QGroupBox;

class WHPointOfView : public EditorToolLayer
{
    Q_OBJECT
public:
    explicit WHPointOfView(QWidget *view);
    ~WHPointOfView() override;

    void SetPano(Pano *pano) override;
    bool ProcessEvent(QObject *watched, QEvent *e) override;
    void PostPaintEvent(WLPaintEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;

    QAction *GetDisplayAction() const { return m_displayAction; }
    // The editor window's name for the display action.
    QAction *GetVanishingPointAction() const { return m_displayAction; }
    // The image point the cross is drawn through.
    void SetCenter(const QPointF &marker) { m_marker = marker; }
    QPointF Center() const { return m_marker; }

    QGroupBox *m_gbOptions = nullptr;
    QCheckBox *m_cbOneShot = nullptr;

public slots:
    void SetToolLayout(int mode);
    void OnEnableTriggered(bool b) override;
    void OnShowTriggerred(bool b);
    void OnCBOneShotStateChanged(int state);
    void OnEnterTriggered() {}
    void OnCancelTriggered() {}

private:
    bool m_updating = false;
    QAction *m_displayAction = nullptr;
    QCursor m_savedCursor;
    QPointF m_marker;
};
