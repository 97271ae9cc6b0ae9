#pragma once
// Small definitions for the panorama-definition tests: pictures in a row of
// yaw angles with their cameras, and control-point records from values.
#include "VistamerKernel/panodef/PanoDef.h"
#include "common/ImageDefFactory.h"

#include <vector>

namespace VoxTest {

// Sets the process-wide panorama defaults for one scope and restores them after it.
class WithDefaults
{
public:
    explicit WithDefaults(PanoDatas *d) : m_saved(defaultPanoDatas) { defaultPanoDatas = d; }
    ~WithDefaults() { defaultPanoDatas = m_saved; }

private:
    PanoDatas *m_saved;
};

// Appends a picture of width x height with a camera of field of view hfov at
// the given yaw (radians), a colour record, and returns its index.
inline int addPicture(PanoDef &pd, int width, int height, double hfov, double yaw, double pitch = 0.0, int bits = 8)
{
    ImageDefValues v;
    v.path = QStringLiteral("/pictures/p%1.jpg").arg(pd.images.size());
    v.width = width;
    v.height = height;
    v.bitsPerComponent = bits;
    pd.images.append(makeImageDef(v));
    pd.cameras.append(makeCamera(width, height, hfov, yaw, pitch, 0.0));
    pd.colorTrfs.append(ColorTrf());
    return pd.images.size() - 1;
}

// A record with n points; point k is (y, x) = (10 k + 1, 10 k + 2) in the
// first picture and (10 k + 3, 10 k + 4) in the second, score 0.5 + k.
inline CMatch2D makePoints(int n)
{
    CMatch2D r(n);
    for (int k = 0; k < n; ++k) {
        *r.points1.At(0, k) = 10 * k + 1;
        *r.points1.At(1, k) = 10 * k + 2;
        *r.points2.At(0, k) = 10 * k + 3;
        *r.points2.At(1, k) = 10 * k + 4;
        *r.scores.Data(k) = 0.5 + k;
        *r.allRMS.Data(k) = 0.25 * k;
    }
    r.initialNbPoints = n;
    return r;
}

} // namespace VoxTest
