#pragma once
// Editor of an ordered folder list: one row per folder (editable path with
// completion, "..." browse button) and an empty last row for a new folder.
// Every folder entered is checked at once; a missing one is offered for
// creation, and a refusal puts the row back to its stored value. A cleared
// row removes its folder.
#include <QStringList>
#include <QTableWidget>

class QCompleter;
class QLineEdit;
class QPushButton;
class QValidator;

class ZuiTableWidgetMultiDirSelector : public QTableWidget
{
    Q_OBJECT
public:
    explicit ZuiTableWidgetMultiDirSelector(QWidget *parent = nullptr);
    ~ZuiTableWidgetMultiDirSelector() override;

    void SetDirs(const QStringList &folders);
    QStringList GetDirs() const;
    // Every stored folder exists or was created on request; stops at the
    // first refusal.
    bool CheckDirs();
    // A folder exists at `path`, or the user agreed to create it and it was.
    bool CheckDir(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void lineEditFinished();
    void browseToolButtonsClicked();

private:
    void addRow(int row);
    void CommitEdit(QLineEdit *edit);

    QStringList m_dirs; // one entry per row, the last one empty
    QList<QLineEdit *> m_lineEdits;
    QList<QPushButton *> m_buttons;
    QCompleter *m_completer = nullptr;
    QValidator *m_validator = nullptr;
    // A commit is asking the user; the focus loss its prompt causes commits nothing.
    bool m_committing = false;
};
