/*
 * Settings page that edits two records, the detection options of a group and the project options
 * of a panorama. The constructor builds the widgets, fills the combo boxes, connects the signals
 * and then copies the records into the controls through SetValues. The controls hold the edits
 * until accept writes them back, so restore can show default values without touching either
 * record. The list of filtering models depends on a setting cached for the whole process, which
 * ForgetRotationSetting drops. Several combo boxes carry their stored codes as item data, and the
 * layout box also relies on the position of its first two entries.
 */
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/settings/OptimCombo.h"
#include "Vistamer2/views/ViewSettings.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/project/ProjectXml.h"
#include "ZMath/Camera.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/Zui.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace {
// Empty means not read yet, which differs from a setting that was read as false.
std::optional<bool> rotationModel; // read once per process

// A warp template larger than this is refused unread.
constexpr qint64 kMaxTemplateBytes = 64ll << 20;

// Looks the text up in the context that the QT_TRANSLATE_NOOP marks at the call sites also use.
// The two context names must stay equal, or the lookup finds no translation.
QString formText(const char *text)
{
    return QCoreApplication::translate("UIDetectionSettingsClass", text);
}

// Hands the same pointer back so that a widget can be created, named and placed in one expression.
// The names matter beyond styling: connectSlotsByName finds some of the slots' senders by them.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The returned layout has no parent yet. The caller must add it to a layout of the form, which
// then takes it over and gives the widgets their parent.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch();
    return layout;
}

// Shared by InitControls, which builds the entry texts, and SetValues, which searches for an entry
// by its full text. Both must use the same prefix for a template to be found again.
const char *const kTemplatePrefix = "template: ";
} // namespace

// The order matters: buildForm creates the widgets that InitControls fills, and the signals are
// connected before SetValues so that the dependent controls follow the loaded values.
UIDetectionSettings::UIDetectionSettings(GroupDatas *group, PanoDatas *pano, QWidget *parent)
    : ZuiWidgetSettings(parent), m_group(group), m_pano(pano)
{
    buildForm();
    InitControls();
    m_filenameHelp = new ZuiWidgetToolHelp(this);
    m_filenameHelp->setWindowTitle(tr("Project filename template"));
    m_filenameHelp->SetTitle(tr("Template"));
    m_filenameHelp->SetHelp(GroupDef::FilenameTplHelp());
    m_folderHelp = new ZuiWidgetToolHelp(this);
    m_folderHelp->setWindowTitle(tr("Project folder template"));
    m_folderHelp->SetTitle(tr("Template"));
    m_folderHelp->SetHelp(GroupDef::FolderTplHelp());

    // The slider and the spin box show the same number on different scales, so each change passes
    // through a converting slot instead of a direct setValue connection.
    connect(m_spinKPoint, QOverload<int>::of(&QSpinBox::valueChanged), this, &UIDetectionSettings::OnSpinKPointChanged);
    connect(m_sliderKPoint, &QSlider::valueChanged, this, &UIDetectionSettings::OnSliderKPointChanged);
    connect(m_pbFilenameTpl, &QPushButton::clicked, m_filenameHelp, &QWidget::show);
    connect(m_pbFolderTpl, &QPushButton::clicked, m_folderHelp, &QWidget::show);
    connect(m_pbFolderTplBrowse, &QPushButton::clicked, this, &UIDetectionSettings::OnFolderTplBrowse);
    connect(m_rbLevelLinking1, &QRadioButton::clicked, this, &UIDetectionSettings::OnLevelLinkingClicked);
    connect(m_rbStackLinking0, &QRadioButton::clicked, this, &UIDetectionSettings::OnStackLinkingClicked);
    // Connects the on_..._toggled and on_..._clicked slots by object name. Renaming one of those
    // widgets in buildForm without its slot would silently break the connection.
    QMetaObject::connectSlotsByName(this);

    // Either record may be null here; SetValues then leaves the matching controls at their initial
    // state.
    SetValues(m_group, m_pano);
    // The group's own flag, so that an accept keeps it.
    m_freeNodalPoint = m_group && m_group->freeNodalPoint;
    // The warp controls are hidden but stay alive: SetValues still loads them and accept still
    // reads them, so the group's warp options pass through the page. An explicit hide also keeps
    // them hidden when the page itself is shown.
    for (QWidget *w : std::initializer_list<QWidget *>{checkBox_warpForDetection, radioButton_warpMode0,
                                                       radioButton_warpMode1, radioButton_warpMode2,
                                                       lineEditDetectionTemplate, pushButtonOpenDetectionTemplate})
        w->hide();
}

