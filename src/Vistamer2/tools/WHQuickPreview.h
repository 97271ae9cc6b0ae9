#pragma once
// WHQuickPreview: the layer of the panorama view that shows, over the live
// panorama, the final renderer's result for the part on screen (plus a
// quarter of the view on each side), at screen resolution and never above
// 100 %, computed on the layer's own worker thread. Panning or zooming out
// inside the rendered area (1 % slack) re-renders nothing; zooming in by
// 1.2 or leaving the area does; a panorama change forces a render and
// aborts a running one. GUI thread, except ComputeWHQuickPreview::run.
#include "Vistamer2/views/WLayer.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZThreadHandOver.h"

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QThread>

#include <atomic>
#include <memory>

class Pano;
class RenderFinalZic;
class WPano5;

class ComputeWHQuickPreview : public QThread
{
    Q_OBJECT
public:
    ComputeWHQuickPreview();
    ~ComputeWHQuickPreview() override;

    Pano *pano = nullptr;
    QRectF rect;       // panorama pixels to render
    float scale = 0;   // device pixels per panorama pixel
    ZOmpMutex busy;    // held for the whole of a run
    ZImageCached target;
    std::unique_ptr<RenderFinalZic> renderer;
    std::atomic<bool> seamsNeeded{false};
    std::atomic<bool> stopping{false}; // the layer goes: no new render
    // The run was superseded before its render began: it renders nothing
    // (the renderer's own flag is reset when its render starts).
    std::atomic<bool> abortRun{false};
    void Abort();
    std::atomic<bool> maskEdit{false};
    // What the last run rendered (for the window and the tests).
    std::atomic<int> lastBlendAlgo{-1};
    std::atomic<int> lastRenderWidth{0};
    std::atomic<float> lastPercent{0.0f};
    std::atomic<int> runs{0};
    std::atomic<int> renders{0};
    std::atomic<int> firstPasses{0}; // runs that handed over an uncropped copy
    ZThreadHandOver handOver;        // published as each run's last act

public slots:
    // Connected to finished() after every other connection: Qt's end of a
    // run still reads this object (a queued connection's argument types, on
    // its first use), which the thread deleting it must see done.
    void publishEnd() { handOver.publish(); }

protected:
    void run() override;

private:
    void render();
};

class WHQuickPreview : public WLayer
{
    Q_OBJECT
public:
    explicit WHQuickPreview(WPano5 *view);
    ~WHQuickPreview() override;

    void SetPano(Pano *pano);
    void SetMaskEditActive(bool active);
    void PostPaintEvent(WLPaintEvent *e) override;

    ComputeWHQuickPreview *Worker() const { return m_worker.get(); }
    QRectF DisplayedRect() const { return m_displayedRect; }
    QRectF RequestedRect() const { return m_requestedRect; }
    QRectF VisibleRect() const { return m_visibleRect; }
    float CurrentScale() const { return m_currentScale; }
    const QPixmap &Pixmap() const { return m_pixmap; }
    bool IsCleared() const { return m_cleared; }
    bool MaskEditActive() const { return m_worker->maskEdit.load(); }

public slots:
    void panoUpdated();
    void clearPreview();
    void computePreview();
    void updatePreview();

signals:
    void startComputing();
    void endComputing();

private:
    void routeResult(bool toUpdate);

    QPointer<Pano> m_pano;
    WPano5 *m_host;
    QRectF m_displayedRect, m_requestedRect, m_visibleRect;
    float m_displayedScale = 0, m_requestedScale = 0, m_currentScale = 0;
    QPixmap m_pixmap;
    bool m_routedToUpdate = false;
    bool m_force = false;
    bool m_cleared = false;
    // A finished run's image not yet taken over: no run may write it meanwhile.
    bool m_resultPending = false;
    std::unique_ptr<ComputeWHQuickPreview> m_worker;
};
