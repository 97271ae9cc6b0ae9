/*
 * Shows the panorama of a Pano controller, either as a ready preview pixmap or drawn on the
 * graphics card. OnPanoUpdated takes over what drawing needs, above all the colour tables as
 * textures, and UpdateView settles zoom and position. A paint enters through PaintGL in the fast
 * mode and through PaintImage in the others; both graphics modes end in drawFrame, which adds the
 * visible pictures into one float target, composes that for the screen and draws selected pictures
 * apart. Tables, targets and programs need m_context, or a context sharing with it, to be current.
 */
#include "Vistamer2/views/WPano5.h"

#include "Vistamer2/views/WLayer.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLFramebuffer.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "VistamerKernel/preview/LayerUniforms.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/projections/ZProjection.h"
#include "Zui/Zui.h"
#include "Zui/ZuiFrameColorAlpha.h"
#include "Zui/ZuiLabelAnimation.h"
#include "ZTools/QtContainerCopy.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#ifndef GL_TEXTURE_RECTANGLE
// Fallbacks for GL headers that stop at an early version and lack these names, as the one of
// Windows does.
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#endif
#ifndef GL_RGB16F
#define GL_RGB16F 0x881B
#endif

// A macro rather than a function, so that __LINE__ is the line of the check itself. The text has
// to be a literal because of QStringLiteral.
#define VOX_GL_CHECK(text) ZGL::CheckError("WPano5", __LINE__, QStringLiteral(text))

// A texture with the framebuffer that draws into it. InitGL creates the pair, but the texture has
// no storage until ResizeGL uploads it and attaches it. Both must be destroyed with their context
// current, as the destructor does.
struct WPano5::Target
{
    std::unique_ptr<ZGLFramebuffer> framebuffer{new ZGLFramebuffer};
    std::unique_ptr<ZGLTexture> texture{new ZGLTexture};
};

namespace {

// Needs a current context. It is fetched anew at each call because drawing takes place in two
// contexts, m_context and the inner widget's own.
QOpenGLFunctions *glf() { return QOpenGLContext::currentContext()->functions(); }

// Rectangles of picture coordinates, each corner carrying the normalised
// panorama coordinates that the warp program expects, in one batch.
void drawQuads(const PanoDef &def, const QVector<QRectF> &quads)
{
    glBegin(GL_QUADS);
    for (const QRectF &r : quads) {
        const double xs[4] = {r.left(), r.right(), r.right(), r.left()};
        const double ys[4] = {r.top(), r.top(), r.bottom(), r.bottom()};
        for (int k = 0; k < 4; ++k) {
            // glVertex takes the texture coordinate that is current at that moment, so the
            // coordinate is set before its corner. Between the corners the card interpolates it
            // linearly.
            double s = 0, t = 0;
            def.PanoXYToXYn(xs[k], ys[k], s, t);
            glTexCoord2f(float(s), float(t));
            glVertex2f(float(xs[k]), float(ys[k]));
        }
    }
    glEnd();
}

QVector<QRectF> layerBoxes(const LayerDef &layer)
{
    // x1 and y1 are the opposite corner, not a width and a height; QRectF, unlike QRect, takes two
    // corners without adding 1 to the size.
    QVector<QRectF> out;
    for (const LayerRect &r : layer.rects)
        out.append(QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)));
    return out;
}

// a minus b: up to four rectangles.
void subtract(const QRectF &a, const QRectF &b, QVector<QRectF> &out)
{
    const QRectF c = a.intersected(b);
    // Rectangles that merely touch have an empty intersection, so a passes through whole. An empty
    // a lands here as well and is passed on, which is why disjointRects drops empty pieces at its
    // end.
    if (c.isEmpty()) {
        out.append(a);
        return;
    }
    // Full-width strips above and below the overlap, then the pieces left and right of it. Taking
    // (4,4)-(6,6) out of (0,0)-(10,10) gives (0,0)-(10,4), (0,6)-(10,10), (0,4)-(4,6) and
    // (6,4)-(10,6). When b covers a, all four are empty and nothing is added.
    const QRectF parts[4] = {QRectF(QPointF(a.left(), a.top()), QPointF(a.right(), c.top())),
                             QRectF(QPointF(a.left(), c.bottom()), QPointF(a.right(), a.bottom())),
                             QRectF(QPointF(a.left(), c.top()), QPointF(c.left(), c.bottom())),
                             QRectF(QPointF(c.right(), c.top()), QPointF(a.right(), c.bottom()))};
    for (const QRectF &p : parts)
        if (!p.isEmpty())
            out.append(p);
}

// The area of `rects` as rectangles that do not overlap.
QVector<QRectF> disjointRects(const QVector<QRectF> &rects)
{
    // Earlier rectangles keep their full area and later ones lose what is already taken. With x
    // from 0 to 10 first and x from 5 to 15 second, at equal heights, the second is cut down to 10
    // to 15. A duplicate disappears entirely.
    QVector<QRectF> out;
    for (const QRectF &r : rects) {
        QVector<QRectF> pieces{r.normalized()};
        for (const QRectF &earlier : qAsConst(out)) {
            QVector<QRectF> rest;
            for (const QRectF &p : qAsConst(pieces))
                subtract(p, earlier, rest);
            pieces.swap(rest);
        }
        for (const QRectF &p : qAsConst(pieces))
            if (!p.isEmpty())
                out.append(p);
    }
    return out;
}