UIDetectionSettings::~UIDetectionSettings() = default;

// Makes the next InitControls read the setting again. A page that is already open keeps the model
// list it was filled with.
void UIDetectionSettings::ForgetRotationSetting()
{
    rotationModel.reset();
}

// Widgets are created without a parent and get one when their layout joins the page. Combo box
// entries, icons and validators are left to InitControls, and the record values to SetValues.
void UIDetectionSettings::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIDetectionSettingsClass"));
    resize(478, 668);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Detection")));
    auto *page = new QVBoxLayout(this);

    groupBox_detection = named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Detection"))),
                               "groupBox_detection");
    // A checked box means manual detection. Unchecked means automatic, and Qt then disables the
    // controls inside the box.
    groupBox_detection->setCheckable(true);
    groupBox_detection->setChecked(false);
    auto *grid = new QGridLayout(groupBox_detection);
    comboBox_detectionQuality = named(new QComboBox, "comboBox_detectionQuality");
    comboBox_detectionQuality->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Quality of detection:"))), "label"), 2,
        0);
    grid->addWidget(comboBox_detectionQuality, 2, 3, 1, 6);
    m_sliderKPoint = named(new QSlider(Qt::Horizontal), "m_sliderKPoint");
    // The slider runs in percent of the spin box's range, not in points; the two
    // OnS...KPointChanged slots convert between them.
    m_sliderKPoint->setRange(0, 100);
    m_sliderKPoint->setTickPosition(QSlider::TicksAbove);
    m_sliderKPoint->setTickInterval(10);
    m_spinKPoint = named(new QSpinBox, "m_spinKPoint");
    // This range is the one authority for the number of points: the conversion slots read their
    // limits from here, while the labels "10" and "200" beside the slider are fixed texts to be
    // kept in step.
    m_spinKPoint->setRange(10, 200);
    grid->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Number of control points:"))),
              "label_9"),
        3, 0);
    grid->addLayout(row({named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "10"))), "label_1"),
                         m_sliderKPoint,
                         named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "200"))), "label_2"),
                         m_spinKPoint},
                        false),
                    3, 3, 1, 6);
    m_cbRansacModel = named(new QComboBox, "m_cbRansacModel");
    grid->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Filtering model:"))), "label_8"), 4,
        0);
    grid->addWidget(m_cbRansacModel, 4, 3, 1, 6);
    checkBox_warpForDetection =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Warp images"))),
              "checkBox_warpForDetection");
    radioButton_warpMode0 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Use nothing"))),
              "radioButton_warpMode0");
    radioButton_warpMode0->setChecked(true);
    radioButton_warpMode1 = named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Use EXIF"))),
                                  "radioButton_warpMode1");
    radioButton_warpMode2 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Use template"))),
              "radioButton_warpMode2");
    lineEditDetectionTemplate = named(new QLineEdit, "lineEditDetectionTemplate");
    pushButtonOpenDetectionTemplate =
        named(new QPushButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "..."))),
              "pushButtonOpenDetectionTemplate");
    auto *warpGroup = named(new QButtonGroup(this), "buttonGroup_3");
    for (QRadioButton *b : {radioButton_warpMode0, radioButton_warpMode1, radioButton_warpMode2})
        warpGroup->addButton(b);
    grid->addWidget(checkBox_warpForDetection, 5, 0, 1, 3);
    grid->addWidget(radioButton_warpMode0, 5, 3, 1, 6);
    grid->addWidget(radioButton_warpMode1, 6, 3, 1, 6);
    grid->addLayout(row({radioButton_warpMode2, lineEditDetectionTemplate, pushButtonOpenDetectionTemplate}, false),
                    7, 3, 1, 6);

    auto *links = named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Links"))), "groupBox_3");
    auto *linksLayout = new QVBoxLayout(links);
    m_cbTemplateName = named(new QComboBox, "m_cbTemplateName");
    m_cbTemplateName->setMinimumWidth(150);
    linksLayout->addLayout(
        row({named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Layout:"))), "label_5"),
             m_cbTemplateName},
            true));
    m_cbAllinone = named(new QCheckBox(formText(
                             QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Force every image to be in one panorama"))),
                         "m_cbAllinone");
    linksLayout->addWidget(m_cbAllinone);
    m_rbLevelLinking0 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "The reference level"))),
              "m_rbLevelLinking0");
    m_rbLevelLinking0->setChecked(true);
    m_rbLevelLinking1 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "All stack levels"))),
              "m_rbLevelLinking1");
    // The two pairs of radio buttons share one parent, where Qt would treat all four as a single
    // exclusive set. A button group for each pair lets one level choice and one stack choice be
    // checked together.
    auto *levels = named(new QButtonGroup(this), "buttonGroup");
    levels->addButton(m_rbLevelLinking0);
    levels->addButton(m_rbLevelLinking1);
    linksLayout->addLayout(
        row({named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Detect links in:"))), "label_13"),
             m_rbLevelLinking0, m_rbLevelLinking1},
            true));
    m_rbStackLinking0 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Use hard links"))),
              "m_rbStackLinking0");
    m_rbStackLinking0->setChecked(true);
    m_rbStackLinking1 =
        named(new QRadioButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Detect control points"))),
              "m_rbStackLinking1");
    auto *stacks = named(new QButtonGroup(this), "buttonGroup_2");
    stacks->addButton(m_rbStackLinking0);
    stacks->addButton(m_rbStackLinking1);
    linksLayout->addLayout(
        row({named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "For a stack:"))), "label_7"),
             m_rbStackLinking0, m_rbStackLinking1},
            true));

    auto *project =
        named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Project"))), "groupBox_4");
    auto *projectGrid = new QGridLayout(project);
    m_leFolderTpl = named(new QLineEdit, "m_leFolderTpl");
    m_leFolderTpl->setToolTip(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Select output file")));
    m_leFolderTpl->setWhatsThis(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Select output file")));
    m_pbFolderTpl = named(new QPushButton, "m_pbFolderTpl");
    m_pbFolderTplBrowse =
        named(new QPushButton(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "..."))), "m_pbFolderTplBrowse");
    projectGrid->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Folder:"))), "label_3"), 0, 0);
    projectGrid->addWidget(m_leFolderTpl, 0, 1);
    projectGrid->addWidget(m_pbFolderTpl, 0, 2);
    projectGrid->addWidget(m_pbFolderTplBrowse, 0, 3);
    m_leFilenameTpl = named(new QLineEdit, "m_leFilenameTpl");
    m_leFilenameTpl->setMaximumHeight(24);
    m_pbFilenameTpl = named(new QPushButton, "m_pbFilenameTpl");
    projectGrid->addWidget(
        named(new QLabel(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Filename:"))), "label_4"), 1, 0);
    projectGrid->addWidget(m_leFilenameTpl, 1, 1);
    projectGrid->addWidget(m_pbFilenameTpl, 1, 2);
    m_cbUseRelativePath = named(new QCheckBox(formText(QT_TRANSLATE_NOOP(
                                    "UIDetectionSettingsClass", "Use relative path for image location in project"))),
                                "m_cbUseRelativePath");
    projectGrid->addWidget(m_cbUseRelativePath, 2, 0, 1, 3);

    auto *automate =
        named(new QGroupBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Automate"))), "groupBox_6");
    auto *automateGrid = new QGridLayout(automate);
    m_cbAutoCrop =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto crop"))), "m_cbAutoCrop");
    m_cbAutoRender =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto render"))), "m_cbAutoRender");
    m_cbAutoColor =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto color correction"))),
              "m_cbAutoColor");
    m_cbAutoSave =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto save"))), "m_cbAutoSave");
    m_cbAutoLevel =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto color histogram"))),
              "m_cbAutoLevel");
    m_cbAutoClose =
        named(new QCheckBox(formText(QT_TRANSLATE_NOOP("UIDetectionSettingsClass", "Auto close"))), "m_cbAutoClose");
    automateGrid->addWidget(m_cbAutoCrop, 0, 0);
    automateGrid->addWidget(m_cbAutoRender, 0, 1);
    automateGrid->addWidget(m_cbAutoColor, 1, 0);
    automateGrid->addWidget(m_cbAutoSave, 1, 1);
    automateGrid->addWidget(m_cbAutoLevel, 3, 0);
    automateGrid->addWidget(m_cbAutoClose, 3, 1);

    page->addWidget(groupBox_detection);
    page->addWidget(links);
    page->addWidget(project);
    page->addWidget(automate);
    page->addStretch();

    // Chained pair by pair, each widget to the one after it. This comes after the group boxes join
    // the page because setTabOrder needs both widgets in the same window.
    QWidget *order[] = {m_sliderKPoint, m_spinKPoint, m_cbTemplateName, m_cbAllinone, m_rbLevelLinking0,
                        m_rbLevelLinking1, m_rbStackLinking0, m_rbStackLinking1, m_leFolderTpl, m_pbFolderTpl,
                        m_pbFolderTplBrowse, m_leFilenameTpl, m_pbFilenameTpl, m_cbUseRelativePath, m_cbAutoCrop,
                        m_cbAutoRender, m_cbAutoColor, m_cbAutoSave, m_cbAutoLevel, m_cbAutoClose};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Fills the boxes from scratch, clearing each one first. SetValues searches these entries, so it
// has to run afterwards.
void UIDetectionSettings::InitControls()
{
    comboBox_detectionQuality->clear();
    // The item data holds the stored quality code, 1 or 2, which differs from the entry's index, 0
    // or 1.
    comboBox_detectionQuality->addItem(tr("Standard"), 1);
    comboBox_detectionQuality->addItem(tr("High"), 2);
    m_pbFilenameTpl->setIcon(QIcon(QStringLiteral("UI:help_16.png")));
    m_pbFolderTpl->setIcon(QIcon(QStringLiteral("UI:help_16.png")));
    // The folder pattern refuses ? * " < > | but lets slashes, backslashes and colons through,
    // since a path needs them.
    m_leFolderTpl->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^?\\*\"<>|]*")), this));
    // The file name pattern also refuses slashes, backslashes and colons, so a typed name cannot
    // hold a folder part.
    m_leFilenameTpl->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\\\/:?\\*\"<>|]*")), this));

    m_cbTemplateName->clear();
    // These two entries must stay first and in this order: SetValues uses detection_templateMode 0
    // or 1 directly as the index. accept recognises them by their data, "mode0" and "mode1".
    m_cbTemplateName->addItem(tr("Free"), QStringLiteral("mode0"));
    m_cbTemplateName->addItem(tr("Single row or column"), QStringLiteral("mode1"));
    for (const QString &file :
         StandardPaths::listSearchPathFiles(QStringLiteral("Templates:"), {QStringLiteral("*.pano")},
                                            QDir::Files | QDir::NoSymLinks)) {
        const QFileInfo info(file);
        // The entry shows the base name but carries the absolute path, which accept stores as the
        // link reference. A file "a.b.pano" is listed as "template: a.b".
        m_cbTemplateName->addItem(QString::fromLatin1(kTemplatePrefix) + info.completeBaseName(),
                                  info.absoluteFilePath());
    }

    // The first page opened reads the setting and later ones reuse the answer. Without a settings
    // manager the result is false, and that is cached as well.
    if (!rotationModel) {
        ZSettingsManager *settings = viewSettings();
        rotationModel = settings && settings->value(QStringLiteral("application/ransac_rotation_model"), false);
    }
    m_cbRansacModel->clear();
    // Codes and positions differ: Spherical has code 3 at index 3, but Homography has code 1 at
    // index 2. Look entries up by data, never by index.
    m_cbRansacModel->addItem(tr("Automatic"), -1);
    m_cbRansacModel->addItem(tr("Similarity (fast approximation)"), 0);
    m_cbRansacModel->addItem(tr("Homography (complete model in image plane)"), 1);
    m_cbRansacModel->addItem(tr("Spherical (complete model on the sphere)"), 3);
    // Code 2 is offered only when the setting is on. Otherwise a group that stores 2 finds no
    // entry in SetValues and is shown as Automatic.
    if (*rotationModel)
        m_cbRansacModel->addItem(tr("Rotation"), 2);
}

