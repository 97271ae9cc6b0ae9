#include "Vistamer2/render/UIOutputData.h"

#include "VistamerKernel/panodef/PanoDatas.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

UIOutputData::UIOutputData(QWidget *parent) : QGroupBox(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOutputDataClass"));
    resize(381, 86);
    const char *ctx = "UIOutputDataClass";
    setTitle(QCoreApplication::translate(ctx, "Exported data"));
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    horizontalLayout->addLayout(gridLayout);
    auto label = [&](const char *name, const char *text, int row, int column) {
        auto *l = new QLabel(QCoreApplication::translate(ctx, text), this);
        l->setObjectName(QLatin1String(name));
        gridLayout->addWidget(l, row, column);
        return l;
    };
    auto check = [&](const char *name, const char *text, int row, int column) {
        auto *c = new QCheckBox(QCoreApplication::translate(ctx, text), this);
        c->setObjectName(QLatin1String(name));
        gridLayout->addWidget(c, row, column);
        return c;
    };
    label_6 = label("label_6", "Data:", 0, 0);
    m_cbPanorama = check("m_cbPanorama", "Panorama", 0, 1);
    m_cbLayers = check("m_cbLayers", "Layers", 0, 2);
    m_cbPictures = check("m_cbPictures", "Pictures", 0, 3);
    m_lbOptions = label("m_lbOptions", "Options:", 1, 0);
    m_cbEmbedAll = check("m_cbEmbedAll", "Embed all outputs", 1, 1);
    m_cbNoAlpha = check("m_cbNoAlpha", "Remove alpha channel", 1, 2);
    QMetaObject::connectSlotsByName(this);
    for (QCheckBox *box : {m_cbPanorama, m_cbLayers, m_cbPictures, m_cbEmbedAll})
        connect(box, &QCheckBox::stateChanged, this, &UIOutputData::OnStateChanged);
}

UIOutputData::~UIOutputData() = default;

void UIOutputData::SetValues(const PanoDatas *datas, bool layersAllowed, bool embedAllowed, bool alphaAllowed)
{
    m_blockChanged = true;
    m_cbPanorama->setChecked(datas->render_outputPanorama);
    m_cbLayers->setChecked(datas->render_outputLayers != 0);
    m_cbPictures->setChecked(datas->render_outputPictures);
    m_cbEmbedAll->setChecked(datas->render_embedAll);
    m_cbNoAlpha->setChecked(datas->render_removeAlpha);
    m_cbLayers->setEnabled(layersAllowed);
    m_cbEmbedAll->setEnabled(embedAllowed);
    m_cbNoAlpha->setEnabled(alphaAllowed);
    if (!layersAllowed)
        m_cbLayers->setChecked(false);
    if (!embedAllowed)
        m_cbEmbedAll->setChecked(false);
    if (!alphaAllowed)
        m_cbNoAlpha->setChecked(false);
    m_blockChanged = false;
}

void UIOutputData::GetValues(PanoDatas *datas) const
{
    datas->render_outputPanorama = m_cbPanorama->isChecked();
    datas->render_outputLayers = m_cbLayers->isChecked() ? 1 : 0;
    datas->render_outputPictures = m_cbPictures->isChecked();
    datas->render_embedAll = m_cbEmbedAll->isChecked();
    datas->render_removeAlpha = m_cbNoAlpha->isChecked();
}

void UIOutputData::OnStateChanged()
{
    if (!m_blockChanged)
        emit Changed();
}
