/*
 * Sets up the view's actions, owned by the widget, and paints the preview boxes scaled to fit it.
 * Painting starts from the box list each time and keeps no layout between calls.
 */
#include "Vistamer2/editor/EditorPanoView.h"

#include <QAction>
#include <QPainter>

EditorPanoView::EditorPanoView(SelectionManager *selection, QWidget *parent) : QWidget(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("m_wPano"));
    setFocusPolicy(Qt::StrongFocus);
    m_blackPoint = new QAction(tr("Set black point"), this);
    m_whitePoint = new QAction(tr("Set white point"), this);
    m_blackPoint->setCheckable(true);
    m_whitePoint->setCheckable(true);
    m_fitProjection = new QAction(tr("Fit projection on screen"), this);
    m_fitPano = new QAction(tr("Fit pano on screen"), this);
    m_zoom100 = new QAction(tr("Zoom 100%"), this);
}

void EditorPanoView::StopPointPickers()
{
    m_blackPoint->setChecked(false);
    m_whitePoint->setChecked(false);
}

// Each of the two lists keeps the order of the calls.
void EditorPanoView::AddToolAction(QAction *action, bool atEnd) { (atEnd ? m_rowEnd : m_rowStart).append(action); }

void EditorPanoView::paintEvent(QPaintEvent *)
{
    // The preview boxes placed in a fitted copy of the output plane.
    QPainter p(this);
    p.fillRect(rect(), QColor(60, 60, 60));
    if (!m_drawBoxes || m_boxes.isEmpty())
        return;
    QRectF all;
    for (const PreviewBox &b : m_boxes)
        all |= b.rect;
    // An area without width or height would make the scale below divide by zero.
    if (all.isEmpty())
        return;
    // The smaller ratio keeps the proportions and fits both sides: an area of 200 x 100 in a 400 x
    // 400 widget gets s = 2. With its left edge at -50, a box at x = 50 lands at 200. The picture
    // starts at the top left corner, not centred.
    const double s = qMin(width() / all.width(), height() / all.height());
    for (const PreviewBox &b : m_boxes) {
        const QRectF r((b.rect.x() - all.x()) * s, (b.rect.y() - all.y()) * s, b.rect.width() * s, b.rect.height() * s);
        if (!b.pixmap.isNull())
            p.drawPixmap(r, b.pixmap, b.pixmap.rect());
        else
            p.fillRect(r, QColor(120, 120, 120));
    }
}
