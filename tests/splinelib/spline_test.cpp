// The fit object: for every method type and for SMOO's result, its values
// and derivatives equal, bit for bit, those of the library's own
// evaluation of the same fit (DSPLEZ at distinct points in any order; for
// SMOO, DC21GD on its cubic pieces), at points shuffled, repeated, on the
// break points and beyond both ends, with data of ordinary and of extreme
// magnitude; copies evaluate alike; beyond the ends the end pieces
// continue (a cubic reproduced far outside); and every check of the
// constructors, the factories and the evaluation posts its own error.
#include "splinelib/spline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/ppoly_eval.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;
using vector = std::vector<double>;

std::string hex(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
  return text;
}

// Whether a and b hold the same doubles, bit for bit; the first difference
// is reported.
::testing::AssertionResult same_bits(const vector& a, const vector& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "lengths " << a.size() << " " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      return ::testing::AssertionFailure() << "at " << i << ": " << hex(a[i]) << " and " << hex(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Forty unevenly spaced points of a noisy wave in a scrambled order,
// abscissae times 2^xe and ordinates times 2^ye (exact).
struct data {
  vector x, y;
  data(int xe, int ye, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 3.0);
    for (int i = 0; i < 40; ++i) {
      const double t = u(rng);
      x.push_back(std::ldexp(t, xe));
      y.push_back(std::ldexp(std::sin(2.0 * t) + 0.1 * std::cos(17.0 * t), ye));
    }
  }
};

// Distinct points across and beyond the data, the data abscissae among
// them, in a scrambled order; and the same points again with repeats, in
// another order, with the position of each in the distinct list.
struct points {
  vector distinct, repeated;
  std::vector<std::size_t> from;
  points(const vector& x, int xe) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.75, 3.75);
    distinct = x;
    for (int i = 0; i < 60; ++i) distinct.push_back(std::ldexp(u(rng), xe));
    for (const double far : {-40.0, -3.0, 6.0, 50.0}) distinct.push_back(std::ldexp(far, xe));
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::shuffle(distinct.begin(), distinct.end(), rng);
    std::uniform_int_distribution<std::size_t> pick(0, distinct.size() - 1);
    for (std::size_t i = 0; i < 3 * distinct.size(); ++i) {
      from.push_back(i < distinct.size() ? distinct.size() - 1 - i : pick(rng));
      repeated.push_back(distinct[from.back()]);
    }
  }
  vector spread(const vector& at_distinct) const {
    vector out;
    for (const std::size_t i : from) out.push_back(at_distinct[i]);
    return out;
  }
};

class SplineTest : public LibraryTest {
 protected:
  vector dsplez(const data& d, int itype, int ider, const vector& xvec) {
    vector value(xvec.size(), 99.0);
    DSPLEZ(static_cast<int>(d.x.size()), d.x.data(), d.y.data(), itype, ider, static_cast<int>(xvec.size()),
           xvec.data(), value.data());
    EXPECT_EQ(N1RTY(1), 0) << output_;
    return value;
  }
};

TEST_F(SplineTest, EveryMethodEvaluatesAsTheFacadeBitForBit) {
  // Ordinary magnitudes, then abscissae and ordinates far from 1 (fitted
  // on copies divided by powers of two), then both extremes at once.
  struct scale {
    int xe, ye;
  } scales[] = {{0, 0}, {200, 0}, {0, -300}, {-150, 400}};
  for (const scale& sc : scales) {
    const data d(sc.xe, sc.ye);
    const points p(d.x, sc.xe);
    for (int itype = 1; itype <= 15; ++itype) {
      SCOPED_TRACE("type " + std::to_string(itype) + ", scales 2^" + std::to_string(sc.xe) + ", 2^" +
                   std::to_string(sc.ye));
      const spline s(itype, d.x, d.y);
      ASSERT_EQ(N1RTY(1), 0) << output_;
      EXPECT_EQ(s.method(), itype);
      EXPECT_EQ(s.has_bspline(), itype >= 4 && itype != 9);
      EXPECT_EQ(s.abscissa_exponent() != 0, sc.xe != 0);
      EXPECT_EQ(s.ordinate_exponent() != 0, sc.ye != 0);
      for (int ider = 0; ider <= std::max(s.order(), 4); ++ider) {
        SCOPED_TRACE("derivative " + std::to_string(ider));
        const vector expected = dsplez(d, itype, ider, p.distinct);
        EXPECT_TRUE(same_bits(s(p.distinct, ider), expected));
        EXPECT_TRUE(same_bits(s(p.repeated, ider), p.spread(expected)));
        EXPECT_TRUE(same_bits({s(p.distinct[5], ider)}, {expected[5]}));
      }
    }
  }
}

