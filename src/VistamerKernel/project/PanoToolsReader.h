#pragma once
// PanoToolsReader: reads a Panorama Tools script (its "i ", "#-imgfile ",
// "o " and "c " lines) into the pictures it names, one parameter record per
// picture and one link per ordered picture pair with control points. It
// opens no picture and builds no panorama.
//
// Scripts come from outside: picture numbers and "v=k" references outside
// the script's records are dropped, never followed. No message box: an
// unsupported script gives false and the reason in lastError(), since the
// reader also runs on worker threads.
#include "VistamerKernel/project/LegacyProject.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <vector>

struct PanoToolsImage
{
    QString path;  // absolute path of the picture file
    int width = 0; // as the script states it (-1 when an image-file line omits it)
    int height = 0;
};

struct PanoToolsParams
{
    float yaw = 0, pitch = 0, roll = 0; // degrees
    float a = 0, b = 0, c = 0;          // lens distortion
    float d = 0, e = 0;                 // lens centre shift, pixels
    float g = 0, t = 0;                 // shear
    float v = 0;                        // horizontal field of view, degrees
    int lensType = 0; // 0 rectilinear, 1 panoramic, 2 circular fisheye, 3 full-frame fisheye, 4 equirectangular
    float cropRadius = 0, cropCenterX = 0, cropCenterY = 0;
};

struct PanoToolsPoint
{
    int firstImage = 0, secondImage = 0;
    float x = 0, y = 0, X = 0, Y = 0;
};

class PanoToolsReader : public QObject
{
    Q_OBJECT
public:
    PanoToolsReader();
    ~PanoToolsReader() override;

    // Reads the whole script; true when it opened and named at least one
    // picture. False when it cannot be opened, or names no picture
    // ("The format of this file is not supported." in lastError()).
    bool Read(const QString &path);
    void Clear();
    QString lastError() const { return m_error; }

    QVector<PanoToolsImage> images;
    QVector<PanoToolsParams> params;
    std::vector<LegacyMatchEntry> matches;
    QString fileName;
    int renumbered = 0;

private:
    void ParseImageLine(const QString &line);
    void ParseImgFileLine(const QString &line);
    void ParseOptimizedImageLine(const QString &line);
    void ParseControlPointLine(const QString &line);
    void ParseParams(const QStringList &tokens, bool imageLine);
    QString ScriptFolder() const;
    QString Resolve(const QString &name) const;

    int m_n = 0;                                           // size of the point table
    std::vector<std::vector<PanoToolsPoint>> m_pointTable; // cell (i, j) at i * n + j
    QString m_error;
};
