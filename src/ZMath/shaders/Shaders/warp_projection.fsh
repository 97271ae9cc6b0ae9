// The map projections of the output plane, for the warp and projection-editor
// shaders. An including shader declares its own uniforms (projection as int,
// p0 to p3 as float) and copies them into _projection and _p0 to _p3 before
// calling any function here; it may switch them between calls. Unknown ids,
// 65535 included, use the spherical formulas. Unlike the CPU projections the
// forward mappings apply no limits; derived values are recomputed per call.
#define PROJECTION_SPHERICAL 0
#define PROJECTION_CYLINDRICAL 1
#define PROJECTION_PLANAR 2
#define PROJECTION_MERCATOR 3
#define PROJECTION_PANINI 4
#define PROJECTION_HAMMER 5
#define PROJECTION_MIRRORBALL 6
#define PROJECTION_ORTHO 7
#define PROJECTION_STEREO 8
#define PROJECTION_FISHEYE 9
#define PROJECTION_AZIMUTAL 10

int _projection;
float _p0;
float _p1;
float _p2;
float _p3;

#include ":/Shader/Shaders/warp_math.fsh"

// Panini: largest longitude M and plane scale w from the distance _p0 and the
// half field of view _p3.
void paniniFrame(out float M, out float w)
{
    float d = _p0;
    float h = _p3;
    float B = d > 1.0 ? precise_acos(-1.0 / d) : precise_acos(-d);
    float s = d * sin(h);
    M = B;
    if (s <= 1.0) {
        float A = h + precise_asin(s);
        if (A < B)
            M = A;
    }
    w = (1.0 + d) / (cos(M) + d);
}

float stereoScale()
{
    return 2.0 * sin(M_PI * _p1) / (1.0 - cos(M_PI * _p1));
}

// Perspective azimuthal: viewpoint distance P and scale S from _p0.
void azimutalFrame(out float P, out float S)
{
    P = 4.0 * (min(0.5, max(0.25, _p0)) - 0.25);
    float alpha = M_PI * _p0;
    S = sin(alpha) * (1.0 + P) / (P - cos(M_PI - alpha));
}