TEST_F(SplineTest, SmoosCubicPiecesEvaluateAsDC21GDAndAgreeWithSplint) {
  data d(0, 0);
  std::sort(d.x.begin(), d.x.end());
  const int n = static_cast<int>(d.x.size());
  const std::size_t m = d.x.size(), m2 = m + 2;
  vector dy(m, 0.1), a(m), b(m), c(m), dd(m), r(m2), r1(m2), r2(m2), t(m2), t1(m2), u(m2), v(m2);
  int ier = 0;
  splinesmooth::SMOO(n, d.x.data(), d.y.data(), dy.data(), n, a.data(), b.data(), c.data(), dd.data(),
                     r.data(), r1.data(), r2.data(), t.data(), t1.data(), u.data(), v.data(), ier);
  ASSERT_EQ(ier, 1);
  const spline s = spline::from_cubic_pieces(d.x, a, b, c, dd);
  ASSERT_EQ(N1RTY(1), 0) << output_;
  // SMOO's arrays cut to the pieces give the same spline.
  const spline cut =
      spline::from_cubic_pieces(d.x, vector(a.begin(), a.end() - 1), vector(b.begin(), b.end() - 1),
                                vector(c.begin(), c.end() - 1), vector(dd.begin(), dd.end() - 1));
  EXPECT_EQ(s.method(), 0);
  EXPECT_EQ(s.order(), 4);
  EXPECT_EQ(s.pieces(), n - 1);

  const points p(d.x, 0);
  vector sorted = p.distinct;
  std::sort(sorted.begin(), sorted.end());
  vector coef;
  for (int i = 0; i < n - 1; ++i) {
    for (const double q : {a[i], b[i], 2.0 * c[i], 6.0 * dd[i]}) coef.push_back(q);
  }
  const int np = static_cast<int>(sorted.size());
  for (int ider = 0; ider <= 4; ++ider) {
    SCOPED_TRACE("derivative " + std::to_string(ider));
    vector expected(sorted.size()), wk1(sorted.size()), wk2(sorted.size());
    std::vector<int> iwk(sorted.size());
    DC21GD(ider, np, sorted.data(), n - 1, d.x.data(), coef.data(), expected.data(), iwk.data(), wk1.data(),
           wk2.data());
    EXPECT_TRUE(same_bits(s(sorted, ider), expected));
    EXPECT_TRUE(same_bits(cut(sorted, ider), expected));
    // At the points in any order, repeated, each value is its point's.
    vector at_distinct;
    for (const double q : p.distinct) {
      at_distinct.push_back(expected[std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin()]);
    }
    EXPECT_TRUE(same_bits(s(p.repeated, ider), p.spread(at_distinct)));
  }

  // SPLINT evaluates the same cubics from the values and second
  // derivatives at the abscissae, by other arithmetic: the values agree to
  // rounding.
  vector yi(sorted.size()), ypi(sorted.size()), yppi(sorted.size());
  splinesmooth::SPLINT(d.x.data(), r.data(), r2.data(), n, sorted.data(), yi.data(), ypi.data(), yppi.data(),
                       np, ier);
  const vector* splint[] = {&yi, &ypi, &yppi};
  for (int ider = 0; ider <= 2; ++ider) {
    const vector got = s(sorted, ider);
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_NEAR(got[j], (*splint[ider])[j], 1e-11 * (1.0 + std::fabs(got[j])))
          << "derivative " << ider << " at " << hex(sorted[j]);
    }
  }
}

