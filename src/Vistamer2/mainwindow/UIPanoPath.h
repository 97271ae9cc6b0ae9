#pragma once
// UIPanoPath: "Missing images ...", the dialog in which the user locates
// the pictures a project refers to but that are not where it says. One row
// per file, each with a tick when its path names an existing picture and a
// cross otherwise; the rows are fixed by typing, by picking a file, or all
// at once by choosing the folder that holds them. Ok closes the dialog only
// when every row names an existing picture.
#include <QDialog>
#include <QStringList>

class PanoItemDelegate;
class QDialogButtonBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class UIPanoPath : public QDialog
{
    Q_OBJECT
public:
    UIPanoPath(const QStringList &files, QWidget *parent);
    ~UIPanoPath() override;

    // Only when no default folder is set yet (the first row's folder, when
    // it exists, is kept).
    void SetDefaultFolder(const QString &folder);
    QString DefaultFolder() const { return m_defaultFolder; }
    // The rows' paths, in row order.
    QStringList GetFilenames() const;

public slots:
    void OnPBChangeFolderClicked();
    void OnTWFullFilenameItemChanged(QTreeWidgetItem *item, int column);
    void accept() override;

private:
    QTreeWidget *m_twFullFilename = nullptr;
    QPushButton *m_pbChangeFolder = nullptr;
    QDialogButtonBox *m_dbBox = nullptr;
    PanoItemDelegate *m_delegate = nullptr;
    QString m_defaultFolder;
    bool m_validating = false;
};
