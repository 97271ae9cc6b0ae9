// The picture's camera for the warp and preview shaders: from a world
// direction to a full-size picture position, the preview's border weighting
// and the lighting correction. Include after warp_projection.fsh; the
// including shader sets _projection and _p0 to _p3 first. Only the
// rectilinear and fisheye lens models are known here.
uniform mat3 cP;     // world-to-picture matrix, as the camera stores it
#ifdef LAYER_LENS
const int lens = LAYER_LENS; // fixed by a program variant
#else
uniform int lens;    // 1 fisheye, anything else rectilinear
#endif
uniform float cx;    // picture centre (fisheye: centre of the image circle)
uniform float cy;
uniform float offset_x; // centre shift
uniform float offset_y;
uniform int doKX;    // distortion switch
// LAYER_NO_DISTORTION: a program variant for cameras without distortion.
#ifdef LAYER_NO_DISTORTION
#define DISTORTED false
#else
#define DISTORTED (doKX != 0)
#endif
uniform float k1;
uniform float k2;
uniform float k3;
uniform float f;     // fisheye: the full field of view, radians
uniform float radius;         // rectilinear distortion radius
uniform float fisheye_radius; // image circle radius
uniform float vx;    // view axis
uniform float vy;
uniform float vz;
uniform float maxcos; // cosine limit of the visible cone
uniform float imageWidth;  // full-size picture
uniform float imageHeight;
uniform mat3 lightning; // columns: v2 v4 v6 / gxR gx gxB / gyR gy gyB

// The border weighting of XYnToLocal; off unless the including shader
// switches it on.
bool _borderWeight = false;

// Picture position of direction d; 1.0 when it lands inside the picture
// (and, for a fisheye, its image circle), else 0.0.
float cameraToImage(in vec3 d, out vec2 position)
{
    vec3 U = cP * d;
    float covered = 1.0;
    float x;
    float y;
    if (lens == 1) {
        float alpha = precise_acos(U.z / length(U));
        float t = 2.0 * alpha / f;
        float r = fisheye_radius * t;
        if (DISTORTED) {
            float t2 = t * t;
            r = fisheye_radius * t * (1.0 + t2 * (k1 + t2 * (k2 + t2 * k3))) / (1.0 + k1 + k2 + k3);
        }
        float rho = sqrt(U.x * U.x + U.y * U.y);
        float Vx = 0.0;
        float Vy = 0.0;
        if (rho > 0.0) {
            Vx = U.x / rho * r;
            Vy = U.y / rho * r;
        }
        x = Vy + offset_x;
        y = Vx + offset_y;
        if (x * x + y * y > fisheye_radius * fisheye_radius)
            covered = 0.0;
        x += cx;
        y += cy;
    } else {
        x = U.y / U.z;
        y = U.x / U.z;
        if (DISTORTED) {
            float rho = sqrt(x * x + y * y) / radius;
            float r2 = rho * rho;
            float k = 1.0 + r2 * (k1 + r2 * (k2 + r2 * k3));
            x *= k;
            y *= k;
        }
        x += cx + offset_x;
        y += cy + offset_y;
    }
    if (x < 0.0 || x >= imageWidth || y < 0.0 || y >= imageHeight)
        covered = 0.0;
    position = vec2(x, y);
    return covered;
}

// Weight of a picture position: 1 at the centre, falling linearly to 0 at
// the picture's edges along both axes.
float borderWeight(in vec2 position)
{
    float wx = 1.0 - abs(2.0 * position.x / imageWidth - 1.0);
    float wy = 1.0 - abs(2.0 * position.y / imageHeight - 1.0);
    return max(0.0, wx) * max(0.0, wy);
}

// From a normalised plane position to the picture: alpha 0 outside the
// projection, the camera's cone, the picture or its circle, else 1 (or the
// border weight when _borderWeight is on); position in full-size pixels
// times scale.
float XYnToLocal(in vec2 xy_n, in float scale, out vec2 position)
{
    position = vec2(-1.0, -1.0);
    float theta;
    float phi;
    if (XYnToThetaPhi(xy_n.x, xy_n.y, theta, phi) == 0.0)
        return 0.0;
    vec3 d;
    sphericalToCartesian(theta, phi, d);
    if (dot(d, vec3(vx, vy, vz)) < maxcos)
        return 0.0;
    vec2 p;
    if (cameraToImage(d, p) == 0.0)
        return 0.0;
    position = p * scale;
    return _borderWeight ? borderWeight(p) : 1.0;
}

// The colour times the picture's vignetting and gradient factors at the
// full-size picture position.
vec4 lightningCorrection(in vec4 c, in vec2 position)
{
    float u = position.x / imageWidth - 0.5;
    float v = position.y / imageHeight - 0.5;
    float R = lens == 1 ? fisheye_radius : sqrt(cx * cx + cy * cy);
    vec2 e = position - vec2(cx, cy);
    float r2 = R > 0.0 ? dot(e, e) / (R * R) : 0.0;
    float vig = 1.0 + r2 * (lightning[0][0] + r2 * (lightning[0][1] + r2 * lightning[0][2]));
    float gxR = lightning[1][0];
    float gx = lightning[1][1];
    float gxB = lightning[1][2];
    float gyR = lightning[2][0];
    float gy = lightning[2][1];
    float gyB = lightning[2][2];
    c.r *= vig * (1.0 + u * gx * (1.0 + gxR) + v * gy * (1.0 + gyR));
    c.g *= vig * (1.0 + u * gx + v * gy);
    c.b *= vig * (1.0 + u * gx * (1.0 + gxB) + v * gy * (1.0 + gyB));
    return c;
}
