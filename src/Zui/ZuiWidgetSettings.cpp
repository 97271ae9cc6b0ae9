/*
 * Gives a settings page its default answers: it reports no unsaved changes, agrees to a reject and
 * applies by running the accept of the derived page.
 */
#include "Zui/ZuiWidgetSettings.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QSpinBox>

ZuiWidgetSettings::ZuiWidgetSettings(QWidget *parent) : QWidget(parent) {}

ZuiWidgetSettings::~ZuiWidgetSettings() = default;

QDialogButtonBox::StandardButtons ZuiWidgetSettings::standardButtons()
{
    return QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::RestoreDefaults;
}

bool ZuiWidgetSettings::isDirty() { return false; }

bool ZuiWidgetSettings::reject() { return true; }

bool ZuiWidgetSettings::apply() { return accept(); }

bool ZuiWidgetSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel
        && (qobject_cast<QComboBox *>(watched) || qobject_cast<QDoubleSpinBox *>(watched)
            || qobject_cast<QSpinBox *>(watched))) {
        // Returning true keeps the box from changing its value; the ignored event then goes on to
        // the parent widget.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
