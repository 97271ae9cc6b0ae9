/*
 * Offers the thread counts the machine can form and turns the choice back into one number. The
 * constructor reads the core and thread figures once, fills the combo from ThreadChoices and keeps
 * their product in m_fullCount, which GetCpuCount returns when neither button yields a count. The
 * multi-core button enables and disables the combo through its slot, and SetCpuCount and
 * GetCpuCount translate between a count and these controls.
 */
#include "Zui/ZuiGroupBoxSettingsCpu.h"

#include "ZTools/ZSystemInfo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <algorithm>

ZuiGroupBoxSettingsCpu::ZuiGroupBoxSettingsCpu(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiGroupBoxSettingsCpu"));
    resize(250, 83);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *row0 = new QHBoxLayout();
    row0->setObjectName(QStringLiteral("horizontalLayout"));
    m_radioButtonMonoCore = new QRadioButton(this);
    m_radioButtonMonoCore->setObjectName(QStringLiteral("radioButtonMonoCore"));
    row0->addWidget(m_radioButtonMonoCore);
    m_radioButtonMultiCore = new QRadioButton(this);
    m_radioButtonMultiCore->setObjectName(QStringLiteral("radioButtonMultiCore"));
    m_radioButtonMultiCore->setChecked(true);
    row0->addWidget(m_radioButtonMultiCore);
    m_comboBoxMultiCore = new QComboBox(this);
    m_comboBoxMultiCore->setObjectName(QStringLiteral("comboBoxMultiCore"));
    row0->addWidget(m_comboBoxMultiCore);
    grid->addLayout(row0, 0, 0);
    auto *row1 = new QHBoxLayout();
    row1->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_labelCPU = new QLabel(this);
    m_labelCPU->setObjectName(QStringLiteral("labelCPU"));
    row1->addWidget(m_labelCPU);
    m_labelCPUName = new QLabel(this);
    m_labelCPUName->setObjectName(QStringLiteral("labelCPUName"));
    row1->addWidget(m_labelCPUName);
    row1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(row1, 1, 0);

    setWindowTitle(tr("Number of CPU"));
    setTitle(tr("Number of CPU"));
    m_radioButtonMonoCore->setText(tr("Mono core"));
    m_radioButtonMultiCore->setText(tr("Multi cores"));
    m_labelCPU->setText(tr("CPU :"));
    QMetaObject::connectSlotsByName(this);

    m_labelCPUName->setText(ZSystemInfo::cpuName());
    // Raising both figures to at least 1 keeps m_fullCount from being zero or negative.
    const int cores = std::max(1, ZSystemInfo::coreCount());
    const int threads = std::max(1, ZSystemInfo::threadsPerCore());
    m_fullCount = cores * threads;
    const QSignalBlocker block(m_comboBoxMultiCore);
    for (int choice : ThreadChoices(cores, threads))
        m_comboBoxMultiCore->addItem(QString::number(choice));
    // One core with one thread gives no choices, so the controls are disabled; GetCpuCount then
    // returns m_fullCount, which is 1.
    if (m_comboBoxMultiCore->count() == 0) {
        m_comboBoxMultiCore->setEnabled(false);
        m_radioButtonMultiCore->setEnabled(false);
    }
}

ZuiGroupBoxSettingsCpu::~ZuiGroupBoxSettingsCpu() = default;

// For 4 cores with 2 threads each the loops give 2, 4, 3, 6, 8 once 1 and repeats are dropped, and
// sorting makes that 2, 3, 4, 6, 8. SetCpuCount relies on the largest being last.
QList<int> ZuiGroupBoxSettingsCpu::ThreadChoices(int cores, int threadsPerCore)
{
    QList<int> choices;
    for (int c = 1; c <= cores; ++c)
        for (int t = 1; t <= threadsPerCore; ++t)
            if (c * t != 1 && !choices.contains(c * t))
                choices.append(c * t);
    std::sort(choices.begin(), choices.end());
    return choices;
}

void ZuiGroupBoxSettingsCpu::on_radioButtonMultiCore_toggled(bool checked)
{
    m_comboBoxMultiCore->setEnabled(checked);
}

void ZuiGroupBoxSettingsCpu::SetCpuCount(int count)
{
    const QSignalBlocker block(m_comboBoxMultiCore);
    if (count == 1) {
        m_radioButtonMonoCore->setChecked(true);
        return;
    }
    m_radioButtonMultiCore->setChecked(true);
    // findText gives -1 for a count that is not offered, which clears the selection: with 4 cores
    // of 2 threads, 5 leaves no current entry and GetCpuCount returns 8.
    if (count == 0)
        m_comboBoxMultiCore->setCurrentIndex(m_comboBoxMultiCore->count() - 1);
    else
        m_comboBoxMultiCore->setCurrentIndex(m_comboBoxMultiCore->findText(QString::number(count)));
}

void ZuiGroupBoxSettingsCpu::GetCpuCount(int &count) const
{
    count = 0;
    if (m_radioButtonMonoCore->isChecked())
        count = 1;
    else if (m_radioButtonMultiCore->isChecked() && m_comboBoxMultiCore->currentIndex() >= 0)
        count = m_comboBoxMultiCore->currentText().toInt();
    if (count == 0)
        count = m_fullCount;
}
