#pragma once
// UIDirtyQuestion: asks whether to apply a tool's pending edits when the tool
// is switched off; Yes accepts, No, Escape and closing reject.
#include <QDialog>

class QAction;
class QCheckBox;

class UIDirtyQuestion : public QDialog
{
    Q_OBJECT
public:
    explicit UIDirtyQuestion(QWidget *parent = nullptr);
    // Title "<action text> : changes not applied", icon of the action.
    void SetAction(QAction *action);
    bool isRemembered() const;

private:
    QCheckBox *m_rememberBox = nullptr;
};