// The parts of `quads` (disjoint, picture coordinates) that picture
// `camera`, of `width` x `height` pixels, may cover: a grid of cells of
// about `cell` picture units over each quad, a cell kept when one of its
// corners maps into the picture grown by the cell's own extent in picture
// pixels (or when a corner cannot be mapped while another can), then grown
// by one cell all round. Cells left out hold no pixel of the picture, so the
// drawing is the same with fewer fragments to shade.
QVector<QRectF> coveredParts(const PanoDef &def, const Camera &camera, double width, double height,
                             const QVector<QRectF> &quads, double cell)
{
    QVector<QRectF> out;
    for (const QRectF &q : quads) {
        // Between 1 and 48 cells each way, so a very large quad gets cells larger than asked for
        // instead of more of them. A quad 1000 units wide with a cell of 96 gives ceil(10.4) = 11
        // cells of about 91 units.
        const int nx = std::clamp(int(std::ceil(q.width() / cell)), 1, 48);
        const int ny = std::clamp(int(std::ceil(q.height() / cell)), 1, 48);
        // With at most two cells each way, a single kept cell grown by one already fills the quad,
        // so the test could do no more than drop it whole. It is passed on untested.
        if (nx < 3 && ny < 3) {
            out.append(q);
            continue;
        }
        const double dx = q.width() / nx, dy = q.height() / ny;
        // Corners are shared by neighbouring cells and mapped once. A grid of 11 x 4 cells has 12
        // x 5 = 60 corners, stored with a row length of nx + 1, while the 44 cells below use a row
        // length of nx; the two indices must not be mixed.
        std::vector<double> us(size_t((nx + 1) * (ny + 1))), vs(us.size());
        std::vector<char> mapped(us.size());
        for (int b = 0; b <= ny; ++b)
            for (int a = 0; a <= nx; ++a) {
                double theta = 0, phi = 0, u = 0, v = 0;
                def.PanoXYtoThetaPhi(q.left() + a * dx, q.top() + b * dy, theta, phi);
                camera.SphereToImage(theta, phi, u, v, true);
                const size_t k = size_t(b * (nx + 1) + a);
                us[k] = u;
                vs[k] = v;
                mapped[k] = std::isfinite(u) && std::isfinite(v) && u != Camera::kUnmappable
                            && v != Camera::kUnmappable;
            }
        std::vector<char> covered(size_t(nx * ny), 0);
        for (int b = 0; b < ny; ++b)
            for (int a = 0; a < nx; ++a) {
                const size_t corners[4] = {size_t(b * (nx + 1) + a), size_t(b * (nx + 1) + a + 1),
                                           size_t((b + 1) * (nx + 1) + a), size_t((b + 1) * (nx + 1) + a + 1)};
                int known = 0;
                double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
                for (size_t k : corners) {
                    if (!mapped[k])
                        continue;
                    u0 = known ? std::min(u0, us[k]) : us[k];
                    u1 = known ? std::max(u1, us[k]) : us[k];
                    v0 = known ? std::min(v0, vs[k]) : vs[k];
                    v1 = known ? std::max(v1, vs[k]) : vs[k];
                    ++known;
                }
                // A cell with one to three mapped corners lies across the edge of what the camera
                // can map, so it is kept without looking at numbers. A cell with none is dropped
                // here, though a kept neighbour can still bring it back below.
                bool hit = known > 0 && known < 4;
                // The mapping bends, so the picture of a cell can reach beyond the bounds of its
                // four corners. Corners with u from -130 to -30 and v from 10 to 60 give a margin
                // of 100 + 50 + 2 = 152, and -30 >= -152 keeps the cell; with u from -400 to -300
                // it would be dropped.
                const double grow = (u1 - u0) + (v1 - v0) + 2.0;
                if (known == 4)
                    hit = u1 >= -grow && u0 < width + grow && v1 >= -grow && v0 < height + grow;
                covered[size_t(b * nx + a)] = hit ? 1 : 0;
            }
        // Grown by one cell, then each row's runs as rectangles.
        for (int b = 0; b < ny; ++b) {
            // The loop over a runs one step past the last cell. That step is always off, which
            // closes a run reaching the right edge.
            int runStart = -1;
            for (int a = 0; a <= nx; ++a) {
                bool on = false;
                if (a < nx)
                    for (int bb = std::max(0, b - 1); bb <= std::min(ny - 1, b + 1) && !on; ++bb)
                        for (int aa = std::max(0, a - 1); aa <= std::min(nx - 1, a + 1) && !on; ++aa)
                            on = covered[size_t(bb * nx + aa)] != 0;
                if (on && runStart < 0)
                    runStart = a;
                if (!on && runStart >= 0) {
                    // The last column and the last row take the quad's own right and bottom edge,
                    // so the rounding in dx and dy does not move its border. Rows are not merged
                    // and do not overlap, as additive blending would count an overlap twice.
                    out.append(QRectF(QPointF(q.left() + runStart * dx, q.top() + b * dy),
                                      QPointF(a == nx ? q.right() : q.left() + a * dx,
                                              b + 1 == ny ? q.bottom() : q.top() + (b + 1) * dy)));
                    runStart = -1;
                }
            }
        }
    }
    return out;
}

void uploadTable(ZGLTexture &texture, const ZLut &lut)
{
    // One row of lut.Size() texels with the three channels as red, green and blue, stored as
    // 16-bit floats on the card. That rounding is what isIdentity helps to avoid.
    texture.UploadRGBFloat(lut.Size(), 1, lut.Table(0), lut.Table(1), lut.Table(2), GL_RGB16F);
}

// Whether a program's table look-up of `lut` (entry j at j / (size - 1))
// gives back its input: `size` entries, each j / (size - 1) within a
// float's rounding. The warp program looks up 256 entries, the compose
// program 1024.
bool isIdentity(const ZLut &lut, int size)
{
    // A table of another length counts as no identity even when it is a straight line; the cost is
    // just the look-up that could have been left out.
    if (lut.Size() != size)
        return false;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < size; ++j)
            if (std::abs(lut.Table(c)[j] - float(j) / float(size - 1)) > 1e-6f)
                return false;
    return true;
}

void clearTarget(ZGLFramebuffer *fb)
{
    // Leaves no framebuffer of its own bound afterwards, so a caller that goes on drawing into fb
    // has to bind it again.
    fb->Bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    fb->Release();
}

} // namespace

WPano5::WPano5(QObject *selectionManager, QWidget *parent)
    : WImage5(parent, nullptr, Qt::WindowFlags(), true), m_selectionManager(selectionManager)
{
    setObjectName(QStringLiteral("(0x%1)WPano5").arg(quintptr(this), 16, 16, QLatin1Char('0')));
    m_view->setFocusPolicy(Qt::ClickFocus);
    m_view->setMouseTracking(true);
    HideTools(62);
    m_fitPending = true;
    // The preview changes with every update: it is not composed over the
    // checker each time, the paint draws the checker under its visible part.
    m_checkerWhenPainted = true;

    m_animation = new ZuiLabelAnimation(this);
    m_animation->SetScale(0.5f);
    m_animation->move(16, 16);
    m_animation->hide();
    m_animation->setAttribute(Qt::WA_OpaquePaintEvent);
    m_animation->SetBackgroundColor(QColor(30, 144, 255, 255));

    // The fast mode needs the setting and an OpenGL inner widget. With a raster inner widget the
    // frame is drawn in m_context and read back into an image instead. The other methods branch on
    // m_mode or on whether m_context exists.
    if (IsGpuEnabled() && ZGL::instance()) {
        m_context.reset(ZGL::instance()->CreateSharedContext());
        m_mode = IsGpuFastRender() && qobject_cast<QOpenGLWidget *>(m_view) ? GpuFast : GpuOffscreen;
    }
    // Has to follow the creation of m_context, since it returns at once without one.
    InitGL();

    m_aBlack = new QAction(QIcon(QStringLiteral("UI:eyedropper_black.png")), tr("Set black point"), this);
    m_aBlack->setCheckable(true);
    m_aBlack->setToolTip(tr("Set black point"));
    m_aBlack->setStatusTip(tr("black point"));
    // Connected to triggered, not toggled: pickerToggle unchecks the other picker with setChecked
    // and relies on that not running this slot.
    connect(m_aBlack, &QAction::triggered, this, &WPano5::BlackPointToggle);
    m_aWhite = new QAction(QIcon(QStringLiteral("UI:eyedropper_white.png")), tr("Set white point"), this);
    m_aWhite->setCheckable(true);
    m_aWhite->setToolTip(tr("Set white point"));
    m_aWhite->setStatusTip(tr("white point"));
    connect(m_aWhite, &QAction::triggered, this, &WPano5::WhitePointToggle);
    m_aFitProj = new QAction(tr("Fit projection on screen"), this);
    m_aFitProj->setShortcutContext(Qt::WindowShortcut);
    m_aFitProj->setShortcut(QKeySequence(tr("CTRL+2")));
    m_aFitProj->setToolTip(tr("%1 (%2)").arg(m_aFitProj->text(), m_aFitProj->shortcut().toString()));

    connect(m_alpha, SIGNAL(ValueChanged(const QColor &)), this, SLOT(Update()));
    connect(m_aFitProj, &QAction::triggered, this, &WPano5::OnZoomFitProj);
    if (m_context) {
        if (ZGLTexMgr *manager = ZGLTexMgr::instance()) {
            connect(manager, &ZGLTexMgr::Loading, this, &WPano5::OnTextureLoading);
            connect(manager, &ZGLTexMgr::Loaded, this, &WPano5::OnTextureLoaded);
        }
    }
    // The manager is known only as a QObject, so the signal is looked up by name, and an object
    // without it is left unconnected.
    if (m_selectionManager && m_selectionManager->metaObject()->indexOfSignal("selectionUpdated()") >= 0)
        connect(m_selectionManager, SIGNAL(selectionUpdated()), this, SLOT(update()));

    m_blackCursor = ZuiPictureCursor(QStringLiteral("UI:eyedropper_black.png"), 19, 19, Qt::CrossCursor);
    m_whiteCursor = ZuiPictureCursor(QStringLiteral("UI:eyedropper_white.png"), 19, 19, Qt::CrossCursor);
    m_extraMargin = false;
}

