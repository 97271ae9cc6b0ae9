/*
 * Drives the folder table as a user would, through its row edits and browse buttons, and compares
 * the rows with what GetDirs returns. Each row has a line edit in column 0 and a button in column
 * 1, and one empty row at the end takes a new folder. Return commits a row: an existing folder is
 * stored, a missing one is offered for creation, and an empty text removes the row. Message boxes
 * and the folder dialog are modal, so their answers are set up before the action that opens them.
 */
#include "Zui/Zui.h"
#include "Zui/ZuiTableWidgetMultiDirSelector.h"
#include "ZuiTestSupport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The widget is looked up afresh on each call, because a commit can replace the row widgets and
// leave an older pointer dangling. The result is null if the cell holds no line edit.
QLineEdit *rowEdit(ZuiTableWidgetMultiDirSelector &table, int row)
{
    return qobject_cast<QLineEdit *>(table.cellWidget(row, 0));
}

// Types a path into a row as a user does: select all, type, Return.
void typeInto(ZuiTableWidgetMultiDirSelector &table, int row, const QString &text)
{
    QLineEdit *edit = rowEdit(table, row);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    // Typing an empty string sends no key and would leave the selected text in place, so Delete
    // removes it.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents(); // replaced row widgets go at the next turn
}

class ZuiDirSelector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"a", "b", "c"}) {
            QDir(dir.path()).mkdir(QString::fromLatin1(name));
            folders.append(dir.filePath(QString::fromLatin1(name)));
        }
        table.resize(400, 200);
        table.show();
    }
    // Members are destroyed in reverse order, so the table goes before the temporary folder it
    // lists.
    QTemporaryDir dir;
    QStringList folders;
    ZuiTableWidgetMultiDirSelector table;
};

} // namespace

TEST_F(ZuiDirSelector, RowsFollowTheFoldersWithOneEmptyRow)
{
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_TRUE(table.GetDirs().isEmpty());
    table.SetDirs(folders.mid(0, 2));
    // Two folders and the empty row make three rows; GetDirs leaves the empty one out.
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(rowEdit(table, 0)->text(), folders[0]);
    EXPECT_EQ(rowEdit(table, 2)->text(), QString());
    EXPECT_EQ(qobject_cast<QPushButton *>(table.cellWidget(1, 1))->text(), QStringLiteral("..."));
    EXPECT_EQ(table.GetDirs(), folders.mid(0, 2));
    ZuiTest::screenshot(&table, QStringLiteral("ZuiTableWidgetMultiDirSelector"));
}

TEST_F(ZuiDirSelector, ExistingFolderTypedInTheLastRowIsStoredAndAddsARow)
{
    // No box is expected. Should one open, it is answered and counted, and the test fails on the
    // count instead of waiting for a user.
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
    typeInto(table, 0, folders[1]);
    EXPECT_EQ(answer.asked, 0);
    EXPECT_EQ(table.GetDirs(), QStringList{folders[1]});
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_TRUE(rowEdit(table, 1)->text().isEmpty());
    typeInto(table, 0, folders[1]); // the same text asks nothing
    EXPECT_EQ(answer.asked, 0);
}

TEST_F(ZuiDirSelector, MissingFolderIsOfferedForCreation)
{
    // Two levels are missing here, so creating the folder has to create its parent too.
    const QString missing = dir.filePath(QStringLiteral("new/deeper"));
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
        typeInto(table, 0, missing);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.title, QStringLiteral("Folder"));
        EXPECT_EQ(answer.text, QStringLiteral("\"%1\"doesn't exist. Create it?").arg(missing));
    }
    EXPECT_TRUE(table.GetDirs().isEmpty());
    // A refused path in the new row has no stored folder to return to, so the row becomes empty
    // again.
    EXPECT_TRUE(rowEdit(table, 0)->text().isEmpty());
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_FALSE(QDir(missing).exists());
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
        typeInto(table, 0, missing);
        EXPECT_EQ(answer.asked, 1);
    }
    EXPECT_TRUE(QDir(missing).exists()); // with its missing parent
    EXPECT_EQ(table.GetDirs(), QStringList{missing});

    // A changed row that is refused goes back to its stored folder.
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
    typeInto(table, 0, dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(rowEdit(table, 0)->text(), missing);
    EXPECT_EQ(table.GetDirs(), QStringList{missing});
}

