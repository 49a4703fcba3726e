// A fitted spline as a value: made once, by one of the facade's fitting
// methods or from a form another routine computed (SMOO's cubic pieces, a
// piecewise polynomial, a B-spline), then evaluated as often as wanted,
// values and derivatives at any points, without fitting again.
//
// The spline is held in the piecewise-polynomial form of the library's
// evaluation routines: L pieces with break points BREAK(1..L+1), strictly
// increasing, and COEF(ORDER, L) column by column, COEF(j, l) being the
// (j-1)-th derivative at BREAK(l) from the right, so that on piece l
//   s(x) = sum over j = 1..ORDER of COEF(j, l) (x - BREAK(l))^(j-1) / (j-1)!.
// Points left of BREAK(1) take the first piece's polynomial and points
// right of BREAK(L+1) the last one's: beyond the ends the end pieces
// continue, as they do in the facade's evaluation. The fits
// of the B-spline methods keep their B-spline form as well (knots,
// coefficients, order), from which DB2CPP made the pieces.
//
// Evaluation is the facade's, bit for bit. DSPLEZ evaluates its fit at
// the sorted points by DC21GD (types 1 to 3 and 9) or by DB21GD on the
// B-spline's pieces (the other types); both place each point with
// search_interval and sum its Taylor polynomial by one nested
// multiplication (de Boor's), which the spline does on its pieces, so that
// a value depends on its own point only. For the same method, data and
// points (distinct, as DSPLEZ takes them), the values and derivatives of
// spline(ITYPE, x, y) are those of DSPLEZ, with the one exception below.
// Points may come in any order and repeat; a repeated point, which DSPLEZ
// rejects, gets the same value at each place.
//
// Data of extreme magnitude (abscissae or ordinates whose largest
// magnitude lies outside 2^-64 to 2^65) are fitted as DSPLEZ fits them: on
// copies divided by powers of two, 2^KX for the abscissae and 2^KY for the
// ordinates, which is exact. The spline holds that fit t, with KX and KY
// (abscissa_exponent(), ordinate_exponent(); both 0 for data of ordinary
// magnitude), and evaluates the d-th derivative as 2^(KY - d KX) t^(d)(x /
// 2^KX), so that values and slopes come out wherever they are
// representable. DSPLEZ limits KX where an evaluation point would not
// stay normal when divided; the spline takes KX from the data alone. With
// such data a nonzero point of magnitude below 2^(KX - 1022) (KX > 0) or
// from 2^(KX + 1024) (KX < 0) on is divided inexactly, and its value may
// differ from DSPLEZ's.
//
// Errors are posted through the library's error state (errors.hpp), in the
// contexts named below, as for every library routine: a terminal or fatal
// error prints and stops the program, or, under an error_capture, ends the
// call by throwing library_error; warnings are printed (or kept by the
// capture) and the spline made stands. A failed construction that returns
// at all (called below a context of the caller's, whose level then carries
// the error) leaves the spline empty.
//
// Non-finite input: a NaN or an infinity among the data or the numbers of
// a form is an error, never a spline with NaN values. A NaN evaluation
// point gives a NaN (of any sign and payload) for every derivative; an
// infinite one whatever the end piece gives there.
//
// Beyond the end break points the spline is extended as its extrapolation
// mode says (set by with_extrapolation, or given to a call): by default
// (polynomial) the end pieces continue, as above; linear continues the
// value and the slope at the end break point; constant the value there;
// nan gives NaN for every derivative; raise makes a point outside an
// error. Inside, and at the end break points themselves, every mode gives
// the same values. Derivatives of the extension are those of the function
// that extends the spline (for linear the slope, then zeros).
//
// derivative(), antiderivative() and integrate() work on the form: the
// derivative of order nu has the pieces of order ORDER - nu (at least 1)
// with the coefficients moved down; the antiderivative of order nu has
// order ORDER + nu, is zero at the first break point with its derivatives
// below nu, and joins its pieces as continuously as the arithmetic allows
// (each piece starts at the value where the one before ends). Both keep
// the extrapolation mode and drop the B-spline form.
//
// Thread safety: a const spline may be evaluated from many threads at
// once; it holds no state that evaluation changes.
#pragma once

#include <span>
#include <vector>

