#pragma once
// The ".pano" project in its XML form (root "pano", file model "2.0"): the
// body writer, the project save, and the readers of the whole document and
// of its parts.
//
// Numbers are written in the C locale: integers in decimal, flags as 0 and 1,
// reals with 6 significant digits in the shorter of fixed and exponent
// notation. Readers never raise: a missing element reads as empty, a missing
// attribute keeps the field (reals rounded to 6 digits), a text that is not a
// number reads as 0. Indices from the file are checked against the
// definition: entries that name a picture outside it are dropped.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Camera;
class ColorHistogram;
class ColorTrf;
class PanoDef;
class QDomElement;
class QXmlStreamWriter;
class ZProjection;
struct MaskData;

// A real number as the project file writes it (printf "%g").
QString ProjectNumber(double value);
// The parameters of a projection (none without one).
QVector<double> ProjectionParameters(const ZProjection *projection);

// Writes the body of the document into `xml`, whose current element is the
// root "pano". `projectFolder` is the folder of the project file, against
// which picture paths are made relative when the definition asks for it.
void writeProjectXml(QXmlStreamWriter &xml, const QString &projectFolder, const PanoDef &def);

// Saves the definition as an XML project: PanoDef::SaveProject in the XML
// form.
bool SaveProject(PanoDef &def, const QString &path, QString *error = nullptr);

// ---- Readers ----
// Reads the whole document into `def`, which holds one picture description
// per "image" element. `projectFolder` is the folder of the project file.
void readProjectXml(const QDomElement &root, const QString &projectFolder, PanoDef &def);
// Drops the layer entries, stack members and mask points that name no
// picture of `def` (both project forms read through it).
void DropUnknownPictureIndices(PanoDef &def);
void readCameraXml(const QDomElement &camera, Camera &cam);
void readColorXml(const QDomElement &color, ColorTrf &trf);
void readColorHistoXml(const QDomElement &histo, ColorHistogram &h);
void readProjectionXml(const QDomElement &projection, std::unique_ptr<ZProjection> &holder, double &xnMin, double &xnMax, double &ynMin,
                       double &ynMax);
// Replaces `stacks` by the document's stacks (indices as stored).
void readStacksXml(const QDomElement &root, QVector<QVector<int>> &stacks);
void readMaskXml(const QDomElement &mask, QVector<MaskData> &points);
// Appends the stored "filename" of every picture, unresolved.
void readPictureFilesXml(const QDomElement &root, QStringList &files);
// Appends the ("image1", "image2") pair of every match.
void readMatchPairsXml(const QDomElement &root, QList<QPair<int, int>> &pairs);
