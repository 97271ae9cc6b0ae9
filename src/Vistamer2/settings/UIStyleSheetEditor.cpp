/*
 * Edits several style-sheet files side by side and applies their joined text to the running
 * application. m_files runs parallel to the tabs: SetStyleSheetFiles() fills both, and afterwards
 * SetTabFile() changes a tab's entry and title together. The menu and tool-bar slots pick the
 * current tab, ask for a path where needed and pass both to LoadTab() or SaveTab(), which rebind
 * the tab only after success. Apply reads the editors, not the files.
 */
#include "Vistamer2/settings/UIStyleSheetEditor.h"

#include "Zui/Zui.h"
#include "ZTools/ZSave.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString tr2(const char *text)
{
    return QCoreApplication::translate("UIStyleSheetEditor", text);
}

// Both filters stay untranslated here, since namespace-scope constants are set before a translator
// can be installed; tr2() translates them at each use.
const char *const fileFilter = QT_TRANSLATE_NOOP("UIStyleSheetEditor", "StyleSheet (*.qss);;All Files (*.*)");
const char *const selectedFilter = QT_TRANSLATE_NOOP("UIStyleSheetEditor", "StyleSheet (*.qss)");

// Leaves `text` untouched when the file cannot be opened.
bool readUtf8(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

UIStyleSheetEditor::UIStyleSheetEditor(const QStringList &files, QWidget *parent) : QDialog(parent, Qt::Window)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIStyleSheetEditorClass"));
    resize(458, 454);
    setSizeGripEnabled(false);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(9, 9, 9, 9);
    m_twStyleSheet = new QTabWidget(this);
    m_twStyleSheet->setObjectName(QStringLiteral("m_twStyleSheet"));
    auto *placeholder = new QWidget();
    placeholder->setObjectName(QStringLiteral("tab"));
    // This tab lasts only until SetStyleSheetFiles() deletes it at the end of the constructor.
    m_twStyleSheet->addTab(placeholder, QCoreApplication::translate("UIStyleSheetEditorClass", "Tab 1"));
    verticalLayout_2->addWidget(m_twStyleSheet);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Apply, this);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    verticalLayout_2->addWidget(m_buttonBox);
    verticalLayout->addLayout(verticalLayout_2);
    setWindowTitle(QCoreApplication::translate("UIStyleSheetEditorClass", "UIStyleSheetEditor"));
    m_twStyleSheet->setCurrentIndex(0);

    auto action = [this](const char *name, const char *text, const char *icon, const QKeySequence &keys,
                         const char *tip) {
        auto *a = new QAction(QIcon(QString::fromLatin1(icon)), tr2(text), this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setToolTip(tr2(tip));
        a->setStatusTip(tr2(tip));
        return a;
    };
    m_actionOpen = action("m_actionOpen", "&Open...", "UI:qss_open.png", QKeySequence(QStringLiteral("Ctrl+O")), "Open");
    m_actionSave = action("m_actionSave", "&Save", "UI:qss_save.png", QKeySequence(QStringLiteral("Ctrl+S")), "Save");
    m_actionSaveAs = action("m_actionSaveAs", "&Save as...", "UI:qss_save.png",
                            QKeySequence(QStringLiteral("Ctrl+Shift+S")), "Save as ...");
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("m_toolBar"));
    m_toolBar->addAction(m_actionOpen);
    m_toolBar->addAction(m_actionSave);
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("m_menuBar"));
    QMenu *file = m_menuBar->addMenu(QStringLiteral("File"));
    file->addAction(m_actionOpen);
    file->addAction(m_actionSave);
    file->addAction(m_actionSaveAs);
    // The layout places its menu bar above all its items, so the tool bar inserted at 0 comes
    // directly below it.
    verticalLayout->setMenuBar(m_menuBar);
    verticalLayout->insertWidget(0, m_toolBar);

    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &UIStyleSheetEditor::OnDialogBoxClicked);
    connect(m_actionOpen, &QAction::triggered, this, &UIStyleSheetEditor::OnOpen);
    connect(m_actionSave, &QAction::triggered, this, &UIStyleSheetEditor::OnSave);
    connect(m_actionSaveAs, &QAction::triggered, this, &UIStyleSheetEditor::OnSaveAs);
    // Comes last because it needs the tab widget; an unreadable file opens its modal warning while
    // the constructor is still running.
    SetStyleSheetFiles(files);
}

UIStyleSheetEditor::~UIStyleSheetEditor() = default;

void UIStyleSheetEditor::warn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Warning")), text,
                    QMessageBox::Ok);
    box.exec();
}

