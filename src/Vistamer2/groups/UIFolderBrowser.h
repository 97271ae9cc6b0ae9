#pragma once
// The folder import page: one folder of source pictures and the criteria by
// which the import cuts its pictures into groups. OK stores the folder in the
// application settings record and the criteria in the global kernel
// parameters; the host then imports the folder. GUI thread only.
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct KernelParameters;

class UIFolderBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit UIFolderBrowser(QWidget *parent = nullptr);
    ~UIFolderBrowser() override;

    // The folder as typed, trimmed.
    QString folder() const;

public slots:
    bool OnOK();
    bool OnCancel() { return true; }
    bool OnRestoreDefault();
    void OnBrowse();

private:
    void setOptions(const KernelParameters &parameters);

    QLineEdit *m_lePath = nullptr;
    QPushButton *m_pbBrowse = nullptr;
    QCheckBox *m_cbSubFolder = nullptr;
    QCheckBox *m_cbAutoStart = nullptr;
    QSpinBox *m_spinMinPictures = nullptr;
    QSpinBox *m_spinMaxPicture = nullptr;
    QSpinBox *m_spinTimeLaps = nullptr;
    QCheckBox *m_cbDontMixVH = nullptr;
    QCheckBox *m_cbGroupByCameraLens = nullptr;
    QCheckBox *m_cbGroupByFocal = nullptr;
};
