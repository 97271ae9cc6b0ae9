#include "VistamerKernel/project/PanoDefFactory.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/LegacyProject.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZImage/picture/ImageDef.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <memory>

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
        setError(tr("The project %1 holds fewer than two pictures; a panorama needs at least two.").arg(path));
        return false;
    }
    QFile file(path);
    if (sniffProjectFormat(file) != 2) {
        LegacyProject project;
        readLegacyProject(project, file);
        return CreateLegacyPanoDef(*source, project, def);
    }
    // A file that does not parse is refused rather than read as a project
    // that stores nothing (saving that would lose what the file still held).
    QDomDocument doc(QStringLiteral("pano"));
    QString reason;
    int line = 0, column = 0;
    if (!doc.setContent(&file, &reason, &line, &column)) {
        setError(tr("The project %1 cannot be read: %2 (line %3, column %4).").arg(path, reason).arg(line).arg(column));
        return false;
    }
    file.close();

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
            setError(tr("The picture %1 of the project %2 cannot be read.").arg(picturePath, path));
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
    return true;
}
