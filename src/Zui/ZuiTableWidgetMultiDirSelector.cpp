/*
 * Edits a folder list in table rows whose position is the shared key: a row's line edit, button
 * and m_dirs entry stand at the same index. Typing and browsing both end in CommitEdit, which asks
 * CheckDir about a new path and then stores it, restores the old text or rebuilds the rows through
 * SetDirs. m_dirs holds the accepted state, so GetDirs does not see text still being typed.
 */
#include "Zui/ZuiTableWidgetMultiDirSelector.h"

#include "Zui/Zui.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

ZuiTableWidgetMultiDirSelector::ZuiTableWidgetMultiDirSelector(QWidget *parent) : QTableWidget(0, 2, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(QFontMetrics(QPushButton().font()).height() + 10);
    setColumnWidth(1, 40);

    auto *model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    m_completer = new QCompleter(model, this);
    // No wildcards, quotes, redirections or pipes in a folder name.
    m_validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^?*\"<>|]*")), this);
    SetDirs(QStringList());
}

ZuiTableWidgetMultiDirSelector::~ZuiTableWidgetMultiDirSelector()
{
    // Closing the table moves the focus out of a row, whose line edit would
    // then report its editing finished to a table already half destroyed.
    for (QLineEdit *edit : qAsConst(m_lineEdits))
        disconnect(edit, nullptr, this, nullptr);
}

// The row must already exist in the table, and rows must be added from top to bottom, since the
// lists are appended to and their index has to equal the row. The table owns both widgets once
// they are set as cell widgets.
void ZuiTableWidgetMultiDirSelector::addRow(int row)
{
    auto *edit = new QLineEdit();
    edit->setCompleter(m_completer);
    edit->setValidator(m_validator);
    connect(edit, &QLineEdit::editingFinished, this, &ZuiTableWidgetMultiDirSelector::lineEditFinished);
    auto *button = new QPushButton(QStringLiteral("..."));
    connect(button, &QPushButton::clicked, this, &ZuiTableWidgetMultiDirSelector::browseToolButtonsClicked);
    m_lineEdits.append(edit);
    m_buttons.append(button);
    setCellWidget(row, 0, edit);
    setCellWidget(row, 1, button);
}

void ZuiTableWidgetMultiDirSelector::SetDirs(const QStringList &folders)
{
    for (QLineEdit *edit : qAsConst(m_lineEdits)) {
        edit->hide();
        disconnect(edit, &QLineEdit::editingFinished, this, &ZuiTableWidgetMultiDirSelector::lineEditFinished);
    }
    for (QPushButton *button : qAsConst(m_buttons))
        button->hide();
    // Two folders give three rows and m_dirs {a, b, empty}. Clearing the lists drops just the
    // pointers: the table deletes the old widgets when rows go or cell widgets are replaced.
    setRowCount(folders.size() + 1);
    m_lineEdits.clear();
    m_buttons.clear();
    for (int row = 0; row <= folders.size(); ++row)
        addRow(row);
    for (int row = 0; row < folders.size(); ++row)
        m_lineEdits[row]->setText(folders[row]);
    m_dirs = folders;
    m_dirs.append(QString());
}

QStringList ZuiTableWidgetMultiDirSelector::GetDirs() const
{
    QStringList dirs;
    for (const QString &dir : m_dirs)
        if (!dir.isEmpty())
            dirs.append(dir);
    return dirs;
}

bool ZuiTableWidgetMultiDirSelector::CheckDir(const QString &path)
{
    if (QDir(path).exists())
        return true;
    // A relative path is resolved against the working folder, so the prompt shows where the folder
    // would be created. mkpath also creates missing parents, and its failure counts as a refusal.
    const QString absolute = QDir(path).absolutePath();
    const int answer = QMessageBox::warning(this, tr("Folder"),
                                            QStringLiteral("\"%1\"").arg(absolute) + tr("doesn't exist. Create it?"),
                                            QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return false;
    return QDir().mkpath(absolute);
}

bool ZuiTableWidgetMultiDirSelector::CheckDirs()
{
    // The trailing empty entry names the working folder, which exists.
    for (const QString &dir : qAsConst(m_dirs))
        if (!CheckDir(dir))
            return false;
    return true;
}

void ZuiTableWidgetMultiDirSelector::CommitEdit(QLineEdit *edit)
{
    // The prompt of CheckDir takes the focus from the row, whose line edit
    // then reports its editing finished a second time: that one is the same
    // edit and must not ask again.
    if (m_committing)
        return;
    m_committing = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_committing};
    const int row = m_lineEdits.indexOf(edit);
    if (row < 0 || row >= m_dirs.size())
        return;
    const QString text = edit->text();
    if (row == m_dirs.size() - 1) {
        if (text.isEmpty())
            return;
        if (CheckDir(text)) {
            // Inserting before the empty entry keeps it last: {a, empty} with b typed in row 1
            // becomes {a, b, empty}, and a blank row 2 is added to match.
            m_dirs.insert(row, text);
            setRowCount(rowCount() + 1);
            addRow(rowCount() - 1);
        } else {
            edit->setText(m_dirs[row]);
        }
        return;
    }
    // SetDirs appends its own empty entry, so the old one is taken out first: clearing row 0 of
    // {a, b, empty} passes {b}. It also replaces the row widgets, so edit must not be used after
    // it.
    if (text.isEmpty()) {
        QStringList kept = m_dirs;
        kept.removeAt(row);
        kept.removeAll(QString());
        SetDirs(kept);
        return;
    }
    // Leaving a row without a change also ends here and needs no look at the disk.
    if (text == m_dirs[row])
        return;
    if (CheckDir(text))
        m_dirs[row] = text;
    else
        edit->setText(m_dirs[row]);
}

void ZuiTableWidgetMultiDirSelector::lineEditFinished()
{
    if (auto *edit = qobject_cast<QLineEdit *>(sender()))
        CommitEdit(edit);
}

void ZuiTableWidgetMultiDirSelector::browseToolButtonsClicked()
{
    const int row = m_buttons.indexOf(qobject_cast<QPushButton *>(sender()));
    if (row < 0)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a folder"), QString(),
                                                             ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // The dialog runs its own event loop, so the rows may have been rebuilt with fewer entries
    // meanwhile; value gives null for a row that is gone.
    QLineEdit *edit = m_lineEdits.value(row);
    if (!edit)
        return;
    // setText does not emit editingFinished, so the commit is called directly.
    edit->setText(folder);
    CommitEdit(edit);
}

void ZuiTableWidgetMultiDirSelector::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    setColumnWidth(0, viewport()->width() - columnWidth(1));
}
