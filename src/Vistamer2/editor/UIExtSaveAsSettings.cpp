/*
 * Lets the user choose a folder template and copy or move, then carries out the whole save when OK
 * is pressed. The edited template lives in m_folderTpl, and UpdateWidgets pushes it to the widgets
 * while m_updating stops their signals from coming back as edits. OnOK first checks for name
 * clashes, then transfers the files with the panorama locked, swaps in descriptions of the new
 * files, unlocks and saves the project. Files that were moved are recorded on the way, so a
 * cancelled or failed run can send them back. The chosen settings are stored only after the
 * project has been saved.
 */
#include "Vistamer2/editor/UIExtSaveAsSettings.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/SystemReason.h"
#include "ZTools/ZSave.h"
#include "Zui/Zui.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Stands in the list of new paths for a picture that keeps its description. It cannot equal a real
// entry, because those are absolute paths.
const QString kDoNotReload = QStringLiteral("DONOTRRELOAD");

QString text(const char *t) { return QCoreApplication::translate("UIExtSaveAsSettings", t); }

QString helpRow(const char *placeholder, const QString &description)
{
    // The two-argument arg fills both places in one pass, so a percent sign inside the placeholder
    // or the description is not taken for another place to fill.
    return QStringLiteral("<TR><TD width='64'><FONT size='+1' ><b>%1</b></FONT></TD><TD>%2</TD></TR>")
        .arg(QLatin1String(placeholder), description);
}

bool samePath(const QString &a, const QString &b)
{
    // A canonical path has its symbolic links resolved, so a link and the file it leads to count
    // as the same. It is empty for a file that does not exist; then the plain absolute paths are
    // compared instead.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() : ca == cb;
}

// Copies the bytes of `in` into `out` by the kernel's in-place copy where it
// can, else through a buffer. False on the first failed read or write.
bool copyBytes(QFile &in, QFileDevice &out)
{
    // A handle of -1 means there is no descriptor to give to the kernel, and the buffered loop
    // does the work.
    const int from = in.handle(), to = out.handle();
    qint64 left = in.size();
    bool kernelCopy = from >= 0 && to >= 0;
    while (kernelCopy && left > 0) {
        // The null offsets make the kernel use and advance the descriptors' own positions, so each
        // call goes on where the last one ended. One call asks for at most 1 GiB: a 2.5 GiB file
        // needs at least three.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(std::min<qint64>(left, 1 << 30)), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        // Falling back is allowed only while nothing has been copied, since the buffered loop is
        // meant to carry the whole file. Any later error fails the copy, and so does a result of 0
        // while bytes are still expected.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
            left == in.size())
            kernelCopy = false; // not offered here: the buffered form below
        else
            return false;
    }
    if (left == 0)
        return true;
    // 4 MiB, left unfilled because each read overwrites the part that is then written.
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // A short write counts as a failure.
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
}
} // namespace

