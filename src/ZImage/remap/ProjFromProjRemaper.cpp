/*
 * Chains two projections: the destination's inverse yields a direction, the rotation turns it, and
 * the source's forward projection yields the sampling position. The quaternion becomes a matrix
 * once, in the constructor, so changing orientation afterwards does not affect Map.
 */
#include "ZImage/remap/ProjFromProjRemaper.h"

#include "ZMath/projections/ZProjection.h"

using namespace RemapSphere;

// The in values belong to the destination's plane, the out values to the source's.
ProjFromProjRemaper::ProjFromProjRemaper(const ZProjection *source, const ZProjection *destination,
                                         const RemapQuaternion &q, double inOffsetX_, double inOffsetY_,
                                         double inScaleX_, double inScaleY_, double outOffsetX_, double outOffsetY_,
                                         double outScaleX_, double outScaleY_)
    : outOffsetX(outOffsetX_), outOffsetY(outOffsetY_), outScaleX(outScaleX_), outScaleY(outScaleY_),
      sourceProjection(source), orientation(q), destinationProjection(destination), inOffsetX(inOffsetX_),
      inOffsetY(inOffsetY_), inScaleX(inScaleX_), inScaleY(inScaleY_)
{
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    // Holds only for a unit quaternion; w = 1 with x = y = z = 0 gives the identity.
    m_rotation = Rotation{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y,
                           2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x,
                           2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
}

void ProjFromProjRemaper::Map(double &x, double &y) const
{
    const double u = x * inScaleX + inOffsetX;
    const double v = y * inScaleY + inOffsetY;
    double lambda, phi;
    destinationProjection->XYnToThetaPhi(u, v, &lambda, &phi);
    // No direction there: sampling the source at the position that an
    // out-of-zone marker happens to project to would paint a wrong pixel.
    if (!(lambda <= 10.0)) {
        // A longitude that is not a number also ends here, and ZICRemap leaves pixels mapped
        // outside 0 .. 1 unwritten.
        x = y = -1.0;
        return;
    }
    double d[3], e[3], l, p;
    Direction(lambda, phi, d);
    Turn(m_rotation, d, e);
    Angles(e, l, p);
    double U, V;
    sourceProjection->ThetaPhiToXYn(l, p, &U, &V);
    // With outOffsetX 0.25 and outScaleX 0.5, U = 0.5 gives x = 0.5.
    x = (U - outOffsetX) / outScaleX;
    y = (V - outOffsetY) / outScaleY;
}
