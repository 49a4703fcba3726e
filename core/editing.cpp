// Fortran-style editing of numbers: Iw and 1PEw.d (also with the letter D).
//
// 1PEw.d writes one nonzero digit before the point (0 for zero), d digits
// after it, the exponent letter and a signed two-digit exponent; when the
// exponent needs three digits the letter is dropped. The decimal digits are
// those of the exact binary value rounded to nearest, ties to even, which is
// what the C library's %e conversion produces, including the carry of a
// rounded-up mantissa into the exponent (9.96E+99 in 1PE9.1 is 1.0+100).
// A field too narrow for the result is filled with asterisks.
#include "core/editing.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace core {

namespace {

std::string right_aligned(const std::string& text, int w) {
  if (w <= 0) return std::string();
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Infinity and NaN as the Fortran run time writes them: "Infinity" with its
// sign when it fits, otherwise "Inf"; NaN without a sign.
std::string edit_non_finite(double value, int w) {
  if (std::isnan(value)) return right_aligned("NaN", w);
  const bool negative = value < 0;
  std::string word = negative ? "-Infinity" : "Infinity";
  if (static_cast<int>(word.size()) > w) word = negative ? "-Inf" : "Inf";
  return right_aligned(word, w);
}

}  // namespace

std::string edit_i(long long value, int w) { return right_aligned(std::to_string(value), w); }

std::string edit_e(double value, int w, int d, char letter) {
  if (!std::isfinite(value)) return edit_non_finite(value, w);
  if (d < 0) d = 0;
  // The shortest result, a positive value with a two-digit exponent, is
  // d + 6 characters; a narrower field can only be asterisks.
  if (w < 1) return std::string();
  if (d > w - 6) return std::string(static_cast<std::size_t>(w), '*');
  // %e gives "-d.ddddde+XX" with at least two exponent digits, correctly
  // rounded; the sign of a negative zero is kept.
  std::string text(static_cast<std::size_t>(d) + 16, '\0');
  const int length = std::snprintf(text.data(), text.size(), "%.*e", d, value);
  text.resize(static_cast<std::size_t>(length));
  const std::size_t epos = text.find('e');
  std::string mantissa = text.substr(0, epos);
  if (d == 0) mantissa += '.';
  const int exponent = std::atoi(text.c_str() + epos + 1);
  const int magnitude = std::abs(exponent);
  const char sign = exponent < 0 ? '-' : '+';
  std::string exponent_text;
  if (magnitude <= 99) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%c%c%02d", letter, sign, magnitude);
    exponent_text = digits;
  } else {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%c%03d", sign, magnitude);
    exponent_text = digits;
  }
  return right_aligned(mantissa + exponent_text, w);
}

}  // namespace core
