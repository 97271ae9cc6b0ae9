#include "VistamerKernel/project/PanoDefFactory.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/LegacyProject.h"
#include "VistamerKernel/project/ProjectValueChecks.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

namespace {

// The first camera value of the project that no picture can be rendered
// with, as "name = value" and the picture it belongs to; false when all are
// usable. A focal value must be a positive number, every other lens and
// orientation value a finite one.
bool unusableCameraValue(const PanoDef &def, QString &what, QString &picture)
{
    struct Value
    {
        const char *name;
        double value;
        bool positive;
    };
    for (int i = 0; i < def.cameras.size(); ++i) {
        const Camera &c = def.cameras[i];
        QVector<Value> values = {{"f", c.f, true},
                                 {"k1", c.k1, false},
                                 {"k2", c.k2, false},
                                 {"k3", c.k3, false},
                                 {"offset_x", c.offset_x, false},
                                 {"offset_y", c.offset_y, false},
                                 {"fisheye_radius", c.fisheye_radius, false}};
        for (const DenseMatrix *m : {&c.rotation, c.hasHomography ? &c.homography : nullptr})
            for (int k = 0; m && k < m->Rows() * m->Cols(); ++k)
                values.append({m == &c.rotation ? "rotation" : "H", m->Value(k), false});
        for (const Value &v : values) {
            if (std::isfinite(v.value) && (!v.positive || v.value > 0.0))
                continue;
            what = QStringLiteral("%1 = %2").arg(QLatin1String(v.name), QString::number(v.value));
            picture = i < def.images.size() && def.images[i] ? def.images[i]->path : QString::number(i);
            return true;
        }
    }
    return false;
}

// The line and column just past the last character of a file's text.
void endOfText(const QByteArray &bytes, int &line, int &column)
{
    const QString text = QString::fromUtf8(bytes);
    line = text.count(QLatin1Char('\n')) + 1;
    column = text.size() - (text.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
}

// The tag-text document of a file's bytes (empty when it does not parse).
QDomDocument tagTextDocument(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readLegacyDocument(buffer);
}

// Where a tag-text project stops being readable. Its text is read wrapped in
// one root element (two lines put before it); false when it reads whole.
// Otherwise the parser's reason, or "cut short" when the fault lies at the
// end of the file, with the line and column in the file's own lines.
bool tagTextFault(const QByteArray &bytes, QString &reason, int &line, int &column)
{
    QXmlStreamReader xml(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pano>\n") + bytes
                         + QByteArrayLiteral("</Pano>\n"));
    while (!xml.atEnd())
        xml.readNext();
    if (!xml.hasError())
        return false;
    int endLine = 0, endColumn = 0;
    endOfText(bytes, endLine, endColumn);
    line = int(xml.lineNumber()) - 2;
    column = int(xml.columnNumber()) + 1;
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || line > endLine
        || (line == endLine && column >= endColumn)) {
        reason = PanoDefFactory::tr("the file is cut short");
        line = endLine;
        column = endColumn;
    } else {
        reason = xml.errorString();
    }
    return true;
}

} // namespace

PanoDefFactory::PanoDefFactory(QObject *parent) : QObject(parent) {}

PanoDefFactory::~PanoDefFactory() = default;

void PanoDefFactory::OnAbort() { m_abort = true; }

