#pragma once
// Asks the user to describe a lens whose LensID the lens table lacks: shows
// the camera brand and the LensID, takes a description and a lens type.
#include "Vistamer2/views/WDialog.h"

class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace Ui {
class UILensIDSettingsClass
{
public:
    QVBoxLayout *vboxLayout = nullptr;
    QLabel *label = nullptr;
    QLabel *label_11 = nullptr;
    QLabel *label_12 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *m_lbCameraBrand = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *m_lbLensID = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *m_leLensDescription = nullptr;
    QHBoxLayout *hboxLayout1 = nullptr;
    QLabel *label_10 = nullptr;
    QVBoxLayout *vboxLayout1 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *label_9 = nullptr;
    QLabel *label_3 = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QRadioButton *m_rbStandard = nullptr;
    QRadioButton *m_rbFisheye = nullptr;
    QRadioButton *m_rbTilt = nullptr;
    QDialogButtonBox *m_bBox = nullptr;
    void setupUi(QDialog *dialog);
};
} // namespace Ui

class UILensIDSettings : public WDialog, public Ui::UILensIDSettingsClass
{
    Q_OBJECT
public:
    UILensIDSettings(const QString &cameraBrand, const QString &lensID, QWidget *parent = nullptr);
    ~UILensIDSettings() override;

    QString m_lensDescription; // as typed, set by accept
    int m_lensType = 0;        // 0 Standard, 1 Fisheye, 2 Shift/Tilt

public slots:
    // Keeps the dialog open while the description is empty.
    void accept() override;
};
