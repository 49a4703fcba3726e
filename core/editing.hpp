// Fortran-style editing of numbers, shared by the console's output and the
// spline library's message parameters.
#pragma once

#include <string>

namespace core {

// Fortran Iw: the integer right-aligned in w columns (asterisks when it does
// not fit).
std::string edit_i(long long value, int w);

// Fortran 1PEw.d: one digit before the point and d after it, the exponent
// letter and a signed two-digit exponent, right-aligned in w columns; an
// exponent beyond +-99 is written as a sign and three digits without the
// letter. letter is 'E' or 'D'. Asterisks when the result does not fit.
std::string edit_e(double value, int w, int d, char letter = 'E');

}  // namespace core
