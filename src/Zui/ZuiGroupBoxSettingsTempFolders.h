#pragma once
// Box editing the scratch folders, with the free space of every mounted
// volume (fixed at construction).
#include <QGroupBox>
#include <QStringList>

class QLabel;
class ZuiTableWidgetMultiDirSelector;

class ZuiGroupBoxSettingsTempFolders : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxSettingsTempFolders(QWidget *parent = nullptr);
    ~ZuiGroupBoxSettingsTempFolders() override;

    void SetFolders(const QStringList &folders);
    QStringList GetFolders() const;
    bool CheckFolders();

    // The volumes asked for their free space: those mounted, ready and writable.
    static QStringList Volumes();
    // One line "<volume> -> <free> space free of <total>" per volume with free
    // space, or "Space free NA" when none has any.
    static QString DiskFreeText(const QStringList &volumes);

private:
    ZuiTableWidgetMultiDirSelector *m_tableWidgetTempFolders = nullptr;
    QLabel *m_labelDiskFree = nullptr;
};
