#pragma once
// The float working result of a blend written back into 8/16-bit RGBA lines.
// Every component becomes floor(clamp(v, 0, full scale) + 0.5) (a NaN counts
// as 0); a pixel whose rounded alpha is 0 becomes (0, 0, 0, 0).
//
// The lines go through AVX2 where the processor has it ("wide" form), with
// results identical to the plain form; switching it off runs the plain form,
// the reference the wide one is checked against.
#include <cstdint>

namespace ZICFloatWriteBack {

// `pixels` RGBA pixels of src (4 floats each) into dst.
void writeLine(const float *src, uint8_t *dst, int pixels);
void writeLine(const float *src, uint16_t *dst, int pixels);

void setWideForm(bool on);
bool wideForm();

} // namespace ZICFloatWriteBack
