#pragma once
// A synthetic panorama definition for the benchmarks: `n` pictures of 200 x
// 150 pixels (or of another size) (PNG, written once per run into the scratch folder) on rows
// around the horizon of an equirectangular plane, all in one blended layer.
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "common/BenchSupport.h"

#include <cmath>

namespace VoxBench {

constexpr int SyntheticW = 200, SyntheticH = 150;

// Pictures `first` .. `first + n - 1` of the set "c" (of "c<width>x<height>_"
// for pictures of another size).
inline PanoDef *makeSyntheticPano(int n, int first = 0, int width = SyntheticW, int height = SyntheticH)
{
    constexpr double deg = M_PI / 180.0;
    const QString set = width == SyntheticW && height == SyntheticH
        ? QStringLiteral("c")
        : QStringLiteral("c%1x%2_").arg(width).arg(height);
    writeSyntheticPictures(set, first + n, width, height);
    auto *def = new PanoDef(0);
    const int rows = n <= 100 ? 5 : 10;
    const int perRow = std::max(1, n / rows);
    const double hfov = 360.0 / perRow * 1.4;
    for (int i = 0; i < n; ++i) {
        QSharedPointer<ImageDef> img(new ImageDef);
        img->path = syntheticPicturePath(set, first + i);
        img->width = width;
        img->height = height;
        img->bitsPerComponent = 8;
        img->components = 3;
        def->images.append(img);
        const int row = i / perRow, col = i % perRow;
        const double yaw = -180.0 + (col + 0.5) * 360.0 / perRow;
        const double pitch = (row - (rows - 1) / 2.0) * (hfov * 0.5);
        Camera c;
        c.lens = LensModel_standard;
        c.cx = width / 2.0;
        c.cy = height / 2.0;
        c.radius = std::hypot(width, height) / 2.0;
        c.f = (width / 2.0) / std::tan(hfov / 2 * deg);
        c.rotation = RotationFromYawPitchRoll(yaw * deg, pitch * deg, 0);
        c.Update(0);
        def->cameras.append(c);
        def->colorTrfs.append(ColorTrf());
    }
    def->layers.resize(1);
    for (int i = 0; i < n; ++i)
        def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    def->maxWidth = int(360.0 / hfov * width);
    def->maxHeight = def->maxWidth / 2;
    def->projection = 0;
    def->fitMode() = 0;
    def->layer_groupMode = 0;
    def->projectFile = scratchPath(QStringLiteral("bench.pano"));
    return def;
}

} // namespace VoxBench
