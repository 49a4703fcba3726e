// The four programs on 100,000 points, far beyond the sizes they once
// refused (32,800 values, 20,000 pairs, 1,500 points and grid points): each
// runs its whole dialogue headless on a file the test writes, and its result
// files must equal, line for line, what the routines it is built on give on
// the same data (written with 17 significant digits, so the program reads
// exactly the doubles the reference uses).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "programs/spectral/spectral_filter.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"
#include "splinelib/facade.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPoints = 100000;

// A fresh working directory, removed afterwards.
struct scratch {
  fs::path dir;
  explicit scratch(const std::string& tag = "") {
    dir = fs::temp_directory_path() / ("scale_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~scratch() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the program headless in the directory with the replies on stdin;
  // returns its exit status.
  int run(const char* program, const std::string& replies) const {
    write("replies", replies);
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + program +
                                "' <replies >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::string g17(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Noisy samples of a sine at kPoints abscissae, increasing, unevenly spaced.
void noisy_sine(std::vector<double>& x, std::vector<double>& y) {
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  std::normal_distribution<double> noise(0.0, 0.12);
  x.resize(kPoints);
  y.resize(kPoints);
  const double step = 6.283185307179586 / kPoints;
  for (int i = 0; i < kPoints; ++i) {
    x[i] = (i + jitter(random)) * step;
    y[i] = std::sin(x[i]) + noise(random);
  }
}

std::string pairs_file(const std::vector<double>& x, const std::vector<double>& y) {
  std::string text;
  for (std::size_t i = 0; i < x.size(); ++i) text += g17(x[i]) + ' ' + g17(y[i]) + '\n';
  return text;
}

// Lines of one blank and the columns edited in 1PEw.d.
std::string table(std::initializer_list<const std::vector<double>*> columns, int w, int d) {
  std::string text;
  const std::size_t n = (*columns.begin())->size();
  for (std::size_t i = 0; i < n; ++i) {
    text += ' ';
    for (const auto* c : columns) text += console::edit_e((*c)[i], w, d);
    text += '\n';
  }
  return text;
}

// Counts the lines of text.
std::size_t lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(ProgramsAtScale, VelmorSmoothsAsTheSpectralFilterDoes) {
  scratch s;
  std::vector<double> x, y;
  noisy_sine(x, y);
  std::string text;
  for (double v : y) text += g17(v) + '\n';
  s.write("series.dat", text);
  const int cut = 900;
  ASSERT_EQ(s.run(VELMOR, "series.dat\n\n\nyes\n\n\nyes\n1\n" + std::to_string(cut) + "\n\n\nno\nout.dat\n"),
            0)
      << s.read("stderr.txt");
  EXPECT_NE(s.read("stdout.txt").find(" N= 100000\n"), std::string::npos);

  using cplx = std::complex<double>;
  const int n = kPoints;
  std::vector<double> t(n), rotated(n), modulus(n), value(n);
  std::vector<cplx> spectrum(n), filtered(n), restored(n);
  for (int i = 0; i < n; ++i) t[i] = i + 1;
  const double slope = spectral::rotate_series(true, n, t.data(), y.data(), rotated.data());
  spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus.data());
  spectral::filter_spectrum(n, n / 2, 1, cut, spectrum.data(), filtered.data());
  spectral::transform_backward(n, filtered.data(), restored.data());
  for (int i = 1; i <= n; ++i)
    value[i - 1] = spectral::result_value(i, true, t.data(), y.data(), slope, restored.data());
  EXPECT_TRUE(s.read("out.dat") == table({&value}, 17, 9))
      << "the result file differs from the filter's values";
}

TEST(ProgramsAtScale, OstrandSmoothsAndResamplesAsSmooAndSplintDo) {
  scratch s;
  std::vector<double> x, y;
  noisy_sine(x, y);
  s.write("pairs.dat", pairs_file(x, y));
  const double sigma = 0.12;
  const int m = 9999;
  ASSERT_EQ(s.run(OSTRAND, "pairs.dat\n0.12\n\n\nno\n" + std::to_string(m) + "\ngrid.dat\n"), 0)
      << s.read("stderr.txt");

  const int n = kPoints;
  std::vector<double> dy(n, sigma), A(n), B(n), C(n), D(n);
  std::vector<double> R(n + 2), R1(n + 2), R2(n + 2), T(n + 2), T1(n + 2), U(n + 2), V(n + 2);
  int ier = 0;
  splinesmooth::SMOO(n, x.data(), y.data(), dy.data(), n, A.data(), B.data(), C.data(), D.data(), R.data(),
                     R1.data(), R2.data(), T.data(), T1.data(), U.data(), V.data(), ier);
  ASSERT_EQ(ier, 1);
  R.resize(n);
  R1.resize(n);
  EXPECT_TRUE(s.read("res1") == table({&x, &y, &R, &R1}, 13, 5)) << "res1 differs from SMOO's results";

  std::vector<double> xx(m), yy(m), yp(m), ypp(m);
  const double step = (x[n - 1] - x[0]) / (m - 1);
  for (int i = 1; i < m; ++i) xx[i - 1] = (i - 1) * step + x[0];
  xx[m - 1] = x[n - 1];
  splinesmooth::SPLINT(x.data(), R.data(), R2.data(), n, xx.data(), yy.data(), yp.data(), ypp.data(), m, ier);
  ASSERT_EQ(ier, 1);
  EXPECT_TRUE(s.read("grid.dat") == table({&xx, &yy, &yp, &ypp}, 13, 5))
      << "the approximated function differs from SPLINT's values";
}

// The numbers of a result file, line by line.
std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    for (std::string_view item : console::split_items(line)) {
      double v = 0;
      EXPECT_TRUE(console::parse_real(item, v)) << item;
      row.push_back(v);
    }
    rows.push_back(row);
  }
  return rows;
}

// ostrand on series of extreme magnitude gives the result of the same
// series at ordinary magnitude, scaled: abscissae times 2^ax, ordinates and
// deviation times 2^ay, so values times 2^ay and slopes 2^(ay - ax) (both
// runs written to six digits). A deviation far beyond the ordinates gives
// the least-squares line. The grid has the two ends, where the second
// derivatives of a natural spline vanish.
TEST(ProgramsAtScale, OstrandSmoothsSeriesOfExtremeMagnitudeAsTheirOrdinaryCopies) {
  struct row {
    const char* name;
    int ax, ay;    // the extreme series is the ordinary one times 2^ax, 2^ay
    double sigma;  // of the ordinary series
  };
  const row rows[] = {
      {"ordinates near 1e300, deviation a fiftieth of them", 0, 996, 0.02},
      {"ordinates near 1e300, deviation 1", 0, 996, std::ldexp(1.0, -996)},
      {"ordinates near 1e300, deviation 0.05", 0, 996, std::ldexp(0.05, -996)},
      {"abscissae 1e-300 apart", -997, 0, 0.1},
      {"both extreme", 600, -300, 0.1},
      {"deviation 1e300 on ordinary ordinates", 0, 0, 1e300},
  };
  const int n = 200;
  std::mt19937_64 random(3);
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = (i + 0.3 * static_cast<double>(random() >> 11) * 0x1p-53) / n;
    y[i] = std::sin(6 * x[i]) + 0.05 * std::cos(37.0 * i);
  }
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    std::vector<double> xe(n), ye(n);
    for (int i = 0; i < n; ++i) {
      xe[i] = std::ldexp(x[i], c.ax);
      ye[i] = std::ldexp(y[i], c.ay);
    }
    scratch ordinary("_ordinary"), extreme("_extreme");
    ordinary.write("pairs.dat", pairs_file(x, y));
    extreme.write("pairs.dat", pairs_file(xe, ye));
    ASSERT_EQ(ordinary.run(OSTRAND, "pairs.dat\n" + g17(c.sigma) + "\n\n\nno\n2\ngrid.dat\n"), 0);
    ASSERT_EQ(
        extreme.run(OSTRAND, "pairs.dat\n" + g17(std::ldexp(c.sigma, c.ay)) + "\n\n\nno\n2\ngrid.dat\n"), 0)
        << extreme.read("stderr.txt");
    EXPECT_EQ(extreme.read("stderr.txt"), "");
    for (const char* file : {"res1", "grid.dat"}) {
      const auto a = numbers(ordinary.read(file)), b = numbers(extreme.read(file));
      ASSERT_EQ(a.size(), b.size()) << file;
      // res1: x, y, value, slope; the grid: x, value, slope, second derivative.
      const bool grid = std::string(file) == "grid.dat";
      const int scale[4] = {c.ax, grid ? c.ay : c.ay, grid ? c.ay - c.ax : c.ay,
                            grid ? c.ay - 2 * c.ax : c.ay - c.ax};
      for (std::size_t i = 0; i < a.size(); ++i)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(std::ldexp(b[i][j], -scale[j]), a[i][j], 1e-5 * std::fabs(a[i][j]) + 1e-300)
              << file << " line " << i + 1 << " column " << j + 1;
    }
    if (c.sigma > 1e100) {
      // The least-squares line, by the normal equations in long double.
      long double sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += static_cast<long double>(x[i]) * x[i];
        sxy += static_cast<long double>(x[i]) * y[i];
      }
      const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), intercept = (sy - slope * sx) / n;
      const auto r = numbers(extreme.read("res1"));
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(r[i][2], static_cast<double>(intercept + slope * x[i]), 1e-5);
        EXPECT_NEAR(r[i][3], static_cast<double>(slope), 1e-5);
      }
    }
  }
}

