#pragma once
// The import wizard: its first page shows every import plug-in as an icon;
// the chosen plug-in's own pages follow, and the import is that plug-in's
// work on them (it hands its groups to the host). The wizard only
// instantiates plug-ins the plug-ins manager loaded from the installation's
// plug-in folder, and deletes them with itself. GUI thread only.
#include <QList>
#include <QPointer>
#include <QWizard>
#include <QWizardPage>

class PluginsManager;
class QItemSelection;
class QLabel;
class QListView;
class QModelIndex;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

class UIWizardPageSelectionPlugin : public QWizardPage
{
    Q_OBJECT
public:
    UIWizardPageSelectionPlugin(QStandardItemModel *model, QWidget *parent = nullptr);
    bool isComplete() const override;

    QStackedWidget *stackedWidget = nullptr;
    QTreeView *m_tvPlugin = nullptr;
    QListView *m_lvPlugin = nullptr;
    QLabel *m_lbNoPlugin = nullptr; // shown instead of the empty list when no import plug-in is there

public slots:
    void OnSelectionChanged(const QItemSelection &, const QItemSelection &) { emit completeChanged(); }
    void OnActivated(const QModelIndex &index);
    void OnCurrentChanged(const QModelIndex &, const QModelIndex &) { emit completeChanged(); }
    void OnRowsInserted(const QModelIndex &, int, int) {}
};

class UIWizardImport : public QWizard
{
    Q_OBJECT
public:
    // `plugins`: the application's plug-ins manager when null.
    explicit UIWizardImport(QWidget *parent = nullptr, PluginsManager *plugins = nullptr);
    // Deletes every plug-in instance that still exists, then the pages.
    ~UIWizardImport() override;

    int nextId() const override;
    QStandardItemModel *model() const { return m_model; }
    UIWizardPageSelectionPlugin *selectionPage() const { return m_selection; }
    // Every import plug-in instance the wizard made (also those without a row).
    const QList<QPointer<QObject>> &plugins() const { return m_plugins; }

private:
    QStandardItemModel *m_model = nullptr;
    QList<QPointer<QObject>> m_plugins;
    UIWizardPageSelectionPlugin *m_selection = nullptr;
};
