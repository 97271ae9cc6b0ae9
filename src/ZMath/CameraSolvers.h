#pragma once
// Root finders of the camera's distortion polynomials and cubic equations.
// Inputs that are not numbers give not-a-number; nothing throws or loops
// without bound.
#include <complex>

// One real root of t^3 + p t + q = 0 by Cardano's method: of the real
// candidates, the one nearest -1/p (none farther than 1e6 from it, else 0).
double SolveDepressedCubic(double p, double q);
// x with x (1 + k1 x^2 + k2 x^4 + k3 x^6) = y, by bracketing around y and
// bisection; 0 for y = 0; not-a-number for non-finite input or when no
// bracket is found.
double SolveRadial3(double y, double k1, double k2, double k3);
// x with x (1 + k1 x^2 + k2 x^4) = y.
double SolveRadial2(double y, double k1, double k2);
// The three complex roots of t^3 + a t^2 + b t + c = 0 by Cardano's formulas;
// returns the number of real roots (3 or 1; the real one first).
int SolveCubic(double a, double b, double c, std::complex<double> roots[3]);
// A real root of a t^3 + b t^2 + c t + d = 0 by the bracketing and bisection
// of SolveRadial3, starting from the root of the linear part (or 1).
double SolveCubicBisection(double a, double b, double c, double d);
// The first root in [0, 1] of c0 + c1 x + c2 x^2 + c3 x^3 + c4 x^4 (5 digits),
// or -1 when there is none.
double SolvePolynomialModel(double c0, double c1, double c2, double c3, double c4);
