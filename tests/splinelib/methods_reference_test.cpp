// The facade's types 1 to 3 and 10 to 12 against scipy (tables written by
// reference/methods_reference.py): smooth, noisy, clustered and step data
// and the fewest points each type accepts, data and evaluation points in no
// particular order, derivatives 0 to 3; and 100000 points, built here with
// the generator's arithmetic, at 64 sampled points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"

namespace splinelib {
namespace {

struct method_case {
  const char* name;
  int itype;
  std::vector<double> x, f, xvec;
  std::vector<double> value[4];
};

struct large_reference {
  int itype;
  std::vector<double> value[4];
};

#include "methods_reference.inc"

using testing_support::LibraryTest;

class MethodsReferenceTest : public LibraryTest {};

// Agreement to a few hundred rounding errors of the largest value of the
// derivative over the points: the fits are the same, computed differently.
void expect_close(const std::vector<double>& got, const std::vector<double>& expected,
                  const std::string& what) {
  double scale = 0.0;
  for (const double e : expected) scale = std::max(scale, std::fabs(e));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double error = std::fabs(got[i] - expected[i]);
    EXPECT_LE(error, 1e-12 * (1.0 + scale))
        << what << " at point " << i << ": got " << std::hexfloat << got[i] << ", expected " << expected[i]
        << std::defaultfloat << " (scale " << scale << ")";
  }
}

TEST_F(MethodsReferenceTest, EveryCaseAgreesWithScipy) {
  for (const method_case& c : method_cases) {
    for (int ider = 0; ider <= 3; ++ider) {
      std::vector<double> value(c.xvec.size(), 99.0);
      DSPLEZ(static_cast<int>(c.x.size()), c.x.data(), c.f.data(), c.itype, ider,
             static_cast<int>(c.xvec.size()), c.xvec.data(), value.data());
      expect_close(
          value, c.value[ider],
          std::string(c.name) + ", ITYPE " + std::to_string(c.itype) + ", IDER " + std::to_string(ider));
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(MethodsReferenceTest, HundredThousandShuffledPointsAgreeWithScipyAtSamples) {
  // The generator's data, given in the order of the permutation p -> 7 p
  // mod n (7 is prime to n).
  const int n = 100000;
  std::vector<double> x(n), f(n);
  for (int p = 0; p < n; ++p) {
    const int i = static_cast<int>((7LL * p) % n);
    x[p] = i + ((i * 7919) % 1000) / 2000.0;
    const double d = (x[p] - 50000.0) / 5000.0;
    f[p] = 1.0 / (1.0 + d * d) + 0.001 * ((i * 37) % 101) / 101.0;
  }
  std::vector<double> xvec(64);
  for (int j = 0; j < 64; ++j) xvec[j] = 3.7 + j * 1562.49;
  for (const large_reference& r : large_references) {
    for (int ider = 0; ider <= 3; ++ider) {
      std::vector<double> value(xvec.size());
      DSPLEZ(n, x.data(), f.data(), r.itype, ider, 64, xvec.data(), value.data());
      expect_close(value, r.value[ider],
                   "ITYPE " + std::to_string(r.itype) + ", IDER " + std::to_string(ider));
    }
  }
  EXPECT_EQ(output_, "");
}

}  // namespace
}  // namespace splinelib
