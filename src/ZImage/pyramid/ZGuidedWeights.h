#pragma once
// Weight tables of the guided (joint bilateral) upsampling.
//
// Range weights: 4001 doubles for the indices -2000 .. 2000, entry k the normal
// density of mean 0 and standard deviation 0.1 at k / 1000, rounded to six
// significant digits (entry 0 is 3.98942, entries +-200 are 0.53991).
// Spatial weights: a 5 x 5 integer kernel divided by its sum 571.
namespace ZGuidedWeights {

constexpr int kRangeLimit = 2000;

// Address of entry 0; valid indices run from -kRangeLimit to kRangeLimit.
const double *rangeTable();

// Weight of window offset (dy, dx), each in -2 .. 2.
double spatialWeight(int dy, int dx);

// Table index from the difference measure: trunc(1000 * (g - r) / scale),
// in single precision, held to the table's range (NaN gives the far end).
int differenceIndex(float g, float r, float scale);
// The same for unsigned integer components: the difference times 1000 is
// exact in integer arithmetic and converted to float before the division.
int differenceIndex(int g, int r, float scale);
// Table index from the ratio measure: trunc(2000 - 2000 * rho) with
// rho = (min + 0.0001) / (max + 0.0001), held to the table's range.
int ratioIndex(float g, float r);

} // namespace ZGuidedWeights
