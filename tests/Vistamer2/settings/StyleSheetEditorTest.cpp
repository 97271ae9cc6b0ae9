// The style-sheet editor: one tab per readable file with a warning for the
// others, Apply as the application's own start-up does, Open, Save and
// Save as on the current tab (UTF-8 both ways), nothing without a tab.
#include "Vistamer2/settings/UIStyleSheetEditor.h"
#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/settings/SettingsTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// ASSERT_TRUE needs a function returning void, so it could not stand in the Theme constructor
// itself. On failure it leaves only this helper and the caller goes on. The bytes are written
// unchanged, without newline translation.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, the same as an empty file. The tests compare with
// text that is not empty, so a missing file still fails them.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A theme "theme" of two files (no "_win.qss") on the "UI" search path,
// with text that is not ASCII; the application's style sheet and search
// path are put back afterwards.
struct Theme
{
    Theme()
    {
        writeFile(dir.filePath(QStringLiteral("theme.qss")), "QWidget { color: #123456; } /* Größe */\n");
        writeFile(dir.filePath(QStringLiteral("theme_vmo.qss")), "QPushButton { font-weight: bold; }\n");
        oldPaths = QDir::searchPaths(QStringLiteral("UI"));
        // Replaces the list instead of adding to it, so "UI:" names resolve only in the temporary
        // folder and theme_win.qss is certain to be missing. The old list has to be saved before
        // this.
        QDir::setSearchPaths(QStringLiteral("UI"), {dir.path()});
    }
    // Runs before the members are destroyed, so the search path no longer names the temporary
    // folder when that is deleted. The style sheet is cleared, which keeps one test's rules from
    // styling the widgets of the next.
    ~Theme()
    {
        QDir::setSearchPaths(QStringLiteral("UI"), oldPaths);
        qApp->setStyleSheet(QString());
    }
    QTemporaryDir dir;
    QStringList oldPaths;
};

// The tab's widget is the editor itself. An index without a tab gives null.
QPlainTextEdit *editorAt(UIStyleSheetEditor &window, int index)
{
    return qobject_cast<QPlainTextEdit *>(window.m_twStyleSheet->widget(index));
}

// Answers the next file dialog with `path` (empty: cancels it).
void answerFileDialog(const QString &path, int *asked)
{
    // Has to be armed before the action is triggered, because the file dialog blocks in its own
    // event loop. The path is captured by value since the lambda runs after this function has
    // returned; the counter behind asked must outlive the dialog.
    QTimer::singleShot(50, [path, asked] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // No dialog yet, or another kind of modal window such as a message box: try again in 50
        // ms. The timer keeps re-arming until a file dialog appears.
        if (!dialog) {
            answerFileDialog(path, asked);
            return;
        }
        ++*asked;
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field, as a user does.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        }
    });
}

} // namespace

