/*
 * Keeps the list of panorama cards and runs the commands that apply to all of them. A card is made
 * whenever the panorama manager announces a new controller; no separate list is kept, as the cards
 * are looked up among the container's children each time. Render, save and export go through
 * forIdleCards, which passes over busy cards, whereas CloseAll waits for them. Since the commands
 * can open dialogs, during which cards may vanish, both work on a copy of the list made of guarded
 * pointers.
 */
#include "Vistamer2/panos/UIPanosView.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/views/MainWindowRequests.h"
#include "Vistamer2/views/GroupsLayout.h"
#include "Vistamer2/panos/UIPano.h"
#include "Vistamer2/views/UIScroll.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/Zui.h"
#include "Zui/ZuiListMessage.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolBar>
#include <QVBoxLayout>

// ---- the container ----

UIPanos::UIPanos(QWidget *parent) : QWidget(parent)
{
    auto *layout = new GroupsLayout(-1);
    layout->setMargin(3);
    layout->setSpacing(6);
    setLayout(layout);
}

QSize UIPanos::sizeHint() const { return QWidget::sizeHint(); }
QSize UIPanos::minimumSizeHint() const { return QWidget::minimumSizeHint(); }
void UIPanos::paintEvent(QPaintEvent *event) { QWidget::paintEvent(event); }

// ---- the pane ----

UIPanosView::UIPanosView(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setAcceptDrops(true);

    auto make = [this](const QString &text, const char *icon, const QString &shortcut, const QString &tip) {
        auto *a = new QAction(this);
        a->setText(text);
        a->setIcon(QIcon(ZuiLoadPixmap(QString::fromLatin1(icon))));
        if (!shortcut.isEmpty())
            a->setShortcut(QKeySequence(shortcut));
        a->setToolTip(tip);
        a->setStatusTip(tip);
        return a;
    };
    m_actRenderAll = make(tr("Render all..."), "UI:render.png", tr("Ctrl+R"), tr("Render all panoramas"));
    m_actCloseAll = make(tr("Close all"), "UI:pano_close.png", tr("Ctrl+P"), tr("Close all panoramas"));
    m_actSaveAll = make(tr("Save all"), "UI:pano_save_all.png", tr("Ctrl+S"), tr("Save all panoramas"));
    m_actSaveAllToolbar = make(tr("Save all"), "UI:pano_save_all.png", QString(), tr("Save all panoramas"));
    m_actSaveAllAs = make(tr("Save all as..."), "UI:pano_save_all.png", tr("Ctrl+Shift+S"), tr("Save all as"));
    m_actExtSaveAllAs =
        make(tr("Extended save all as..."), "UI:pano_save_all.png", QString(), tr("Extended save all as"));
    m_actPTSaveAllAs =
        make(tr("&Export all to panotools..."), "UI:pano_save_all.png", QString(), tr("Export all to panotools"));
    auto *saveMenu = new QMenu(this);
    for (QAction *a : {m_actSaveAll, m_actSaveAllAs, m_actExtSaveAllAs, m_actPTSaveAllAs})
        saveMenu->addAction(a);
    m_actSaveAllToolbar->setMenu(saveMenu);

    m_panos = new UIPanos(this);
    // This connection is the only way cards come into being here. Controllers created before it,
    // or while no manager was available at this point, get no card.
    if (PanosManager *panos = AppServices::panosManager())
        connect(panos, &PanosManager::Created, this, &UIPanosView::OnAdd);

    m_scroll = new UIScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_panos);

    m_toolBar = new QToolBar(tr("Panos toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("UIPanosView_ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_toolBar->addWidget(new QLabel(QStringLiteral("  ") + tr("All panos") + QStringLiteral("     "), m_toolBar));
    m_toolBar->addAction(m_actRenderAll);
    m_toolBar->addAction(m_actSaveAllToolbar);
    m_toolBar->addAction(m_actCloseAll);

    auto *layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll);
    layout->addWidget(m_toolBar);

    connect(m_actRenderAll, &QAction::triggered, this, &UIPanosView::OnRenderAll);
    connect(m_actCloseAll, &QAction::triggered, this, &UIPanosView::OnCloseAll);
    connect(m_actSaveAll, &QAction::triggered, this, &UIPanosView::OnSaveAll);
    connect(m_actSaveAllToolbar, &QAction::triggered, this, &UIPanosView::OnSaveAll);
    connect(m_actSaveAllAs, &QAction::triggered, this, &UIPanosView::OnSaveAllAs);
    connect(m_actExtSaveAllAs, &QAction::triggered, this, &UIPanosView::OnExtSaveAllAs);
    connect(m_actPTSaveAllAs, &QAction::triggered, this, &UIPanosView::OnPTSaveAllAs);

    buildWhatsThis(m_actRenderAll, tr("Render all panoramas."), QStringLiteral("UI:render.png"), QString(), QString());
    buildWhatsThis(m_actSaveAllToolbar, tr("Save all panoramas as .pano files."),
                   QStringLiteral("UI:pano_save_all.png"), QString(), QString());
    buildWhatsThis(m_actCloseAll, tr("Close all panoramas."), QStringLiteral("UI:pano_close.png"), QString(),
                   QString());
}

