/*
 * Builds the import form in code, fills it from the global kernel parameters and the folder
 * remembered in the application settings, and writes both back when OnOK accepts an existing
 * folder. setOptions is the single path from a parameter record to the widgets: the constructor
 * calls it with the current record, OnRestoreDefault with a default-constructed one. Neither
 * global record changes before OnOK, so browsing or restoring defaults only alters what is
 * displayed. Both records may be absent, and their pointers are tested before use.
 */
#include "Vistamer2/groups/UIFolderBrowser.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZTools/StandardPaths.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Looks the text up at run time in the context "FolderBrowser2Class". QT_TRANSLATE_NOOP at the
// call sites only marks a literal for the translation tools and yields it unchanged, so the
// context named there must stay equal to the one used here, or the lookup falls back to the
// English text.
QString formText(const char *text)
{
    return QCoreApplication::translate("FolderBrowser2Class", text);
}
} // namespace

namespace {
// Enter in the folder field while its completion list is open: a row the
// user picked with the arrow keys is taken as the list normally does; with
// none picked (the folder typed in full) the list closes and the key goes on
// to the field and its dialog, so the one press is the dialog's OK.
class EnterPassesThrough : public QObject
{
public:
    // The list becomes the parent, so the filter is deleted together with the popup it watches.
    // The field is only pointed to and must live as long as the popup can still receive keys.
    EnterPassesThrough(QLineEdit *field, QAbstractItemView *list) : QObject(list), m_field(field), m_list(list) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched != m_list || e->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(e);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || m_list->currentIndex().isValid())
            return false;
        // Hidden before the key is sent on: the field's dialog may close during that call and
        // should not do so with the popup still open.
        m_list->hide();
        // A new event is built because the current one is still being delivered to the list.
        // sendEvent returns only after delivery, so an object on the stack is enough.
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(m_field, &again);
        // True ends the delivery of the original press; otherwise the completer's own filter would
        // handle the same Enter a second time.
        return true;
    }

private:
    QLineEdit *m_field;
    QAbstractItemView *m_list;
};

} // namespace

UIFolderBrowser::UIFolderBrowser(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FolderBrowser2Class"));
    resize(400, 316);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Browse folder")));
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    auto *folderBox =
        new QGroupBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Choose folder containing source images")));
    named(folderBox, "groupBox_3");
    auto *folderGrid = new QGridLayout(folderBox);
    folderGrid->setObjectName(QStringLiteral("gridLayout_2"));
    m_lePath = new QLineEdit;
    named(m_lePath, "m_lePath");
    m_lePath->setAcceptDrops(false);
    m_pbBrowse = new QPushButton(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "...")));
    named(m_pbBrowse, "m_pbBrowse");
    m_pbBrowse->setToolTip(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Open browser")));
    m_cbSubFolder = new QCheckBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Recurse into subfolders")));
    named(m_cbSubFolder, "m_cbSubFolder");
    folderGrid->addWidget(m_lePath, 0, 0);
    folderGrid->addWidget(m_pbBrowse, 0, 1);
    folderGrid->addWidget(m_cbSubFolder, 1, 0);

    auto *detectionBox = new QGroupBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Detection")));
    named(detectionBox, "groupBox_2");
    auto *detectionRow = new QHBoxLayout(detectionBox);
    detectionRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_cbAutoStart = new QCheckBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Auto detection")));
    named(m_cbAutoStart, "m_cbAutoStart");
    detectionRow->addWidget(m_cbAutoStart);

    auto *criteriaBox = new QGroupBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Group creation criteria")));
    named(criteriaBox, "groupBox");
    auto *grid = new QGridLayout(criteriaBox);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // The range is set before the value because a spin box cuts a value to the range in force.
    // With the default range of 0 to 99 the 120 seconds of the time lapse field would become 99.
    const auto spin = [&](const char *name, int minimum, int value) {
        auto *s = new QSpinBox;
        named(s, name);
        s->setRange(minimum, 100000);
        s->setValue(value);
        return s;
    };
    auto *label = new QLabel(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Minimum number of images")));
    named(label, "label");
    m_spinMinPictures = spin("m_spinMinPictures", 1, 1);
    auto *label2 = new QLabel(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Average number of images")));
    named(label2, "label_2");
    label2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_spinMaxPicture = spin("m_spinMaxPicture", 2, 2);
    m_spinMaxPicture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *label3 = new QLabel(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Maximum time lapse (sec.)")));
    named(label3, "label_3");
    label3->setToolTip(formText(QT_TRANSLATE_NOOP(
        "FolderBrowser2Class", "Group images with a time lapse smaller than the maximum time lapse.")));
    m_spinTimeLaps = spin("m_spinTimeLaps", 0, 120);
    m_spinTimeLaps->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cbDontMixVH =
        new QCheckBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Don't mix landscape and portrait")));
    named(m_cbDontMixVH, "m_cbDontMixVH");
    m_cbGroupByCameraLens = new QCheckBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Group by camera/lens")));
    named(m_cbGroupByCameraLens, "m_cbGroupByCameraLens");
    m_cbGroupByFocal = new QCheckBox(formText(QT_TRANSLATE_NOOP("FolderBrowser2Class", "Group by focal")));
    named(m_cbGroupByFocal, "m_cbGroupByFocal");
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_spinMinPictures, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(m_spinMaxPicture, 1, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    grid->addWidget(label3, 2, 0);
    grid->addWidget(m_spinTimeLaps, 2, 1);
    grid->addWidget(m_cbDontMixVH, 3, 0);
    grid->addWidget(m_cbGroupByCameraLens, 4, 0);
    grid->addWidget(m_cbGroupByFocal, 4, 1, 1, 2);

    layout->addWidget(folderBox);
    layout->addWidget(detectionBox);
    layout->addWidget(criteriaBox);
    layout->addStretch();
    setTabOrder(m_lePath, m_pbBrowse);
    setTabOrder(m_pbBrowse, m_cbSubFolder);
    setTabOrder(m_cbSubFolder, m_cbAutoStart);
    setTabOrder(m_cbAutoStart, m_spinMaxPicture);
    setTabOrder(m_spinMaxPicture, m_spinTimeLaps);
    setTabOrder(m_spinTimeLaps, m_cbDontMixVH);

    // The filter leaves folders and drives, so the completion list offers no files. The model and
    // the completer are children of the page and go with it.
    auto *folders = new QFileSystemModel(this);
    folders->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
    folders->setRootPath(QString());
    auto *completer = new QCompleter(folders, this);
    m_lePath->setCompleter(completer);
    // Installed after the completer's own filter, so it sees the keys first.
    completer->popup()->installEventFilter(new EnterPassesThrough(m_lePath, completer->popup()));
    // Refuses the characters that Windows does not allow in names, while slashes, backslashes and
    // colons stay possible because a whole path is typed here. The pattern also matches an empty
    // text, so the field can be cleared; OnOK deals with that case.
    m_lePath->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^?\\*\"<>|]*")), this));

    // Has to follow the creation of the widgets, since setOptions uses the check boxes and spin
    // boxes without testing them. Without a parameter record the values given at creation stay.
    if (kernelParameters)
        setOptions(*kernelParameters);
    if (SettingsManager *settings = appSettings())
        m_lePath->setText(StandardPaths::startFolder({settings->browseFolderName.trimmed()}));
    connect(m_pbBrowse, &QPushButton::clicked, this, &UIFolderBrowser::OnBrowse);
}