// Copies records into controls and changes neither record. Each half is skipped when its pointer
// is null. Both the constructor and restore use it, so it must also cope with controls that
// already hold other values.
void UIDetectionSettings::SetValues(const GroupDatas *group, const PanoDatas *pano)
{
    if (group) {
        const GroupDatas &g = *group;
        groupBox_detection->setChecked(!g.detection_auto);
        OptimCombo::showModeTitle(groupBox_detection, tr("Detection"), g.detection_auto, "UIDetectionSettings");
        // A quality the page does not offer shows as standard, so an accept keeps 1.
        const int quality = comboBox_detectionQuality->findData(g.detection_quality);
        comboBox_detectionQuality->setCurrentIndex(quality < 0 ? 0 : quality);
        // The spin box clamps the number to 10 to 200, and its change signal moves the slider. A
        // stored 5 would show as 10.
        m_spinKPoint->setValue(g.validation_keys);
        // Only the control is normalised: the record changes in accept alone.
        const int model = g.ransac_model < -1 || g.ransac_model > 3 ? -1 : g.ransac_model;
        const int shown = m_cbRansacModel->findData(model);
        // Codes outside -1 to 3 were turned into -1 above, and a code without an entry gives index
        // -1, which falls back to the first entry. A stored 7 therefore shows Automatic.
        m_cbRansacModel->setCurrentIndex(shown < 0 ? 0 : shown);
        checkBox_warpForDetection->setChecked(g.warpForDetection);
        // Called directly because toggled fires only on a change: loading false into an unchecked
        // box emits nothing, and the controls would stay enabled.
        setWarpControlsEnabled(g.warpForDetection);
        (g.warpMode == 0 ? radioButton_warpMode0 : g.warpMode == 1 ? radioButton_warpMode1 : radioButton_warpMode2)
            ->setChecked(true);
        lineEditDetectionTemplate->setText(g.detectionTemplate);
        // Modes other than 0 and 1 leave the radio buttons as they are; the same holds for the
        // stack mode below.
        if (g.level_linkMode == 0)
            m_rbLevelLinking0->setChecked(true);
        else if (g.level_linkMode == 1)
            m_rbLevelLinking1->setChecked(true);
        if (g.stack_linkMode == 0)
            m_rbStackLinking0->setChecked(true);
        else if (g.stack_linkMode == 1)
            m_rbStackLinking1->setChecked(true);
        m_cbAllinone->setChecked(g.isolate_allinone != 0);
        // Mode 3 has no entry in the box, so the selection is left alone here, and accept leaves
        // that mode untouched in turn.
        if (g.detection_templateMode == 0 || g.detection_templateMode == 1) {
            m_cbTemplateName->setCurrentIndex(g.detection_templateMode);
        } else if (g.detection_templateMode == 2) {
            const QString text =
                QString::fromLatin1(kTemplatePrefix) + QFileInfo(g.detection_linkReference).completeBaseName();
            // The search goes by the displayed text. If the template is no longer listed, findText
            // returns -1 and the maximum turns it into index 0, Free.
            m_cbTemplateName->setCurrentIndex(std::max(0, m_cbTemplateName->findText(text)));
        }
    }
    if (pano) {
        const PanoDatas &p = *pano;
        m_leFilenameTpl->setText(p.project_filenameTpl);
        m_cbUseRelativePath->setChecked(p.project_UseRelativePath != 0);
        // The position in this array is the bit number in autoFlags, and it differs from the order
        // on screen. It must match the array in accept. A value of 5 has bits 0 and 2 set, which
        // checks auto crop and auto render.
        QCheckBox *const bits[] = {m_cbAutoCrop, m_cbAutoColor, m_cbAutoRender, m_cbAutoSave, m_cbAutoLevel, m_cbAutoClose};
        for (int b = 0; b < 6; ++b)
            bits[b]->setChecked(p.autoFlags & (1u << b));
        m_leFolderTpl->setText(p.project_folderTpl);
    }
}