void UIStyleSheetEditor::SetStyleSheetFiles(const QStringList &files)
{
    // removeTab() leaves the page alive, hence the explicit delete. Edits not yet saved are lost
    // with it.
    while (m_twStyleSheet->count() > 0) {
        QWidget *page = m_twStyleSheet->widget(0);
        m_twStyleSheet->removeTab(0);
        delete page;
    }
    m_files.clear();
    // Only readable files enter the two lists, which keeps m_files in step with the tabs: if b.qss
    // of a.qss, b.qss and c.qss cannot be read, a.qss gets tab 0 and c.qss tab 1.
    QStringList texts;
    for (const QString &path : files) {
        QString text;
        if (readUtf8(path, text)) {
            m_files.append(path);
            texts.append(text);
        } else {
            warn(tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Can't open file %1")).arg(path));
        }
    }
    for (int i = 0; i < m_files.size(); ++i) {
        auto *editor = new QPlainTextEdit(texts[i], m_twStyleSheet);
        m_twStyleSheet->addTab(editor, QFileInfo(m_files[i]).fileName());
    }
}

void UIStyleSheetEditor::OnDialogBoxClicked(QAbstractButton *button)
{
    if (m_buttonBox->buttonRole(button) != QDialogButtonBox::ApplyRole)
        return;
    // setStyleSheet() belongs to QApplication; with another kind of application object the cast
    // gives null and Apply does nothing.
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    // Takes the texts as they stand in the editors, saved or not, with nothing put between them.
    // Of two rules with equal specificity the later wins, so a later tab overrides an earlier one.
    QString sheet;
    for (int i = 0; i < m_twStyleSheet->count(); ++i)
        if (auto *editor = qobject_cast<QPlainTextEdit *>(m_twStyleSheet->widget(i)))
            sheet += editor->toPlainText();
    application->setStyleSheet(sheet);
}

QString UIStyleSheetEditor::askFile(bool save, const QString &start)
{
    // Preselects the *.qss filter, for which it has to equal an entry of the translated
    // fileFilter. The filter the user ends with is written back here and not used.
    QString selected = tr2(selectedFilter);
    if (save)
        return QFileDialog::getSaveFileName(this, tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Save style sheet file")),
                                            start, tr2(fileFilter), &selected, ZuiFileDialogOptions());
    return QFileDialog::getOpenFileName(this, tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Open style sheet file")),
                                        start, tr2(fileFilter), &selected, ZuiFileDialogOptions());
}

// Replaces the current tab's text instead of adding a tab. Without a tab, or after a cancelled
// dialog, the path is empty and nothing happens.
void UIStyleSheetEditor::OnOpen()
{
    const int index = m_twStyleSheet->currentIndex();
    const QString path = index < 0 ? QString() : askFile(false, m_files.value(index));
    if (!path.isEmpty())
        LoadTab(index, path);
}

void UIStyleSheetEditor::OnSave()
{
    const int index = m_twStyleSheet->currentIndex();
    if (index >= 0)
        SaveTab(index, m_files.value(index));
}

// A successful save binds the tab to the chosen file, so the next Save writes there.
void UIStyleSheetEditor::OnSaveAs()
{
    const int index = m_twStyleSheet->currentIndex();
    const QString path = index < 0 ? QString() : askFile(true, m_files.value(index));
    if (!path.isEmpty())
        SaveTab(index, path);
}

void UIStyleSheetEditor::LoadTab(int index, const QString &path)
{
    // Reading comes before any change to the tab, so a failed read leaves its text and file as
    // they were.
    QString text;
    if (!readUtf8(path, text)) {
        warn(tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Can't open file %1")).arg(path));
        return;
    }
    if (auto *editor = qobject_cast<QPlainTextEdit *>(m_twStyleSheet->widget(index)))
        editor->setPlainText(text);
    SetTabFile(index, path);
}

void UIStyleSheetEditor::SaveTab(int index, const QString &path)
{
    auto *editor = qobject_cast<QPlainTextEdit *>(m_twStyleSheet->widget(index));
    // toPlainText() separates lines with "\n", and QIODevice::Text asks for the platform's line
    // ends. On failure the tab stays bound to its former file.
    if (!editor || !ZSave::writeFile(path, editor->toPlainText().toUtf8(), nullptr, QIODevice::Text)) {
        warn(tr2(QT_TRANSLATE_NOOP("UIStyleSheetEditor", "Can't save file %1")).arg(path));
        return;
    }
    SetTabFile(index, path);
}

// On Windows "C:/styles/dark.qss" is stored as "C:\styles\dark.qss" and the tab reads "dark.qss".
// An index outside m_files is ignored.
void UIStyleSheetEditor::SetTabFile(int index, const QString &path)
{
    if (index < 0 || index >= m_files.size())
        return;
    m_files[index] = QDir::toNativeSeparators(path);
    m_twStyleSheet->setTabText(index, QFileInfo(path).fileName());
}
