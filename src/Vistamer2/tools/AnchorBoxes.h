#pragma once
// The anchor-type check boxes shared by the colour correction panel and the
// anchor popup: bits 1 gamma, 2 exposure, 4 colour, 8 vignetting, 16
// gradient; "Anchor" stands for a reference picture (none of 1, 2, 4).
class QCheckBox;

struct AnchorBoxes
{
    QCheckBox *none, *gamma, *exposure, *color, *vignetting, *gradient;

    // Sets the five bit boxes from `type`, in order, signals live.
    void Show(int type) const;
    // The type the five boxes stand for ("Anchor" adds nothing).
    int Type() const;
    // "Anchor" toggled: checked clears gamma, exposure and colour; it can be
    // unchecked only by checking exposure or colour.
    void NoneToggled(bool checked) const;
    // Gamma, exposure or colour toggled: "Anchor" follows exposure and colour.
    void BitToggled() const;
};
