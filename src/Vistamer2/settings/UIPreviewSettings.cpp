/*
 * Builds an editor preferences page and carries its values to three destinations: the caller's
 * grid settings, the global defaults for preview size and history limits, and members holding the
 * toolbar's icon size and button style. The constructor creates the form, connects it and only
 * then fills it. While the user edits, Changed is emitted for grid, toolbar and history controls,
 * and a listener can read the current grid through GridSettings. OnOK writes the grid and the
 * globals, while OnCancel and OnRestoreDefault only change the page's own state and then emit
 * Changed. The tools validation choice is not written by OnOK; it is passed in and read back
 * through SetToolsValidation and ToolsValidation.
 */
#include "Vistamer2/settings/UIPreviewSettings.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/ZuiFrameColor.h"
#include "Zui/ZuiPushButtonColor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Translates under the form's context at run time. Literals need the QT_TRANSLATE_NOOP mark with
// the same context to be extracted, since the call here only sees a variable.
QString formText(const char *text)
{
    return QCoreApplication::translate("UIPreviewSettingsClass", text);
}

// Returns the widget with its own type, so creation, naming and assignment to a typed member fit
// in one expression.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFrame *sunkenLine(QWidget *parent, const char *name)
{
    auto *line = named(new QFrame(parent), name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Together with the step this maps the size combo to a width: item 0 is 800, item 2 is 1600 and
// item 6 is 3200. The items in buildForm must keep to that progression.
constexpr int defaultPreviewWidth = 800;
constexpr int previewWidthStep = 400;

} // namespace

// The grid pointer may be null; otherwise it is kept and written in OnOK, so it must stay valid
// until then. The icon size and style are copied twice, once as the current value and once as the
// value OnCancel goes back to.
UIPreviewSettings::UIPreviewSettings(WHGridSettings *grid, int iconSize, int toolButtonStyle, QWidget *parent)
    : QWidget(parent)
{
    // Has to run first, because everything after it uses the widget members it creates.
    buildForm();
    // The preview size box is hidden, yet its combo is still filled below and still read by OnOK.
    m_gbPeview->hide();
    m_previewSizeChanged = false;
    m_grid = grid;
    // A copy of the grid as it was on opening, which OnCancel shows again; without a grid the
    // defaults take its place.
    m_savedGrid = grid ? *grid : WHGridSettings();
    m_iconSize = m_initialIconSize = iconSize;
    m_toolButtonStyle = m_initialStyle = toolButtonStyle;

    // Spin boxes and combos also emit these signals when set from code, so each fill that alters
    // them emits Changed too. During construction nobody outside can be connected yet.
    connect(m_sbPixelGrid, qOverload<int>(&QSpinBox::valueChanged), this, &UIPreviewSettings::Changed);
    connect(m_cbStyleGrid, qOverload<int>(&QComboBox::currentIndexChanged), this, &UIPreviewSettings::Changed);
    connect(m_wcbGrid, &ZuiPushButtonColor::ValueChanged, this, &UIPreviewSettings::OnGridValueChanged);
    // The clicked signal comes from user action and not from setChecked, so code that selects a
    // radio button must update whatever depends on it by itself.
    for (QRadioButton *b : {m_rbPixelGrid, m_rbDegreeGrid})
        connect(b, &QRadioButton::clicked, this, &UIPreviewSettings::OnChanged);
    connect(m_sbSubGrid, qOverload<int>(&QSpinBox::valueChanged), this, &UIPreviewSettings::Changed);
    connect(m_cbStyleSubGrid, qOverload<int>(&QComboBox::currentIndexChanged), this, &UIPreviewSettings::Changed);
    connect(m_wcbSubGrid, &ZuiPushButtonColor::ValueChanged, this, &UIPreviewSettings::OnSubGridValueChanged);
    connect(m_sbDegreeGrid, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &UIPreviewSettings::Changed);
    for (QRadioButton *b : {m_rbIcon24, m_rbIcon32, m_rbIconOnly, m_rbTextOnly, m_rbIconTextBeside, m_rbIconTextUnder})
        connect(b, &QRadioButton::clicked, this, &UIPreviewSettings::OnChanged);
    for (QSpinBox *b : {m_sbLevelLimit, m_sbMemoryLimit})
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, &UIPreviewSettings::Changed);

    fillGrid(m_savedGrid);
    // Falls back to 800 when there is no global record. The division drops remainders, so a width
    // of 1700 gives (1700 - 800) / 400 = 2 and shows the 1600 item.
    const int width = defaultPanoDatas ? defaultPanoDatas->preview_panoSize : defaultPreviewWidth;
    const int index = (width - defaultPreviewWidth) / previewWidthStep;
    // A width past the list, such as 3600 with index 7, leaves the combo empty; OnOK reads an
    // empty combo as 800.
    m_cbPreviewSize->setCurrentIndex(index >= 0 && index < m_cbPreviewSize->count() ? index : -1);
    (m_iconSize == 24 ? m_rbIcon24 : m_rbIcon32)->setChecked(true);
    // The cases are the values of Qt::ToolButtonStyle, with 0 for icon only. Any other number also
    // shows as icon only, and readToolbarButtons then turns it into 0.
    switch (m_toolButtonStyle) {
    case 1: m_rbTextOnly->setChecked(true); break;
    case 2: m_rbIconTextBeside->setChecked(true); break;
    case 3: m_rbIconTextUnder->setChecked(true); break;
    default: m_rbIconOnly->setChecked(true); break;
    }
    // Supplies the limits when the global parameters do not exist. The reference below binds to
    // this object in that case, so it has to live as long as the reference is used.
    const KernelParameters defaults;
    const KernelParameters &kernel = kernelParameters ? *kernelParameters : defaults;
    // The spin boxes clamp to their ranges, so a stored level of 150 is shown as 100, and that is
    // what OnOK writes.
    m_sbLevelLimit->setValue(kernel.preview_historyLevelLimit);
    m_sbMemoryLimit->setValue(kernel.preview_historyMemoryLimit);
}