bool PanoDefFactory::CreatePanoDef(FactoryFromAppFile *source, PanoDef *&def)
{
    def = nullptr;
    m_abort = false;
    if (!source)
        return false;
    const QString path = source->projectPath;
    const int n = source->picturePaths.size();
    if (n < 2) {
        setError(fewPicturesReason(path));
        return false;
    }
    QFile file(path);
    const int form = sniffProjectFormat(file);
    QString tooDeep;
    if (!ZTools::xmlDepthWithin(file, ZTools::kMaxXmlDepth, &tooDeep)) {
        setError(tr("The project %1 cannot be read: %2").arg(path, tooDeep));
        return false;
    }
    // The panorama is the file's: one that names fewer than two pictures
    // itself (an empty file, one of neither form) holds none to build, whatever
    // pictures the caller brings.
    {
        QStringList stored, located;
        ReadProjectImages(path, stored, located);
        if (stored.size() < 2) {
            setError(fewPicturesReason(path));
            return false;
        }
    }
    if (form != 2) {
        const QByteArray bytes = file.readAll();
        file.close();
        LegacyProject project;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        readLegacyProject(project, buffer);
        const QDomDocument doc = tagTextDocument(bytes);
        if (ProjectValueChecks::tagTextIsCut(doc.documentElement(), true, bytes)) {
            setError(cutShortText(path, bytes));
            return false;
        }
        const int withoutCamera = ProjectValueChecks::tagTextPictureWithoutCamera(doc.documentElement());
        if (withoutCamera >= 0) {
            setError(tr("The project %1 cannot be read: the file has no Camera section for picture %2 (%3).")
                         .arg(path, QString::number(withoutCamera), source->picturePaths.value(withoutCamera)));
            return false;
        }
        const QString unsound = ProjectValueChecks::tagTextFault(doc.documentElement());
        if (!unsound.isEmpty()) {
            setError(valueFaultText(path, unsound));
            return false;
        }
        return CreateLegacyPanoDef(*source, project, def) && keepUsableCameras(def);
    }
    // A file that does not parse is refused rather than read as a project
    // that stores nothing (saving that would lose what the file still held).
    QDomDocument doc(QStringLiteral("pano"));
    QString reason;
    int line = 0, column = 0;
    if (!doc.setContent(&file, &reason, &line, &column)) {
        setError(parseErrorText(path, reason, line, column));
        return false;
    }
    file.close();
    const QString unsound = ProjectValueChecks::xmlFault(doc.documentElement());
    if (!unsound.isEmpty()) {
        setError(valueFaultText(path, unsound));
        return false;
    }

    emit ProgressNextStage(0, n + 2, path);
    auto built = std::make_unique<PanoDef>(-1);
    built->dirty = source->picturesChanged;
    built->colorEqualizationDirty = false;
    built->colorConstraintsDirty = true;
    built->autoFlags = 0;
    built->projectFile = path;
    emit ProgressStep();
    for (const QString &picturePath : source->picturePaths) {
        if (m_abort)
            return false;
        ImageDef *picture = nullptr;
        if (!ImageDef::Get(picturePath, picture, true) || !picture) {
            m_abort = true;
            setError(tr("The picture %1 of the project %2 cannot be read: %3.")
                         .arg(picturePath, path, PictureRefusalReason(picturePath)));
            return false;
        }
        built->images.append(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}));
        emit ProgressStep();
    }
    readProjectXml(doc.documentElement(), QFileInfo(path).absolutePath(), *built);
    built->UpdateColorTransforms();
    built->autoFlags = static_cast<uint32_t>(source->automationFlags);
    emit ProgressStep();
    def = built.release();
    return keepUsableCameras(def);
}

QString PanoDefFactory::parseErrorText(const QString &path, const QString &reason, int line, int column)
{
    return tr("The project %1 cannot be read: %2 (line %3, column %4).").arg(path, reason).arg(line).arg(column);
}

QString PanoDefFactory::valueFaultText(const QString &path, const QString &fault)
{
    return tr("The project %1 cannot be read: %2.").arg(path, fault);
}

QString PanoDefFactory::cutShortText(const QString &path, const QByteArray &bytes)
{
    int line = 0, column = 0;
    endOfText(bytes, line, column);
    return parseErrorText(path, tr("the file is cut short"), line, column);
}

QString PanoDefFactory::fewPicturesReason(const QString &path)
{
    const QString fewer = tr("The project %1 holds fewer than two pictures; a panorama needs at least two.").arg(path);
    // A file that lists no pictures may be no project at all: its own fault is named first.
    if (!QFileInfo(path).isFile())
        return fewer;
    QFile file(path);
    int form = 0;
    try {
        form = sniffProjectFormat(file);
    } catch (const ZException &e) {
        return e.message();
    }
    if (form == 0)
        return tr("The file %1 is not a project file: it is neither an XML project nor a tag-text project.").arg(path);
    QString reason;
    int line = 0, column = 0;
    if (form == 2) {
        QDomDocument doc(QStringLiteral("pano"));
        if (!doc.setContent(&file, &reason, &line, &column))
            return parseErrorText(path, reason, line, column);
    } else {
        const QByteArray bytes = file.readAll();
        if (tagTextFault(bytes, reason, line, column))
            return parseErrorText(path, reason, line, column);
        // A file that reads whole may still have lost its end at a section's end.
        if (ProjectValueChecks::tagTextIsCut(tagTextDocument(bytes).documentElement(), false, bytes))
            return cutShortText(path, bytes);
    }
    return fewer;
}

bool PanoDefFactory::keepUsableCameras(PanoDef *&def)
{
    QString what, picture;
    if (!def)
        return false;
    if (!unusableCameraValue(*def, what, picture)) {
        // The readers set the cameras' values only: what the mappings derive
        // from them is built here, so that the opened definition answers as
        // the one that was saved before any preview has run.
        def->UpdateCameras();
        return true;
    }
    setError(tr("The project %1 cannot be rendered: the camera of the picture %2 has the unusable value %3.")
                 .arg(def->projectFile, picture, what));
    delete def;
    def = nullptr;
    return false;
}