// Maps percent onto the spin box's range and cuts off the fraction: 50 gives 10 + 0.5 * 190 = 105.
void UIDetectionSettings::OnSliderKPointChanged(int value)
{
    // Without the block the spin box would answer by setting the slider from the truncated number:
    // 33 gives 72, which converts back to 32, so the slider would slip under the user's hand.
    const QSignalBlocker block(m_spinKPoint);
    const float a = float(m_spinKPoint->minimum()), b = float(m_spinKPoint->maximum());
    m_spinKPoint->setValue(int(a + (float(value) / 100.0f) * (b - a)));
}

// The reverse mapping, also truncated: 50 points give 40 / 190 * 100, shown as 21 percent. The
// spin box keeps the exact number, and it is the one accept reads.
void UIDetectionSettings::OnSpinKPointChanged(int value)
{
    // Without the block, slider position 21 would convert back to 49 and overwrite the 50 just
    // entered.
    const QSignalBlocker block(m_sliderKPoint);
    const float a = float(m_spinKPoint->minimum()), b = float(m_spinKPoint->maximum());
    m_sliderKPoint->setValue(int((float(value) - a) / (b - a) * 100.0f));
}

// Keeps the title in step with the check mark, which is the reverse of the stored detection_auto
// flag.
void UIDetectionSettings::on_groupBox_detection_toggled(bool checked)
{
    groupBox_detection->setTitle(tr("Detection") + QLatin1Char(' ') + (checked ? tr("(manual)") : tr("(automatic)")));
}