UIPreviewSettings::~UIPreviewSettings() = default;

// Creates the widgets and gives them provisional values; the constructor replaces these with the
// real settings. Nothing is connected yet, so setting values here emits no Changed.
void UIPreviewSettings::buildForm()
{
    setObjectName(QStringLiteral("UIPreviewSettingsClass"));
    resize(419, 514);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Editor")));
    auto *vertical = new QVBoxLayout(this);

    m_gbPeview =
        named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Preview quality (CPU only)")), this),
              "m_gbPeview");
    auto *previewRow = new QHBoxLayout(m_gbPeview);
    previewRow->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Size:")), m_gbPeview), "label_7"));
    m_cbPreviewSize = named(new QComboBox(m_gbPeview), "m_cbPreviewSize");
    // The position in this list, not the text, decides the stored width, so a new size must
    // continue the 400 pixel steps.
    for (const char *size : {"800x400", "1200x600", "1600x800 ", "2000x1000", "2400x1200", "2800x1400", "3200x1600"})
        m_cbPreviewSize->addItem(formText(size));
    previewRow->addWidget(m_cbPreviewSize);
    vertical->addWidget(m_gbPeview);

    m_gbGrid = named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Grid")), this), "m_gbGrid");
    auto *grid = new QGridLayout(m_gbGrid);
    auto *modeRow = new QHBoxLayout();
    modeRow->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Mode:      ")), m_gbGrid), "label_11"));
    // The two mode buttons share a parent and no other radio button is in that box, so Qt's
    // automatic exclusivity is enough and they need no button group.
    m_rbPixelGrid =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Output space (pixel)")), m_gbGrid),
              "m_rbPixelGrid");
    m_rbDegreeGrid = named(
        new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Spherical space (degree)")), m_gbGrid),
        "m_rbDegreeGrid");
    modeRow->addWidget(m_rbPixelGrid);
    modeRow->addWidget(m_rbDegreeGrid);
    grid->addLayout(modeRow, 0, 0, 1, 6);
    grid->addWidget(sunkenLine(m_gbGrid, "line_2"), 1, 0, 1, 6);
    auto *every = named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Gridline every:")), m_gbGrid),
                        "label_3");
    every->setToolTip(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Spacing for major gridlines")));
    grid->addWidget(every, 2, 0, 2, 1);
    // Both spacing fields sit in one grid cell without a gap, since only the one matching the
    // chosen unit is shown. Each keeps its own value while hidden.
    auto *spacing = new QHBoxLayout();
    spacing->setSpacing(0);
    m_sbPixelGrid = named(new QSpinBox(m_gbGrid), "m_sbPixelGrid");
    // The range is set before the value because a spin box starts with a maximum of 99 and would
    // cut 120 down to it.
    m_sbPixelGrid->setRange(10, 10000);
    m_sbPixelGrid->setValue(120);
    m_sbDegreeGrid = named(new QDoubleSpinBox(m_gbGrid), "m_sbDegreeGrid");
    m_sbDegreeGrid->setRange(0.5, 180.0);
    m_sbDegreeGrid->setDecimals(1);
    m_sbDegreeGrid->setSingleStep(0.5);
    m_sbDegreeGrid->setValue(15.5);
    spacing->addWidget(m_sbPixelGrid);
    spacing->addWidget(m_sbDegreeGrid);
    grid->addLayout(spacing, 2, 1, 2, 1);
    m_lbUnit = named(new QLabel(m_gbGrid), "m_lbUnit");
    grid->addWidget(m_lbUnit, 2, 2, 2, 1);
    grid->setColumnStretch(3, 1);
    // The index is stored as the line style and follows the order of Qt::PenStyle, from 0 for no
    // line to 5 for dash dot dot.
    const char *styles[] = {QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "None"),
                            QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Lines"),
                            QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Dash lines"),
                            QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Dot lines"),
                            QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Dash dot lines"),
                            QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Dash dot dot lines")};
    m_cbStyleGrid = named(new QComboBox(m_gbGrid), "m_cbStyleGrid");
    m_cbStyleSubGrid = named(new QComboBox(m_gbGrid), "m_cbStyleSubGrid");
    for (const char *style : styles) {
        m_cbStyleGrid->addItem(formText(style));
        m_cbStyleSubGrid->addItem(formText(style));
    }
    // The minor list's last item reads as the form has it.
    m_cbStyleSubGrid->setItemText(5, formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Dash dot dot line")));
    m_wcbGrid = named(new ZuiPushButtonColor(m_gbGrid, QColor(QStringLiteral("#ffffff"))), "m_wcbGrid");
    m_wcbGrid->setIconSize(QSize(32, 14));
    m_wcbGrid->setToolTip(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Major color gridlines")));
    grid->addWidget(m_cbStyleGrid, 3, 4);
    grid->addWidget(m_wcbGrid, 3, 5);
    auto *subdivisions =
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Subdivisions:")), m_gbGrid), "label");
    subdivisions->setToolTip(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Frequency of minor gridlines")));
    grid->addWidget(subdivisions, 4, 0);
    m_sbSubGrid = named(new QSpinBox(m_gbGrid), "m_sbSubGrid");
    // The special text replaces the number at the minimum, so 0 subdivisions reads as "None".
    m_sbSubGrid->setRange(0, 9);
    m_sbSubGrid->setSpecialValueText(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "None")));
    grid->addWidget(m_sbSubGrid, 4, 1);
    m_wcbSubGrid = named(new ZuiPushButtonColor(m_gbGrid, QColor(QStringLiteral("#ffffff"))), "m_wcbSubGrid");
    m_wcbSubGrid->setIconSize(QSize(32, 14));
    m_wcbSubGrid->setToolTip(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Minor color gridlines")));
    grid->addWidget(m_cbStyleSubGrid, 4, 4);
    grid->addWidget(m_wcbSubGrid, 4, 5);
    vertical->addWidget(m_gbGrid);

    m_gbToolbar =
        named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Toolbar")), this), "m_gbToolbar");
    auto *toolbar = new QGridLayout(m_gbToolbar);
    toolbar->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Icon size:")), m_gbToolbar), "label_2"),
        0, 0);
    m_rbIcon24 = named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Small")), m_gbToolbar),
                       "m_rbIcon24");
    m_rbIcon32 = named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Normal")), m_gbToolbar),
                       "m_rbIcon32");
    toolbar->addWidget(m_rbIcon24, 0, 1);
    toolbar->addWidget(m_rbIcon32, 0, 2);
    // The size and style buttons share one parent, which would make all six mutually exclusive.
    // Separate groups allow one choice of each kind.
    auto *sizes = named(new QButtonGroup(this), "buttonGroup");
    sizes->addButton(m_rbIcon24);
    sizes->addButton(m_rbIcon32);
    toolbar->addWidget(sunkenLine(m_gbToolbar, "line"), 1, 0, 1, 3);
    toolbar->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Style:")), m_gbToolbar), "label_4"), 2,
        0, 2, 1);
    m_rbIconOnly =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Icon only")), m_gbToolbar),
              "m_rbIconOnly");
    m_rbTextOnly =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Text only")), m_gbToolbar),
              "m_rbTextOnly");
    m_rbIconTextUnder = named(
        new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Icon and text under")), m_gbToolbar),
        "m_rbIconTextUnder");
    m_rbIconTextBeside = named(
        new QRadioButton(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Icon and text beside")), m_gbToolbar),
        "m_rbIconTextBeside");
    toolbar->addWidget(m_rbIconOnly, 2, 1);
    toolbar->addWidget(m_rbTextOnly, 2, 2);
    toolbar->addWidget(m_rbIconTextUnder, 3, 1);
    toolbar->addWidget(m_rbIconTextBeside, 3, 2);
    auto *stylesGroup = new QButtonGroup(this);
    for (QRadioButton *b : {m_rbIconOnly, m_rbTextOnly, m_rbIconTextUnder, m_rbIconTextBeside})
        stylesGroup->addButton(b);
    vertical->addWidget(m_gbToolbar);

    auto *history =
        named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "History")), this), "groupBox");
    auto *historyRow = new QHBoxLayout(history);
    historyRow->addWidget(named(
        new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Number of states:")), history), "label_8"));
    m_sbLevelLimit = named(new QSpinBox(history), "m_sbLevelLimit");
    m_sbLevelLimit->setRange(1, 100);
    m_sbLevelLimit->setValue(20);
    historyRow->addWidget(m_sbLevelLimit);
    historyRow->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Maximum memory used (MB):")), history),
              "label_9"));
    m_sbMemoryLimit = named(new QSpinBox(history), "m_sbMemoryLimit");
    // Set before the value for the same reason as the pixel spacing: 200 is above the spin box's
    // initial maximum.
    m_sbMemoryLimit->setRange(10, 1024);
    m_sbMemoryLimit->setValue(200);
    historyRow->addWidget(m_sbMemoryLimit);
    vertical->addWidget(history);

    auto *validation = named(
        new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Tools validation")), this), "groupBox_2");
    auto *validationRow = new QHBoxLayout(validation);
    auto *onExit =
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "On exit")), validation), "label_5");
    onExit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    validationRow->addWidget(onExit);
    // The item order is the number exchanged through SetToolsValidation and ToolsValidation: 0
    // validates, 1 cancels, 2 asks. This combo is not connected to Changed.
    m_comboBoxValidationType = named(new QComboBox(validation), "m_comboBoxValidationType");
    for (const char *choice : {QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Always validate"),
                               QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Always cancel"),
                               QT_TRANSLATE_NOOP("UIPreviewSettingsClass", "Ask for validation")})
        m_comboBoxValidationType->addItem(formText(choice));
    validationRow->addWidget(m_comboBoxValidationType);
    vertical->addWidget(validation);
    vertical->addStretch();
    setTabOrder(m_cbPreviewSize, m_sbSubGrid);
}

