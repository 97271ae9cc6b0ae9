/*
 * Edits a cell in a WLineEditButton and writes the text back on each TextChanged rather than when
 * editing ends. The signal goes through emitCommitData to the view, which calls setModelData; the
 * model's change then comes back through setEditorData. The comparisons in both stop that circle
 * once the texts agree.
 */
#include "Vistamer2/mainwindow/PanoItemDelegate.h"

#include "Vistamer2/mainwindow/WLineEditButton.h"

#include <QFileInfo>
#include <QLineEdit>

PanoItemDelegate::PanoItemDelegate(QObject *parent) : QItemDelegate(parent) {}

QWidget *PanoItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new WLineEditButton(parent);
    connect(editor, &WLineEditButton::TextChanged, this, &PanoItemDelegate::emitCommitData);
    return editor;
}

void PanoItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *e = qobject_cast<WLineEditButton *>(editor);
    if (!e)
        return;
    // Setting a line edit's text moves its cursor to the end, so an equal text is left alone.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (e->lineEdit()->text() != text)
        e->lineEdit()->setText(text);
}

void PanoItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *e = qobject_cast<WLineEditButton *>(editor);
    if (!e)
        return;
    // A relative path is resolved against the process's working directory.
    const QString path = QFileInfo(e->lineEdit()->text()).absoluteFilePath();
    if (path != index.data(Qt::DisplayRole).toString())
        model->setData(index, path, Qt::EditRole);
}

void PanoItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QItemDelegate::updateEditorGeometry(editor, option, index);
}

// sender() is the editor only while its signal is being delivered; a direct call would commit a
// null editor.
void PanoItemDelegate::emitCommitData() { emit commitData(qobject_cast<QWidget *>(sender())); }
