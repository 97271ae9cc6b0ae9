#pragma once
// Exposure times as fractions the way cameras print them (1/250, 1/3, 5/2):
// the convergents of the value's continued fraction up to a largest
// denominator. The buffer is the caller's and must hold 64 characters; the
// operations return it. Numbers are decimal digits with a leading "-" for
// negative values. A value that is not finite or lies beyond the 64-bit
// integer range is written as the digit 0.
#include <cstdint>

// An improper fraction ("77/256"), a whole number or the digit 0.
char *FractionText(double x, char *buffer, int maxDen);
// The whole part, one space and the proper fraction ("2 1/2"); the fraction
// alone when the whole part is 0; a whole number; or the digit 0.
char *MixedFractionText(double x, char *buffer, int maxDen);
// As MixedFractionText with a power-of-two denominator not above
// min(maxDen, 256).
char *DyadicFractionText(double x, char *buffer, int maxDen);
char *DyadicFractionText(const double *x, char *buffer, int maxDen);
// The parts DyadicFractionText writes (numerator and denominator 0 for no
// fraction); returns the absolute error of the fraction.
double DyadicFraction(double x, int64_t &whole, int64_t &numerator, int64_t &denominator, int maxDen);
