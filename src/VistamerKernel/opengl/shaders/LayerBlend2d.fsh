#version 120
#extension GL_ARB_texture_rectangle : enable
// One preview layer into the float accumulation, from a plain 2-D picture
// texture (normalised coordinates).
#define LAYER_TEXTURE_RECT 0
#include ":/Shader/Shaders/layer_blend.fsh"
