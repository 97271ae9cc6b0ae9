#include "Vistamer2/views/WPano5.h"

#include "Vistamer2/tools/WLayer.h"
#include "VistamerKernel/controller/Pano.h"
#include "Zui/Zui.h"
#include "Zui/ZuiFrameColorAlpha.h"
#include "Zui/ZuiLabelAnimation.h"
#include "ZTools/QtContainerCopy.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

WPano5::WPano5(QObject *selectionManager, QWidget *parent)
    // A plain inner widget: the panorama is drawn from the preview image.
    : WImage5(parent, nullptr, Qt::WindowFlags(), false), m_selectionManager(selectionManager)
{
    setObjectName(QStringLiteral("(0x%1)WPano5").arg(quintptr(this), 16, 16, QLatin1Char('0')));
    m_view->setFocusPolicy(Qt::ClickFocus);
    m_view->setMouseTracking(true);
    HideTools(62);
    m_fitPending = true;

    m_animation = new ZuiLabelAnimation(this);
    m_animation->SetScale(0.5f);
    m_animation->move(16, 16);
    m_animation->hide();
    m_animation->setAttribute(Qt::WA_OpaquePaintEvent);
    m_animation->SetBackgroundColor(QColor(30, 144, 255, 255));

    m_aBlack = new QAction(QIcon(QStringLiteral("UI:eyedropper_black.png")), tr("Set black point"), this);
    m_aBlack->setCheckable(true);
    m_aBlack->setToolTip(tr("Set black point"));
    m_aBlack->setStatusTip(tr("black point"));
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
    if (m_selectionManager && m_selectionManager->metaObject()->indexOfSignal("selectionUpdated()") >= 0)
        connect(m_selectionManager, SIGNAL(selectionUpdated()), this, SLOT(update()));

    m_blackCursor = QCursor(ZuiLoadPixmap(QStringLiteral("UI:eyedropper_black.png")), 19, 19);
    m_whiteCursor = QCursor(ZuiLoadPixmap(QStringLiteral("UI:eyedropper_white.png")), 19, 19);
    m_extraMargin = false;
}

WPano5::~WPano5() { ClearPreviewPieces(); }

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
    QImage preview;
    if (m_pano) {
        PanoLocker lock(m_pano.data());
        preview = m_pano->previewImage.copy();
    }
    if (preview.isNull())
        m_displayPixmap = QPixmap(); // nothing of a gone controller stays on screen
    SetPixmap(QPixmap::fromImage(preview));
    m_previewBoxes = true;
    m_ready = true;
    m_view->update();
}

void WPano5::ClearPreviewPieces()
{
    qDeleteAll(m_pieces);
    m_pieces.clear();
}

VOX_QT_CONTAINER_COPY_BEGIN
void WPano5::AddPreviewPiece(const QPixmap &pixmap, const QRectF &rect, double value1, double value2,
                             const QVector<QRectF> &boxes)
{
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

void WPano5::UpdateView()
{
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
    placeContent(m_displayPixmap.isNull() ? m_view->size() : m_displayPixmap.size());
    m_view->update();
    m_updating = false;
}

void WPano5::FitView()
{
    const int vw = m_view->width(), vh = m_view->height();
    const int cx = (vw - 1) / 2, cy = (vh - 1) / 2;
    // The preview image is both the full size and the projection plane's extent.
    const QSize full = m_displayPixmap.isNull() ? m_view->size() : m_displayPixmap.size();
    const float fw = float(std::max(1, full.width())), fh = float(std::max(1, full.height()));
    const float pw = fw, ph = fh;
    const float ox = 0, oy = 0;
    const float fvw = float(vw), fvh = float(vh);
    auto centreOn = [&](float w, float h) {
        m_origin = QPointF(cx - m_zoom * (w / 2 + ox), cy - m_zoom * (h / 2 + oy));
    };
    switch (m_fitMode) {
    case 1: m_zoom = std::min(fvw / fw, fvh / fh); centreOn(fw, fh); break;
    case 2: m_zoom = fvw / fw; centreOn(fw, fh); break;
    case 3: m_zoom = fvh / fh; centreOn(fw, fh); break;
    case 4: m_zoom = std::min(fvw / pw, fvh / ph); centreOn(pw, ph); break;
    default: break;
    }
    if (m_extraMargin && m_fitMode != 0 && m_zoom > 0) {
        const float m = float(int(200.0f / m_zoom));
        m_zoom = std::min(fvw / (fw + m), fvh / (fh + m));
        centreOn(fw, fh);
    }
    m_hBar->setVisible(fvw < m_zoom * pw);
    m_vBar->setVisible(fvh < m_zoom * ph);
}

void WPano5::ResizeEvent(QResizeEvent *)
{
    m_fitPending = true;
    UpdateView();
}

void WPano5::OnZoomFitProj() { SetZoomSynced(4, 1.0f, m_syncKey); }

void WPano5::pickerToggle(bool on, QAction *other, const QCursor &cursor)
{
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
    if (m_aBlack->isChecked())
        m_aBlack->trigger();
    if (m_aWhite->isChecked())
        m_aWhite->trigger();
}

void WPano5::MousePressEvent(QMouseEvent *e)
{
    WImage5::MousePressEvent(e);
    if (m_navigation != 1 || e->button() != Qt::LeftButton || !m_pano)
        return;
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
    if (!m_pano || user != m_pano.data())
        return;
    startAnimation();
}

void WPano5::OnTextureLoaded(const QObject *user, QString)
{
    if (!m_pano || user != m_pano.data())
        return;
    stopAnimation();
    m_view->update();
}

void WPano5::AddAnimationDisplay() { startAnimation(); }

void WPano5::SubAnimationDisplay() { stopAnimation(); }

void WPano5::PaintImage(WLPaintEvent *e)
{
    DrawPixmapAt(e->GetPainter(), m_displayPixmap, QPointF(0, 0));
    PaintSelectedPictures(e->GetPainter());
}

void WPano5::PaintSelectedPictures(QPainter *p)
{
    if (m_selected.isEmpty())
        return;
    if (m_selectionOpacity != 1.0f) {
        p->setOpacity(double(m_selectionOpacity));
    } else {
        const QPointF a = ImageToWidget(QPointF(0, 0));
        const QPointF b = ImageToWidget(QPointF(m_displayPixmap.width() - 1, m_displayPixmap.height() - 1));
        const QColor veil(255, 255, 255, 128);
        p->setPen(veil);
        p->setBrush(veil);
        p->drawRect(QRectF(a, b));
    }
    for (int i : m_selected)
        if (i >= 0 && i < m_pieces.size())
            DrawPixmapAt(p, m_pieces.at(i)->pixmap, m_pieces.at(i)->rect.topLeft());
    p->setOpacity(1.0);
}

bool WPano5::event(QEvent *e) { return WImage5::event(e); }

bool WPano5::eventFilter(QObject *watched, QEvent *e)
{
    const bool result = WImage5::eventFilter(watched, e);
    if (watched == m_view && e->type() == QEvent::Enter && !m_view->hasFocus())
        m_view->setFocus(Qt::OtherFocusReason);
    return result;
}
