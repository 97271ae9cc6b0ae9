#pragma once
// The groups pane: one card per open group, one below the other in a scroll
// area, over a toolbar with the commands acting on every group (detect or
// stop all, new group, close all) and the thumbnail size of every card.
//
// The pane also turns the kernel managers' announcements into objects: a
// new group definition becomes a `Group` (created here, handed back to the
// groups manager), an added group gets its card, and a panorama definition
// found by a detection or loaded from a project becomes its controller.
//
// Threads: GUI thread only; announcements of worker threads arrive through
// queued connections.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QVariant>

class Group;
class GroupDef;
class Pano;
class PanoDef;
class QAction;
class QLabel;
class QSlider;
class QTimer;
class QToolBar;
class UIGroup;
class UIScroll;

// The container of the cards, laid out by a GroupsLayout.
class UIGroups : public QWidget
{
    Q_OBJECT
public:
    explicit UIGroups(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QWidget::sizeHint(); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent *e) override { QWidget::paintEvent(e); }
};

class UIGroupsView : public QFrame
{
    Q_OBJECT
public:
    explicit UIGroupsView(QWidget *parent = nullptr);
    // Stores the thumbnail size.
    ~UIGroupsView() override;

    // The main window's "&Edit" menu holds these two.
    QAction *m_actNewGroup = nullptr;
    QAction *m_actDetectStopAll = nullptr;

    // The cards in layout order.
    QList<UIGroup *> cards() const;
    int thumbnailSize() const;
    UIScroll *scrollArea() const { return m_scrollArea; }
    bool detectionIdle() const { return m_detectionIdle; }

signals:
    void Log(int, QString);
    void MessageError(QString);
    void ThumbnailSizeChanged(QSize size);

public slots:
    void OnAdd(Group *pGroup);
    void OnRemove(Group *pGroup);
    void OnNewGroup();
    // The log lines and errors of a controller of a detected or read
    // panorama are shown here.
    void OnPanoCreated(Pano *pano);
    void OnCloseAll();
    void OnDetectStopAll();
    void OnDetectionStart(Group *);
    void OnDetectionDone(Group *);
    void ThumbnailBigger();
    void ThumbnailSmaller();
    void SetThumbnailSize(int index);
    void _Log(QString text, QVariant level);

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void stepThumbnail(int delta);
    void setDetectionIdle(bool idle);
    // The card of one open group, shown and laid out at once: nothing of its
    // making is left for later events.
    void addCard(Group *group);
    // Cards are made a few at a time: a turn of the event loop makes cards
    // until about 10 ms are spent (at least one); the groups announced after
    // that wait, in arrival order, for the next turns, each one timer event
    // (so input, painting and the other timers come between). An import
    // that announces thousands of groups at once never holds the window.
    void addTimedCard(Group *group);
    void addPendingCards();
    QList<QPointer<Group>> m_pendingCards;
    QTimer *m_cardsTimer = nullptr; // the next turn, while cards wait (and one turn after)
    qint64 m_turnSpentNs = 0;       // of card making in this turn

    UIScroll *m_scrollArea = nullptr;
    UIGroups *m_groups = nullptr;
    QToolBar *m_toolBar = nullptr;
    QSlider *m_slThumbnailSize = nullptr;
    QLabel *m_lbMinus = nullptr;
    QLabel *m_lbPlus = nullptr;
    QAction *m_actCloseAll = nullptr;
    bool m_detectionIdle = true;
    bool m_stepping = false;
};
