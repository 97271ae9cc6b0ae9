/*
 * Copies one picture's camera and vignetting values into a layer program as floats and ints, with
 * neutral values where the camera or the colour mode supplies none, so that each call sets the
 * same full list of uniforms.
 */
#include "VistamerKernel/preview/LayerUniforms.h"

#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "ZImage/colour/ColorTrf.h"
#include "ZMath/Camera.h"

#include <algorithm>

void SetLayerLensUniforms(ZGLProgram20 &layer, const Camera &camera, const ColorTrf &trf, int colourMode)
{
    layer.SetUniform("lens", int(camera.lens));
    // The identity stands in for a camera matrix of any other size, whose data may hold fewer than
    // the nine elements read below.
    float cP[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (camera.cP.Rows() == 3 && camera.cP.Cols() == 3)
        for (int k = 0; k < 9; ++k)
            cP[k] = float(camera.cP.Data()[k]);
    layer.SetUniform("cP", cP, false);
    layer.SetUniform("cx", float(camera.cx));
    layer.SetUniform("cy", float(camera.cy));
    layer.SetUniform("offset_x", float(camera.offset_x));
    layer.SetUniform("offset_y", float(camera.offset_y));
    layer.SetUniform("doKX", camera.doKX ? 1 : 0);
    layer.SetUniform("k1", float(camera.k1));
    layer.SetUniform("k2", float(camera.k2));
    layer.SetUniform("k3", float(camera.k3));
    layer.SetUniform("f", float(camera.f));
    layer.SetUniform("radius", float(camera.radius));
    layer.SetUniform("fisheye_radius", float(camera.fisheye_radius));
    layer.SetUniform("vx", float(camera.vx));
    layer.SetUniform("vy", float(camera.vy));
    layer.SetUniform("vz", float(camera.vz));
    layer.SetUniform("maxcos", float(camera.maxcos));
    // Sent as zeros in mode 0 rather than skipped: a uniform keeps its last value, so the previous
    // picture's coefficients would stay in force.
    float lightning[9] = {};
    if (colourMode != 0) {
        const float values[9] = {trf.v2, trf.v4, trf.v6, trf.gxR, trf.gx, trf.gxB, trf.gyR, trf.gy, trf.gyB};
        std::copy_n(values, 9, lightning);
    }
    layer.SetUniform("lightning", lightning, false);
}