// Shows a set of grid values without storing them, for opening, cancelling and restoring defaults.
// Several widgets emit Changed as they are set, so a listener may read a mix of old and new values
// until the last one is done.
void UIPreviewSettings::fillGrid(const WHGridSettings &values)
{
    m_wcbGrid->SetValue(values.colorGrid);
    m_cbStyleGrid->setCurrentIndex(values.styleGrid);
    m_sbPixelGrid->setValue(values.pixelGrid);
    m_wcbSubGrid->SetValue(values.colorSubGrid);
    m_cbStyleSubGrid->setCurrentIndex(values.styleSubGrid);
    m_sbSubGrid->setValue(values.subGrid);
    m_sbDegreeGrid->setValue(values.degreeGrid);
    // The unit label and the visible field are set here as well as in OnChanged, because
    // setChecked does not trigger the clicked signal.
    if (values.unit == 0) {
        m_rbPixelGrid->setChecked(true);
        m_lbUnit->setText(QStringLiteral("pixels"));
    } else {
        m_rbDegreeGrid->setChecked(true);
        m_lbUnit->setText(QStringLiteral("degrees"));
    }
    m_sbPixelGrid->setVisible(values.unit == 0);
    m_sbDegreeGrid->setVisible(values.unit == 1);
}

// Also records the choice as the one OnCancel goes back to, so it is meant for the initial value
// rather than for an edit.
void UIPreviewSettings::SetToolsValidation(int choice)
{
    m_initialValidation = choice;
    m_comboBoxValidationType->setCurrentIndex(choice);
}

