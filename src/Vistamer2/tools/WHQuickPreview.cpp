#include "Vistamer2/tools/WHQuickPreview.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/bitmap/ZImage.h"

#include <QAction>
#include <QPainter>

#include <algorithm>

namespace {

// The seam mode whose first pass over the uncropped panorama the renderer
// keeps (graph cut).
constexpr int kSeamModeWithFirstPass = 1;

// `r` grown by 1 % about its centre (the single-precision factor).
QRectF withSlack(const QRectF &r)
{
    const double f = double(1.01f);
    const double w = r.width() * f, h = r.height() * f;
    return QRectF(r.x() - (w - r.width()) / 2, r.y() - (h - r.height()) / 2, w, h);
}

} // namespace

// The view renders its pictures again on every pan, zoom or change: they stay
// loaded between runs (the picture cache's budget still trims them).
ComputeWHQuickPreview::ComputeWHQuickPreview() : renderer(new RenderFinalZic(false))
{
    renderer->keepPicturesLoaded = true;
}

ComputeWHQuickPreview::~ComputeWHQuickPreview() = default;

void ComputeWHQuickPreview::Abort()
{
    abortRun = true;
    renderer->Abort();
}

void ComputeWHQuickPreview::run()
{
    render();
    handOver.publish();
}

void ComputeWHQuickPreview::render()
{
    ZOmpMutexLocker hold(busy);
    ++runs;
    std::unique_ptr<PanoDef> copy;
    {
        if (!pano)
            return;
        PanoLocker lock(pano);
        copy.reset(pano->definition->Clone());
    }
    if (copy->panoWidth == 0 || copy->panoHeight == 0)
        return;
    // The uncropped first pass cuts the seams once over the whole panorama,
    // at its own reduced size; later runs reuse them. An empty seam store
    // calls for it too: the render would otherwise cut again at the output
    // size on every run.
    std::unique_ptr<PanoDef> uncropped;
    if (copy->render_cut_mode == kSeamModeWithFirstPass
        && (seamsNeeded.load() || renderer->firstPassMasks.isEmpty())) {
        seamsNeeded = false;
        uncropped.reset(copy->Clone());
        ++firstPasses;
    }
    const double x = rect.x(), y = rect.y(), rw = rect.width(), rh = rect.height();
    copy->PanoramaCropCentered(x + rw / 2, y + rh / 2, rw / 2, rh / 2, 0.0);
    // The size of the final render (what the renderer draws at).
    copy->nCols = int(scale * float(rw));
    copy->nRows = int(scale * float(rh));
    copy->render_interpolation = 0;
    copy->render_percent = std::min(100.0f, 100.0f * scale);
    lastPercent = copy->render_percent;
    if (maskEdit.load())
        copy->render_blendAlgo = 4;
    lastBlendAlgo = copy->render_blendAlgo;
    lastRenderWidth = copy->nCols;
    if (copy->nCols > 0 && copy->nRows > 0 && !stopping.load() && !abortRun.load()) {
        ++renders;
        renderer->Render(copy.get(), uncropped.get(), &target);
    }
    if (uncropped && !seamsNeeded.load() && renderer->firstPassMasks.isEmpty())
        seamsNeeded = true;
}

WHQuickPreview::WHQuickPreview(WPano5 *view) : WLayer(view), m_host(view), m_worker(new ComputeWHQuickPreview)
{
    m_enableAction->setText(tr("Preview"));
    m_enableAction->setToolTip(tr("Preview"));
    m_enableAction->setStatusTip(tr("Preview"));
    m_enableAction->setIcon(QIcon(QStringLiteral("UI:quick_render.png")));
    m_enableAction->setChecked(false);
    buildWhatsThis(m_enableAction,
                   tr("Displays the final result of the displayed part of the panorama in real-time, without requiring "
                      "to render it. Lets change the render settings to check the different related results."),
                   QStringLiteral("UI:quick_render.png"), QString(), QString());
    connect(m_worker.get(), &QThread::started, this, &WHQuickPreview::startComputing);
    connect(m_worker.get(), &QThread::finished, this, &WHQuickPreview::endComputing);
    connect(m_worker.get(), SIGNAL(finished()), m_worker.get(), SLOT(publishEnd()), Qt::DirectConnection);
}

WHQuickPreview::~WHQuickPreview()
{
    // Closing the editor does not wait for a whole render.
    m_worker->stopping = true;
    m_worker->Abort();
    m_worker->wait();
    m_worker->handOver.takeOver();
}

void WHQuickPreview::SetPano(Pano *pano)
{
    if (m_pano)
        disconnect(m_pano.data(), &Pano::Updated, this, &WHQuickPreview::panoUpdated);
    m_pano = pano;
    m_worker->pano = pano;
    if (pano)
        connect(pano, &Pano::Updated, this, &WHQuickPreview::panoUpdated);
}

void WHQuickPreview::SetMaskEditActive(bool active)
{
    m_worker->maskEdit = active;
    m_force = true;
    m_cleared = false;
    if (QWidget *w = GetViewWidget())
        w->update();
}

void WHQuickPreview::panoUpdated()
{
    m_force = true;
    m_worker->seamsNeeded = true;
    m_cleared = false;
    if (QWidget *w = GetViewWidget())
        w->update();
}

