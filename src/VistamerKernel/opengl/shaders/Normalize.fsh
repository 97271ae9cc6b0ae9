#version 120
#extension GL_ARB_texture_rectangle : enable
// The preview's accumulation divided by its summed weights; pixels without
// weight are left alone.
uniform sampler2DRect texSrc;

void main()
{
    vec4 c = texture2DRect(texSrc, gl_TexCoord[0].st);
    if (c.a == 0.0)
        discard;
    gl_FragColor = c / c.a;
}
