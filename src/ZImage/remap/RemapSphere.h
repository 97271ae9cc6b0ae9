#pragma once
// Direction arithmetic shared by the mappings that go through the viewing
// sphere. Axis frame: axis 0 points down, axis 1 right, axis 2 forward; a
// longitude lambda and latitude phi (radians, latitude positive upwards) give
// the direction (-sin phi, sin lambda cos phi, cos lambda cos phi). Rotations
// are 3 x 3 doubles stored row by row and applied as e = M d.
#include <algorithm>
#include <cmath>

namespace RemapSphere {

constexpr double Pi = 3.141592653589793;

struct Rotation
{
    double m[9];

    static Rotation Yaw(double a) { return {{1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}}; }
    static Rotation Pitch(double b) { return {{std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)}}; }
    static Rotation Roll(double c) { return {{std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1}}; }

    Rotation operator*(const Rotation &b) const
    {
        Rotation r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = m[3 * i] * b.m[j] + m[3 * i + 1] * b.m[3 + j] + m[3 * i + 2] * b.m[6 + j];
        return r;
    }
    Rotation Transposed() const { return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}}; }
    void Apply(const double d[3], double e[3]) const
    {
        e[0] = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
        e[1] = m[3] * d[0] + m[4] * d[1] + m[5] * d[2];
        e[2] = m[6] * d[0] + m[7] * d[1] + m[8] * d[2];
    }
};

inline double Radians(double degrees) { return degrees * Pi / 180.0; }

inline void Direction(double lambda, double phi, double d[3])
{
    const double c = std::cos(phi);
    d[0] = -std::sin(phi);
    d[1] = std::sin(lambda) * c;
    d[2] = std::cos(lambda) * c;
}

// The direction of a normalised equirectangular position (x from longitude
// -pi to pi, y from latitude pi/2 down to -pi/2).
inline void EquiDirection(double x, double y, double d[3]) { Direction((x - 0.5) * 2.0 * Pi, (0.5 - y) * Pi, d); }

// Scales e to unit length in place (all zero when it has none).
inline void Normalise(double e[3])
{
    const double sum = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double n = sum < 0.0 ? 0.0 : std::sqrt(sum);
    if (n > 0.0) {
        const double inv = 1.0 / n;
        e[0] *= inv;
        e[1] *= inv;
        e[2] *= inv;
    } else {
        e[0] = e[1] = e[2] = 0.0;
    }
}

// Longitude and latitude of a unit direction. A direction straight up or
// down has no horizontal part; its longitude is 0.
inline void Angles(const double e[3], double &lambda, double &phi)
{
    const double r = std::min(1.0, std::sqrt(e[1] * e[1] + e[2] * e[2]));
    lambda = r > 0.0 ? (e[1] < 0.0 ? -1.0 : 1.0) * std::acos(e[2] / r) : 0.0;
    phi = (e[0] < 0.0 ? 1.0 : -1.0) * std::acos(r);
}

// e = the unit direction of r d.
inline void Turn(const Rotation &r, const double d[3], double e[3])
{
    r.Apply(d, e);
    Normalise(e);
}

// A normalised longitude position brought into [0, 1) by one turn.
inline void WrapUnit(double &x)
{
    if (x < 0.0)
        x += 1.0;
    if (x >= 1.0)
        x -= 1.0;
}

} // namespace RemapSphere
