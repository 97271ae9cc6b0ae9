/*
 * Recentres the panorama on a left-button release and paints a cross through a stored image point.
 * The click is converted to image coordinates and handed to the controller; then the stay-on
 * option is read from the panorama definition to decide whether the tool switches itself off. The
 * option lives in the definition, and the check box mirrors it: SetPano copies it into the box,
 * and the box's slot writes it back under the panorama's lock. Painting depends on the display
 * action alone.
 */
#include "Vistamer2/tools/WHPointOfView.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

WHPointOfView::WHPointOfView(QWidget *view)
    : EditorToolLayer(view, tr("Vanish.Pt"), QStringLiteral("UI:tool_center.png"))
{
    m_enableAction->setToolTip(tr("Vanishing point"));
    m_enableAction->setStatusTip(tr("Vanishing point"));
    buildWhatsThis(m_enableAction,
                   tr("This tool recenters the panorama. This tool helps to set the vanishing point of a panorama. "
                      "Click at the new location: the panorama will be reconfigured around that new vanishing point."),
                   QStringLiteral("UI:tool_center.png"), QString(), QString());
    m_displayAction = new QAction(QIcon(QStringLiteral("UI:display_cross.png")), tr("Vanishing point"), this);
    m_displayAction->setObjectName(QStringLiteral("m_displayAction"));
    m_displayAction->setCheckable(true);
    m_displayAction->setChecked(true);
    m_displayAction->setToolTip(tr("Vanishing point"));
    m_displayAction->setStatusTip(tr("Vanishing point"));
    buildWhatsThis(m_displayAction, tr("This button displays the vanishing point."),
                   QStringLiteral("UI:display_cross.png"), QString(), QString());

    // Whatever panel was held so far is deleted first, as the assignment below would merely drop
    // the pointer to it; deleting null does nothing.
    delete m_toolWidget.data();
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("WHPointOfView"));
    m_toolWidget = panel;
    m_gbOptions = new QGroupBox(tr("Options"), panel);
    m_gbOptions->setObjectName(QStringLiteral("m_gbOptions"));
    m_cbOneShot = new QCheckBox(tr("Center point tool stays activated after use"), panel);
    m_cbOneShot->setObjectName(QStringLiteral("m_cbOneShot"));
    // Comes after both widgets exist, since the layout code uses them unchecked.
    SetToolLayout(1);
    connect(m_displayAction, &QAction::triggered, this, &WHPointOfView::OnShowTriggerred);
    connect(m_cbOneShot, &QCheckBox::stateChanged, this, &WHPointOfView::OnCBOneShotStateChanged);
}

WHPointOfView::~WHPointOfView() = default;

void WHPointOfView::SetToolLayout(int mode)
{
    QWidget *panel = m_toolWidget.data();
    if (!panel)
        return;
    // A widget takes no second layout, so the old ones go first. Deleting a layout leaves its
    // widgets alive, and adding the check box to the new one reparents it: to the panel in mode 0,
    // so hiding the group does not hide it, and to the group in any other mode.
    delete panel->layout();
    delete m_gbOptions->layout();
    if (mode == 0) {
        m_gbOptions->hide();
        auto *row = new QHBoxLayout(panel);
        row->addWidget(m_cbOneShot);
        row->addStretch();
        return;
    }
    auto *inGroup = new QVBoxLayout(m_gbOptions);
    inGroup->addWidget(m_cbOneShot);
    auto *column = new QVBoxLayout(panel);
    column->addWidget(m_gbOptions);
    column->addStretch();
    m_gbOptions->show();
}

void WHPointOfView::SetPano(Pano *pano)
{
    EditorToolLayer::SetPano(pano);
    if (!pano)
        return;
    // setChecked emits stateChanged when the box flips; the flag keeps that slot from writing the
    // value back and from taking the lock for it.
    m_updating = true;
    bool stay = false;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        stay = def->crossStayActivated() != 0;
    }
    m_cbOneShot->setChecked(stay);
    m_updating = false;
}

void WHPointOfView::OnCBOneShotStateChanged(int state)
{
    if (!m_pano || m_updating)
        return;
    PanoDef *def = nullptr;
    PanoLocker lock(m_pano, &def);
    def->crossStayActivated() = state == Qt::Checked ? 1 : 0;
}

void WHPointOfView::OnEnableTriggered(bool b)
{
    if (b) {
        // Saved before the cross cursor is set, or switching off would restore the cross.
        m_savedCursor = GetCursor();
        SetCursor(Qt::CrossCursor);
    } else {
        SetCursor(m_savedCursor);
    }
    Repaint();
}

void WHPointOfView::OnShowTriggerred(bool) { Repaint(); }

bool WHPointOfView::ProcessEvent(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Paint && m_displayAction->isChecked()) {
        PostPaintEvent(static_cast<WLPaintEvent *>(e));
        return false;
    }
    return EditorToolLayer::ProcessEvent(watched, e);
}

void WHPointOfView::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    QWidget *w = GetViewWidget();
    if (!painter || !w || !m_displayAction->isChecked())
        return;
    const QPointF at = ImageToWidget(m_marker);
    // The casts cut the fraction: a marker at (100.7, 50.2) gives light lines at x 100 and y 50,
    // and dark ones beside them at 99 and 49. The two greys keep the cross visible on bright and
    // dark pictures.
    const int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
    const int width = w->width(), height = w->height();
    painter->save();
    painter->setPen(QColor(176, 176, 176, 224));
    painter->drawLine(0, y, width, y);
    painter->drawLine(x, 0, x, height);
    painter->setPen(QColor(64, 64, 64, 224));
    painter->drawLine(0, y - 1, width, y - 1);
    painter->drawLine(x - 1, 0, x - 1, height);
    painter->restore();
}

void WHPointOfView::KeyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        SetEnabled(false);
}

void WHPointOfView::MouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_pano)
        return;
    const QPointF local = e->localPos();
    // Rounds to the nearest whole widget pixel, halves upwards (10.5 becomes 11), before
    // converting to image coordinates.
    const QPointF p = WidgetToImage(QPointF(std::floor(local.x() + 0.5), std::floor(local.y() + 0.5)));
    if (auto *pano = qobject_cast<WPano5 *>(m_view))
        pano->disablePreviewBoxesDrawing();
    m_pano->PanoramaCenter(static_cast<float>(p.x()), static_cast<float>(p.y()));
    bool stay = false;
    {
        // The inner block releases the lock before the tool is switched off and the view
        // repainted.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        stay = def->crossStayActivated() != 0;
    }
    if (!stay)
        SetEnabled(false);
    Repaint();
}