WPano5::~WPano5()
{
    ClearPreviewPieces();
    if (auto *widget = qobject_cast<QOpenGLWidget *>(m_view)) {
        // The inner widget's own framebuffers go in its own context.
        widget->makeCurrent();
        m_widgetA.reset();
        widget->doneCurrent();
    }
    // What follows are graphics objects, which can be deleted only with their context current. A
    // view without a context has none of them.
    if (!m_context)
        return;
    ZGLContextLocker current(m_context.get());
    m_pictureLuts.clear();
    m_panoLut.reset();
    m_a.reset();
    m_b.reset();
    m_c.reset();
    // A plain pointer to one of the programs freed next, so it is cleared before its owners go.
    m_activeWarp = nullptr;
    m_warpVariants.clear();
    m_warp.reset();
    m_compose.reset();
    m_composeNoLut.reset();
    // Textures are requested in the name of the panorama, not of the view, so they are given back
    // under the same user.
    if (ZGLTexMgr *manager = ZGLTexMgr::instance())
        manager->ReleaseUser(m_pano.data());
}

Pano *WPano5::GetPano() const { return m_pano.data(); }

void WPano5::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!pano)
        return;
    connect(pano, &Pano::Updated, this, &WPano5::OnPanoUpdated);
    connect(pano, &Pano::DeleteReindexing, this, &WPano5::OnPanoUpdated);
}

void WPano5::OnPanoUpdated()
{
    m_fitPending = true;
    if (m_context) {
        // An optional, so that the lock on the context can be ended before the end of the block,
        // as the fast mode needs further down.
        std::optional<ZGLContextLocker> current;
        current.emplace(m_context.get());
        QPointF offset(0, 0);
        if (m_displayPixmap.isNull() && m_pano) {
            // Picture coordinates can start below 0. An extent beginning at x0 = -300 gives an
            // offset of 300, which moves its left edge to 0.
            int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            m_pano->GetProjectionExtend(x0, x1, y0, y1);
            offset = QPointF(-x0, -y0);
        }
        // The panorama stays where it was on screen.
        m_origin += (m_offset - offset) * double(m_zoom);
        // Points map to zoom * p + origin + zoom * offset. With zoom 0.5, origin 40 and the offset
        // going from 0 to 300, the origin became 40 - 150 = -110, and -110 + 150 is still 40 on
        // screen.
        m_offset = offset;
        if (m_pano && current->ok()) {
            PanoDef *def = nullptr;
            // The lock also delivers def, which is to be used only while the lock lives. It spans
            // the uploads and the preparation of the programs, both of which read def.
            PanoLocker lock(m_pano.data(), &def);
            // Tables and identity flags are rebuilt together, one for each colour transform, and
            // are indexed by picture. drawFrame compares their number with the number of pictures
            // and draws nothing when they differ.
            m_pictureLuts.clear();
            m_identityLuts.clear();
            for (const ColorTrf &trf : def->colorTrfs) {
                m_pictureLuts.emplace_back(new ZGLTexture(GL_TEXTURE_RECTANGLE));
                uploadTable(*m_pictureLuts.back(), trf);
                m_identityLuts.push_back(isIdentity(trf, 256));
            }
            if (!m_panoLut)
                m_panoLut.reset(new ZGLTexture(GL_TEXTURE_RECTANGLE));
            uploadTable(*m_panoLut, def->colorHisto);
            m_identityPanoLut = isIdentity(def->colorHisto, 1024);
            m_renderRect = QRectF(0, 0, def->panoWidth, def->panoHeight);
            if (m_mode == GpuFast) {
                current.reset(); // the widget's context becomes current
                prepareWidgetPrograms(*def);
            }
        }
    } else {
        QImage preview;
        if (m_pano) {
            // A shared copy: the controller replaces its image with each
            // preview and never writes into one it handed out.
            PanoLocker lock(m_pano.data());
            preview = m_pano->previewImage;
        }
        if (preview.isNull())
            m_displayPixmap = QPixmap(); // nothing of a gone controller stays on screen
        SetPixmap(QPixmap::fromImage(preview));
    }
    // Allows drawFrame to limit pictures to the boxes of their preview pieces. While m_ready is
    // false, drawFrame stops after its background clear.
    m_previewBoxes = true;
    m_ready = true;
    m_view->update();
}

void WPano5::ClearPreviewPieces()
{
    // The list owns its pieces, which AddPreviewPiece allocates, so they are deleted before the
    // pointers are dropped.
    qDeleteAll(m_pieces);
    m_pieces.clear();
}

VOX_QT_CONTAINER_COPY_BEGIN
void WPano5::AddPreviewPiece(const QPixmap &pixmap, const QRectF &rect, double value1, double value2,
                             const QVector<QRectF> &boxes)
{
    // The position in m_pieces is the picture's index: drawFrame and PaintSelectedPictures both
    // look pieces up by picture number. Pieces must therefore be added in picture order after a
    // clear, with none left out.
    auto *piece = new PreviewPiece;
    piece->pixmap = pixmap;
    piece->rect = rect;
    piece->value1 = value1;
    piece->value2 = value2;
    piece->boxes = boxes;
    m_pieces.append(piece);
}
VOX_QT_CONTAINER_COPY_END

void WPano5::SetSelectedPictures(const QList<int> &pictures)
{
    m_selected = pictures;
    UpdateView();
}

void WPano5::projectionExtent(int &x0, int &x1, int &y0, int &y1) const
{
    x0 = x1 = y0 = y1 = 0;
    if (m_pano)
        m_pano->GetProjectionExtend(x0, x1, y0, y1);
}

void WPano5::UpdateView()
{
    // Marks the span in which this method itself moves the scroll bars and the scale box. The
    // order inside matters: rotation first, then the fit, which sets the zoom, then placeContent,
    // which needs that zoom.
    m_updating = true;
    // The panorama never turns: a new preview is shown as it stands.
    if (m_rotatePending) {
        m_rotation = 0;
        ApplyRotation();
        m_rotatePending = false;
    }
    if (m_fitPending) {
        FitView();
        m_fitPending = false;
    }
    // The size is in picture units, before zooming. Without a pixmap it is the extent of the
    // projection when the graphics card draws, and otherwise the widget's size, so that there is
    // always something to place.
    QSize content = m_displayPixmap.size();
    if (m_displayPixmap.isNull()) {
        content = m_view->size();
        if (m_pano && m_context) {
            int x0, x1, y0, y1;
            projectionExtent(x0, x1, y0, y1);
            content = QSize(x1 - x0, y1 - y0);
        }
    }
    placeContent(content);
    m_view->update();
    m_updating = false;
}

