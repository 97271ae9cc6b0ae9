#pragma once
// Floating help panel: a title and a rich help text above a Close button.
// A help template may hold "%1", replaced on every show by the help label's
// text colour ("#rrggbb"), so the text follows the palette.
#include "Zui/ZuiWidgetTool.h"

class QLabel;
class QDialogButtonBox;

class ZuiWidgetToolHelp : public ZuiWidgetTool
{
    Q_OBJECT
public:
    explicit ZuiWidgetToolHelp(QWidget *parent = nullptr);
    ~ZuiWidgetToolHelp() override;

    void SetTitle(const QString &title);
    void SetHelp(const QString &help);
    // A rich text with "%1" for the text colour; empty switches it off.
    void SetHelpTemplate(const QString &helpTemplate);

protected:
    bool event(QEvent *event) override;

private:
    QString m_helpTemplate;
    QLabel *m_labelTitle = nullptr;
    QLabel *m_labelHelp = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