// Inverse mapping of the projection _projection: 1.0 with the direction, or
// 0.0 for a plane point without one (theta and phi then mean nothing).
float XYnToThetaPhi(in float x_n, in float y_n, out float theta, out float phi)
{
    theta = 0.0;
    phi = 0.0;
    if (_projection == PROJECTION_CYLINDRICAL) {
        theta = 2.0 * M_PI * x_n - M_PI;
        phi = atan((1.0 - 2.0 * y_n) * TAN_L);
    } else if (_projection == PROJECTION_PLANAR) {
        float keep = 1.0 - _p0;
        if (keep == 0.0) {
            if (x_n != 0.5)
                return 0.0;
            phi = atan((1.0 - 2.0 * y_n) * TAN_L);
            return 1.0;
        }
        float x = 0.5 + (x_n - 0.5) / keep;
        theta = atan((2.0 * x - 1.0) * TAN_L);
        phi = atan((1.0 - 2.0 * y_n) * TAN_L * cos(theta));
    } else if (_projection == PROJECTION_MERCATOR) {
        theta = 2.0 * M_PI * x_n - M_PI;
        phi = 2.0 * atan(exp(F_MAX - y_n / DENOM)) - M_PI_2;
    } else if (_projection == PROJECTION_PANINI) {
        float d = _p0;
        float M, w;
        paniniFrame(M, w);
        float X = (2.0 * x_n - 1.0) * sin(M) * w;
        float Y = (1.0 - 2.0 * y_n) * tan(_p3) * w;
        float k = 1.0;
        if (X != 0.0) {
            float D = abs(X) / (1.0 + d);
            float E = D * D;
            float H = 1.0 + E * (1.0 - d * d);
            if (H <= 0.0)
                return 0.0;
            float c = (sqrt(H) - E * d) / (1.0 + E);
            k = (d + c) / (1.0 + d);
            theta = atan(X * k, c);
        }
        float q = Y < 0.0 ? _p2 : _p1;
        if (q < 0.0)
            q *= 0.5;
        phi = atan(k * Y / (1.0 - q * (cos(0.92 * theta) - 1.0) * 2.0 * d / (1.0 + d)));
    } else if (_projection == PROJECTION_HAMMER) {
        if (x_n == 0.5 && (y_n == 0.0 || y_n == 1.0)) {
            phi = y_n == 0.0 ? M_PI_2 : -M_PI_2;
            return 1.0;
        }
        float a = (x_n - 0.5) * 4.0 * M_SQRT2;
        float b = (y_n - 0.5) * 2.0 * M_SQRT2;
        float e = a * a / 8.0 + b * b / 2.0;
        if (e >= 1.0)
            return 0.0;
        float z = sqrt(1.0 - e / 2.0);
        if (!(b * z > -1.0 && b * z < 1.0))
            return 0.0;
        theta = 2.0 * atan(a * z, 4.0 * z * z - 2.0);
        phi = -precise_asin(b * z);
    } else if (_projection == PROJECTION_MIRRORBALL) {
        float a = 2.0 * (x_n - 0.5);
        float b = 2.0 * (y_n - 0.5);
        float rho = sqrt(a * a + b * b);
        if (!(rho <= 1.0))
            return 0.0;
        float t = (a == 0.0 && b == 0.0) ? 0.0 : atan(a, b);
        PitchRotation90Inverse(t, 2.0 * precise_acos(rho) - M_PI_2, theta, phi);
    } else if (_projection == PROJECTION_ORTHO) {
        if (x_n == 0.5 && (y_n == 0.0 || y_n == 1.0)) {
            phi = y_n == 0.0 ? M_PI_2 : -M_PI_2;
            return 1.0;
        }
        float a = 2.0 * (x_n - 0.5);
        float b = 2.0 * (0.5 - y_n);
        float rho = sqrt(a * a + b * b);
        if (!(rho <= 1.0))
            return 0.0;
        theta = atan(a, sqrt(max(0.0, 1.0 - rho * rho)));
        phi = precise_asin(b);
    } else if (_projection == PROJECTION_STEREO) {
        float S = stereoScale();
        bool littlePlanet = _p0 > 0.5;
        float a = (2.0 * x_n - 1.0) * S;
        float c = (2.0 * y_n - 1.0) * S;
        float rho = sqrt(a * a + c * c);
        if (!(abs(rho) > EPSLN)) {
            phi = littlePlanet ? -M_PI_2 : 0.0;
            return 1.0;
        }
        float gamma = 2.0 * atan(rho / 2.0);
        float v = c * sin(gamma) / rho;
        if (!(v > -1.0001 && v < 1.0001))
            return 0.0;
        v = clamp(v, -1.0, 1.0);
        float t = atan(a * sin(gamma), rho * cos(gamma));
        float p = -precise_asin(v);
        if (littlePlanet)
            PitchRotation90Inverse(t, p, theta, phi);
        else {
            theta = t;
            phi = p;
        }
    } else if (_projection == PROJECTION_FISHEYE) {
        float dx = x_n - 0.5;
        float dy = y_n - 0.5;
        float rho = sqrt(dx * dx + dy * dy);
        if (rho > 0.5)
            return 0.0;
        float beta = (dx == 0.0 && dy == 0.0) ? 0.0 : atan(dy, dx);
        float gamma = M_PI * _p0 * rho;
        float x = sin(gamma) * sin(beta);
        float y = sin(gamma) * cos(beta);
        float z = cos(gamma);
        // acos(sqrt(y^2 + z^2)) and acos(z / sqrt(y^2 + z^2)) through atan.
        phi = -sign1(x) * atan(abs(x), sqrt(y * y + z * z));
        theta = sign1(y) * atan(abs(y), z);
    } else if (_projection == PROJECTION_AZIMUTAL) {
        float P, S;
        azimutalFrame(P, S);
        float u = (2.0 * x_n - 1.0) * S;
        float w = (2.0 * y_n - 1.0) * S;
        float f = u * u + w * w;
        float e = P + 1.0;
        float g = e * e + f;
        float D = -4.0 * (g * (P * P * f - e * e) - (P * f) * (P * f));
        if (D < 0.0)
            return 0.0;
        float z = (-2.0 * P * f + sqrt(D)) / (2.0 * g);
        float k = (P + z) / e;
        vec3 v = vec3(w * k, u * k, z); // the camera world frame: down, right, ahead
        cartesianToSpherical(v, theta, phi);
    } else {
        theta = 2.0 * M_PI * x_n - M_PI;
        phi = M_PI_2 - M_PI * y_n;
    }
    return 1.0;
}

