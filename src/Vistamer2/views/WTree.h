#pragma once
// Trees reordered by dragging, with an 8-pixel marker bar on the gap where
// the rows will land. WTree moves its selected top-level rows (children
// included) itself and accepts only drags that started in the same tree;
// WTreeView only draws the marker and starts the drag, its owner moves rows.
#include <QTreeView>
#include <QTreeWidget>

class QRubberBand;

// The row a drop at `p` (viewport coordinates) lands by: the first row at or
// above p, invalid when there is none. `gap` gets that row's visual
// rectangle, moved down by its height when p is in its lower half.
QModelIndex WTreeDropTarget(const QAbstractItemView *view, const QPoint &p, QRect *gap);
// Places `marker` on the gap `gap` of `view`'s viewport.
void WTreePlaceMarker(const QAbstractItemView *view, QRubberBand *marker, const QRect &gap);

class WTree : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr const char *MimeType = "Text/WTree";

    explicit WTree(QWidget *parent = nullptr);
    ~WTree() override;

    QByteArray SaveHeaderState() const;
    void RestoreHeaderState(const QByteArray &state);

    bool eventFilter(QObject *watched, QEvent *e) override;
    Qt::DropActions supportedDropActions() const override;

    // Moves the selected top-level rows, in selection order and with their
    // children, to the gap a drop at `p` (viewport coordinates) lands on.
    void MoveSelectionTo(const QPoint &p);

    QRubberBand *m_dropMarker;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool ownDrag(const QDropEvent *e) const;
};

class WTreeView : public QTreeView
{
    Q_OBJECT
public:
    static constexpr const char *MimeType = "Text/WTreeView";

    explicit WTreeView(QWidget *parent = nullptr);
    ~WTreeView() override;

    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

    QRubberBand *m_dropMarker;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void startDrag(Qt::DropActions supportedActions) override;
};
