/*
 * Builds the mask panel in code and answers which marker mode and lock state its buttons hold.
 * Four mutually exclusive buttons encode two independent choices, keep or remove and single
 * picture or stack, which isKeeping and isStackMode read back separately. The checked states of
 * the buttons are the only record; there is no separate mode variable. Apply, Cancel and the clear
 * buttons are forwarded as signals without changing the panel, so the effect is up to the
 * receiver.
 */
#include "Vistamer2/tools/UIMaskEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

UIMaskEdit::UIMaskEdit(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UIMaskEditClass"));
    resize(280, 213);
    setWindowTitle(QStringLiteral("Form"));
    // The buttons start as children of the panel; adding them to a layout moves them to the widget
    // that layout manages. The object name lets styles and lookups find them.
    auto button = [this](const char *name, const QString &tip, const char *icon, bool checkable) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QStringLiteral("..."));
        b->setToolTip(tip);
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setIconSize(QSize(24, 24));
        b->setCheckable(checkable);
        return b;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *box = new QGroupBox(tr("Constraint type"), this);
    box->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(box);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    toolButtonKeepMode = button("toolButtonKeepMode", tr("On single image"), "UI:mask_add.png", true);
    toolButtonKeepStackMode = button("toolButtonKeepStackMode", tr("On whole stack"), "UI:mask_add_stack.png", true);
    toolButtonRemoveMode = button("toolButtonRemoveMode", tr("On single image"), "UI:mask_remove.png", true);
    toolButtonRemoveStackMode =
        button("toolButtonRemoveStackMode", tr("On whole stack"), "UI:mask_remove_stack.png", true);
    // Auto-exclusive buttons form a group with their siblings under the same parent, here the
    // group box once the grid has taken them. Moving one to another container would split the
    // group and allow two checked modes.
    for (QToolButton *b : {toolButtonKeepMode, toolButtonKeepStackMode, toolButtonRemoveMode, toolButtonRemoveStackMode})
        b->setAutoExclusive(true);
    // Created after the loop and left out of the exclusive set, so locking does not uncheck the
    // marker mode, although the button shares the same parent.
    toolButtonLock = button("toolButtonLock", QString(), "UI:image_unlock.png", true);
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    grid->addWidget(label("label", tr("Add marker for keeping object")), 0, 0);
    grid->addWidget(toolButtonKeepMode, 0, 1);
    grid->addWidget(toolButtonKeepStackMode, 0, 2);
    // Column 3 holds nothing but this stretch, which takes the spare width and keeps the buttons
    // next to their labels.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    grid->addWidget(label("label_2", tr("Add marker for removing object")), 1, 0);
    grid->addWidget(toolButtonRemoveMode, 1, 1);
    grid->addWidget(toolButtonRemoveStackMode, 1, 2);
    labelLock = label("labelLock", tr("Lock/unlock selection"));
    grid->addWidget(labelLock, 2, 0);
    grid->addWidget(toolButtonLock, 2, 1);
    // Made without a parent; addLayout below attaches it to the grid and moves its label and
    // buttons into the group box.
    auto *inner = new QGridLayout;
    inner->setObjectName(QStringLiteral("gridLayout"));
    auto push = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    pushButtonClearAll = push("pushButtonClearAll", tr("All markers"));
    pushButtonClearAllKeeping = push("pushButtonClearAllKeeping", tr("Keeping markers"));
    pushButtonClearAllRemoving = push("pushButtonClearAllRemoving", tr("Removing markers"));
    inner->addWidget(label("label_4", tr("Remove")), 0, 0);
    // Spans two columns, so it is as wide as the keeping and removing buttons together in the row
    // below.
    inner->addWidget(pushButtonClearAll, 0, 1, 1, 2);
    inner->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    inner->addWidget(pushButtonClearAllKeeping, 1, 1);
    inner->addWidget(pushButtonClearAllRemoving, 1, 2);
    grid->addLayout(inner, 3, 0, 1, 4);
    layout->addWidget(box);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    toolButtonApply = button("toolButtonApply", tr("Apply"), "UI:check_on.png", false);
    toolButtonCancel = button("toolButtonCancel", tr("Cancel"), "UI:check_off.png", false);
    row->addWidget(toolButtonApply);
    row->addWidget(toolButtonCancel);
    layout->addLayout(row);
    // Takes the spare height, so the controls stay at the top when the panel is stretched.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // One mode has to be checked from the start: with none, isKeeping and isStackMode would both
    // return false. From here on, exclusivity stops a click from unchecking the last one.
    toolButtonKeepMode->setChecked(true);
    // The key name is added after translation, so it is not part of the translatable text.
    labelLock->setText(labelLock->text() + QStringLiteral(" (Shift)"));
    // Each clicked signal is connected straight to a signal of the panel; its checked argument is
    // dropped.
    connect(toolButtonApply, &QToolButton::clicked, this, &UIMaskEdit::apply);
    connect(toolButtonCancel, &QToolButton::clicked, this, &UIMaskEdit::cancel);
    connect(pushButtonClearAll, &QPushButton::clicked, this, &UIMaskEdit::removeAllMarkers);
    connect(pushButtonClearAllKeeping, &QPushButton::clicked, this, &UIMaskEdit::removeAllKeepingMarkers);
    connect(pushButtonClearAllRemoving, &QPushButton::clicked, this, &UIMaskEdit::removeAllRemovingMarkers);
}

UIMaskEdit::~UIMaskEdit() = default;

bool UIMaskEdit::isKeeping() const { return toolButtonKeepMode->isChecked() || toolButtonKeepStackMode->isChecked(); }

bool UIMaskEdit::isStackMode() const
{
    return toolButtonKeepStackMode->isChecked() || toolButtonRemoveStackMode->isChecked();
}

bool UIMaskEdit::isLocked() const { return toolButtonLock->isChecked(); }

void UIMaskEdit::setLocked(bool locked)
{
    // Check state and icon are set together, because setChecked alone would leave the old lock
    // picture on the button.
    toolButtonLock->setChecked(locked);
    toolButtonLock->setIcon(QIcon(locked ? QStringLiteral("UI:image_lock.png") : QStringLiteral("UI:image_unlock.png")));
}

void UIMaskEdit::switchToKeeping()
{
    // Only keep or remove changes; the single or stack choice is preserved. From the remove-stack
    // button this checks keep-stack, and exclusivity unchecks the former. If a keep mode is
    // already active, nothing happens.
    if (toolButtonRemoveMode->isChecked())
        toolButtonKeepMode->setChecked(true);
    else if (toolButtonRemoveStackMode->isChecked())
        toolButtonKeepStackMode->setChecked(true);
}

void UIMaskEdit::switchToRemoving()
{
    // Mirror of switchToKeeping: keep-stack becomes remove-stack, and a later switchToKeeping
    // returns to the button that was active before.
    if (toolButtonKeepMode->isChecked())
        toolButtonRemoveMode->setChecked(true);
    else if (toolButtonKeepStackMode->isChecked())
        toolButtonRemoveStackMode->setChecked(true);
}
