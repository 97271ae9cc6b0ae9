#pragma once
// The camera and colour-correction uniforms of the layer programs
// ("LayerBlend", "LayerBlend2d") for one picture: lens, the 3 x 3 camera
// matrix in stored order, centre and offsets, distortion, focal, radii, view
// direction and cosine limit; "lightning" holds the picture's vignetting and
// gradient coefficients when colour correction is on (mode not 0), else zeros.
class Camera;
class ColorTrf;
class ZGLProgram20;

void SetLayerLensUniforms(ZGLProgram20 &program, const Camera &camera, const ColorTrf &colour, int colourMode);
