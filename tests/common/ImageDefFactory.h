#pragma once
// Picture descriptions and cameras made from values, without files, for tests
// of everything that reads a panorama's pictures.
//
//   auto pic = VoxTest::makeImageDef({"a.jpg", 4000, 3000});
//   Camera cam = VoxTest::makeCamera(4000, 3000, 60.0 * M_PI / 180, yaw, 0, 0);
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZMath/Rotation.h"

#include <QSharedPointer>
#include <QString>
#include <cmath>

namespace VoxTest {

struct ImageDefValues
{
    QString path = QStringLiteral("/pictures/picture.jpg");
    int width = 4000;
    int height = 3000;
    int bitsPerComponent = 8;
    int components = 3;
    int lensModel = 0;         // 0 standard, 1 fisheye, 2 equirectangular
    double focal35mm = 0.0;    // 0: no EXIF focal length
    double speed = 0.0;        // exposure time, s
    double aperture = 0.0;     // f-number
    float exposureBias = 0.0f; // EV
    double fisheyeRadius = 0.0;
};

// A description that is not registered in the picture registry.
inline QSharedPointer<ImageDef> makeImageDef(const ImageDefValues &v)
{
    QSharedPointer<ImageDef> def(new ImageDef);
    def->path = v.path;
    def->width = v.width;
    def->height = v.height;
    def->bitsPerComponent = v.bitsPerComponent;
    def->components = v.components;
    def->lensModel = v.lensModel;
    def->isHdr = v.bitsPerComponent == 32;
    def->exif.focal35mm = v.focal35mm;
    def->exif.speed = v.speed;
    def->exif.aperture = v.aperture;
    def->exif.exposureBias = v.exposureBias;
    def->hasExif = v.focal35mm > 0.0;
    def->fisheyeRadius = v.fisheyeRadius;
    return def;
}

// A rectilinear camera for a width x height picture with the given
// horizontal field of view (radians) and orientation (radians), centred, no
// distortion, ready for mapping.
inline Camera makeCamera(int width, int height, double hfov, double yaw, double pitch, double roll)
{
    Camera c;
    c.lens = LensModel_standard;
    c.cx = width / 2.0;
    c.cy = height / 2.0;
    c.radius = std::sqrt(double(width) * width + double(height) * height) / 2.0;
    c.f = (width / 2.0) / std::tan(hfov / 2.0);
    c.rotation = RotationFromYawPitchRoll(yaw, pitch, roll);
    c.Update(0);
    return c;
}

} // namespace VoxTest
