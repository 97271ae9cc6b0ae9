/*
 * Builds the import wizard from the plug-ins that offer pages. The constructor gives each such
 * plug-in one model row and a consecutive run of page ids, and stores the run's first and last id
 * in that row. The selection page shows the rows and enables Next once one is selected. From then
 * on nextId() reads the two ids back, jumps into the chosen run and ends the wizard at its last
 * page, so the pages of other plug-ins are passed over.
 */
#include "Vistamer2/app/UIWizardImport.h"

#include "Vistamer2/views/PluginRows.h"
#include "Vistamer2/app/VistamerApp.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "VistamerKernel/managers/PluginsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The context must match the one given to QT_TRANSLATE_NOOP at the calls, or the lookup misses and
// the source text is shown.
QString pageText(const char *text)
{
    return QCoreApplication::translate("UIWizardPageSelectionPluginClass", text);
}


// Both ids are stored on the column 0 item of a row; the other cells do not carry them.
constexpr int kFirstPageRole = Qt::UserRole + 1;
constexpr int kLastPageRole = Qt::UserRole + 2;
} // namespace

UIWizardPageSelectionPlugin::UIWizardPageSelectionPlugin(QStandardItemModel *model, QWidget *parent)
    : QWizardPage(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIWizardPageSelectionPluginClass"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("page_1"));
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setObjectName(QStringLiteral("vboxLayout1"));
    m_tvPlugin = new QTreeView;
    m_tvPlugin->setObjectName(QStringLiteral("m_tvPlugin"));
    detailsLayout->addWidget(m_tvPlugin);
    auto *icons = new QWidget;
    icons->setObjectName(QStringLiteral("page_0"));
    auto *iconsLayout = new QVBoxLayout(icons);
    iconsLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_lvPlugin = new QListView;
    m_lvPlugin->setObjectName(QStringLiteral("m_lvPlugin"));
    m_lvPlugin->setViewMode(QListView::IconMode);
    m_lvPlugin->setIconSize(QSize(64, 64));
    m_lvPlugin->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvPlugin->setDragDropMode(QAbstractItemView::DragDrop);
    iconsLayout->addWidget(m_lvPlugin);
    stackedWidget->addWidget(details);
    stackedWidget->addWidget(icons);
    // Index 1 is the icon list, because the details tree was added to the stack first.
    stackedWidget->setCurrentIndex(1);
    layout->addWidget(stackedWidget);
    m_lbNoPlugin = new QLabel(this);
    m_lbNoPlugin->setObjectName(QStringLiteral("m_lbNoPlugin"));
    m_lbNoPlugin->setWordWrap(true);
    // The text can contain a folder path, which plain text shows literally instead of reading
    // parts of it as markup.
    m_lbNoPlugin->setTextFormat(Qt::PlainText);
    m_lbNoPlugin->hide();
    layout->addWidget(m_lbNoPlugin);
    setWindowTitle(pageText(QT_TRANSLATE_NOOP("UIWizardPageSelectionPluginClass", "UIWizardPageSelectionPlugin")));
    setTitle(pageText(QT_TRANSLATE_NOOP("UIWizardPageSelectionPluginClass", "Import from ...")));
    setSubTitle(pageText(QT_TRANSLATE_NOOP("UIWizardPageSelectionPluginClass", "Select a plugin")));

    m_lvPlugin->setModel(model);
    m_tvPlugin->setModel(model);
    // Both views share one selection. This has to follow the setModel() calls, since setModel()
    // gives a view a new selection model; the same holds for the connection below.
    m_tvPlugin->setSelectionModel(m_lvPlugin->selectionModel());
    connect(m_lvPlugin->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UIWizardPageSelectionPlugin::OnSelectionChanged);
    connect(m_lvPlugin, &QAbstractItemView::activated, this, &UIWizardPageSelectionPlugin::OnActivated);
    connect(m_tvPlugin, &QAbstractItemView::activated, this, &UIWizardPageSelectionPlugin::OnActivated);
    connect(model, &QAbstractItemModel::rowsInserted, this, &UIWizardPageSelectionPlugin::OnRowsInserted);
}

