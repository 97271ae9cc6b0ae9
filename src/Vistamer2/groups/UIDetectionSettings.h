#pragma once
// The "Detection" settings page: how panoramas are found in a group
// (automatic or manual detection, quality, control points, filtering model),
// how pictures are linked (layout, one panorama, stack levels, stacks) and
// what is done with each project detection makes (file-name and folder
// templates, relative paths, six automation switches). It edits the group
// record and the project record it is handed: the defaults in the
// application settings, a group's own in its "Group settings". The records
// change only in accept. GUI thread only.
#include "Zui/ZuiWidgetSettings.h"

#include <QList>

class Camera;
class GroupDatas;
class PanoDatas;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class ZuiWidgetToolHelp;

class UIDetectionSettings : public ZuiWidgetSettings
{
    Q_OBJECT
public:
    UIDetectionSettings(GroupDatas *group, PanoDatas *pano, QWidget *parent = nullptr);
    ~UIDetectionSettings() override;

    // Shows a group record and a project record (either may be null).
    void SetValues(const GroupDatas *group, const PanoDatas *pano);
    // Reads the cameras of a ".pano" warp template into `cameras`; the number
    // of pictures read, 0 (the list unchanged) for a missing, oversized or
    // unreadable file or one without pictures.
    static int LoadTemplateCameras(const QString &file, QList<Camera> &cameras);
    // Makes the next page read "application/ransac_rotation_model" again.
    static void ForgetRotationSetting();

public slots:
    bool accept() override;
    bool reject() override { return true; }
    void restore() override;
    void OnFreeNodalPointChanged(bool on) { m_freeNodalPoint = on; }

protected slots:
    void OnSliderKPointChanged(int value);
    void OnSpinKPointChanged(int value);
    void OnFolderTplBrowse();
    void OnLevelLinkingClicked(bool) {}
    void OnStackLinkingClicked(bool) {}

private slots:
    void on_groupBox_detection_toggled(bool checked);
    void on_pushButtonOpenDetectionTemplate_clicked();
    void on_checkBox_warpForDetection_toggled(bool checked);

private:
    void buildForm();
    void InitControls();
    void setWarpControlsEnabled(bool on);

    GroupDatas *m_group;
    PanoDatas *m_pano;
    ZuiWidgetToolHelp *m_filenameHelp = nullptr;
    ZuiWidgetToolHelp *m_folderHelp = nullptr;
    bool m_freeNodalPoint = false;

    QGroupBox *groupBox_detection = nullptr;
    QComboBox *comboBox_detectionQuality = nullptr;
    QSlider *m_sliderKPoint = nullptr;
    QSpinBox *m_spinKPoint = nullptr;
    QComboBox *m_cbRansacModel = nullptr;
    QCheckBox *checkBox_warpForDetection = nullptr;
    QRadioButton *radioButton_warpMode0 = nullptr, *radioButton_warpMode1 = nullptr, *radioButton_warpMode2 = nullptr;
    QLineEdit *lineEditDetectionTemplate = nullptr;
    QPushButton *pushButtonOpenDetectionTemplate = nullptr;
    QComboBox *m_cbTemplateName = nullptr;
    QCheckBox *m_cbAllinone = nullptr;
    QRadioButton *m_rbLevelLinking0 = nullptr, *m_rbLevelLinking1 = nullptr;
    QRadioButton *m_rbStackLinking0 = nullptr, *m_rbStackLinking1 = nullptr;
    QLineEdit *m_leFolderTpl = nullptr;
    QPushButton *m_pbFolderTpl = nullptr, *m_pbFolderTplBrowse = nullptr;
    QLineEdit *m_leFilenameTpl = nullptr;
    QPushButton *m_pbFilenameTpl = nullptr;
    QCheckBox *m_cbUseRelativePath = nullptr;
    QCheckBox *m_cbAutoCrop = nullptr, *m_cbAutoRender = nullptr, *m_cbAutoColor = nullptr, *m_cbAutoSave = nullptr,
              *m_cbAutoLevel = nullptr, *m_cbAutoClose = nullptr;
};
