/*
 * Stacks an editor for a list of directories above a label with free disk space. Setting, reading
 * and checking the directories pass straight to the table widget, so the box keeps no copy of its
 * own. The label is filled once, when the constructor hands the result of Volumes() to
 * DiskFreeText(); both are static and touch no member.
 */
#include "Zui/ZuiGroupBoxSettingsTempFolders.h"

#include "Zui/ZuiTableWidgetMultiDirSelector.h"
#include "ZTools/ZSystemInfo.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QStorageInfo>

ZuiGroupBoxSettingsTempFolders::ZuiGroupBoxSettingsTempFolders(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiGroupBoxSettingsTempFolders"));
    resize(274, 121);
    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    // This box is the parent of both child widgets and deletes them with itself, so the defaulted
    // destructor has nothing to release.
    m_tableWidgetTempFolders = new ZuiTableWidgetMultiDirSelector(this);
    m_tableWidgetTempFolders->setObjectName(QStringLiteral("tableWidgetTempFolders"));
    m_tableWidgetTempFolders->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tableWidgetTempFolders->setMaximumHeight(69);
    m_tableWidgetTempFolders->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_tableWidgetTempFolders, 0, 0);
    m_labelDiskFree = new QLabel(this);
    m_labelDiskFree->setObjectName(QStringLiteral("labelDiskFree"));
    layout->addWidget(m_labelDiskFree, 1, 0);
    setWindowTitle(tr("Temporary folders"));
    setTitle(tr("Temporary folders"));
    QMetaObject::connectSlotsByName(this);
    m_labelDiskFree->setText(DiskFreeText(Volumes()));
}

ZuiGroupBoxSettingsTempFolders::~ZuiGroupBoxSettingsTempFolders() = default;

void ZuiGroupBoxSettingsTempFolders::SetFolders(const QStringList &folders) { m_tableWidgetTempFolders->SetDirs(folders); }
QStringList ZuiGroupBoxSettingsTempFolders::GetFolders() const { return m_tableWidgetTempFolders->GetDirs(); }
bool ZuiGroupBoxSettingsTempFolders::CheckFolders() { return m_tableWidgetTempFolders->CheckDirs(); }

QStringList ZuiGroupBoxSettingsTempFolders::Volumes()
{
    QStringList volumes;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !volume.isReadOnly())
            volumes.append(volume.rootPath());
    return volumes;
}

QString ZuiGroupBoxSettingsTempFolders::DiskFreeText(const QStringList &volumes)
{
    QStringList lines;
    for (const QString &volume : volumes) {
        // Both counts start at 0, so a volume for which DiskInfo() stores nothing is dropped by
        // the test below, just as a full one is. Of two volumes with one full, the label shows a
        // single line.
        uint64_t freeBytes = 0, totalBytes = 0;
        ZSystemInfo::DiskInfo(QDir(volume).absolutePath(), freeBytes, totalBytes);
        if (freeBytes != 0)
            lines.append(tr("%1 -> %2 space free of %3")
                             .arg(volume, ZSystemInfo::sizeText(freeBytes), ZSystemInfo::sizeText(totalBytes)));
    }
    if (lines.isEmpty())
        return tr("Space free NA");
    return lines.join(QLatin1Char('\n'));
}
