#pragma once
// The final render settings of one panorama: output size, interpolator,
// blending, file format, exported data, output folder and file-name
// templates, overwrite policy and the list of files the render will write.
// The widget edits a private working copy of the definition, refreshed from
// the live panorama when bound, shown or updated, and commits it back in one
// step under the panorama's lock, only when a render setting differs.
#include "VistamerKernel/panodef/PanoDef.h"

#include <QStringList>
#include <QWidget>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QSliderBackground;
class RenderPanoLink;
class UIBlendSettings;
class UIInterpolatorSettings;
class UIOutputData;
class ZuiGroupBoxPictureFileFormat;
class ZuiScrollArea;
class ZuiWidgetToolHelp;

class UIFinalRenderSettings : public QWidget
{
    Q_OBJECT
public:
    explicit UIFinalRenderSettings(QWidget *parent = nullptr);
    ~UIFinalRenderSettings() override;

    // Binds the panorama (one Updated() connection, the previous one dropped)
    // and loads its settings.
    void SetPano(RenderPanoLink *pano);
    RenderPanoLink *GetPano() const { return m_pano; }

    void LoadValues(PanoDef &def);
    void StoreValues(PanoDef &def);
    void FillOutputTree(PanoDef &def);
    void ReadOutputTree(PanoDef &def);
    // The output list's name column within the list's width beside the status.
    void FitOutputColumns();
    void UpdateSizeRanges();
    QString GetSizeText() const;

    // The render settings compared before a commit.
    static bool IsSameRenderSettings(const PanoDef &a, const PanoDef &b);
    // Copies only what IsSameRenderSettings compares: the render fields and
    // the layers' output flags (matched by layer and picture index).
    static void CopyRenderSettings(const PanoDef &from, PanoDef &to);

    const PanoDef &workingCopy() const { return m_panoDef; }
    static bool jpgSizeWarning() { return s_jpgSizeWarning; }

    // Form widgets.
    QVBoxLayout *verticalLayout_2 = nullptr;
    ZuiScrollArea *m_scroll = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *m_gbOuptutSize = nullptr;
    QLabel *label_1 = nullptr;
    QSpinBox *m_spinWidth = nullptr;
    QLabel *label_2 = nullptr;
    QSpinBox *m_spinHeight = nullptr;
    QLabel *m_lbSizeMin = nullptr;
    QSliderBackground *m_sliderPercent = nullptr;
    QLabel *m_lbSizeMax = nullptr;
    QSpinBox *m_spinPercent = nullptr;
    QLabel *m_lbDPI = nullptr;
    UIInterpolatorSettings *m_uiInterpolatorSetting = nullptr;
    UIBlendSettings *m_uiBlendSetting = nullptr;
    ZuiGroupBoxPictureFileFormat *m_uiFileFormat = nullptr;
    UIOutputData *m_uiOutputData = nullptr;
    QGroupBox *m_gbOutput = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *m_leFolderTpl = nullptr;
    QPushButton *m_pbFolderTplBrowse = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *m_leFilenameTpl = nullptr;
    QPushButton *m_pbFilenameTpl = nullptr;
    QTreeWidget *m_twLayer = nullptr;
    QRadioButton *m_rbOutputOverwrite = nullptr;
    QRadioButton *m_rbOutputAutoNumber = nullptr;

    // The full-resolution size, which every percent of the group is a share of.
    int m_fullWidth = 0;
    int m_fullHeight = 0;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
    int m_minWidth = 0;
    int m_minHeight = 0;
    int m_minPercent = 1;
    int m_maxPercent = 0;

public slots:
    bool OnOK();
    bool OnCancel();
    bool eventFilter(QObject *watched, QEvent *event) override;

protected slots:
    void OnOpenDirectory();
    void OnWidthChanged(int value);
    void OnHeightChanged(int value);
    void OnSliderPercentChanged(int value);
    void OnSpinPercentChanged(int value);
    void OnPanoUpdated();
    void OnUIInterpolatorChanged();
    void OnUIOutputDataChanged();
    void OnUIFileFormatChanged();
    void OnOverwriteChanged();
    void OnTextChanged(QString text);
    void OnTWLayerItemChanged(QTreeWidgetItem *pTWItem, int column);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void refresh();
    void storeAndReload();
    void applySize(int w, int h, int percent, bool writePercent);
    void applyPercent(int percent, bool writePercent);
    void paintSliderBackground(const PanoDef &def);
    bool checkFormatLimits();
    bool ensureFolder();

    RenderPanoLink *m_pano = nullptr;
    QMetaObject::Connection m_updatedConnection;
    PanoDef m_panoDef{0};
    ZuiWidgetToolHelp *m_templateHelp = nullptr;
    bool m_updating = false;
    // The output list: a panorama update is being loaded; updates came
    // while it was hidden (filled again when shown); it still shows exactly
    // m_outputTreeShown, what it was last filled with.
    bool m_panoUpdate = false;
    bool m_outputTreeDeferred = false;
    bool m_outputTreeCurrent = false;
    QStringList m_outputTreeShown;

    static bool s_jpgSizeWarning;
};
