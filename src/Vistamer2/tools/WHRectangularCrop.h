#pragma once
// The crop tool of the panorama editor: a marquee over the live panorama,
// made by dragging, by the automatic crop, by the full-plane button or by
// typed bounds, with an optional width : height ratio. It opens on the crop
// in force. Dragging outside it rolls the whole panorama about its centre in
// real time. The marquee becomes the panorama's crop only when applied
// (Apply, Return, a double click inside), unless it holds no part of the
// pictures, which is refused with a word; Cancel puts it back on the
// current crop.
#include "Vistamer2/tools/EditorToolLayer.h"
#include "Vistamer2/tools/EditorCursorPaths.h"

#include <QColor>
#include <QCursor>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class WPano5;
class ZuiFrameColorAlpha;

class WHRectangularCrop : public EditorToolLayer
{
    Q_OBJECT
public:
    enum State { Empty = 0, Idle = 1, Moving = 3, Resizing = 4, Rotating = 5 };
    enum RatioRule { Diagonal, WidthLed, HeightLed };

    explicit WHRectangularCrop(QWidget *view);
    ~WHRectangularCrop() override;

    void SetPano(Pano *pano) override;
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray &state);
    void SetEnabled(bool b) override;

    bool eventFilter(QObject *watched, QEvent *e) override;
    void PostPaintEvent(WLPaintEvent *e) override;
    void MouseDoubleClickEvent(QMouseEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;
    virtual void ViewKeyPressEvent(QKeyEvent *e);

    int HitTest(const QPointF &p) const;
    void SetRotateCursor(const QPointF &p);
    void SetCropRect(double xMin, double xMax, double yMin, double yMax, RatioRule rule);
    void SetCropRectXYn(double xnMin, double xnMax, double ynMin, double ynMax, RatioRule rule);
    void UpdateFields();

    int State() const { return m_state; }
    QPointF Centre() const { return QPointF(m_centreX, m_centreY); }
    QSizeF HalfSize() const { return QSizeF(m_halfWidth, m_halfHeight); }
    double Rotation() const { return m_rotation; }
    double RotationSent() const { return m_rotationSent; }
    QColor MaskColour() const { return m_maskColour; }
    const QCursor &CursorAt(int index) const { return m_cursors[index]; }

    static constexpr quint32 kVersion = 0x56312E31;

    QAction *m_actApply = nullptr, *m_actCancel = nullptr, *m_actSwap = nullptr, *m_actFullSphere = nullptr;
    QGroupBox *m_gbCrop = nullptr, *m_gbRatio = nullptr, *m_gbOpacity = nullptr;
    QPushButton *m_pbAuto = nullptr, *m_pbFullSphere = nullptr, *m_pbSwap = nullptr;
    QDoubleSpinBox *m_sbXMin = nullptr, *m_sbXMax = nullptr, *m_sbYMin = nullptr, *m_sbYMax = nullptr;
    QDoubleSpinBox *m_sbThetaMin = nullptr, *m_sbThetaMax = nullptr, *m_sbPhiMin = nullptr, *m_sbPhiMax = nullptr;
    QDoubleSpinBox *m_sbRotation = nullptr, *m_sbWidth = nullptr, *m_sbHeight = nullptr;
    QLabel *m_lbTheta = nullptr, *m_lbPhi = nullptr;
    QLabel *m_lbRefusal = nullptr; // why the last apply was refused, until the next one
    QComboBox *m_cbRatioMode = nullptr;
    ZuiFrameColorAlpha *m_wcMask = nullptr;
    QToolButton *m_tbApply = nullptr, *m_tbCancel = nullptr;

public slots:
    void OnEnableTriggered(bool b) override;
    bool isDirty();
    void dirtyValidation(int type);
    void OnAutoCrop();
    void OnEnterTriggered();
    void OnCancelTriggered();
    void OnPanoUpdated();
    void OnXChanged(double);
    void OnYChanged(double);
    void OnThetaChanged(double);
    void OnPhiChanged(double);
    void OnRotateChanged(double);
    void OnWCBMaskValueChanged(QColor colour);
    void OnCBRatioModeCurrentIndexChanged(int index);
    void OnRatioSwapTriggered();
    void OnFullSphereTriggered();
    void OnSBRatioWidhValueChanged(double) {}
    void OnSBRatioHeightValueChanged(double) {}

private:
    void buildPanel();
    // The panorama's crop, normalised, read under its lock.
    void storedCrop(double &xnMin, double &xnMax, double &ynMin, double &ynMax) const;
    void normalisedBoundsChanged(RatioRule rule);
    void angularBoundsChanged(RatioRule rule);
    QPointF eventPoint(const QMouseEvent *e) const;
    void hoverCursor(const QPointF &p);
    void applyAutoCrop();
    // The marquee on the panorama's crop, as the tool is switched on.
    void startOnCropInForce();
    // Tells the user `text` in the status bar and, for a refusal, in the panel.
    void say(const QString &text, bool refusal = true);
    void fitRatio(RatioRule rule);
    void sendRotation();
    void resizeStep(const QPointF &p);
    void rotationStep(const QPointF &p, Qt::KeyboardModifiers mods);
    WPano5 *pano5() const;

    bool m_updating = false;
    int m_state = Empty;
    double m_theta = 0;
    double m_rotation = 0;
    double m_rotationSent = 0;
    double m_centreX = 0, m_centreY = 0;
    double m_lastX = 0, m_lastY = 0;
    double m_halfWidth = 0, m_halfHeight = 0;
    int m_handle = 0;
    QCursor m_cursors[EditorCursorPaths::Count];
    QColor m_maskColour = QColor(0, 0, 0, 128);
    bool m_reloadPending = false;
    // The rectangle Auto proposed (centre, half sizes, roll), to tell at
    // Enter whether the user has changed it since.
    double m_autoRect[5] = {0, 0, 0, 0, 0};
    bool m_autoProposed = false;
    bool isAutoRect() const;
    // The panorama's crop (normalised bounds) and size in pixels, which
    // place the marquee's pixels, as the tool last saw them: a change of
    // them (an undo, a redo, a crop made elsewhere) brings the marquee onto
    // the panorama's crop.
    void cropPlacement(double placement[6]) const;
    void rememberStoredCrop();
    double m_seenCrop[6] = {0, 0, 0, 0, 0, 0};
    bool m_cropSeen = false;
};