// Forward mapping of the projection _projection.
void ThetaPhiToXYn(in float theta, in float phi, out float x_n, out float y_n)
{
    if (_projection == PROJECTION_CYLINDRICAL) {
        x_n = (theta / M_PI + 1.0) * 0.5;
        y_n = 0.5 - tan(phi) * H_TAN;
    } else if (_projection == PROJECTION_PLANAR) {
        if (!(theta > -M_PI_2 && theta < M_PI_2)) {
            x_n = -1.0;
            y_n = -1.0;
            return;
        }
        float x = 0.5 + H_TAN * tan(theta);
        y_n = 0.5 - H_TAN * tan(phi) / cos(theta);
        x_n = 0.5 + (x - 0.5) * (1.0 - _p0);
    } else if (_projection == PROJECTION_MERCATOR) {
        x_n = (theta / M_PI + 1.0) * 0.5;
        y_n = (F_MAX - log(tan(M_PI_4 + phi / 2.0))) * DENOM;
    } else if (_projection == PROJECTION_PANINI) {
        float d = _p0;
        float M, w;
        paniniFrame(M, w);
        float o = (d + 1.0) / (cos(theta) + d);
        float X = sin(theta) * o;
        float Y0 = tan(phi) * o;
        float q = phi < 0.0 ? _p2 : _p1;
        float Y = Y0 * (1.0 - (2.0 * d / (d + 1.0)) * q * (cos(0.92 * theta) - 1.0));
        x_n = 0.5 * (1.0 + X / (sin(M) * w));
        y_n = 0.5 * (1.0 - Y / (w * tan(_p3)));
    } else if (_projection == PROJECTION_HAMMER) {
        float k = M_SQRT2 / sqrt(1.0 + cos(phi) * cos(theta / 2.0));
        float X = 2.0 * cos(phi) * sin(theta / 2.0) * k;
        float Y = -sin(phi) * k;
        x_n = 0.5 + 0.25 * X / M_SQRT2;
        y_n = 0.5 + 0.5 * Y / M_SQRT2;
    } else if (_projection == PROJECTION_MIRRORBALL) {
        float t, p;
        PitchRotation90(theta, phi, t, p);
        float r = 0.5 * cos(p / 2.0 + M_PI_4);
        x_n = 0.5 + sin(t) * r;
        y_n = 0.5 + cos(t) * r;
    } else if (_projection == PROJECTION_ORTHO) {
        x_n = 0.5 + 0.5 * cos(phi) * sin(theta);
        y_n = 0.5 - 0.5 * sin(phi);
    } else if (_projection == PROJECTION_STEREO) {
        float S = stereoScale();
        float t = theta, p = phi;
        if (_p0 > 0.5)
            PitchRotation90(theta, phi, t, p);
        float den = 1.0 + cos(t) * cos(p);
        if (!(abs(den) > EPSLN)) {
            x_n = 0.0;
            y_n = 0.0;
            return;
        }
        float X = 2.0 * cos(p) * sin(t) / den;
        float Y = 2.0 * sin(p) / den;
        x_n = 0.5 * (1.0 + X / S);
        y_n = 0.5 * (1.0 - Y / S);
    } else if (_projection == PROJECTION_FISHEYE) {
        float X = sin(theta) * cos(phi);
        float Y = sin(phi);
        float Z = cos(theta) * cos(phi);
        float gamma = atan(sqrt(X * X + Y * Y), Z);
        float beta = (X == 0.0 && Y == 0.0) ? 0.0 : atan(-Y, X);
        float r = gamma / (M_PI * _p0);
        x_n = 0.5 + r * cos(beta);
        y_n = 0.5 + r * sin(beta);
    } else if (_projection == PROJECTION_AZIMUTAL) {
        float P, S;
        azimutalFrame(P, S);
        float X = sin(theta) * cos(phi);
        float Y = sin(phi);
        float Z = cos(theta) * cos(phi);
        float g = Z + P;
        x_n = 0.5 + 0.5 * X * (P + 1.0) / (g * S);
        y_n = 0.5 - 0.5 * Y * (P + 1.0) / (g * S);
    } else {
        x_n = (theta / M_PI + 1.0) * 0.5;
        y_n = (M_PI_2 - phi) / M_PI;
    }
}

// Maps a plane point to its direction, turns the direction by rot and maps it
// back to the plane.
vec2 rotateXnYn(in vec2 xy_n, mat3 rot)
{
    float theta, phi;
    XYnToThetaPhi(xy_n.x, xy_n.y, theta, phi);
    vec3 v;
    sphericalToCartesian(theta, phi, v);
    v = rot * v;
    cartesianToSpherical(v, theta, phi);
    vec2 r;
    ThetaPhiToXYn(theta, phi, r.x, r.y);
    return r;
}
