#pragma once
// The "Plugins" page: one row per loaded plug-in with its name, icon and
// comment. Each page asks the plug-ins manager for fresh instances, parented
// to the page, so they go with it. GUI thread only.
#include <QWidget>

class PluginsManager;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace Ui {

class UIAboutPluginClass
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QTreeView *m_tvPlugin = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
};

} // namespace Ui

class UIAboutPlugin : public QWidget, public Ui::UIAboutPluginClass
{
    Q_OBJECT
public:
    // `plugins`: the manager asked (the application's when null).
    explicit UIAboutPlugin(QWidget *parent = nullptr, PluginsManager *plugins = nullptr);
    ~UIAboutPlugin() override;

    QStandardItemModel *model() const { return m_model; }

public slots:
    void OnRowsInserted(const QModelIndex &parent, int first, int last);

private:
    void resizeColumns();

    QStandardItemModel *m_model = nullptr;
};
