// The main window's opening of files: the classifier of paths every road
// ends in (command line, a later start's message, drops, file-open events,
// the File menu), the project opener with the locating of missing pictures,
// workspaces and the recent-files menu.
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "Vistamer2/mainwindow/PicturesList.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/groups/UIFolderBrowser.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/render/UIPanoPath.h"
#include "Vistamer2/panos/UIPano.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

QString location(int line) { return ZLOC("VistamerQT", line); }

// A path whose name arrived as bytes that are not text (Qt put replacement
// characters in their place), shown with those bytes as "%XX" when its folder
// holds one such entry that the text stands for, else as it came.
QString shownUndecodablePath(const QString &path)
{
    // The original bytes can't be rebuilt from the replaced text, so the folder is listed again.
    // Each raw name is decoded as Qt decodes it, and the first one that gives this file name is
    // shown.
    const QFileInfo info(path);
    for (const QByteArray &raw : ZTools::undecodableEntries(info.absolutePath(), false))
        if (QFile::decodeName(raw) == info.fileName())
            return QDir(info.absolutePath()).filePath(ZTools::shownName(raw));
    return path;
}

// Why a project whose missing pictures were not located cannot open: the
// pictures still wrong, each with its reason, at most ten named.
QString unlocatedPicturesText(const QStringList &paths)
{
    // With no line to show, the result is empty without the heading, so a caller can append it to
    // its message unconditionally.
    const QStringList lines = UIPanoPath::MissingPictureLines(paths);
    if (lines.isEmpty())
        return QString();
    return QLatin1Char('\n') + QCoreApplication::translate("VistamerQT", "Its pictures not located:") + QLatin1Char('\n')
        + lines.join(QLatin1Char('\n'));
}

// Judges a path by the kinds openArguments sorts, so that a drag is refused before the drop. The
// suffix is compared with its case, as it is there.
bool acceptableDropPath(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // A name that is not text is taken, to be named in the refusal.
    return suffix == QLatin1String("vmw") || suffix == QLatin1String("pano") || ImageDef::IsImageFile(path)
        || info.isDir() || (!info.exists() && path.contains(QChar(QChar::ReplacementCharacter)));
}

} // namespace

// ---- the classifier ----

void VistamerQT::openArguments(const QStringList &arguments, bool *raise, ArgumentOrigin origin)
{
    // A plain list is first split into paths and options against the startup folder. The overload
    // below does the rest.
    openArguments(startArguments(arguments, AppServices::startupFolder()), raise, origin);
}