int UIPreviewSettings::ToolsValidation() const
{
    return m_comboBoxValidationType->currentIndex();
}

// Builds the settings from the widgets at the moment of the call, which lets a Changed listener
// see edits that are not stored yet. Both spacings are included, whichever unit is selected.
WHGridSettings UIPreviewSettings::GridSettings() const
{
    WHGridSettings grid;
    grid.pixelGrid = m_sbPixelGrid->value();
    grid.styleGrid = m_cbStyleGrid->currentIndex();
    grid.colorGrid = m_wcbGrid->frame()->value();
    grid.subGrid = m_sbSubGrid->value();
    grid.styleSubGrid = m_cbStyleSubGrid->currentIndex();
    grid.colorSubGrid = m_wcbSubGrid->frame()->value();
    grid.degreeGrid = float(m_sbDegreeGrid->value());
    grid.unit = m_rbPixelGrid->isChecked() ? 0 : 1;
    return grid;
}

// Copies the checked buttons into the two members. If no button of a group is checked, the member
// keeps its value.
void UIPreviewSettings::readToolbarButtons()
{
    if (m_rbIcon24->isChecked())
        m_iconSize = 24;
    else if (m_rbIcon32->isChecked())
        m_iconSize = 32;
    if (m_rbIconOnly->isChecked())
        m_toolButtonStyle = Qt::ToolButtonIconOnly;
    else if (m_rbTextOnly->isChecked())
        m_toolButtonStyle = Qt::ToolButtonTextOnly;
    else if (m_rbIconTextBeside->isChecked())
        m_toolButtonStyle = Qt::ToolButtonTextBesideIcon;
    else if (m_rbIconTextUnder->isChecked())
        m_toolButtonStyle = Qt::ToolButtonTextUnderIcon;
}