// The check box that drives these controls is not in the list, so it stays usable for turning them
// on again.
void UIDetectionSettings::setWarpControlsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{radioButton_warpMode0, radioButton_warpMode1,
                                                       radioButton_warpMode2, lineEditDetectionTemplate,
                                                       pushButtonOpenDetectionTemplate})
        w->setEnabled(on);
}

void UIDetectionSettings::on_checkBox_warpForDetection_toggled(bool checked)
{
    setWarpControlsEnabled(checked);
}

void UIDetectionSettings::on_pushButtonOpenDetectionTemplate_clicked()
{
    VistamerQT *window = AppServices::mainWindow();
    const QStringList files = window ? FileDialogs::GetOpenProjectFileNames(this) : QStringList();
    // A template is a single file: a cancelled choice, or one with several files, leaves the field
    // unchanged.
    if (files.size() == 1)
        lineEditDetectionTemplate->setText(files.first());
}

void UIDetectionSettings::OnFolderTplBrowse()
{
    // With Ctrl held, the button opens the folder already in the field instead of choosing a new
    // one, and the field is not changed.
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        // Through a local address; a folder that does not exist opens nothing.
        const QString canonical = QFileInfo(m_leFolderTpl->text()).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(canonical));
        return;
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select a folder"), m_leFolderTpl->text(),
                                                             ZuiFileDialogOptions() | QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the previous folder is kept.
    if (!chosen.isEmpty())
        m_leFolderTpl->setText(chosen);
}

