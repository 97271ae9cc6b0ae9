#include "Vistamer2/views/FileDialogs.h"

#include "VistamerKernel/managers/SettingsManager.h"
#include "ZTools/StandardPaths.h"
#include "Zui/Zui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>


QString ForceFileSuffix(const QString &path, const QString &suffix)
{
    // Letters of every script count ("photo.été" has the extension "été").
    static const QRegularExpression lastExtension(QStringLiteral("\\.[\\w ]*$"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = lastExtension.match(path);
    const QString stem = m.hasMatch() ? path.left(m.capturedStart()) : path;
    return stem + QLatin1Char('.') + suffix;
}

QStringList FilterSuffixes(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("(\\*\\.)([\\w\\*]*)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    QRegularExpressionMatchIterator it = pattern.globalMatch(filter);
    while (it.hasNext())
        out << it.next().captured(2).toLower();
    return out;
}

namespace {

// A remembered place while it (or the folder it would lie in) exists; else
// the program's default folder. A folder that is not there would make the
// dialog start in the working folder, or take the folder's name for a file name.
QString placeOr(const QString &value) { return StandardPaths::startPlace({value}); }


SettingsDatas &places()
{
    static SettingsDatas none;
    SettingsManager *s = appSettings();
    return s ? static_cast<SettingsDatas &>(*s) : none;
}

// The filter list "<kind> (*.<suffix>);;All files (*.*)" starting with its first filter.
struct Filters
{
    QString list, selected;
};

Filters withAllFiles(const QString &first) { return {first + QStringLiteral(";;") + FileDialogs::tr("All files (*.*)"), first}; }

QString saveDialog(QWidget *parent, const QString &caption, const QString &start, const QString &filters,
                   QString *selected)
{
    return QFileDialog::getSaveFileName(parent, caption, start, filters, selected, ZuiFileDialogOptions());
}

// A save dialog whose answer gets `suffix` and is remembered in `place`.
QString saveForced(QWidget *parent, const QString &caption, const QString &start, Filters f, const QString &suffix,
                   QString &place)
{
    QString path = saveDialog(parent, caption, start, f.list, &f.selected);
    if (path.isEmpty())
        return QString();
    place = ForceFileSuffix(path, suffix);
    return place;
}

// An open-one-file dialog whose answer is remembered in `place`.
QString openOne(QWidget *parent, const QString &caption, Filters f, QString &place)
{
    const QString path =
        QFileDialog::getOpenFileName(parent, caption, placeOr(place), f.list, &f.selected, ZuiFileDialogOptions());
    if (!path.isEmpty())
        place = path;
    return path;
}

QStringList openSeveral(QWidget *parent, const QString &caption, const QString &start, Filters f)
{
    return QFileDialog::getOpenFileNames(parent, caption, start, f.list, &f.selected, ZuiFileDialogOptions());
}

// The export dialogs: the suffix follows the filter left selected.
QString exportDialog(QWidget *parent, const QString &caption, const QString &start, const QString &filters,
                     QString selected, const QString &defaultSuffix)
{
    QString path = saveDialog(parent, caption, start, filters, &selected);
    if (path.isEmpty())
        return QString();
    QString suffix = FilterSuffixes(selected).value(0, QStringLiteral("*"));
    if (suffix == QLatin1String("*") || suffix.isEmpty())
        suffix = defaultSuffix;
    path = ForceFileSuffix(path, suffix);
    places().appFFilename = path;
    return path;
}

} // namespace

QString FileDialogs::s_unsavedProjectsFolder;

FileDialogs::UnsavedProjectsIn::UnsavedProjectsIn(const QString &folder) : m_previous(s_unsavedProjectsFolder)
{
    s_unsavedProjectsFolder = folder;
}

FileDialogs::UnsavedProjectsIn::~UnsavedProjectsIn() { s_unsavedProjectsFolder = m_previous; }

QString FileDialogs::GetSaveProjectFileName(const QString &proposed, QWidget *parent)
{
    // While a workspace is saved, a project never saved is offered beside
    // it under the name proposed, whatever folder the project templates gave
    // (by default the desktop or the home folder). Otherwise a bare file name
    // goes into the folder of the last project (never the working folder,
    // which is the program's own), and a full path stands as it is.
    QString start;
    if (!s_unsavedProjectsFolder.isEmpty())
        start = QDir(StandardPaths::startFolder({s_unsavedProjectsFolder})).filePath(QFileInfo(proposed).fileName());
    else if (proposed.isEmpty() || QFileInfo(proposed).isRelative())
        start = QDir(StandardPaths::startFolder({places().appFFilename})).filePath(proposed);
    else
        start = proposed;
    QDir().mkpath(QFileInfo(start).absolutePath());
    const QString path = saveForced(parent, tr("Save project file"), start, withAllFiles(tr("Vistamer (*.pano)")),
                                    QStringLiteral("pano"), places().appFFilename);
    if (!path.isEmpty())
        if (SettingsManager *s = appSettings())
            s->AddMRUFile(path);
    return path;
}

QStringList FileDialogs::GetOpenProjectFileNames(QWidget *parent)
{
    const QStringList paths = openSeveral(parent, tr("Open project files"), placeOr(places().appFFilename),
                                          withAllFiles(tr("Vistamer (*.pano)")));
    if (!paths.isEmpty())
        places().appFFilename = paths.first();
    return paths;
}

QString FileDialogs::GetExportPanotoolsFileName(QWidget *parent)
{
    return exportDialog(parent, tr("Export Panotools file"), placeOr(places().appFFilename),
                        tr("PTAssembler (*.ptp);;PTGui (*.pts);;Hugin (*.pto)"), tr("PTGui (*.pts)"),
                        QStringLiteral("pts"));
}

QString FileDialogs::GetExportPapywizardFileName(QWidget *parent)
{
    const QString folder = StandardPaths::startFolder({places().appFFilename});
    const Filters f = withAllFiles(tr("Papywizard XML (*.xml)"));
    return exportDialog(parent, tr("Export Papywizard file"),
                        folder + QDir::separator() + QStringLiteral("papywizard.xml"), f.list, f.selected,
                        QStringLiteral("xml"));
}

QString FileDialogs::GetOpenBatchFileName(QWidget *parent)
{
    return openOne(parent, tr("Open batch file"), withAllFiles(tr("Vistamer batch (*.vmb)")), places().appFFilename);
}

QString FileDialogs::GetSaveBatchFileName(const QString &proposed, QWidget *parent)
{
    return saveForced(parent, tr("Save batch file"), proposed.isEmpty() ? placeOr(places().appFFilename) : proposed,
                      withAllFiles(tr("Vistamer batch (*.vmb)")), QStringLiteral("vmb"), places().appFFilename);
}

QStringList FileDialogs::GetOpenPictureFileNames(QWidget *parent)
{
    const QString all = tr("All files (*.*)");
    const QStringList paths =
        openSeveral(parent, tr("Select pictures"), placeOr(places().pictureFFilname), Filters{all, all});
    if (!paths.isEmpty())
        places().pictureFFilname = QFileInfo(paths.first()).absolutePath();
    return paths;
}

QString FileDialogs::GetSaveWorkspaceFileName(const QString &proposed, QWidget *parent)
{
    Filters f = withAllFiles(tr("Vistamer workspace (*.vmw)"));
    const QString typed =
        saveDialog(parent, tr("Save workspace"), proposed.isEmpty() ? placeOr(places().workspaceFFilename) : proposed,
                   f.list, &f.selected);
    if (typed.isEmpty())
        return QString();
    const QString path = ForceFileSuffix(typed, QStringLiteral("vmw"));
    // Only workspace files are offered when workspaces are opened: a name
    // typed with another extension is saved under the workspace one, and
    // the user learns which.
    const bool otherExtension =
        path.compare(typed, Qt::CaseInsensitive) != 0 && path != typed + QStringLiteral(".vmw");
    if (otherExtension && QFileInfo::exists(path)) {
        // The dialog asked about the name typed, not about the file that
        // would be replaced under the workspace extension.
        QMessageBox box(QMessageBox::Question, tr("Save workspace"),
                        tr("Workspace files end in \".vmw\": the workspace would be saved as \"%1\", which "
                           "already exists. Replace it?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.setObjectName(QStringLiteral("workspaceReplaceBox"));
        if (box.exec() != QMessageBox::Yes)
            return QString();
    } else if (otherExtension) {
        QMessageBox box(
            QMessageBox::Information, tr("Save workspace"),
            tr("Workspace files end in \".vmw\": the workspace is saved as \"%1\".").arg(QFileInfo(path).fileName()),
            QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("workspaceNameBox"));
        box.exec();
    }
    places().workspaceFFilename = path;
    return path;
}

QString FileDialogs::GetOpenWorkspaceFileName(QWidget *parent)
{
    return openOne(parent, tr("Open workspace file"), withAllFiles(tr("Vistamer workspace (*.vmw)")),
                   places().workspaceFFilename);
}
