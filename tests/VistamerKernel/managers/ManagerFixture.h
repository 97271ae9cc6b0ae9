#pragma once
// The common ground of the managers' tests: the test's own kernel defaults
// and picture cache, a scratch folder, and small JPEG pictures whose EXIF
// block (capture time, 35 mm focal length, orientation, camera) is written
// with Exiv2.
#include "../kernel/CacheDefaults.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

struct PictureExif
{
    bool exif = true;      // false: no EXIF block at all
    qint64 time = 0;       // seconds after 2020-01-01 00:00:00
    int focal35mm = 28;
    int orientation = 1;
    const char *make = "Vox";
    const char *model = "One";
};

// Delivers events until `condition` holds or the generous bound has passed.
template <typename F> bool eventually(F condition, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return condition();
}

struct ManagerFixture : CacheDefaults
{
    void SetUp() override
    {
        CacheDefaults::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        made.clear();
        CacheDefaults::TearDown();
    }

    // A width x height JPEG at `relative` in the scratch folder; its path.
    QString jpeg(const QString &relative, const PictureExif &e = {}, int width = 24, int height = 16,
                 QImage::Format format = QImage::Format_RGB32)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage img(width, height, format);
        img.fill(QColor(90, 120, 150));
        EXPECT_TRUE(img.save(path, "JPEG")) << path.toStdString();
        if (!e.exif)
            return path;
        Exiv2::ExifData exif;
        const QDateTime when = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(e.time);
        exif["Exif.Photo.DateTimeOriginal"] = when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(e.focal35mm);
        exif["Exif.Image.Orientation"] = uint16_t(e.orientation);
        exif["Exif.Image.Make"] = std::string(e.make);
        exif["Exif.Image.Model"] = std::string(e.model);
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->setExifData(exif);
        image->writeMetadata();
        return path;
    }

    // Keeps group definitions announced during a test until its end.
    void keep(GroupDef *gd) { made.emplace_back(gd); }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<GroupDef>> made;
};