// Reads one camera per image element of a project file and returns their number. A result of 0
// covers both a refused file and a file without images.
int UIDetectionSettings::LoadTemplateCameras(const QString &file, QList<Camera> &cameras)
{
    QFile in(file);
    const QFileInfo info(file);
    // File type and size are checked before the content is read; a missing file or a folder also
    // ends here, because isFile is false for it.
    if (!info.isFile() || info.size() > kMaxTemplateBytes || !ZTools::openRegularFile(in))
        return 0;
    QDomDocument doc;
    // The depth check comes first, so no document tree is built for a file that fails it.
    if (!ZTools::xmlDepthWithin(in) || !doc.setContent(&in) || doc.documentElement().isNull())
        return 0;
    const QDomElement images = doc.documentElement().firstChildElement(QStringLiteral("images"));
    if (images.isNull())
        return 0;
    // The list is cleared only once the images element is found. Every earlier return leaves the
    // caller's list as it was, so a caller that wants it empty on failure must clear it
    // beforehand.
    cameras.clear();
    int count = 0;
    for (QDomElement image = images.firstChildElement(QStringLiteral("image")); !image.isNull();
         image = image.nextSiblingElement(QStringLiteral("image"))) {
        Camera camera;
        // An image without a camera element still adds a default Camera, so positions in the list
        // match positions in the file. With three images and no camera in the second, the count is
        // 3 and entry 1 is the default.
        const QDomElement element = image.firstChildElement(QStringLiteral("camera"));
        if (!element.isNull())
            readCameraXml(element, camera);
        cameras.append(camera);
        ++count;
    }
    return count;
}