void WPano5::FitView()
{
    const int vw = m_view->width(), vh = m_view->height();
    const int cx = (vw - 1) / 2, cy = (vh - 1) / 2;
    // full is the whole panorama and extent the part that the projection covers. They differ only
    // when the card draws; a pixmap serves as both.
    QSize full = m_displayPixmap.size(), extent = m_displayPixmap.size();
    float ox = 0, oy = 0;
    if (m_displayPixmap.isNull()) {
        full = extent = m_view->size();
        if (m_pano && m_context) {
            int w = 0, h = 0, x0, x1, y0, y1;
            m_pano->GetMaxSize(w, h);
            projectionExtent(x0, x1, y0, y1);
            full = QSize(w, h);
            extent = QSize(x1 - x0, y1 - y0);
            ox = float(-x0);
            oy = float(-y0);
        }
    }
    // At least 1, so that an empty panorama does not divide by zero below.
    const float fw = float(std::max(1, full.width())), fh = float(std::max(1, full.height()));
    const float pw = float(std::max(1, extent.width())), ph = float(std::max(1, extent.height()));
    const float fvw = float(vw), fvh = float(vh);
    // ox and oy cancel the offset that the mapping adds, so picture point w / 2 lands on cx. With
    // zoom 0.25, w 4000, x0 -200 and cx 499, the origin is 499 - 0.25 * 2200 = -51; the offset
    // adds 50, and 0.25 * 2000 - 1 = 499.
    auto centreOn = [&](float w, float h) {
        m_origin = QPointF(cx - m_zoom * (w / 2 + ox), cy - m_zoom * (h / 2 + oy));
    };
    // Mode 1 fits the whole panorama, 2 its width, 3 its height and 4 the projection extent; any
    // other mode keeps zoom and origin. In a view of 1000 x 600, a panorama of 4000 x 1500 gets
    // min(0.25, 0.4) = 0.25 in mode 1 and 0.4 in mode 3.
    switch (m_fitMode) {
    case 1: m_zoom = std::min(fvw / fw, fvh / fh); centreOn(fw, fh); break;
    case 2: m_zoom = fvw / fw; centreOn(fw, fh); break;
    case 3: m_zoom = fvh / fh; centreOn(fw, fh); break;
    case 4: m_zoom = std::min(fvw / pw, fvh / ph); centreOn(pw, ph); break;
    default: break;
    }
    // The margin is 200 widget pixels expressed in picture units at the zoom just found. At 0.25
    // that is 800 units, so 4000 x 1500 in a view of 1000 x 600 shrinks to min(1000 / 4800, 600 /
    // 2300), about 0.21. This refit uses the full size in all modes.
    if (m_extraMargin && m_fitMode != 0 && m_zoom > 0) {
        const float m = float(int(200.0f / m_zoom));
        m_zoom = std::min(fvw / (fw + m), fvh / (fh + m));
        centreOn(fw, fh);
    }
    // Visibility depends on the projection extent even when the fit was made for the whole
    // panorama. An exact fit shows no bar.
    m_hBar->setVisible(fvw < m_zoom * pw);
    m_vBar->setVisible(fvh < m_zoom * ph);
}

void WPano5::ResizeEvent(QResizeEvent *e)
{
    // The targets are resized before the update so that the next frame finds them at the new size.
    // The pending fit keeps a fitted panorama fitted, while fit mode 0 leaves the zoom as it is.
    m_fitPending = true;
    ResizeGL(e->size().width(), e->size().height());
    UpdateView();
}

void WPano5::OnZoomFitProj() { SetZoomSynced(4, 1.0f, m_syncKey); }

void WPano5::pickerToggle(bool on, QAction *other, const QCursor &cursor)
{
    // The two pickers exclude each other. Since the other one's off branch does not run, it cannot
    // put the arrow back over the cursor set here.
    if (on) {
        other->setChecked(false); // unchecked without running its slot
        m_view->setCursor(cursor);
    } else {
        m_view->setCursor(Qt::ArrowCursor);
        emit StatusMessage(QString(), 0);
    }
}

void WPano5::BlackPointToggle(bool b) { pickerToggle(b, m_aWhite, m_blackCursor); }

void WPano5::WhitePointToggle(bool b) { pickerToggle(b, m_aBlack, m_whiteCursor); }

void WPano5::ReleasePickers()
{
    // trigger() runs the slot, which restores the arrow cursor and empties the status text;
    // setChecked(false) would leave both as they were.
    if (m_aBlack->isChecked())
        m_aBlack->trigger();
    if (m_aWhite->isChecked())
        m_aWhite->trigger();
}

void WPano5::MousePressEvent(QMouseEvent *e)
{
    // The base handler goes first, so the test below sees the navigation state that it leaves
    // behind.
    WImage5::MousePressEvent(e);
    if (m_navigation != 1 || e->button() != Qt::LeftButton || !m_pano)
        return;
    // Rounded to a whole widget pixel first, as MouseMoveEvent does, so the colour announced in
    // the status text and the point picked belong to the same panorama pixel.
    const QPointF p = WidgetToImage(QPointF(e->localPos().toPoint()));
    if (m_aBlack->isChecked())
        m_pano->SetDarkPointColor(int(p.x()), int(p.y()));
    if (m_aWhite->isChecked())
        m_pano->SetWhitePointColor(int(p.x()), int(p.y()));
}

void WPano5::pickerStatus(bool black, const QPoint &widgetPos)
{
    const QPointF p = WidgetToImage(QPointF(widgetPos));
    float r = 0, g = 0, b = 0;
    QString text;
    // False means that there is no colour at this point, and the text then says NA. Values appear
    // in scientific form with three decimals: 0.0123 reads 1.230e-02.
    if (m_pano->GetColorAtPoint(int(p.x()), int(p.y()), r, g, b))
        text = (black ? tr("Black point: R:%1, G:%2, B:%3") : tr("White point: R:%1, G:%2, B:%3"))
                   .arg(double(r), 0, 'e', 3, QLatin1Char('0'))
                   .arg(double(g), 0, 'e', 3, QLatin1Char('0'))
                   .arg(double(b), 0, 'e', 3, QLatin1Char('0'));
    else
        text = black ? tr("Black point: NA") : tr("White point: NA");
    emit StatusMessage(text, 0);
}

void WPano5::MouseMoveEvent(QMouseEvent *e)
{
    WImage5::MouseMoveEvent(e);
    if (m_navigation != 0 || !m_pano)
        return;
    if (m_aBlack->isChecked())
        pickerStatus(true, e->localPos().toPoint());
    if (m_aWhite->isChecked())
        pickerStatus(false, e->localPos().toPoint());
}

void WPano5::startAnimation()
{
    // Loads can overlap, so starts are counted. With two running, the first one to finish takes
    // the count from 2 to 1 and the animation stays until the second.
    ++m_animationCount;
    m_animation->show();
}

// The count never drops below 0, so an unmatched stop cannot leave the
// animation shown for good; at 0 it hides.
void WPano5::stopAnimation()
{
    m_animationCount = std::max(0, m_animationCount - 1);
    if (m_animationCount == 0)
        m_animation->hide();
}

