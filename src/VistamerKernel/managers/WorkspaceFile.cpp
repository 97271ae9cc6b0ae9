/*
 * Saves the workspace as an XML file and reads it back. Write streams the groups and panoramas
 * into a save file that replaces the old one only on commit; Read checks the whole document before
 * it hands anything to the groups manager or to the step that opens projects. Both report failure
 * by throwing ZException, which Save and Open turn into a shown message and a false result. The
 * managers, the settings and the callbacks in `steps` may each be absent, and the work that needs
 * them is then skipped or, in Write, replaced by an empty element.
 */
#include "VistamerKernel/managers/WorkspaceFile.h"

#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/WorkspaceValues.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZSave.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <utility>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("WorkspaceFile", text); }
// The number is a fixed mark for the place of failure, not a source line: 1 and 2 belong to Write,
// 3 to 5 to Read.
QString location(int line) { return ZLOC("WorkspaceFile", line); }

// The first attribute below `element` whose value XML cannot store, said as
// the reason to refuse the file; empty when every value can be saved again.
QString unstorableAttribute(const QDomElement &element)
{
    // Checks the element's own attributes first, then its children depth first, so the reason
    // names the first offender in document order. Element text is not examined. The recursion is
    // as deep as the document, which Read has limited beforehand.
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        const QString c = ZTools::xmlUnstorableCharacter(a.value());
        if (!c.isEmpty())
            return tr("The attribute %1 of the element %2 (line %3) holds the character %4, which a workspace "
                      "cannot store.")
                .arg(a.name(), element.tagName())
                .arg(element.lineNumber())
                .arg(c);
    }
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString inner = unstorableAttribute(e);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

} // namespace

WorkspaceFile::WorkspaceFile(GroupsManager *g, PanosManager *p, SettingsManager *s, Steps st)
    : groups(g), panos(p), settings(s), steps(std::move(st))
{
}

QString WorkspaceFile::WithSuffix(const QString &name)
{
    // Matches the last dot when only word characters or spaces follow it. "tour.vmb", "tour." and
    // "tour" all become "tour.vmw", and "tour.v2 final" does too. "a.b-c" has no match because of
    // the hyphen and becomes "a.b-c.vmw"; a dot in a folder name is likewise left alone, since a
    // slash follows it.
    static const QRegularExpression suffix(QStringLiteral("\\.[\\w ]*$"));
    QString result = name;
    if (suffix.match(result).hasMatch())
        result.replace(suffix, QStringLiteral(".vmw"));
    else
        result += QStringLiteral(".vmw");
    return result;
}

// Looks at direct children only and keeps document order and duplicates. Children whose attribute
// is missing or empty are left out, so an index in the result need not match the child's index.
QStringList WorkspaceFile::ChildAttributes(const QDomElement &parent, const QString &tag, const QString &attribute)
{
    QStringList values;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
        const QString value = e.attribute(attribute);
        if (!value.isEmpty())
            values.append(value);
    }
    return values;
}

QStringList WorkspaceFile::Write(const QString &path)
{
    // The fixed text, then the system's reason on a line of its own.
    const QString failure = tr("Can't create file:") + QStringLiteral(" %1").arg(path);
    const auto because = [&failure](const QString &reason) {
        return reason.isEmpty() ? failure : failure + QLatin1Char('\n') + reason;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ZException(because(file.errorString()), location(1));
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("VistamerWorkspace"));
    // Runs after the open, so a path that cannot be opened fails before any saving starts, and
    // before the panoramas are written, whose SaveWorkspace reports the ones left out for lack of
    // a written project file.
    if (steps.saveAll)
        steps.saveAll();
    if (groups)
        groups->SaveWorkspace(writer);
    else
        writer.writeEmptyElement(QStringLiteral("Groups"));
    QStringList notWritten;
    if (panos)
        panos->SaveWorkspace(writer, &notWritten);
    else
        writer.writeEmptyElement(QStringLiteral("Panos"));
    writer.writeEndElement();
    writer.writeEndDocument();
    // Not committed, the new file is dropped with the save file: the old
    // workspace stays.
    if (writer.hasError())
        throw ZException(because(ZSave::xmlWriteFailure(file)), location(2));
    QString reason;
    if (!ZSave::commit(file, &reason))
        throw ZException(because(reason), location(2));
    return notWritten;
}