// Sorts all the paths into lists by kind before anything opens, then reports the refusals and
// opens workspaces, projects, folders and pictures in that order, whatever order the arguments
// came in. raise may be null, and only the opening of projects can clear it.
void VistamerQT::openArguments(const StartArguments &arguments, bool *raise, ArgumentOrigin origin)
{
    m_opened += arguments.paths + arguments.options;
    const QDir start(AppServices::startupFolder());
    QStringList keys, values, workspaces, projects, folders, pictures, refused, undecodable, missing, missingFolders;
    // keys and values stay parallel: keys[i] belongs to values[i]. An option that is not a key
    // with a value adds to neither.
    for (const QString &option : arguments.options) {
        QString key, value;
        if (isKeyValueArgument(option, &key, &value)) {
            keys << key;
            values << value;
        }
    }
    for (const QString &argument : arguments.paths) {
        // A relative path counts from the startup folder, and an absolute one stays as it is. With
        // "/home/u" as the start, "a/../b/" becomes "/home/u/b". The trailing slash is lost here,
        // so the test for a missing folder further down looks at argument, not at path.
        const QString path = QDir::cleanPath(start.absoluteFilePath(argument));
        const QFileInfo info(path);
        // The order of the tests decides. isFile() comes before the suffix, so a folder named
        // "x.pano" lands among the folders, and a missing "x.pano" is not taken for a project.
        if (info.isFile() && info.suffix() == QLatin1String("vmw"))
            workspaces << path;
        else if (info.isFile() && info.suffix() == QLatin1String("pano"))
            projects << path;
        else if (info.isDir())
            folders << path;
        else if (ImageDef::IsImageFile(path))
            pictures << path;
        else if (ZTools::isSpecialFile(path))
            refused << path; // a pipe, a device or a socket: never opened
        else if (!info.exists() && path.contains(QChar(QChar::ReplacementCharacter)))
            undecodable << path; // its name came as bytes that are not text
        else if (!info.exists() && argument.endsWith(QLatin1Char('/')))
            missingFolders << path; // given as a folder
        else if (!info.exists())
            missing << path; // said, as the refusals above (a link to nothing too)
    }
    for (const QString &path : refused)
        OnMessageError(ZTools::notRegularFileMessage(path));
    for (const QString &path : undecodable)
        OnMessageError(
            tr("The file %1 is not opened: %2.").arg(shownUndecodablePath(path), ZTools::undecodableNameReason()));
    for (const QString &path : missing)
        OnMessageError(tr("The file %1 does not exist and is not opened.").arg(path));
    for (const QString &path : missingFolders)
        OnMessageError(tr("The folder %1 does not exist and is not opened.").arg(path));
    if (!workspaces.isEmpty())
        OpenWorkspaces(workspaces);
    if (!projects.isEmpty())
        OpenProjects(projects, raise);
    GroupsManager *groups = AppServices::groupsManager();
    if (!folders.isEmpty() && groups)
        groups->OpenFolders(folders);
    // Taken now and copied into the callback below, because the log line that needs the counts may
    // be written only after the lists are read.
    const OpenedCounts counts{int(workspaces.size()), int(projects.size()), int(folders.size())};
    // Every pictures list is read, against the folder of the start that gave it.
    QList<PicturesList::Request> lists;
    if (origin != ArgumentOrigin::Other)
        for (int i = 0; i < keys.size(); ++i)
            if (PicturesList::isListKey(keys[i]))
                lists << PicturesList::Request{values[i], keys[i] == PicturesList::temporaryListKey()};
    // Without a list there is nothing to wait for, and the pictures open before this call returns.
    if (lists.isEmpty()) {
        openPictures(pictures, PicturesList::Outcome(), counts);
        return;
    }
    // Off this thread: a list may be as large as a disk, or on one that
    // stopped answering. The pictures given beside the lists wait for
    // theirs, to open with them as one group.
    ++m_listsReading;
    // Relative names are resolved against the folder that came with the arguments, or the startup
    // folder when that is empty. The callback holds copies of pictures and counts, as these locals
    // end with this call. Its decrement pairs with the increment above and comes before the
    // opening.
    PicturesList::readApart(this, lists, arguments.folder.isEmpty() ? start.path() : arguments.folder,
                            [this, pictures, counts](const PicturesList::Outcome &listed) {
                                --m_listsReading;
                                openPictures(pictures, listed, counts);
                            });
}

// Second half of openArguments, run directly or once the lists are read. It takes pictures by
// value because it adds the listed ones to them.
void VistamerQT::openPictures(QStringList pictures, const PicturesList::Outcome &listed, const OpenedCounts &counts)
{
    pictures += listed.pictures;
    GroupsManager *groups = AppServices::groupsManager();
    if (!pictures.isEmpty() && groups) {
        // Makes the group's order independent of the order of the arguments. This is plain
        // character order, so "IMG_10.jpg" comes before "IMG_2.jpg". Duplicates are kept.
        std::sort(pictures.begin(), pictures.end());
        groups->OpenPictures(pictures);
    }
    if (counts.workspaces > 0 || counts.projects > 0 || counts.folders > 0 || !pictures.isEmpty())
        qInfo("Opening %d workspaces, %d projects, %d folders and %d pictures", counts.workspaces, counts.projects,
              counts.folders, int(pictures.size()));
    // Said once what can open is on its way: a notice when the lists opened
    // pictures, an error when they opened none.
    if (listed.notOpened.isEmpty())
        return;
    const QString text = AppServices::productFamily() + QStringLiteral(": ")
        + tr("a pictures list names what cannot be opened.") + QLatin1Char('\n') + tr("Not opened:") + QLatin1Char('\n')
        + listed.notOpened.join(QLatin1Char('\n'));
    // Tests the pictures that came from the lists, not the joined list. Pictures given beside a
    // list that yielded none do not soften the error to a warning.
    if (listed.pictures.isEmpty())
        OnMessageError(text);
    else
        OnMessageWarning(text);
}

