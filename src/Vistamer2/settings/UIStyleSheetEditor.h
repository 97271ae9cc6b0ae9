#pragma once
// A tool window editing the application's style-sheet files as text, one
// tab per file; Apply joins the tabs' texts in tab order and makes them the
// application's style sheet at once; Open, Save and Save as work on the
// current tab's file. Files are read and written as UTF-8 (as the
// application applies them); saves go through a temporary file.
#include <QDialog>
#include <QStringList>

class QAbstractButton;
class QAction;
class QDialogButtonBox;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolBar;
class QVBoxLayout;

class UIStyleSheetEditor : public QDialog
{
    Q_OBJECT
public:
    UIStyleSheetEditor(const QStringList &files, QWidget *parent = nullptr);
    ~UIStyleSheetEditor() override;

    // One tab per readable file, in order; a warning for each other one.
    void SetStyleSheetFiles(const QStringList &files);
    // The file shown in each tab, index for index.
    QStringList files() const { return m_files; }

    QVBoxLayout *verticalLayout = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QTabWidget *m_twStyleSheet = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QAction *m_actionOpen = nullptr, *m_actionSave = nullptr, *m_actionSaveAs = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenuBar *m_menuBar = nullptr;

protected slots:
    void OnDialogBoxClicked(QAbstractButton *button);
    void OnOpen();
    void OnSave();
    void OnSaveAs();

private:
    void LoadTab(int index, const QString &path);
    void SaveTab(int index, const QString &path);
    void SetTabFile(int index, const QString &path);
    static void warn(const QString &text);
    // The file chosen in an open or save dialog starting at `start`; empty
    // when cancelled.
    QString askFile(bool save, const QString &start);

    QStringList m_files;
};
