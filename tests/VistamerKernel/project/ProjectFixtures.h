#pragma once
// Small projects and file helpers shared by the project file tests.
#include "VistamerKernel/kernel/ExifJpeg.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "common/ImageDefFactory.h"
#include "ZMath/Rotation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QString golden(const char *name)
{
    return QStringLiteral(VOX_SOURCE_DIR "/tests/VistamerKernel/project/data/") + QLatin1String(name);
}

// A small project: two pictures in the folder `pictures`, one link of two
// points, a stack, a mask point, a layer, a 2 x 1 thumbnail.
inline std::unique_ptr<PanoDef> smallProject(const QString &pictures)
{
    auto d = std::make_unique<PanoDef>(-1);
    d->panoID = 7;
    d->render_filenameTpl = "pano & <friends>";
    d->project_UseRelativePath = 1;
    for (int k = 0; k < 2; ++k) {
        VoxTest::ImageDefValues v;
        v.path = pictures + QStringLiteral("/IMG_%1.jpg").arg(k);
        v.focal35mm = 28;
        v.speed = 0.004;
        v.aperture = 8;
        d->images.append(VoxTest::makeImageDef(v));
        d->cameras.append(VoxTest::makeCamera(4000, 3000, 1.0, 0.5 * k, 0.125, 0));
        d->colorTrfs.append(ColorTrf());
    }
    d->cameras[1].hasHomography = true;
    d->cameras[1].homography = RotationFromYawPitchRoll(0.25, 0, 0);
    CMatch2D points(2);
    for (int k = 0; k < 2; ++k) {
        *points.points1.At(0, k) = 100.5 + k;
        *points.points1.At(1, k) = 200.25 + k;
        *points.points2.At(0, k) = 300 + k;
        *points.points2.At(1, k) = 0.0001 * (k + 1);
    }
    points.initialNbPoints = 9;
    points.rms = 1.5;
    d->matches.Insert(0, 1, points);
    d->nbPoints.Set(0, 1, 2);
    d->stacks = {{0, 1}, {}};
    d->mask = {MaskData(1, 12.5, 13, MaskData::Remove)};
    BlendedLayerDef layer;
    layer.name = "Layer \"A\"";
    layer.images = {BlendedLayerImage(0, 1, 0, 1), BlendedLayerImage(1, 0, 1, 1)};
    d->layers = {layer};
    d->totalRMS = 0.123456789;
    d->thumbnail = QImage(2, 1, QImage::Format_ARGB32);
    d->thumbnail.setPixel(0, 0, 0xff102030u);
    d->thumbnail.setPixel(1, 0, 0x0000000au);
    return d;
}

// The loader's part: the definition holds the pictures before the reader runs.
inline void sharePictures(const PanoDef &from, PanoDef &to)
{
    for (const QSharedPointer<ImageDef> &p : from.images)
        to.images.append(p);
}

// Two real pictures in the folder "real" of `dir` and the small project
// over them saved at `project`; returns the picture paths.
inline QStringList savedProjectWithPictures(const QTemporaryDir &dir, const QString &project)
{
    auto d = smallProject(dir.filePath("real"));
    QStringList paths;
    for (int k = 0; k < 2; ++k) {
        paths << dir.filePath(QStringLiteral("real/IMG_%1.jpg").arg(k));
        QDir().mkpath(dir.filePath("real"));
        EXPECT_TRUE(writeExifJpeg(paths.last(), "2021:06:01 10:00:00", 35));
    }
    EXPECT_TRUE(SaveProject(*d, project));
    return paths;
}

} // namespace
