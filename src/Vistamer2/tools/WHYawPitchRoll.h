#pragma once
// The "Rotate" tool of the panorama editor: a panel with yaw, pitch and roll
// in degrees. "Transform" (or Return) turns the whole panorama once by the
// three angles through the controller, one history step each time; "Reset"
// (or Escape) sets the fields back to 0 and leaves the panorama alone. The
// tool draws nothing and takes no mouse input.
#include "Vistamer2/tools/EditorToolLayer.h"

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;

class WHYawPitchRoll : public EditorToolLayer
{
    Q_OBJECT
public:
    explicit WHYawPitchRoll(QWidget *view);
    ~WHYawPitchRoll() override;

    bool eventFilter(QObject *watched, QEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    QString HelpText() const { return m_help; }

    QPushButton *m_pbReset = nullptr;
    QPushButton *m_pbTransform = nullptr;
    QLabel *m_lbYawIcon = nullptr, *m_lbYaw = nullptr;
    QDoubleSpinBox *m_sbYaw = nullptr;
    QLabel *m_lbPitchIcon = nullptr, *m_lbPitch = nullptr;
    QDoubleSpinBox *m_sbPitch = nullptr;
    QLabel *m_lbRollIcon = nullptr, *m_lbRoll = nullptr;
    QDoubleSpinBox *m_sbRoll = nullptr;
    QTextEdit *m_teHelp = nullptr;
    QGroupBox *m_gbTransformation = nullptr;

public slots:
    void SetToolLayout(int Layout);

protected slots:
    void OnCancelTriggered();
    void OnEnterTriggered();

private:
    void showControls();
    QString m_help;
};
