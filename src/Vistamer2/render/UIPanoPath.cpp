#include "Vistamer2/render/UIPanoPath.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
QString text(const char *t) { return QCoreApplication::translate("UIPanoPath", t); }
} // namespace

// ---- Row editor ------------------------------------------------------------------------

WLineEditButton::WLineEditButton(QWidget *parent) : QFrame(parent)
{
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("m_lineEdit"));
    m_lineEdit->setFrame(false);
    m_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *model = new QFileSystemModel(this);
    model->setFilter(QDir::AllEntries | QDir::Drives | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    m_lineEdit->setCompleter(new QCompleter(model, this));
    m_pbOpen = new QPushButton(QStringLiteral("..."), this);
    m_pbOpen->setObjectName(QStringLiteral("m_pbOpen"));
    QStyleOptionButton option;
    option.initFrom(m_pbOpen);
    const QSize textSize = m_pbOpen->fontMetrics().size(Qt::TextShowMnemonic, m_pbOpen->text());
    const QSize fitted = style()->sizeFromContents(QStyle::CT_ToolButton, &option, textSize, m_pbOpen)
                             .expandedTo(QApplication::globalStrut());
    m_pbOpen->setMaximumWidth(fitted.width());
    m_pbOpen->setMaximumHeight(height());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_pbOpen);
    m_lineEdit->installEventFilter(this);
    m_pbOpen->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &WLineEditButton::TextChanged);
    connect(m_pbOpen, &QPushButton::clicked, this, &WLineEditButton::OnPBOpenClicked);
}

void WLineEditButton::OnPBOpenClicked()
{
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        // The typed file's folder; a missing one is named, never replaced by
        // the working folder.
        const QFileInfo typed(m_lineEdit->text());
        OpenFolderOrSayMissing(this, typed.exists() ? typed.canonicalPath() : typed.path());
        return;
    }
    const QString filter = QStringLiteral("All Files (*.*)");
    QString selected = filter;
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), m_lineEdit->text(), filter, &selected,
                                     ZuiFileDialogOptions());
    if (!chosen.isEmpty())
        m_lineEdit->setText(chosen);
    m_pbOpen->setFocus(Qt::OtherFocusReason);
}

void WLineEditButton::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    m_lineEdit->selectAll();
}

void WLineEditButton::focusOutEvent(QFocusEvent *event) { QFrame::focusOutEvent(event); }

bool WLineEditButton::eventFilter(QObject *watched, QEvent *event)
{
    // The view sees the editor as a whole lose the focus, never the move
    // between its own two children.
    if (event->type() == QEvent::FocusOut) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != this && !isAncestorOf(focus)) {
            QFocusEvent again(QEvent::FocusOut, static_cast<QFocusEvent *>(event)->reason());
            QCoreApplication::sendEvent(this, &again);
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---- Delegate --------------------------------------------------------------------------

QWidget *PanoItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new WLineEditButton(parent);
    connect(editor, &WLineEditButton::TextChanged, this, &PanoItemDelegate::emitCommitData);
    return editor;
}

void PanoItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *e = qobject_cast<WLineEditButton *>(editor);
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (e && e->m_lineEdit->text() != shown)
        e->m_lineEdit->setText(shown);
}

void PanoItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *e = qobject_cast<WLineEditButton *>(editor);
    if (!e)
        return;
    const QString path = QFileInfo(e->m_lineEdit->text()).absoluteFilePath();
    if (path != index.data(Qt::DisplayRole).toString())
        model->setData(index, path, Qt::EditRole);
}

void PanoItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QItemDelegate::updateEditorGeometry(editor, option, index);
}

bool PanoItemDelegate::eventFilter(QObject *editor, QEvent *event)
{
    // Every row keeps its editor open, so Escape has no edit to cancel: it
    // goes on to the dialog, which closes as Cancel does.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return false;
    return QItemDelegate::eventFilter(editor, event);
}

void PanoItemDelegate::emitCommitData() { emit commitData(qobject_cast<QWidget *>(sender())); }

