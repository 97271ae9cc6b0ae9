#version 130
// Evaluates one projection function per fragment on a grid of inputs:
// mode 0 the inverse mapping, 1 the forward mapping, 2 rotateXnYn.
uniform int projection;
uniform float p0;
uniform float p1;
uniform float p2;
uniform float p3;
uniform int mode;
uniform vec4 range; // first input x, first input y, last input x, last input y
uniform vec2 size;
uniform mat3 rot;

#include ":/Shader/Shaders/warp_projection.fsh"

void main()
{
    _projection = projection;
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
    vec2 t = (gl_FragCoord.xy - 0.5) / (size - 1.0);
    vec2 arg = mix(range.xy, range.zw, t);
    if (mode == 0) {
        float theta, phi;
        float ok = XYnToThetaPhi(arg.x, arg.y, theta, phi);
        gl_FragColor = vec4(theta, phi, ok, 1.0);
    } else if (mode == 1) {
        float x, y;
        ThetaPhiToXYn(arg.x, arg.y, x, y);
        gl_FragColor = vec4(x, y, 1.0, 1.0);
    } else {
        gl_FragColor = vec4(rotateXnYn(arg, rot), 1.0, 1.0);
    }
}
