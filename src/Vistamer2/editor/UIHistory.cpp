/*
 * Shows the panorama's history states and snapshots in two lists and turns a selection in either
 * into a jump. Whenever History emits changed, both lists are emptied and refilled from it, with
 * their signals blocked. Each item carries a number, zero or more for a state and negative for a
 * snapshot, and GoTo passes it to Pano::HistoryUndo. The list rows thus hold no state of their
 * own.
 */
#include "Vistamer2/editor/UIHistory.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

UIHistory::UIHistory(QWidget *parent) : ZuiWidgetTool(parent, Qt::Tool)
{
    auto form = [](const char *text) { return QCoreApplication::translate("UIHistoryClass", text); };
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIHistoryClass"));
    resize(327, 514);
    setAutoFillBackground(true);
    auto *vbox = new QVBoxLayout(this);
    vbox->setObjectName(QStringLiteral("vboxLayout"));
    vbox->setSpacing(6);
    vbox->setContentsMargins(0, 0, 0, 0);
    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    vbox->addWidget(widget);
    auto *layout3 = new QVBoxLayout(widget);
    layout3->setObjectName(QStringLiteral("verticalLayout_3"));
    m_splitter = new QSplitter(Qt::Vertical, widget);
    m_splitter->setObjectName(QStringLiteral("m_splitter"));
    auto *snapshots = new QGroupBox(form(QT_TRANSLATE_NOOP("UIHistoryClass", "Snapshot")), m_splitter);
    snapshots->setObjectName(QStringLiteral("groupBox"));
    auto *layout2 = new QVBoxLayout(snapshots);
    layout2->setObjectName(QStringLiteral("verticalLayout_2"));
    m_lwSnapshots = new QListWidget(snapshots);
    m_lwSnapshots->setObjectName(QStringLiteral("m_lwSnapshots"));
    m_lwSnapshots->setSpacing(2);
    layout2->addWidget(m_lwSnapshots);
    auto *history = new QGroupBox(form(QT_TRANSLATE_NOOP("UIHistoryClass", "History")), m_splitter);
    history->setObjectName(QStringLiteral("groupBox_2"));
    auto *layout = new QVBoxLayout(history);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_lwHistory = new QListWidget(history);
    m_lwHistory->setObjectName(QStringLiteral("m_lwHistory"));
    layout->addWidget(m_lwHistory);
    // The order matters: snapshots become index 0 and history index 1, which the stretch factors
    // at the end of the constructor rely on.
    m_splitter->addWidget(snapshots);
    m_splitter->addWidget(history);
    layout3->addWidget(m_splitter);
    m_pbNewSnapshot = new QPushButton(form(QT_TRANSLATE_NOOP("UIHistoryClass", "Take a snapshot")), widget);
    m_pbNewSnapshot->setObjectName(QStringLiteral("m_pbNewSnapshot"));
    layout3->addWidget(m_pbNewSnapshot);
    setWindowTitle(form(QT_TRANSLATE_NOOP("UIHistoryClass", "History")));

    action()->setToolTip(tr("History"));
    action()->setStatusTip(tr("History"));
    buildWhatsThis(action(),
                   tr("Open / close history dialog box.<br/>The history allows you to restore a panorama to any "
                      "previous state, since the panorama was loaded. Position the arrow, in the action list, at the "
                      "point you want to return to. You can also take snapshots to keep a version of the panorama "
                      "with a preview."),
                   QString(), QString(), QString());
    // The same size as the tiles made by SnapshotIcon.
    m_lwSnapshots->setIconSize(QSize(128, 64));
    connect(m_lwHistory, &QListWidget::itemSelectionChanged, this, &UIHistory::OnHistorySelectionChanged);
    connect(m_lwSnapshots, &QListWidget::itemSelectionChanged, this, &UIHistory::OnSnapshotSelectionChanged);
    connect(m_pbNewSnapshot, &QPushButton::clicked, this, &UIHistory::OnNewSnapshot);
    m_splitter->setStretchFactor(0, 1);
    // History takes about four fifths of any added height: of 50 more pixels, some 40 go to it and
    // 10 to the snapshots.
    m_splitter->setStretchFactor(1, 4);
}

