#pragma once
// The panorama editor's central view: the live panorama of one controller
// shown as the controller's preview image, with the pictures that tools
// highlight drawn on top, black-point and white-point pickers and a wait
// animation while background work runs.
//
// Picture coordinates are pixels of the controller's preview image (the
// output size of the definition); the image offset stays (0, 0), so tool
// layers exchange positions with the controller in panorama coordinates.
#include "Vistamer2/views/WImage5.h"

#include <QCursor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QVector>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

class Camera;
class ColorTrf;
class Pano;
class PanoDef;
class ZGLContext;
class ZGLFramebuffer;
class ZGLProgram20;
class ZGLTexture;
class ZuiLabelAnimation;
struct LayerDef;

// One picture's part of the last preview, already warped into the output.
struct PreviewPiece
{
    QPixmap pixmap;
    QRectF rect; // picture coordinates; x, y where the pixmap's top-left lies
    QString label;
    double value1 = 0;
    double value2 = 0;
    QVector<QRectF> boxes;
};

class WPano5 : public WImage5
{
    Q_OBJECT
public:
    // `selectionManager` (not owned) repaints the view on "selectionUpdated()".
    explicit WPano5(QObject *selectionManager, QWidget *parent = nullptr);
    ~WPano5() override;

    void SetPano(Pano *pano);
    Pano *GetPano() const;

    void ClearPreviewPieces();
    void AddPreviewPiece(const QPixmap &pixmap, const QRectF &rect, double value1, double value2,
                         const QVector<QRectF> &boxes);
    QList<PreviewPiece *> GetPreviewPieces() const { return m_pieces; }

    void SetSelectedPictures(const QList<int> &pictures);
    QList<int> SelectedPictures() const { return m_selected; }
    void SetSelectionOpacity(float opacity) { m_selectionOpacity = opacity; }
    float SelectionOpacity() const { return m_selectionOpacity; }
    void PaintSelectedPictures(QPainter *painter);
    void ReleasePickers();

    QAction *BlackPointAction() const { return m_aBlack; }
    QAction *WhitePointAction() const { return m_aWhite; }
    QAction *FitProjectionAction() const { return m_aFitProj; }
    ZuiLabelAnimation *Animation() const { return m_animation; }
    int AnimationCount() const { return m_animationCount; }
    bool IsReady() const { return m_ready; }
    bool ExtraMarginOn() const { return m_extraMargin; }

    // The editor window's names for the same operations.
    QAction *GetBlackPointAction() const { return m_aBlack; }
    QAction *GetWhitePointAction() const { return m_aWhite; }
    QAction *GetFitProjectionAction() const { return m_aFitProj; }
    QAction *GetFitPanoAction() const { return m_aFit; }
    QAction *GetZoom100Action() const { return m_aZoom100; }
    void StopPointPickers() { ReleasePickers(); }
    void ClearPreviewBoxes() { ClearPreviewPieces(); }
    // `point` is the picture's marker position, kept as the piece's two numbers.
    void AddPreviewBox(const QPixmap &pixmap, const QRectF &rect, const QPointF &point, const QVector<QRectF> &boxes)
    {
        AddPreviewPiece(pixmap, rect, point.x(), point.y(), boxes);
    }
    int PictureEntryCount() const { return m_pieces.size(); }
    void SetGrid(bool on) { ExtraMargin(on); }
    bool Grid() const { return m_extraMargin; }

    // How the panorama is drawn, fixed for the life of the view.
    enum DrawMode { CpuDrawing, GpuOffscreen, GpuFast };
    DrawMode Mode() const { return m_mode; }
    QRectF RenderRect() const { return m_renderRect; }
    const QImage &HighlightImage() const { return m_highlightImage; }
    int PictureTableCount() const { return int(m_pictureLuts.size()); }