UIFolderBrowser::~UIFolderBrowser() = default;

QString UIFolderBrowser::folder() const
{
    return m_lePath->text().trimmed();
}

// The spin boxes limit what they are given, and OnOK reads them back. A sizeGoal of 0 is therefore
// displayed as 2 and stored as 2 after OK, even if the user touched nothing.
void UIFolderBrowser::setOptions(const KernelParameters &parameters)
{
    m_cbSubFolder->setChecked(parameters.recursive);
    // The record holds a number and the page a tick: a nonzero value is displayed as checked and
    // comes back from OnOK as 1.
    m_cbAutoStart->setChecked(parameters.autoStart != 0);
    m_spinMinPictures->setValue(parameters.sizeMin);
    m_spinMaxPicture->setValue(parameters.sizeGoal);
    m_spinTimeLaps->setValue(parameters.minSeparatingDelay);
    m_cbDontMixVH->setChecked(parameters.dontMixHV);
    m_cbGroupByCameraLens->setChecked(parameters.groupByCameraLens);
    m_cbGroupByFocal->setChecked(parameters.groupByFocal);
}

void UIFolderBrowser::OnBrowse()
{
    // Ctrl is read at the moment of the click and turns the button into "show this folder"; the
    // field keeps its text in that case.
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        // The folder in the system's file browser, through a local address;
        // a folder that does not exist opens nothing.
        const QString canonical = QFileInfo(folder()).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(canonical));
        return;
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Select a folder."), StandardPaths::startFolder({folder()}),
        ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, which must not wipe the folder already typed.
    if (!chosen.trimmed().isEmpty())
        m_lePath->setText(chosen.trimmed());
}

// The folder is checked before anything is stored, so a false result means that both records are
// as they were. On success the folder name and the criteria are stored independently: a missing
// record skips its own part and the result is still true.
bool UIFolderBrowser::OnOK()
{
    const QString path = folder();
    // An empty path would name the working folder: refused like a missing one.
    if (path.isEmpty() || !QDir(path).exists()) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("The folder %1 doesn't exist!").arg(path),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    if (SettingsManager *settings = appSettings())
        settings->browseFolderName = path;
    if (kernelParameters) {
        KernelParameters &p = *kernelParameters;
        p.recursive = m_cbSubFolder->isChecked();
        p.autoStart = m_cbAutoStart->isChecked() ? 1 : 0;
        p.sizeMin = m_spinMinPictures->value();
        p.sizeGoal = m_spinMaxPicture->value();
        p.minSeparatingDelay = m_spinTimeLaps->value();
        p.dontMixHV = m_cbDontMixVH->isChecked();
        p.groupByCameraLens = m_cbGroupByCameraLens->isChecked();
        p.groupByFocal = m_cbGroupByFocal->isChecked();
    }
    return true;
}

// Changes the widgets only. The folder field keeps its text, and the kernel parameters keep their
// old values until OnOK.
bool UIFolderBrowser::OnRestoreDefault()
{
    setOptions(KernelParameters());
    return true;
}
