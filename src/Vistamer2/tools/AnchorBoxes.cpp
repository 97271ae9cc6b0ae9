/*
 * Converts between an anchor bit mask and check boxes, and lets the `none` box and the others
 * update each other when toggled.
 */
#include "Vistamer2/tools/AnchorBoxes.h"

#include <QCheckBox>

void AnchorBoxes::Show(int type) const
{
    gamma->setChecked(type & 1);
    exposure->setChecked(type & 2);
    color->setChecked(type & 4);
    vignetting->setChecked(type & 8);
    gradient->setChecked(type & 16);
}

int AnchorBoxes::Type() const
{
    // Exposure and colour checked give 2 | 4 = 6.
    return (gamma->isChecked() ? 1 : 0) | (exposure->isChecked() ? 2 : 0) | (color->isChecked() ? 4 : 0) |
           (vignetting->isChecked() ? 8 : 0) | (gradient->isChecked() ? 16 : 0);
}

void AnchorBoxes::NoneToggled(bool checked) const
{
    if (checked) {
        gamma->setChecked(false);
        exposure->setChecked(false);
        color->setChecked(false);
    }
    // A checked box is disabled against clicks, yet BitToggled() can still uncheck it.
    none->setEnabled(!none->isChecked());
}

void AnchorBoxes::BitToggled() const { none->setChecked(!exposure->isChecked() && !color->isChecked()); }
