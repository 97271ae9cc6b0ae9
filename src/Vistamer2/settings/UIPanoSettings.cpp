/*
 * Builds a settings page in code and moves values between a PanoDatas record and its widgets. The
 * constructor creates the controls, fills the combos and then loads the record, if there is one,
 * through fill. Edits stay in the widgets until accept copies them back, so reject has nothing to
 * undo and restore only shows defaults that a later accept would store. Combo positions and record
 * fields are tied by fixed offsets, which fill and accept apply in opposite directions, and the
 * five colour terms are packed into one bit mask in the order given by termBoxes.
 */
#include "Vistamer2/settings/UIPanoSettings.h"

#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/Zui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Looks the text up at run time under the form's own translation context. The literals passed in
// are marked with QT_TRANSLATE_NOOP because the extraction tool cannot see them through this
// helper; without a translation the source text is shown.
QString formText(const char *text)
{
    return QCoreApplication::translate("UIPanoSettingsClass", text);
}

// The combo items use a different context from the form labels, so the context in the
// QT_TRANSLATE_NOOP mark has to match the helper that is called or the translation is not found.
QString itemText(const char *text)
{
    return QCoreApplication::translate("UIPanoSettings", text);
}

// Selects `index`, or no item when the combo has none at that place.
void selectIndex(QComboBox *combo, int index)
{
    // An index of -1 shows the combo empty, and storeIndex takes that as the sign to leave the
    // field alone.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The field from the combo's item, or its old value while the combo shows
// none (the record held a value no item stands for, and the user left it).
void storeIndex(const QComboBox *combo, int offset, int32_t &field)
{
    // The offset undoes the one used in fill: projection item 3 with offset -1 stores 2, and crop
    // item 0 with offset 1 stores 1.
    if (combo->currentIndex() >= 0)
        field = combo->currentIndex() + offset;
}

} // namespace

