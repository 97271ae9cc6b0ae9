/*
 * Lets the user pick a process plug-in from a table, shows that plug-in's settings page and turns
 * the inputs into command items. Table rows, m_plugins and page ids are filled in one loop and
 * must stay in step: row r belongs to m_plugins[r] and page r + 1. SetImageDefs and SetStackDefs
 * have to be called before the first page is left, because that step hands the inputs to the
 * chosen plug-in. Accepting calls the plug-in's Accept, and GetResults then reads its settings for
 * each input.
 */
#include "Vistamer2/groups/UIWizardApplyPlugin.h"

#include "Vistamer2/views/PluginRows.h"
#include "Vistamer2/views/AppServices.h"
#include "VistamerKernel/managers/PluginInterfaces.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

namespace {
// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the translated texts
// aren't found.
QString pageText(const char *text)
{
    return QCoreApplication::translate("UIWizardPageApplyPluginSelectionClass", text);
}

} // namespace

UIWizardPageApplyPluginSelection::UIWizardPageApplyPluginSelection(QStandardItemModel *model, QWidget *parent)
    : QWizardPage(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIWizardPageApplyPluginSelectionClass"));
    resize(396, 300);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_tvPlugin = new QTableView(this);
    m_tvPlugin->setObjectName(QStringLiteral("m_tvPlugin"));
    m_tvPlugin->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tvPlugin->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tvPlugin->setIconSize(QSize(128, 64));
    m_tvPlugin->horizontalHeader()->setDefaultSectionSize(72);
    m_tvPlugin->horizontalHeader()->setStretchLastSection(true);
    m_tvPlugin->verticalHeader()->setVisible(false);
    m_tvPlugin->verticalHeader()->setDefaultSectionSize(74);
    grid->addWidget(m_tvPlugin, 0, 0);
    setWindowTitle(pageText(QT_TRANSLATE_NOOP("UIWizardPageApplyPluginSelectionClass", "WizardPage")));
    setTitle(
        pageText(QT_TRANSLATE_NOOP("UIWizardPageApplyPluginSelectionClass", "Apply a plugin on this group images")));
    setSubTitle(pageText(QT_TRANSLATE_NOOP("UIWizardPageApplyPluginSelectionClass", "Select a plugin")));
    m_tvPlugin->setModel(model);
    // setModel gives the view a new selection model, so the connection has to follow it, and
    // another setModel later would lose it. completeChanged makes the wizard ask isComplete again
    // and so switches the Next button.
    connect(m_tvPlugin->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QWizardPage::completeChanged);
}

bool UIWizardPageApplyPluginSelection::isComplete() const
{
    return m_tvPlugin->selectionModel()->hasSelection();
}

void UIWizardPageApplyPluginSelection::resizeEvent(QResizeEvent *e)
{
    QWizardPage::resizeEvent(e);
    // The last column stretches over what the first two leave. At a page width of 396, w is 242
    // and the columns get 60 and 181.
    const int w = width() - 154;
    m_tvPlugin->setColumnWidth(0, w / 4);
    m_tvPlugin->setColumnWidth(1, 3 * w / 4);
}

UIWizardApplyPlugin::UIWizardApplyPlugin(QWidget *parent, PluginsManager *plugins) : QWizard(parent)
{
    setWindowTitle(tr("Plugin wizard"));
    setWizardStyle(QWizard::ModernStyle);
    m_model = new QStandardItemModel(this);
    m_selection = new UIWizardPageApplyPluginSelection(m_model);
    // Must be the first page added: QWizard numbers pages from 0, and nextId and
    // validateCurrentPage know the selection page by id 0.
    addPage(m_selection);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Description"), tr("Before / After")});
    if (!plugins)
        plugins = AppServices::pluginsManager();
    const QList<QPointer<QObject>> found =
        plugins ? plugins->GetPlugins(QStringLiteral("ZIPluginProcess"), this) : QList<QPointer<QObject>>();
    for (const QPointer<QObject> &object : found) {
        auto *process = qobject_cast<ZIPluginProcess *>(object.data());
        // Skipped before anything is appended, so a rejected object leaves no gap between rows,
        // plug-ins and pages.
        if (!process)
            continue;
        m_plugins << object;
        auto *before = pluginCell(QString());
        before->setData(process->GetBeforeAfter(), Qt::DecorationRole);
        m_model->appendRow({pluginCell(process->GetName()), pluginCell(process->GetComment()), before});
        // A plug-in without settings gets an empty page, so that row r keeps page r + 1.
        QWizardPage *page = process->GetWizardPage();
        addPage(page ? page : new QWizardPage);
    }
    if (QScreen *screen = this->screen())
        resize(sizeForScreen(screen->geometry().size()));
}

