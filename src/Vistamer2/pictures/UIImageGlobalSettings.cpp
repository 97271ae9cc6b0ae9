/*
 * Builds a settings page with EXIF, RAW decoding and stack groups and moves values between its
 * controls and two live records. setupUi creates the controls and has to run first, since the
 * other methods use the pointers it fills. SetValues carries the records to the controls and
 * accept carries them back, so both must agree on the numbers used for modes, highlight and lens
 * type. The two EXIF handlers keep at most one mode ticked and grey out the fields of a mode that
 * is off.
 */
#include "Vistamer2/pictures/UIImageGlobalSettings.h"

#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/bitmap/ZImageImportSettings.h"

#include <QCheckBox>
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

#include <algorithm>

// The controls become children of the page or of its group boxes, so Qt deletes them and the
// member pointers own nothing.
void Ui::UIImageGlobalSettingsClass::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("UIImageGlobalSettingsClass"));
    page->resize(400, 472);
    // QT_TRANSLATE_NOOP returns its literal unchanged and marks it for lupdate, which cannot see
    // through this lambda. The context named there must equal the one used here, or the lookup
    // finds no translation.
    auto t = [](const char *text) { return QCoreApplication::translate("UIImageGlobalSettingsClass", text); };
    page->setWindowTitle(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Images")));
    // Returns the object with its own type, so a widget can be created, named and stored in a
    // member within one expression.
    auto named = [](auto *o, const char *name) {
        o->setObjectName(QLatin1String(name));
        return o;
    };
    auto *verticalLayout_2 = named(new QVBoxLayout(page), "verticalLayout_2");

    auto *groupBox = named(new QGroupBox(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "EXIF")), page), "groupBox");
    groupBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *grid = named(new QGridLayout(groupBox), "gridLayout");
    auto label = [&](QWidget *parent, const char *name, const char *text) { return named(new QLabel(t(text), parent), name); };
    // Shared by both focal boxes. setValue clamps to this range and rounds to two decimals, so
    // 35.678 becomes 35.68.
    auto focal = [&](const char *name) {
        auto *s = named(new QDoubleSpinBox(groupBox), name);
        s->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        s->setRange(0, 10000);
        s->setDecimals(2);
        s->setSingleStep(1);
        s->setSuffix(QStringLiteral("mm"));
        return s;
    };
    m_cbExifMode1 = named(new QCheckBox(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass",
                                                            "Use the following value if no EXIF data is found")),
                                        groupBox),
                          "m_cbExifMode1");
    grid->addWidget(m_cbExifMode1, 0, 0, 1, 4);
    // This label holds column 0 open as a 20 pixel indent. Column 1 takes the captions, 2 the
    // fields and 3 a stretch, and the two check boxes span all four.
    auto *indent = label(groupBox, "label_9", "");
    indent->setFixedSize(20, 10);
    grid->addWidget(indent, 1, 0);
    grid->addWidget(label(groupBox, "label_3", "Focal (35mm equiv):"), 1, 1);
    grid->addWidget(m_sbFocal35mm = focal("m_sbFocal35mm"), 1, 2);
    grid->addWidget(label(groupBox, "label_4", "Lens Type:"), 2, 1);
    grid->addWidget(m_cbLensModel = named(new QComboBox(groupBox), "m_cbLensModel"), 2, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);
    m_cbExifMode2 =
        named(new QCheckBox(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Always force the following EXIF value")),
                            groupBox),
              "m_cbExifMode2");
    grid->addWidget(m_cbExifMode2, 3, 0, 1, 4);
    grid->addWidget(label(groupBox, "label_7", "Focal (35mm equiv):"), 4, 1);
    grid->addWidget(m_sbFocal35mmForced = focal("m_sbFocal35mmForced"), 4, 2);
    grid->addWidget(label(groupBox, "label_8", "Lens Type:"), 5, 1);
    grid->addWidget(m_cbLensModelForced = named(new QComboBox(groupBox), "m_cbLensModelForced"), 5, 2);
    verticalLayout_2->addWidget(groupBox);

    auto *raw = named(new QGroupBox(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "RAW decoding")), page),
                      "groupBoxUseAutomaticBalance");
    auto *grid2 = named(new QGridLayout(raw), "gridLayout_2");
    auto *highlight = label(raw, "label_10", "Highlight");
    highlight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid2->addWidget(highlight, 0, 0);
    m_cbHighlight = named(new QComboBox(raw), "m_cbHighlight");
    // The row number is the stored value: SetValues uses rawHighlight as the index and accept
    // reads the index back, so 0 is Clip, 1 is Unclip and 2 is Blend. Reordering the entries would
    // change what existing values mean.
    m_cbHighlight->addItems({t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Clip")),
                             t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Unclip")),
                             t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Blend"))});
    m_cbHighlight->setCurrentIndex(2);
    grid2->addWidget(m_cbHighlight, 0, 1);
    auto *line = named(new QFrame(raw), "line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    grid2->addWidget(line, 0, 2, 4, 1);
    auto check = [&](const char *name, const char *text, int row) {
        auto *c = named(new QCheckBox(t(text), raw), name);
        grid2->addWidget(c, row, 0, 1, 2);
        return c;
    };
    m_cbUseAutomaticBalance = check("m_cbUseAutomaticBalance", "Automatic white balance", 1);
    m_cbUseCameraBalance = check("m_cbUseCameraBalance", "Camera white balance", 2);
    m_cbAutoBright = check("m_cbAutoBright", "Automatic brightness", 3);
    // Captions go to column 3 and boxes to column 4, right of the vertical line. setValue clamps
    // to the range, so the page cannot hold more than 99.99.
    auto rawSpin = [&](const char *labelName, const char *text, const char *name, int row) {
        grid2->addWidget(label(raw, labelName, text), row, 3);
        auto *s = named(new QDoubleSpinBox(raw), name);
        s->setRange(0, 99.99);
        s->setDecimals(2);
        s->setSingleStep(1);
        grid2->addWidget(s, row, 4);
        return s;
    };
    m_sbGamma = rawSpin("label", "Gamma", "m_sbGamma", 0);
    m_sbBrightness = rawSpin("label_2", "Brightness", "m_sbBrightness", 1);
    m_sbRedScaling = rawSpin("label_5", "Red scaling", "m_sbRedScaling", 2);
    m_sbBlueScaling = rawSpin("label_6", "Blue scaling", "m_sbBlueScaling", 3);
    grid2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 5);
    verticalLayout_2->addWidget(raw);

    auto *stacks =
        named(new QGroupBox(t(QT_TRANSLATE_NOOP("UIImageGlobalSettingsClass", "Stacks")), page), "groupBox_2");
    auto *verticalLayout = named(new QVBoxLayout(stacks), "verticalLayout");
    // The buttons share the group box as parent, so Qt treats them as one exclusive set although
    // they sit in separate row layouts. The row is returned with the button so that more items can
    // be put after it.
    auto radio = [&](const char *layoutName, const char *name, const char *text) {
        auto *h = named(new QHBoxLayout(), layoutName);
        auto *r = named(new QRadioButton(t(text), stacks), name);
        h->addWidget(r);
        verticalLayout->addLayout(h);
        return std::make_pair(r, h);
    };
    m_rbStackCreation0 = radio("horizontalLayout_2", "m_rbStackCreation0", "Never create stacks").first;
    // itemAt(0) is the row that radio has just added, as nothing but these rows goes into
    // verticalLayout. A widget inserted ahead of them would shift the indexes, and layout()
    // returns null for a widget item.
    verticalLayout->itemAt(0)->layout()->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_rbStackCreation1 = radio("horizontalLayout_3", "m_rbStackCreation1", "Use bracketing to create stacks").first;
    verticalLayout->itemAt(1)->layout()->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto last = radio("horizontalLayout", "m_rbStackCreation2", "Always create stacks with N images");
    m_rbStackCreation2 = last.first;
    m_sbStackDepth = named(new QSpinBox(stacks), "m_sbStackDepth");
    m_sbStackDepth->setRange(1, 100000);
    last.second->addWidget(m_sbStackDepth);
    last.second->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2->addWidget(stacks);
    // Takes the spare height, so the groups stay packed at the top of a tall page.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Each call places its second widget right after its first, so the pairs form one chain, each
    // starting where the previous one ended.
    QWidget::setTabOrder(m_cbExifMode1, m_sbFocal35mm);
    QWidget::setTabOrder(m_sbFocal35mm, m_cbLensModel);
    QWidget::setTabOrder(m_cbLensModel, m_cbExifMode2);
    QWidget::setTabOrder(m_cbExifMode2, m_sbFocal35mmForced);
    QWidget::setTabOrder(m_sbFocal35mmForced, m_cbLensModelForced);
    QWidget::setTabOrder(m_cbLensModelForced, m_rbStackCreation0);
    QWidget::setTabOrder(m_rbStackCreation0, m_rbStackCreation1);
    QWidget::setTabOrder(m_rbStackCreation1, m_rbStackCreation2);
    QWidget::setTabOrder(m_rbStackCreation2, m_sbStackDepth);
}

UIImageGlobalSettings::UIImageGlobalSettings(QWidget *parent) : ZuiWidgetSettings(parent)
{
    setupUi(this);
    // Connected before SetValues runs, so a box ticked there already goes through the handler that
    // enables its fields.
    connect(m_cbExifMode1, &QCheckBox::stateChanged, this, &UIImageGlobalSettings::OnExifMode1);
    connect(m_cbExifMode2, &QCheckBox::stateChanged, this, &UIImageGlobalSettings::OnExifMode2);
    // Without an import settings record SetValues returns at once, and the page keeps the state
    // setupUi gave it, stack controls included.
    SetValues(ZImageSettings(), KernelParametersSnapshot());
}

UIImageGlobalSettings::~UIImageGlobalSettings() = default;

void UIImageGlobalSettings::SetValues(const ImageImportSettings *import, const KernelParameters &kernel)
{
    if (!import)
        return;
    // The order works for a switch in either direction. Going from mode 2 to 1, ticking the first
    // box makes OnExifMode1 clear the second, and the next line finds nothing left to change.
    m_cbExifMode1->setChecked(import->exifMode == 1);
    m_cbExifMode2->setChecked(import->exifMode == 2);
    // stateChanged fires only on a change. On a new page both boxes are already clear, so no
    // handler runs and the fields, enabled by default, have to be disabled here.
    if (!m_cbExifMode1->isChecked()) {
        m_sbFocal35mm->setEnabled(false);
        m_cbLensModel->setEnabled(false);
    }
    if (!m_cbExifMode2->isChecked()) {
        m_sbFocal35mmForced->setEnabled(false);
        m_cbLensModelForced->setEnabled(false);
    }
    // Both focal values are loaded whatever the mode is, so a greyed field keeps its number and
    // accept writes it back.
    m_sbFocal35mm->setValue(import->exifDefaultFocal35mm);
    m_sbFocal35mmForced->setValue(import->exifForcedFocal35mm);

    const QString standard = QCoreApplication::translate("UIImageGlobalSettings", "Standard");
    QStringList names{standard, QCoreApplication::translate("UIImageGlobalSettings", "Fisheye")};
    // The order depends on the translated names, so a row number says nothing about the lens type.
    // The type travels as item data instead, 0 for Standard and 1 for Fisheye.
    std::sort(names.begin(), names.end());
    auto fill = [&](QComboBox *box, int lensType) {
        // restore leads here again on a filled box; without clear the entries would be doubled.
        box->clear();
        for (const QString &name : names)
            box->addItem(name, name == standard ? 0 : 1);
        // findData gives -1 for a type other than 0 and 1. The box then stays on its first row,
        // which Qt selects when an item enters an empty box.
        const int i = box->findData(lensType);
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    fill(m_cbLensModel, import->exifDefaultLensModel);
    fill(m_cbLensModelForced, import->exifForcedLensModel);

    m_cbUseAutomaticBalance->setChecked(import->rawUseAutomaticBalance);
    m_cbUseCameraBalance->setChecked(import->rawUseCameraBalance);
    m_cbHighlight->setCurrentIndex(import->rawHighlight);
    m_cbAutoBright->setChecked(import->rawAutoBright);
    m_sbGamma->setValue(import->rawGamma);
    m_sbBrightness->setValue(import->rawBrightness);
    m_sbRedScaling->setValue(import->rawRedScaling);
    m_sbBlueScaling->setValue(import->rawBlueScaling);

    // A mode outside 0 to 2 leaves every button unchecked.
    for (QRadioButton *b : {m_rbStackCreation0, m_rbStackCreation1, m_rbStackCreation2}) {
        // Qt refuses to uncheck the checked button of an auto-exclusive set, so exclusivity is
        // lifted for a moment. Otherwise the earlier choice would stay visible.
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    if (kernel.stackCreationMode == 0)
        m_rbStackCreation0->setChecked(true);
    else if (kernel.stackCreationMode == 1)
        m_rbStackCreation1->setChecked(true);
    else if (kernel.stackCreationMode == 2)
        m_rbStackCreation2->setChecked(true);
    // Clamped to the range from setupUi, so a depth of 0 shows as 1.
    m_sbStackDepth->setValue(kernel.stackForcedDepth);
}

// Ticking this box clears the other one, whose stateChanged then runs OnExifMode2 with on false
// and greys its fields. That call unticks nothing, so the exchange ends there. Unticking by hand
// leaves both clear, which accept stores as mode 0.
void UIImageGlobalSettings::OnExifMode1(int state)
{
    const bool on = state == Qt::Checked;
    m_sbFocal35mm->setEnabled(on);
    m_cbLensModel->setEnabled(on);
    if (on)
        m_cbExifMode2->setChecked(false);
}

// Has to mirror OnExifMode1: if either handler stopped clearing the other box, both could be
// ticked and accept would store 2.
void UIImageGlobalSettings::OnExifMode2(int state)
{
    const bool on = state == Qt::Checked;
    m_sbFocal35mmForced->setEnabled(on);
    m_cbLensModelForced->setEnabled(on);
    if (on)
        m_cbExifMode1->setChecked(false);
}

bool UIImageGlobalSettings::accept()
{
    // The record is changed in place through the pointer. When there is none, this part is skipped
    // and the stack choice is still published.
    if (ImageImportSettings *s = ZImageSettings()) {
        s->exifMode = 0;
        if (m_cbExifMode1->isChecked())
            s->exifMode = 1;
        if (m_cbExifMode2->isChecked())
            s->exifMode = 2;
        s->exifDefaultFocal35mm = static_cast<float>(m_sbFocal35mm->value());
        // Reads the item data, not the row, because the rows are sorted by translated name.
        s->exifDefaultLensModel = m_cbLensModel->currentData().toInt();
        s->exifForcedFocal35mm = static_cast<float>(m_sbFocal35mmForced->value());
        s->exifForcedLensModel = m_cbLensModelForced->currentData().toInt();
        s->rawUseAutomaticBalance = m_cbUseAutomaticBalance->isChecked();
        s->rawUseCameraBalance = m_cbUseCameraBalance->isChecked();
        s->rawHighlight = m_cbHighlight->currentIndex();
        s->rawAutoBright = m_cbAutoBright->isChecked();
        s->rawGamma = static_cast<float>(m_sbGamma->value());
        s->rawBrightness = static_cast<float>(m_sbBrightness->value());
        s->rawRedScaling = static_cast<float>(m_sbRedScaling->value());
        s->rawBlueScaling = static_cast<float>(m_sbBlueScaling->value());
    }
    // Changes a copy of the current parameters and publishes it whole, so fields that this page
    // does not show keep their values. With no button checked the mode is kept too: a mode of 7
    // leaves the buttons clear and is published again as 7.
    KernelParameters k = KernelParametersSnapshot();
    if (m_rbStackCreation0->isChecked())
        k.stackCreationMode = 0;
    else if (m_rbStackCreation1->isChecked())
        k.stackCreationMode = 1;
    else if (m_rbStackCreation2->isChecked())
        k.stackCreationMode = 2;
    k.stackForcedDepth = m_sbStackDepth->value();
    PublishKernelParameters(k);
    return true;
}

void UIImageGlobalSettings::restore()
{
    // Default-constructed records feed the controls and the live ones stay untouched until accept.
    // SetValues reads the pointer only during the call, so a local is enough.
    const ImageImportSettings import;
    SetValues(&import, KernelParameters());
}
