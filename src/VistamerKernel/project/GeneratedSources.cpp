/*
 * Reads picture lists with angles and lens values from a text file, and builds a panorama
 * definition from a regular grid of pictures already in memory. The text file is parsed twice with
 * the same line splitter: readConfigPictureList collects the paths, and readConfigValues later
 * collects angles and lens values and compares the number of positions with the paths its object
 * was given. CreateGeneratedPanoDef serves the grid source alone and computes each rotation from
 * the column and row. Angles are degrees in both sources and become radians here.
 */
#include "VistamerKernel/project/GeneratedSources.h"
#include "ZTools/QtContainerCopy.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

constexpr double kPi = 3.141592653589793;

// The fields of one line: comment removed, split at runs of "=" and blanks,
// empty fields kept; none for a line empty after the comment.
QStringList fieldsOf(QString line)
{
    // Cutting comes before splitting, so words in a comment never count as fields. The callers
    // tell lines apart by field count alone: "10 -5 a.jpg" gives three, "focal = 35" gives two
    // because the blanks and the sign form one separator.
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        line.truncate(hash);
    if (line.isEmpty())
        return {};
    static const QRegularExpression separators(QStringLiteral("[=\\s]+"));
    return line.split(separators);
}

QString notFound(const QString &path)
{
    return QCoreApplication::translate("FactoryFromAppFile", "Could not open the file %1. The file was not found.")
        .arg(path);
}

} // namespace

FactoryFromPrePos::FactoryFromPrePos() = default;
FactoryFromPrePos::~FactoryFromPrePos() = default;

FactoryFromConfigFile::FactoryFromConfigFile(const QString &file, const QStringList &pictures)
    : path(file), picturePaths(pictures)
{
}
FactoryFromConfigFile::~FactoryFromConfigFile() = default;

QStringList readConfigPictureList(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw ZException(notFound(path), ZLOC("PanoDefFactoryConfigFile", 1));
    const QString folder = QFileInfo(path).absolutePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZException(QStringLiteral("Could not open the file %1.").arg(path), ZLOC("PanoDefFactoryConfigFile", 2));
    QTextStream in(&file);
    // The text is read as UTF-8 unless a byte order mark at its start shows UTF-16 or UTF-32.
    in.setCodec("UTF-8");
    in.setAutoDetectUnicode(true);
    QStringList pictures;
    while (!in.atEnd()) {
        const QStringList fields = fieldsOf(in.readLine());
        // The two angles are not checked here. A line whose angles do not parse still adds a
        // picture, and readConfigValues then ends with fewer positions than pictures.
        if (fields.size() == 3)
            pictures.append(folder + QDir::separator() + fields[2]);
    }
    return pictures;
}

// Positions are appended without clearing the list, so call this once per object. Entry i belongs
// to picture i only when the result is true and picturePaths came from readConfigPictureList on
// the same unchanged file.
bool FactoryFromConfigFile::readConfigValues()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZException(notFound(path), ZLOC("PanoDefFactoryConfigFile", 3));
    QTextStream in(&file);
    in.setCodec("UTF-8");
    in.setAutoDetectUnicode(true);
    while (!in.atEnd()) {
        const QStringList fields = fieldsOf(in.readLine());
        if (fields.size() == 3) {
            bool yawOk = false, pitchOk = false;
            const float yaw = fields[0].toFloat(&yawOk);
            const float pitch = fields[1].toFloat(&pitchOk);
            if (yawOk && pitchOk)
                positions.append(qMakePair(double(yaw) * kPi / 180.0, double(pitch) * kPi / 180.0));
        } else if (fields.size() == 2) {
            bool ok = false;
            const float value = fields[1].toFloat(&ok);
            // A value that is not a number leaves the default and its given flag untouched.
            if (!ok)
                continue;
            const QString key = fields[0].toLower();
            // Keys match in any letter case, and the last of several lines with the same key wins.
            // Either k1 or k2 alone sets distortionGiven; the other keeps its value.
            if (key == QLatin1String("focal")) {
                focal = value;
                focalGiven = true;
            } else if (key == QLatin1String("k1")) {
                k1 = value;
                distortionGiven = true;
            } else if (key == QLatin1String("k2")) {
                k2 = value;
                distortionGiven = true;
            }
        }
    }
    return positions.size() == picturePaths.size();
}

// On success the caller owns def; on each false return def is null. The abort flag is cleared on
// entry and tested once, just before the result is handed over.
VOX_QT_CONTAINER_COPY_BEGIN
bool PanoDefFactory::CreateGeneratedPanoDef(FactoryFromPrePos *source, PanoDef *&def)
{
    def = nullptr;
    m_abort = false;
    if (!source)
        return false;
    auto d = std::make_unique<PanoDef>(-1);
    d->dirty = true;
    d->panoID = -1;
    const int n = source->pictures.size();
    for (int i = 0; i < n; ++i) {
        ImageDef *picture = source->pictures[i].data();
        // A picture that is gone cannot be described: refuse the grid.
        if (!picture) {
            setError(tr("A picture of the generated panorama is no longer available."));
            return false;
        }
        // The empty deleter keeps the shared pointer from deleting a picture it does not own, so
        // the pictures must outlive the definition.
        d->images.append(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}));
    }
    d->cameras.resize(n);
    d->colorTrfs.resize(n);
    // One layer that renders every picture, one stack per picture and no
    // regrouping, so the panorama can be rendered as generated. The entries'
    // output flag is 1 on purpose: with 0 the final render would leave every
    // picture of the generated panorama out.
    BlendedLayerDef layer;
    for (int i = 0; i < n; ++i)
        layer.images.append(BlendedLayerImage(i, 1, 1, 1));
    d->layers = {layer};
    d->layer_groupMode = 0;
    d->stacks.clear();
    for (int i = 0; i < n; ++i)
        d->stacks.append(QVector<int>{i});
    d->InitCameras();
    d->UpdateExifExposures();
    const int columns = source->columns, rows = source->rows;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            // The product is taken in 64 bits so that large grid sizes cannot overflow an int.
            // With 4 columns, column 1 of row 2 is picture 9.
            const qint64 index = qint64(i) + qint64(j) * qint64(columns);
            if (index < 0 || index >= d->cameras.size())
                continue; // grid cells without a picture
            // Column columns / 2 lies at yaw 0: 4 columns 30 degrees apart get -60, -30, 0 and 30.
            // Pitch falls as the row number grows: 2 rows 20 degrees apart get 20 and 0.
            const float yawDeg = (float(i) - float(columns) * 0.5f) * source->horizontalStep;
            const float pitchDeg = (float(rows) * 0.5f - float(j)) * source->verticalStep;
            const float yaw = static_cast<float>(double(yawDeg) * kPi / 180.0);
            const float pitch = static_cast<float>(double(pitchDeg) * kPi / 180.0);
            d->cameras[int(index)].rotation = RotationFromYawPitchRoll(yaw, pitch, 0.0);
        }
    }
    d->projectFile = QStringLiteral("Generated");
    if (m_abort)
        return false;
    def = d.release();
    return true;
}
VOX_QT_CONTAINER_COPY_END
