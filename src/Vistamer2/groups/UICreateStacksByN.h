#pragma once
// The dialog that chooses how a card cuts pictures into stacks: the number of
// pictures per stack (2 to the number of pictures) and the main picture of
// each stack, shown 1-based and handed back 0-based.
#include <QDialog>

class QSlider;
class QSpinBox;

class UICreateStacksByN : public QDialog
{
    Q_OBJECT
public:
    UICreateStacksByN(int largestN, int initialN, int initialMainIndex, QWidget *parent = nullptr);
    ~UICreateStacksByN() override;

    int GetN() const;
    int GetMainIndex() const; // 0-based

protected slots:
    void on_spinBoxN_valueChanged(int i);

private:
    QSpinBox *m_spinBoxN = nullptr;
    QSlider *m_sliderIndex = nullptr;
    QSpinBox *m_spinBoxIndex = nullptr;
};
