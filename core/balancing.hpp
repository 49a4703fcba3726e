// Exact power-of-two scaling of data of extreme magnitude. Dividing values
// by 2^k is exact while they stay normal, so a routine can work on copies
// of ordinary size and its results be scaled back exactly; data of
// ordinary magnitudes are left as they stand. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace core {

// Largest and smallest magnitude among the finite nonzero values seen.
struct magnitudes {
  double largest = 0.0;
  double smallest = std::numeric_limits<double>::infinity();

  void include(int n, const double* v) {
    for (int i = 0; i < n; ++i) include(v[i]);
  }
  void include(double v) {
    const double a = std::fabs(v);
    if (a != 0.0 && a <= std::numeric_limits<double>::max()) {
      largest = std::max(largest, a);
      smallest = std::min(smallest, a);
    }
  }
};

// The exponent k of the power of two 2^k that divides values of extreme
// magnitude so that the largest of target comes into [1, 2); 0, no
// scaling, for magnitudes from 2^-64 to below 2^65. k is limited so that
// every finite value of all, target among them, stays normal and finite
// when divided: the division is then exact.
inline int balancing_exponent(const magnitudes& target, const magnitudes& all) {
  if (target.largest == 0.0) return 0;
  const int k = std::ilogb(target.largest);
  if (std::abs(k) <= 64) return 0;
  if (k > 0) return std::max(0, std::min(k, std::ilogb(all.smallest) + 1022));
  return std::min(0, std::max(k, std::ilogb(all.largest) - 1023));
}

}  // namespace core
