// 1-based views of the arrays the numerical routines work on.
//
// The algorithms of the suite are written with arrays indexed from 1 and
// two-dimensional arrays stored column by column. These views keep the
// formulas in that form without index arithmetic spread through the code and
// without forming a pointer before the first element. Bounds are asserted in
// Debug and sanitizer builds (SUITE_CHECK_BOUNDS) when the view knows its size.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace views {

[[noreturn]] inline void index_out_of_range(long i, long lo, long hi) {
  std::fprintf(stderr, "index %ld outside %ld..%ld\n", i, lo, hi);
  std::abort();
}

// Vector whose element i (1-based) is p[i - 1]; n is the element count when
// known (INT_MAX otherwise).
template <class T>
struct vec1 {
  T* p = nullptr;
  int n = INT_MAX;

  constexpr T& operator()(int i) const {
#ifdef SUITE_CHECK_BOUNDS
    if (i < 1 || i > n) index_out_of_range(i, 1, n);
#endif
    return p[i - 1];
  }
  // Address of element i, for the kernels that take a start element.
  constexpr T* at(int i) const {
#ifdef SUITE_CHECK_BOUNDS
    if (i < 1 || (i > n && !(i == n + 1))) index_out_of_range(i, 1, n);
#endif
    return p + (i - 1);
  }
  // The part of the vector that begins at element m ("W3 from element m").
  constexpr vec1 from(int m) const { return vec1{at(m), n == INT_MAX ? INT_MAX : n - (m - 1)}; }
  // Elements m..m+len-1 as a vector of its own.
  constexpr vec1 part(int m, int len) const {
#ifdef SUITE_CHECK_BOUNDS
    if (len < 0 || (len > 0 && (m < 1 || m + len - 1 > n))) index_out_of_range(m + len - 1, 1, n);
#endif
    return vec1{p + (m - 1), len};
  }
};

// Vector indexed from 0 in the formulas, for algorithms written that way:
// element k is p[k]; n is the element count.
template <class T>
struct vec0 {
  T* p = nullptr;
  int n = INT_MAX;

  constexpr T& operator()(int k) const {
#ifdef SUITE_CHECK_BOUNDS
    if (k < 0 || k >= n) index_out_of_range(k, 0, n - 1);
#endif
    return p[k];
  }
};

// Column-major matrix with leading dimension ld; element (i, j) is
// p[(i - 1) + (j - 1) * ld]. ncols is the column count when known.
template <class T>
struct mat1 {
  T* p = nullptr;
  int ld = 1;
  int ncols = INT_MAX;

  constexpr T& operator()(int i, int j) const {
#ifdef SUITE_CHECK_BOUNDS
    if (i < 1 || i > ld) index_out_of_range(i, 1, ld);
    if (j < 1 || j > ncols) index_out_of_range(j, 1, ncols);
#endif
    return p[(i - 1) + static_cast<long>(j - 1) * ld];
  }
  constexpr T* at(int i, int j) const { return &(*this)(i, j); }
  // Column j as a vector of ld elements.
  constexpr vec1<T> col(int j) const { return vec1<T>{at(1, j), ld}; }
};

template <class T>
constexpr vec1<T> make_vec1(T* p, int n) {
  return vec1<T>{p, n};
}

}  // namespace views
