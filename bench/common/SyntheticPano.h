#pragma once
// A synthetic panorama definition for the benchmarks: `n` pictures of 200 x
// 150 pixels (PNG, written once per run into the scratch folder) on rows
// around the horizon of an equirectangular plane, all in one blended layer.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "common/BenchSupport.h"

#include <cmath>

namespace VoxBench {

constexpr int SyntheticW = 200, SyntheticH = 150;

// Pictures `first` .. `first + n - 1` of the set "c".
inline PanoDef *makeSyntheticPano(int n, int first = 0)
{
    constexpr double deg = M_PI / 180.0;
    writeSyntheticPictures(QStringLiteral("c"), first + n, SyntheticW, SyntheticH);
    auto *def = new PanoDef(0);
    const int rows = n <= 100 ? 5 : 10;
    const int perRow = std::max(1, n / rows);
    const double hfov = 360.0 / perRow * 1.4;
    for (int i = 0; i < n; ++i) {
        QSharedPointer<ImageDef> img(new ImageDef);
        img->path = syntheticPicturePath(QStringLiteral("c"), first + i);
        img->width = SyntheticW;
        img->height = SyntheticH;
        img->bitsPerComponent = 8;
        img->components = 3;
        def->images.append(img);
        const int row = i / perRow, col = i % perRow;
        const double yaw = -180.0 + (col + 0.5) * 360.0 / perRow;
        const double pitch = (row - (rows - 1) / 2.0) * (hfov * 0.5);
        Camera c;
        c.lens = LensModel_standard;
        c.cx = SyntheticW / 2.0;
        c.cy = SyntheticH / 2.0;
        c.radius = std::hypot(SyntheticW, SyntheticH) / 2.0;
        c.f = (SyntheticW / 2.0) / std::tan(hfov / 2 * deg);
        c.rotation = RotationFromYawPitchRoll(yaw * deg, pitch * deg, 0);
        c.Update(0);
        def->cameras.append(c);
        def->colorTrfs.append(ColorTrf());
    }
    def->layers.resize(1);
    for (int i = 0; i < n; ++i)
        def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    def->maxWidth = int(360.0 / hfov * SyntheticW);
    def->maxHeight = def->maxWidth / 2;
    def->projection = 0;
    def->fitMode() = 0;
    def->layer_groupMode = 0;
    def->projectFile = scratchPath(QStringLiteral("bench.pano"));
    return def;
}

} // namespace VoxBench
