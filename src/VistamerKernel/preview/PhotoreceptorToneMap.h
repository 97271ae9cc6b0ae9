#pragma once
// Global tone mapping of float previews: the photographic operator with a
// white point ("RH02", mode 1) and the photoreceptor operator ("RH04", mode
// 2), per colour channel. The statistics of the whole preview are kept in the
// definition's FilterDatas so that the layers, mapped afterwards with
// PhotoreceptorToneMapApply, get the same curve. Alpha is never changed; any
// mode other than exactly 1 or 2 leaves image and record unchanged.
class ZImage;
struct FilterDatas;

void PhotoreceptorToneMap(int mode, FilterDatas *record, ZImage &image);
void PhotoreceptorToneMapApply(int mode, FilterDatas *record, ZImage &image);

// exp of the mean of log(v + 1e-5) over the colour components (of the
// pixels with non-zero alpha); 0 when nothing counts.
double ImageLogAverage(const ZImage &image);
// Minimum, maximum and log-average of the pixel luminance 0.2125 R +
// 0.7154 G + 0.0721 B (pixels with alpha 0 skipped); false when nothing counts.
bool ImageLuminanceStats(const ZImage &image, float &minimum, float &maximum, float &logAverage);

void ToneMapRH02Stats(const ZImage &image, FilterDatas &record);
void ToneMapRH02Apply(ZImage &image, const FilterDatas &record);
void ToneMapRH04Stats(const ZImage &image, FilterDatas &record);
void ToneMapRH04Apply(ZImage &image, const FilterDatas &record);
