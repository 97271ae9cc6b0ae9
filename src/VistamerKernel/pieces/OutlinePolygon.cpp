/*
 * Every point passes through add, which drops bitwise repeats, so a shape may hold fewer points
 * than its nominal count. Setters replace the whole list; ClampPoints edits it in place without
 * another duplicate check, so points clamped to the same spot both stay.
 */
#include "VistamerKernel/pieces/OutlinePolygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void OutlinePolygon::add(double x, double y)
{
    // Comparing bits keeps 0.0 and -0.0 apart, and points differing only by rounding are both
    // kept.
    const P p{x, y};
    for (const P &q : m_points)
        if (std::memcmp(&q.x, &p.x, sizeof(double)) == 0 && std::memcmp(&q.y, &p.y, sizeof(double)) == 0)
            return;
    m_points.push_back(p);
}

void OutlinePolygon::SetRectangle(double x0, double y0, double x1, double y1, int k)
{
    m_points.clear();
    const int parts = k < 2 ? 1 : k;
    // From 0 to 100 in 10 parts the step is 10 and the loop adds 10 to 90. Corners come from the
    // arguments, so rounding in the running sum never reaches them.
    const double sx = (x1 - x0) / parts, sy = (y1 - y0) / parts;
    double v;
    add(x0, y0);
    v = x0;
    for (int j = 1; j < parts; ++j)
        add(v += sx, y0);
    add(x1, y0);
    v = y0;
    for (int j = 1; j < parts; ++j)
        add(x1, v += sy);
    add(x1, y1);
    v = x1;
    for (int j = 1; j < parts; ++j)
        add(v -= sx, y1);
    add(x0, y1);
    v = y1;
    for (int j = 1; j < parts; ++j)
        add(x0, v -= sy);
}

void OutlinePolygon::SetCircle(double cx, double cy, double r, int m)
{
    m_points.clear();
    const int count = std::max(m, 4);
    const double step = 2.0 * M_PI / count;
    double a = 0.0;
    for (int j = 0; j < count; ++j, a += step)
        add(cx + r * std::cos(a), cy + r * std::sin(a));
}

void OutlinePolygon::ClampPoints(double x0, double y0, double x1, double y1)
{
    for (P &p : m_points) {
        p.x = std::min(std::max(p.x, x0), x1);
        p.y = std::min(std::max(p.y, y0), y1);
    }
}

bool OutlinePolygon::Point(int index, double &x, double &y) const
{
    if (index < 0 || index >= Count())
        return false;
    x = m_points[size_t(index)].x;
    y = m_points[size_t(index)].y;
    return true;
}
