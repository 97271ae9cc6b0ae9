#pragma once
// Base of floating tool windows: a checkable action mirrors the panel's
// visibility (checked while shown or minimised), triggering it shows or closes
// the panel, the panel closes with its parent and on Escape.
#include <QWidget>

class QAction;

class ZuiWidgetTool : public QWidget
{
    Q_OBJECT
public:
    explicit ZuiWidgetTool(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZuiWidgetTool() override;

    // The action that mirrors the panel (for menus and tool bars).
    QAction *action() const { return m_action; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

protected slots:
    void OnShowHide(bool b);

private:
    QAction *m_action = nullptr;
};
