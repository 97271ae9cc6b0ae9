#pragma once
// Box choosing the number of processor threads: one ("Mono core") or one of
// the products cores x threads-per-core the machine offers ("Multi cores").
#include <QGroupBox>
#include <QList>

class QComboBox;
class QLabel;
class QRadioButton;

class ZuiGroupBoxSettingsCpu : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxSettingsCpu(QWidget *parent = nullptr);
    ~ZuiGroupBoxSettingsCpu() override;

    // 1: mono core; 0: the largest choice; other values: that choice, if offered.
    void SetCpuCount(int count);
    // The chosen count; the machine's full thread count when nothing is chosen.
    void GetCpuCount(int &count) const;

    // Every product c x t (c <= cores, t <= threads) other than 1, ascending, once.
    static QList<int> ThreadChoices(int cores, int threadsPerCore);

private slots:
    void on_radioButtonMultiCore_toggled(bool checked);

private:
    QRadioButton *m_radioButtonMonoCore = nullptr;
    QRadioButton *m_radioButtonMultiCore = nullptr;
    QComboBox *m_comboBoxMultiCore = nullptr;
    QLabel *m_labelCPU = nullptr;
    QLabel *m_labelCPUName = nullptr;
    int m_fullCount = 1;
};