// One slot serves both the grid mode and the toolbar buttons, so it refreshes both parts whichever
// was clicked. The members are updated before Changed goes out, so listeners find the new toolbar
// values.
void UIPreviewSettings::OnChanged()
{
    if (m_rbPixelGrid->isChecked()) {
        // The old field is hidden before the new one is shown, so the two do not take up room in
        // the shared cell together.
        m_sbDegreeGrid->hide();
        m_sbPixelGrid->show();
        m_lbUnit->setText(QStringLiteral("pixels"));
    } else if (m_rbDegreeGrid->isChecked()) {
        m_sbPixelGrid->hide();
        m_sbDegreeGrid->show();
        m_lbUnit->setText(QStringLiteral("degrees"));
    }
    readToolbarButtons();
    emit Changed();
}

// The colour argument is not needed, since GridSettings reads the colour from the button's frame.
void UIPreviewSettings::OnGridValueChanged(QColor)
{
    emit Changed();
}

// Ignores its argument like the major grid slot; the signal only says that the grid should be read
// again.
void UIPreviewSettings::OnSubGridValueChanged(QColor)
{
    emit Changed();
}

// The one place where the grid and the global settings are written. Each destination is skipped if
// its pointer is null, and the result is true either way.
bool UIPreviewSettings::OnOK()
{
    const int index = m_cbPreviewSize->currentIndex();
    // Reverses the constructor's mapping: index 3 gives 800 + 400 * 3 = 2000.
    const int width = index < 0 ? defaultPreviewWidth : defaultPreviewWidth + previewWidthStep * index;
    if (defaultPanoDatas) {
        // The comparison must come before the assignment below, or the change flag would never be
        // set.
        m_previewSizeChanged = width != defaultPanoDatas->preview_panoSize;
        defaultPanoDatas->preview_panoSize = width;
    }
    if (m_grid)
        *m_grid = GridSettings();
    // Covers the toolbar even if no button was clicked, so the members match what the page shows.
    readToolbarButtons();
    if (kernelParameters) {
        kernelParameters->preview_historyLevelLimit = m_sbLevelLimit->value();
        kernelParameters->preview_historyMemoryLimit = m_sbMemoryLimit->value();
    }
    return true;
}

