/*
 * Lets the user draw, drag and delete line segments over the picture and passes them to the
 * controller on Enter. The segments live in two parallel arrays, so line k owns points 2k and 2k +
 * 1 of m_points and entry k of m_kinds, and both arrays must change together. A press hit-tests
 * the pointer and sets m_currentPoint and m_dragMode, moves then edit the points, and the release
 * drops a line that is too short and ends the drag. Points are kept in image coordinates and
 * converted to widget coordinates only for painting.
 */
#include "Vistamer2/tools/WHVerticalLine.h"

#include "Vistamer2/tools/ToolPanelButton.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WImage5.h"
#include "VistamerKernel/controller/Pano.h"

#include <QDataStream>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Builds the actions and the panel's controls first, because SetToolLayout(1) arranges controls
// that must already exist. The radio buttons are connected last, so checking m_rbVertical here
// runs no slot; it simply agrees with the initial m_newKind of 0.
WHVerticalLine::WHVerticalLine(QWidget *view)
    : EditorToolLayer(view, tr("Verticals"), QStringLiteral("UI:tool_vertical.png"))
{
    m_enableAction->setToolTip(tr("Verticals tool"));
    m_enableAction->setStatusTip(tr("Verticals tool"));
    m_actEnter = new QAction(QIcon(QStringLiteral("UI:check_on.png")), tr("Enter"), this);
    m_actCancel = new QAction(QIcon(QStringLiteral("UI:check_off.png")), tr("Cancel"), this);
    m_help = buildWhatsThis(
        m_enableAction,
        tr("This tool helps you to make selected elements in the panorama as vertical as possible.<br/>Draw lines over "
           "the elements you wish to adjust. When you have finished drawing, hit <b>Enter</b>. Tip: you can use the "
           "yellow marquee to set a horizontal horizon.<br/>This tool can only be used in the spherical and planar "
           "projections.<br/>In the planar projection, you also have access to horizontal lines to simulate a full "
           "tilt lens."),
        QStringLiteral("UI:tool_vertical.png"), QString(), QString());
    // Key presses sent to the view reach KeyPressEvent through this filter.
    if (m_view)
        m_view->installEventFilter(this);

    delete m_toolWidget.data();
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("WHVerticalLine"));
    m_toolWidget = panel;
    m_tbCancel = ToolPanelButton(panel, m_actCancel, "m_tbCancel");
    m_tbEnter = ToolPanelButton(panel, m_actEnter, "m_tbEnter");
    m_gbOptions = new QGroupBox(tr("Options"), panel);
    m_gbOptions->setObjectName(QStringLiteral("m_gbOptions"));
    m_teHelp = new QTextEdit(panel);
    m_teHelp->setReadOnly(true);
    m_teHelp->setHtml(m_help);
    m_rbVertical = new QRadioButton(tr("&Vertical line"), panel);
    m_rbVertical->setObjectName(QStringLiteral("m_rbVertical"));
    m_rbVertical->setChecked(true);
    m_rbHorizontal = new QRadioButton(tr("&Horizontal line (Planar projection only)"), panel);
    m_rbHorizontal->setObjectName(QStringLiteral("m_rbHorizontal"));
    m_actRemove = new QAction(QIcon(QStringLiteral("UI:check_off.png")), tr("Remove line"), this);
    if (QWidget *w = GetViewWidget())
        w->addAction(m_actRemove);
    m_menu.addAction(m_actRemove);
    connect(m_actRemove, &QAction::triggered, this, &WHVerticalLine::OnRemoveCurrentLine);

    SetToolLayout(1);
    connect(m_actEnter, &QAction::triggered, this, &WHVerticalLine::OnEnterTriggered);
    connect(m_actCancel, &QAction::triggered, this, &WHVerticalLine::OnCancelTriggered);
    connect(m_rbVertical, &QRadioButton::toggled, this, &WHVerticalLine::OnRBVerticalLineToggled);
    connect(m_rbHorizontal, &QRadioButton::toggled, this, &WHVerticalLine::OnRBHorizontalToggled);
}

WHVerticalLine::~WHVerticalLine() = default;