// QWizard asks again whenever completeChanged is emitted, which OnSelectionChanged() does.
bool UIWizardPageSelectionPlugin::isComplete() const
{
    return m_lvPlugin->selectionModel()->hasSelection();
}

void UIWizardPageSelectionPlugin::OnActivated(const QModelIndex &index)
{
    if (index.row() >= 0 && index.column() >= 0 && index.model())
        if (QWizard *w = wizard())
            w->next();
}

UIWizardImport::UIWizardImport(QWidget *parent, PluginsManager *plugins) : QWizard(parent)
{
    setWindowTitle(tr("Import wizard"));
    setWizardStyle(QWizard::ModernStyle);
    m_model = new QStandardItemModel(this);
    m_selection = new UIWizardPageSelectionPlugin(m_model);
    m_selection->setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral("UI:import_open.png")));
    // The first page added to an empty wizard gets id 0, which nextId() relies on.
    addPage(m_selection);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Version"), tr("Company"), tr("Comment")});
    if (!plugins)
        plugins = VistamerApp::pluginsManager();
    if (plugins)
        m_plugins = plugins->GetPlugins(QStringLiteral("ZIPluginImport"), nullptr);
    // Plug-in pages are numbered from 1, after the selection page. With three pages in the first
    // plug-in and two in the second, the runs are 1 to 3 and 4 to 5.
    int next = 1;
    for (const QPointer<QObject> &object : m_plugins) {
        auto *about = qobject_cast<ZIAbout *>(object.data());
        auto *import = qobject_cast<ZIPluginImport *>(object.data());
        if (!about || !import)
            continue;
        QList<QWizardPage *> pages;
        for (QWizardPage *page : import->GetWizardPages())
            if (page)
                pages << page;
        // A plug-in without pages has nothing to show: it gets no row.
        if (pages.isEmpty())
            continue;
        QStandardItem *name = pluginCell(about->GetName());
        name->setData(about->GetIcon(), Qt::DecorationRole);
        name->setData(next, kFirstPageRole);
        // The last id is inclusive: a run starting at 4 with two pages ends at 4 + 2 - 1 = 5.
        name->setData(next + int(pages.size()) - 1, kLastPageRole);
        m_model->appendRow(
            {name, pluginCell(about->GetVersion()), pluginCell(about->GetCompany()), pluginCell(about->GetComment())});
        for (QWizardPage *page : pages) {
            setPage(next, page);
            ++next;
        }
    }
    // An empty list alone would look like a fault of the wizard.
    if (m_model->rowCount() == 0) {
        const QString folder = plugins ? plugins->Folder() : QString();
        m_selection->m_lbNoPlugin->setText(
            folder.isEmpty() ? tr("No import plug-in is installed.")
                             : tr("No import plug-in is installed. Import plug-ins are looked for in the folder %1.")
                                   .arg(QDir::toNativeSeparators(folder)));
        m_selection->m_lbNoPlugin->show();
        m_selection->stackedWidget->hide();
    }
}

// This body runs before QWizard destroys its child pages, so the plug-ins go first. An instance
// already deleted elsewhere reads as null here, and deleting null does nothing.
UIWizardImport::~UIWizardImport()
{
    for (const QPointer<QObject> &object : m_plugins)
        delete object.data();
}

int UIWizardImport::nextId() const
{
    QItemSelectionModel *selection = m_selection->m_lvPlugin->selectionModel();
    // With nothing selected the result is not -1, so the selection page does not count as the
    // final one.
    if (!selection->hasSelection())
        return currentId();
    const QModelIndex current = selection->currentIndex();
    // The current cell may lie in any column, so the lookup moves to column 0 for the ids.
    const QModelIndex name = current.sibling(current.row(), 0);
    const int first = name.data(kFirstPageRole).toInt();
    const int last = name.data(kLastPageRole).toInt();
    if (currentId() == 0)
        return first;
    // Without this stop the base class would go on to the next higher id, for example from 3 to 4,
    // which belongs to another plug-in.
    if (currentId() == last)
        return -1;
    return QWizard::nextId();
}
