#pragma once
// A small modal notice with OK and Cancel and a "Do not show this message box
// again" box. Type 1 information, 2 warning, 3 critical, 4 question, any
// other code no icon (the icon keeps its place). The caller runs exec(),
// then asks IsDoNotShowAgainChecked() and remembers the answer itself.
#include "Vistamer2/views/WDialog.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;

class UIMessageBox : public WDialog
{
    Q_OBJECT
public:
    UIMessageBox(int type, const QString &title, const QString &message, QWidget *parent = nullptr);
    ~UIMessageBox() override;

    bool IsDoNotShowAgainChecked() const;

    QLabel *m_icon;
    QLabel *m_message;
    QDialogButtonBox *m_buttonBox;
    QCheckBox *m_checkBox;
};
