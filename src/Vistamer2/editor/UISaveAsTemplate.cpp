#include "Vistamer2/editor/UISaveAsTemplate.h"

#include "VistamerKernel/controller/Pano.h"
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

UISaveAsTemplate::UISaveAsTemplate(Pano *pano, QWidget *parent) : QDialog(parent), m_pano(pano)
{
    auto form = [](const char *text) { return QCoreApplication::translate("UISaveAsTemplateClass", text); };
    setObjectName(QStringLiteral("UISaveAsTemplateClass"));
    resize(460, 211);
    setWindowTitle(form("Save as a template"));
    auto *group = new QGroupBox(form("Template"), this);
    group->setObjectName(QStringLiteral("groupBox_2"));
    auto *label = new QLabel(form("You can save this panorama as a template. It will allow you to reuse information "
                                  "calculated for this panorama to help stitching another panorama."),
                             group);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    auto *label2 = new QLabel(form("Template name :"), group);
    label2->setObjectName(QStringLiteral("label_2"));
    label2->setMaximumWidth(100);
    m_cbTemplateName = new QComboBox(group);
    m_cbTemplateName->setObjectName(QStringLiteral("m_cbTemplateName"));
    m_cbTemplateName->setEditable(true);
    auto *row = new QHBoxLayout;
    row->addWidget(label2);
    row->addWidget(m_cbTemplateName);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(label);
    groupLayout->addStretch();
    groupLayout->addLayout(row);
    m_dbBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults,
                                   Qt::Horizontal, this);
    m_dbBox->setObjectName(QStringLiteral("m_dbBox"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_dbBox);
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
        QStringLiteral("Templates"), {QStringLiteral("*.pano")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &f : files) {
        const QString name = QFileInfo(f).fileName();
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
    QString error;
    bool written = false;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        // The template is a copy: the panorama stays tied to its own project.
        const QString projectFile = def->projectFile;
        const QString lastFolder = def->project_lastFolder;
        const bool dirty = def->dirty;
        written = def->SaveProject(path, false, &error);
        def->projectFile = projectFile;
        def->project_lastFolder = lastFolder;
        def->dirty = dirty;
    }
    if (!written) {
        QMessageBox::critical(this, windowTitle(), error);
        return;
    }
    accept();
}

void UISaveAsTemplate::OnCancel() { reject(); }

void UISaveAsTemplate::OnRestoreDefault() {}
