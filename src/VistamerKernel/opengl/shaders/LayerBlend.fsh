#version 120
#extension GL_ARB_texture_rectangle : enable
// One preview layer into the float accumulation, from a rectangle picture
// texture (texel coordinates).
#define LAYER_TEXTURE_RECT 1
#include ":/Shader/Shaders/layer_blend.fsh"
