/*
 * Builds a page with a two-column tree, one row for each plug-in object that offers the ZIAbout
 * interface. The constructor does all the work: it lays out the form, attaches the model, asks the
 * manager for the objects and appends their rows, and each insertion refits the columns through a
 * signal.
 */
#include "Vistamer2/app/UIAboutPlugin.h"

#include "Vistamer2/app/VistamerApp.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "VistamerKernel/managers/PluginsManager.h"

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

void Ui::UIAboutPluginClass::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("UIAboutPluginClass"));
    page->resize(400, 300);
    page->setMinimumSize(400, 300);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_tvPlugin = new QTreeView(page);
    m_tvPlugin->setObjectName(QStringLiteral("m_tvPlugin"));
    verticalLayout->addWidget(m_tvPlugin);
    retranslateUi(page);
}

void Ui::UIAboutPluginClass::retranslateUi(QWidget *page)
{
    page->setWindowTitle(QCoreApplication::translate("UIAboutPluginClass", "Plugins"));
}

UIAboutPlugin::UIAboutPlugin(QWidget *parent, PluginsManager *plugins) : QWidget(parent)
{
    setupUi(this);
    // The view does not take ownership of a model set on it, so the page is made its parent.
    m_model = new QStandardItemModel(this);
    m_tvPlugin->setModel(m_model);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Comment")});
    // Connected before the first row goes in, so the columns are already fitted when the loop
    // below returns early.
    connect(m_model, &QStandardItemModel::rowsInserted, this, &UIAboutPlugin::OnRowsInserted);

    if (!plugins)
        plugins = VistamerApp::pluginsManager();
    if (!plugins)
        return;
    // Instances come from the manager's own plug-in folder only.
    const QList<QPointer<QObject>> objects = plugins->GetPlugins(QStringLiteral("ZIAbout"), this);
    for (const QPointer<QObject> &object : objects) {
        ZIAbout *about = object ? qobject_cast<ZIAbout *>(object.data()) : nullptr;
        if (!about)
            return; // the rest is not listed
        auto *name = new QStandardItem(about->GetIcon(), about->GetName());
        auto *comment = new QStandardItem(about->GetComment());
        name->setEditable(false);
        comment->setEditable(false);
        m_model->appendRow({name, comment});
    }
    // When there was no plug-in, no insertion has fitted the columns; this call fits them to the
    // headers.
    resizeColumns();
}

UIAboutPlugin::~UIAboutPlugin() = default;

void UIAboutPlugin::OnRowsInserted(const QModelIndex &, int, int) { resizeColumns(); }

void UIAboutPlugin::resizeColumns()
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_tvPlugin->resizeColumnToContents(c);
}