// Writes the controls into both records, which must not be null here, unlike in SetValues. Nothing
// is refused: the result is true on every path.
bool UIDetectionSettings::accept()
{
    GroupDatas &g = *m_group;
    g.detection_auto = !groupBox_detection->isChecked();
    g.ransac_model = OptimCombo::currentCode(m_cbRansacModel, -1);
    g.detection_quality = OptimCombo::currentCode(comboBox_detectionQuality, 1);
    g.validation_keys = m_spinKPoint->value();
    g.warpForDetection = checkBox_warpForDetection->isChecked();
    // With warping off, the stored mode, template and cameras stay as they were.
    if (g.warpForDetection) {
        // Emptied first because LoadTemplateCameras does not touch the list when it refuses a
        // file; the cameras of the previous template would otherwise remain beside the new path.
        g.templateCameras.clear();
        if (radioButton_warpMode0->isChecked())
            g.warpMode = 0;
        else if (radioButton_warpMode1->isChecked())
            g.warpMode = 1;
        else if (radioButton_warpMode2->isChecked())
            g.warpMode = 2;
        g.detectionTemplate = lineEditDetectionTemplate->text();
        LoadTemplateCameras(g.detectionTemplate, g.templateCameras);
    }
    // Must follow the assignment from the combo box: automatic detection overrides whatever model
    // is shown there with -1.
    if (g.detection_auto)
        g.ransac_model = -1;
    g.level_linkMode = m_rbLevelLinking0->isChecked() ? 0 : 1;
    g.stack_linkMode = m_rbStackLinking0->isChecked() ? 0 : 1;
    g.isolate_allinone = m_cbAllinone->isChecked() ? 1 : 0;
    // No control on the page shows this flag; the value taken from the group in the constructor is
    // written back.
    g.freeNodalPoint = m_freeNodalPoint;
    // Mode 3 cannot be picked on this page, so a group that has it keeps both its mode and its
    // link reference.
    if (g.detection_templateMode != 3) {
        const QString layout = m_cbTemplateName->currentData().toString();
        if (layout == QLatin1String("mode0")) {
            g.detection_templateMode = 0;
        } else if (layout == QLatin1String("mode1")) {
            g.detection_templateMode = 1;
        } else {
            // Any data other than the two mode words is the absolute path of a template. Modes 0
            // and 1 leave the earlier link reference in place.
            g.detection_templateMode = 2;
            g.detection_linkReference = layout;
        }
    }
    PanoDatas &p = *m_pano;
    QString name = m_leFilenameTpl->text().trimmed();
    // The extension is added when the text does not contain it: "trip" becomes "trip.pano", while
    // "trip.pano" stays as it is.
    if (!name.contains(QLatin1String(".pano")))
        name += QLatin1String(".pano");
    p.project_filenameTpl = name;
    p.project_folderTpl = m_leFolderTpl->text().trimmed();
    p.project_UseRelativePath = m_cbUseRelativePath->isChecked() ? 1 : 0;
    QCheckBox *const bits[] = {m_cbAutoCrop, m_cbAutoColor, m_cbAutoRender, m_cbAutoSave, m_cbAutoLevel, m_cbAutoClose};
    // Rebuilt from zero, with the same bit order as in SetValues. Auto crop and auto save checked
    // give 1 + 8 = 9.
    uint32_t flags = 0;
    for (int b = 0; b < 6; ++b)
        if (bits[b]->isChecked())
            flags |= 1u << b;
    p.autoFlags = flags;
    return true;
}

// Only the controls change; the edited records keep their values until accept. The kept
// freeNodalPoint flag is not reset either, since SetValues does not handle it.
void UIDetectionSettings::restore()
{
    // Fresh records: automatic detection, quality 1, free layout, 50 points...
    const GroupDatas group;
    const PanoDatas pano;
    SetValues(&group, &pano);
}
