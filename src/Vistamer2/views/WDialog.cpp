/*
 * Ties a dialog's visibility to a checkable action in both directions. Show and Hide events reach
 * event(), which triggers the action when its check mark disagrees; the trigger runs OnShowHide,
 * as does a user's click on the action. The parent's close event arrives through an event filter,
 * and two static helpers carry a widget's geometry to and from the view settings.
 */
#include "Vistamer2/views/WDialog.h"
#include "Vistamer2/views/WindowPlacement.h"

#include "Vistamer2/views/ViewSettings.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QEvent>

WDialog::WDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_showHideAction = new QAction(windowIcon(), windowTitle(), this);
    m_showHideAction->setCheckable(true);
    connect(m_showHideAction, &QAction::triggered, this, &WDialog::OnShowHide);
    if (parent)
        parent->installEventFilter(this);
}

WDialog::~WDialog()
{
    // Deleting the action here also takes it out of the dialog's children, so QObject does not
    // delete it a second time.
    delete m_showHideAction;
    m_showHideAction = nullptr;
}

bool WDialog::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
        m_wasShown = true;
        // Triggering flips the check mark, hence the test: an action already checked by a click
        // would be unchecked again by the Show event it caused.
        if (!m_showHideAction->isChecked())
            m_showHideAction->trigger();
        break;
    case QEvent::Hide:
        // Hidden with a minimised or hidden parent: the action stays checked.
        if (isHidden() && m_showHideAction->isChecked())
            m_showHideAction->trigger();
        break;
    case QEvent::WindowTitleChange:
        m_showHideAction->setText(windowTitle());
        break;
    case QEvent::WindowIconChange:
        m_showHideAction->setIcon(windowIcon());
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void WDialog::OnShowHide(bool b) { ZuiShowHideWindow(this, b); }

bool WDialog::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Close)
        close();
    return QDialog::eventFilter(watched, e);
}

void WDialog::SaveGeometry(QWidget *w, const QString &key)
{
    if (ZSettingsManager *s = viewSettings())
        s->setValue(key, w->saveGeometry());
}

void WDialog::RestoreGeometry(QWidget *w, const QString &key, const QRect &fallback)
{
    // Without a settings manager the fallback applies, as if nothing was stored.
    ZSettingsManager *s = viewSettings();
    const QByteArray bytes = s ? s->byteArrayValue(key) : QByteArray();
    if (!bytes.isNull())
        w->restoreGeometry(bytes);
    else if (fallback.isValid())
        w->setGeometry(fallback);
    else
        return;
    keepInsideAvailableArea(w);
}
