/*
 * Shows one card per group in a scroll area and passes the toolbar's commands on to the groups and
 * threading managers. Announced groups enter through OnAdd, which makes cards until the turn's
 * time is spent and leaves the rest to a timer; both ways end in addCard, which wires, places and
 * lays out the card. One flag holds the detection state: the start and done slots change it, and
 * the Detect/Stop command reads it to choose its direction. The thumbnail size lives in the
 * slider, reaches the cards by signal and is kept in the settings between runs.
 */
#include "Vistamer2/groups/UIGroupsView.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/views/MainWindowRequests.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/views/GroupsLayout.h"
#include "Vistamer2/views/UIScroll.h"
#include "Vistamer2/views/ViewSettings.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/DetectionFlow.h"
#include "VistamerKernel/managers/DetectionPassedOver.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/ZuiListMessage.h"

#include <QAction>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Read in the constructor and written in the destructor; under another name the size a user has
// stored would no longer be found.
const char *const kThumbnailKey = "UIGroupsView/ThumbnailSize";
}

UIGroups::UIGroups(QWidget *parent) : QWidget(parent)
{
    // Cards are added below: a taller pane paints only what it gains.
    setAttribute(Qt::WA_StaticContents);
    // addCard casts this layout with an unchecked static_cast, so a different layout type here
    // needs a change there as well.
    auto *layout = new GroupsLayout();
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(6);
    setLayout(layout);
}