// pellick (cross-validated spline, type 9) and danthe (cubic not-a-knot,
// type 6, whose grid has one point more than the steps entered), each on a
// grid of 2,500 points: the file must hold the library's values and slopes.
TEST(ProgramsAtScale, PellickAndDantheWriteTheLibrarysValues) {
  std::vector<double> x, y;
  noisy_sine(x, y);
  struct row {
    const char* program;
    std::string replies;
    int itype, grid;
  };
  for (const row& c : {row{PELLICK, "pairs.dat\n2500\nout.dat\n", 9, 2500},
                       row{DANTHE, "pairs.dat\n3\n2499\nout.dat\n", 6, 2500}}) {
    SCOPED_TRACE(c.program);
    scratch s;
    s.write("pairs.dat", pairs_file(x, y));
    ASSERT_EQ(s.run(c.program, c.replies), 0) << s.read("stdout.txt") << s.read("stderr.txt");
    EXPECT_NE(s.read("stdout.txt").find(" NDATA=       100000\n"), std::string::npos);

    std::vector<double> grid(c.grid), value(c.grid), slope(c.grid);
    const double h = std::fabs((x.back() - x.front()) / (c.grid - 1));
    for (int i = 1; i <= c.grid; ++i) grid[i - 1] = (i - 1) * h + x.front();
    splinelib::DSPLEZ(kPoints, x.data(), y.data(), c.itype, 0, c.grid, grid.data(), value.data());
    splinelib::DSPLEZ(kPoints, x.data(), y.data(), c.itype, 1, c.grid, grid.data(), slope.data());
    const std::string out = s.read("out.dat");
    EXPECT_EQ(lines(out), static_cast<std::size_t>(c.grid));
    EXPECT_TRUE(out == table({&grid, &value, &slope}, 15, 7))
        << "the result file differs from DSPLEZ's values";
  }
}

}  // namespace
