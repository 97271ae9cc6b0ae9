// Every uniform kind of the program wrapper, all used so none is dropped.
uniform float f1;
uniform vec2 f2;
uniform vec3 f3;
uniform vec4 f4;
uniform vec4 colour;
uniform int i1;
uniform ivec2 i2;
uniform ivec3 i3;
uniform ivec4 i4;
uniform mat3 m3;
uniform mat4 m4;

void main()
{
    float s = f1 + f2.x + f3.y + f4.z + colour.w + float(i1 + i2.y + i3.z + i4.w) + m3[1][2] + m4[2][3];
    gl_FragColor = vec4(s);
}
