#pragma once
// The plug-in wizard of a group card: its first page lists the processing
// plug-ins (name, description, before/after picture); the chosen plug-in is
// handed the pictures (one-to-one) or the stacks (many-to-one) and shows its
// own settings page; Finish turns the choice into plug-in work items that the
// card queues in the groups manager. The wizard runs no plug-in work, and it
// only instantiates plug-ins the plug-ins manager loaded from the
// installation's plug-in folder. GUI thread only.
#include "VistamerKernel/kernel/CmdDef.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWizard>
#include <QWizardPage>

class ImageDef;
class PluginsManager;
class QStandardItemModel;
class QTableView;
class StackDef;

class UIWizardPageApplyPluginSelection : public QWizardPage
{
    Q_OBJECT
public:
    UIWizardPageApplyPluginSelection(QStandardItemModel *model, QWidget *parent = nullptr);
    bool isComplete() const override;
    QTableView *m_tvPlugin = nullptr;

protected:
    void resizeEvent(QResizeEvent *e) override;
};

class UIWizardApplyPlugin : public QWizard
{
    Q_OBJECT
public:
    // `plugins`: the application's plug-ins manager when null.
    explicit UIWizardApplyPlugin(QWidget *parent = nullptr, PluginsManager *plugins = nullptr);
    ~UIWizardApplyPlugin() override;

    void SetImageDefs(const QList<QPointer<ImageDef>> &pictures);
    void SetStackDefs(const QList<QPointer<StackDef>> &stacks);
    void SetStacks(const QList<QPointer<StackDef>> &stacks) { SetStackDefs(stacks); }
    QList<CmdPluginItem> GetResults() const;
    // The inputs handed in: picture paths and the stacks' path lists.
    const QStringList &inputFiles() const { return m_inputFiles; }
    const QList<QStringList> &inputStacks() const { return m_inputStacks; }

    int nextId() const override;
    bool validateCurrentPage() override;
    QStandardItemModel *model() const { return m_model; }
    UIWizardPageApplyPluginSelection *selectionPage() const { return m_selection; }
    // The wizard's size on a screen of the given size.
    static QSize sizeForScreen(const QSize &screen);

public slots:
    void accept() override;

private:
    QObject *currentPlugin() const;

    QList<QPointer<QObject>> m_plugins;
    QStringList m_inputFiles;
    QList<QStringList> m_inputStacks;
    QStandardItemModel *m_model = nullptr;
    UIWizardPageApplyPluginSelection *m_selection = nullptr;
};
