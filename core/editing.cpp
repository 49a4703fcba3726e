// Fortran-style editing of numbers: Iw and 1PEw.d (also with the letter D).
//
// 1PEw.d writes one nonzero digit before the point (0 for zero), d digits
// after it, the exponent letter and a signed two-digit exponent; when the
// exponent needs three digits the letter is dropped. The decimal digits are
// those of the exact binary value rounded to nearest, ties to even, including
// the carry of a rounded-up mantissa into the exponent (9.96E+99 in 1PE9.1 is
// 1.0+100). std::to_chars gives exactly those digits, without the C library's
// formatted-output machinery, in well under half its time; for the moderate
// values that fill result tables, exact integer arithmetic on the binary
// mantissa gives them in a fraction of that.
// A field too narrow for the result is filled with asterisks.
#include "core/editing.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// 10^0 to 10^22, exact in 128 bits.
constexpr auto kPowersOfTen = [] {
  std::array<unsigned __int128, 23> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// The d + 1 significant digits of a > 0, rounded to nearest from its exact
// binary value (ties to even), and its decimal exponent k: a is about
// digits 10^(k-d). Written M 2^-s with the 53-bit mantissa M, a 10^(d-k) is
// M 10^(d-k) / 2^s, which 128-bit integers hold exactly for 0 <= d-k <= 22,
// that is for values from about 10^(d-22) up to 10^(d+1); false outside,
// where the general conversion is used. Nearly all numbers in result tables
// lie there, and this costs a fraction of the general conversion.
bool significant_digits(double a, int d, std::uint64_t& digits, int& k) {
  if (d > 17 || !(a >= std::numeric_limits<double>::min())) return false;
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int binary_exponent = static_cast<int>(bits >> 52) - 1022;  // a = M 2^(e-53), 2^(e-1) <= a < 2^e
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int s = 53 - binary_exponent;
  if (s < 1 || s > 127) return false;
  // 2^(e-1) <= a < 2^e puts k at floor((e-1) log10 2) or one above.
  // floor(x log10 2) = floor(x 78913 / 2^18) for |x| < 1650.
  k = ((binary_exponent - 1) * 78913) >> 18;
  const std::uint64_t limit = kPowersOfTen[d + 1];
  for (int attempt = 0; attempt < 2; ++attempt, ++k) {
    const int j = d - k;
    if (j < 0 || j > 22) return false;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[j];
    unsigned __int128 q = scaled >> s;
    if (q >= limit) continue;
    const unsigned __int128 rest = scaled - (q << s);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    if (q == limit) {
      q = limit / 10;
      ++k;
    }
    digits = static_cast<std::uint64_t>(q);
    return true;
  }
  return false;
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
  std::uint64_t digits = 0;
  int k = 0;
  if (significant_digits(std::fabs(value), d, digits, k) && k >= -99 && k <= 99) {
    const std::size_t start = out.size();
    out.resize(start + width, ' ');
    char* const end = out.data() + start + width;
    const int magnitude = k < 0 ? -k : k;
    end[-1] = static_cast<char>('0' + magnitude % 10);
    end[-2] = static_cast<char>('0' + magnitude / 10);
    end[-3] = k < 0 ? '-' : '+';
    end[-4] = letter;
    char* c = end - 5;
    for (int i = 0; i < d; ++i, digits /= 10) *c-- = static_cast<char>('0' + digits % 10);
    *c-- = '.';
    *c-- = static_cast<char>('0' + digits);
    if (std::signbit(value)) *c = '-';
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
