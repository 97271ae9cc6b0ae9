// Constants and geometric functions shared by the projection functions and the
// warp shaders. Directions use the camera world frame: x down, y right, z
// ahead. Single precision throughout.

const float M_PI = 3.14159265358979323846;
const float M_PI_2 = 1.57079632679489661923;
const float M_PI_4 = 0.78539816339744830962;
const float M_SQRT2 = 1.41421356237309504880;
const float M_SQRT1_2 = 0.70710678118654752440;

const float LIMIT = 1.41371669411540695731;  // 81 degrees
const float TAN_L = 6.31375151467504309898;  // tan 81 degrees
const float H_TAN = 0.07919222016226814692;  // 1 / (2 tan 81 degrees)
const float DENOM = 0.19668851780696019161;  // 1 / (2 F_MAX)
const float F_MAX = 2.54209043606055667510;  // ln tan(45 + 81 / 2 degrees)
const float EPSLN = 1.0e-9;
const float OUT_ZONE = 100000.0;

// asin and acos through atan: some GLSL implementations (Mesa's among them)
// approximate asin and acos far more coarsely than atan.
float precise_asin(float x)
{
    return atan(x, sqrt(max(0.0, 1.0 - x * x)));
}

float precise_acos(float x)
{
    return atan(sqrt(max(0.0, 1.0 - x * x)), x);
}

// -1 below zero, else +1: the sign factor of the CPU projections (the
// built-in sign gives 0 at 0 and would mirror the centre lines).
float sign1(float v)
{
    return v < 0.0 ? -1.0 : 1.0;
}

// Turns the sphere by 90 degrees about the horizontal axis: the old front
// becomes the zenith, the old nadir the front. The arc cosines of the
// ratios are taken through atan so that they keep precision near 1.
void PitchRotation90(in float theta, in float phi, out float theta_out, out float phi_out)
{
    float X = sin(theta) * cos(phi);
    float Y = sin(phi);
    float Z = cos(theta) * cos(phi);
    float rho = min(1.0, sqrt(X * X + Y * Y));
    phi_out = sign1(Z) * atan(abs(Z), rho);
    float tanPhi = tan(phi);
    if (tanPhi * tanPhi > 0.0)
        theta_out = sign1(X) * atan(abs(sin(theta)), -sign1(Y) * abs(tanPhi));
    else
        theta_out = sign1(X) * M_PI_2;
}

void PitchRotation90Inverse(in float theta, in float phi, out float theta_out, out float phi_out)
{
    float X = sin(theta) * cos(phi);
    float Y = sin(phi);
    float Z = cos(theta) * cos(phi);
    float rho = min(1.0, sqrt(X * X + Y * Y));
    phi_out = -sign1(Z) * atan(abs(Z), rho);
    float tanPhi = tan(phi);
    if (tanPhi * tanPhi > 0.0)
        theta_out = sign1(X) * atan(abs(sin(theta)), sign1(Y) * abs(tanPhi));
    else
        theta_out = sign1(X) * M_PI_2;
}

void sphericalToCartesian(in float theta, in float phi, out vec3 v)
{
    v = vec3(-sin(phi), sin(theta) * cos(phi), cos(theta) * cos(phi));
}

void cartesianToSpherical(in vec3 v, out float theta, out float phi)
{
    vec3 n = normalize(v);
    theta = (n.y == 0.0 && n.z == 0.0) ? 0.0 : atan(n.y, n.z);
    phi = -precise_asin(clamp(n.x, -1.0, 1.0));
}

// Rotation matrix of the unit quaternion q = (w, x, y, z); entry (row r,
// column c) is m[c][r].
mat3 quaternion_to_matrix(vec4 q)
{
    float w = q.x, x = q.y, y = q.z, z = q.w;
    mat3 m;
    m[0][0] = 1.0 - 2.0 * (y * y + z * z);
    m[1][0] = 2.0 * (x * y - w * z);
    m[2][0] = 2.0 * (x * z + w * y);
    m[0][1] = 2.0 * (x * y + w * z);
    m[1][1] = 1.0 - 2.0 * (x * x + z * z);
    m[2][1] = 2.0 * (y * z - w * x);
    m[0][2] = 2.0 * (x * z - w * y);
    m[1][2] = 2.0 * (y * z + w * x);
    m[2][2] = 1.0 - 2.0 * (x * x + y * y);
    return m;
}

vec4 quaternion_from_matrix(mat3 m)
{
    float trace = m[0][0] + m[1][1] + m[2][2];
    vec4 q;
    if (trace > 0.0) {
        float w = sqrt(trace + 1.0) / 2.0;
        float s = 4.0 * w;
        q = vec4(w, (m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s);
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        float x = sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0) / 2.0;
        float s = 4.0 * x;
        q = vec4((m[1][2] - m[2][1]) / s, x, (m[1][0] + m[0][1]) / s, (m[2][0] + m[0][2]) / s);
    } else if (m[1][1] >= m[2][2]) {
        float y = sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0) / 2.0;
        float s = 4.0 * y;
        q = vec4((m[2][0] - m[0][2]) / s, (m[1][0] + m[0][1]) / s, y, (m[2][1] + m[1][2]) / s);
    } else {
        float z = sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0) / 2.0;
        float s = 4.0 * z;
        q = vec4((m[0][1] - m[1][0]) / s, (m[2][0] + m[0][2]) / s, (m[2][1] + m[1][2]) / s, z);
    }
    return q;
}

// Spherical interpolation from p (t = 0) to q (t = 1), without turning q to
// the shorter arc.
vec4 slerp(float t, vec4 p, vec4 q)
{
    float angle = precise_acos(clamp(dot(p, q), -1.0, 1.0));
    if (abs(angle) < 0.000001)
        return p;
    return (sin((1.0 - t) * angle) * p + sin(t * angle) * q) / sin(angle);
}

// The quaternion product p q, normalised.
vec4 Mult(vec4 p, vec4 q)
{
    vec4 r = vec4(p.x * q.x - p.y * q.y - p.z * q.z - p.w * q.w,
                  p.x * q.y + p.y * q.x + p.z * q.w - p.w * q.z,
                  p.x * q.z - p.y * q.w + p.z * q.x + p.w * q.y,
                  p.x * q.w + p.y * q.z - p.z * q.y + p.w * q.x);
    return normalize(r);
}

// The conjugate divided by the squared norm; zero for the zero quaternion.
vec4 Inverse(vec4 q)
{
    float n = dot(q, q);
    if (n <= 0.0)
        return vec4(0.0);
    return vec4(q.x, -q.y, -q.z, -q.w) / n;
}
