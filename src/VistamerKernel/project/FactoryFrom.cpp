#include "VistamerKernel/project/FactoryFrom.h"

#include "VistamerKernel/project/LegacyProject.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"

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
    if (!device.isOpen()) {
        auto *file = qobject_cast<QFile *>(&device);
        const QString name = file ? file->fileName() : QString();
        // Only a regular file is opened: a pipe or a device would block the
        // open or the read below for ever.
        if (file && ZTools::isSpecialFile(name))
            throw ZException(ZTools::notRegularFileMessage(name), ZLOC("PanoDefFactoryAppFile", 101));
        if (file && QFileInfo(name).isDir())
            throw ZException(
                QCoreApplication::translate("FactoryFromAppFile",
                                            "The file %1 is a folder, not a project file, and is not opened.")
                    .arg(name),
                ZLOC("PanoDefFactoryAppFile", 101));
        if (!(file ? ZTools::openRegularFile(*file) : device.open(QIODevice::ReadOnly)))
            throw ZException(
                QCoreApplication::translate("FactoryFromAppFile", "Could not open the file %1. The file was not found.")
                    .arg(name),
                ZLOC("PanoDefFactoryAppFile", 101));
    }
    // The form shows in the first two lines; a bounded prefix decides it, so
    // a file that never ends a line is not read whole.
    QByteArray head = device.peek(kProjectSniffBytes);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    auto takeLine = [&head](bool *complete) {
        const int end = head.indexOf('\n');
        *complete = end >= 0;
        QByteArray line = end >= 0 ? head.left(end) : head;
        head.remove(0, end >= 0 ? end + 1 : head.size());
        if (line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    };
    bool complete = false;
    int form = 0;
    const QString first = takeLine(&complete);
    if (first.startsWith(QLatin1String("<Version>")))
        form = 1;
    else if (complete && !head.isEmpty() && takeLine(&complete) == QLatin1String("<pano>"))
        form = 2;
    device.seek(0);
    return form;
}

namespace {

// Reads the project at `path` into `doc`, its root element into `root`;
// `tagText` tells the form (a file of neither form is read as tag text).
// A file that cannot be opened returns false with its reason in `error`:
// these reads serve detection settings and start checks, which go on
// without the project instead of failing.
bool openProject(const QString &path, QDomDocument &doc, QDomElement &root, bool &tagText, QString *error)
{
    QFile file(path);
    try {
        tagText = sniffProjectFormat(file) != 2;
    } catch (const ZException &e) {
        if (error)
            *error = e.message();
        return false;
    }
    if (!ZTools::xmlDepthWithin(file, ZTools::kMaxXmlDepth, error))
        return false;
    if (tagText)
        doc = readLegacyDocument(file);
    else
        doc.setContent(&file);
    root = doc.documentElement();
    return true;
}

} // namespace

int ReadProjectImages(const QString &projectPath, QStringList &stored, QStringList &located, QString *error)
{
    stored.clear();
    located.clear();
    QDomDocument doc;
    bool tagText = false;
    QDomElement root;
    if (!openProject(projectPath, doc, root, tagText, error))
        return 0;
    QStringList names;
    if (tagText) {
        std::vector<LegacyImageEntry> entries;
        for (QDomElement e = root.firstChildElement(QStringLiteral("Image")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Image")))
            readLegacyImage(e, entries);
        for (const LegacyImageEntry &entry : entries)
            names.append(entry.FullFilename);
    } else {
        readPictureFilesXml(root, names);
    }

    const QFileInfo project(projectPath);
    const QDir folder = project.dir();
    const QDir besideProject(project.canonicalPath().isEmpty() ? project.absolutePath() : project.canonicalPath());
    // The XML form cleans the joined paths; the tag-text form keeps them as joined.
    auto finish = [tagText](const QString &p) { return tagText ? p : QDir::cleanPath(p); };
    bool allInPlace = true;
    bool allFound = true;
    for (const QString &name : names) {
        const QString path = finish(folder.absoluteFilePath(name));
        stored.append(path);
        if (QFileInfo(path).isFile()) {
            located.append(path);
            continue;
        }
        allInPlace = false;
        const QString beside = finish(besideProject.absoluteFilePath(QFileInfo(path).fileName()));
        if (QFileInfo(beside).isFile()) {
            located.append(beside);
        } else {
            allFound = false;
            located.append(path);
        }
    }
    return allInPlace ? 1 : allFound ? 2 : 0;
}

QList<TemplateGroup> ReadProjectStacks(const QString &projectPath, QString *error)
{
    QList<TemplateGroup> groups;
    QDomDocument doc;
    bool tagText = false;
    QDomElement root;
    if (!openProject(projectPath, doc, root, tagText, error))
        return groups;
    QVector<QVector<int>> stacks;
    QList<QPair<int, int>> pairs;
    if (tagText) {
        std::vector<LegacyMatchEntry> matches;
        try {
            for (QDomElement e = root.firstChildElement(QStringLiteral("Match")); !e.isNull();
                 e = e.nextSiblingElement(QStringLiteral("Match")))
                readLegacyMatch(e, matches);
            readLegacyStacks(root.firstChildElement(QStringLiteral("Stacks")), stacks);
        } catch (const ZException &) {
            return groups;
        }
        // Both orders are stored: one group per pair, the larger index first.
        for (const LegacyMatchEntry &m : matches)
            if (m.Image1 < m.Image2)
                pairs.append(qMakePair(m.Image2, m.Image1));
    } else {
        readStacksXml(root, stacks);
        readMatchPairsXml(root, pairs);
    }
    QSet<int> leaders;
    for (const QVector<int> &s : stacks)
        if (!s.isEmpty())
            leaders.insert(s.first());
    for (const auto &p : pairs)
        if (leaders.contains(p.first) && leaders.contains(p.second))
            groups.append(TemplateGroup{0, {p.first, p.second}});
    return groups;
}
