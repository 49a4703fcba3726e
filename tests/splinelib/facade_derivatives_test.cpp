// Several derivative orders of one facade fit (DSPLEZ_derivatives) held
// against the calls of DSPLEZ they stand for, one after the other: values
// bit for bit, every printed line, the stops, and the error state the
// calls leave, at the program's level, below a caller's context and under
// an error capture; on ordinary data of every type, on data whose fit
// warns (an ill-conditioned collocation system), on data fitted on scaled
// copies, and on every kind of error a call can end with.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/facade_detail.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;
using testing_support::program_stopped;

struct problem {
  std::string name;
  std::vector<double> x, f;
  int itype;
  std::vector<int> ider;
  std::vector<double> xvec;
  int n = -1;  // N passed when not -1 (the length of xvec otherwise)
};

// What a run of the calls gives: the values (99 where untouched), the
// printed output, whether it stopped, and the error state left.
struct result {
  std::vector<std::vector<double>> values;
  std::string output;
  bool stopped = false;
  int type0 = 0, code0 = 0, type1 = 0, code1 = 0;
  // Below the caller's context: its type and code, and those of the call
  // returned from last, before it closes.
  int caller_type = 0, caller_code = 0, called_type = 0, called_code = 0;
  // Under a capture: the warnings kept and the error thrown.
  std::vector<std::string> warnings;
  std::string thrown;

  bool operator==(const result&) const = default;
};

std::string bits(const std::vector<std::vector<double>>& values) {
  std::string text;
  for (const auto& v : values) {
    for (const double d : v) text += std::to_string(std::bit_cast<std::uint64_t>(d)) + " ";
    text += "\n";
  }
  return text;
}

class FacadeDerivativesTest : public LibraryTest {
 protected:
  enum way { separate_calls, one_fit };
  enum where { at_program, below_caller_context, under_capture };

  void run_calls(const problem& p, way w, std::vector<std::vector<double>>& values) {
    const int ndata = static_cast<int>(p.x.size());
    const int n = p.n >= 0 ? p.n : static_cast<int>(p.xvec.size());
    const int ncall = static_cast<int>(p.ider.size());
    if (w == separate_calls) {
      for (int c = 0; c < ncall; ++c) {
        DSPLEZ(ndata, p.x.data(), p.f.data(), p.itype, p.ider[c], n, p.xvec.data(), values[c].data());
      }
    } else {
      std::vector<double*> out;
      for (auto& v : values) out.push_back(v.data());
      detail::DSPLEZ_derivatives(ndata, p.x.data(), p.f.data(), p.itype, ncall, p.ider.data(), n,
                                 p.xvec.data(), out.data());
    }
  }

  result run(const problem& p, way w, where at) {
    detail::reset_error_state();
    output_.clear();
    result r;
    r.values.assign(p.ider.size(), std::vector<double>(p.xvec.size(), 99.0));
    try {
      if (at == under_capture) {
        error_capture capture;
        try {
          run_calls(p, w, r.values);
        } catch (const library_error& e) {
          r.thrown =
              std::to_string(e.type()) + " " + std::to_string(e.code()) + " " + e.routine() + ": " + e.what();
        }
        for (const auto& warning : capture.warnings()) {
          r.warnings.push_back(std::to_string(warning.code()) + " " + warning.routine() + ": " +
                               warning.what());
        }
      } else if (at == below_caller_context) {
        E1PSH("TEST");
        run_calls(p, w, r.values);
        r.caller_type = N1RTY(0);
        r.caller_code = N1RCD(0);
        r.called_type = N1RTY(1);
        r.called_code = N1RCD(1);
        E1POP("TEST");  // prints the message still pending, under TEST
      } else {
        run_calls(p, w, r.values);
      }
      r.type0 = N1RTY(0);
      r.code0 = N1RCD(0);
      r.type1 = N1RTY(1);
      r.code1 = N1RCD(1);
    } catch (const program_stopped&) {
      r.stopped = true;
    }
    r.output = output_;
    return r;
  }

  // Both ways at every place agree; returns the separate calls' result at
  // the program's level.
  result expect_same(const problem& p) {
    result at_top;
    for (const where at : {at_program, below_caller_context, under_capture}) {
      const result a = run(p, separate_calls, at);
      const result b = run(p, one_fit, at);
      EXPECT_EQ(bits(a.values), bits(b.values)) << p.name << ", place " << at;
      EXPECT_EQ(a.output, b.output) << p.name << ", place " << at;
      EXPECT_EQ(a.stopped, b.stopped) << p.name << ", place " << at;
      EXPECT_EQ(a.type0, b.type0) << p.name << ", place " << at;
      EXPECT_EQ(a.code0, b.code0) << p.name << ", place " << at;
      EXPECT_EQ(a.type1, b.type1) << p.name << ", place " << at;
      EXPECT_EQ(a.code1, b.code1) << p.name << ", place " << at;
      EXPECT_EQ(a.caller_type, b.caller_type) << p.name << ", place " << at;
      EXPECT_EQ(a.caller_code, b.caller_code) << p.name << ", place " << at;
      EXPECT_EQ(a.called_type, b.called_type) << p.name << ", place " << at;
      EXPECT_EQ(a.called_code, b.called_code) << p.name << ", place " << at;
      EXPECT_EQ(a.warnings, b.warnings) << p.name << ", place " << at;
      EXPECT_EQ(a.thrown, b.thrown) << p.name << ", place " << at;
      if (at == at_program) at_top = a;
    }
    return at_top;
  }
};

std::vector<double> grid(int n, double first, double last) {
  std::vector<double> g(n);
  for (int i = 0; i < n; ++i) g[i] = first + (last - first) * i / std::max(1, n - 1);
  return g;
}

