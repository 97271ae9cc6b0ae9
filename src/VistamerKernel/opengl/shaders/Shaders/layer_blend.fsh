// The body of the preview layer programs. texSrc: the picture; texLut: the
// picture's colour table (a rectangle texture of 256 x 1 RGB entries);
// texDst: the accumulation so far, read at the fragment's own pixel.
// A program variant may fix at compile time the projection (LAYER_PROJECTION,
// its id) and the lens model (LAYER_LENS, see warp_camera.fsh), or leave the
// lighting correction out where its coefficients are all 0, so that it would
// multiply by exactly 1 (LAYER_NO_LIGHTNING), the colour table where it is
// the identity (LAYER_NO_LUT) and the distortion where the camera has none
// (LAYER_NO_DISTORTION, see warp_camera.fsh): a software rasteriser runs
// every branch of a choice made by a uniform. With
// LAYER_ADDITIVE the accumulation is not read: the blending stage adds the
// output to it (GL_ONE, GL_ONE), so no copy-back pass is needed.
#if LAYER_TEXTURE_RECT
uniform sampler2DRect texSrc;
#else
uniform sampler2D texSrc;
#endif
uniform sampler2DRect texLut;
uniform sampler2DRect texDst;
uniform float scale; // picture texture width / full-size picture width
uniform int projection;
uniform float p0;
uniform float p1;
uniform float p2;
uniform float p3;
uniform int doSimpleCopy;
uniform int doBlend;
uniform int doLut;
uniform float opacity;

#include ":/Shader/Shaders/warp_projection.fsh"
#include ":/Shader/Shaders/warp_camera.fsh"

float tableAt(in float v, in int channel)
{
    // Entry j of the table sits at texel centre j + 0.5 and stands for j / 255.
    vec3 t = texture2DRect(texLut, vec2(v * 255.0 + 0.5, 0.5)).rgb;
    return channel == 0 ? t.r : (channel == 1 ? t.g : t.b);
}

void main()
{
#ifdef LAYER_ADDITIVE
    vec4 dst = vec4(0.0);
#else
    vec4 dst = texture2DRect(texDst, gl_FragCoord.xy);
    if (doSimpleCopy != 0) {
        gl_FragColor = dst;
        return;
    }
#endif
#ifdef LAYER_PROJECTION
    _projection = LAYER_PROJECTION;
#else
    _projection = projection;
#endif
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
    _borderWeight = doBlend != 0;
    vec2 position;
#if LAYER_TEXTURE_RECT
    float alpha = XYnToLocal(gl_TexCoord[0].st, scale, position);
    vec2 full = scale > 0.0 ? position / scale : position;
#else
    float alpha = XYnToLocal(gl_TexCoord[0].st, 1.0, position);
    vec2 full = position;
    position = position / vec2(imageWidth, imageHeight);
#endif
#ifdef LAYER_ADDITIVE
    // Nothing to add.
    if (alpha == 0.0)
        discard;
#else
    if (alpha == 0.0) {
        if (doBlend != 0)
            gl_FragColor = dst;
        else
            discard;
        return;
    }
#endif
#if LAYER_TEXTURE_RECT
    vec4 c = texture2DRect(texSrc, position);
#else
    vec4 c = texture2D(texSrc, position);
#endif
    c.a *= alpha;
#ifdef LAYER_NO_LIGHTNING
    c = clamp(c, 0.0, 1.0);
#else
    c = clamp(lightningCorrection(c, full), 0.0, 1.0);
#endif
#ifndef LAYER_NO_LUT
    if (doLut != 0) {
        c.r = tableAt(c.r, 0);
        c.g = tableAt(c.g, 1);
        c.b = tableAt(c.b, 2);
    }
#endif
    if (doBlend != 0) {
        gl_FragColor = vec4(c.rgb * c.a, c.a) + dst;
    } else {
        if (opacity > 0.0)
            c.a = opacity;
        gl_FragColor = c;
    }
}