// The checks run in a fixed order: regular file, nesting depth, XML syntax, storable attributes,
// sound numbers. A file that fails one of them throws before the groups are touched, so the open
// workspace stays as it was.
void WorkspaceFile::Read(const QString &path)
{
    const QString failure = tr("Can't open file:") + QStringLiteral(" %1").arg(path);
    QFile file(path);
    QString error;
    if (!ZTools::openRegularFile(file, &error)) {
        // A pipe or a device is named as such; a missing file needs no more.
        throw ZException(ZTools::isSpecialFile(path) ? failure + QLatin1Char('\n') + error : failure, location(3));
    }
    // Deep nesting would overflow the stack of the document parser.
    if (!ZTools::xmlDepthWithin(file, ZTools::kMaxXmlDepth, &error))
        throw ZException(failure + QLatin1Char('\n') + error, location(4));
    QDomDocument doc;
    int line = 0, column = 0;
    if (!doc.setContent(&file, &error, &line, &column))
        throw ZException(failure + QStringLiteral("\n%1 (line %2, column %3)").arg(error).arg(line).arg(column),
                         location(4));
    file.close();
    const QDomElement root = doc.documentElement();
    // A name the next save could not write is refused now, before anything is opened.
    const QString unstorable = unstorableAttribute(root);
    if (!unstorable.isEmpty())
        throw ZException(failure + QLatin1Char('\n') + unstorable, location(4));
    // So is a number the program cannot work with.
    const QString unsound = WorkspaceValues::Refusal(root);
    if (!unsound.isEmpty())
        throw ZException(failure + QLatin1Char('\n') + unsound, location(5));
    if (groups)
        groups->LoadWorkspace(root);
    // Only collects the project files; opening them is left to the callback, after the groups are
    // loaded. Without a callback the list is dropped.
    const QStringList projects = PanosManager::LoadWorkspace(root);
    if (!projects.isEmpty() && steps.openProjects)
        steps.openProjects(projects);
}

bool WorkspaceFile::Save(const QString &chosenName)
{
    const QString path = WithSuffix(chosenName);
    // Recorded before the write, so the name stays in the settings even when Write fails; Open
    // records a path only after reading it.
    if (settings)
        settings->workspaceFFilename = path;
    QStringList notWritten;
    try {
        notWritten = Write(path);
    } catch (const ZException &e) {
        if (steps.showError)
            steps.showError(e.message());
        return false;
    }
    // Saved, but the user must know which panoramas it does not bring back.
    if (!notWritten.isEmpty() && steps.showError)
        steps.showError(LeftOutNotice(path, notWritten));
    return true;
}

// The path is filled in before the list is appended, so a percent sign in a listed name is not
// taken for a placeholder.
QString WorkspaceFile::LeftOutNotice(const QString &path, const QStringList &notWritten)
{
    return tr("The workspace %1 is saved without the panoramas whose project files were not written "
              "(save them, then save the workspace again):")
               .arg(path)
        + QLatin1Char('\n') + notWritten.join(QLatin1Char('\n'));
}

// Stops at the first file that fails and undoes nothing. Given a, b and c with b refused, a stays
// loaded and is the recorded path, c is not tried, and the result is false. An empty list returns
// true and changes nothing.
bool WorkspaceFile::Open(const QStringList &paths)
{
    for (const QString &path : paths) {
        try {
            Read(path);
        } catch (const ZException &e) {
            if (steps.showError)
                steps.showError(e.message());
            return false;
        }
        if (settings)
            settings->workspaceFFilename = path;
    }
    return true;
}
