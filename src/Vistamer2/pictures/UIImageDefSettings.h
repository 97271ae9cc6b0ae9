#pragma once
// Page "Images" of the picture properties dialog: the chosen pictures as rows
// of 35 mm focal, speed, aperture, camera and lens type, edited one by one or
// for a selection, with the 35 mm focal derived from a real focal, a camera
// sensor scale and a converter; OK writes the changed rows into the pictures.
// Cameras and lenses the tables lack can be reported by e-mail when a
// support mailbox is set ("support/mailbox", "support/contactPage").
#include "ZImage/picture/CameraProperties.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class ImageDef;
class QDoubleSpinBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QTreeWidgetItem;
class QVBoxLayout;
class UICameraModel;
class WComboBox2;
class WTree;

namespace Ui {
class UIImageDefSettingsClass
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_1 = nullptr, *label_2 = nullptr, *label_3 = nullptr, *label_4 = nullptr, *label_8 = nullptr;
    QLabel *label_5 = nullptr, *label_6 = nullptr, *label_7 = nullptr;
    QDoubleSpinBox *m_sbFocalLens = nullptr;
    WComboBox2 *m_wcbSensorScale = nullptr;
    QDoubleSpinBox *m_sbWideConvertor = nullptr;
    QDoubleSpinBox *m_sbFocal35mm = nullptr;
    QComboBox *m_cbLensModel = nullptr;
    WTree *m_twImageDef = nullptr;
    QLabel *m_lbSupport = nullptr;
    void setupUi(QWidget *page);
};
} // namespace Ui

class UIImageDefSettings : public QWidget, public Ui::UIImageDefSettingsClass
{
    Q_OBJECT
public:
    // `cameras`: the camera rows the chooser lists (the loaded table by default).
    UIImageDefSettings(const QList<QPointer<ImageDef>> &pictures, QWidget *parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    UIImageDefSettings(const QList<QPointer<ImageDef>> &pictures, const QList<CameraProperties::CameraProperty> &cameras,
                       QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIImageDefSettings() override;

    // The pictures whose rows are typed Fisheye now, in tree order.
    QList<QPointer<ImageDef>> GetFisheyeImageDefs() const;

    static QString SupportReportBody(const ImageDef *picture, const QString &extra);
    static void SendSupportMail(const QString &subject, const QString &body);

    bool m_exifChanged = false;
    bool m_focaleChanged = false;
    bool m_lensmodelChanged = false;
    UICameraModel *m_cameraModel = nullptr;

signals:
    void Changed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

protected slots:
    bool OnOK();
    bool OnCancel();
    bool OnRestoreDefault();
    void OnCameraModelSelected(int index);
    void OnComboxIndexChanged(int index);
    void OnComboxTextChanged(const QString &text);
    void OnFocalLensChanged();
    void OnWideConvertorChanged();
    void OnFocal35mmChanged();
    void OnImageDefItemChanged(QTreeWidgetItem *pTWItem, int column);
    void OnImageDefCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void OnSupportActivated(const QString &extra_text);
    void OnLensModelCurrentIndexChanged();

private:
    void Build(const QList<QPointer<ImageDef>> &pictures, const QList<CameraProperties::CameraProperty> &cameras);
    void FillTree();
    void FitTreeToNames();
    void CheckCameraSupport();
    void SendCameraSupport();
    ImageDef *RowPicture(const QTreeWidgetItem *row) const;
    QList<QTreeWidgetItem *> TargetRows() const;
    template <class F> void ApplyToRows(F write);
    void ApplyFocal35mmToRows(double focal35mm);
    void ApplyCameraToRows(const CameraProperties::CameraProperty &camera);
    void ApplyLensModelToRows(int lensModel);
    void SelectCameraEntry(const CameraProperties::CameraProperty &camera);
    void SetFocal35mmBox(double focal35mm);
    void UpdateFocal35mmFromBoxes();
    // Whether writing `row` would change its picture; fills the flags.
    bool RowChanges(const QTreeWidgetItem *row, bool &focal, bool &lens) const;

    QList<QPointer<ImageDef>> m_imageDefs;
    double m_sensorScale = 1.0;
    double m_converter = 1.0;
    bool m_updating = false;
    bool m_shown = false;
    QStringList m_lensModels;
    QString m_supportText;
};
