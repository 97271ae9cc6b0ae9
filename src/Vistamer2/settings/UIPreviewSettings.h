#pragma once
// The editor's "Editor" settings page (in UISettings2): preview width, grid
// overlay, tool-bar icon size and button style, undo-history limits and what
// happens to a tool's pending changes when it is switched off. Grid and
// tool-bar values are previewed live through Changed(); Cancel (also Escape
// and the window's close button) puts the starting values back and emits
// Changed() again. OK writes the global panorama defaults' preview width,
// the global kernel parameters' history limits and the grid record.
#include "Vistamer2/settings/WHGridSettings.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class ZuiPushButtonColor;

class UIPreviewSettings : public QWidget
{
    Q_OBJECT
public:
    // `grid` is the editor's grid layer record (may be null; not owned).
    UIPreviewSettings(WHGridSettings *grid, int iconSize, int toolButtonStyle, QWidget *parent = nullptr);
    ~UIPreviewSettings() override;

    void SetToolsValidation(int choice);
    int ToolsValidation() const;
    WHGridSettings GridSettings() const;

    int m_iconSize = 32;
    int m_toolButtonStyle = 0;
    bool m_previewSizeChanged = false;

    QGroupBox *m_gbPeview = nullptr;
    QComboBox *m_cbPreviewSize = nullptr;
    QGroupBox *m_gbGrid = nullptr;
    QRadioButton *m_rbPixelGrid = nullptr, *m_rbDegreeGrid = nullptr;
    QSpinBox *m_sbPixelGrid = nullptr;
    QDoubleSpinBox *m_sbDegreeGrid = nullptr;
    QLabel *m_lbUnit = nullptr;
    QComboBox *m_cbStyleGrid = nullptr;
    ZuiPushButtonColor *m_wcbGrid = nullptr;
    QSpinBox *m_sbSubGrid = nullptr;
    QComboBox *m_cbStyleSubGrid = nullptr;
    ZuiPushButtonColor *m_wcbSubGrid = nullptr;
    QGroupBox *m_gbToolbar = nullptr;
    QRadioButton *m_rbIcon24 = nullptr, *m_rbIcon32 = nullptr;
    QRadioButton *m_rbIconOnly = nullptr, *m_rbTextOnly = nullptr, *m_rbIconTextUnder = nullptr,
                 *m_rbIconTextBeside = nullptr;
    QSpinBox *m_sbLevelLimit = nullptr, *m_sbMemoryLimit = nullptr;
    QComboBox *m_comboBoxValidationType = nullptr;

signals:
    void Changed();

public slots:
    bool OnOK();
    bool OnCancel();
    bool OnRestoreDefault();
    void OnChanged();
    void OnGridValueChanged(QColor c);
    void OnSubGridValueChanged(QColor c);

private:
    void buildForm();
    void fillGrid(const WHGridSettings &grid);
    void readToolbarButtons();

    WHGridSettings *m_grid = nullptr;
    WHGridSettings m_savedGrid;
    int m_initialIconSize = 32;
    int m_initialStyle = 0;
    int m_initialValidation = 2;
};