namespace splinelib::detail {
struct spline_access;
}  // namespace splinelib::detail

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// How a spline is extended beyond its end break points (see above).
enum class extrapolation { polynomial, linear, constant, nan, raise };

class spline {
 public:
  // An empty spline: it holds no fit, and evaluating it is an error.
  spline() = default;

  // The fit of the facade's method ITYPE (1..15, facade.hpp) to the NDATA
  // points (x(i), y(i)), i = 1..NDATA, the abscissae distinct and in any
  // order: the spline DSPLEZ(NDATA, x, y, ITYPE, ...) evaluates, fitted by
  // the same routines on the same data (DC2INT, DC2AKM, DC2CON, DB2NAK and
  // DB2INT, DC2SCV, lsq_knots with DB2LSQ or DB2VLS). Types 4 to 8 and 10
  // to 15 keep their B-spline form.
  // Errors (context "spline"): (5, 10) x and y of different lengths, and
  // (5, 9) more than 2^31 - 1 points or storage that cannot be obtained,
  // either ending the checks; then every failing check of these: DSPLEZ's
  // (5, 3) ITYPE outside 1..15 and (5, 4) to (5, 8) too few points for the
  // type (the messages name ITYPE and NDATA); (5, 11) an abscissa and
  // (5, 12) an ordinate that is not finite, naming the first such; then
  // DSPLEZ's (4, 1) two equal abscissae, naming their positions and the
  // common value; then the errors of the fitting routines, in their own
  // contexts (a singular or ill-conditioned system, a rank-deficient
  // least-squares system, ...).
  spline(int ITYPE, std::span<const double> x, std::span<const double> y);

  // The cubic pieces of SMOO's result (programs' smoothing library,
  // splinesmooth/smoo.hpp): on [X(i), X(i+1)], i = 1..N-1,
  //   s(x) = A(i) + B(i) h + C(i) h^2 + D(i) h^3,  h = x - X(i),
  // held with the Taylor coefficients A(i), B(i), 2 C(i), 6 D(i) (the last
  // rounded as a product). A, B, C and D hold N - 1 values each, or N as
  // SMOO returns them (the N-th, which belongs to no piece, is not read).
  // Errors (context "spline::from_cubic_pieces"): (5, 1) fewer than 2
  // abscissae; (5, 2) A, B, C or D of another length; (5, 9) more than
  // 2^31 - 1 abscissae or storage that cannot be obtained; (5, 11) an
  // abscissa that is not finite; (5, 4) abscissae not strictly increasing,
  // naming the first pair; (5, 12) a coefficient that is not finite.
  static spline from_cubic_pieces(std::span<const double> X, std::span<const double> A,
                                  std::span<const double> B, std::span<const double> C,
                                  std::span<const double> D);

  // The piecewise polynomial of order ORDER with break points BREAK(1..L+1)
  // and coefficients COEF(ORDER, L) in the form above (DC2SCV's and
  // DC21GD's for ORDER = 4, DB2CPP's for any order).
  // Errors (context "spline::from_pieces"): (5, 1) fewer than 2 break
  // points; (5, 2) ORDER < 1 or COEF not of ORDER * L values; (5, 9) more
  // than 2^31 - 1 pieces or storage that cannot be obtained; (5, 11) a
  // break point that is not finite; (5, 4) break points not strictly
  // increasing, naming the first pair; (5, 12) a coefficient that is not
  // finite.
  static spline from_pieces(int ORDER, std::span<const double> BREAK, std::span<const double> COEF);

  // The spline of order KORDER with knots XKNOT(1..NCOEF+KORDER) and
  // coefficients BSCOEF(1..NCOEF), as DB21GD takes it: its pieces are those
  // of DB2CPP, the spline being zero where its basic interval
  // XKNOT(KORDER)..XKNOT(NCOEF+1) has no length. The B-spline form is kept.
  // Errors (context "spline::from_bspline"): (5, 1) KORDER < 1 or NCOEF <
  // KORDER; (5, 2) XKNOT not of NCOEF + KORDER values; (5, 9) more than
  // 2^31 - 1 coefficients or storage that cannot be obtained; (5, 11) a
  // knot and (5, 12) a coefficient that is not finite; then those of
  // DB2CPP on the knots (decreasing knots, a knot repeated more than KORDER
  // times).
  static spline from_bspline(int KORDER, std::span<const double> XKNOT, std::span<const double> BSCOEF);

