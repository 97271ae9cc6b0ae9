/*
 * Turns mouse events on a picture view into edits of a circle stored as a diameter, and paints the
 * result over that view. A left press classifies the pointer against the circle and picks a drag
 * state, later moves act on that state, and the release goes back to Idle. Hit tests and edits
 * work in image coordinates, while painting converts to widget coordinates. The setters report
 * through changed(), and the picture size has to be known before they are used, because it limits
 * the centre.
 */
#include "Vistamer2/tools/WHCircularCrop.h"

#include "Vistamer2/views/WImage5.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr float kBorderTolerance = 4.0f; // widget pixels

float length(const QPointF &v) { return static_cast<float>(std::sqrt(v.x() * v.x() + v.y() * v.y())); }
} // namespace

WHCircularCrop::WHCircularCrop(WImage5 *view) : WLayer(view)
{
    // Without tracking, Qt sends moves only while a button is held, so the cursor and hint could
    // not follow a hovering pointer.
    if (QWidget *w = GetViewWidget())
        w->setAttribute(Qt::WA_MouseTracking, true);
}

WHCircularCrop::~WHCircularCrop() = default;

float WHCircularCrop::Distance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Emits even when the new circle equals the old one, so a slot that answers ValueChanged by
// calling a setter starts another round.
void WHCircularCrop::changed()
{
    Repaint();
    emit ValueChanged();
}

void WHCircularCrop::SetRadius(float radius)
{
    const QPointF c = Center();
    m_a = QPointF(c.x() - radius, c.y());
    m_b = QPointF(c.x() + radius, c.y());
    changed();
}

void WHCircularCrop::SetCenter(const QPointF &center)
{
    const double x = center.x() < 0 ? 0.0 : std::min(center.x(), m_imageWidth);
    const double y = center.y() < 0 ? 0.0 : std::min(center.y(), m_imageHeight);
    // Read before either end is written, since Radius() is derived from m_a and m_b.
    const float r = Radius();
    m_a = QPointF(x - r, y);
    m_b = QPointF(x + r, y);
    changed();
}

// The edges count as inside. While the size still has its initial -1 by -1, no point passes, so no
// new circle can be started.
bool WHCircularCrop::inImage(const QPointF &p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() <= m_imageWidth && p.y() <= m_imageHeight;
}

void WHCircularCrop::SetDiameter(const QPointF &a, const QPointF &b)
{
    QPointF end = b;
    if (!inImage((a + b) / 2.0)) {
        if (!inImage(a) && !inImage(b))
            return;
        const double w = m_imageWidth, h = m_imageHeight;
        const QLineF edges[4] = {QLineF(0, 0, w, 0), QLineF(w, 0, w, h), QLineF(w, h, 0, h), QLineF(0, h, 0, 0)};
        const QLineF segment(a, b);
        for (const QLineF &edge : edges) {
            QPointF crossing;
            if (segment.intersects(edge, &crossing) == QLineF::BoundedIntersection) {
                // Mirrors A through the crossing, which makes the crossing the new midpoint. In a
                // 100 by 100 picture, A (80,50) and B (160,50) have their midpoint at x = 120; the
                // segment crosses the right edge at x = 100, so the far end becomes (120,50).
                end = 2.0 * crossing - a;
                break;
            }
        }
    }
    m_a = a;
    m_b = end;
    changed();
}

// Image y grows downwards, so (10,10) gives 45 degrees and the "\" cursor, while (10,-10) gives
// 315 and the "/" one. The length is raised to at least 1 to avoid dividing by zero, and the
// cosine is clamped because rounding past 1 would make acos return NaN.
Qt::CursorShape WHCircularCrop::DirectionCursor(const QPointF &v)
{
    const float len = std::max(1.0f, length(v));
    const float cosine = std::max(-1.0f, std::min(1.0f, static_cast<float>(v.x()) / len));
    float a = static_cast<float>(std::acos(cosine) * 180.0 / M_PI);
    if (static_cast<float>(v.y()) / len < 0)
        a = 360.0f - a;
    if (a >= 20 && a < 70)
        return Qt::SizeFDiagCursor;
    if (a >= 70 && a < 110)
        return Qt::SizeVerCursor;
    if (a >= 110 && a < 160)
        return Qt::SizeBDiagCursor;
    if (a >= 160 && a < 200)
        return Qt::SizeHorCursor;
    if (a >= 200 && a < 250)
        return Qt::SizeFDiagCursor;
    if (a >= 250 && a < 290)
        return Qt::SizeVerCursor;
    if (a >= 290 && a < 340)
        return Qt::SizeBDiagCursor;
    return Qt::SizeHorCursor;
}

void WHCircularCrop::SetColorMask(const QColor &color)
{
    m_colorMask = color;
    Repaint();
}

QPointF WHCircularCrop::eventPoint(const QMouseEvent *e) const
{
    return WidgetToImage(QPointF(e->pos()));
}

WHCircularCrop::Where WHCircularCrop::where(const QPointF &p) const
{
    // Dividing by the zoom keeps the grab band equally wide on screen: at zoom 0.5 it reaches 8
    // image pixels to either side of the circle.
    const float t = kBorderTolerance / GetZoom();
    const float d = length(p - Center());
    const float r = Radius();
    if (std::fabs(d - r) < t)
        return Border;
    if (d < r - t)
        return Inside;
    return Outside;
}

