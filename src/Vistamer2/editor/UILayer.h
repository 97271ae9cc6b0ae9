#pragma once
// Stand-in of the Layers panel: the picture tree whose selection model and
// picture table the window's SelectionManager works on.
#include <QHash>
#include <QWidget>

class Pano;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class SelectionManager;

class UILayer : public QWidget
{
    Q_OBJECT
public:
    UILayer(SelectionManager *selection, QWidget *parent);
    void SetPano(Pano *pano) { m_pano = pano; }
    void SetOptimizationGroupsMode(bool on) { optimizationGroupsMode = on; }
    QList<int> SelectedPictures() const;
    // One group row holding a row per picture, each its own stack.
    void Rebuild(int pictureCount);

    bool optimizationGroupsMode = false;
    QTreeView *tree = nullptr;
    QStandardItemModel *model = nullptr;
    QHash<int, QStandardItem *> items;

signals:
    void SetViewpointEstimationToManual();

private:
    SelectionManager *m_selection;
    Pano *m_pano = nullptr;
};