UIWizardApplyPlugin::~UIWizardApplyPlugin() = default;

// Half the screen's width, and square unless the screen is too low: 1920 x 1080 gives 960 x 960,
// 3000 x 1000 gives 1500 x 1000.
QSize UIWizardApplyPlugin::sizeForScreen(const QSize &screen)
{
    const int w = screen.width() / 2;
    return QSize(w, std::min(screen.height(), w));
}

// Keeps paths rather than pictures, so a picture deleted while the wizard is open no longer
// matters. Pictures already gone are left out and duplicates stay.
void UIWizardApplyPlugin::SetImageDefs(const QList<QPointer<ImageDef>> &pictures)
{
    m_inputFiles.clear();
    for (const QPointer<ImageDef> &p : pictures)
        if (const ImageDef *def = p.data())
            m_inputFiles << def->GetPath();
}

void UIWizardApplyPlugin::SetStackDefs(const QList<QPointer<StackDef>> &stacks)
{
    m_inputStacks.clear();
    // A stack that is gone is dropped whole, while one that has lost pictures keeps its place with
    // the paths that remain, even if none do.
    for (const QPointer<StackDef> &s : stacks) {
        const StackDef *stack = s.data();
        if (!stack)
            continue;
        QStringList paths;
        for (const QPointer<ImageDef> &p : stack->images)
            if (const ImageDef *def = p.data())
                paths << def->GetPath();
        m_inputStacks << paths;
    }
}

// Null when no row is current or the plug-in object has been deleted; the callers rely on
// qobject_cast turning that null into no action.
QObject *UIWizardApplyPlugin::currentPlugin() const
{
    const int row = m_selection->m_tvPlugin->selectionModel()->currentIndex().row();
    return row >= 0 && row < m_plugins.size() ? m_plugins[row].data() : nullptr;
}

int UIWizardApplyPlugin::nextId() const
{
    QItemSelectionModel *selection = m_selection->m_tvPlugin->selectionModel();
    // Naming the current page, not -1, keeps the wizard from taking the selection page for its
    // last one and offering Finish there.
    if (!selection->hasSelection())
        return currentId();
    // Row 2 leads to page 3. From a plug-in page the answer is -1, which makes it the final page
    // whatever other pages exist.
    if (currentId() == 0)
        return selection->currentIndex().row() + 1;
    return -1;
}

bool UIWizardApplyPlugin::validateCurrentPage()
{
    // Inputs are handed over on leaving the selection page, before the settings page appears.
    // After going back and choosing another plug-in, that one gets them in the same way.
    if (currentId() == 0) {
        if (!m_selection->m_tvPlugin->selectionModel()->hasSelection())
            return false;
        QObject *plugin = currentPlugin();
        if (auto *one = qobject_cast<ZIPluginOne2One *>(plugin))
            one->SetInputs(m_inputFiles);
        else if (auto *many = qobject_cast<ZIPluginN2One *>(plugin))
            many->SetInputs(m_inputStacks);
    }
    return QWizard::validateCurrentPage();
}

void UIWizardApplyPlugin::accept()
{
    // The plug-in is told first, while the dialog is still open.
    if (auto *process = qobject_cast<ZIPluginProcess *>(currentPlugin()))
        process->Accept();
    QDialog::accept();
}

// Three files with a one-to-one plug-in give three items of one file each; two stacks of three
// with an N-to-one plug-in give two items of three files. The selection and the plug-in must still
// exist at this point, otherwise the list is empty.
QList<CmdPluginItem> UIWizardApplyPlugin::GetResults() const
{
    QList<CmdPluginItem> items;
    QObject *plugin = currentPlugin();
    if (auto *one = qobject_cast<ZIPluginOne2One *>(plugin)) {
        for (const QString &file : m_inputFiles)
            items << CmdPluginItem{one->GetId(), one->GetSettings(file), {file}};
    } else if (auto *many = qobject_cast<ZIPluginN2One *>(plugin)) {
        for (const QStringList &stack : m_inputStacks)
            items << CmdPluginItem{many->GetId(), many->GetSettings(stack), stack};
    }
    return items;
}