void VistamerQT::OnWakeUp(const QString &message)
{
    const StartArguments arguments = splitForwardingMessage(message, AppServices::startupFolder());
    qInfo("Arguments of a later start: %s", qUtf8Printable(shownArguments(arguments.paths + arguments.options)));
    // Stays true unless OpenProjects brings up the editor of a project already open. Raising the
    // main window after that would take the front from the editor.
    bool raise = true;
    openArguments(arguments, &raise, ArgumentOrigin::LaterStart);
    if (raise) {
        // Clears the minimized flag alone, so a window that was maximized before it was minimized
        // comes back maximized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        // The local variable raise hides the method of that name, hence the explicit this.
        this->raise();
        activateWindow();
    }
}

// ---- projects ----

QStringList VistamerQT::projectPictures(const QString &path, bool setDefaultFolder, bool foldersPass, bool &corrected,
                                        QHash<QString, QString> *movedFolders)
{
    // Settles which picture files a project opens with, in three stages: the verdict of
    // ReadProjectImages, then the folders located for earlier projects, and last the dialog. It
    // returns the paths or throws ZException, and corrected tells the caller whether they stand in
    // for the stored ones.
    QStringList stored, located;
    QString error;
    // Verdict 1 takes the stored paths as they are and 2 takes the located ones. Any other verdict
    // goes on to the search below.
    const int verdict = ReadProjectImages(path, stored, located, &error);
    corrected = verdict == 2;
    if (verdict == 1)
        return stored;
    if (verdict == 2)
        return located;
    // With no stored picture there is nothing the user could locate, so the reading error ends it
    // here. An error beside stored pictures still leads to the search.
    if (stored.isEmpty() && !error.isEmpty())
        throw ZException(error, location(1));
    // absolutePath() works on the text of the path, so it also gives a folder for a file that no
    // longer exists. canonicalFilePath() would give an empty one.
    const auto folderOf = [](const QString &file) { return QFileInfo(file).absolutePath(); };
    // A picture missing where the project stores it is looked for, under
    // its own name, in the folder already located for its stored folder.
    bool allFound = true;
    for (int i = 0; i < stored.size() && i < located.size(); ++i) {
        if (QFileInfo(located[i]).isFile())
            continue;
        // If pictures of "/a" were located in "/b" earlier, a missing "/a/2.jpg" is tried as
        // "/b/2.jpg". With no map, or no entry for the folder, moved stays empty and the picture
        // counts as missing.
        const QString folder = movedFolders ? movedFolders->value(folderOf(stored[i])) : QString();
        const QString moved = folder.isEmpty() ? QString() : QDir(folder).filePath(QFileInfo(stored[i]).fileName());
        if (!moved.isEmpty() && QFileInfo(moved).isFile())
            located[i] = moved;
        else
            allFound = false;
    }
    // The sizes must agree as well: the loop stops at the shorter list, so allFound says nothing
    // about stored pictures beyond it.
    if (allFound && located.size() == stored.size()) {
        corrected = true;
        return located;
    }
    // The dialog starts from the located paths when they pair with the stored ones, which keeps
    // what the loop above has already found. It lives outside the retry loop, so one dialog serves
    // all the rounds.
    UIPanoPath dialog(located.size() == stored.size() ? located : stored, nullptr);
    QStringList pictures;
    // Asks again until every path passes the test below. Cancelling is the other way out, and it
    // leaves by the exception.
    for (;;) {
        if (setDefaultFolder)
            dialog.SetDefaultFolder(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath());
        // Giving up takes the project off the recent files here, since LoadPanoDefs, unlike
        // OpenProjects, does no such removal when it catches the exception.
        if (dialog.exec() != QDialog::Accepted) {
            if (SettingsManager *settings = appSettings())
                settings->RemoveMRUFile(path);
            throw ZException(tr("Can't open file: \n%1").arg(path) + unlocatedPicturesText(dialog.GetFilenames()),
                             QString());
        }
        pictures = dialog.GetFilenames();
        // foldersPass decides whether a folder may stand where a picture is expected. LoadPanoDefs
        // allows it and OpenProjects does not.
        const bool all = std::all_of(pictures.begin(), pictures.end(), [foldersPass](const QString &p) {
            const QFileInfo info(p);
            return info.exists() && (foldersPass || !info.isDir());
        });
        if (all)
            break;
    }
    // Pairs stored and chosen pictures by index and notes the folders that changed: "/a/1.jpg"
    // located as "/b/1.jpg" records "/a" to "/b". When pictures of one stored folder went to
    // several places, the last one wins.
    if (movedFolders)
        for (int i = 0; i < stored.size() && i < pictures.size(); ++i) {
            const QString from = folderOf(stored[i]), to = folderOf(pictures[i]);
            if (from != to)
                movedFolders->insert(from, to);
        }
    corrected = true;
    return pictures;
}

