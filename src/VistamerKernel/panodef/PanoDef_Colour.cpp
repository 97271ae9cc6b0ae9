// Colour-correction settings and records of a definition: the mode, the
// pictures' anchor types, the preview's tone-mapping filters, colour samples
// of the preview image and the records' preparation for rendering.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"

#include <cstring>

// A perLayer of -1 keeps the present setting; 1 also puts the anchor types back to their initial
// value, which discards the user's choices.
void PanoDef::SetColorCorrectionMode(int mode, int perLayer)
{
    colorEqMode = mode;
    if (perLayer != -1) {
        colorEqPerLayer = perLayer;
        if (perLayer == 1)
            ResetColorTransforms(0);
    }
    dirty = true;
    colorEqualizationDirty = true;
}

// The low three bits of a type tell references (0) from other records. With types 0 and 2 present,
// the first record takes only the high bits and the second the whole type. When all are
// references, each takes the whole type, as otherwise none could ever change.
void PanoDef::ColorCorrectionSetAllAnchorsType(int type)
{
    bool allReferences = true;
    for (const ColorTrf &trf : colorTrfs)
        if ((trf.GetType() & 7) != 0)
            allReferences = false;
    for (ColorTrf &trf : colorTrfs) {
        // References stay references and take only the extra correction terms.
        if (!allReferences && (trf.GetType() & 7) == 0)
            trf.SetHighTypeBits(type);
        else
            trf.SetType(type);
    }
    dirty = true;
    colorEqualizationDirty = true;
}

// An index out of range changes nothing and marks nothing as dirty.
void PanoDef::ColorCorrectionSetAnchorType(int index, int type)
{
    if (index < 0 || index >= colorTrfs.size())
        return;
    colorTrfs[index].SetType(type);
    dirty = true;
    colorEqualizationDirty = true;
}

// Indexes out of range are skipped one by one; the definition becomes dirty only if at least one
// record was set.
void PanoDef::ColorCorrectionSetAnchorTypes(std::vector<int> indexes, int type)
{
    bool changed = false;
    for (int i : indexes) {
        if (i < 0 || i >= colorTrfs.size())
            continue;
        colorTrfs[i].SetType(type);
        changed = true;
    }
    if (changed) {
        dirty = true;
        colorEqualizationDirty = true;
    }
}

// Boils the types of several records down to one value by ANDing the low and high parts
// separately. An empty list stands for all records.
int PanoDef::ColorCorrectionGetAnchorType(std::vector<int> indexes) const
{
    const int c = colorTrfs.size();
    if (indexes.empty())
        for (int i = 0; i < c; ++i)
            indexes.push_back(i);
    // Low parts 4..7 move up by one so that the AND of equal parts keeps them
    // and 3 with 7 (3 and 8) has no bit in common.
    int low = 0xFFFF, high = 0xFFFF;
    for (int i : indexes) {
        if (i < 0 || i >= c)
            continue;
        const int w = colorTrfs[i].GetType();
        int l = w & 7;
        const int h = w - l;
        // Two records of type 4 become 5 AND 5 = 5, which is moved back to 4 at the end.
        if (l > 3)
            l += 1;
        // References do not take part, since their 0 would wipe out the part shared by the other
        // records.
        if (l != 0)
            low &= l;
        high &= h;
    }
    // The start value is still there when no record had a low part other than 0.
    if (low == 0xFFFF)
        low = 0;
    else if (low > 3)
        low -= 1;
    return low + high;
}

void PanoDef::FilterSetEnable(int filterBits, bool enabled)
{
    if (enabled)
        filters |= static_cast<uint32_t>(filterBits);
    else
        filters &= ~static_cast<uint32_t>(filterBits);
}

bool PanoDef::IsFilterEnabled(int filterBits) const
{
    const uint32_t f = static_cast<uint32_t>(filterBits);
    // All the given bits must be set, not just one of them.
    return (filters & f) == f;
}

// Averages the 3 x 3 pixels around the point, leaving out transparent ones. The three colours are
// set to zero before the pixels are read, so they count only when the result is true.
bool PanoDef::GetColorAtPoint(const ZImage &image, int x, int y, float &red, float &green, float &blue)
{
    if (image.IsEmpty())
        return false;
    // Only four float components per pixel can be read as such.
    if (image.Type() != ZImage::RGBA || image.BitsPerComponent() != 32 || image.BytesPerPixel() < 16)
        return false;
    // The window needs a neighbour on each side: in an image 100 pixels wide, x may run from 1 to
    // 98.
    if (x <= 0 || x + 1 >= image.Width() || y <= 0 || y + 1 >= image.Height())
        return false;
    red = green = blue = 0.0f;
    int count = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            float px[4];
            // Copied rather than read through a float pointer, which needs no alignment of the
            // pixel data.
            std::memcpy(px, image.PixelAddress(x + dx, y + dy), sizeof(px));
            const bool centre = dx == 0 && dy == 0;
            // A fully transparent centre means there is no picture at this point, whatever its
            // neighbours hold.
            if (centre && px[3] == 0.0f)
                return false;
            // Transparent pixels carry no colour of the preview.
            if (px[3] > 0.0f) {
                red += px[0];
                green += px[1];
                blue += px[2];
                ++count;
            }
        }
    }
    if (count == 0)
        return false;
    const float fc = static_cast<float>(count);
    red /= fc;
    green /= fc;
    blue /= fc;
    return true;
}

// Sets the mode, gammas and multiplier of each record, then has it update its tables. Has to run
// again after a change of the colour mode, the scaler or the output depth.
void PanoDef::UpdateColorTransforms()
{
    // Output of 32 bits needs the tables even when no correction is chosen.
    const int active = (colorEqMode != 0 || render_fileDepth == 32) ? 1 : 0;
    for (int i = 0; i < colorTrfs.size(); ++i) {
        ColorTrf &trf = colorTrfs[i];
        trf.tableMode = active;
        float outputGamma = 2.2f, multiplier = 1.0f;
        // Mode 2 gives linear output; mode 1 keeps gamma 2.2 and applies the common scaler
        // instead.
        if (colorEqMode == 2)
            outputGamma = 1.0f;
        else if (colorEqMode == 1)
            multiplier = colorDtScaler;
        // HDR pictures hold linear values. A record without a picture is treated as an ordinary
        // one.
        const bool hdr = i < images.size() && images[i] && images[i]->isHdr;
        trf.SetGammas(hdr ? 1.0f : 2.2f, outputGamma);
        trf.exposureScale = multiplier;
        trf.UpdateTables();
    }
}