void WHQuickPreview::clearPreview()
{
    m_cleared = true;
    m_requestedRect = m_displayedRect = QRectF();
    m_requestedScale = m_displayedScale = 0;
    m_pixmap = QPixmap();
    if (QWidget *w = GetViewWidget())
        w->update();
}

void WHQuickPreview::PostPaintEvent(WLPaintEvent *e)
{
    if (m_cleared || !m_pano)
        return;
    QPainter *p = e->GetPainter();
    QWidget *inner = GetViewWidget();
    p->save();
    p->setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
    const QRectF window = QRectF(p->window()).adjusted(-1, -1, 1, 1);
    int W = 0, H = 0;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano.data(), &def);
        W = def->panoWidth;
        H = def->panoHeight;
    }
    const QRectF P = ImageToWidget(QRectF(0, 0, W, H));
    const double w = inner->width(), h = inner->height();
    const QRectF E(-0.25 * w, -0.25 * h, 1.5 * w, 1.5 * h);
    const QRectF shown = P.intersected(E);
    m_visibleRect = WidgetToImage(shown);
    m_currentScale = m_visibleRect.width() > 0 && m_visibleRect.height() > 0
        ? float(shown.width() * inner->devicePixelRatioF() / m_visibleRect.width())
        : 0.0f;
    p->setPen(Qt::red);
    p->drawRect(ImageToWidget(m_visibleRect).intersected(window));
    computePreview();
    if (!m_pixmap.isNull()) {
        p->drawPixmap(ImageToWidget(m_displayedRect).adjusted(-1, -1, 1, 1), m_pixmap, QRectF(m_pixmap.rect()));
        p->setPen(Qt::green);
        p->drawRect(ImageToWidget(m_displayedRect).intersected(window));
    }
    p->restore();
    if (m_host)
        m_host->PaintSelectedPictures(p);
}

void WHQuickPreview::routeResult(bool toUpdate)
{
    ComputeWHQuickPreview *worker = m_worker.get();
    if (toUpdate) {
        disconnect(worker, &QThread::finished, this, &WHQuickPreview::computePreview);
        connect(worker, &QThread::finished, this, &WHQuickPreview::updatePreview);
    } else {
        disconnect(worker, &QThread::finished, this, &WHQuickPreview::updatePreview);
        connect(worker, &QThread::finished, this, &WHQuickPreview::computePreview);
    }
    m_routedToUpdate = toUpdate;
    // The end is published after the connection just made has been served.
    disconnect(worker, SIGNAL(finished()), worker, SLOT(publishEnd()));
    connect(worker, SIGNAL(finished()), worker, SLOT(publishEnd()), Qt::DirectConnection);
}

void WHQuickPreview::computePreview()
{
    if (!m_pano)
        return;
    if (!m_force) {
        const bool notZoomedIn =
            m_currentScale < 1.2f * m_requestedScale || m_currentScale < 1.2f * m_displayedScale;
        const bool inside = withSlack(m_requestedRect).contains(m_visibleRect)
            || withSlack(m_displayedRect).contains(m_visibleRect);
        if (notZoomedIn && inside)
            return;
    }
    // A started worker that has not taken its lock yet is under way too.
    const bool locked = !m_worker->busy.tryLock();
    if (!locked)
        m_worker->busy.unlock();
    if (locked || m_worker->isRunning()) {
        // A run is under way: its result is discarded and a new decision
        // follows its end.
        m_requestedScale = 0;
        m_requestedRect = QRectF();
        if (m_routedToUpdate) {
            routeResult(false);
            m_resultPending = false;
        }
        if (!m_worker->seamsNeeded.load() || m_force)
            m_worker->Abort();
        return;
    }
    // The last result still waits for its take-over: the worker may not
    // write the image meanwhile; the take-over decides again.
    if (m_resultPending)
        return;
    // No output, or a visible area too small for one pixel: no run (its end
    // would only ask for the paint that decides again), and the result of
    // another area is not shown.
    if (int(m_currentScale * float(m_visibleRect.width())) <= 0
        || int(m_currentScale * float(m_visibleRect.height())) <= 0) {
        m_force = false;
        m_requestedScale = m_displayedScale = 0;
        m_requestedRect = m_displayedRect = QRectF();
        m_pixmap = QPixmap();
        return;
    }
    m_worker->handOver.takeOver(); // the last run has ended
    m_force = false;
    m_requestedScale = m_currentScale;
    m_requestedRect = m_visibleRect;
    m_worker->scale = m_requestedScale;
    m_worker->rect = m_requestedRect;
    m_worker->abortRun = false;
    if (!m_routedToUpdate)
        routeResult(true);
    m_resultPending = true;
    m_worker->start(QThread::InheritPriority);
}

void WHQuickPreview::updatePreview()
{
    m_worker->handOver.takeOver(); // the run that wrote the image has ended
    m_resultPending = false;
    QImage image;
    if (m_worker->target.width() > 0 && m_worker->target.height() > 0) {
        if (ZImage *bitmap = m_worker->target.Lock(false))
            bitmap->ToQImage(image);
        m_worker->target.Unlock();
    }
    m_pixmap = QPixmap::fromImage(image);
    m_displayedScale = m_requestedScale;
    m_displayedRect = m_requestedRect;
    if (QWidget *w = GetViewWidget())
        w->update();
}
