#pragma once
// Project sources that describe a panorama by its pictures and their
// positions rather than by a project file: a regular grid of pictures, and
// a ".panocfg" picture list (one "yaw pitch file" line per picture, "focal",
// "k1" and "k2" value lines, "#" comments).
#include "VistamerKernel/project/FactoryFrom.h"

#include <QPair>
#include <QPointer>
#include <QVector>

class ImageDef;

class FactoryFromPrePos : public FactoryFrom
{
public:
    FactoryFromPrePos();
    ~FactoryFromPrePos() override;
    int GetType() const override { return PrePos; }

    int columns = 1;
    int rows = 1;
    float horizontalStep = 1.0f; // degrees between neighbouring columns
    float verticalStep = 1.0f;   // degrees between neighbouring rows
    // Row by row: column i of row j is entry i + j * columns.
    QVector<QPointer<ImageDef>> pictures;
};

class FactoryFromConfigFile : public FactoryFrom
{
public:
    FactoryFromConfigFile(const QString &path, const QStringList &picturePaths);
    ~FactoryFromConfigFile() override;
    int GetType() const override { return ConfigFile; }

    // Reads the file again for the positions and lens values; true when
    // every picture line has angles that parse.
    bool readConfigValues();

    QString path;
    QStringList picturePaths;
    QVector<QPair<double, double>> positions; // yaw, pitch in radians
    bool focalGiven = false;
    float focal = 50.0f;
    bool distortionGiven = false;
    float k1 = 0.0f;
    float k2 = 0.0f;
};

// The full paths of the pictures of a ".panocfg" file, in file order.
// Throws ZException when the file cannot be opened.
QStringList readConfigPictureList(const QString &path);
