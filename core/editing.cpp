// Fortran-style editing of numbers: Iw and 1PEw.d (also with the letter D).
//
// 1PEw.d writes one nonzero digit before the point (0 for zero), d digits
// after it, the exponent letter and a signed two-digit exponent; when the
// exponent needs three digits the letter is dropped. The decimal digits are
// those of the exact binary value rounded to nearest, ties to even, including
// the carry of a rounded-up mantissa into the exponent (9.96E+99 in 1PE9.1 is
// 1.0+100). std::to_chars gives exactly those digits, without the C library's
// formatted-output machinery, in about a tenth of its time.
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
  // The shortest result, a positive value with a two-digit exponent, is
  // d + 6 characters; a narrower field can only be asterisks.
  if (d > w - 6) {
    out.append(width, '*');
    return;
  }
  // Scientific form "-d.dddde+XX", at least two exponent digits, the sign of
  // a negative zero kept; at most d + 8 characters. The field is put together
  // in a buffer and appended at once; long requests (many digits of a
  // subnormal's exact value) get buffers of their size.
  const std::size_t longest = static_cast<std::size_t>(d) + 8;
  char small_digits[64], small_field[64];
  std::string large_digits, large_field;
  char* digits = small_digits;
  char* field = small_field;
  if (longest > sizeof small_digits || width > sizeof small_field) {
    large_digits.resize(longest);
    large_field.resize(width);
    digits = large_digits.data();
    field = large_field.data();
  }
  const char* last = std::to_chars(digits, digits + longest, value, std::chars_format::scientific, d).ptr;
  // The exponent is 'e', its sign and two or three digits.
  const bool three_digits = last[-4] != 'e';
  const char* e = last - (three_digits ? 5 : 4);
  const auto mantissa = static_cast<std::size_t>(e - digits);
  const bool point = d == 0;  // Fortran writes the point even without digits after it
  const std::size_t length = mantissa + (point ? 1 : 0) + 4;
  if (length > width) {
    out.append(width, '*');
    return;
  }
  char* p = field + (width - length);
  std::memset(field, ' ', width - length);
  std::memcpy(p, digits, mantissa);
  p += mantissa;
  if (point) *p++ = '.';
  if (!three_digits) *p++ = letter;
  std::memcpy(p, e + 1, static_cast<std::size_t>(last - e - 1));
  out.append(field, width);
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
