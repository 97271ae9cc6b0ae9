/*
 * Joins a line edit and a "..." button into one frame for entering a file path, typed with
 * completion from the file system or picked in a dialog. Focus is handled so that the pair acts as
 * one control: focus given to the frame goes on to the line edit, and the frame gets a focus-out
 * event only when focus leaves both children. The event filter installed in the constructor does
 * the latter.
 */
#include "Vistamer2/mainwindow/WLineEditButton.h"

#include "Zui/Zui.h"

#include <QApplication>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QUrl>

WLineEditButton::WLineEditButton(QWidget *parent) : QFrame(parent)
{
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setFrame(false);
    m_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *model = new QFileSystemModel(this);
    model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Drives);
    model->setRootPath(QString());
    auto *completer = new QCompleter(model, this);
    m_lineEdit->setCompleter(completer);

    m_button = new QPushButton(QStringLiteral("..."), this);
    QStyleOptionToolButton option;
    option.initFrom(m_button);
    const QSize text = m_button->fontMetrics().size(Qt::TextShowMnemonic, m_button->text());
    const QSize contents = style()->sizeFromContents(QStyle::CT_ToolButton, &option, text, m_button);
    // Caps the push button at the width a tool button with the same text would have, but not below
    // the application's minimum size for controls.
    m_button->setMaximumWidth(qMax(contents.width(), QApplication::globalStrut().width()));
    m_button->setMaximumHeight(height());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_button);

    // The children hold the focus, not the frame, so the frame learns of their losing it only
    // through this filter.
    m_lineEdit->installEventFilter(this);
    m_button->installEventFilter(this);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &WLineEditButton::TextChanged);
    connect(m_button, &QPushButton::clicked, this, &WLineEditButton::OnPBOpenClicked);
}

WLineEditButton::~WLineEditButton() = default;

void WLineEditButton::OnPBOpenClicked()
{
    // With Ctrl held, the click shows the folder in the system's file browser and leaves the text
    // alone.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        // The folder of the typed file; a file that does not exist has no
        // canonical folder, and the browser opens at the root.
        const QString folder = QFileInfo(m_lineEdit->text()).canonicalPath();
        QDesktopServices::openUrl(folder.isEmpty() ? QUrl(QStringLiteral("file:///")) : QUrl::fromLocalFile(folder));
        return;
    }
    QString selected = tr("All Files (*.*)");
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), m_lineEdit->text(), tr("All Files (*.*)"),
                                                      &selected, ZuiFileDialogOptions());
    // Cancelling gives an empty path and keeps the typed text. A chosen path also emits
    // TextChanged, through the connection made in the constructor.
    if (!path.isEmpty())
        m_lineEdit->setText(path);
    m_button->setFocus(Qt::OtherFocusReason);
}

bool WLineEditButton::eventFilter(QObject *watched, QEvent *e)
{
    if ((watched == m_lineEdit || watched == m_button) && e->type() == QEvent::FocusOut) {
        QWidget *focus = QApplication::focusWidget();
        // A move between the line edit and the button stays inside the frame and is not passed on.
        // Nor is a loss with no new focus widget, as when another application becomes active.
        if (focus && focus != this && !isAncestorOf(focus)) {
            QFocusEvent out(QEvent::FocusOut, static_cast<QFocusEvent *>(e)->reason());
            QCoreApplication::sendEvent(this, &out);
        }
    }
    // The child's own event is not consumed, so it still handles its focus loss as usual.
    return QFrame::eventFilter(watched, e);
}

void WLineEditButton::focusInEvent(QFocusEvent *e)
{
    QFrame::focusInEvent(e);
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    m_lineEdit->selectAll();
}

void WLineEditButton::focusOutEvent(QFocusEvent *e) { QFrame::focusOutEvent(e); }
