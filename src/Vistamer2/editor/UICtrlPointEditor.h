#pragma once
// The control-point editor panel of the link editor window: one picture pair
// side by side (or one above the other), each view with a control-point
// layer; points coloured by their error; adding points by two marquees or by
// two clicks, moving and deleting them; full, quick and geometric
// optimisation; per-pair memory of the views' rotations.
#include "Vistamer2/views/WImage5.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QPair>

class LEItem;
class Pano;
class QAction;
class QActionGroup;
class QLabel;
class QToolBar;
class WLCtrlPoint;
class WLCtrlPointItem;

class UICtrlPointEditor : public QFrame
{
    Q_OBJECT
public:
    explicit UICtrlPointEditor(QWidget *parent = nullptr);
    ~UICtrlPointEditor() override;

    void SetPano(Pano *pano);
    // Shows pictures a and b (-1, or an index outside the picture list: that
    // view stays empty); nothing when the pair is already shown unless forced.
    void ShowPair(int a, int b, bool force);
    void ResetOrientations(const QList<LEItem *> &links);
    void SetLinks(const QList<LEItem *> &links) { ResetOrientations(links); }
    void SelectCtrlPoints(const QList<int> &indexes);
    QList<int> GetSelectedCtrlPoints() const;
    void SelectPoints(const QList<int> &indexes) { SelectCtrlPoints(indexes); }
    QList<int> GetSelectedPoints() const { return GetSelectedCtrlPoints(); }
    void UpdateOptimizeAction(bool enable);
    QByteArray SaveState() const;
    void RestoreState(const QByteArray &state);
    int ShownA() const { return m_pair[0]; }
    int ShownB() const { return m_pair[1]; }

    // The fill of a point's label by its error: green to red over 0..10,
    // blue while unknown (negative).
    static QColor ErrorColour(float error);
    // "(n) name  –  folder": the caption above a view of picture `index`.
    static QString pictureCaption(int index, const QString &path);
    // The caption fitted to `width` pixels of `metrics`: the name first and
    // the folder's own name at the end stay in sight; where the width is
    // short the folders above it are shortened in the middle, then the
    // picture's name and the folder's own name, each in its middle: the
    // ends of both stay.
    static QString pictureCaption(int index, const QString &path, const QFontMetrics &metrics, int width);

    bool eventFilter(QObject *watched, QEvent *e) override;

    Pano *m_pano = nullptr;
    WImage5 *m_viewA = nullptr, *m_viewB = nullptr;
    QLabel *m_toolbarLabel = nullptr, *m_captionA = nullptr, *m_captionB = nullptr;
    QFrame *m_pairFrame = nullptr, *m_frameA = nullptr, *m_frameB = nullptr, *m_viewsFrame = nullptr;
    QToolBar *m_toolBar = nullptr;
    QActionGroup *m_modeGroup = nullptr;
    QAction *m_actLayout = nullptr, *m_actDisableViews = nullptr, *m_actAreaAdd = nullptr, *m_actManualAdd = nullptr,
            *m_actDelete = nullptr, *m_actOptimize = nullptr;
    bool m_optimizeAllowed = true;
    QAction *m_actQuickOptimize = nullptr, *m_actGeom = nullptr, *m_actGeomCancel = nullptr, *m_actWhatsThis = nullptr,
            *m_actSync = nullptr;
    int m_pair[2] = {0, 0};
    QString m_paths[2];
    WLCtrlPoint *m_layerA = nullptr, *m_layerB = nullptr;
    QHash<QPair<QString, QString>, QPair<WImage5::RotationState, WImage5::RotationState>> m_orientations;
    bool m_geomPending = false;
    int m_addMode = 0;

signals:
    void SelectionChanged();
    void SigFullOptim();
    void SigQuickOptim();

protected:
    void keyPressEvent(QKeyEvent *e) override;

protected slots:
    void OnPanoPreviewRenderStart();
    void OnPanoPreviewRenderDone();
    void OnCtrlPointCreate();
    void OnCtrlPointDelete();
    void OnCtrlPointSelectAll();
    void OnVerHor();
    void OnPanoUpdated();
    void OnPanoUpdatedCtrlPoints();
    void OnWHCtrlPointASelectionChanged();
    void OnWHCtrlPointBSelectionChanged();
    void OnWLCP_RubberBandChanged();
    void OnWLCP_CtrlPointAdded();
    void OnWLCP_CtrlPointMoved(WLCtrlPointItem *wlCPItem);
    void OnGeom();
    void OnGeomCancel();
    // Places the pictures that have no links (no action triggers it).
    void OnInternalTool1();
    void OnInternalTool2() {}
    void OnInternalTool3() {}
    void OnDisableViews(bool b);
    void OnCtrlPointMode(QAction *action);
    void OnImageOrientationChanged(QString imageName, WImage5::RotationState orientation);

private:
    void showImage(WImage5 *view, int index, WImage5::RotationState rotation);
    // Sets each caption to its picture's caption fitted to the caption's width
    // (whole while the caption is not on screen).
    void fitCaptions();
};