TEST_F(FacadeDerivativesTest, OrdinaryDataOfEveryTypeGiveTheCallsValuesBitForBit) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int itype = 1; itype <= 15; ++itype) {
    for (int trial = 0; trial < 4; ++trial) {
      problem p;
      p.name = "ITYPE " + std::to_string(itype) + ", trial " + std::to_string(trial);
      const int ndata = 8 + static_cast<int>(rng() % 300);
      for (int i = 0; i < ndata; ++i) {
        p.x.push_back(i + 0.6 * unit(rng));
        p.f.push_back(std::sin(0.1 * p.x.back()) + 0.05 * unit(rng));
      }
      if (trial % 2 == 1) std::shuffle(p.x.begin(), p.x.end(), rng);
      p.itype = itype;
      p.ider = trial < 2 ? std::vector<int>{0, 1} : std::vector<int>{2, 0, 3, 1};
      p.xvec = grid(1 + static_cast<int>(rng() % 500), -2.0, ndata + 1.0);
      if (trial >= 2) std::shuffle(p.xvec.begin(), p.xvec.end(), rng);
      const result r = expect_same(p);
      EXPECT_EQ(r.output, "") << p.name;
      EXPECT_NE(r.values.back()[0], 99.0) << p.name;
    }
  }
}

TEST_F(FacadeDerivativesTest, WarningsOfTheFitArePrintedForEachCall) {
  // Two abscissae 1e-30 apart make the collocation matrix of every
  // not-a-knot order above 2 ill-conditioned: the band solver's warning,
  // printed when each call returns, and the run goes on.
  for (int itype = 5; itype <= 8; ++itype) {
    problem p;
    p.name = "ITYPE " + std::to_string(itype);
    p.x = {0, 1e-30, 1, 2, 3, 4, 5};
    p.f = {0, 1e-310, 0, 1, 0, 1, 0};
    p.itype = itype;
    p.ider = {0, 1};
    p.xvec = grid(5, 0.0, 5.0);
    const result r = expect_same(p);
    const std::string warning = " *** WARNING  ERROR 1 from DSPLEZ.  The matrix is too ill-conditioned.";
    const std::size_t first = r.output.find(warning);
    ASSERT_NE(first, std::string::npos) << p.name << "\n" << r.output;
    EXPECT_EQ(r.output, r.output.substr(0, r.output.size() / 2) + r.output.substr(0, r.output.size() / 2))
        << p.name;
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.type0, 3) << p.name;

    // A warning of the first call, then a call that is refused.
    p.ider = {0, -1, 1};
    const result refused = expect_same(p);
    EXPECT_TRUE(refused.stopped);
    EXPECT_NE(refused.output.find(warning), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("TERMINAL ERROR 2 from DSPLEZ"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.values[2], std::vector<double>(5, 99.0));
  }
}

TEST_F(FacadeDerivativesTest, DataFittedOnScaledCopiesGiveTheCallsValues) {
  // Abscissae and ordinates of extreme magnitude, and evaluation points that
  // limit the abscissae's scaling.
  for (int itype = 1; itype <= 15; ++itype) {
    for (const double sx : {1e-300, 1e280, 1.0}) {
      for (const double sf : {1e-290, 1e300, 1.0}) {
        if (sx == 1.0 && sf == 1.0) continue;
        problem p;
        p.name =
            "ITYPE " + std::to_string(itype) + ", scales " + std::to_string(sx) + " " + std::to_string(sf);
        for (int i = 0; i < 20; ++i) {
          p.x.push_back(sx * (i + 0.3 * std::sin(7.0 * i)));
          p.f.push_back(sf * std::cos(0.4 * i));
        }
        p.itype = itype;
        p.ider = {0, 1, 2};
        p.xvec = grid(11, 0.0, 19.0 * sx);
        if (sx == 1e-300) p.xvec.push_back(1e-310);  // a point that would not stay normal
        expect_same(p);
      }
    }
  }
}

TEST_F(FacadeDerivativesTest, ErrorsStopInTheCallThatPostsThem) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6}, f = {1, 0, 2, 1, 3, 0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<problem> cases = {
      {"too few points", {0, 1, 2}, {1, 2, 3}, 9, {0, 1}, {0.5}},
      {"ITYPE 0", x, f, 0, {0, 1}, {0.5}},
      {"no points", x, f, 9, {0, 1}, {}, 0},
      {"first derivative order negative", x, f, 6, {-1, 0}, {0.5}},
      {"second derivative order negative", x, f, 9, {0, -1}, {0.5, 1.5}},
      {"second derivative order negative, B-spline", x, f, 7, {0, -2, 1}, {0.5, 1.5}},
      {"equal abscissae", {0, 1, 2, 1, 4, 5}, f, 9, {0, 1}, {0.5}},
      {"equal abscissae, B-spline", {0, 1, 2, 1, 4, 5}, f, 5, {0, 1}, {0.5}},
      {"equal evaluation points", x, f, 8, {0, 1}, {0.5, 2.5, 0.5}},
      {"abscissa not a number", {0, 1, nan, 3, 4}, f, 9, {0, 1}, {0.5}},
      {"ordinate infinite", x, {1, 2, 3, std::numeric_limits<double>::infinity(), 4, 5, 6}, 6, {0, 1}, {0.5}},
      {"evaluation point not a number", x, f, 9, {1, 0}, {0.5, nan}},
      {"type without a kept evaluation", x, f, 2, {0, -1}, {0.5}},
  };
  for (problem& p : cases) {
    if (p.f.size() != p.x.size()) p.f.resize(p.x.size(), 1.0);
    const result r = expect_same(p);
    EXPECT_TRUE(r.stopped) << p.name;
    EXPECT_NE(r.output, "") << p.name;
  }
}

}  // namespace
}  // namespace splinelib
