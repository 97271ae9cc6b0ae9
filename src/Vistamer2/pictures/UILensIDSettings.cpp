/*
 * Builds a dialog that shows a camera brand and a LensID and collects a lens description and type.
 * setupUi creates the controls, the constructor puts in the two given strings, and accept copies
 * the input to m_lensDescription and m_lensType. Those members are meaningful once the dialog has
 * closed as accepted, because cancelling goes straight to QDialog::reject and does not fill them.
 */
#include "Vistamer2/pictures/UILensIDSettings.h"

#include "Vistamer2/views/AppServices.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

void Ui::UILensIDSettingsClass::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("UILensIDSettingsClass"));
    dialog->resize(497, 267);
    auto tr = [](const char *text) { return QCoreApplication::translate("UILensIDSettingsClass", text); };
    dialog->setWindowTitle(tr(QT_TRANSLATE_NOOP("UILensIDSettingsClass", "UILensIDSettings")));
    auto named = [](QObject *o, const char *name) { o->setObjectName(QLatin1String(name)); };
    auto newLabel = [&](const char *name, const char *text) {
        auto *l = new QLabel(tr(text), dialog);
        named(l, name);
        return l;
    };
    // Used for layouts nested inside vboxLayout, whose own margin of 9 already frames the dialog,
    // hence no margins here.
    auto boxLayout = [&](auto *l, const char *name) {
        named(l, name);
        l->setSpacing(6);
        l->setContentsMargins(0, 0, 0, 0);
        return l;
    };
    vboxLayout = new QVBoxLayout(dialog);
    named(vboxLayout, "vboxLayout");
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);
    label = newLabel("label", "It seems that the lens mounted on your camera is not yet in %1 lens database. ");
    // The product name is put in after translation, so the text being looked up still holds %1 and
    // a translation can place it freely.
    label->setText(label->text().arg(AppServices::productFamily()));
    label_11 = newLabel("label_11", "It would really help us to improve the software if you could report back this LensID to us");
    label_12 = newLabel("label_12", "This will allow us to recognize this lens for your camera in the next release.");
    vboxLayout->addWidget(label);
    vboxLayout->addWidget(label_11);
    vboxLayout->addWidget(label_12);

    // Created without a parent and adopted by vboxLayout through addLayout further down.
    gridLayout = boxLayout(new QGridLayout(), "gridLayout");
    label_4 = newLabel("label_4", "Camera brand");
    m_lbCameraBrand = newLabel("m_lbCameraBrand", "");
    label_2 = newLabel("label_2", "LensID");
    m_lbLensID = newLabel("m_lbLensID", "");
    label_6 = newLabel("label_6", "Lens description");
    m_leLensDescription = new QLineEdit(dialog);
    named(m_leLensDescription, "m_leLensDescription");
    gridLayout->addWidget(label_4, 0, 0);
    gridLayout->addWidget(m_lbCameraBrand, 0, 1);
    gridLayout->addWidget(label_2, 1, 0);
    gridLayout->addWidget(m_lbLensID, 1, 1);
    gridLayout->addWidget(label_6, 2, 0);
    gridLayout->addWidget(m_leLensDescription, 2, 1);

    hboxLayout1 = boxLayout(new QHBoxLayout(), "hboxLayout1");
    label_10 = newLabel("label_10", "Description samples :");
    vboxLayout1 = boxLayout(new QVBoxLayout(), "vboxLayout1");
    label_7 = newLabel("label_7", "Nikon AF Nikkor 18mm f/2.8D");
    label_8 = newLabel("label_8", "Sigma 24-70mm F2.8 EX DG Macro");
    label_9 = newLabel("label_9", "Canon EF 28-105mm f/4-5.6 USM");
    vboxLayout1->addWidget(label_7);
    vboxLayout1->addWidget(label_8);
    vboxLayout1->addWidget(label_9);
    hboxLayout1->addWidget(label_10);
    hboxLayout1->addLayout(vboxLayout1);
    hboxLayout1->addStretch();
    gridLayout->addLayout(hboxLayout1, 3, 1);

    label_3 = newLabel("label_3", "Lens type");
    hboxLayout = boxLayout(new QHBoxLayout(), "hboxLayout");
    // Radio buttons with the same parent are exclusive in Qt, so from the moment m_rbStandard is
    // checked exactly one of the three is. hboxLayout must exist before the first call.
    auto radio = [&](const char *name, const char *text) {
        auto *r = new QRadioButton(tr(text), dialog);
        named(r, name);
        hboxLayout->addWidget(r);
        return r;
    };
    m_rbStandard = radio("m_rbStandard", "Standard");
    m_rbFisheye = radio("m_rbFisheye", "Fisheye");
    m_rbTilt = radio("m_rbTilt", "Shift/Tilt");
    m_rbStandard->setChecked(true);
    hboxLayout->addStretch();
    gridLayout->addWidget(label_3, 4, 0);
    gridLayout->addLayout(hboxLayout, 4, 1);
    vboxLayout->addLayout(gridLayout);
    vboxLayout->addStretch();

    m_bBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    named(m_bBox, "m_bBox");
    vboxLayout->addWidget(m_bBox);
}

UILensIDSettings::UILensIDSettings(const QString &cameraBrand, const QString &lensID, QWidget *parent)
    : WDialog(parent, Qt::Dialog)
{
    setupUi(this);
    // Comes after setupUi, since m_bBox is null until then. OK leads to this class's accept, which
    // can refuse to close the dialog.
    connect(m_bBox, &QDialogButtonBox::accepted, this, &UILensIDSettings::accept);
    connect(m_bBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_lbCameraBrand->setText(cameraBrand);
    m_lbLensID->setText(lensID);
    m_lensType = 0;
    m_rbStandard->setChecked(true);
}

UILensIDSettings::~UILensIDSettings() = default;

void UILensIDSettings::accept()
{
    // Both members are written before the text is tested, so a refused OK has already changed
    // them; the next OK overwrites them. The text is not trimmed, so a single space counts as a
    // description.
    m_lensDescription = m_leLensDescription->text();
    // Standard is the starting value and needs no test of its own. As the buttons are exclusive,
    // at most one of the two tests below replaces it.
    m_lensType = 0;
    if (m_rbFisheye->isChecked())
        m_lensType = 1;
    if (m_rbTilt->isChecked())
        m_lensType = 2;
    if (!m_lensDescription.isEmpty())
        WDialog::accept();
}
