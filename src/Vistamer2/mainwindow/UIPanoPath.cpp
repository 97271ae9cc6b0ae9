/*
 * Shows a list of picture paths, each in an editor that stays open, and lets the user correct them
 * until all name pictures. Any change of a row's text, typed or made by the folder button, arrives
 * in OnTWFullFilenameItemChanged, which marks the row with a tick or a cross. OK closes the dialog
 * only when every path passes the same check, and the caller then reads the paths with
 * GetFilenames.
 */
#include "Vistamer2/mainwindow/UIPanoPath.h"

#include "Vistamer2/mainwindow/PanoItemDelegate.h"
#include "ZImage/picture/ImageDef.h"
#include "Zui/Zui.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Looks texts up under the context "UIPanoPathClass"; tr() in this class uses the class's own
// context, so the two are not interchangeable for existing translations.
QString formText(const char *text) { return QCoreApplication::translate("UIPanoPathClass", text); }

} // namespace

UIPanoPath::UIPanoPath(const QStringList &files, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UIPanoPathClass"));
    resize(468, 322);
    setWindowTitle(formText("Missing images ..."));
    auto *vbox = new QVBoxLayout(this);
    vbox->setObjectName(QStringLiteral("vboxLayout"));
    vbox->setSpacing(6);
    vbox->setContentsMargins(9, 9, 9, 9);
    auto *label = new QLabel(formText("Locate the file(s)"), this);
    label->setObjectName(QStringLiteral("label"));
    vbox->addWidget(label);
    m_twFullFilename = new QTreeWidget(this);
    m_twFullFilename->setObjectName(QStringLiteral("m_twFullFilename"));
    m_twFullFilename->setColumnCount(1);
    m_twFullFilename->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_twFullFilename->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_twFullFilename->setRootIsDecorated(false);
    m_twFullFilename->setUniformRowHeights(true);
    vbox->addWidget(m_twFullFilename);
    auto *hbox = new QHBoxLayout;
    hbox->setObjectName(QStringLiteral("hboxLayout"));
    hbox->setSpacing(6);
    hbox->setContentsMargins(0, 0, 0, 0);
    m_pbChangeFolder = new QPushButton(formText("Change folder"), this);
    m_pbChangeFolder->setObjectName(QStringLiteral("m_pbChangeFolder"));
    hbox->addWidget(m_pbChangeFolder);
    m_dbBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_dbBox->setObjectName(QStringLiteral("m_dbBox"));
    hbox->addWidget(m_dbBox);
    vbox->addLayout(hbox);
    connect(m_dbBox, &QDialogButtonBox::accepted, this, &UIPanoPath::accept);
    connect(m_dbBox, &QDialogButtonBox::rejected, this, &UIPanoPath::reject);

    // The delegate must be set before the rows open their editors, as it creates them, and
    // itemChanged connected before the rows get their text, as that first setText is what gives
    // each row its initial mark.
    m_delegate = new PanoItemDelegate(this);
    m_twFullFilename->setItemDelegate(m_delegate);
    m_twFullFilename->setHeaderLabels({tr("Path")});
    connect(m_twFullFilename, &QTreeWidget::itemChanged, this, &UIPanoPath::OnTWFullFilenameItemChanged);
    connect(m_pbChangeFolder, &QPushButton::clicked, this, &UIPanoPath::OnPBChangeFolderClicked);

    for (const QString &file : files) {
        auto *item = new QTreeWidgetItem(m_twFullFilename);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, QFileInfo(file).absoluteFilePath());
        m_twFullFilename->openPersistentEditor(item, 0);
    }
    // The first row's folder becomes the starting folder of the folder dialog, but only if it
    // exists; otherwise the default stays empty and SetDefaultFolder can still fill it. The test
    // keeps first() off an empty list.
    if (!files.isEmpty()) {
        const QFileInfo first(GetFilenames().first());
        if (first.absoluteDir().exists())
            m_defaultFolder = first.absolutePath();
    }
}

UIPanoPath::~UIPanoPath() = default;

void UIPanoPath::SetDefaultFolder(const QString &folder)
{
    // The first folder set wins: one taken from the rows by the constructor, or given by an
    // earlier call, is kept.
    if (m_defaultFolder.isEmpty())
        m_defaultFolder = folder;
}

QStringList UIPanoPath::GetFilenames() const
{
    QStringList out;
    for (int i = 0; i < m_twFullFilename->topLevelItemCount(); ++i)
        out << m_twFullFilename->topLevelItem(i)->text(0);
    return out;
}

void UIPanoPath::OnTWFullFilenameItemChanged(QTreeWidgetItem *item, int)
{
    // The setData calls below change the item and so emit itemChanged again; without the flag this
    // slot would call itself over and over.
    if (m_validating || !item)
        return;
    m_validating = true;
    const bool ok = ImageDef::IsImageFile(item->text(0));
    item->setData(0, Qt::DecorationRole,
                  QIcon(ZuiLoadPixmap(ok ? QStringLiteral("UI:check_on.png") : QStringLiteral("UI:check_off.png"))));
    item->setData(0, Qt::UserRole, ok);
    m_twFullFilename->viewport()->repaint();
    m_validating = false;
}

void UIPanoPath::OnPBChangeFolderClicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select a folder."), m_defaultFolder,
        ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, and the rows stay as they are.
    if (folder.isEmpty())
        return;
    for (int i = 0; i < m_twFullFilename->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_twFullFilename->topLevelItem(i);
        // Only the folder part is exchanged: "/old/a.jpg" with "/new" chosen becomes "/new/a.jpg",
        // whether or not that file exists. The new text runs the row's check again, so its mark
        // follows.
        item->setText(0, QFileInfo(QDir(folder), QFileInfo(item->text(0)).fileName()).filePath());
    }
}

// Asks the disk again instead of relying on the result stored in the rows, since a file may have
// come or gone after its row was last marked. One path that fails leaves the dialog open with the
// rows untouched; with no rows at all it closes as accepted.
void UIPanoPath::accept()
{
    for (const QString &path : GetFilenames())
        if (!ImageDef::IsImageFile(path))
            return;
    QDialog::accept();
}