TEST_F(ZuiDirSelector, ClearingARowRemovesItsFolder)
{
    table.SetDirs(folders);
    typeInto(table, 0, QString());
    // Three folders made four rows; one folder less leaves two and the empty row.
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.GetDirs(), folders.mid(1));
    EXPECT_EQ(rowEdit(table, 0)->text(), folders[1]);
    EXPECT_EQ(rowEdit(table, 1)->text(), folders[2]);
    EXPECT_TRUE(rowEdit(table, 2)->text().isEmpty());
}

TEST_F(ZuiDirSelector, CheckDirsStopsAtTheFirstRefusal)
{
    QStringList list{folders[0], dir.filePath(QStringLiteral("gone1")), dir.filePath(QStringLiteral("gone2"))};
    // Missing folders are accepted here without a question; asking is left to CheckDirs.
    table.SetDirs(list);
    {
        ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
        EXPECT_FALSE(table.CheckDirs());
        // The refusal of gone1 ends the check, so gone2 is not asked about.
        EXPECT_EQ(answer.asked, 1);
        EXPECT_TRUE(answer.text.contains(QStringLiteral("gone1")));
    }
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Ok);
    EXPECT_TRUE(table.CheckDirs());
    // The existing folder needs no question. Two questions also show that the earlier refusal left
    // both missing folders in the list.
    EXPECT_EQ(answer.asked, 2);
    EXPECT_TRUE(QDir(list[2]).exists());
}

TEST_F(ZuiDirSelector, RefusedCharactersCannotBeTyped)
{
    QLineEdit *edit = rowEdit(table, 0);
    edit->setFocus();
    // The backslash only escapes the quote in the literal. The characters ? * " < > | are dropped
    // one by one, and typing goes on after each.
    QTest::keyClicks(edit, QStringLiteral("/tm?p*\"<>|x"));
    EXPECT_EQ(edit->text(), QStringLiteral("/tmpx"));
}

TEST(ZuiDirSelectorLifetime, ClosingWithTheFocusInARowCommitsNothing)
{
    QTemporaryDir dir;
    // Created on the heap so that the test decides when it is destroyed, while the row still has
    // the focus.
    auto *table = new ZuiTableWidgetMultiDirSelector;
    table->SetDirs({dir.path()});
    table->show();
    QApplication::setActiveWindow(table);
    rowEdit(*table, 0)->setFocus();
    // Without Return the text differs from the stored folder but is not committed. A commit on
    // losing the focus would ask about a folder that doesn't exist.
    QTest::keyClicks(rowEdit(*table, 0), QStringLiteral("/changed"));
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
    delete table; // the focus leaves the row while the table goes
    EXPECT_EQ(answer.asked, 0);
}

TEST_F(ZuiDirSelector, BrowseButtonOfTheEmptyRowAddsTheChosenFolder)
{
    // The module must be started first: without its flag the next setting would be ignored and the
    // native dialog would open, which the poll below cannot answer.
    ZuiInit();
    ZuiSetUseSystemFileDialog(false); // Qt's own dialog, answered below
    // The button's click returns only after the dialog has closed, so the answer is armed
    // beforehand. Its timer fires inside the dialog's own event loop, and ticks that find no
    // dialog yet simply wait for the next. An empty folder stands for cancelling.
    const auto answerWith = [](const QString &folder) {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, folder] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a folder"));
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(folder); // typed as the user would
            // accept() is protected in QFileDialog, so it is invoked by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        poll->start(20);
    };
    answerWith(QString());
    QTest::mouseClick(qobject_cast<QPushButton *>(table.cellWidget(0, 1)), Qt::LeftButton);
    EXPECT_EQ(table.rowCount(), 1); // cancelled: nothing changes
    EXPECT_TRUE(table.GetDirs().isEmpty());

    answerWith(folders[2]);
    QTest::mouseClick(qobject_cast<QPushButton *>(table.cellWidget(0, 1)), Qt::LeftButton);
    ASSERT_EQ(table.GetDirs().size(), 1);
    // Canonical paths are compared because the dialog may return the folder in another spelling,
    // for instance when the temporary folder is reached through a symbolic link.
    EXPECT_EQ(QDir(table.GetDirs().first()).canonicalPath(), QDir(folders[2]).canonicalPath());
    EXPECT_EQ(table.rowCount(), 2);
    ZuiExit();
}
