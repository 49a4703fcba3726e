// The fitting facade for the B-spline types: argument reports (all posted,
// in order), equal abscissae named by position, values returned in the
// caller's order whatever the order of data and points, polynomials
// reproduced through the whole chain, and the work-space failure report.
// The ways of the library (radix sort, the processor's vectors and fused
// multiply-add) are held bit for bit against the quicksort and the code for
// any processor on random data, ties and NaNs included, and the one sort
// per call against the method routines' own sorts.
#include "splinelib/facade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/cubic_interp.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/lsq_bspline.hpp"

namespace splinelib {
namespace {

using testing_support::fast_way;
using testing_support::library_ways;
using testing_support::LibraryTest;
using testing_support::plain_way;
using testing_support::take_way;

class FacadeTest : public LibraryTest {};

TEST_F(FacadeTest, ArgumentErrorsAreTerminalAndAllPosted) {
  const std::vector<double> x = {0, 1, 2, 3, 4}, f = {1, 2, 3, 4, 5}, xvec = {0.5};
  std::vector<double> value(1, 99.0);

  // An ITYPE out of range skips the checks on the number of points.
  EXPECT_TRUE(as_program([&] { DSPLEZ(0, x.data(), f.data(), 0, 0, 1, xvec.data(), value.data()); }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 3 from DSPLEZ.  The value of ITYPE must be in the range\n"
            " ***          1,..,15, but ITYPE = 0.\n");

  EXPECT_TRUE(as_program([&] { DSPLEZ(2, x.data(), f.data(), 5, 0, 1, xvec.data(), value.data()); }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 6 from DSPLEZ.  The number of data points must be 3 or\n"
            " ***          more, but NDATA = 2 is given.\n");

  // N and IDER both wrong: both are reported, in that order.
  EXPECT_TRUE(as_program([&] { DSPLEZ(5, x.data(), f.data(), 6, -1, 0, xvec.data(), value.data()); }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 1 from DSPLEZ.  The length of XVEC must be at least 1\n"
            " ***          while N = 0 is given.\n"
            "\n"
            " *** TERMINAL ERROR 2 from DSPLEZ.  The order of the derivative to be\n"
            " ***          evaluated must be nonnegative, but IDER = -1.\n");
  EXPECT_EQ(value[0], 99.0);

  struct row {
    int ndata, itype;
    const char* message;
  } rows[] = {
      {3, 9, "ERROR 7 from DSPLEZ.  The number of data points must be 4 or more, but NDATA = 3."},
      {1, 1, "ERROR 4 from DSPLEZ.  The number of data points must be 2 or more, but NDATA = 1 is given."},
      {3, 2, "ERROR 5 from DSPLEZ.  The number of data points must be 4 or more, but NDATA = 3 is given."},
      {2, 14, "ERROR 8 from DSPLEZ.  The number of data points must be 4 or more, but NDATA = 2"},
      {3, 16, "ERROR 3 from DSPLEZ.  The value of ITYPE must be in the range 1,..,15, but ITYPE = 16."},
      {3, 3, "ERROR 4 from DSPLEZ.  The number of data points must be 4 or more, but NDATA = 3 is given."},
      {3, 10, "ERROR 7 from DSPLEZ.  The number of data points must be 4 or more, but NDATA = 3."},
      {4, 15, "ERROR 8 from DSPLEZ.  The number of data points must be 5 or more, but NDATA = 4"},
  };
  for (const row& c : rows) {
    EXPECT_TRUE(
        as_program([&] { DSPLEZ(c.ndata, x.data(), f.data(), c.itype, 0, 1, xvec.data(), value.data()); }));
    EXPECT_TRUE(printed(c.message)) << output_;
  }
}

TEST_F(FacadeTest, EqualAbscissaeAreFatalNamingTheirPositions) {
  std::vector<double> x = {0, 3, 1, 2, 4, 5, 3, 6}, f(8, 1.0);
  std::vector<double> value;
  outcome r = below_caller([&] { value = fit(x, f, 6, 0, {0.5, 1.5}); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(printed("must be distinct, but XDATA(2) = XDATA(7) = 3.000000000000000D+00.") ||
              printed("must be distinct, but XDATA(7) = XDATA(2) = 3.000000000000000D+00."))
      << output_;
  EXPECT_EQ(value, std::vector<double>(2, 99.0));

  x[6] = 7;
  r = below_caller([&] { value = fit(x, f, 6, 0, {0.5, 2.5, 1.5, 2.5}); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(
      printed("Points to be evaluated must be distinct, but XVEC(2) =  XVEC(4) = 2.500000000000000D+00.") ||
      printed("Points to be evaluated must be distinct, but XVEC(4) =  XVEC(2) = 2.500000000000000D+00."))
      << output_;
  EXPECT_EQ(value, std::vector<double>(4, 99.0));

  // At the entry level the fatal error is printed when DSPLEZ returns,
  // under its name, and stops the program.
  x[6] = 3;
  EXPECT_TRUE(as_program([&] { fit(x, f, 6, 0, {0.5}); }));
  const std::string start = "\n *** FATAL    ERROR 1 from DSPLEZ.  Points in the data point";
  EXPECT_EQ(output_.substr(0, start.size()), start);
}

TEST_F(FacadeTest, PolynomialsAreReproducedForEveryBsplineType) {
  // Degree ITYPE - 3 through unevenly spaced, unsorted data; values and
  // first two derivatives at unsorted points, each at its own position.
  const std::vector<double> c = {2.0, -0.5, 0.3, -0.08, 0.01, -0.0007};
  for (int itype = 4; itype <= 8; ++itype) {
    const int degree = itype - 3;
    auto p = [&](double x, int ider) {
      double sum = 0.0;
      for (int j = ider; j <= degree; ++j) {
        double term = c[j];
        for (int d = 0; d < ider; ++d) term *= j - d;
        sum += term * std::pow(x, j - ider);
      }
      return sum;
    };
    std::vector<double> x, f;
    for (int i = 0; i < 17; ++i) {
      x.push_back(std::fmod(7.3 * i, 17.0) * 0.35 + 0.02 * i);
      f.push_back(p(x.back(), 0));
    }
    const std::vector<double> xvec = {3.7, -0.4, 5.9, 0.0, 1.25, 6.3, 2.2};
    for (int ider = 0; ider <= 2; ++ider) {
      const std::vector<double> v = fit(x, f, itype, ider, xvec);
      for (std::size_t i = 0; i < xvec.size(); ++i) {
        const double expected = p(xvec[i], ider);
        EXPECT_NEAR(v[i], expected, 1e-11 * (1 + std::fabs(expected)))
            << "ITYPE " << itype << ", IDER " << ider << " at " << xvec[i];
      }
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(FacadeTest, OrderOfDataAndPointsDoesNotChangeTheValues) {
  std::vector<double> x, f;
  for (int i = 0; i < 30; ++i) {
    x.push_back(0.1 * i + 0.03 * std::sin(5.0 * i));
    f.push_back(std::exp(-x.back()) * std::cos(4.0 * x.back()));
  }
  const std::vector<double> xr(x.rbegin(), x.rend()), fr(f.rbegin(), f.rend());
  std::vector<double> grid;
  for (int i = 0; i <= 20; ++i) grid.push_back(0.145 * i);
  std::vector<double> shuffled;
  for (int i = 0; i <= 20; ++i) shuffled.push_back(grid[(i * 8) % 21]);
  for (int itype = 4; itype <= 8; ++itype) {
    for (int ider : {0, 1}) {
      const std::vector<double> increasing = fit(x, f, itype, ider, grid);
      EXPECT_EQ(fit(xr, fr, itype, ider, grid), increasing) << "ITYPE " << itype;
      const std::vector<double> v = fit(xr, fr, itype, ider, shuffled);
      for (int i = 0; i <= 20; ++i) EXPECT_EQ(v[i], increasing[(i * 8) % 21]) << "ITYPE " << itype;
    }
    // At the data abscissae the interpolant gives back the data.
    const std::vector<double> at_data = fit(xr, fr, itype, 0, x);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(at_data[i], f[i], 1e-14) << "ITYPE " << itype;
  }
  EXPECT_EQ(output_, "");
}

TEST_F(FacadeTest, FastPathsGiveThePlainRoutinesResultsBitForBit) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 120; ++trial) {
    const int itype = 4 + trial % 5;
    const int ndata = std::max(itype - 2, trial % 12 == 0 ? 3000 : 3 + static_cast<int>(rng() % 300));
    std::vector<double> x(ndata), f(ndata);
    for (int i = 0; i < ndata; ++i) x[i] = i + 0.5 * unit(rng);
    if (trial % 3 != 0) std::shuffle(x.begin(), x.end(), rng);
    for (int i = 0; i < ndata; ++i) f[i] = std::sin(0.1 * x[i]) + 0.01 * unit(rng);
    if (trial % 10 == 4) x[rng() % ndata] = x[rng() % ndata];  // maybe a repeated abscissa
    if (trial % 10 == 7) f[rng() % ndata] = std::nan("");
    const int n = 1 + static_cast<int>(rng() % (2 * ndata));
    std::vector<double> xvec(n);
    for (int i = 0; i < n; ++i) xvec[i] = (ndata + 2.0) * i / n - 1.0;
    if (trial % 2 == 0) std::shuffle(xvec.begin(), xvec.end(), rng);
    if (trial % 10 == 9 && n > 1) xvec[rng() % n] = xvec[rng() % n];
    const int ider = static_cast<int>(rng() % 4);

    std::vector<std::uint64_t> values[library_ways];
    std::string outputs[library_ways];
    outcome outcomes[library_ways];
    for (int way = 0; way < library_ways; ++way) {
      take_way(way);
      std::vector<double> v;
      outcomes[way] = below_caller([&] { v = fit(x, f, itype, ider, xvec); });
      take_way(fast_way);
      for (const double d : v) values[way].push_back(std::bit_cast<std::uint64_t>(d));
      outputs[way] = output_;
    }
    for (int way = 0; way < plain_way; ++way) {
      ASSERT_EQ(values[way], values[plain_way])
          << "way " << way << ", trial " << trial << ", ITYPE " << itype << ", NDATA " << ndata;
      ASSERT_EQ(outputs[way], outputs[plain_way]) << "way " << way << ", trial " << trial;
      ASSERT_EQ(outcomes[way].type, outcomes[plain_way].type) << "way " << way << ", trial " << trial;
      ASSERT_EQ(outcomes[way].code, outcomes[plain_way].code) << "way " << way << ", trial " << trial;
    }
  }
}

TEST_F(FacadeTest, OneSortPerCallGivesTheMethodRoutinesResults) {
  // DSPLEZ sorts data and points once and fits and evaluates on that order
  // (every type but 9); the method routines called on their own sort them
  // themselves, two or three times. Values and outcomes agree bit for bit,
  // also where the points far outnumber the data (the sorts then find too
  // little room in the work space to lend).
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int itype = 1 + trial % 15;
    const int k =
        itype >= 4 && itype <= 8 ? itype - 2 : (itype >= 13 ? itype - 11 : (itype >= 10 ? itype - 8 : 4));
    const int ndata = std::max(6, trial % 10 == 0 ? 3000 : 3 + static_cast<int>(rng() % 200));
    std::vector<double> x(ndata), f(ndata);
    for (int i = 0; i < ndata; ++i) x[i] = i + 0.5 * unit(rng);
    if (trial % 3 == 1) std::shuffle(x.begin(), x.end(), rng);
    if (trial % 3 == 2) std::reverse(x.begin(), x.end());
    for (int i = 0; i < ndata; ++i) f[i] = std::cos(0.2 * x[i]) + 0.01 * unit(rng);
    const int n = 1 + static_cast<int>(rng() % (trial % 4 == 3 ? 40 * ndata : 2 * ndata));
    std::vector<double> xvec(n);
    for (int i = 0; i < n; ++i) xvec[i] = (ndata + 2.0) * i / n - 1.0;
    if (trial % 2 == 0) std::shuffle(xvec.begin(), xvec.end(), rng);
    const int ider = static_cast<int>(rng() % 4);

    std::vector<double> once(n, 99.0), routine(n, 99.0);
    const outcome a =
        below_caller([&] { DSPLEZ(ndata, x.data(), f.data(), itype, ider, n, xvec.data(), once.data()); });
    // The method routine's parts of RWK, as DS2LEZ hands them over.
    std::size_t rwk, w2, w3;
    if (itype <= 3 || itype == 9) {
      rwk = static_cast<std::size_t>(itype == 1 ? 16 * ndata + 4 * n
                                                : (itype == 9 ? 14 * ndata + 4 * n + 14 : 7 * ndata + 4 * n));
      w2 = ndata;
      w3 = 5 * static_cast<std::size_t>(ndata);
    } else if (itype <= 8) {
      rwk = static_cast<std::size_t>((5 * ndata + 3) * k + 2 * ndata + 4 * n + 2);
      w2 = ndata;
      w3 = 2 * static_cast<std::size_t>(ndata) + k;
    } else {
      const int m = lsq_coefficient_count(ndata, k);
      rwk = static_cast<std::size_t>(lsq_method_work(itype, ndata, n));
      w2 = m;
      w3 = 2 * static_cast<std::size_t>(m) + k;
    }
    std::vector<double> w(rwk);
    std::vector<int> iwk(std::max(ndata, n) + n);
    auto* method = itype <= 3
                       ? (itype == 1 ? DS3LEZ : (itype == 2 ? DS4LEZ : DS5LEZ))
                       : (itype <= 8 ? DS6LEZ : (itype == 9 ? DS7LEZ : (itype <= 12 ? DS8LEZ : DS9LEZ)));
    const outcome b = below_caller([&] {
      method(ndata, x.data(), f.data(), itype, ider, n, xvec.data(), routine.data(), w.data(), &w[w2], &w[w3],
             iwk.data());
    });
    ASSERT_EQ(a.type, b.type) << "trial " << trial << ", ITYPE " << itype;
    ASSERT_EQ(a.code, b.code) << "trial " << trial << ", ITYPE " << itype;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(once[i]), std::bit_cast<std::uint64_t>(routine[i]))
          << "trial " << trial << ", ITYPE " << itype << ", point " << i;
    }
  }
}

TEST_F(FacadeTest, DataThatAreNotFiniteAreTerminalErrorsAndNoValueIsComputed) {
  // Every type: the first NaN or infinity of the abscissae, the ordinates
  // and the evaluation points is named under DS2LEZ, and VALUE is left as
  // it was, where it used to become NaN without a word.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* name;
    int position;  // 0-based, in x, f or xvec
    int which;     // 0 x, 1 f, 2 xvec
    double bad;
    const char* message;
  };
  const row rows[] = {
      {"NaN abscissa", 3, 0, nan,
       "TERMINAL ERROR 11 from DS2LEZ.  The values must be finite, but XDATA(4) = NaN."},
      {"infinite ordinate", 0, 1, -inf,
       "TERMINAL ERROR 12 from DS2LEZ.  The values must be finite, but FDATA(1) = -Infinity."},
      {"NaN evaluation point", 1, 2, nan,
       "TERMINAL ERROR 13 from DS2LEZ.  The values must be finite, but XVEC(2) = NaN."},
  };
  for (int itype = 1; itype <= 15; ++itype) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + ", ITYPE " + std::to_string(itype));
      std::vector<double> x(12), f(12), xvec = {0.5, 2.5, 7.25};
      for (int i = 0; i < 12; ++i) {
        x[i] = i;
        f[i] = std::sin(0.7 * i);
      }
      (r.which == 0 ? x : r.which == 1 ? f : xvec)[r.position] = r.bad;
      std::vector<double> value(3, 99.0);
      EXPECT_TRUE(
          as_program([&] { DSPLEZ(12, x.data(), f.data(), itype, 0, 3, xvec.data(), value.data()); }));
      EXPECT_TRUE(printed(r.message)) << output_;
      for (double v : value) EXPECT_EQ(v, 99.0);
    }
  }
}

TEST_F(FacadeTest, WorkSpaceThatCannotBeObtainedIsReported) {
  // Sizes beyond the library's 32-bit indices cannot be allocated; nothing
  // is read from the data before the allocation. The B-spline types name
  // their order, the others give the short form.
  struct row {
    int itype;
    int ndata;
    const char* based_on;
  };
  const row rows[] = {
      {8, 200000000, "NDATA = 200000000, N = 1, and K = 6."},
      {9, 200000000, "NDATA =200000000 and N =1."},
      {1, 200000000, "NDATA =200000000 and N =1."},
      {12, 1000000000, "NDATA = 1000000000, N = 1, and K = 4."},
      {13, 1000000000, "NDATA = 1000000000, N = 1, and K = 2."},
  };
  const std::vector<double> x = {0, 1, 2}, xvec = {0.5};
  std::vector<double> value = {99.0};
  for (const row& r : rows) {
    SCOPED_TRACE("ITYPE " + std::to_string(r.itype));
    EXPECT_TRUE(
        as_program([&] { DSPLEZ(r.ndata, x.data(), x.data(), r.itype, 0, 1, xvec.data(), value.data()); }));
    EXPECT_TRUE(
        printed(std::string("TERMINAL ERROR 9 from DSPLEZ.  The required storage cannot be allocated.  "
                            "Workspace allocation is based on ") +
                r.based_on))
        << output_;
  }
  EXPECT_EQ(value[0], 99.0);
}

}  // namespace
}  // namespace splinelib

namespace splinelib {
namespace {

// RWK as the header of DS2LEZ sizes it for each type, written out here from
// the header rather than taken from the facade.
long long documented_rwk(int itype, long long ndata, long long n) {
  if (itype == 1) return 16 * ndata + 4 * n;
  if (itype <= 3) return 7 * ndata + 4 * n;
  if (itype <= 8) return (5 * ndata + 3) * (itype - 2) + 2 * ndata + 4 * n + 2;
  if (itype == 9) return 14 * ndata + 4 * n + 14;
  return lsq_method_work(itype, ndata, n);
}

// DS2LEZ called with work arrays of exactly the documented sizes (a
// sanitizer build would catch a write past them) gives DSPLEZ's values bit
// for bit, for every type, with fewer and with more points than data.
TEST_F(FacadeTest, DocumentedWorkSpaceIsEnoughForEveryType) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int ndata = 40;
  std::vector<double> x(ndata), f(ndata);
  for (int i = 0; i < ndata; ++i) {
    x[i] = i + 0.5 * u(rng);
    f[i] = std::sin(0.3 * x[i]) + 0.1 * u(rng);
  }
  std::shuffle(x.begin(), x.end(), rng);
  for (int n : {7, 95}) {
    std::vector<double> xvec(n);
    for (int i = 0; i < n; ++i) xvec[i] = -1.0 + 42.0 * (n - i) / n;
    for (int itype = 1; itype <= 15; ++itype) {
      SCOPED_TRACE("ITYPE " + std::to_string(itype) + ", N " + std::to_string(n));
      const std::vector<double> expected = fit(x, f, itype, 1, xvec);
      ASSERT_EQ(N1RTY(0), 0);
      std::vector<double> rwk(documented_rwk(itype, ndata, n)), value(n, 99.0);
      std::vector<int> iwk(std::max(ndata, n) + n);
      DS2LEZ(ndata, x.data(), f.data(), itype, 1, n, xvec.data(), value.data(), rwk.data(), iwk.data());
      ASSERT_EQ(N1RTY(0), 0);
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value[i]), std::bit_cast<std::uint64_t>(expected[i])) << i;
    }
  }
}

}  // namespace
}  // namespace splinelib
