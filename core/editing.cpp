// Fortran-style editing of numbers: Iw and 1PEw.d (also with the letter D).
//
// 1PEw.d writes one nonzero digit before the point (0 for zero), d digits
// after it, the exponent letter and a signed two-digit exponent; when the
// exponent needs three digits the letter is dropped. The decimal digits are
// those of the exact binary value rounded to nearest, ties to even, including
// the carry of a rounded-up mantissa into the exponent (9.96E+99 in 1PE9.1 is
// 1.0+100). std::to_chars gives exactly those digits, without the C library's
// formatted-output machinery, in well under half its time.
// A field too narrow for the result is filled with asterisks.
#include "core/editing.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace core {

namespace {

void append_aligned(std::string& out, std::string_view text, int w) {
  if (w <= 0) return;
  const auto width = static_cast<std::size_t>(w);
  if (text.size() > width) {
    out.append(width, '*');
    return;
  }
  out.append(width - text.size(), ' ');
  out.append(text);
}

// Infinity and NaN as the Fortran run time writes them: "Infinity" with its
// sign when it fits, otherwise "Inf"; NaN without a sign.
void append_non_finite(std::string& out, double value, int w) {
  if (std::isnan(value)) return append_aligned(out, "NaN", w);
  const bool negative = value < 0;
  std::string_view word = negative ? "-Infinity" : "Infinity";
  if (static_cast<int>(word.size()) > w) word = negative ? "-Inf" : "Inf";
  append_aligned(out, word, w);
}

}  // namespace

void append_i(std::string& out, long long value, int w) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append_aligned(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), w);
}

void append_e(std::string& out, double value, int w, int d, char letter) {
  if (!std::isfinite(value)) return append_non_finite(out, value, w);
  if (w <= 0) return;
  if (d < 0) d = 0;
  const auto width = static_cast<std::size_t>(w);
  // The field is a sign for negative values (and negative zero), a digit, the
  // point, d digits and four characters of exponent, whatever the exponent.
  const std::size_t length = (std::signbit(value) ? 1 : 0) + static_cast<std::size_t>(d) + 6;
  if (length > width) {
    out.append(width, '*');
    return;
  }
  // std::to_chars writes "-d.dddde+XX" (at least two exponent digits, no
  // point when d is 0) right-aligned in place, one character to spare; the
  // exponent is then put in its Fortran form.
  const std::size_t start = out.size();
  out.resize(start + width + 1, ' ');
  char* const field = out.data() + start;
  char* const last =
      std::to_chars(field + (width - length), field + width + 1, value, std::chars_format::scientific, d).ptr;
  const bool three_digits = last[-4] != 'e';
  char* const e = last - (three_digits ? 5 : 4);
  if (three_digits) {
    // The letter gives way to the third digit; with d = 0 the point takes
    // its place, otherwise the sign and digits move back one place.
    if (d == 0) {
      *e = '.';
    } else {
      std::memmove(e, e + 1, 4);
    }
  } else if (d == 0) {
    // "5e+00" becomes "5.E+00": the point goes in before the letter.
    std::memmove(e + 2, e + 1, 3);
    e[0] = '.';
    e[1] = letter;
  } else {
    *e = letter;
  }
  out.resize(start + width);
}

std::string edit_i(long long value, int w) {
  std::string text;
  append_i(text, value, w);
  return text;
}

std::string edit_e(double value, int w, int d, char letter) {
  std::string text;
  append_e(text, value, w, d, letter);
  return text;
}

}  // namespace core