// Rearranges the same controls: mode 0 puts them in one row, other values put the radio buttons
// into the options group. It can be called repeatedly, as it creates no controls, only layouts.
void WHVerticalLine::SetToolLayout(int mode)
{
    QWidget *panel = m_toolWidget.data();
    if (!panel)
        return;
    // Qt does not replace a layout that a widget already has, so both old ones must go first.
    // Deleting a layout leaves the widgets it managed alive.
    delete panel->layout();
    delete m_gbOptions->layout();
    auto *column = new QVBoxLayout(panel);
    if (mode == 0) {
        m_gbOptions->hide();
        m_teHelp->hide();
        auto *row = new QHBoxLayout;
        for (QWidget *w : std::initializer_list<QWidget *>{m_rbVertical, m_rbHorizontal, m_tbEnter, m_tbCancel})
            row->addWidget(w);
        row->addStretch();
        column->addLayout(row);
        column->addStretch();
    } else {
        auto *options = new QVBoxLayout(m_gbOptions);
        options->addWidget(m_rbVertical);
        options->addWidget(m_rbHorizontal);
        column->addWidget(m_gbOptions);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_tbEnter);
        row->addWidget(m_tbCancel);
        column->addLayout(row);
        column->addStretch();
        column->addWidget(m_teHelp);
        m_gbOptions->show();
        m_teHelp->hide();
    }
    // The radio buttons change parent between the panel and the group box, and Qt hides a widget
    // that is reparented until it is shown again.
    for (QWidget *w : std::initializer_list<QWidget *>{m_rbVertical, m_rbHorizontal, m_tbEnter, m_tbCancel})
        w->show();
}

void WHVerticalLine::SetPano(Pano *pano)
{
    EditorToolLayer::SetPano(pano);
    if (pano)
        UpdateProjection(pano->GetProjection());
}

// Allows the tool in projections 0 and 2 only, and horizontal lines in 2 only. Checking the
// vertical button also resets m_newKind through its toggled slot if horizontal was chosen, so a
// switch from 2 to 0 cannot go on adding horizontal lines. The lines are dropped on each call,
// even when the projection is the same as before.
void WHVerticalLine::UpdateProjection(int projection)
{
    m_projection = projection;
    m_enableAction->setEnabled(projection == 0 || projection == 2);
    if (projection >= 0 && projection <= 8) {
        m_rbHorizontal->setEnabled(projection == 2);
        m_rbVertical->setChecked(true);
    }
    clearLines();
}

// Stores the version and the kind for new lines; the drawn lines are not part of the state.
// RestoreState must read the fields in this same order and width.
QByteArray WHVerticalLine::SaveState() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kVersion << qint32(m_newKind);
    return out;
}

bool WHVerticalLine::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    quint32 version = 0;
    qint32 kind = 0;
    s >> version;
    if (s.status() != QDataStream::Ok || version != kVersion)
        return false;
    s >> kind;
    if (s.status() != QDataStream::Ok)
        return false; // a short block changes nothing
    // Any nonzero kind counts as horizontal. The member is set directly because setChecked emits
    // toggled only when the button's state changes.
    m_newKind = kind != 0 ? 1 : 0;
    (m_newKind ? m_rbHorizontal : m_rbVertical)->setChecked(true);
    return true;
}

// The key is acted on here but not consumed: QObject::eventFilter returns false, so the watched
// view still receives it.
bool WHVerticalLine::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_view && e->type() == QEvent::KeyPress && IsEnabled())
        KeyPressEvent(static_cast<QKeyEvent *>(e));
    return QObject::eventFilter(watched, e);
}

// Rounds to the nearest whole widget pixel before converting, with halves going up: 10.5 becomes
// 11 and -1.5 becomes -1.
QPointF WHVerticalLine::eventPoint(const QMouseEvent *e) const
{
    const QPointF local = e->localPos();
    return WidgetToImage(QPointF(std::floor(local.x() + 0.5), std::floor(local.y() + 0.5)));
}