void VistamerQT::OpenProjects(const QStringList &paths, bool *raise)
{
    // Plain owning pointers: they are handed over to Load() at the end, or deleted there when no
    // manager exists.
    QList<FactoryFrom *> sources;
    SettingsManager *settings = appSettings();
    // A folder of pictures located for one project serves the others.
    QHash<QString, QString> movedFolders;
    for (const QString &path : paths) {
        // Ends one project only: it leaves the recent files, its message is shown, and the loop
        // goes on with the next path.
        auto fail = [&](const QString &message) {
            if (settings)
                settings->RemoveMRUFile(path);
            OnMessageError(message);
        };
        try {
            bool corrected = false;
            // Runs before the test for an open card, so a project that is already open also has
            // its pictures settled, and cancelling the dialog stops its reload.
            const QStringList pictures = projectPictures(path, true, false, corrected, &movedFolders);
            // A project that already has a card is reloaded in place and not added to sources. If
            // the card has no pano or the reload fails, control falls through and the project is
            // loaded like a new one.
            if (UIPano *card = m_panosView->FindPano(path)) {
                Pano *pano = card->pano();
                if (pano && pano->Reload()) {
                    if (pano->IsEditorOpen()) {
                        card->ShowUIPanoEditor();
                        if (raise)
                            *raise = false;
                    }
                    continue;
                }
            }
            sources << new FactoryFromAppFile(path, pictures, corrected, 0);
            m_opening << QFileInfo(path).absoluteFilePath();
        } catch (const ZException &e) {
            fail(e.message());
        } catch (...) {
            // std::current_exception() gives the exception only while it is being handled, so the
            // text is made inside the handler.
            fail(userFailureText(tr("The project %1 cannot be opened").arg(path), std::current_exception()));
        }
    }
    // One call loads all the projects gathered, so those that failed above do not hold back the
    // others.
    if (PanosManager *panos = AppServices::panosManager())
        panos->Load(sources);
    else
        qDeleteAll(sources);
}

// Reads projects into definitions without opening cards for them. The caller receives plain
// pointers and has to delete them. The result can be shorter than paths, as failures are left out,
// so the two must not be matched by index.
QVector<PanoDef *> VistamerQT::LoadPanoDefs(const QStringList &paths)
{
    QVector<PanoDef *> defs;
    if (paths.isEmpty())
        return defs;
    // The sources serve only the factory below and are freed on return, also when an exception
    // passes through.
    std::vector<std::unique_ptr<FactoryFromAppFile>> sources;
    for (const QString &path : paths) {
        // Every failure is reported and the next path still read; a standard
        // exception (memory exhausted) must not end the program here.
        try {
            bool corrected = false;
            // No map of moved folders is given, so a folder located for one project is not tried
            // for the next.
            const QStringList pictures = projectPictures(path, false, true, corrected);
            sources.push_back(std::make_unique<FactoryFromAppFile>(path, pictures, corrected, 0));
        } catch (const ZException &e) {
            OnMessageError(e.message());
        } catch (const std::exception &) {
            OnMessageError(userFailureText(tr("The project %1 cannot be opened").arg(path), std::current_exception()));
        }
    }
    PanoDefFactory factory(nullptr);
    for (const auto &source : sources) {
        // Starts as null so that each failing branch can delete it, whether or not the factory had
        // set it. Deleting null does nothing.
        PanoDef *def = nullptr;
        try {
            if (factory.CreatePanoDef(source.get(), def) && def) {
                defs << def;
            } else {
                delete def;
                // Left out, and said why: the factory names the project.
                const QString why = factory.lastErrorMessage();
                OnMessageError(why.isEmpty() ? tr("The project %1 cannot be read.").arg(source->projectPath) : why);
            }
        } catch (const ZException &e) {
            delete def;
            OnMessageError(e.message());
        } catch (const std::exception &) {
            delete def;
            OnMessageError(userFailureText(tr("The project %1 cannot be opened").arg(source->projectPath),
                                           std::current_exception()));
        }
    }
    return defs;
}

