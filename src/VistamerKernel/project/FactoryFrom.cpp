#include "VistamerKernel/project/FactoryFrom.h"

#include "VistamerKernel/project/ProjectXml.h"
#include "ZTools/ZException.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

FactoryFrom::~FactoryFrom() = default;

FactoryFromAppFile::FactoryFromAppFile(const QString &path, const QStringList &pictures, bool changed, int automation)
    : projectPath(path), picturePaths(pictures), picturesChanged(changed), automationFlags(automation)
{
}

FactoryFromAppFile::~FactoryFromAppFile() = default;

int sniffProjectFormat(QIODevice &device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) {
        const auto *file = qobject_cast<QFile *>(&device);
        throw ZException(QCoreApplication::translate("FactoryFromAppFile",
                                                     "Could not open the file %1. The file was not found.")
                             .arg(file ? file->fileName() : QString()),
                         ZLOC("PanoDefFactoryAppFile", 101));
    }
    int form = 0;
    {
        QTextStream in(&device);
        in.setCodec("UTF-8");
        const QString first = in.readLine();
        if (first.startsWith(QLatin1String("<Version>")))
            form = 1;
        else if (!in.atEnd() && in.readLine() == QLatin1String("<pano>"))
            form = 2;
    }
    device.seek(0);
    return form;
}

namespace {

// The root element of an XML project, or a null element when `path` holds
// another form. The document stays alive in `doc`.
QDomElement openXmlProject(const QString &path, QDomDocument &doc)
{
    QFile file(path);
    if (sniffProjectFormat(file) != 2)
        return QDomElement();
    doc.setContent(&file);
    return doc.documentElement();
}

} // namespace

int ReadProjectImages(const QString &projectPath, QStringList &stored, QStringList &located)
{
    stored.clear();
    located.clear();
    QDomDocument doc;
    const QDomElement root = openXmlProject(projectPath, doc);
    QStringList names;
    readPictureFilesXml(root, names);

    const QFileInfo project(projectPath);
    const QDir folder = project.dir();
    const QDir besideProject(project.canonicalPath().isEmpty() ? project.absolutePath() : project.canonicalPath());
    bool allInPlace = true;
    bool allFound = true;
    for (const QString &name : names) {
        const QString path = QDir::cleanPath(folder.absoluteFilePath(name));
        stored.append(path);
        if (QFileInfo(path).isFile()) {
            located.append(path);
            continue;
        }
        allInPlace = false;
        const QString beside = QDir::cleanPath(besideProject.absoluteFilePath(QFileInfo(path).fileName()));
        if (QFileInfo(beside).isFile()) {
            located.append(beside);
        } else {
            allFound = false;
            located.append(path);
        }
    }
    return allInPlace ? 1 : allFound ? 2 : 0;
}

QList<TemplateGroup> ReadProjectStacks(const QString &projectPath)
{
    QList<TemplateGroup> groups;
    QDomDocument doc;
    const QDomElement root = openXmlProject(projectPath, doc);
    QVector<QVector<int>> stacks;
    readStacksXml(root, stacks);
    QList<QPair<int, int>> pairs;
    readMatchPairsXml(root, pairs);
    QSet<int> leaders;
    for (const QVector<int> &s : stacks)
        if (!s.isEmpty())
            leaders.insert(s.first());
    for (const auto &p : pairs)
        if (leaders.contains(p.first) && leaders.contains(p.second))
            groups.append(TemplateGroup{0, {p.first, p.second}});
    return groups;
}
