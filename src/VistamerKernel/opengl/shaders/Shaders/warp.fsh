#version 120
#extension GL_ARB_texture_rectangle : enable
// The final render's warp of one piece: every fragment's normalised plane
// position (texture coordinate 0) back into the picture, sampled
// bilinearly, passed through the picture's colour table and the levels.
uniform sampler2DRect texSrc;
uniform sampler1D texLut;
uniform sampler1D texHisto;
uniform float scale; // source bitmap width / full-size picture width
uniform int projection;
uniform float p0;
uniform float p1;
uniform float p2;
uniform float p3;

#include ":/Shader/Shaders/warp_projection.fsh"
#include ":/Shader/Shaders/warp_camera.fsh"

void main()
{
    _projection = projection;
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
    vec2 position;
    float result = XYnToLocal(gl_TexCoord[0].st, 1.0, position);
    if (result == 0.0) {
        gl_FragColor = vec4(0.0);
        return;
    }
    vec4 c = clamp(texture2DRect(texSrc, position * scale), 0.0, 1.0);
    c.r = texture1D(texLut, c.r).r;
    c.g = texture1D(texLut, c.g).g;
    c.b = texture1D(texLut, c.b).b;
    c.r = texture1D(texHisto, c.r).r;
    c.g = texture1D(texHisto, c.g).g;
    c.b = texture1D(texHisto, c.b).b;
    gl_FragColor = c * result;
}
