#version 130
// Evaluates one projection function per fragment on a grid of inputs:
// mode 0 the inverse mapping, 1 the forward mapping, 2 rotateXnYn; mode 3
// the quaternion functions, one per column (see below).
uniform int projection;
uniform float p0;
uniform float p1;
uniform float p2;
uniform float p3;
uniform int mode;
uniform vec4 range; // first input x, first input y, last input x, last input y
uniform vec2 size;
uniform mat3 rot;
uniform vec4 qa;
uniform vec4 qb;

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
    } else if (mode == 2) {
        gl_FragColor = vec4(rotateXnYn(arg, rot), 1.0, 1.0);
    } else {
        // Columns 0..2: the columns of quaternion_to_matrix(qa); 3:
        // quaternion_from_matrix(rot); 4: slerp(range.x, qa, qb); 5: Mult(qa, qb);
        // 6: Inverse(qa).
        int column = int(gl_FragCoord.x);
        if (column < 3)
            gl_FragColor = vec4(quaternion_to_matrix(qa)[column], 0.0);
        else if (column == 3)
            gl_FragColor = quaternion_from_matrix(rot);
        else if (column == 4)
            gl_FragColor = slerp(range.x, qa, qb);
        else if (column == 5)
            gl_FragColor = Mult(qa, qb);
        else if (column == 6)
            gl_FragColor = Inverse(qa);
        else
            gl_FragColor = vec4(0.0);
    }
}
