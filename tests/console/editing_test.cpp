#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "fortran_edits.inc"

namespace {

TEST(Editing, MatchesFortranRunTimeForEveryReferenceValue) {
  for (const auto& row : kFortranEdits) {
    const double value = std::bit_cast<double>(row.bits);
    EXPECT_EQ(console::edit_e(value, row.w, row.d, row.letter), row.expected)
        << "value " << std::hexfloat << value << " (%.17g " << std::defaultfloat;
  }
}

TEST(Editing, ResultFilesAndTickLabelForms) {
  // Forms quoted for the result files and the plot labels.
  EXPECT_EQ(console::edit_e(12.5, 17, 9), "  1.250000000E+01");
  EXPECT_EQ(console::edit_e(1.5, 15, 7), "  1.5000000E+00");
  EXPECT_EQ(console::edit_e(-0.125, 13, 5), " -1.25000E-01");
  EXPECT_EQ(console::edit_e(1234.5, 9, 1), "  1.2E+03");
  EXPECT_EQ(console::edit_e(-0.05, 9, 1), " -5.0E-02");
  EXPECT_EQ(console::edit_e(1234.5, 8, 1) + " ", " 1.2E+03 ");
}

// The editing as the C library's %e conversion does it, the way the suite
// edited numbers before std::to_chars: the reference for the randomized
// comparison below (a buffer of the request's size, so any d is safe).
std::string edit_e_through_printf(double value, int w, int d, char letter) {
  auto aligned = [w](const std::string& text) {
    if (w <= 0) return std::string();
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
  };
  if (std::isnan(value)) return aligned("NaN");
  if (std::isinf(value)) {
    const bool negative = value < 0;
    std::string word = negative ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) > w) word = negative ? "-Inf" : "Inf";
    return aligned(word);
  }
  if (d < 0) d = 0;
  std::string text(static_cast<std::size_t>(d) + 16, '\0');
  text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.*e", d, value)));
  const std::size_t epos = text.find('e');
  std::string mantissa = text.substr(0, epos);
  if (d == 0) mantissa += '.';
  const int exponent = std::atoi(text.c_str() + epos + 1);
  const int magnitude = std::abs(exponent);
  char digits[24];
  if (magnitude <= 99) {
    std::snprintf(digits, sizeof digits, "%c%c%02d", letter, exponent < 0 ? '-' : '+', magnitude);
  } else {
    std::snprintf(digits, sizeof digits, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  }
  return aligned(mantissa + digits);
}

// Values that stress the rounding: random bit patterns over every binade
// (subnormals included), decimal ties and near-ties, mantissas of nines that
// carry into the exponent, the extremes and the signed zeros.
std::vector<double> editing_stress_values() {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                9.96e99,
                                -9.96e99,
                                9.5e-100,
                                1e100,
                                1e-100,
                                0.125,
                                2.5,
                                0.5,
                                1e22,
                                1e23};
  std::mt19937_64 random(20240512);
  for (int i = 0; i < 4000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  std::uniform_int_distribution<int> exponent(-320, 308), digits(1, 17);
  for (int i = 0; i < 4000; ++i) {
    // A short decimal, often exactly halfway at some number of digits (k + 0.5
    // scaled by a power of two is exact), or a run of nines.
    const int e = exponent(random);
    const double k = static_cast<double>(random() % 100000);
    values.push_back(std::ldexp(k + 0.5, e % 60));
    values.push_back((k + 0.5) * std::pow(10.0, e));
    values.push_back((1.0 - std::pow(10.0, -digits(random))) * std::pow(10.0, e));
  }
  // Moderate magnitudes, where the digits come from integer arithmetic on
  // the mantissa: over the decades, at powers of ten and just either side,
  // and exact decimal ties at 6, 8 and 10 significant digits.
  std::uniform_real_distribution<double> decade(-24.0, 19.0);
  for (int i = 0; i < 4000; ++i) {
    const double v = std::pow(10.0, decade(random));
    values.push_back(i % 2 == 0 ? v : -v);
  }
  for (int e = -24; e <= 19; ++e) {
    const double v = std::pow(10.0, e);
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 2 * v));
  }
  for (double tie :
       {1234565.0, 1234575.0, 999999.5, 12345675.0, 123456785.0, 99999995.0, 0.1234565, 2.5e-7}) {
    values.push_back(tie);
    values.push_back(tie / 1024);
    values.push_back(-tie * 1024);
  }
  return values;
}

TEST(Editing, SameTextAsThePrintfEditingForRandomValuesAndFields) {
  const std::vector<double> values = editing_stress_values();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> digits(0, 24), margin(-3, 12);
  std::size_t compared = 0;
  for (double v : values) {
    // Two random (w, d) fields per value, from too narrow to roomy.
    for (int k = 0; k < 2; ++k) {
      const int d = digits(random);
      const int w = std::max(0, d + 6 + margin(random));
      const char letter = k == 0 ? 'E' : 'D';
      ASSERT_EQ(console::edit_e(v, w, d, letter), edit_e_through_printf(v, w, d, letter))
          << "value " << std::hexfloat << v << std::defaultfloat << " w " << w << " d " << d;
      ++compared;
    }
  }
  // Long requests: up to the 767 significant digits of the exact value of a
  // subnormal, and beyond it, where the digits are zeros.
  for (int d : {40, 59, 60, 61, 100, 300, 766, 767, 800}) {
    for (std::size_t i = 0; i < values.size(); i += 97) {
      ASSERT_EQ(console::edit_e(values[i], d + 12, d), edit_e_through_printf(values[i], d + 12, d, 'E'))
          << "value " << std::hexfloat << values[i] << std::defaultfloat << " d " << d;
    }
  }
  EXPECT_GT(compared, 20000u);
}

TEST(Editing, AppendWritesTheSameFieldAfterWhatIsThere) {
  for (double v : {12.5, -0.0, 1e-300, 9.96e99, std::numeric_limits<double>::infinity()}) {
    for (int w : {0, 5, 9, 17}) {
      std::string text = "x";
      console::append_e(text, v, w, 3, 'D');
      EXPECT_EQ(text.substr(1), console::edit_e(v, w, 3, 'D'));
      EXPECT_EQ(text[0], 'x');
    }
  }
  std::string text = "N=";
  console::append_i(text, -42, 6);
  console::append_i(text, 1234567, 6);
  console::append_i(text, 7, 0);
  EXPECT_EQ(text, "N=   -42******");
}

TEST(Editing, ManyDigitsAndNarrowFields) {
  // Printed by gfortran 12 with 1PE80.61: more digits than any fixed buffer
  // of the editing holds, and the exact binary value of 0.1.
  EXPECT_EQ(console::edit_e(1.0, 80, 61),
            "             1.0000000000000000000000000000000000000000000000000000000000000E+00");
  EXPECT_EQ(console::edit_e(0.1, 80, 61),
            "             1.0000000000000000555111512312578270211815834045410156250000000E-01");
  // Fields too narrow for d digits are asterisks (1PE10.5 of 1, 1PE11.5 of -1),
  // also when d is far beyond the width.
  EXPECT_EQ(console::edit_e(1.0, 10, 5), "**********");
  EXPECT_EQ(console::edit_e(-1.0, 11, 5), "***********");
  EXPECT_EQ(console::edit_e(1.0, 10, 100000000), "**********");
}

TEST(Editing, IntegersRightAligned) {
  EXPECT_EQ(console::edit_i(512, 6), "   512");
  EXPECT_EQ(console::edit_i(-42, 12), "         -42");
  EXPECT_EQ(console::edit_i(1234567, 6), "******");
}

}  // namespace
