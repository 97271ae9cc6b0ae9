#pragma once
// UIHistory: the History panel of the editor window. Lists the panorama's
// undo history (the current entry marked, later entries grey) and its pinned
// snapshots with their thumbnails; selecting one returns the panorama to that
// state, "Take a snapshot" pins the current one. It reads the history only
// under the panorama's lock and changes it only through the controller.
#include "Zui/ZuiWidgetTool.h"

#include <QImage>

class Pano;
class QListWidget;
class QPushButton;
class QSplitter;

class UIHistory : public ZuiWidgetTool
{
    Q_OBJECT
public:
    explicit UIHistory(QWidget *parent);
    void SetPano(Pano *pano);

    // The icon picture of a snapshot: its thumbnail, placed centred on a grey
    // 128 x 64 tile when it is narrower or lower than that.
    static QImage SnapshotIcon(const QImage &thumbnail);

protected slots:
    void OnHistoryChanged();
    void OnHistorySelectionChanged();
    void OnNewSnapshot();
    void OnSnapshotSelectionChanged();

private:
    void GoTo(QListWidget *list);

    QSplitter *m_splitter = nullptr;
    QListWidget *m_lwSnapshots = nullptr;
    QListWidget *m_lwHistory = nullptr;
    QPushButton *m_pbNewSnapshot = nullptr;
    Pano *m_pano = nullptr;
};