// ---- Dialog ----------------------------------------------------------------------------

UIPanoPath::UIPanoPath(const QStringList &files, QWidget *parent) : QDialog(parent), m_delegate(new PanoItemDelegate(this))
{
    setupUi(this);
    m_lbMissing = new QLabel(this);
    m_lbMissing->setObjectName(QStringLiteral("m_lbMissing"));
    m_lbMissing->setWordWrap(true);
    m_lbMissing->setTextFormat(Qt::PlainText);
    // Its colour is the theme's (a red that reads on the theme's face).
    m_lbMissing->hide();
    vboxLayout->insertWidget(vboxLayout->indexOf(m_twFullFilename) + 1, m_lbMissing);
    m_twFullFilename->setItemDelegate(m_delegate);
    m_twFullFilename->setHeaderLabels({text(QT_TRANSLATE_NOOP("UIPanoPath", "Path"))});
    connect(m_twFullFilename, &QTreeWidget::itemChanged, this, &UIPanoPath::OnTWFullFilenameItemChanged);
    connect(m_pbChangeFolder, &QPushButton::clicked, this, &UIPanoPath::OnPBChangeFolderClicked);
    for (const QString &file : files) {
        auto *item = new QTreeWidgetItem(m_twFullFilename);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, QFileInfo(file).absoluteFilePath());
        m_twFullFilename->openPersistentEditor(item, 0);
    }
    if (!files.isEmpty()) {
        const QFileInfo first(QFileInfo(files.first()).absolutePath());
        if (first.isDir())
            m_defaultFolder = first.absoluteFilePath();
    }
}

UIPanoPath::~UIPanoPath() = default;

void UIPanoPath::SetDefaultFolder(const QString &folder)
{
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
    if (m_validating || !item)
        return;
    m_validating = true;
    const bool ok = ImageDef::IsImageFile(item->text(0));
    item->setData(0, Qt::DecorationRole,
                  QIcon(ok ? QStringLiteral("UI:check_on.png") : QStringLiteral("UI:check_off.png")));
    item->setData(0, Qt::UserRole, ok);
    m_twFullFilename->viewport()->update();
    if (m_lbMissing->isVisibleTo(this))
        showMissing(); // follows the corrections once shown
    m_validating = false;
}

QStringList UIPanoPath::MissingPictureLines(const QStringList &paths)
{
    constexpr int kNamed = 10;
    QStringList lines;
    int more = 0;
    for (const QString &p : paths) {
        if (ImageDef::IsImageFile(p))
            continue;
        if (lines.size() < kNamed)
            lines << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(p), PictureRefusalReason(p));
        else
            ++more;
    }
    if (more > 0)
        lines << text(QT_TRANSLATE_NOOP("UIPanoPath", "and %1 more")).arg(more);
    return lines;
}

void UIPanoPath::showMissing()
{
    const QStringList lines = MissingPictureLines(GetFilenames());
    m_lbMissing->setText(text(QT_TRANSLATE_NOOP("UIPanoPath", "Still missing (rows with a cross):")) + QLatin1Char('\n')
                         + lines.join(QLatin1Char('\n')));
    m_lbMissing->setVisible(!lines.isEmpty());
}

void UIPanoPath::OnPBChangeFolderClicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, text(QT_TRANSLATE_NOOP("UIPanoPath", "Select a folder.")), m_defaultFolder,
        ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    for (int i = 0; i < m_twFullFilename->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_twFullFilename->topLevelItem(i);
        item->setText(0, QFileInfo(QDir(folder), QFileInfo(item->text(0)).fileName()).filePath());
    }
}

void UIPanoPath::accept()
{
    for (int i = 0; i < m_twFullFilename->topLevelItemCount(); ++i) {
        if (!ImageDef::IsImageFile(m_twFullFilename->topLevelItem(i)->text(0))) {
            // Stays open, saying which pictures are still wrong and why.
            showMissing();
            return;
        }
    }
    QDialog::accept();
}