void UIHistory::SetPano(Pano *pano)
{
    m_pano = pano;
    // `pano` must not be null, since its history is used right here. The direct call that follows
    // fills the lists without waiting for the first change.
    connect(&m_pano->history, &History::changed, this, &UIHistory::OnHistoryChanged);
    OnHistoryChanged();
}

QImage UIHistory::SnapshotIcon(const QImage &thumbnail)
{
    // Both sides must be large enough for the picture to be returned as it is.
    if (thumbnail.width() >= 128 && thumbnail.height() >= 64)
        return thumbnail;
    QImage tile(128, 64, QImage::Format_ARGB32);
    tile.fill(QColor(192, 192, 192, 192));
    if (!thumbnail.isNull()) {
        QPainter p(&tile);
        // Centred without scaling: a 100x50 picture is drawn at (14, 7). One of 200x40 is drawn at
        // (-36, 12), so 36 pixels are cut off at each side. A null picture leaves the plain grey
        // tile.
        p.drawImage(QPoint((128 - thumbnail.width()) / 2, (64 - thumbnail.height()) / 2), thumbnail);
    }
    return tile;
}

void UIHistory::OnHistoryChanged()
{
    if (!m_pano)
        return;
    // Filling the lists must not go to the states it lists.
    const QSignalBlocker blockHistory(m_lwHistory);
    const QSignalBlocker blockSnapshots(m_lwSnapshots);
    PanoLocker lock(m_pano);
    const int current = m_pano->history.current;
    m_lwHistory->clear();
    const QVector<QString> names = m_pano->history.GetList();
    for (int i = 0; i < names.size(); ++i) {
        QString name = names[i];
        // The prefix ">>>" in a name marks a state for the selected icon; it is removed before the
        // name is shown.
        const bool marked = name.startsWith(QLatin1String(">>>"));
        if (marked)
            name.remove(0, 3);
        auto *item = new QListWidgetItem(
            QIcon(marked ? QStringLiteral("UI:history_selected.png") : QStringLiteral("UI:history_unselected.png")),
            name);
        item->setData(Qt::UserRole, i);
        // States after the current one are greyed: with current at 2 and five names, rows 3 and 4.
        if (current < i)
            item->setForeground(QColor(128, 128, 128, 255));
        m_lwHistory->addItem(item);
    }
    m_lwSnapshots->clear();
    const QVector<PanoDef *> snapshots = m_pano->history.GetSnapshots();
    for (int k = 0; k < snapshots.size(); ++k) {
        auto *item = new QListWidgetItem(tr("Snapshot %1").arg(k));
        // A null entry is still listed, only without an icon, so the numbering stays in step with
        // the history.
        if (snapshots[k])
            item->setIcon(QPixmap::fromImage(SnapshotIcon(snapshots[k]->thumbnail)));
        // Snapshot 0 is stored as -1 and snapshot 1 as -2, which keeps them apart from the history
        // rows that start at 0.
        item->setData(Qt::UserRole, -1 - k);
        m_lwSnapshots->addItem(item);
    }
}

void UIHistory::GoTo(QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    // The selection can also become empty, and then there is nowhere to go.
    if (selected.isEmpty() || !m_pano)
        return;
    // The number is read before the jump starts, because a change of the history refills the lists
    // and deletes their items.
    m_pano->HistoryUndo(selected.first()->data(Qt::UserRole).toInt());
}

void UIHistory::OnHistorySelectionChanged() { GoTo(m_lwHistory); }

void UIHistory::OnSnapshotSelectionChanged() { GoTo(m_lwSnapshots); }

void UIHistory::OnNewSnapshot()
{
    if (!m_pano)
        return;
    PanoLocker lock(m_pano);
    // The list is not touched here; it is refilled when History emits changed.
    m_pano->history.TakeSnapshot();
}
