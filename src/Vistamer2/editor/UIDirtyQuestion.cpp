/*
 * Builds a fixed question with a checkbox and a Yes/No button box in code, and SetAction can then
 * fit its title and icon to one action. The answer is the dialog's own accept or reject result;
 * the checkbox is read separately through isRemembered, whichever button was pressed.
 */
#include "Vistamer2/editor/UIDirtyQuestion.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

UIDirtyQuestion::UIDirtyQuestion(QWidget *parent) : QDialog(parent)
{
    // The strings belong to the translation context "DirtyQuestion", not to the class name that
    // tr() would look under, so each marker macro must name the same context.
    auto form = [](const char *text) { return QCoreApplication::translate("DirtyQuestion", text); };
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DirtyQuestion"));
    resize(297, 114);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(
        form(QT_TRANSLATE_NOOP("DirtyQuestion", "There are some changes not applied to the panorama.")), this);
    label->setObjectName(QStringLiteral("label"));
    auto *label2 = new QLabel(form(QT_TRANSLATE_NOOP("DirtyQuestion", "Do you want to apply them ?")), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_rememberBox = new QCheckBox(form(QT_TRANSLATE_NOOP("DirtyQuestion", "Remember my choice")), this);
    m_rememberBox->setObjectName(QStringLiteral("rememberBox"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(label2, 1, 0);
    // This spacer and the one in row 4 share the spare height, which keeps the checkbox midway
    // between question and buttons.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    grid->addWidget(m_rememberBox, 3, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    grid->addWidget(buttons, 5, 0);
    setWindowTitle(form(QT_TRANSLATE_NOOP("DirtyQuestion", "Changes not applied")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
}

void UIDirtyQuestion::SetAction(QAction *action)
{
    // `action` must not be null. This replaces the general title set by the constructor.
    setWindowTitle(action->text() + QStringLiteral(" : ") + tr("changes not applied"));
    setWindowIcon(action->icon());
}

bool UIDirtyQuestion::isRemembered() const { return m_rememberBox->isChecked(); }