void VistamerQT::OnOpenPano()
{
    const QStringList paths = FileDialogs::GetOpenProjectFileNames(this);
    if (!paths.isEmpty())
        OpenProjects(paths);
}

void VistamerQT::OnBrowseFolder()
{
    auto *page = new UIFolderBrowser();
    auto *dialog = new UISettings2(this, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    dialog->setWindowIcon(page->windowIcon());
    dialog->setWindowTitle(page->windowTitle());
    dialog->AddPage(page);
    // The chosen folder is read from the page, which belongs to the dialog, so the dialog is
    // deleted only after this.
    if (dialog->exec() == QDialog::Accepted)
        if (GroupsManager *groups = AppServices::groupsManager())
            groups->OpenFolders({page->folder()});
    delete dialog;
}

void VistamerQT::OnSelectPictures()
{
    // Cancelling gives an empty list and ends without a word, one picture gets the warning, and
    // two or more open sorted.
    QStringList pictures = FileDialogs::GetOpenPictureFileNames(this);
    if (pictures.size() == 1) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("Select more than one image to build a panorama !"),
                        QMessageBox::Ok);
        box.exec();
        return;
    }
    if (pictures.size() < 2)
        return;
    std::sort(pictures.begin(), pictures.end());
    if (GroupsManager *groups = AppServices::groupsManager())
        groups->OpenPictures(pictures);
}

// ---- drops on the window ----

namespace {

// The one test of the drag's entry and its moves.
void judgeDrag(QDragMoveEvent *e)
{
    // Starts from refusal, so the drop action is copy only when the test below grants it.
    e->setDropAction(Qt::IgnoreAction);
    const QMimeData *mime = e->mimeData();
    if (mime->hasUrls()) {
        // One path that cannot be taken refuses the whole drag: three pictures and a text file
        // dragged together are not accepted.
        bool all = true;
        for (const QUrl &url : mime->urls())
            all = all && acceptableDropPath(url.toLocalFile());
        e->setDropAction(all ? Qt::CopyAction : Qt::IgnoreAction);
        e->setAccepted(all);
    } else if (mime->hasFormat(QString::fromLatin1(kFullFilenamesMime))) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

} // namespace

// Qt sends move events only after the enter event was accepted, so both handlers must judge alike.
// QDragEnterEvent derives from QDragMoveEvent, which lets one function take both.
void VistamerQT::dragEnterEvent(QDragEnterEvent *e) { judgeDrag(e); }
void VistamerQT::dragMoveEvent(QDragMoveEvent *e) { judgeDrag(e); }

void VistamerQT::dropEvent(QDropEvent *e)
{
    const QMimeData *mime = e->mimeData();
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : mime->urls())
            paths << url.toLocalFile();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // The paths go on untested, as openArguments sorts them again and reports what it refuses.
        // A drop has no use for raise, hence the null.
        openArguments(paths, nullptr);
    } else if (mime->hasFormat(QString::fromLatin1(kFullFilenamesMime))) {
        // Each record is the list of pictures of one stack. Those left after the check for
        // existing pictures open together, and the drop is accepted even if none is left.
        const QVector<QStringList> records =
            existingPictureRecords(readFullFilenames(mime->data(QString::fromLatin1(kFullFilenamesMime))));
        e->acceptProposedAction();
        GroupsManager *groups = AppServices::groupsManager();
        if (!records.isEmpty() && groups)
            groups->OpenStacks(QList<QStringList>(records.begin(), records.end()), nullptr, nullptr);
    }
}