// The record is kept as a plain pointer and written again in accept, so it must outlive any call
// to accept. It may be null, in which case the page keeps the widgets' initial state.
UIPanoSettings::UIPanoSettings(PanoDatas *record, QWidget *parent) : ZuiWidgetSettings(parent)
{
    setObjectName(QStringLiteral("UIPanoSettingsClass"));
    resize(400, 293);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Panorama")));
    auto *layout = new QVBoxLayout(this);

    groupBox_2 = new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Projection and crop")), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *form = new QFormLayout(groupBox_2);
    m_cbPreferedProjection = new QComboBox(groupBox_2);
    m_cbPreferedProjection->setObjectName(QStringLiteral("m_cbPreferedProjection"));
    m_cbPreferedExtend = new QComboBox(groupBox_2);
    m_cbPreferedExtend->setObjectName(QStringLiteral("m_cbPreferedExtend"));
    form->addRow(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Default projection")), m_cbPreferedProjection);
    form->addRow(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Default crop")), m_cbPreferedExtend);
    layout->addWidget(groupBox_2);

    groupBox = new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Color correction")), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(groupBox);
    m_cbColorByGroup =
        new QCheckBox(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Color correction by layer")), groupBox);
    m_cbColorByGroup->setObjectName(QStringLiteral("m_cbColorByGroup"));
    grid->addWidget(m_cbColorByGroup, 0, 0, 1, 3);
    // Holds the addresses of the member pointers, not their values, because the widgets do not
    // exist yet when the table is built; the loop below assigns the members through them.
    struct Term
    {
        QCheckBox **box;
        QLabel **label;
        const char *name, *text;
        int row, column;
    };
    const Term terms[] = {
        {&checkBoxGamma, &labelGamma, "Gamma", QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Gamma"), 1, 1},
        {&checkBoxExposure, &labelExposure, "Exposure", QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Exposure"), 2, 1},
        {&checkBoxColor, &labelColor, "Color", QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Color"), 2, 2},
        {&checkBoxVignetting, &labelVignetting, "Vignetting", QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Vignetting"),
         3, 1},
        {&checkBoxGradient, &labelGradient, "Gradient", QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Gradient"), 3, 2},
    };
    // The name forms the object names, for example labelGamma and checkBoxGamma, and stays
    // untranslated, while the text is translated for display.
    for (const Term &t : terms) {
        auto *row = new QHBoxLayout();
        *t.label = new QLabel(groupBox);
        (*t.label)->setObjectName(QStringLiteral("label") + QLatin1String(t.name));
        *t.box = new QCheckBox(formText(t.text), groupBox);
        (*t.box)->setObjectName(QStringLiteral("checkBox") + QLatin1String(t.name));
        row->addWidget(*t.label);
        row->addWidget(*t.box);
        row->addStretch();
        grid->addLayout(row, t.row, t.column);
    }
    layout->addWidget(groupBox);

    groupBox_3 = new QGroupBox(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Layers editor")), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto *regroup = new QFormLayout(groupBox_3);
    m_cbRegroupMode = new QComboBox(groupBox_3);
    m_cbRegroupMode->setObjectName(QStringLiteral("m_cbRegroupMode"));
    regroup->addRow(formText(QT_TRANSLATE_NOOP("UIPanoSettingsClass", "Default regroup")), m_cbRegroupMode);
    layout->addWidget(groupBox_3);
    layout->addStretch();
    setTabOrder(m_cbPreferedProjection, m_cbPreferedExtend);
    setTabOrder(m_cbPreferedExtend, m_cbColorByGroup);
    setTabOrder(m_cbColorByGroup, m_cbRegroupMode);

    // Gamma is hidden but its box still exists and is filled and read like the others, so bit 0 of
    // the mask survives a load followed by accept.
    checkBoxGamma->hide();
    labelGamma->hide();
    const char *pixmaps[] = {"UI:optimcolor_gamma.png", "UI:optimcolor_exposure.png", "UI:optimcolor_color.png",
                             "UI:optimcolor_vignetting.png", "UI:optimcolor_gradient.png"};
    // Runs parallel to the pixmaps array above, so both must keep the same order and length.
    const QList<QLabel *> labels = {labelGamma, labelExposure, labelColor, labelVignetting, labelGradient};
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setPixmap(ZuiLoadPixmap(QString::fromLatin1(pixmaps[i]), 255, QSize(16, 16)));

    // Item 0 stands for the stored projection -1, which is why every projection below sits one
    // place above its stored value.
    m_cbPreferedProjection->addItem(itemText(QT_TRANSLATE_NOOP("UIPanoSettings", "Automatic")));
    // The order is the stored numbering: Spherical is 0 and item 1, Stereo is 8 and item 9.
    // Inserting or moving an entry would change the meaning of saved records.
    const char *projections[][2] = {
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Spherical"), "UI:proj_spherical.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Cylinder"), "UI:proj_cylindrical.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Planar"), "UI:proj_planar.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Mercator"), "UI:proj_mercator.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Panini"), "UI:proj_panini.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Hammer"), "UI:proj_hammer.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Mirror ball"), "UI:proj_mirrorball.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Ortho"), "UI:proj_orthographic.png"},
        {QT_TRANSLATE_NOOP("UIPanoSettings", "Stereo"), "UI:proj_stereographic.png"},
    };
    for (const auto &p : projections)
        m_cbPreferedProjection->addItem(QIcon(QString::fromLatin1(p[1])), itemText(p[0]));
    // The crop modes are stored from 1, so this first item stands for geo_fitMode 1 and the next
    // for 2.
    m_cbPreferedExtend->addItem(itemText(QT_TRANSLATE_NOOP("UIPanoSettings", "Clamp to panorama content")));
    m_cbPreferedExtend->addItem(itemText(QT_TRANSLATE_NOOP("UIPanoSettings", "Maximum projection range")));
    for (const char *mode : {QT_TRANSLATE_NOOP("UIPanoSettings", "Don't regroup"),
                             QT_TRANSLATE_NOOP("UIPanoSettings", "By focal"),
                             QT_TRANSLATE_NOOP("UIPanoSettings", "By speed"),
                             QT_TRANSLATE_NOOP("UIPanoSettings", "By aperture"),
                             QT_TRANSLATE_NOOP("UIPanoSettings", "By bracket"),
                             QT_TRANSLATE_NOOP("UIPanoSettings", "By stack")})
        m_cbRegroupMode->addItem(itemText(mode));

    // Filling comes last because selectIndex checks against the number of items, and an empty
    // combo would reject every index.
    m_datas = record;
    if (m_datas)
        fill(*m_datas);
}

// The widgets are children of the page and Qt deletes them with it; the record is not deleted
// here.
UIPanoSettings::~UIPanoSettings() = default;

// Both fill and accept take the position in this list as the bit number, so reordering it would
// change how stored masks are read.
QList<QCheckBox *> UIPanoSettings::termBoxes() const
{
    return {checkBoxGamma, checkBoxExposure, checkBoxColor, checkBoxVignetting, checkBoxGradient};
}

// Only touches widgets, so it serves both the bound record and the temporary default record of
// restore. A projection of 12, for example, asks for item 13 of a ten-item combo and leaves it
// empty.
void UIPanoSettings::fill(const PanoDatas &values)
{
    selectIndex(m_cbPreferedProjection, values.projection + 1);
    selectIndex(m_cbPreferedExtend, values.geo_fitMode - 1);
    // Only the value 1 shows as checked; any other value shows as unchecked and is stored as 0 by
    // accept.
    m_cbColorByGroup->setChecked(values.colorEqPerLayer == 1);
    selectIndex(m_cbRegroupMode, values.layer_groupMode);
    const QList<QCheckBox *> boxes = termBoxes();
    // A mask of 10 (binary 01010) checks Exposure, bit 1, and Vignetting, bit 3, and clears the
    // other three.
    for (int bit = 0; bit < boxes.size(); ++bit)
        boxes[bit]->setChecked((values.color_initialAnchors >> bit) & 1);
}

// Without a record there is nothing to store and the page still reports success.
bool UIPanoSettings::accept()
{
    if (!m_datas)
        return true;
    storeIndex(m_cbPreferedProjection, -1, m_datas->projection);
    storeIndex(m_cbPreferedExtend, 1, m_datas->geo_fitMode);
    m_datas->colorEqPerLayer = m_cbColorByGroup->isChecked() ? 1 : 0;
    storeIndex(m_cbRegroupMode, 0, m_datas->layer_groupMode);
    // The mask is rebuilt from zero out of the five boxes: Color and Gradient checked give 4 + 16
    // = 20.
    int anchors = 0;
    const QList<QCheckBox *> boxes = termBoxes();
    for (int bit = 0; bit < boxes.size(); ++bit)
        if (boxes[bit]->isChecked())
            anchors |= 1 << bit;
    m_datas->color_initialAnchors = anchors;
    return true;
}

bool UIPanoSettings::reject()
{
    return true;
}

// Loads the values of a default-constructed record into the widgets; the bound record stays
// unchanged until accept.
void UIPanoSettings::restore()
{
    fill(PanoDatas());
}
