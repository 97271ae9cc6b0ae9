/*
 * Asks for a template name, turns it into a path in the user's templates folder and saves the
 * panorama's project there. OnOK refuses an unusable name or a link first, then saves under the
 * panorama's lock and puts back the fields that tie the panorama to its own project. The dialog is
 * accepted only after a successful write; a refusal or a failed save leaves it open for another
 * name.
 */
#include "Vistamer2/editor/UISaveAsTemplate.h"

#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZTools/StandardPaths.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

UISaveAsTemplate::UISaveAsTemplate(Pano *pano, QWidget *parent) : WDialog(parent, Qt::Dialog), m_pano(pano)
{
    setupUi(this);
    FillTemplateList();
    connect(m_dbBox, &QDialogButtonBox::accepted, this, &UISaveAsTemplate::OnOK);
    connect(m_dbBox, &QDialogButtonBox::rejected, this, &UISaveAsTemplate::OnCancel);
    connect(m_dbBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &UISaveAsTemplate::OnRestoreDefault);
}

QString UISaveAsTemplate::TemplatesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/User/Templates");
}

// The suffix is added only when missing: "Sunset" and "Sunset.pano" both give "Sunset.pano" in
// TemplatesFolder(). Refusing separators and the two dot names keeps the result directly inside
// that folder. Callers have to test for an empty result.
QString UISaveAsTemplate::TemplatePath(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return QString();
    QString file = name;
    if (!file.endsWith(QLatin1String(".pano")))
        file += QStringLiteral(".pano");
    return TemplatesFolder() + QLatin1Char('/') + file;
}

void UISaveAsTemplate::FillTemplateList()
{
    m_cbTemplateName->clear();
    const QStringList files = StandardPaths::listSearchPathFiles(
        QStringLiteral("Templates:"), {QStringLiteral("*.pano")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &f : files) {
        const QString name = QFileInfo(f).fileName();
        // Cuts at the last dot only, so "city.night.pano" is listed as "city.night"; TemplatePath
        // adds the suffix again when that entry is chosen.
        m_cbTemplateName->addItem(name.left(name.lastIndexOf(QLatin1Char('.'))));
    }
    if (m_cbTemplateName->count() > 0)
        m_cbTemplateName->setCurrentIndex(0);
}

void UISaveAsTemplate::OnOK()
{
    const QString name = m_cbTemplateName->currentText();
    const QString path = TemplatePath(name);
    if (path.isEmpty()) {
        QMessageBox::warning(
            this, windowTitle(),
            tr("The template name \"%1\" cannot be used: give a name without \"/\", \"\\\" or \"..\".").arg(name));
        return;
    }
    // A link in the templates folder would have the project written over
    // whatever file it names, outside the folder.
    if (QFileInfo(path).isSymLink()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("The template file %1 is a link: it is not written through.").arg(path));
        return;
    }
    if (!m_pano) {
        // With no panorama there is nothing to save and no other name would help, so the dialog
        // closes as cancelled.
        reject();
        return;
    }
    QString error;
    bool written = false;
    {
        PanoDef *def = nullptr;
        // The lock covers the save and the restoring below, so code that takes it does not find
        // the template's path in projectFile.
        PanoLocker lock(m_pano, &def);
        // The template is a copy: the panorama stays tied to its own project,
        // keeps its modified mark (and so its close question), and the last
        // project folder stays the user's.
        const QString projectFile = def->projectFile;
        const bool dirty = def->dirty;
        const QString lastFolder = defaultPanoDatas ? defaultPanoDatas->project_lastFolder : QString();
        written = def->SaveProject(path, false, &error);
        // Put back before the result is examined, so a failed save leaves the panorama's own
        // fields as they were too.
        def->projectFile = projectFile;
        def->dirty = dirty;
        if (defaultPanoDatas)
            defaultPanoDatas->project_lastFolder = lastFolder;
    }
    // The message is shown once the lock is released, so the panorama is not held while the user
    // reads it.
    if (!written) {
        QMessageBox::critical(this, windowTitle(), error);
        return;
    }
    accept();
}

void UISaveAsTemplate::OnCancel() { reject(); }

void UISaveAsTemplate::OnRestoreDefault() {}
