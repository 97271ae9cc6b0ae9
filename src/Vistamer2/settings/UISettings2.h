#pragma once
// The small tabbed host of plain settings pages. A page takes part through
// the slots "bool OnOK()", "bool OnCancel()" and "bool OnRestoreDefault()",
// found by name: OK and Cancel ask every shown page and close only when all
// agree (a page without the slot agrees); Restore Defaults goes to the page
// on the current tab. Escape and the window's close button take the Cancel
// path, so pages that preview live can put their starting values back.
//
// Every page added is owned by the dialog (inside its scroll area), also
// after its tab was removed; AddPage shows a removed page again as the last
// tab. GUI thread only; callers fill, exec() and delete the dialog.
#include "Vistamer2/views/WDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMap>

class QTabWidget;
class QVBoxLayout;
class QScrollArea;

class UISettings2 : public WDialog
{
    Q_OBJECT
public:
    // Callers pass Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint.
    explicit UISettings2(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UISettings2() override;

    void AddPage(QWidget *page);
    void RemovePage(QWidget *page);
    void SetStandardButtons(QDialogButtonBox::StandardButtons buttons);

    // Escape and the window's close button: the Cancel path.
    void reject() override;

    QVBoxLayout *vboxLayout = nullptr;
    QTabWidget *m_tab = nullptr;
    QWidget *tab_2 = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;

protected slots:
    void OnAccepted();
    void OnRejected();
    void OnRestoredDefault();

private:
    // Asks every shown page through `slot`; true when all agreed.
    bool askPages(const char *slot);
    QWidget *pageAt(int index) const;

    QMap<QWidget *, QScrollArea *> m_pages;
};
