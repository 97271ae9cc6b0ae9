#pragma once
// A combo box whose drop-down is a frame holding any widget the owner adds.
// It draws itself, tracks the hovered sub-control and opens the popup
// centred under itself (as wide as itself at least); a click on the arrow
// while the popup is open only closes it.
#include <QComboBox>
#include <QFrame>
#include <QStyle>

class WComboBox2;
class QStyleOptionComboBox;

class WComboBoxContainer : public QFrame
{
    Q_OBJECT
public:
    explicit WComboBoxContainer(WComboBox2 *combo);
    ~WComboBoxContainer() override;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    WComboBox2 *m_combo;
};

class WComboBox2 : public QComboBox
{
    Q_OBJECT
public:
    explicit WComboBox2(QWidget *parent = nullptr);
    ~WComboBox2() override;

    void AddWidget(QWidget *w);
    void showPopup() override;
    void hidePopup() override;

    WComboBoxContainer *Container() const { return m_container; }
    // The style option the box draws and hit-tests with.
    void InitStyleOption(QStyleOptionComboBox *opt) const;
    // Resets a pressed arrow and repaints it.
    void ReleaseArrow();

    QRect m_hoverRect;
    QStyle::SubControl m_hoverControl = QStyle::SC_None;
    QStyle::State m_arrowState = QStyle::State_None;

protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QRect arrowRect() const;
    WComboBoxContainer *m_container;
};
