#pragma once
// What every project reader must leave behind after a successful read: each
// stored index (layer entry, stack member, mask point, link) names a picture
// of the definition, and a link joins two different pictures; and what every
// project the factory opens holds: a crop inside the plane, finite cameras and
// projection parameters, and output and preview sizes that are neither
// negative nor beyond what a render makes. Shared by the fuzz targets and the
// project tests.
#include "FuzzSupport.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/ProjectValueChecks.h"
#include "ZTools/ZException.h"
#include "ZMath/projections/ZProjection.h"

#include <QImage>
#include <QStringList>

#include <cmath>
#include <memory>
#include <string>

namespace VoxFuzz {

inline bool indicesNamePictures(const PanoDef &def)
{
    const int n = def.images.size();
    const auto known = [n](int index) { return index >= 0 && index < n; };
    for (const BlendedLayerDef &layer : def.layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (!known(entry.index))
                return false;
    for (const QVector<int> &stack : def.stacks)
        for (int member : stack)
            if (!known(member))
                return false;
    for (const MaskData &point : def.mask)
        if (!known(point.image))
            return false;
    for (const auto &pair : def.nbPoints.Pairs())
        if (!known(pair.first) || !known(pair.second) || pair.first == pair.second)
            return false;
    return true;
}

// The first invariant an opened definition breaks, in words; empty when it
// holds them all.
inline std::string unsoundOpened(const PanoDef &d)
{
    const auto inPlane = [](double low, double high) {
        return std::isfinite(low) && std::isfinite(high) && low >= 0.0 && high <= 1.0 && low < high;
    };
    if (!inPlane(d.x_nMin, d.x_nMax) || !inPlane(d.y_nMin, d.y_nMax))
        return "crop " + std::to_string(d.x_nMin) + " " + std::to_string(d.x_nMax) + " " + std::to_string(d.y_nMin)
            + " " + std::to_string(d.y_nMax);
    const int limit = ProjectValueChecks::kMaxOutputSide;
    if (d.panoWidth < 0 || d.panoHeight < 0 || d.panoWidth > limit || d.panoHeight > limit)
        return "output " + std::to_string(d.panoWidth) + " x " + std::to_string(d.panoHeight);
    if (!d.projectionObject)
        return "no projection";
    int w = -1, h = -1;
    d.GetPreviewSize(400, w, h);
    if (w < 0 || h < 0 || w > 400 || h > 400)
        return "preview " + std::to_string(w) + " x " + std::to_string(h);
    for (const Camera &c : d.cameras)
        for (double v : {c.f, c.k1, c.k2, c.k3, c.offset_x, c.offset_y, c.fisheye_radius})
            if (!std::isfinite(v))
                return "camera value " + std::to_string(v);
    for (double v : d.projectionObject->Parameters())
        if (!std::isfinite(v))
            return "projection parameter " + std::to_string(v);
    return std::string();
}

// Two small pictures in `folder` for the factory to open (written once per
// process); empty when they cannot be written.
inline QStringList writePictures(const QString &folder)
{
    QStringList paths;
    for (int k = 0; k < 2; ++k) {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(qRgb(40 * k, 100, 200));
        paths << folder + QStringLiteral("/vox-fuzz-picture-%1.png").arg(k);
        if (!picture.save(paths.last()))
            return QStringList();
    }
    return paths;
}

// The input opened as a project file by the factory over `pictures`; null
// when it is refused (or cannot be written).
inline std::unique_ptr<PanoDef> openAsProject(const uint8_t *data, size_t size, const QStringList &pictures)
{
    const std::string path = writeInput(data, size, ".pano");
    if (path.empty())
        return nullptr;
    PanoDefFactory factory;
    FactoryFromAppFile source(QString::fromStdString(path), pictures, false, 0);
    PanoDef *built = nullptr;
    try {
        if (!factory.CreatePanoDef(&source, built))
            return nullptr;
    } catch (const ZException &) {
        return nullptr;
    }
    return std::unique_ptr<PanoDef>(built);
}

} // namespace VoxFuzz
