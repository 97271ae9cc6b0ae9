#version 120
#extension GL_ARB_texture_rectangle : enable
// The panorama view's compose pass: the accumulated premultiplied colours
// and weights divided through, the levels and the panorama's look-up table
// applied; a checkerboard where no picture lies, dimmed margins outside the
// output and the frame colour outside the projection plane. Positions are
// device pixels of the accumulation, y upwards. COMPOSE_NO_LUT: a variant
// for an identity look-up table (entry j is j / 1023), left out.
uniform sampler2DRect tex0;  // the accumulation: colour sums and weight sum
uniform sampler2DRect tex1;  // the panorama's look-up table, 1024 x 1
uniform vec4 cBackground;
uniform vec3 cProjectionExt;
uniform int showOverExposed;
uniform vec2 rProjectionMin;
uniform vec2 rProjectionMax;
uniform vec2 rRenderMin;
uniform vec2 rRenderMax;
uniform float tileSize;
uniform vec3 lutMin;
uniform vec3 lutMax;

float level(in float v, in float lo, in float hi)
{
    // A channel whose range is empty maps to 0.
    float span = hi - lo;
    return span > 0.0 ? (clamp(v, lo, hi) - lo) / span : 0.0;
}

// Truncation toward zero (the remainder keeps the sign of d).
vec2 truncated(in vec2 v) { return sign(v) * floor(abs(v)); }

bool outside(in vec2 c, in vec2 lo, in vec2 hi) { return c.x < lo.x || c.x > hi.x || c.y < lo.y || c.y > hi.y; }

void main()
{
    vec2 c = gl_TexCoord[0].st;
    vec4 col = texture2DRect(tex0, c);
    if (col.a == 0.0) {
        vec2 d = c - vec2(rProjectionMin.x, rProjectionMax.y);
        vec2 m = abs(d - truncated(d / tileSize) * tileSize);
        float halfTile = tileSize / 2.0;
        bool light = (m.x < halfTile && m.y < halfTile) || (m.x > halfTile && m.y > halfTile);
        col = cBackground * (light ? vec4(1.1, 1.1, 1.1, 1.0) : vec4(0.9, 0.9, 0.9, 1.0));
    } else {
        col = col / col.a;
        vec3 v = vec3(level(col.r, lutMin.r, lutMax.r), level(col.g, lutMin.g, lutMax.g),
                      level(col.b, lutMin.b, lutMax.b));
#ifdef COMPOSE_NO_LUT
        col.rgb = v;
#else
        col.r = texture2DRect(tex1, vec2(v.r * 1023.0 + 0.5, 0.5)).r;
        col.g = texture2DRect(tex1, vec2(v.g * 1023.0 + 0.5, 0.5)).g;
        col.b = texture2DRect(tex1, vec2(v.b * 1023.0 + 0.5, 0.5)).b;
#endif
        if (showOverExposed != 0) {
            if (all(greaterThanEqual(col.rgb, vec3(1.0 - 1.0 / 255.0))))
                col.rgb = vec3(1.0, 0.0, 0.0);
            else if (all(lessThanEqual(col.rgb, vec3(2.0 / 255.0))))
                col.rgb = vec3(0.0, 0.0, 1.0);
        }
    }
    if (outside(c, rRenderMin, rRenderMax))
        col = col * cBackground.a * 0.3 + cBackground * (1.0 - cBackground.a);
    if (outside(c, rProjectionMin, rProjectionMax))
        col.rgb = cProjectionExt;
    gl_FragColor = vec4(col.rgb, 1.0);
}
