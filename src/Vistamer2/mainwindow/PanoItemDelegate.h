#pragma once
// PanoItemDelegate: the row editor of the locate-files dialog. Every
// keystroke in a row's editor commits the typed path (made absolute) to the
// row, so the row's tick or cross follows the typing.
#include <QItemDelegate>

class PanoItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit PanoItemDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private slots:
    void emitCommitData();
};