// The cards are descendants of this widget, so Qt deletes them with it, and each card's destructor
// hands its controller back to the manager.
UIPanosView::~UIPanosView() = default;

// A fresh copy at each call, made of plain pointers. It is fit for a loop that opens no dialog;
// code that does has to wrap the pointers in QPointer, as forIdleCards and CloseAll do.
QList<UIPano *> UIPanosView::Cards() const { return m_panos->findChildren<UIPano *>(); }

void UIPanosView::OnAdd(Pano *pPano)
{
    if (!pPano)
        return;
    // The container is the parent from the start, which makes the card both owned and visible to
    // Cards(). The controller is connected before the card enters the layout.
    auto *card = new UIPano(m_panos);
    m_scroll->ScrollToEndOnLayout();
    card->SetPano(pPano);
    m_panos->layout()->addWidget(card);
    m_scroll->ShowOnLayout(card);
}

// A command may run a dialog with its own event loop, in which other cards can be closed and
// deleted; the QPointer of such a card is then null and it is skipped. Whether a card is busy is
// asked just before its turn, not when the list is made, so a preview that starts or ends during
// an earlier dialog is taken into account.
template <class Command> void UIPanosView::forIdleCards(Command command)
{
    QList<QPointer<UIPano>> cards;
    for (UIPano *card : Cards())
        cards << card;
    for (const QPointer<UIPano> &card : qAsConst(cards))
        if (card && !card->IsBusy())
            command(card.data());
}

void UIPanosView::OnRenderAll()
{
    // Held down, Ctrl queues each panorama without its render dialog, and
    // Ctrl+R is this command's own key: outputs already there would be
    // replaced without a word (the batch window's show/hide key is Ctrl+R
    // too, and a second press of it lands here once that window is hidden).
    // The modifiers are taken now: the question below outlives the key.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if ((modifiers & Qt::ControlModifier) && !overwriteAgreed())
        return;
    // Every card gets the keys read above, so all are treated alike even if Ctrl is released
    // halfway through.
    forIdleCards([modifiers](UIPano *c) { c->Render(modifiers); });
}