  // value(i) := the IDER-th derivative of the spline at x(i), for every i,
  // the points in any order, repeated or not. A derivative of order ORDER
  // or more is zero. Nothing is allocated.
  // Errors (context "spline::evaluate"), all checks made, value untouched:
  // (5, 1) the spline is empty; (5, 2) IDER < 0; (5, 3) value not of the
  // length of x. A call cancelled by the thread's cancel_hook (errors.hpp;
  // asked every 65536 points) posts (4, kCancelled), value then partly
  // written.
  void evaluate(std::span<const double> x, std::span<double> value, int IDER = 0) const;
  // The same, the values returned (std::bad_alloc when they cannot be
  // had); zeros after an error that returns.
  std::vector<double> operator()(std::span<const double> x, int IDER = 0) const;
  double operator()(double x, int IDER = 0) const;
  // The same with the extension given for this call. Under
  // extrapolation::raise a point outside [breaks().front(),
  // breaks().back()] posts (5, 4), naming the first, before anything is
  // written; a NaN point is not outside.
  void evaluate(std::span<const double> x, std::span<double> value, int IDER, extrapolation mode) const;

  // The extension beyond the ends used when a call gives none.
  extrapolation extrapolation_mode() const noexcept { return extrapolate_; }
  // A copy extended as mode says.
  spline with_extrapolation(extrapolation mode) const;

  // The nu-th derivative and antiderivative (nu >= 0) as splines, and the
  // integral from a to b of the spline as extended by mode (its own when
  // not given): the antiderivative's difference inside, the integral of
  // the extension outside; NaN when a or b is NaN, or lies outside under
  // extrapolation::nan.
  // Errors (contexts "spline::derivative", "spline::antiderivative",
  // "spline::integrate"): (5, 1) the spline is empty; (5, 2) nu < 0; (5, 9)
  // storage that cannot be obtained; (5, 4) under extrapolation::raise, a
  // or b outside the break points. After an error the spline returned is
  // empty, the integral NaN.
  spline derivative(int nu = 1) const;
  spline antiderivative(int nu = 1) const;
  double integrate(double a, double b) const;
  double integrate(double a, double b, extrapolation mode) const;

  // The form held (see above; for data of extreme magnitude that of the
  // fit to the scaled copies).
  bool empty() const noexcept { return order_ == 0; }
  // The facade's method type of the fit, 0 for a spline made from a form.
  int method() const noexcept { return method_; }
  int order() const noexcept { return order_; }
  int pieces() const noexcept { return pieces_; }
  // pieces() + 1 break points (none when empty).
  std::span<const double> breaks() const noexcept { return breaks_; }
  // order() * pieces() coefficients, column by column.
  std::span<const double> coefficients() const noexcept { return coef_; }
  // The B-spline form, where there is one: NCOEF + order() knots and NCOEF
  // coefficients; both empty otherwise.
  bool has_bspline() const noexcept { return !knots_.empty(); }
  std::span<const double> knots() const noexcept { return knots_; }
  std::span<const double> bspline_coefficients() const noexcept { return bscoef_; }
  // KX and KY of data of extreme magnitude (above); 0 otherwise.
  int abscissa_exponent() const noexcept { return kx_; }
  int ordinate_exponent() const noexcept { return ky_; }

 private:
  friend struct detail::spline_access;

  // The form's polynomial at every point, the end pieces continued.
  void evaluate_pieces(std::span<const double> x, std::span<double> value, int IDER) const;
  // Posts (5, 4) for the first point outside the break points.
  bool post_outside(std::span<const double> x) const;
  // The values at the points outside, as mode extends the spline.
  void extend(std::span<const double> x, std::span<double> value, int IDER, extrapolation mode) const;

  int method_ = 0;
  int order_ = 0;
  int pieces_ = 0;
  int kx_ = 0;
  int ky_ = 0;
  extrapolation extrapolate_ = extrapolation::polynomial;
  std::vector<double> breaks_;
  std::vector<double> coef_;
  std::vector<double> knots_;
  std::vector<double> bscoef_;
};

}  // namespace splinelib
#pragma GCC visibility pop