UIGroupsView::UIGroupsView(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setFrameShape(QFrame::Box);

    m_actNewGroup = new QAction(QIcon(QStringLiteral("UI:group_new.png")), tr("&New group"), this);
    m_actNewGroup->setShortcut(QKeySequence(tr("Ctrl+N"), QKeySequence::NativeText));
    m_actNewGroup->setStatusTip(tr("New group"));
    connect(m_actNewGroup, &QAction::triggered, this, &UIGroupsView::OnNewGroup);
    m_actCloseAll = new QAction(QIcon(QStringLiteral("UI:group_close.png")), tr("Close all groups"), this);
    m_actCloseAll->setShortcut(QKeySequence(tr("Alt+G"), QKeySequence::NativeText));
    m_actCloseAll->setStatusTip(tr("Close all groups"));
    connect(m_actCloseAll, &QAction::triggered, this, &UIGroupsView::OnCloseAll);
    m_actDetectStopAll = new QAction(QIcon(QStringLiteral("UI:start.png")), tr("&Detect/Stop all"), this);
    m_actDetectStopAll->setShortcut(QKeySequence(tr("F2"), QKeySequence::NativeText));
    m_actDetectStopAll->setToolTip(tr("Detect/stop all"));
    m_actDetectStopAll->setStatusTip(tr("Detect/stop all"));
    connect(m_actDetectStopAll, &QAction::triggered, this, &UIGroupsView::OnDetectStopAll);

    m_slThumbnailSize = new QSlider(Qt::Horizontal);
    m_slThumbnailSize->setRange(32, 128);
    m_slThumbnailSize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slThumbnailSize->setToolTip(tr("Thumbnail size"));
    // The object name is all that tells the two labels apart here: they get a fixed 16 x 16 size
    // but neither text nor picture.
    const auto sideLabel = [](const char *name) {
        auto *label = new QLabel;
        label->setObjectName(QString::fromLatin1(name));
        label->setMinimumSize(16, 16);
        label->setMaximumSize(16, 16);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return label;
    };
    m_lbMinus = sideLabel("QLabel_Minus");
    m_lbPlus = sideLabel("QLabel_Plus");

    m_groups = new UIGroups();
    m_scrollArea = new UIScroll(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidget(m_groups);

    m_toolBar = new QToolBar(tr("Groups toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("UIGroupsView_ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_toolBar->addWidget(new QLabel(QStringLiteral("  ") + tr("All groups") + QStringLiteral("     "), m_toolBar));
    m_toolBar->addAction(m_actDetectStopAll);
    m_toolBar->addAction(m_actNewGroup);
    m_toolBar->addAction(m_actCloseAll);
    // The expanding spacer takes the free width and so pushes the thumbnail controls to the far
    // end of the toolbar.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toolBar->addWidget(spacer);
    m_toolBar->addWidget(m_lbMinus);
    m_toolBar->addWidget(m_slThumbnailSize);
    m_toolBar->addWidget(m_lbPlus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scrollArea);
    layout->addWidget(m_toolBar);

    // Interval 0 with single shot gives one timeout at a next turn of the event loop. The timer
    // doesn't repeat by itself: addPendingCards has to start it again for as long as turns are
    // needed.
    m_cardsTimer = new QTimer(this);
    m_cardsTimer->setInterval(0);
    m_cardsTimer->setSingleShot(true);
    connect(m_cardsTimer, &QTimer::timeout, this, &UIGroupsView::addPendingCards);

    // Each service may be absent; the pane is then built without that service's announcements.
    if (ThreadingManager *threading = AppServices::threadingManager())
        connect(threading, &ThreadingManager::DetectionDone, this, &UIGroupsView::OnDetectionDone);
    if (GroupsManager *groups = AppServices::groupsManager()) {
        connect(groups, &GroupsManager::Add, this, &UIGroupsView::OnAdd);
        connect(groups, &GroupsManager::Remove, this, &UIGroupsView::OnRemove);
    }
    if (DetectionFlow *flow = AppServices::detectionFlow())
        connect(flow, &DetectionFlow::Opened, this, &UIGroupsView::OnPanoCreated);
    connect(m_slThumbnailSize, &QSlider::valueChanged, this, &UIGroupsView::SetThumbnailSize);

    buildWhatsThis(m_actNewGroup, tr("Create an empty group. Tip: you can drag and drop images between groups."),
                   QStringLiteral("UI:group_new.png"), QString(), QString());
    buildWhatsThis(m_actDetectStopAll,
                   tr("Launches detection globally, on every group.<br/>The detection will find from zero to many "
                      "panoramas in each group. You can stop global detection at any time."),
                   QStringLiteral("UI:start.png"), QString(), QString());
    buildWhatsThis(m_actCloseAll, tr("Close all groups."), QStringLiteral("UI:group_close.png"), QString(), QString());

    // 80 serves both as the registered default and as the size used when there are no settings at
    // all.
    int stored = 80;
    if (ZSettingsManager *settings = viewSettings()) {
        settings->setDefault(QString::fromLatin1(kThumbnailKey), 80);
        stored = settings->intValue(QString::fromLatin1(kThumbnailKey));
    }
    // The slider clamps to its range, so a stored 200 becomes 128 and a stored 10 becomes 32.
    m_slThumbnailSize->setValue(stored);
}

UIGroupsView::~UIGroupsView()
{
    // The slider can still be read here, because child widgets are deleted later, by the base
    // class destructor.
    if (ZSettingsManager *settings = viewSettings())
        settings->setValue(QString::fromLatin1(kThumbnailKey), m_slThumbnailSize->value());
}

// Walks the layout rather than the child list, since only the layout gives the order on screen.
// Items that hold no widget or another kind of widget fail the cast and are left out.
QList<UIGroup *> UIGroupsView::cards() const
{
    QList<UIGroup *> result;
    QLayout *layout = m_groups->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *card = qobject_cast<UIGroup *>(layout->itemAt(i)->widget()))
            result << card;
    return result;
}

int UIGroupsView::thumbnailSize() const
{
    return m_slThumbnailSize->value();
}

void UIGroupsView::OnNewGroup()
{
    if (GroupsManager *groups = AppServices::groupsManager())
        groups->NewGroup();
}

namespace {
// 10 ms, in the nanoseconds that QElapsedTimer::nsecsElapsed returns. The limit is compared before
// a card is begun and never interrupts one: with cards of 4 ms each the sum goes 4, 8, 12, so a
// turn makes three.
constexpr qint64 kCardsTurnNs = 10 * 1000 * 1000;
}

// Adds to the turn's sum and doesn't reset it; that is left to OnAdd, when it opens a turn, and to
// addPendingCards.
void UIGroupsView::addTimedCard(Group *group)
{
    QElapsedTimer clock;
    clock.start();
    addCard(group);
    m_turnSpentNs += clock.nsecsElapsed();
}

// A lone group gets its card at once, within this call. In a burst, cards are made directly until
// the turn's time is spent, and the groups after that are queued for addPendingCards.
void UIGroupsView::OnAdd(Group *pGroup)
{
    // The turn being spent ends with the next timer event.
    if (!m_cardsTimer->isActive()) {
        m_turnSpentNs = 0;
        m_cardsTimer->start();
    }
    // Once one group waits, later ones must wait too, even with time left in the turn, or they
    // would overtake it and the cards would lose their arrival order.
    if (!m_pendingCards.isEmpty() || m_turnSpentNs >= kCardsTurnNs) {
        m_pendingCards << pGroup;
        return;
    }
    addTimedCard(pGroup);
}

void UIGroupsView::addPendingCards()
{
    m_turnSpentNs = 0;
    // Returning without a restart ends the chain of turns. The timer is then inactive, which is
    // how OnAdd knows that it must open a new turn.
    if (m_pendingCards.isEmpty())
        return;
    while (!m_pendingCards.isEmpty() && m_turnSpentNs < kCardsTurnNs) {
        // A group closed meanwhile has no card to get.
        const QPointer<Group> group = m_pendingCards.takeFirst();
        // A group that is gone costs no time, so the loop moves straight on to the next one.
        if (group)
            addTimedCard(group.data());
    }
    // Started again now that the turn is spent: the timers that came due
    // meanwhile run before the next turn.
    m_cardsTimer->start();
}

void UIGroupsView::addCard(Group *pGroup)
{
    // The detection's log lines, errors and start are shown here.
    pGroup->connectLog(this, SLOT(_Log(QString, QVariant)));
    // The target is a signal, not a slot: the group's errors leave the pane again as MessageError.
    pGroup->connectError(this, SIGNAL(MessageError(QString)));
    connect(pGroup, &Group::DetectionStart, this, &UIGroupsView::OnDetectionStart);

    auto *card = new UIGroup(m_groups);
    // The card is given the present size directly, because ThumbnailSizeChanged reports only the
    // changes that come after the connection.
    const int v = m_slThumbnailSize->value();
    card->SetThumbnailSize(QSize(v, v));
    connect(this, &UIGroupsView::ThumbnailSizeChanged, card, &UIGroup::SetThumbnailSize);
    auto *layout = static_cast<GroupsLayout *>(m_groups->layout());
    connect(card, &UIGroup::setSenderToLayout, layout, &GroupsLayout::setSender);
    card->SetGroup(pGroup);
    if (m_groups->isVisible()) {
        // Shown and laid out now, at the width and below the last card, as
        // the layout places it (a later event would show and lay out every
        // card of the turn at once), and before it joins the layout: a child
        // shown meanwhile makes its parent lay out every card at once.
        const QMargins margins = layout->contentsMargins();
        // In a pane 1000 wide the margins of 3 leave 994 for the card; in one 200 wide the card
        // keeps its minimum of 300.
        const int width = std::max(card->minimumSizeHint().width(), m_groups->width() - margins.left() - margins.right());
        int y = margins.top();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. A last card at y 3
        // with height 260 has its bottom at 262, so with spacing 6 the new card starts at 269.
        // With no last item the card starts at the top margin.
        if (QLayoutItem *last = layout->itemAt(layout->count() - 1))
            y = last->geometry().bottom() + 1 + layout->spacing();
        card->ensurePolished();
        // The width is set first and the height corrected after showing, because the height the
        // summary needs depends on the width it wraps at. The height passed here is provisional.
        card->setGeometry(margins.left(), y, width, card->height());
        card->show();
        card->resize(width, card->sizeHint().height());
    }
    layout->addWidget(card);
    card->updateGeometry();
    // A group imported or made while others fill the pane shows where the
    // user looks; of many announced at once, the last (the view stays
    // meanwhile, and the turns paint nothing new), once the turn that made
    // it has been laid out and painted: the cards then in sight are painted
    // in a turn of their own.
    if (m_pendingCards.isEmpty()) {
        // True for the second and later cards that OnAdd makes in one turn: the first finds no
        // time spent yet, and in addPendingCards the single-shot timer has already stopped. The
        // card may be closed before the delayed call runs, so it is held by a QPointer, and the
        // scroll area as context drops the call if it is deleted itself.
        if (m_cardsTimer->isActive() && m_turnSpentNs > 0)
            QTimer::singleShot(1, m_scrollArea, [scroll = m_scrollArea, shown = QPointer<UIGroup>(card)] {
                if (shown)
                    scroll->ShowOnLayout(shown.data());
            });
        else
            m_scrollArea->ShowOnLayout(card);
    }
}

void UIGroupsView::OnRemove(Group *)
{
    // A card goes when it closes itself.
}

void UIGroupsView::OnPanoCreated(Pano *pano)
{
    if (!pano)
        return;
    pano->connectLog(this, SLOT(_Log(QString, QVariant)));
    pano->connectError(this, SIGNAL(MessageError(QString)));
}

void UIGroupsView::OnCloseAll()
{
    // findChildren returns a list of its own, so cards that leave the pane while closing don't
    // disturb the loop. Disabled cards stay open.
    for (UIGroup *card : m_groups->findChildren<UIGroup *>())
        if (card->isEnabled())
            card->OnClose();
}

void UIGroupsView::OnDetectStopAll()
{
    GroupsManager *groups = AppServices::groupsManager();
    ThreadingManager *threading = AppServices::threadingManager();
    if (!groups || !threading)
        return;
    const std::vector<Group *> &open = groups->Groups();
    // The flag decides, not the threading manager. It turns false when a group reports its start,
    // so if every group is passed over, the next click tries to start again.
    if (m_detectionIdle) {
        // As the card's own Detect: a group of fewer than two stacks gets
        // no detection; all such groups are named in one notice.
        QStringList passedOver;
        const std::vector<Group *> groupsNow = open; // a start may change the list
        for (Group *group : groupsNow) {
            // A group without a definition can't be counted and goes to StartDetection like the
            // others.
            const GroupDef *def = group->Definition();
            if (def && DetectionPassedOver::tooFewPictures(*def))
                passedOver << DetectionPassedOver::entryOf(*def);
            else
                threading->StartDetection(group);
        }
        if (!passedOver.isEmpty())
            ZuiListMessage::show(this, QMessageBox::Warning, tr("Warning"), DetectionPassedOver::message(passedOver));
        return;
    }
    // Walks the manager's live list by index and reads the size afresh each time, so no iterator
    // is held across StopDetection.
    for (size_t i = 0; i < open.size(); ++i)
        threading->StopDetection(open[i]);
    // Set at once, without waiting for the groups to report that they are done.
    setDetectionIdle(true);
}

// Icon and flag change together, so that the icon shows what the next click will do.
void UIGroupsView::setDetectionIdle(bool idle)
{
    m_actDetectStopAll->setIcon(QIcon(idle ? QStringLiteral("UI:start.png") : QStringLiteral("UI:stop.png")));
    m_detectionIdle = idle;
}

void UIGroupsView::OnDetectionStart(Group *)
{
    setDetectionIdle(false);
}

void UIGroupsView::OnDetectionDone(Group *)
{
    ThreadingManager *threading = AppServices::threadingManager();
    // With three groups detecting, the first two to finish leave the action on Stop and the last
    // one turns it back.
    if (threading && threading->IsDetecting())
        return;
    setDetectionIdle(true);
}

// The argument is ignored and the slider read instead. While stepThumbnail moves the slider, this
// slot stays silent, otherwise the cards would get the same size twice.
void UIGroupsView::SetThumbnailSize(int)
{
    if (m_stepping)
        return;
    const int v = m_slThumbnailSize->value();
    emit ThumbnailSizeChanged(QSize(v, v));
}

// Sends the size itself rather than through the slider's signal. At the end of the range, 128 + 1
// stays 128 and the slider reports no change, yet the cards are still sent 128.
void UIGroupsView::stepThumbnail(int delta)
{
    m_stepping = true;
    m_slThumbnailSize->setValue(m_slThumbnailSize->value() + delta);
    const int v = m_slThumbnailSize->value();
    emit ThumbnailSizeChanged(QSize(v, v));
    m_stepping = false;
}

void UIGroupsView::ThumbnailBigger()
{
    stepThumbnail(1);
}

void UIGroupsView::ThumbnailSmaller()
{
    stepThumbnail(-1);
}

// Connected by its text signature in SLOT(), so a changed name or parameter list fails when the
// program runs, not when it is compiled. The level and text swap places for Log, and a level that
// isn't a number becomes 0.
void UIGroupsView::_Log(QString text, QVariant level)
{
    emit Log(level.toInt(), text);
}

void UIGroupsView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (MainWindowRequests *window = AppServices::mainWindowRequests())
        window->OnBrowseFolder();
    // Accepting keeps the double-click from going on to the parent widget.
    e->accept();
}
