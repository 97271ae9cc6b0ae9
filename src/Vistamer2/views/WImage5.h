#pragma once
// The zoomable picture view: one picture in an inner drawing widget with
// scroll bars and a tool bar, hosting tool layers.
//
// Three coordinate systems: picture (pixels of the source pixmap, W x H),
// display (the picture turned by the rotation, W' x H') and widget (pixels
// of the inner widget). Layers convert only through ImageToWidget and
// WidgetToImage. Rotation counts quarter turns counter-clockwise on screen.
//
// Events of the inner widget go to the view's filter, then its own handler,
// then to every live layer in creation order unless the view is panning
// (Space held) or zooming (Alt held). A paint draws (GPU path) PaintGL, then
// PaintImage, then each layer's post-paint; from the second layer on when
// the GPU path drew.
//
// Views with the same sync key and synchronise on share zoom, scrolling and
// the tone-mapper choice.
#include <QFrame>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVector>

class ImageDef;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QPaintDevice;
class QScrollBar;
class QToolButton;
class WLayer;
class WLPaintEvent;
class ZuiFrameColorAlpha;
class ZImage;

class WImage5 : public QFrame
{
    Q_OBJECT
public:
    typedef int RotationState;

    WImage5(QWidget *parent = nullptr, void *syncKey = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
            bool gpuRequested = false);
    ~WImage5() override;

    // The view whose inner drawing widget `widget` is (raster or OpenGL);
    // null for any other widget, null included.
    static WImage5 *ViewOf(const QWidget *widget);

    // "kernel/gpuEnabled" of the live kernel parameters (false without them).
    static bool IsGpuEnabled();
    static bool IsGpuFastRender();

    virtual void SetZoom(int fitMode, float zoom);
    virtual QRectF ImageToWidget(const QRectF &r) const;
    virtual QPointF ImageToWidget(const QPointF &p) const;
    virtual QRectF WidgetToImage(const QRectF &r) const;
    virtual QPointF WidgetToImage(const QPointF &p) const;
    virtual float GetZoom() const;
    virtual QPointF GetOrigin() const;
    // Every value ImageToWidget depends on (zoom, offset, origin, rotation,
    // picture and display sizes) and the inner widget's size and device
    // ratio: equal lists map every point alike.
    QVector<double> MappingState() const;
    virtual void UpdateView();
    virtual void ResizeEvent(QResizeEvent *e);
    virtual void MousePressEvent(QMouseEvent *e);
    virtual void MouseReleaseEvent(QMouseEvent *e);
    virtual void MouseMoveEvent(QMouseEvent *e);
    virtual void WheelEvent(QWheelEvent *e);
    virtual void PaintImage(WLPaintEvent *e);
    virtual void PaintGL(WLPaintEvent *e);
    virtual void KeyPressEvent(QKeyEvent *e);
    virtual void KeyReleaseEvent(QKeyEvent *e);
    virtual void FocusInEvent(QFocusEvent *e);
    virtual void FocusOutEvent(QFocusEvent *e);
    virtual void FitView();
    virtual void ApplyRotation();

    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    QSize sizeHint() const override;

    // Picture <-> display for the current rotation.
    QPointF ImageToDisplay(const QPointF &p) const;
    QPointF DisplayToImage(const QPointF &d) const;

    void CenterOn(const QPointF &picturePoint);
    void ScrollBy(float dx, float dy, void *syncKey);
    void SetZoomSynced(int fitMode, float zoom, void *syncKey);
    // This view and the views synchronised with it for `syncKey`, searched
    // afresh over every top-level window.
    QList<WImage5 *> SyncTargets(void *syncKey);
    // One zoom step from `z` (factor 1.1, snapping to 1 when crossing it).
    static float ZoomInStep(float z);
    static float ZoomOutStep(float z);
    // Zooms to `z` keeping the picture point under widget point `p`.
    void ZoomAbout(const QPointF &p, float z);

    // One paint of the inner widget: the GPU drawing (fast path), the
    // picture, then the layers' post-paint, onto `target` (the widget when null).
    void PaintView(const QRect &rect, QPaintDevice *target = nullptr);
    void AddLayer(WLayer *layer);
    void ClearLayers();
    // The layer at `index` of the layer list; null out of range or once deleted.
    WLayer *LayerAt(int index) const;
    void DrawPixmapAt(QPainter *painter, const QPixmap &pixmap, const QPointF &displayPoint);

    bool SetImage(ImageDef *picture, int width, int height);
    bool SetImageDef(ImageDef *picture, int rotation);
    void SetPixmap(const QPixmap &pixmap);
    bool SetImageList(const QList<QPointer<ImageDef>> &list);
    bool SetToneMapper(int value);
    void SetShowExif(bool b);
    void HideTools(int flags);
    void AddToolButton(QAction *action, bool leading);
    void AddToolAction(QAction *action, bool leading) { AddToolButton(action, leading); }
    QColor GetAlphaColor() const;
    void SetAlphaColor(const QColor &c);
    QImage GetViewImage(const QRectF &r) const;
    QImage GetImageRegion(const QRectF &r) const;