TEST_F(SplineTest, BeyondTheEndsTheEndPiecesContinue) {
  // Not-a-knot cubic interpolation reproduces a cubic, so its end pieces
  // continued are that cubic far outside the data.
  vector x, y;
  const auto cubic = [](double t) { return 1.0 - 2.0 * t + 0.5 * t * t + 0.25 * t * t * t; };
  for (int i = 0; i < 12; ++i) {
    const double t = 0.25 * ((i * 7) % 12) + 0.003 * i;
    x.push_back(t);
    y.push_back(cubic(t));
  }
  for (const int itype : {1, 6}) {
    const spline s(itype, x, y);
    for (const double t : {-30.0, -4.0, -0.5, 3.5, 9.0, 40.0}) {
      EXPECT_NEAR(s(t), cubic(t), 1e-13 * (1.0 + std::fabs(t * t * t))) << "type " << itype << " at " << t;
      EXPECT_NEAR(s(t, 3), 1.5, 1e-9) << "type " << itype << " at " << t;
    }
  }

  // For any fit, a point beyond an end takes the end piece's Taylor
  // polynomial.
  const data d(0, 0);
  for (const int itype : {3, 9, 13}) {
    const spline s(itype, d.x, d.y);
    const auto br = s.breaks();
    const auto co = s.coefficients();
    const int k = s.order(), l = s.pieces();
    const auto taylor = [&](int piece, double t) {
      const double h = t - br[static_cast<std::size_t>(piece - 1)];
      double sum = 0.0, power = 1.0;
      for (int j = 0; j < k; ++j) {
        sum += co[static_cast<std::size_t>((piece - 1) * k + j)] * power;
        power *= h / (j + 1);
      }
      return sum;
    };
    for (const double t : {br.front() - 2.0, br.front() - 0.1}) {
      EXPECT_NEAR(s(t), taylor(1, t), 1e-9 * (1.0 + std::fabs(s(t)))) << "type " << itype << " at " << t;
    }
    for (const double t : {br.back() + 0.1, br.back() + 2.0}) {
      EXPECT_NEAR(s(t), taylor(l, t), 1e-9 * (1.0 + std::fabs(s(t)))) << "type " << itype << " at " << t;
    }
  }
}

TEST_F(SplineTest, CopiesAreIndependentValues) {
  const data d(0, 0);
  const points p(d.x, 0);
  auto original = std::make_unique<spline>(10, d.x, d.y);
  const vector expected = (*original)(p.distinct, 1);
  spline assigned;
  EXPECT_TRUE(assigned.empty());
  assigned = *original;
  const spline copied(*original);
  *original = spline(9, d.x, d.y);  // the original changes ...
  EXPECT_FALSE(same_bits((*original)(p.distinct, 1), expected));
  original.reset();  // ... and goes
  EXPECT_TRUE(same_bits(assigned(p.distinct, 1), expected));
  EXPECT_TRUE(same_bits(copied(p.distinct, 1), expected));
  EXPECT_EQ(copied.method(), 10);
}

TEST_F(SplineTest, FormsGiveTheSplineTheyDescribe) {
  const data d(0, 0);
  const points p(d.x, 0);
  for (const int itype : {2, 7, 14}) {
    const spline fit(itype, d.x, d.y);
    const auto br = fit.breaks(), co = fit.coefficients();
    const spline pieces =
        spline::from_pieces(fit.order(), vector(br.begin(), br.end()), vector(co.begin(), co.end()));
    for (int ider = 0; ider <= 3; ++ider)
      EXPECT_TRUE(same_bits(pieces(p.repeated, ider), fit(p.repeated, ider)));
    if (fit.has_bspline()) {
      const auto kn = fit.knots(), bc = fit.bspline_coefficients();
      const spline bspline =
          spline::from_bspline(fit.order(), vector(kn.begin(), kn.end()), vector(bc.begin(), bc.end()));
      EXPECT_TRUE(bspline.has_bspline());
      for (int ider = 0; ider <= 3; ++ider) {
        EXPECT_TRUE(same_bits(bspline(p.repeated, ider), fit(p.repeated, ider)));
      }
    }
  }
  // A B-spline whose basic interval has no length is the zero spline.
  const spline zero = spline::from_bspline(2, vector{0.0, 1.0, 1.0, 2.0}, vector{3.0, 4.0});
  EXPECT_EQ(N1RTY(1), 0) << output_;
  EXPECT_EQ(zero.pieces(), 0);
  EXPECT_TRUE(same_bits(zero(vector{0.0, 1.0, 2.0}), vector{0.0, 0.0, 0.0}));
}