// OnOK has not run, so neither the grid nor the globals need undoing; it is enough to reset the
// page and tell the listeners.
bool UIPreviewSettings::OnCancel()
{
    // Goes back to the copy taken on opening, not to the current contents of the caller's grid.
    fillGrid(m_savedGrid);
    m_iconSize = m_initialIconSize;
    m_toolButtonStyle = m_initialStyle;
    m_comboBoxValidationType->setCurrentIndex(m_initialValidation);
    // Sent once more after all values are back, because Changed signals raised inside fillGrid may
    // have shown listeners an incomplete state.
    emit Changed();
    return true;
}

// Loads the defaults into the page only; they are stored when OnOK runs, and OnCancel can still
// return the grid to its opening values.
bool UIPreviewSettings::OnRestoreDefault()
{
    // The members are set directly because checking the buttons from code does not run OnChanged.
    // They must agree with the two buttons checked below.
    m_iconSize = 32;
    m_toolButtonStyle = 0;
    // Default-constructed objects supply the default limits and preview size, so these follow the
    // two classes without being repeated here.
    const KernelParameters kernel;
    const PanoDatas pano;
    const int index = (pano.preview_panoSize - defaultPreviewWidth) / previewWidthStep;
    m_cbPreviewSize->setCurrentIndex(index);
    m_rbIcon32->setChecked(true);
    m_rbIconOnly->setChecked(true);
    m_sbLevelLimit->setValue(kernel.preview_historyLevelLimit);
    m_sbMemoryLimit->setValue(kernel.preview_historyMemoryLimit);
    // A page opened without a grid leaves its grid widgets as they are.
    if (m_grid)
        fillGrid(WHGridSettings());
    // Item 2 is "Ask for validation", the default choice.
    m_comboBoxValidationType->setCurrentIndex(2);
    emit Changed();
    return true;
}