// Measures the pointer's distance e from the line and its position s along it. For a line from
// (0,0) to (0,100) at zoom 1, the pointer (3,50) gives e = 3 and s = 50, a body hit; (3,95) leaves
// L - s = 5, within 8, so it hits the second end. The first matching line in drawing order wins,
// even if a later one is nearer. On a miss `index` is left untouched.
int WHVerticalLine::HitTest(const QPointF &pointer, int &index) const
{
    // The tolerance is 8 divided by the zoom, so at zoom 2 it is 4 image units and the reach on
    // screen stays the same.
    const float t = 8.0f / GetZoom();
    for (int k = 0; k < m_kinds.size(); ++k) {
        const QPointF a = m_points[2 * k], b = m_points[2 * k + 1];
        const float dx = float(b.x() - a.x()), dy = float(b.y() - a.y());
        const float L = std::sqrt(dx * dx + dy * dy);
        // A line without length has no direction, and the divisions by L below would fail.
        if (L == 0.0f)
            continue;
        const float px = float(pointer.x() - a.x()), py = float(pointer.y() - a.y());
        const float e = std::fabs(dx * py - dy * px) / L;
        if (e > t)
            continue;
        const float s = (dx * px + dy * py) / L;
        if (std::fabs(s) <= t) {
            index = 2 * k;
            return 1;
        }
        if (std::fabs(L - s) <= t) {
            index = 2 * k + 1;
            return 1;
        }
        if (s > 0 && s < L) {
            index = 2 * k;
            return 2;
        }
    }
    return 0;
}

void WHVerticalLine::hover(const QPointF &p)
{
    int index = -1;
    SetCursor(HitTest(p, index) ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// Any button makes the line under the pointer current, which is how the context menu's Remove
// knows its target. Only the left button starts a drag.
void WHVerticalLine::MousePressEvent(QMouseEvent *e)
{
    const QPointF p = eventPoint(e);
    m_currentPoint = -1;
    int index = -1;
    const int hit = HitTest(p, index);
    if (hit)
        m_currentPoint = index;
    if (e->button() == Qt::LeftButton) {
        if (hit == 1) {
            SetCursor(Qt::ClosedHandCursor);
            m_dragMode = 1;
        } else if (hit == 2) {
            SetCursor(Qt::ClosedHandCursor);
            // Keeps both ends' offsets from the pointer so the line does not jump. With ends
            // (10,10) and (10,50) grabbed at (12,30), the offsets are (-2,-20) and (-2,20); moving
            // to (20,30) gives (18,10) and (18,50).
            m_grab1 = m_points[index] - p;
            m_grab2 = m_points[index + 1] - p;
            m_dragMode = 2;
        } else {
            // Both ends start at the press point and the second becomes current, so the drag pulls
            // it out. A click without a drag leaves zero length, which the release removes.
            m_points << p << p;
            m_kinds << m_newKind;
            m_currentPoint = m_points.size() - 1;
            m_dragMode = 1;
        }
    } else if (e->button() == Qt::RightButton && hit) {
        SetCursor(Qt::ArrowCursor);
        m_menu.popup(e->globalPos());
    }
    Repaint();
}

void WHVerticalLine::MouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = eventPoint(e);
    // The index checks matter because clearLines can empty the arrays during a drag; it resets
    // m_currentPoint but not m_dragMode.
    if (m_dragMode == 1 && m_currentPoint >= 0 && m_currentPoint < m_points.size()) {
        m_points[m_currentPoint] = p;
    } else if (m_dragMode == 2 && m_currentPoint >= 0 && (m_currentPoint / 2) * 2 + 1 < m_points.size()) {
        // Rounds down to the line's first end, so point 5 gives 4.
        const int first = (m_currentPoint / 2) * 2;
        m_points[first] = p + m_grab1;
        m_points[first + 1] = p + m_grab2;
    } else if (m_dragMode == 0) {
        hover(p);
    }
    Repaint();
}

void WHVerticalLine::MouseReleaseEvent(QMouseEvent *e)
{
    const int k = m_currentPoint / 2;
    // The test for a negative m_currentPoint is needed because -1 / 2 is 0 in C++, which would
    // pick the first line. The length limit is in image units at any zoom, and it applies to
    // existing lines too: an offset of (3,4) has length 5 and is dropped.
    if (m_dragMode != 0 && m_currentPoint >= 0 && k < m_kinds.size()) {
        const QPointF d = m_points[2 * k + 1] - m_points[2 * k];
        if (std::sqrt(d.x() * d.x() + d.y() * d.y()) <= 5.0) {
            m_points.remove(2 * k, 2);
            m_kinds.remove(k);
            m_currentPoint = -1;
        }
    }
    hover(eventPoint(e));
    m_dragMode = 0;
    Repaint();
}

// The drag mode is cleared before the click, since OnEnterTriggered does nothing while a drag is
// on.
void WHVerticalLine::KeyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        m_dragMode = 0;
        m_tbCancel->animateClick(100);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_dragMode = 0;
        m_tbEnter->animateClick(100);
        break;
    case Qt::Key_Delete: OnRemoveCurrentLine(); break;
    default: break;
    }
}

