#pragma once
// The move tool of the panorama editor, in two instances on one view: the
// move instance drags or turns the whole panorama and moves, rolls or
// rescales the selected pictures with the mouse or the arrow keys; the
// images instance only identifies and selects pictures (hover, wheel,
// click, rubber band). Pictures are picked by numbered markers at their
// centres. Gestures preview through the controller's real-time slots and
// commit one history step at the release; Escape puts the pictures back.
#include "Vistamer2/tools/EditorToolLayer.h"
#include "Vistamer2/tools/ToolItems.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QVector>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;
class SelectionManager;
class WPano5;

class WHMovePicture : public EditorToolLayer
{
    Q_OBJECT
public:
    enum State {
        Images = 0,
        PictMove = 1, PictMovePressed, PictMoveDrag,
        PictRotate = 4, PictRotatePressed, PictRotateDrag,
        PictFov = 7, PictFovPressed, PictFovDrag,
        PanoMove = 10, PanoMovePressed, PanoMoveDrag,
        PanoRotate = 13, PanoRotatePressed, PanoRotateDrag
    };

    // `mode` 1: the move instance; 0: the images instance.
    WHMovePicture(QWidget *view, SelectionManager *selection, int mode);
    ~WHMovePicture() override;

    void ClearItems();
    // Takes ownership of the item.
    void AddItem(MovePictureItem *item);
    const QList<MovePictureItem *> &Items() const { return m_items; }
    // The layers panel's selection changed.
    void SyncSelection(const QList<int> &pictures);
    void SetSelectedPictures(const QList<int> &pictures) { SyncSelection(pictures); }
    int Mode() const { return m_move ? 1 : 0; }
    int State() const { return m_state; }
    MovePictureItem *CurrentItem() const { return m_current; }
    MovePictureItem *HighlightedItem() const { return m_highlighted; }
    QAction *ModeAction(int i) const { return m_modeActions[i]; }
    QAction *GuessAction() const { return m_actGuess; }
    QAction *RemoveAction() const { return m_actRemove; }
    QMenu *ContextMenu() const { return m_menu; }
    QRectF RubberBand() const { return m_rubberRect; }

    bool eventFilter(QObject *watched, QEvent *e) override;
    bool ProcessEvent(QObject *watched, QEvent *e) override;
    void PostPaintEvent(WLPaintEvent *e) override;
    void ContextMenuEvent(QContextMenuEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void KeyReleaseEvent(QKeyEvent *e) override;
    void LeaveEvent(QEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    void WheelEvent(QWheelEvent *e) override;

    // Panel (object names as the members).
    QGroupBox *m_gbMove = nullptr, *m_gbLocation = nullptr, *m_gbTransformation = nullptr, *m_gbWizard = nullptr;
    QDoubleSpinBox *m_sbYaw = nullptr, *m_sbPitch = nullptr, *m_sbRoll = nullptr, *m_sbFov = nullptr;
    QDoubleSpinBox *m_sbTrYaw = nullptr, *m_sbTrPitch = nullptr, *m_sbTrRoll = nullptr;
    QPushButton *m_pbApply = nullptr, *m_pbTransform = nullptr, *m_pbReset = nullptr;
    QToolButton *m_tbModes[5] = {};
    QToolButton *m_tbGuess = nullptr;
    QTextEdit *m_teHelp = nullptr;

signals:
    void clearQuickPreview();

public slots:
    void OnEnableTriggered(bool b) override;
    void OnPanoMoveTriggered(bool b = true);
    void OnPanoRotateTriggered(bool b = true);
    void OnPictMoveTriggered(bool b = true);
    void OnPictRotateTriggered(bool b = true);
    void OnPictFovTriggered(bool b = true);
    void PictGuessPos();
    void RemovePicture();
    void OnContextMenuAboutToShowTriggered();
    void OnContextMenuAboutToHideTriggered();
    void verifyCurrentIndex();
    void OnEnterTriggered();
    void OnTrEnterTriggered();
    void OnTrCancelTriggered();

private:
    void buildPanel();
    void setMode(int action, int state);
    WPano5 *pano5() const;
    void ShowLocation();
    QList<MovePictureItem *> SelectedItems() const;
    QVector<int> ListedPictures() const;
    QList<MovePictureItem *> ItemsAtSpot(const QPointF &p) const;
    QList<MovePictureItem *> ItemsUnderPoint(const QPointF &p) const;
    MovePictureItem *StepItemAt(const QPointF &p, int direction) const;
    void HighlightItem(MovePictureItem *item);
    void ClearSelection();
    MovePictureItem *PickItem(const QPointF &p, Qt::KeyboardModifiers mods);
    QList<MovePictureItem *> ItemsInRect(const QRectF &r) const;
    void makeCurrent(MovePictureItem *item);
    void MoveCurrentTo(QPointF p, bool lock);
    void RotateCurrentBy(float angle);
    void RotateCurrentTowards(const QPointF &p);
    void ZoomCurrentBy(float factor);
    void CancelDrag();
    void hoverCursor(const QPointF &p);
    double currentFov(int picture) const;
    QPointF imagePoint(const QPoint &widget) const;

    bool m_updating = false;
    bool m_menuOpen = false;
    QAction *m_modeActions[5] = {};
    QAction *m_actGuess = nullptr;
    QAction *m_actRemove = nullptr;
    QPointF m_anchor;
    QPointF m_lastPoint;
    QPoint m_pressPos;
    QPoint m_lastPos;
    QHash<int, MovePictureItem *> m_table;
    QList<MovePictureItem *> m_items;
    QPointF m_rubberStart{-1, -1};
    QRectF m_rubberRect;
    QPixmap m_spotSelected, m_spot, m_spotFaded;
    MovePictureItem *m_highlighted = nullptr;
    MovePictureItem *m_current = nullptr;
    bool m_move;
    QString m_help;
    QMenu *m_menu = nullptr;
    QPointF m_previousPanoPoint;
    float m_referenceAngle = 0.0f;
    QVector<double> m_startFovs;
    float m_fovKeySum = 0.0f;
    int m_state = Images;
    SelectionManager *m_selection;
    QHash<int, QStaticText> m_numbers; // laid-out marker numbers by picture index
};