    void UpdateView() override;
    void ResizeEvent(QResizeEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void FitView() override;
    void PaintImage(WLPaintEvent *e) override;
    void PaintGL(WLPaintEvent *e) override;

    virtual void InitGL();
    virtual void ResizeGL(int width, int height);
    void RenderOffscreen(QPainter *painter);
    ZGLTexture *RequestPictureTexture(PanoDef *def, const LayerDef &layer, int picture);
    void SetLensUniforms(const Camera &camera, const ColorTrf &colour, int colourMode);

    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

signals:
    void StatusMessage(QString message, int timeout);
    void StatusMessage(QString message);
    void ShowMessage1(QString message);
    void PickRGB(QRgb rgb);
    void LayerChanged(int layer);

public slots:
    void OnPanoUpdated();
    void BlackPointToggle(bool b);
    void WhitePointToggle(bool b);
    void Update() { UpdateView(); }
    void OnTextureLoaded(const QObject *user, QString fullFilename);
    void OnTextureLoading(const QObject *user, QString fullFilename);
    void AddAnimationDisplay();
    void SubAnimationDisplay();
    void OnZoomFitProj();
    void ExtraMargin(bool add) { m_extraMargin = add; }
    void enablePreviewBoxesDrawing() { m_previewBoxes = true; }
    void disablePreviewBoxesDrawing() { m_previewBoxes = false; }
    bool canDrawPreviewBoxes() { return m_previewBoxes; }
    // The crop tool's rectangle for the GPU drawing path, image coordinates; all 0 at first.
    void SetRenderRect(const QRectF &r) { m_renderRect = r; }

private:
    struct Target; // a float texture and its framebuffer
    void drawFrame(QPainter *painter, bool fast);
    void projectionExtent(int &x0, int &x1, int &y0, int &y1) const;
    int devicePixels() const;
    // The warp program with the projection and lens model fixed, with or
    // without the lighting correction, the lens distortion and the colour
    // table, adding to the accumulation through blending; made on first use.
    ZGLProgram20 *warpVariant(int projection, int lens, bool lighting, bool distortion, bool table);
    ZGLProgram20 *composeProgram() const;
    // The variant that draws picture `i` of `def`.
    ZGLProgram20 *warpVariantOf(const PanoDef &def, int i);
    // Fast path: each program variant the pictures of `def` need drawn once,
    // with nothing to cover, in the inner widget's context, so that the
    // driver's code for it is made here and not inside a paint.
    void prepareWidgetPrograms(const PanoDef &def);
    // Its drawing, the inner widget's context current; the stand-in picture
    // texture it makes goes before that context is given up.
    void prepareInCurrentContext(const PanoDef &def, unsigned widgetFramebuffer);
    void startAnimation();
    void stopAnimation();
    void pickerStatus(bool black, const QPoint &widgetPos);
    void pickerToggle(bool on, QAction *other, const QCursor &cursor);

    QPointer<Pano> m_pano;
    QAction *m_aBlack = nullptr, *m_aWhite = nullptr, *m_aFitProj = nullptr;
    QList<int> m_selected;
    float m_selectionOpacity = 1.0f;
    QList<PreviewPiece *> m_pieces;
    QCursor m_blackCursor, m_whiteCursor;
    ZuiLabelAnimation *m_animation = nullptr;
    int m_animationCount = 0;
    bool m_ready = false;
    bool m_extraMargin = false;
    QObject *m_selectionManager;
    bool m_previewBoxes = true;

    DrawMode m_mode = CpuDrawing;
    std::unique_ptr<ZGLContext> m_context;
    std::unique_ptr<Target> m_a, m_b, m_c;
    // The inner widget's own framebuffer over the texture of A (framebuffer
    // objects are not shared between contexts).
    std::unique_ptr<ZGLFramebuffer> m_widgetA;
    std::unique_ptr<ZGLProgram20> m_warp, m_compose;
    std::unique_ptr<ZGLProgram20> m_composeNoLut; // for an identity levels table
    bool m_identityPanoLut = false;
    // The programs already drawn once in the inner widget's context: an
    // update that needs no other draws nothing.
    std::vector<const ZGLProgram20 *> m_preparedPrograms;
    QString m_warpName;
    std::map<std::tuple<int, int, bool, bool, bool>, std::unique_ptr<ZGLProgram20>> m_warpVariants;
    ZGLProgram20 *m_activeWarp = nullptr; // the one SetLensUniforms sets
    std::vector<std::unique_ptr<ZGLTexture>> m_pictureLuts;
    // Per picture: whether its colour table is the identity (left out then).
    std::vector<bool> m_identityLuts;
    std::unique_ptr<ZGLTexture> m_panoLut;
    QRectF m_renderRect;
    QImage m_highlightImage;
};