// Removes the current line from both arrays, and ends any drag so that later moves do not look for
// it.
void WHVerticalLine::OnRemoveCurrentLine()
{
    const int k = m_currentPoint / 2;
    if (m_currentPoint < 0 || k >= m_kinds.size())
        return;
    m_kinds.remove(k);
    m_points.remove(2 * k, 2);
    m_currentPoint = -1;
    m_dragMode = 0;
    Repaint();
}

void WHVerticalLine::clearLines()
{
    m_points.clear();
    m_kinds.clear();
    m_currentPoint = -1;
    Repaint();
}

void WHVerticalLine::OnEnterTriggered()
{
    if (!m_pano || m_dragMode != 0)
        return;
    // Each line adds four floats to the list of its kind: a vertical line from (10,20) to (12,90)
    // appends 10, 20, 12, 90. One list may be empty, but not both.
    std::vector<float> vertical, horizontal;
    for (int k = 0; k < m_kinds.size(); ++k) {
        std::vector<float> *list = m_kinds[k] == 0 ? &vertical : m_kinds[k] == 1 ? &horizontal : nullptr;
        if (!list)
            continue;
        for (const QPointF &p : {m_points[2 * k], m_points[2 * k + 1]}) {
            list->push_back(static_cast<float>(p.x()));
            list->push_back(static_cast<float>(p.y()));
        }
    }
    if (vertical.empty() && horizontal.empty())
        return;
    m_pano->PanoramaSetVertical(vertical, horizontal);
    clearLines();
    if (QWidget *w = GetViewWidget())
        w->setCursor(Qt::ArrowCursor);
}

void WHVerticalLine::OnCancelTriggered() { clearLines(); }

// A change of choice toggles both radio buttons, one off and one on; only the one switched on
// writes the kind.
void WHVerticalLine::OnRBVerticalLineToggled(bool b)
{
    if (b)
        m_newKind = 0;
}

void WHVerticalLine::OnRBHorizontalToggled(bool b)
{
    if (b)
        m_newKind = 1;
}

bool WHVerticalLine::isDirty() { return !m_kinds.isEmpty(); }

// Type 0 applies the pending lines, any other value discards them.
void WHVerticalLine::dirtyValidation(int type)
{
    if (type == 0)
        OnEnterTriggered();
    else
        OnCancelTriggered();
}

void WHVerticalLine::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    if (!painter)
        return;
    painter->save();
    const QPen red(QColor(255, 0, 0), 1, Qt::SolidLine), blue(QColor(0, 0, 255), 1, Qt::SolidLine),
        green(QColor(0, 255, 0), 1, Qt::SolidLine);
    const QPen marquee(QBrush(Qt::yellow), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    for (int k = 0; k < m_kinds.size(); ++k) {
        painter->setPen(m_kinds[k] == 1 ? green : blue);
        const QPointF a = ImageToWidget(m_points[2 * k]), b = ImageToWidget(m_points[2 * k + 1]);
        painter->drawLine(a, b);
        // The pen changes after the line is drawn, so red marks only the end boxes of the current
        // line. The boxes are 8 widget pixels wide at any zoom.
        if (m_currentPoint == 2 * k || m_currentPoint == 2 * k + 1)
            painter->setPen(red);
        painter->drawRect(QRectF(a.x() - 4, a.y() - 4, 8, 8));
        painter->drawRect(QRectF(b.x() - 4, b.y() - 4, 8, 8));
        if (m_projection != 2) {
            painter->setPen(marquee);
            // Draws the perpendicular through the middle, half as long as the line. For a = (0,0)
            // and b = (0,100), q is (-25,0) and the dashed line runs from (-25,50) to (25,50).
            const QPointF m = (a + b) / 2.0, n = a - b;
            const QPointF q(n.y() / 4, -n.x() / 4);
            painter->drawLine(m + q, m - q);
        }
    }
    painter->restore();
}
