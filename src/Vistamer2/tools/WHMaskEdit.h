#pragma once
// The mask tool: keep and remove markers placed on the pictures of the live
// panorama, on one picture or its whole stack. The layer works on one
// current picture (under the pointer, stepped by the wheel and the arrows,
// or held by the panel's lock); it reads the markers from the panorama and
// changes them only through it, and commits them as one history step on
// Apply.
#include "Vistamer2/tools/ToolItems.h"
#include "Vistamer2/tools/UIMaskEdit.h"
#include "Vistamer2/views/WLayer.h"
#include "VistamerKernel/panodef/MaskData.h"

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QVector>

class Pano;
class QMenu;

class WPano5;

class WHMaskEdit : public WLayer
{
    Q_OBJECT
public:
    WHMaskEdit(WPano5 *view, WLayer *quickPreview);
    ~WHMaskEdit() override;

    void SetPano(Pano *pano) { m_pano = pano; }
    void SaveCurrentItem();
    void RememberCurrentItem() { SaveCurrentItem(); }
    void ClearItems();
    void AddItem(WHMaskItem *item);
    void RestoreCurrentItem();
    QWidget *GetToolWidget() override;
    UIMaskEdit *Panel() const { return m_panel; }
    WHMaskItem *CurrentItem() const { return m_current; }
    QMenu *ContextMenu() const { return m_menu; }
    const QList<WHMaskItem *> &Items() const { return m_items; }

    QList<WHMaskItem *> GetItemsAt(const QPointF &p) const;
    WHMaskItem *PickItemAt(const QPointF &p, WHMaskItem *current, int step) const;
    // Whether two marker lists hold the same markers (positions within 1e-12).
    static bool SameMarkers(const QVector<MaskData> &a, const QVector<MaskData> &b);

    void PostPaintEvent(WLPaintEvent *e) override;
    void ContextMenuEvent(QContextMenuEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void LeaveEvent(QEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    void WheelEvent(QWheelEvent *e) override;

public slots:
    void OnEnableTriggered(bool b) override;
    void OnRemoveCurrentPoint();
    void OnRemoveAllPoints();
    void OnRemoveAllGreenPoints();
    void OnRemoveAllRedPoints();
    void OnRemoveCurrentPoints();
    void OnRemoveCurrentGreenPoints();
    void OnRemoveCurrentRedPoints();
    void OnApply();
    void OnCancel();
    bool isDirty();
    void dirtyValidation(int type);

private:
    bool locked() const;
    // Each command of the menu and the panel clears the menu's flag first.
    void removeMarkers(void (Pano::*remove)(int), int index);
    void takeAsCurrent(WHMaskItem *item);
    // The nearest marker of the current picture; true when it lies within
    // 12 widget pixels of `widgetPoint` in x and in y.
    bool grabTest(const QPointF &widgetPoint, int &pointIndex, int &picture) const;
    QPointF imagePoint(const QPoint &widgetPoint) const;

    Pano *m_pano = nullptr;
    WPano5 *m_panoView;
    QPointer<WLayer> m_quickPreview;
    QMap<int, WHMaskItem *> m_byPicture;
    QList<WHMaskItem *> m_items;
    QVector<MaskData> m_saved;
    QPixmap m_pixmaps[8];
    WHMaskItem *m_current = nullptr;
    QString m_savedName;
    int m_grabbedPoint = -1, m_grabbedPicture = -1;
    int m_menuPoint = -1, m_menuPicture = -1;
    QMenu *m_menu = nullptr;
    QVector<QAction *> m_pointActions, m_pictureActions;
    bool m_menuJustShown = false;
    QPointer<UIMaskEdit> m_panel; // the editor's dock takes it over
};
