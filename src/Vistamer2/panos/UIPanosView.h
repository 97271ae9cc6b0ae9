#pragma once
// UIPanosView: the panorama pane of the main window. One card (UIPano) per
// open panorama, stacked in a scrolling container in the order they were
// added; each new panorama's first preview is asked for as its card is made.
// The pane's toolbar acts on every card at once: render all, save all (four
// ways) and close all. The main window closes every card through CloseAll
// before quitting and finds the card of an open project with FindPano.
//
// Threads: GUI thread only.
#include <QFrame>
#include <QList>
#include <QPointer>

class Pano;
class QAction;
class QToolBar;
class UIPano;
class UIScroll;

// The container of the cards (their layout is a GroupsLayout).
class UIPanos : public QWidget
{
    Q_OBJECT
public:
    explicit UIPanos(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class UIPanosView : public QFrame
{
    Q_OBJECT
public:
    explicit UIPanosView(QWidget *parent = nullptr);
    ~UIPanosView() override;

    // Closes every card, asking whether changed panoramas are saved. A card
    // that is still busy is waited for first. False when the user cancelled a
    // question or a card stays open (its save did not happen).
    bool CloseAll();
    // Saves the panoramas with unsaved changes (asking for a name where one
    // has no file); a project only opened is not written again.
    void SaveModified();
    // The first card whose project path is exactly `fullFilename`, or null.
    UIPano *FindPano(const QString &fullFilename) const;
    // The cards, in container order.
    QList<UIPano *> Cards() const;
    UIPanos *container() const { return m_panos; }
    UIScroll *scrollArea() const { return m_scroll; }

public slots:
    void OnAdd(Pano *pPano);
    void OnRenderAll();
    void OnSaveAll();
    void OnSaveAllAs();
    void OnExtSaveAllAs();
    void OnPTSaveAllAs();
    void OnCloseAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Calls `command` on every card that is not busy when it is reached.
    template <class Command> void forIdleCards(Command command);
    // Whether rendering every idle card may replace the outputs that exist
    // already: true when none does, else the user's answer.
    bool overwriteAgreed();

    UIScroll *m_scroll = nullptr;
    UIPanos *m_panos = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_actRenderAll = nullptr;
    QAction *m_actSaveAll = nullptr;
    QAction *m_actSaveAllToolbar = nullptr;
    QAction *m_actSaveAllAs = nullptr;
    QAction *m_actExtSaveAllAs = nullptr;
    QAction *m_actPTSaveAllAs = nullptr;
    QAction *m_actCloseAll = nullptr;
};
