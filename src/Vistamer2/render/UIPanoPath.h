#pragma once
// The "Missing images ..." dialog: one editable row per picture a project
// names but that is not where the project says, each with a tick or a cross
// for whether it names an existing picture, a path editor with completion
// and a file chooser, and "Change folder" that moves every row to another
// folder at once. Ok closes only when every row names an existing picture;
// otherwise it names, under the rows, the pictures still wrong and why.
#include "ui_UIPanoPath.h"

#include <QDialog>
#include <QFrame>
#include <QItemDelegate>

class QLabel;
class QLineEdit;
class QPushButton;

// One row's path editor: a frameless line edit and a "..." button.
class WLineEditButton : public QFrame
{
    Q_OBJECT
public:
    explicit WLineEditButton(QWidget *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QLineEdit *m_lineEdit;
    QPushButton *m_pbOpen;

signals:
    void TextChanged(QString text);

public slots:
    void OnPBOpenClicked();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

class PanoItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;

private slots:
    void emitCommitData();
};

class UIPanoPath : public QDialog, public Ui::UIPanoPathClass
{
    Q_OBJECT
public:
    UIPanoPath(const QStringList &files, QWidget *parent = nullptr);
    ~UIPanoPath() override;

    // Taken only while no default folder is known.
    void SetDefaultFolder(const QString &folder);
    QString DefaultFolder() const { return m_defaultFolder; }
    // Every row's path, in row order.
    QStringList GetFilenames() const;
    // One line "path: reason" for each of `paths` that is no existing
    // picture, at most ten, then "and N more".
    static QStringList MissingPictureLines(const QStringList &paths);

    // Shown by a refused Ok: the rows still wrong, each with its reason.
    QLabel *m_lbMissing;

public slots:
    void OnPBChangeFolderClicked();
    void OnTWFullFilenameItemChanged(QTreeWidgetItem *item, int column);
    void accept() override;

private:
    void showMissing();

    PanoItemDelegate *m_delegate;
    QString m_defaultFolder;
    bool m_validating = false;
};