    // The EXIF band's two columns for the shown picture.
    void ExifTexts(QString *labels, QString *values) const;

    QWidget *ViewWidget() const { return m_view; }
    ImageDef *CurrentImage() const { return m_imageDef; }
    int FitMode() const { return m_fitMode; }
    int ToneMapper() const { return m_toneMapper; }
    RotationState Rotation() const { return m_rotation; }
    QString ImagePath() const { return m_imagePath; }
    const QPixmap &DisplayPixmap() const { return m_displayPixmap; }
    const QPixmap &SourcePixmap() const { return m_pixmap; }
    bool IsExifShown() const;
    int NavigationState() const { return m_navigation; }
    void *SyncKey() const { return m_syncKey; }
    bool IsSyncView() const { return m_synchronise; }
    void SetOrigin(const QPointF &o) { m_origin = o; }
    QPointF Origin() const { return m_origin; }

signals:
    void Changed();
    void DoubleClicked(QMouseEvent *e);
    void Handle(ImageDef *picture);
    void AlphaChanged(QColor color);
    void ImageOrientationChanged(QString path, WImage5::RotationState rotation);

public slots:
    void OnHSBarChanged(int value);
    void OnVSBarChanged(int value);
    void OnSBScaleEditingFinished();
    void OnZoomFit();
    void OnZoom100();
    void OnZoomOut();
    void OnZoomIn();
    void SetSyncView(bool b);
    void ShowExif(bool b);
    void RotateClockwise();
    void RotateCounterClockwise();
    void OnCBImageDefCurrentIndexChanged(int index);
    void OnCBTomMapperCurrentIndexChanged(int index);
    void NextImage();
    void PrevImage();

protected:
    void showEvent(QShowEvent *e) override;

    // Loads the picture through `lock`/`unlock` (sized or full size) into the
    // source pixmap; false after showing the error.
    bool loadPicture(ImageDef *picture, bool fullSize, int width, int height);
    void setSourcePixmap(const QPixmap &loaded);
    // The checker under a transparent `pixmap` drawn at `displayPoint` as
    // DrawPixmapAt draws it, only over the part the view shows. For views
    // that keep their source as given (m_checkerWhenPainted).
    void DrawCheckerUnder(QPainter *painter, const QPixmap &pixmap, const QPointF &displayPoint) const;
    void paintExif(QPainter *painter) const;
    void drawDisplay(QPainter *painter) const;
    QPointF viewCentre() const;
    void zoomCommand(float z);
    // Scroll bars and origin for content of `content` picture pixels at the
    // current zoom: scrolled within bounds where it is larger than the
    // view, centred where it fits; the scale box shows the zoom.
    void placeContent(const QSize &content);

    QComboBox *m_cbImage;
    QWidget *m_view;
    QScrollBar *m_vBar;
    QScrollBar *m_hBar;
    QToolButton *m_tbZoomIn, *m_tbZoomOut, *m_tbSync, *m_tbExif, *m_tbNext, *m_tbPrev;
    QDoubleSpinBox *m_sbScale;
    QComboBox *m_cbToneMapper;
    ZuiFrameColorAlpha *m_alpha;
    QToolButton *m_tbRotCW, *m_tbRotCCW;
    QHBoxLayout *m_trailingTools, *m_leadingTools;
    QAction *m_aSync, *m_aFit, *m_aZoomIn, *m_aZoomOut, *m_aZoom100, *m_aRotCW, *m_aRotCCW, *m_aExif, *m_aNext,
        *m_aPrev;
    QPixmap m_checker;
    // True: the source is kept as given and the checker drawn at paint time
    // (a view whose picture changes often); false: composed once into it.
    bool m_checkerWhenPainted = false;
    // The checker as last drawn at paint time, over m_checkerCacheRect.
    mutable QPixmap m_checkerCache;
    mutable QRectF m_checkerCacheRect;
    mutable QTransform m_checkerCacheScale;
    mutable QPainter::RenderHints m_checkerCacheHints;
    QPixmap m_displayPixmap;
    QPixmap m_pixmap;
    float m_zoom = 1.0f;
    int m_fitMode = 1;
    int m_panX = 0, m_panY = 0;
    bool m_synchronise = false;
    QPointF m_offset;
    QPointF m_origin;
    void *m_syncKey;
    ImageDef *m_imageDef = nullptr;
    bool m_updating = false;
    QList<QPointer<ImageDef>> m_imageList;
    int m_navigation = 0;
    int m_toneMapper = 3;
    // Guarded: a layer deleted before its view is skipped.
    QList<QPointer<WLayer>> m_layers;
    bool m_fitPending = true;
    bool m_rotatePending = true;
    RotationState m_rotation = 0;
    QString m_imagePath;
};
