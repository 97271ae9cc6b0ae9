#pragma once
// The built-in tables that complete what a picture's EXIF leaves out:
// CameraProperties ("Data:cameras.txt") gives a camera's sensor scale (crop
// factor) by maker and model. One process-wide instance, loaded on first use,
// never changed afterwards; lookups read it without a lock.
//
// File format (UTF-8 text, LF or CR LF): everything from '#' on is a comment;
// empty lines are skipped; the rest is split at ';' (no trimming) and a line
// of exactly three parts "brand;model;scale" with a decimal scale ('.' as the
// decimal point, blanks around it allowed) is a row. Other lines are skipped.
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

class CameraProperties : public QObject
{
    Q_OBJECT
public:
    struct CameraProperty
    {
        QString brand;            // maker name as written in the table
        QString model;            // model text as written in the table
        float sensorScale = 1.0f; // diagonal of 36 x 24 mm / diagonal of the sensor
    };

    CameraProperties() = default;
    // The process-wide table.
    static CameraProperties &instance();

    // Loads "Data:cameras.txt" once; a file that cannot be opened leaves the
    // table empty for good (and logs "Can't open %1").
    void Load() { Load(QStringLiteral("Data:cameras.txt")); }
    void Load(const QString &fileName);
    // Sensor scale of the first row whose brand occurs in `maker` and whose
    // model occurs in `model` (case ignored); -1.0 when none. Loads the table.
    float GetSensorScale(const QString &maker, const QString &model);
    // The rows in table order (empty before loading).
    const QList<CameraProperty> &Rows() const { return rows; }

    // One table line as a row; false when the line gives none.
    static bool ParseLine(const QString &line, CameraProperty &row);

private:
    std::atomic<bool> loaded{false};
    QMutex mutex;
    QList<CameraProperty> rows;
};

Q_DECLARE_METATYPE(CameraProperties::CameraProperty)