bool UIPanosView::overwriteAgreed()
{
    QStringList existing;
    for (UIPano *card : Cards()) {
        // Busy cards are left out because forIdleCards will pass over them as well; their outputs
        // are not about to be replaced.
        Pano *pano = card->IsBusy() ? nullptr : card->pano();
        if (!pano)
            continue;
        QString output;
        {
            PanoDef *def = nullptr;
            PanoLocker lock(pano, &def);
            // Without overwriting, the name is numbered past the files there.
            output = def->GetRenderFilename(false);
        }
        if (!output.isEmpty() && QFileInfo(output).isFile())
            existing << QDir::toNativeSeparators(output);
    }
    // Nothing would be lost, so the user is not asked at all.
    if (existing.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Question, tr("Render all"),
                    tr("Rendering all panoramas replaces these files, which exist already:") + QStringLiteral("\n\n")
                        + ZuiListMessage::shortened(ZuiListMessage::unbrokenPaths(existing.join(QLatin1Char('\n'))))
                        + QStringLiteral("\n\n") + tr("Render all and replace them?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("renderAllOverwriteBox"));
    // File names may contain characters such as "<" or "&", which an automatic choice of format
    // could read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Any other way out of the box, Escape included, counts as a refusal, and then not a single
    // panorama is rendered.
    return box.exec() == QMessageBox::Yes;
}
void UIPanosView::OnSaveAll()
{
    forIdleCards([](UIPano *c) { c->OnSave(); });
}
// Uses the wider test of the card, so a panorama that has no project file yet is saved too and may
// ask for a name. OnSaveAll calls the save for unchanged panoramas as well.
void UIPanosView::SaveModified()
{
    forIdleCards([](UIPano *c) {
        if (c->IsModified())
            c->OnSave();
    });
}
void UIPanosView::OnSaveAllAs()
{
    forIdleCards([](UIPano *c) { c->OnSaveAs(); });
}
void UIPanosView::OnExtSaveAllAs()
{
    forIdleCards([](UIPano *c) { c->OnExtSaveAs(); });
}
void UIPanosView::OnPTSaveAllAs()
{
    forIdleCards([](UIPano *c) { c->OnPTSaveAs(); });
}
void UIPanosView::OnCloseAll() { CloseAll(); }

// Goes through the cards one by one: wait, ask, save, delete. Returns true when no card had to be
// left open, which includes an empty list, and false after Cancel or when a save did not succeed.
bool UIPanosView::CloseAll()
{
    // Guarded pointers again, because the waiting, the question and the save dialog can each
    // outlast a card; that is why the pointer is tested afresh after the wait and after the
    // question.
    QList<QPointer<UIPano>> cards;
    for (UIPano *card : Cards())
        cards << card;
    bool saveAnswer = false;
    // Turned off by the two answers for all. If the first of three changed panoramas gets "Yes to
    // All", it is saved and the other two are saved without a question; with "No to All" all three
    // close and their changes are dropped.
    bool asking = true;
    bool allClosed = true;
    for (const QPointer<UIPano> &card : qAsConst(cards)) {
        // A busy card is waited for, then handled like the others: closing
        // without a word would drop its changes.
        if (card && card->IsBusy() && !card->WaitUntilIdle()) {
            allClosed = false;
            continue;
        }
        if (!card)
            continue;
        Pano *pano = card->pano();
        if (asking && pano) {
            bool modified = false;
            QString name;
            {
                // The block ends the lock before the box opens, so the controller is not held
                // while the user thinks.
                PanoDef *def = nullptr;
                PanoLocker lock(pano, &def);
                modified = def->dirty;
                name = def->GetProjectFilename();
            }
            if (modified) {
                QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("Do you want to save changes to %1 ?").arg(name),
                                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll
                                    | QMessageBox::Cancel,
                                this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
                box.setEscapeButton(QMessageBox::Cancel);
                switch (box.exec()) {
                case QMessageBox::Cancel:
                    // Stops at this card. Cards handled earlier in the loop are already deleted
                    // and do not come back; this one and those after it stay open.
                    return false;
                case QMessageBox::YesToAll:
                    asking = false;
                    saveAnswer = true;
                    break;
                case QMessageBox::NoToAll:
                    asking = false;
                    saveAnswer = false;
                    break;
                case QMessageBox::Yes:
                    saveAnswer = true;
                    break;
                default:
                    saveAnswer = false;
                    break;
                }
            }
        }
        if (!card)
            continue;
        // Yes to all saves the changed panoramas only, never a project the
        // user only opened.
        if (saveAnswer && card->IsModified() && !card->SaveOnClose()) {
            allClosed = false; // not saved: the card stays open
            continue;
        }
        // Deleted directly and not through OnClose, which would ask about the changes a second
        // time. The destructor releases the controller at once, before the next card has its turn.
        delete card.data();
    }
    return allClosed;
}

// Compares the full names as text, so a difference in case or separators means no match. The first
// match is returned, and null when there is none. The definition is locked for one card at a time,
// and the lock ends with each pass or with the return.
UIPano *UIPanosView::FindPano(const QString &fullFilename) const
{
    for (UIPano *card : Cards()) {
        Pano *pano = card->pano();
        if (!pano)
            continue;
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        if (def->GetProjectFullFilename() == fullFilename)
            return card;
    }
    return nullptr;
}

bool UIPanosView::eventFilter(QObject *watched, QEvent *event) { return QObject::eventFilter(watched, event); }

// Receives double-clicks that no child has kept, such as those a card ignores outside its preview,
// and answers them with the window's command for opening a panorama. Accepting the event keeps it
// from going further up.
void UIPanosView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (MainWindowRequests *window = AppServices::mainWindowRequests())
        window->OnOpenPano();
    event->accept();
}