TEST(UIStyleSheetEditorWindow, MissingFileWarnedAndLeftOutApplyMatchesStartUp)
{
    Theme theme;
    const QStringList files = AppEnvironment::applyStyleSheet(QStringLiteral("theme"));
    const QString startUp = qApp->styleSheet();
    ASSERT_TRUE(startUp.contains(QStringLiteral("Größe")));
    // Cleared so that the comparison after Apply can succeed only if the editor sets the text
    // itself.
    qApp->setStyleSheet(QString());

    // Must exist before the window: the warning opens during construction and blocks there until
    // this object's timer presses OK.
    SettingsTest::MessageBoxAnswer answer;
    UIStyleSheetEditor window(files);
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.texts[0], QStringLiteral("Can't open file UI:theme_win.qss"));
    EXPECT_EQ(answer.titles[0], QStringLiteral("Warning"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("UIStyleSheetEditor"));
    ASSERT_EQ(window.m_twStyleSheet->count(), 2);
    EXPECT_EQ(window.m_twStyleSheet->tabText(0), QStringLiteral("theme.qss"));
    EXPECT_EQ(window.m_twStyleSheet->tabText(1), QStringLiteral("theme_vmo.qss"));
    window.show();
    SettingsTest::screenshot(&window, QStringLiteral("UIStyleSheetEditor"));
    QTest::mouseClick(window.m_buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
    // Full equality means that the editor joins its tabs in the same order and in the same way as
    // start-up does, with the missing file adding nothing.
    EXPECT_EQ(qApp->styleSheet(), startUp);

    // An edit applies at once; nothing is saved.
    editorAt(window, 1)->setPlainText(QStringLiteral("QLabel { color: red; }"));
    QTest::mouseClick(window.m_buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
    // The edited file is the last tab, so its text has to be the end of the joined sheet.
    EXPECT_TRUE(qApp->styleSheet().endsWith(QStringLiteral("QLabel { color: red; }")));
    EXPECT_EQ(readFile(theme.dir.filePath(QStringLiteral("theme_vmo.qss"))), "QPushButton { font-weight: bold; }\n");
}

TEST(UIStyleSheetEditorWindow, SaveAsMovesTheTabToItsNewFileInUtf8)
{
    Theme theme;
    UIStyleSheetEditor window({theme.dir.filePath(QStringLiteral("theme.qss"))});
    window.show();
    ASSERT_EQ(window.m_twStyleSheet->count(), 1);
    EXPECT_EQ(editorAt(window, 0)->toPlainText(), QStringLiteral("QWidget { color: #123456; } /* Größe */\n"));
    const QString copy = theme.dir.filePath(QStringLiteral("copy.qss"));
    // Counts across all three dialogs of this test: Save as, Open and the cancelled Open. The
    // final 3 also shows that the plain Save in between asked for no name.
    int asked = 0;
    answerFileDialog(copy, &asked);
    window.m_actionSaveAs->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.m_twStyleSheet->tabText(0), QStringLiteral("copy.qss"));
    EXPECT_EQ(window.files(), QStringList({QDir::toNativeSeparators(copy)}));
    EXPECT_EQ(readFile(copy), QStringLiteral("QWidget { color: #123456; } /* Größe */\n").toUtf8());

    editorAt(window, 0)->setPlainText(QStringLiteral("/* é */"));
    // Save now goes to copy.qss, because Save as has changed the tab's file; the check of
    // theme.qss below shows the original untouched.
    window.m_actionSave->trigger();
    // The two bytes c3 a9 are the UTF-8 form of é. Comparing the whole array also rules out a byte
    // order mark and an added newline.
    EXPECT_EQ(readFile(copy), QByteArray("/* \xc3\xa9 */"));
    EXPECT_EQ(readFile(theme.dir.filePath(QStringLiteral("theme.qss"))),
              QByteArray("QWidget { color: #123456; } /* Gr\xc3\xb6\xc3\x9f"
                         "e */\n"));

    // Open replaces the tab's text and file; a cancelled dialog changes nothing.
    answerFileDialog(theme.dir.filePath(QStringLiteral("theme_vmo.qss")), &asked);
    window.m_actionOpen->trigger();
    EXPECT_EQ(editorAt(window, 0)->toPlainText(), QStringLiteral("QPushButton { font-weight: bold; }\n"));
    EXPECT_EQ(window.m_twStyleSheet->tabText(0), QStringLiteral("theme_vmo.qss"));
    answerFileDialog(QString(), &asked);
    window.m_actionOpen->trigger();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(window.m_twStyleSheet->tabText(0), QStringLiteral("theme_vmo.qss"));
}

TEST(UIStyleSheetEditorWindow, SaveFailureWarnsAndKeepsTheTab)
{
    Theme theme;
    UIStyleSheetEditor window({theme.dir.filePath(QStringLiteral("theme.qss"))});
    // The parent folders do not exist and are not created by saving, so opening the file for
    // writing fails.
    const QString unwritable = theme.dir.filePath(QStringLiteral("missing/folder/x.qss"));
    int asked = 0;
    answerFileDialog(unwritable, &asked);
    // Works beside the file dialog helper because each of them reacts only to its own kind of
    // window: first the file name is answered, then the warning that follows.
    SettingsTest::MessageBoxAnswer answer;
    window.m_actionSaveAs->trigger();
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.texts[0], QStringLiteral("Can't save file %1").arg(unwritable));
    // The tab takes a new name only after a successful save; here it must still stand for
    // theme.qss.
    EXPECT_EQ(window.m_twStyleSheet->tabText(0), QStringLiteral("theme.qss"));
}

TEST(UIStyleSheetEditorWindow, WithoutTabsApplyEmptiesAndFileActionsDoNothing)
{
    Theme theme;
    // Starts from a sheet that is not empty, so that the last check can tell an Apply with no tabs
    // from an Apply that does nothing.
    qApp->setStyleSheet(QStringLiteral("QWidget { color: blue; }"));
    UIStyleSheetEditor window({});
    EXPECT_EQ(window.m_twStyleSheet->count(), 0);
    for (QAction *action : {window.m_actionOpen, window.m_actionSave, window.m_actionSaveAs}) {
        action->trigger(); // would block in a file dialog if it opened one
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    QTest::mouseClick(window.m_buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_EQ(qApp->styleSheet(), QString());
}