void WPano5::OnTextureLoading(const QObject *user, QString)
{
    // The texture manager is shared between views and reports loads for all its users; those for
    // other panoramas must not touch this view's count.
    if (!m_pano || user != m_pano.data())
        return;
    startAnimation();
}

void WPano5::OnTextureLoaded(const QObject *user, QString)
{
    if (!m_pano || user != m_pano.data())
        return;
    stopAnimation();
    // A picture without a texture was left out of the last frame, so it takes another paint to
    // appear.
    m_view->update();
}

void WPano5::AddAnimationDisplay() { startAnimation(); }

void WPano5::SubAnimationDisplay() { stopAnimation(); }

void WPano5::PaintImage(WLPaintEvent *e)
{
    // In the fast mode neither branch applies, because PaintGL has already drawn the panorama
    // earlier in the same paint.
    if (m_mode == GpuOffscreen)
        RenderOffscreen(e->GetPainter());
    else if (m_mode == CpuDrawing) {
        DrawCheckerUnder(e->GetPainter(), m_displayPixmap, QPointF(0, 0));
        DrawPixmapAt(e->GetPainter(), m_displayPixmap, QPointF(0, 0));
    }
    PaintSelectedPictures(e->GetPainter());
}

void WPano5::PaintSelectedPictures(QPainter *p)
{
    // The fast mode has its highlight drawn by drawFrame on the card.
    if (m_selected.isEmpty() || m_mode == GpuFast)
        return;
    // Two ways to stand out. Below full opacity the selected pictures are blended over the
    // unchanged panorama; at exactly 1.0 the panorama is first paled by a half-transparent white
    // veil and the pictures are drawn over it at full strength.
    if (m_selectionOpacity != 1.0f) {
        p->setOpacity(double(m_selectionOpacity));
    } else {
        QRectF veil;
        if (m_mode == GpuOffscreen) {
            int w = 0, h = 0;
            if (m_pano)
                m_pano->GetMaxSize(w, h);
            veil = ImageToWidget(QRectF(0, 0, w - 1, h - 1));
        } else {
            veil = QRectF(ImageToWidget(QPointF(0, 0)),
                          ImageToWidget(QPointF(m_displayPixmap.width() - 1, m_displayPixmap.height() - 1)));
        }
        const QColor colour(255, 255, 255, 128);
        p->setPen(colour);
        p->setBrush(colour);
        p->drawRect(veil);
    }
    if (m_mode == GpuOffscreen) {
        // Filled by the drawFrame call that PaintImage made just before, so the two must stay in
        // that order. It already has the size of the view and is drawn at its corner.
        p->drawImage(QPointF(0, 0), m_highlightImage);
    } else {
        // A selection can name pictures that have no preview piece; these are skipped.
        for (int i : m_selected)
            if (i >= 0 && i < m_pieces.size())
                DrawPixmapAt(p, m_pieces.at(i)->pixmap, m_pieces.at(i)->rect.topLeft());
    }
    // The layers paint with the same painter afterwards and would inherit the opacity.
    p->setOpacity(1.0);
}

// ---- drawing on the graphics card ----

int WPano5::devicePixels() const { return std::max(1, qRound(m_view->devicePixelRatioF())); }

void WPano5::InitGL()
{
    if (!m_context)
        return;
    ZGLContextLocker current(m_context.get());
    if (!current.ok())
        return;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_RECTANGLE);
    // No storage yet: the size of the view in device pixels arrives with ResizeGL.
    m_a.reset(new Target);
    m_b.reset(new Target);
    m_c.reset(new Target);
    ZGLTexMgr *manager = ZGLTexMgr::instance();
    // With compression on, picture textures are plain 2-D ones, otherwise rectangle textures. A
    // shader is written for one kind of sampler, so the program has to match. warpVariant builds
    // its variants from the same name.
    const bool plain2d = manager && manager->useCompression();
    m_warpName = plain2d ? QStringLiteral("LayerBlend2d") : QStringLiteral("LayerBlend");
    m_warp.reset(ZGL::GetProgram(m_warpName));
    m_compose.reset(ZGL::GetProgram(QStringLiteral("WPano5")));
    m_composeNoLut.reset(ZGL::GetProgram(QStringLiteral("WPano5"), QStringLiteral("#define COMPOSE_NO_LUT 1\n")));
}