// ---- workspaces ----

WorkspaceFile VistamerQT::workspaceFile()
{
    // The steps lend the workspace code this window's saving, opening and error display. They
    // capture this, so the returned object must not outlive the window.
    WorkspaceFile::Steps steps;
    steps.saveAll = [this] { m_panosView->SaveModified(); };
    steps.openProjects = [this](const QStringList &projects) { OpenProjects(projects); };
    steps.showError = [this](const QString &text) { OnMessageError(text); };
    return WorkspaceFile(AppServices::groupsManager(), AppServices::panosManager(), appSettings(), steps);
}

void VistamerQT::OnSaveWorkspace()
{
    SettingsManager *settings = appSettings();
    const QString path = FileDialogs::GetSaveWorkspaceFileName(settings ? settings->workspaceFFilename : QString(), this);
    if (path.isEmpty())
        return;
    // The projects never saved are asked for beside the workspace.
    const FileDialogs::UnsavedProjectsIn besideTheWorkspace(QFileInfo(path).absolutePath());
    QStringList notWritten;
    // A failed write returns before the path is remembered, so the next save still proposes the
    // earlier workspace.
    try {
        notWritten = workspaceFile().Write(path);
    } catch (const ZException &e) {
        OnMessageError(e.message());
        return;
    }
    if (settings)
        settings->workspaceFFilename = path;
    // Saved: what it leaves out is a notice, not an error.
    if (!notWritten.isEmpty())
        OnMessageWarning(WorkspaceFile::LeftOutNotice(path, notWritten));
}

void VistamerQT::OnLoadWorkspace()
{
    const QString path = FileDialogs::GetOpenWorkspaceFileName(this);
    if (!path.isEmpty())
        OpenWorkspaces({path});
}

void VistamerQT::OpenWorkspaces(const QStringList &paths)
{
    // One object reads all the paths in turn. A failure is reported and skipped, and the last
    // workspace that was read is remembered: if "a.vmw" loads and "b.vmw" fails, "a.vmw" stays.
    WorkspaceFile file = workspaceFile();
    SettingsManager *settings = appSettings();
    for (const QString &path : paths) {
        try {
            file.Read(path);
        } catch (const ZException &e) {
            OnMessageError(e.message());
            continue;
        }
        if (settings)
            settings->workspaceFFilename = path;
    }
}

// ---- recent files ----

QString VistamerQT::RecentFileText(const QString &path) { return elidePath(QDir::toNativeSeparators(path), 48); }

void VistamerQT::OnMenuFileAboutToShow()
{
    // The menu is rebuilt at each showing, so it follows the current list. clear() also deletes
    // the old actions that the menu owns.
    m_menuRecent->clear();
    const QStringList files = appSettings() ? appSettings()->MRUFiles : QStringList();
    if (files.isEmpty()) {
        // This entry carries no data, so OnMenuMRUTriggered would find an empty path and do
        // nothing.
        m_menuRecent->addAction(tr("No recent files"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString full = QDir::toNativeSeparators(QString(files[i]).replace(QLatin1Char('\\'), QLatin1Char('/')));
        // The first nine entries get their digit as access key, "&1. " to "&9. ". From the tenth
        // on the number is plain, as "10. ", since a key is a single character.
        const QString prefix = (i < 9 ? QStringLiteral("&%1. ") : QStringLiteral("%1. ")).arg(i + 1);
        QAction *action = m_menuRecent->addAction(prefix + RecentFileText(full));
        action->setStatusTip(tr("Open") + QLatin1Char(' ') + full);
        // The visible text may be shortened, so the full path travels in the action's data, where
        // OnMenuMRUTriggered reads it.
        action->setData(full);
    }
}

void VistamerQT::OnMenuMRUTriggered(QAction *action)
{
    const QString path = action ? action->data().toString() : QString();
    if (!path.isEmpty())
        OpenProjects({path});
}
