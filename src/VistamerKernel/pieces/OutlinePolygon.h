#pragma once
// An ordered list of picture pixel positions around a picture's outline.
// A point identical (bit for bit) to one already in the list is not added
// again.
#include <vector>

class OutlinePolygon
{
public:
    // The rectangle's corners clockwise from (x0, y0), each edge cut into k
    // parts: 4k points (only the four corners when k < 2).
    void SetRectangle(double x0, double y0, double x1, double y1, int k);
    // max(m, 4) points on the circle, from angle 0 in steps of 2 pi / max(m, 4).
    void SetCircle(double cx, double cy, double r, int m);
    // Clamps every x into [x0, x1] and every y into [y0, y1].
    void ClampPoints(double x0, double y0, double x1, double y1);

    int Count() const { return int(m_points.size()); }
    // False (x, y untouched) outside 0 .. Count() - 1.
    bool Point(int index, double &x, double &y) const;

private:
    struct P
    {
        double x, y;
    };
    void add(double x, double y);
    std::vector<P> m_points;
};