UIExtSaveAsSettings::UIExtSaveAsSettings(Pano *pano, const QString &projectFile, QWidget *parent)
    : WDialog(parent, Qt::Dialog), m_pano(pano)
{
    // Must come first: it creates the widgets that the rest of the constructor uses.
    setupUi(this);
    auto *model = new QFileSystemModel(this);
    // Without QDir::Files in the filter, the completer offers folders only.
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    m_leFolderTpl->setCompleter(new QCompleter(model, this));
    m_pbFolderTpl->setIcon(QIcon(QStringLiteral("UI:help_16.png")));
    m_templateHelp = new ZuiWidgetToolHelp(this);
    m_templateHelp->setObjectName(QStringLiteral("m_templateHelp"));
    m_templateHelp->setWindowTitle(text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Folder template")));
    m_templateHelp->SetTitle(text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Template syntax")));
    m_templateHelp->SetHelp(QStringLiteral("<html><body><TABLE width='100%' cellpadding='1' border='1'>")
                            + helpRow("%p", text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Project folder")))
                            + helpRow("%a", text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Project name")))
                            + QStringLiteral("</TABLE></html></body>"));

    connect(m_leFolderTpl, &QLineEdit::textChanged, this, &UIExtSaveAsSettings::OnLETemplateTextChanged);
    connect(m_pbFolderTpl, &QPushButton::clicked, m_templateHelp, &QWidget::show);
    connect(m_pbFolderTplBrowse, &QPushButton::clicked, this, &UIExtSaveAsSettings::OnPBFolderTplBrowseClicked);
    connect(m_dbBox, &QDialogButtonBox::accepted, this, &UIExtSaveAsSettings::OnOK);
    connect(m_dbBox, &QDialogButtonBox::rejected, this, &UIExtSaveAsSettings::OnCancel);
    connect(m_dbBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &UIExtSaveAsSettings::OnRestoreDefault);

    // A default-constructed SettingsDatas supplies the values when there are no current settings.
    // OnRestoreDefault takes its values from the same source.
    const SettingsDatas defaults;
    const SettingsDatas *s = RenderServices::currentSettings();
    if (!s)
        s = &defaults;
    m_folderTpl = s->extsave_pictureFolderTpl;
    // Only 1 selects moving; any other stored number means copying.
    m_action = s->extsave_action == 1;
    m_projectFile = projectFile;
    UpdateWidgets();
}

UIExtSaveAsSettings::~UIExtSaveAsSettings() = default;

QString UIExtSaveAsSettings::PictureFolder(const QString &folderTemplate, const QString &projectFile)
{
    const QFileInfo project(projectFile);
    const QString projectFolder = project.absolutePath();
    // The name ends at the first dot, not the last: "/work/trip.v2.pano" gives "trip". With that
    // project the template "%p/%a" becomes "/work/trip".
    const QString name = project.fileName().section(QLatin1Char('.'), 0, 0);
    QString folder = folderTemplate;
    folder.replace(QLatin1String("%p"), projectFolder).replace(QLatin1String("%a"), name);
    // A relative template is resolved against the project's folder, not the working directory of
    // the process: "images/%a" becomes "/work/images/trip". An empty template yields the project's
    // folder itself.
    if (QDir::isRelativePath(folder))
        folder = QDir(projectFolder).filePath(folder);
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString UIExtSaveAsSettings::GetPictureFolder() const { return PictureFolder(m_folderTpl, m_projectFile); }

void UIExtSaveAsSettings::UpdateWidgets()
{
    // The earlier value is put back at the end rather than false, because the slots call this with
    // the flag already set and still need it afterwards.
    const bool kept = m_updating;
    m_updating = true;
    const QString shown = elidePath(GetPictureFolder(), 48);
    (m_action ? m_rbMove : m_rbCopy)->setChecked(true);
    // Setting the same text again would send the cursor to the end of the line while the user is
    // typing in the middle of it.
    if (m_leFolderTpl->text() != m_folderTpl)
        m_leFolderTpl->setText(m_folderTpl);
    m_lbOutput->setText(shown);
    m_updating = kept;
}

void UIExtSaveAsSettings::OnLETemplateTextChanged(QString value)
{
    // Text set by UpdateWidgets also arrives here and must not be handled as typing.
    if (m_updating)
        return;
    m_updating = true;
    m_folderTpl = value;
    UpdateWidgets();
    m_updating = false;
}

void UIExtSaveAsSettings::OnPBFolderTplBrowseClicked()
{
    if (m_updating)
        return;
    // Stays set while the folder dialog is open, so a second click or a text change in that time
    // is ignored.
    m_updating = true;
    QString folder = QFileDialog::getExistingDirectory(
        this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Select a folder.")), m_leFolderTpl->text().trimmed(),
        ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the dialog was cancelled, and the template stays. A chosen folder
    // replaces the whole template, placeholders included.
    if (!folder.isEmpty()) {
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_folderTpl = QDir::toNativeSeparators(folder);
        UpdateWidgets();
    }
    m_updating = false;
}

void UIExtSaveAsSettings::OnRestoreDefault()
{
    // Changes only this dialog; the stored settings stay as they are until OnOK succeeds.
    const SettingsDatas defaults;
    m_folderTpl = defaults.extsave_pictureFolderTpl;
    m_action = defaults.extsave_action == 1;
    UpdateWidgets();
}

void UIExtSaveAsSettings::OnCancel() { reject(); }

QString UIExtSaveAsSettings::CopyFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // Written beside the target, flushed to the disk, then renamed over it:
    // the target is never a partial or empty file, and an existing one stays
    // until the copy is complete.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    if (!copyBytes(in, out)) {
        // The reason is fetched before cancelWriting, whose clean-up could change both the file's
        // error state and errno.
        const QString reason = out.error() != QFileDevice::NoError ? out.errorString()
                                                                   : ZTools::systemReason(errno);
        out.cancelWriting();
        return reason;
    }
    // Applied before the commit, so the file already has the source's permissions when it appears
    // under its final name.
    out.setPermissions(in.permissions());
    QString reason;
    return ZSave::commit(out, &reason) ? QString() : reason;
}

QString UIExtSaveAsSettings::MoveFile(const QString &from, const QString &to)
{
    // rename(2) replaces an existing target in one step.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    // EXDEV means that the two paths are on different file systems, where a rename is impossible.
    // Only that case goes on to a copy; any other error is returned at once.
    if (errno != EXDEV)
        return ZTools::systemReason(errno);
    const QString reason = CopyFile(from, to);
    if (!reason.isEmpty())
        return reason;
    // The original goes last, so a failed copy leaves it where it was.
    QFile::remove(from);
    return QString();
}

bool UIExtSaveAsSettings::findNameClash(const QStringList &sources)
{
    // Maps each file name to the first absolute path seen with it. "/a/1.jpg" and "/b/1.jpg"
    // clash, while the same file listed twice does not. The first clash found is reported and ends
    // the search.
    QHash<QString, QString> byName;
    for (const QString &source : sources) {
        const QString absolute = QFileInfo(source).absoluteFilePath();
        const QString name = QFileInfo(source).fileName();
        const auto seen = byName.constFind(name);
        if (seen == byName.constEnd()) {
            byName.insert(name, absolute);
            continue;
        }
        if (samePath(*seen, absolute))
            continue;
        QMessageBox::critical(this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Error")),
                              text("The pictures\n%1\nand\n%2\nhave the same file name: they cannot be saved "
                                   "into one folder.")
                                  .arg(QDir::toNativeSeparators(*seen), QDir::toNativeSeparators(absolute)),
                              QMessageBox::Ok);
        return true;
    }
    return false;
}

// Takes each file from its key, where it is now, back to its value. Copies are never entered in
// the map, so they are left alone.
void UIExtSaveAsSettings::rollBack(const QMap<QString, QString> &moved) const
{
    // Ascending order of the targets; a failing rename back is not reported.
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        MoveFile(it.key(), it.value());
}

void UIExtSaveAsSettings::OnOK()
{
    const QString folder = GetPictureFolder();
    QStringList sources;
    {
        // The paths are collected under a lock of their own, which is released before
        // findNameClash can open a message box.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        for (const auto &image : def->images)
            sources << image->GetPath();
    }
    // Two pictures of one name would share one file: nothing is touched.
    if (findNameClash(sources))
        return;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        QMessageBox::critical(this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Error")),
                              text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Can't create folder %1")).arg(folder),
                              QMessageBox::Ok);
        return;
    }
    m_action = m_rbMove->isChecked();

    PanoDef *def = nullptr;
    // Locked by hand, not by PanoLocker, because the lock has to end before SaveAs. Every early
    // return in the loop below must therefore go through abort, which unlocks.
    m_pano->Lock(&def);
    QStringList newPaths;
    QMap<QString, QString> moved; // target -> source
    bool ask = true;
    // An empty error stands for the user's own cancel and shows no message. Files go back before
    // the lock is released; def->images needs no repair, as it is changed only after the loop.
    const auto abort = [&](const QString &error) {
        if (!error.isEmpty())
            QMessageBox::critical(this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Error")), error,
                                  QMessageBox::Ok);
        rollBack(moved);
        m_pano->Unlock();
        reject();
    };
    for (const auto &image : def->images) {
        const QString source = image->GetPath();
        const QString target = QFileInfo(QDir(folder), QFileInfo(source).fileName()).absoluteFilePath();
        // The picture is already in the output folder, so there is nothing to transfer and no
        // question to ask about replacing it.
        if (samePath(source, target)) {
            newPaths << kDoNotReload;
            continue;
        }
        if (QFileInfo::exists(target) && ask) {
            const auto answer = QMessageBox::warning(
                this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Error")),
                text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings",
                                       "The file %1 already exists.\nWould you like to replace the existing file ?"))
                    .arg(target),
                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Cancel) {
                abort(QString());
                return;
            }
            // The existing file is kept, and the picture is pointed at it without any transfer.
            if (answer == QMessageBox::No) {
                newPaths << target;
                continue;
            }
            if (answer == QMessageBox::YesToAll)
                ask = false;
        }
        const QString absoluteSource = QFileInfo(source).absoluteFilePath();
        if (!QFileInfo::exists(source)) {
            abort(text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "The original file\n%1\ndoes not exist anymore"))
                      .arg(absoluteSource));
            return;
        }
        // The target is replaced only by a complete file.
        if (m_action) {
            if (!MoveFile(source, target).isEmpty()) {
                abort(text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Can't rename the file\n%1\nto\n%2"))
                          .arg(absoluteSource, target));
                return;
            }
            // Entered only after the move succeeded, so a rollback handles just the files that
            // really moved.
            moved.insert(target, source);
        } else if (!CopyFile(source, target).isEmpty()) {
            abort(text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Can't copy the file\n%1\nto\n%2"))
                      .arg(absoluteSource, target));
            return;
        }
        newPaths << target;
    }

    // Keeps the old descriptions alive and in order, for the case that saving fails.
    const QVector<QSharedPointer<ImageDef>> previous = def->images;
    // Each pass of the loop above that goes on adds exactly one entry, so both lists share their
    // indexes. With the second of three pictures already in place, only images 0 and 2 are
    // replaced.
    for (int i = 0; i < def->images.size() && i < newPaths.size(); ++i) {
        if (newPaths[i] == kDoNotReload)
            continue;
        ImageDef *fresh = nullptr;
        if (!ImageDef::Get(newPaths[i], fresh, true) || !fresh)
            continue;
        const ImageDef &old = *def->images[i];
        // The fisheye values are carried over from the old description; the rest is as
        // ImageDef::Get delivers it.
        fresh->fisheyeRadius = old.fisheyeRadius;
        fresh->fisheyeCoffX = old.fisheyeCoffX;
        fresh->fisheyeCoffY = old.fisheyeCoffY;
        fresh->fisheyeFactor = old.fisheyeFactor;
        // The registry owns the description.
        def->images[i] = QSharedPointer<ImageDef>(fresh, [](ImageDef *) {});
    }
    m_pano->Unlock();

    if (!m_pano->SaveAs(m_projectFile, false)) {
        // Not saved: the pictures go back where the panorama had them.
        {
            PanoDef *held = nullptr;
            PanoLocker lock(m_pano, &held);
            // Descriptions and files are put back under one lock, so nobody who takes the lock
            // meets one without the other.
            held->images = previous;
            rollBack(moved);
        }
        QMessageBox::critical(this, text(QT_TRANSLATE_NOOP("UIExtSaveAsSettings", "Error")), m_pano->lastErrorMessage(),
                              QMessageBox::Ok);
        reject();
        return;
    }
    if (SettingsManager *s = RenderServices::currentSettings()) {
        s->extsave_pictureFolderTpl = m_folderTpl;
        s->extsave_action = m_action ? 1 : 0;
    }
    accept();
}
