/*
 * Steps through a list of pictures with a combo box and two buttons and tells the subclass which
 * one to show. The combo box's index is the single record of the current picture: Prev and Next
 * only move that index, and its change signal calls ShowImage. Entries and m_list therefore have
 * to stay in the same order and number.
 */
#include "Vistamer2/pictures/UIImageDefListSettings.h"

#include "ZImage/picture/ImageDef.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>

void Ui::UIImageDefListSettingsClass::setupUi(QWidget *panel)
{
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("UIImageDefListSettingsClass"));
    panel->resize(427, 305);
    gridLayout = new QGridLayout(panel);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    widget = new QWidget(panel);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridLayout->addWidget(widget, 0, 0, 1, 5);
    toolButtonPrev = new QToolButton(panel);
    toolButtonPrev->setObjectName(QStringLiteral("toolButtonPrev"));
    gridLayout->addWidget(toolButtonPrev, 1, 0, 1, 1);
    comboBoxImageDef = new QComboBox(panel);
    comboBoxImageDef->setObjectName(QStringLiteral("comboBoxImageDef"));
    gridLayout->addWidget(comboBoxImageDef, 1, 1, 1, 1);
    toolButtonNext = new QToolButton(panel);
    toolButtonNext->setObjectName(QStringLiteral("toolButtonNext"));
    gridLayout->addWidget(toolButtonNext, 1, 2, 1, 1);
    pushButtonApplyAll = new QPushButton(panel);
    pushButtonApplyAll->setObjectName(QStringLiteral("pushButtonApplyAll"));
    gridLayout->addWidget(pushButtonApplyAll, 1, 3, 1, 1);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout->addItem(horizontalSpacer, 1, 4, 1, 1);
    retranslateUi(panel);
    // Binds the on_<object>_<signal> slots, so it has to run after the widgets have got their
    // object names.
    QMetaObject::connectSlotsByName(panel);
}

void Ui::UIImageDefListSettingsClass::retranslateUi(QWidget *panel)
{
    panel->setWindowTitle(QCoreApplication::translate("UIImageDefListSettingsClass", "Form"));
    toolButtonPrev->setText(QString());
    toolButtonNext->setText(QString());
    pushButtonApplyAll->setText(QCoreApplication::translate("UIImageDefListSettingsClass", "Apply to all images"));
}

UIImageDefListSettings::UIImageDefListSettings(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // Renamed after the by-name connection, so the two slots stay bound.
    ui.toolButtonPrev->setObjectName(QStringLiteral("QToolButton_Prev"));
    ui.toolButtonPrev->setToolTip(tr("Prev"));
    ui.toolButtonNext->setObjectName(QStringLiteral("QToolButton_Next"));
    ui.toolButtonNext->setToolTip(tr("Next"));
}

UIImageDefListSettings::~UIImageDefListSettings() = default;

void UIImageDefListSettings::SetImageDefs(const QList<QPointer<ImageDef>> &list)
{
    // Stored before the box is refilled, since the box's index is used to look up this list.
    m_list = list;
    // The first entry added to an empty box becomes current and would call ShowImage through the
    // change slot. With the signals blocked, the call below is the only one.
    ui.comboBoxImageDef->blockSignals(true);
    ui.comboBoxImageDef->clear();
    // A picture already destroyed still gets an entry, with an empty name, so that box index and
    // list index agree.
    for (const QPointer<ImageDef> &p : m_list)
        ui.comboBoxImageDef->addItem(p ? p->GetFileName() : QString());
    ui.comboBoxImageDef->blockSignals(false);
    // For an empty list the index is -1 and ShowImage is not called.
    const int index = ui.comboBoxImageDef->currentIndex();
    if (index != -1)
        ShowImage(m_list.at(index).data());
}

void UIImageDefListSettings::SetContentWidget(QWidget *content)
{
    m_content = content;
    // Takes row 0, where setupUi put its placeholder widget; a column span of -1 reaches to the
    // last column. The layout makes the content a child of this panel.
    ui.gridLayout->addWidget(content, 0, 0, 1, -1);
    setWindowTitle(content->windowTitle());
}

void UIImageDefListSettings::on_toolButtonPrev_clicked()
{
    const int index = ui.comboBoxImageDef->currentIndex();
    if (index == -1)
        return;
    const int n = m_list.size();
    // Wraps round: with 3 pictures, index 0 gives (0 + 3 - 1) % 3 = 2. Adding n keeps the left
    // side from going negative, and a valid index means that n is not 0. With a single picture the
    // index does not change and nothing is shown again.
    ui.comboBoxImageDef->setCurrentIndex((index + n - 1) % n);
}

void UIImageDefListSettings::on_toolButtonNext_clicked()
{
    const int index = ui.comboBoxImageDef->currentIndex();
    if (index == -1)
        return;
    // Wraps from the last picture to the first: with 3 pictures, (2 + 1) % 3 = 0.
    ui.comboBoxImageDef->setCurrentIndex((index + 1) % m_list.size());
}

void UIImageDefListSettings::on_comboBoxImageDef_currentIndexChanged(int index)
{
    // The box reports -1 when it has no current entry, which is no position in the list.
    if (index < 0 || index >= m_list.size())
        return;
    ShowImage(m_list.at(index).data());
}

void UIImageDefListSettings::on_pushButtonApplyAll_clicked() { ApplyAll(); }