void WHCircularCrop::setHoverCursor(const QPointF &p, bool withHint)
{
    switch (where(p)) {
    case Border:
        SetCursor(DirectionCursor(p - Center()));
        if (withHint)
            m_hint = tr("Adjust border or ray") + QStringLiteral("(+") +
                     QKeySequence(Qt::CTRL).toString(QKeySequence::NativeText).remove(QLatin1Char('+')) +
                     QStringLiteral(")");
        break;
    case Inside:
        SetCursor(Qt::OpenHandCursor);
        if (withHint)
            m_hint = tr("Move circle");
        break;
    case Outside:
        SetCursor(Qt::ArrowCursor);
        if (withHint)
            m_hint.clear();
        break;
    }
}

void WHCircularCrop::MouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = eventPoint(e);
    if (m_state == Idle) {
        // A button held in Idle means the press started no drag, for instance outside the picture;
        // the cursor and hint stay as they are.
        if (e->buttons() != Qt::NoButton)
            return;
        setHoverCursor(p, true);
        Repaint();
        return;
    }
    if (e->buttons() != Qt::LeftButton)
        return;
    switch (m_state) {
    case BorderDrag: {
        const QPointF toA = m_a - p;
        const float len = length(toA);
        if (len == 0.0f)
            return; // on the fixed end the direction is undefined: the circle stays
        // Pulls the new end towards A by the offset noted at the press. If the border was grabbed
        // 3 pixels outside the circle, the end stays 3 pixels short of the pointer and the circle
        // does not jump.
        SetDiameter(m_a, p + static_cast<double>(m_grabOffset) * toA / static_cast<double>(len));
        SetCursor(DirectionCursor(p - Center()));
        break;
    }
    case Move: SetCenter(p - m_reference); break;
    case RadiusDrag: {
        const QPointF c = Center();
        const QPointF previous = m_reference;
        m_reference = p;
        // Adds only the change in distance since the last move, so the radius does not snap to the
        // pointer; it stops at 0.
        const float r = std::max(0.0f, Radius() + (length(p - c) - length(previous - c)));
        m_a = QPointF(c.x() - r, c.y());
        m_b = QPointF(c.x() + r, c.y());
        changed();
        SetCursor(DirectionCursor(p - c));
        break;
    }
    case Armed:
        // The old circle survives a mere click outside it. Once the pointer has gone far enough,
        // the circle collapses onto the press point, and the next move grows it as a border drag
        // with that point fixed.
        if (length(m_reference - p) >= QApplication::startDragDistance()) {
            m_a = m_reference;
            m_b = m_reference;
            m_grabOffset = 0.0f;
            m_state = BorderDrag;
        }
        break;
    default: break;
    }
}

void WHCircularCrop::MousePressEvent(QMouseEvent *e)
{
    if (e->buttons() == Qt::LeftButton) {
        const QPointF p = eventPoint(e);
        const QPointF c = Center();
        switch (where(p)) {
        case Border: {
            const float d = length(p - c);
            const float r = Radius();
            if (e->modifiers() == Qt::ControlModifier) {
                m_reference = p;
                m_state = RadiusDrag;
            } else if (e->modifiers() == Qt::NoModifier && d > 0.0f) {
                // With the pointer on the centre there is no direction to turn to.
                m_grabOffset = d - r;
                // Turns the stored diameter so that B lies under the pointer and A opposite,
                // leaving centre and radius alone. With centre (100,100), radius 50 and a press at
                // (152,100), A becomes (50,100), B (150,100) and the offset 2.
                const QPointF toFar = (c - p) * static_cast<double>(r / d);
                m_a = c + toFar;
                m_b = c - toFar;
                m_state = BorderDrag;
            }
            break;
        }
        case Inside:
            SetCursor(Qt::ClosedHandCursor);
            // Here the reference is the pointer's offset from the centre, not a point, so that the
            // centre keeps that distance while moving.
            m_reference = p - c;
            m_state = Move;
            break;
        case Outside:
            m_reference = p;
            if (inImage(p))
                m_state = Armed;
            break;
        }
    }
    Repaint();
}

void WHCircularCrop::MouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        // Replaces the drag cursor at once; the hint text waits for the next idle move.
        setHoverCursor(eventPoint(e), false);
        m_grabOffset = 0.0f;
        m_reference = QPointF(0, 0);
        m_state = Idle;
    }
    Repaint();
}

void WHCircularCrop::PostPaintEvent(WLPaintEvent *e)
{
    QPainter *painter = e->GetPainter();
    QWidget *w = GetViewWidget();
    if (!painter || !w)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = ImageToWidget(Center());
    const double d = Distance(m_a, m_b) * GetZoom();
    const QRectF circle(c.x() - d / 2, c.y() - d / 2, d, d);

    // The path's default odd-even filling leaves the ellipse as a hole in the rectangle, so the
    // tint falls outside the circle.
    QPainterPath mask;
    mask.addRect(QRectF(0, 0, w->width(), w->height()));
    mask.addEllipse(circle);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(m_colorMask, Qt::SolidPattern));
    painter->drawPath(mask);

    const QColor yellow(255, 255, 0, 255);
    painter->setPen(QPen(yellow, 1, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(circle);
    painter->setPen(QPen(yellow, 2, Qt::SolidLine));
    painter->drawLine(QPointF(c.x() + 5, c.y()), QPointF(c.x() - 5, c.y()));
    painter->drawLine(QPointF(c.x(), c.y() + 5), QPointF(c.x(), c.y() - 5));
    painter->setFont(w->font());
    painter->drawText(QPointF(0, w->height() - 1), m_hint);
    painter->restore();
}