TEST_F(SplineTest, NanPointsGiveNanAndHighDerivativesVanish) {
  const data d(0, 0);
  const spline s(9, d.x, d.y);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int ider = 0; ider <= 5; ++ider) {
    const vector got = s(vector{nan, 1.0, nan}, ider);
    EXPECT_TRUE(std::isnan(got[0]) && std::isnan(got[2])) << ider;
    if (ider >= 4) {
      EXPECT_EQ(got[1], 0.0);
    }
  }
}

// ---------------------------------------------------------------- errors

struct error_case {
  const char* name;
  std::function<void()> call;
  int type, code;
  const char* routine;
  const char* message;  // a part of it
};

TEST_F(SplineTest, EveryCheckPostsItsError) {
  const data d(0, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  vector x_nan = d.x, y_inf = d.y, x_twice = d.x;
  x_nan[6] = nan;
  y_inf[3] = -inf;
  x_twice[9] = x_twice[2];
  const vector four{0.0, 1.0, 2.0, 3.0}, three{0.0, 1.0, 2.0};
  const spline fitted(6, d.x, d.y);
  vector out(2);
  const error_case cases[] = {
      {"lengths", [&] { spline(6, d.x, three); }, 5, 10, "spline", "there are 40 abscissas and 3 ordinates"},
      {"type", [&] { spline(16, d.x, d.y); }, 5, 3, "spline",
       "ITYPE must be in the range 1,..,15, but ITYPE = 16."},
      {"too few for 9", [&] { spline(9, three, three); }, 5, 7, "spline",
       "must be 4 or more, but NDATA = 3."},
      {"too few for 15", [&] { spline(15, four, four); }, 5, 8, "spline", "must be 5 or more, but NDATA = 4"},
      {"none", [&] { spline(4, vector{}, vector{}); }, 5, 6, "spline", "must be 2 or more, but NDATA = 0"},
      {"nan abscissa", [&] { spline(1, x_nan, d.y); }, 5, 11, "spline", "finite, but XDATA(7) = NaN."},
      {"infinite ordinate", [&] { spline(12, d.x, y_inf); }, 5, 12, "spline",
       "finite, but FDATA(4) = -Infinity."},
      {"equal abscissae", [&] { spline(9, x_twice, d.y); }, 4, 1, "spline", "XDATA(3) = XDATA(10) ="},
      {"cubic pieces: one abscissa", [&] { spline::from_cubic_pieces(vector{1.0}, {}, {}, {}, {}); }, 5, 1,
       "spline::from_cubic_pieces", "At least 2 abscissas X are needed, but 1 are given."},
      {"cubic pieces: lengths", [&] { spline::from_cubic_pieces(four, four, three, vector{1.0}, four); }, 5,
       2, "spline::from_cubic_pieces",
       "C must hold one value for each piece, or for each abscissa, but holds 1"},
      {"cubic pieces: order",
       [&] {
         spline::from_cubic_pieces(vector{0, 2, 1, 3}, four, four, four, four);
       },
       5, 4, "spline::from_cubic_pieces", "strictly increasing, but X(2) = 2.000000000000000D+00 and X(3) ="},
      {"cubic pieces: nan",
       [&] {
         spline::from_cubic_pieces(four, four, four, vector{0, nan, 0, 0}, four);
       },
       5, 12, "spline::from_cubic_pieces", "finite, but C(2) = NaN."},
      {"pieces: order", [&] { spline::from_pieces(0, four, three); }, 5, 2, "spline::from_pieces",
       "ORDER = 0"},
      {"pieces: count", [&] { spline::from_pieces(2, four, three); }, 5, 2, "spline::from_pieces",
       "holds 3 for ORDER = 2 and 3 pieces."},
      {"pieces: equal breaks",
       [&] {
         spline::from_pieces(1, vector{0, 1, 1, 2}, three);
       },
       5, 4, "spline::from_pieces", "BREAK(2) = 1.000000000000000D+00 and BREAK(3) = 1.000000000000000D+00"},
      {"pieces: infinite break",
       [&] {
         spline::from_pieces(1, vector{0, 1, inf}, vector{0, 0});
       },
       5, 11, "spline::from_pieces", "BREAK(3) = Infinity."},
      {"bspline: knots", [&] { spline::from_bspline(2, three, three); }, 5, 2, "spline::from_bspline",
       "NCOEF + KORDER knots, 5, but holds 3."},
      {"bspline: decreasing knots",
       [&] {
         spline::from_bspline(2, vector{0, 0, 2, 1, 3}, three);
       },
       4, 5, "spline::from_bspline", "XKNOT(3)"},
      {"evaluate: empty", [&] { spline().evaluate(three, out); }, 5, 1, "spline::evaluate", "holds no fit"},
      {"evaluate: derivative",
       [&] {
         fitted.evaluate(vector{1.0, 2.0}, out, -1);
       },
       5, 2, "spline::evaluate", "nonnegative, but IDER = -1."},
      {"evaluate: lengths", [&] { fitted.evaluate(three, out); }, 5, 3, "spline::evaluate",
       "3 points and 2 values."},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    error_capture capture;
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), c.type);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.routine(), c.routine);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The evaluation's checks leave the values alone.
  EXPECT_EQ(out, vector(2, 0.0));
}

