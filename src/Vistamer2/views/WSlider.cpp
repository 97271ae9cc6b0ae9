/*
 * Converts between handle values and places on a shared horizontal track, and lets the mouse drag
 * the handles. A resize computes the track; a press selects the first handle hit, moves set its
 * value from the pointer, and the release lets it go. Each change passes through Slider::SetValue,
 * which clamps, emits and repaints the parent widget.
 */
#include "Vistamer2/views/WSlider.h"

#include "Zui/Zui.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

double clampValue(double v, float mini, float maxi)
{
    if (v < mini)
        return mini;
    if (v > maxi)
        return maxi;
    return v;
}

// Place of the value within the range, 0 to 1: 25 in 0..100 gives 0.25. Equal bounds give 0
// instead of a division by zero.
double fraction(const Slider *s)
{
    return s->m_maximum == s->m_minimum ? 0.0 : (s->m_value - s->m_minimum) / double(s->m_maximum - s->m_minimum);
}

// Inverse of fraction(). `t` may lie outside 0..1; SetValue clamps the result.
double valueAt(const Slider *s, double t) { return s->m_minimum + double(s->m_maximum - s->m_minimum) * t; }

} // namespace

Slider::Slider() : m_pixmap(ZuiLoadPixmap(QStringLiteral("UI:cursors/Slider Ver.png"))) {}

Slider::~Slider() = default;

void Slider::SetValue(double val)
{
    if (std::isnan(val)) // would leave the range and the handle's place undefined
        return;
    const double v = clampValue(val, m_minimum, m_maximum);
    // An unchanged value emits nothing, which also ends the loop between handles connected to each
    // other.
    if (v == m_value)
        return;
    m_value = v;
    emit ValueChanged(m_value);
    if (auto *w = qobject_cast<WSlider *>(parent()))
        w->update();
}

void Slider::SetMinimum(float m)
{
    // Setting the value again clamps it to the new bound: 10 becomes 30, with a signal, when the
    // minimum rises to 30.
    m_minimum = m;
    SetValue(m_value);
}

void Slider::SetMaximum(float m)
{
    m_maximum = m;
    SetValue(m_value);
}

WSlider::WSlider(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::ClickFocus); }

WSlider::~WSlider()
{
    // Deleting a child also detaches it from this widget, so QObject's own cleanup does not delete
    // it again.
    for (Slider *s : m_sliders)
        delete s;
    m_sliders.clear();
}

void WSlider::AddSlider(Slider *s)
{
    // A handle listed twice would be deleted twice by the destructor.
    if (!s || m_sliders.contains(s))
        return;
    m_sliders.append(s);
    s->setParent(this);
    update();
}

QSize WSlider::sizeHint() const { return QSize(64, 20); }

QSize WSlider::minimumSizeHint() const { return sizeHint(); }

// Widget coordinates, with the picture centred on the value: on a track from 8 to 108, a 10 pixel
// wide picture at fraction 0.25 starts at 8 - 5 + 25 = 28.
QPoint WSlider::DrawPosition(const Slider *s) const
{
    const int l = m_track.left(), r = m_track.right();
    const int half = s->m_pixmap.width() / 2;
    return QPoint(int(l - half + (r - l) * fraction(s)), 0);
}

QRect WSlider::HitRect(const Slider *s) const
{
    const int w = m_track.right() - m_track.left() + 1;
    const int half = s->m_pixmap.width() / 2;
    return QRect(QPoint(int(w * fraction(s) - half), 0), s->m_pixmap.size());
}

void WSlider::mousePressEvent(QMouseEvent *e)
{
    // HitRect counts from the track's left edge, so the pointer is shifted to match.
    const QPoint p = e->pos() - m_track.topLeft();
    const int w = m_track.width();
    for (int i = 0; i < m_sliders.size(); ++i) {
        Slider *s = m_sliders.at(i);
        if (HitRect(s).contains(p)) {
            m_activeSlider = i;
            s->SetValue(valueAt(s, w > 0 ? double(p.x()) / w : 0.0));
            return;
        }
    }
}

void WSlider::mouseMoveEvent(QMouseEvent *e)
{
    // No handle is active when the press missed them all.
    if (m_activeSlider < 0 || m_activeSlider >= m_sliders.size())
        return;
    Slider *s = m_sliders.at(m_activeSlider);
    const int w = m_track.width();
    s->SetValue(valueAt(s, w > 0 ? double(e->pos().x() - m_track.left()) / w : 0.0));
}

void WSlider::mouseReleaseEvent(QMouseEvent *) { m_activeSlider = -1; }

void WSlider::paintEvent(QPaintEvent *)
{
    if (!isEnabled())
        return;
    QPainter painter(this);
    for (const Slider *s : m_sliders)
        painter.drawPixmap(DrawPosition(s), s->m_pixmap);
}

void WSlider::resizeEvent(QResizeEvent *e)
{
    // Both corners are inclusive: a width of 100 gives x = 8 to 91, 84 pixels. At a width of 16 or
    // less the track is empty, which the mouse handlers check before dividing.
    m_track = QRect(QPoint(8, 0), QPoint(width() - 9, height() - 1));
    QWidget::resizeEvent(e);
}
