#version 120
#extension GL_ARB_texture_rectangle : enable
// One weighted layer added to an accumulation: the source colour mapped
// through the look-up table, weighted by the drawing colour's alpha times
// the table's alpha at the source's luminance, plus what the accumulation
// holds at this window position. Transparent source texels add nothing.
uniform sampler2DRect texSrc;
uniform sampler2DRect texLut;
uniform sampler2DRect texDst;

float lut(float v, int channel)
{
    vec4 entry = texture2DRect(texLut, vec2(v * 255.0 + 0.5, 0.5));
    return channel == 0 ? entry.r : channel == 1 ? entry.g : channel == 2 ? entry.b : entry.a;
}

void main()
{
    vec4 src = texture2DRect(texSrc, gl_TexCoord[0].st);
    if (src.a == 0.0)
        discard;
    vec3 c = clamp(src.rgb, 0.0, 1.0);
    float weight = gl_Color.a * lut(0.299 * c.r + 0.587 * c.g + 0.114 * c.b, 3);
    vec3 mapped = vec3(lut(c.r, 0), lut(c.g, 1), lut(c.b, 2));
    gl_FragColor = vec4(mapped * weight, weight) + texture2DRect(texDst, gl_FragCoord.xy);
}