TEST_F(SplineTest, AllFailingChecksArePostedAndAFailedFitLeavesTheSplineEmpty) {
  // Without a capture, a program stops, as on any library error, once
  // every failing check has printed.
  const vector x{0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  const vector y{0.0, std::numeric_limits<double>::infinity(), 1.0};
  EXPECT_TRUE(as_program([&] { spline(9, x, y); }));
  EXPECT_TRUE(printed("TERMINAL ERROR 7 from spline.")) << output_;
  EXPECT_TRUE(printed("TERMINAL ERROR 11 from spline.")) << output_;
  EXPECT_TRUE(printed("TERMINAL ERROR 12 from spline.")) << output_;

  // A fatal error of the fitting routine, called below a context of the
  // caller's, returns and leaves the spline empty. Ten abscissae 1e-12
  // apart and one at 1: the least-squares system of order 4 is rank
  // deficient to working precision.
  vector xs, ys;
  for (int i = 0; i < 10; ++i) xs.push_back(1e-12 * i);
  xs.push_back(1.0);
  for (const double t : xs) ys.push_back(std::sin(t));
  std::unique_ptr<spline> s;
  const auto r = below_caller([&] { s = std::make_unique<spline>(12, xs, ys); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 8);
  EXPECT_TRUE(printed("The least-squares system is rank deficient")) << output_;
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
  EXPECT_TRUE(as_program([&] { (*s)(0.5); }));
  EXPECT_TRUE(printed("TERMINAL ERROR 1 from spline::evaluate.  The spline holds no fit")) << output_;
}

TEST_F(SplineTest, ACancelledEvaluationEndsWithTheCancellationError) {
  const data d(0, 0);
  const spline s(9, d.x, d.y);
  const vector many(200000, 1.5);
  vector out(many.size());
  cancel_hook hook([](void*) { return true; }, nullptr);
  error_capture capture;
  try {
    s.evaluate(many, out);
    ADD_FAILURE() << "not cancelled";
  } catch (const library_error& e) {
    EXPECT_EQ(e.type(), 4);
    EXPECT_EQ(e.code(), kCancelled);
    EXPECT_EQ(e.routine(), "spline::evaluate");
  }
}

}  // namespace
}  // namespace splinelib