void WPano5::ResizeGL(int width, int height)
{
    if (!m_context || !m_a || width < 1 || height < 1)
        return;
    ZGLContextLocker current(m_context.get());
    if (!current.ok())
        return;
    // The targets are sized in device pixels, as the viewport in drawFrame is. A view of 800 x 600
    // at ratio 2 gets 1600 x 1200. The ratio is rounded to a whole number, so 1.5 counts as 2.
    const int dpr = devicePixels();
    for (Target *t : {m_a.get(), m_b.get(), m_c.get()}) {
        t->framebuffer->Bind();
        // 32-bit floats because the pictures are summed: overlapping colours and weights go beyond
        // 1, where an 8-bit target would clamp them. Only storage is allocated, and the clear
        // below gives it defined contents.
        t->texture->Upload(width * dpr, height * dpr, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr, 4);
        t->framebuffer->Attach(t->texture.get(), GL_COLOR_ATTACHMENT0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        t->framebuffer->Release();
    }
    VOX_GL_CHECK("resize");
}

ZGLTexture *WPano5::RequestPictureTexture(PanoDef *def, const LayerDef &layer, int picture)
{
    ZGLTexMgr *manager = ZGLTexMgr::instance();
    // Null for an index out of range or a picture that is gone. Both passes of drawFrame then
    // leave the picture out, so a result that is not null also proves that def->images[picture]
    // exists.
    if (!manager || !def || picture < 0 || picture >= def->images.size() || !def->images[picture])
        return nullptr;
    return manager->RequestTexture(m_pano.data(), def->images[picture]->GetPath(), int(layer.textureScale));
}

void WPano5::SetLensUniforms(const Camera &camera, const ColorTrf &colour, int colourMode)
{
    // Uniforms go to the program in use. During a pass that is the variant chosen for the current
    // picture, and outside one it is the general program.
    if (ZGLProgram20 *program = m_activeWarp ? m_activeWarp : m_warp.get())
        SetLayerLensUniforms(*program, camera, colour, colourMode);
}

ZGLProgram20 *WPano5::warpVariant(int projection, int lens, bool lighting, bool distortion, bool table)
{
    // One program for each combination asked for, built on first use and kept until the
    // destructor. The reference points into the map, so filling the slot stores the result. A
    // context must be current here.
    std::unique_ptr<ZGLProgram20> &slot = m_warpVariants[std::make_tuple(projection, lens, lighting, distortion, table)];
    if (!slot) {
        // Projection 2 with lens 1, no lighting, distortion and no table gives LAYER_ADDITIVE,
        // LAYER_PROJECTION 2, LAYER_LENS 1, LAYER_NO_LIGHTNING and LAYER_NO_LUT. Parts left out
        // this way cost nothing per pixel, and each extra switch can double the number of
        // programs.
        QString defines = QStringLiteral("#define LAYER_ADDITIVE 1\n#define LAYER_PROJECTION %1\n#define LAYER_LENS %2\n")
                              .arg(projection)
                              .arg(lens);
        if (!lighting)
            defines += QStringLiteral("#define LAYER_NO_LIGHTNING 1\n");
        if (!distortion)
            defines += QStringLiteral("#define LAYER_NO_DISTORTION 1\n");
        if (!table)
            defines += QStringLiteral("#define LAYER_NO_LUT 1\n");
        slot.reset(ZGL::GetProgram(m_warpName, defines));
    }
    return slot.get();
}

// An identity levels table is left out: the same values without the
// table's half-float rounding and its 1/1023 steps.
ZGLProgram20 *WPano5::composeProgram() const
{
    // When the variant without the table did not build, the program with the table takes its
    // place.
    return m_identityPanoLut && m_composeNoLut && m_composeNoLut->isValid() ? m_composeNoLut.get() : m_compose.get();
}

ZGLProgram20 *WPano5::warpVariantOf(const PanoDef &def, int i)
{
    // Without colour correction the lighting coefficients are all 0. An
    // identity colour table is left out (the same values, without the
    // table's half-float rounding), as is a distortion switched off or with
    // its three coefficients 0 (a factor of exactly 1).
    const Camera *camera = i < def.cameras.size() ? &def.cameras[i] : nullptr;
    const bool fisheye = camera && camera->lens == 1;
    // Where a camera or a table flag is missing, the fuller variant is chosen, since it covers the
    // simpler case too.
    const bool distortion = !camera || (camera->doKX && (camera->k1 != 0 || camera->k2 != 0 || camera->k3 != 0));
    const bool table = size_t(i) >= m_identityLuts.size() || !m_identityLuts[size_t(i)];
    return warpVariant(def.projectionObject->Type(), fisheye ? 1 : 0, def.colorEqMode != 0, distortion, table);
}

void WPano5::prepareWidgetPrograms(const PanoDef &def)
{
    auto *widget = qobject_cast<QOpenGLWidget *>(m_view);
    // Picture textures of the compressed form are plain 2-D textures, which
    // a stand-in cannot match.
    if (!widget || !widget->isValid() || !m_a || m_warpName != QLatin1String("LayerBlend"))
        return;
    widget->makeCurrent();
    prepareInCurrentContext(def, widget->defaultFramebufferObject());
    widget->doneCurrent();
}

void WPano5::prepareInCurrentContext(const PanoDef &def, unsigned widgetFramebuffer)
{
    // Drivers often finish compiling a program only at its first draw with a given state, which
    // can stall a frame. Each new program is therefore drawn once here, between paints, and
    // remembered by address so that later updates skip it.
    auto prepared = [&](const ZGLProgram20 *program) {
        return std::find(m_preparedPrograms.begin(), m_preparedPrograms.end(), program) != m_preparedPrograms.end();
    };
    // Pictures with the same lens model share a variant, which is listed once. The index kept with
    // it supplies a real colour table for the draw.
    std::vector<std::pair<ZGLProgram20 *, int>> pending; // each with a picture that needs it
    for (int i = 0; i < def.images.size() && size_t(i) < m_pictureLuts.size(); ++i) {
        ZGLProgram20 *variant = warpVariantOf(def, i);
        const bool listed = std::any_of(pending.begin(), pending.end(), [&](const auto &p) { return p.first == variant; });
        if (variant->isValid() && !prepared(variant) && !listed)
            pending.emplace_back(variant, i);
    }
    ZGLProgram20 *compose = composeProgram();
    const bool composePending = compose && compose->isValid() && m_panoLut && !prepared(compose);
    if (pending.empty() && !composePending)
        return;
    // Framebuffers are not shared between contexts, though textures are, so the widget's context
    // needs its own one over the texture of A.
    if (!m_widgetA)
        m_widgetA.reset(new ZGLFramebuffer);
    m_widgetA->Bind();
    m_widgetA->Attach(m_a->texture.get(), GL_COLOR_ATTACHMENT0);
    // The state of the accumulation: a picture texture of 8-bit colour,
    // filtered linearly, its table, additive blending into A.
    ZGLTexture stand(0);
    const unsigned char black[12] = {0};
    stand.Upload(2, 2, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, black, 1);
    glEnable(GL_BLEND);
    glf()->glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    auto drawNothing = [] {
        // Four equal corners make a quad without area: the draw call is issued with the full
        // state, but no pixel of A or of the widget changes.
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k)
            glVertex2f(0, 0);
        glEnd();
    };
    for (const auto &[variant, i] : pending) {
        m_preparedPrograms.push_back(variant);
        variant->Use();
        stand.Bind(0);
        glTexParameteri(stand.target(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(stand.target(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_pictureLuts[size_t(i)]->Bind(1);
        drawNothing();
        m_pictureLuts[size_t(i)]->Release(1);
        stand.Release(0);
        variant->Release();
    }
    glDisable(GL_BLEND);
    m_widgetA->Release();
    // The compose pass: A and the levels table into the widget's framebuffer.
    if (composePending) {
        m_preparedPrograms.push_back(compose);
        glf()->glBindFramebuffer(GL_FRAMEBUFFER, widgetFramebuffer);
        compose->Use();
        m_a->texture->Bind(0);
        m_panoLut->Bind(1);
        drawNothing();
        m_panoLut->Release(1);
        m_a->texture->Release(0);
        compose->Release();
    }
    // Leaves texture unit 0 active, because the later bindings to unit 1 may have moved the
    // selection.
    glf()->glActiveTexture(GL_TEXTURE0);
    VOX_GL_CHECK("prepare");
}

void WPano5::PaintGL(WLPaintEvent *e)
{
    if (m_mode != GpuFast)
        return;
    QPainter *painter = e->GetPainter();
    // Plain GL calls are allowed only between this and endNativePainting, which lets the painter
    // restore its own state for the layers. The widget's context is already current during the
    // paint.
    painter->beginNativePainting();
    drawFrame(painter, true);
    painter->endNativePainting();
}

void WPano5::RenderOffscreen(QPainter *painter)
{
    if (m_mode == GpuOffscreen && m_ready)
        drawFrame(painter, false);
}

void WPano5::drawFrame(QPainter *painter, bool fast)
{
    const QColor bg = m_view->palette().color(QPalette::Active, QPalette::Window);
    const QColor frame = palette().color(QPalette::Active, QPalette::Window);
    // Comes before the test for readiness, so that a view with nothing to draw shows its
    // background and not the leftovers of an earlier frame.
    if (fast) {
        glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!m_ready || !m_pano || !m_a || !m_warp || !m_compose || !m_warp->isValid() || !m_compose->isValid())
        return;
    // Only the offscreen path switches contexts. The lock lives to the end of the method because
    // the targets are read back in the last lines.
    std::unique_ptr<ZGLContextLocker> current;
    if (!fast) {
        current.reset(new ZGLContextLocker(m_context.get()));
        if (!current->ok())
            return;
    }
    ZGLTexMgr *manager = ZGLTexMgr::instance();
    const int dpr = devicePixels();
    const int vw = m_view->width(), vh = m_view->height();
    const int W = vw * dpr, H = vh * dpr;
    const float z = m_zoom;
    int x0e = 0, x1e = 0, y0e = 0, y1e = 0;
    projectionExtent(x0e, x1e, y0e, y1e);
    auto device = [dpr](const QRectF &r) { return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr); };
    const QRectF P = device(ImageToWidget(QRectF(x0e, y0e, x1e - x0e - 1, y1e - y0e - 1)));
    const QRectF V = WidgetToImage(QRectF(0, 0, vw, vh));
    const QRectF R = device(ImageToWidget(m_renderRect));
    QVector<LayerDef> fresh;
    // Hands the visible range in picture coordinates to the controller. The fast path receives its
    // layers from this very call, so they fit the current viewport; the offscreen path reads the
    // panorama's own list under the lock taken next.
    m_pano->RTPSetViewport(W, int(V.x()), int(V.x() + V.width()), int(V.y()), int(V.y() + V.height()),
                           fast ? &fresh : nullptr);
    PanoDef *def = nullptr;
    QVector<LayerDef> *own = nullptr;
    PanoLocker lock(m_pano.data(), &def, &own);
    // Pictures added or removed since the last update: nothing of them yet.
    if (def->images.size() != int(m_pictureLuts.size()))
        return;
    const QVector<LayerDef> &layers = fast ? fresh : *own;
    const int count = def->images.size();

    ZGLFramebuffer *fbA = m_a->framebuffer.get();
    if (fast) {
        // The inner widget's context has a framebuffer of its own over the shared texture.
        if (!m_widgetA)
            m_widgetA.reset(new ZGLFramebuffer);
        m_widgetA->Bind();
        m_widgetA->Attach(m_a->texture.get(), GL_COLOR_ATTACHMENT0);
        m_widgetA->Release();
        fbA = m_widgetA.get();
    }

    // Frame set-up: logical pixels, y downwards, picture coordinates mapped as ImageToWidget does.
    const QPointF shift = m_origin + m_offset * double(z);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    // Both matrices are pushed here and popped at the end. There is no return from the method in
    // between, and adding one would leave the stacks unbalanced.
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, W / dpr, H / dpr, 0, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    auto pictureView = [&] {
        glLoadIdentity();
        glTranslatef(float(shift.x()), float(shift.y()), 0);
        glScalef(z, z, z);
    };
    pictureView();

    // Each picture is drawn by the variant of its lens model; the uniforms
    // every picture shares are set once a pass in each variant used.
    const int projection = def->projectionObject->Type();
    const QVector<double> parameters = def->projectionObject->Parameters();
    QList<ZGLProgram20 *> prepared;
    int passBlend = 1;
    float passOpacity = -1.0f;
    auto useWarp = [&](ZGLProgram20 *program) {
        program->Use();
        m_activeWarp = program;
        // Uniform values stay with their program, so the shared ones are set the first time a
        // variant is used in a pass and skipped for the following pictures.
        if (prepared.contains(program))
            return;
        prepared.append(program);
        program->SetUniform("texSrc", 0);
        program->SetUniform("texLut", 1);
        program->SetUniform("texDst", 2);
        program->SetUniform("projection", projection);
        for (int k = 0; k < parameters.size(); ++k)
            program->SetUniform(QStringLiteral("p%1").arg(k).toLatin1().constData(), float(parameters[k]));
        program->SetUniform("doBlend", passBlend);
        program->SetUniform("doLut", 1);
        program->SetUniform("opacity", passOpacity);
    };
    // Begins a pass by forgetting which variants were set up, so that each takes the new blend
    // mode and opacity. It also resets the opacity, so a pass that wants its own must set
    // passOpacity after this call.
    auto programCommon = [&](int blend) {
        prepared.clear();
        passBlend = blend;
        passOpacity = -1.0f;
    };
    auto pictureUniforms = [&](int i, ZGLTexture *t) {
        const ImageDef *picture = def->images[i].data();
        ZGLProgram20 *variant = warpVariantOf(*def, i);
        // Fails before anything is bound, so the callers skip the picture without calling
        // releasePicture.
        if (!variant->isValid())
            return false;
        useWarp(variant);
        ZGLProgram20 &warp = *variant;
        warp.SetUniform("doSimpleCopy", 0);
        // Texture pixels per picture pixel: a picture 4000 wide loaded as a texture 1000 wide
        // gives 0.25. The picture pointer needs no test, since callers get here only with a
        // texture.
        warp.SetUniform("scale", float(t->width()) / float(std::max(1, picture->GetWidth())));
        warp.SetUniform("imageWidth", float(picture->GetWidth()));
        warp.SetUniform("imageHeight", float(picture->GetHeight()));
        if (i < def->cameras.size() && i < def->colorTrfs.size())
            SetLensUniforms(def->cameras[i], def->colorTrfs[i], def->colorEqMode);
        t->Bind(0);
        glTexParameteri(t->target(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(t->target(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_pictureLuts[size_t(i)]->Bind(1);
        return true;
    };
    auto releasePicture = [&](int i, ZGLTexture *t) {
        t->Release(0);
        m_pictureLuts[size_t(i)]->Release(1);
    };
    programCommon(1);
    clearTarget(fbA);

    // The visible region of the projection plane, in picture coordinates.
    const QRectF visibleQuad(QPointF(std::max(-shift.x() / z, double(x0e)), std::max(-shift.y() / z, double(y0e))),
                             QPointF(std::min((W - 1) / z - shift.x() / z, double(x1e)),
                                     std::min((H - 1) / z - shift.y() / z, double(y1e))));
    // The fast path fetches all flags at once, and a picture beyond the end of the list counts as
    // hidden. The offscreen path asks for each picture separately.
    std::vector<uint8_t> flags;
    def->GetImagesVisibleFlags(flags);
    auto shown = [&](int i) { return fast ? (size_t(i) < flags.size() && flags[size_t(i)]) : def->IsImageVisible(i); };
    // The quads of picture i, empty when it lies outside the view (fast path).
    auto quadsOf = [&](int i, bool boxes) {
        if (!fast)
            return i < layers.size() ? layerBoxes(layers[i]) : QVector<QRectF>();
        const PreviewPiece *piece = i < m_pieces.size() ? m_pieces.at(i) : nullptr;
        if (piece) {
            // A piece counts as visible when at least one of its boxes meets the view. Otherwise
            // its texture is handed back to the manager and the empty result makes the caller skip
            // it; a piece without boxes goes the same way.
            bool meets = false;
            for (const QRectF &b : piece->boxes)
                meets = meets || b.intersects(visibleQuad);
            if (!meets) {
                if (manager && def->images[i])
                    manager->ReleaseTexture(m_pano.data(), def->images[i]->GetPath());
                return QVector<QRectF>();
            }
            // The accumulation asks for the boxes; the highlight does not, and covers the whole
            // visible region. So does a picture without a piece.
            if (boxes && m_previewBoxes)
                return piece->boxes;
        }
        return QVector<QRectF>{visibleQuad};
    };

    // Every picture adds its weighted colours and weight to A.
    fbA->Bind();
    glEnable(GL_BLEND);
    glf()->glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    for (int i = 0; i < count; ++i) {
        // Selected pictures stay out of the sum, as the highlight pass draws them on their own
        // afterwards.
        if (!shown(i) || m_selected.contains(i) || i >= layers.size())
            continue;
        // Disjoint: a pixel under two of a picture's boxes is added once;
        // only the visible part, only where the picture may lie.
        QVector<QRectF> quads;
        for (const QRectF &q : disjointRects(quadsOf(i, true))) {
            // Clipped to the view plus a border of 2 widget pixels, which is 2 / z in picture
            // units: 8 units at zoom 0.25.
            const QRectF seen = q.intersected(visibleQuad.adjusted(-2 / z, -2 / z, 2 / z, 2 / z));
            if (!seen.isEmpty())
                quads.append(seen);
        }
        // Dividing by the zoom keeps the cells near 48 widget pixels whatever the zoom: at 0.25
        // they are 192 picture units. The grid stays about as fine on screen while zooming.
        if (i < def->cameras.size() && def->images[i])
            quads = coveredParts(*def, def->cameras[i], def->images[i]->GetWidth(), def->images[i]->GetHeight(),
                                 quads, 48.0 / z);
        if (quads.isEmpty())
            continue;
        // Requested only once something of the picture is known to be visible, so hidden pictures
        // cause no loading.
        ZGLTexture *t = RequestPictureTexture(def, layers[i], i);
        if (!t)
            continue;
        if (!pictureUniforms(i, t))
            continue;
        drawQuads(*def, quads);
        releasePicture(i, t);
    }
    fbA->Release();
    glDisable(GL_BLEND);
    if (fast && manager)
        manager->TrimCache();
    if (m_activeWarp)
        m_activeWarp->Release();
    m_activeWarp = nullptr;
    VOX_GL_CHECK("accumulation");

    // Compose: device pixels, into the widget (y upwards) or into B (y downwards).
    if (fast)
        glf()->glBindFramebuffer(GL_FRAMEBUFFER, qobject_cast<QOpenGLWidget *>(m_view)->defaultFramebufferObject());
    else
        m_b->framebuffer->Bind();
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (fast)
        glOrtho(0, W, 0, H, -10, 10);
    else
        glOrtho(0, W, H, 0, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ZGLProgram20 &compose = *composeProgram();
    const ZLut &levels = def->colorHisto;
    // Layers are found by position, so the order in which they are created matters here. LayerAt
    // gives null when the list is shorter or the layer is gone, and the over-exposure display is
    // then off.
    WLayer *anchors = LayerAt(6);
    compose.Use();
    compose.SetUniform("tex0", 0);
    compose.SetUniform("tex1", 1);
    compose.SetUniform4f("cBackground", float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));
    compose.SetUniform3f("cProjectionExt", float(frame.redF()), float(frame.greenF()), float(frame.blueF()));
    compose.SetUniform("showOverExposed", anchors && anchors->IsEnabled() && def->showOverExposed() ? 1 : 0);
    // The rectangles are converted from y downwards to y upwards, so top and bottom trade places.
    // With H 1200, a top of 200 and a height of 600, the minimum is 1200 - 200 - 600 = 400 and the
    // maximum 1000.
    compose.SetUniform2f("rProjectionMin", float(P.x()), float(H - P.y() - P.height()));
    compose.SetUniform2f("rProjectionMax", float(P.x() + P.width()), float(H - P.y()));
    compose.SetUniform2f("rRenderMin", float(R.x()), float(H - R.y() - R.height()));
    compose.SetUniform2f("rRenderMax", float(R.x() + R.width()), float(H - R.y()));
    compose.SetUniform1f("tileSize", 128.0f);
    compose.SetUniform3f("lutMin", levels.Minimum(0), levels.Minimum(1), levels.Minimum(2));
    compose.SetUniform3f("lutMax", levels.Maximum(0), levels.Maximum(1), levels.Maximum(2));
    glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), 0);
    glClear(GL_COLOR_BUFFER_BIT);
    m_panoLut->Bind(1);
    m_a->texture->Draw(0, 0, 0);
    m_panoLut->Release(1);
    compose.Release();
    if (!fast)
        m_b->framebuffer->Release();
    VOX_GL_CHECK("compose");

    // Highlight.
    const float opacity = m_selectionOpacity;
    if (!m_selected.isEmpty()) {
        // Offscreen, the highlight goes into C on a transparent ground, apart from the composed
        // panorama, so that PaintSelectedPictures can lay the veil between the two.
        if (!fast) {
            m_c->framebuffer->Bind();
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The accumulation's projection was replaced by the compose pass, so logical pixels are
        // set up again. For C the y axis points the other way, which puts the top line of the view
        // into row 0 of the texture, the row an image stores first.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (fast)
            glOrtho(0, W / dpr, H / dpr, 0, -10, 10);
        else
            glOrtho(0, W / dpr, 0, H / dpr, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        // The fast path's counterpart of the veil in PaintSelectedPictures, under the same
        // condition of full opacity. P is in device pixels and is divided back to the logical ones
        // of this projection. Texturing is off so that the plain colour is drawn.
        if (fast && opacity == 1.0f) {
            glLoadIdentity();
            glf()->glActiveTexture(GL_TEXTURE0);
            glDisable(GL_TEXTURE_RECTANGLE);
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); // the frame stays opaque
            glColor4f(1, 1, 1, 0.5f);
            glBegin(GL_QUADS);
            glVertex2f(float(P.left() / dpr), float(P.top() / dpr));
            glVertex2f(float(P.right() / dpr), float(P.top() / dpr));
            glVertex2f(float(P.right() / dpr), float(P.bottom() / dpr));
            glVertex2f(float(P.left() / dpr), float(P.bottom() / dpr));
            glEnd();
            // Colour and colour mask are lasting GL state, so both are put back before the
            // pictures are drawn.
            glColor4f(1, 1, 1, 1);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_BLEND);
        }
        pictureView();
        programCommon(0);
        // Only the fast path blends on the card. Offscreen, the pictures go into C as they are,
        // and the painter applies the opacity when it draws the image.
        const bool blend = fast && opacity != 1.0f;
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            passOpacity = opacity;
        }
        // Nothing is summed in this pass: where selected pictures overlap, a later one in the
        // selection is drawn over an earlier one.
        for (int i : m_selected) {
            if (i < 0 || i >= count || !shown(i) || i >= layers.size())
                continue;
            const QVector<QRectF> quads = quadsOf(i, false);
            if (quads.isEmpty())
                continue;
            ZGLTexture *t = RequestPictureTexture(def, layers[i], i);
            if (!t)
                continue;
            if (!pictureUniforms(i, t))
                continue;
            drawQuads(*def, quads);
            glFlush();
            releasePicture(i, t);
        }
        if (m_activeWarp)
            m_activeWarp->Release();
        m_activeWarp = nullptr;
        if (blend) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_BLEND);
        }
        if (!fast)
            m_c->framebuffer->Release();
        VOX_GL_CHECK("highlight");
    }
    glFinish();
    glf()->glActiveTexture(GL_TEXTURE0);
    VOX_GL_CHECK("finish");
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (!fast) {
        // The targets hold device pixels. Setting the ratio makes an image 1600 wide cover 800
        // logical pixels, so it matches the view when drawn at its corner.
        QImage composed;
        m_b->texture->ReadImage(composed);
        composed.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(0, 0), composed);
        // Kept in a member, as it is not drawn here: PaintSelectedPictures uses it next in the
        // same paint.
        if (!m_selected.isEmpty()) {
            m_c->texture->ReadImage(m_highlightImage);
            m_highlightImage.setDevicePixelRatio(dpr);
        }
    }
}

bool WPano5::event(QEvent *e) { return WImage5::event(e); }

bool WPano5::eventFilter(QObject *watched, QEvent *e)
{
    const bool result = WImage5::eventFilter(watched, e);
    // Key events go to the widget with the focus, so entering with the mouse is enough for keys
    // such as Space and Alt to reach the view without a click. The result of the base filter is
    // passed on unchanged.
    if (watched == m_view && e->type() == QEvent::Enter && !m_view->hasFocus())
        m_view->setFocus(Qt::OtherFocusReason);
    return result;
}
