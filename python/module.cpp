// The Python module splinelib: the spline library, ostrand's weighted
// smoothing spline and velmor's spectral filter on numpy arrays.
//
// Inputs of any real dtype are copied into contiguous doubles; the
// numerical work then runs with the interpreter lock released. The
// library's state (its error stack, the remembered start of the interval
// search, the solver settings, the message output of SMOO and SPLINT) is
// each thread's own and the making of transform plans is serialised inside
// the spectral filter, so calls from several Python threads run side by
// side, each with its own errors and messages. A long call on the
// main thread can be interrupted (Ctrl-C): the library asks the module
// between pieces of its work, and the module then looks for pending
// signals at most every 100 ms. Library errors are
// handed back (splinelib::error_capture) and raised as LibraryError, a
// ValueError carrying the library's message, type, code and routine;
// warnings become Python RuntimeWarnings. Nothing is printed and the
// interpreter never exits.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "programs/spectral/spectral_filter.hpp"
#include "programs/splinesmooth/messages.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/ppoly_eval.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/spline.hpp"
#include "splinelib/spline_detail.hpp"
#include "splinelib/work_memory.hpp"

namespace py = pybind11;

namespace {

// An array argument as the caller gave it (a list, a number, any array),
// converted by the entry itself so that its messages name the argument;
// signatures show it as numpy's ArrayLike.
struct array_like {
  py::object value;
  operator py::handle() const { return value; }
};

}  // namespace

namespace pybind11::detail {
template <>
struct type_caster<array_like> {
  PYBIND11_TYPE_CASTER(array_like, const_name("numpy.typing.ArrayLike"));
  bool load(handle source, bool) {
    value.value = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const array_like& a, return_value_policy, handle) { return a.value.inc_ref(); }
};
}  // namespace pybind11::detail

namespace {

using vector = std::vector<double>;

std::size_t size(int n) { return static_cast<std::size_t>(n); }

// ----------------------------------------------------------------- inputs

// The values of a real array (bool, integer or floating dtype) as doubles,
// flattened in C order; any other dtype is a TypeError.
vector real_values(const py::handle& object, const char* name) {
  const py::array array = py::array::ensure(object);
  if (!array) throw py::type_error(std::string(name) + " must be an array of real numbers");
  const char kind = array.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::type_error(std::string(name) + " must hold real numbers, not dtype " +
                         std::string(py::str(array.dtype())));
  }
  const auto doubles = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!doubles) throw py::type_error(std::string(name) + " cannot be converted to doubles");
  return vector(doubles.data(), doubles.data() + doubles.size());
}

// A one-dimensional real array.
vector real_vector(const py::handle& object, const char* name) {
  const py::array array = py::array::ensure(object);
  if (array && array.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be one-dimensional, not of dimension " +
                          std::to_string(array.ndim()));
  }
  return real_values(object, name);
}

// The library counts with 32-bit integers.
int count_of(const vector& v, const char* name) {
  if (v.size() > static_cast<std::size_t>(INT_MAX)) {
    throw py::value_error(std::string(name) + " holds more than " + std::to_string(INT_MAX) + " values");
  }
  return static_cast<int>(v.size());
}

// Data must be finite: a NaN or an infinity is a ValueError naming the
// argument and the first bad index, never a result of NaN.
void require_finite(const vector& v, const char* name) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) {
      throw py::value_error(std::string(name) + "[" + std::to_string(i) + "] is " +
                            (std::isnan(v[i]) ? "not a number" : "infinite") + "; the data must be finite");
    }
  }
}

// A one-dimensional array of finite real data.
vector finite_vector(const py::handle& object, const char* name) {
  vector v = real_vector(object, name);
  require_finite(v, name);
  return v;
}

void require_same_length(const vector& a, const char* a_name, const vector& b, const char* b_name) {
  if (a.size() != b.size()) {
    throw py::value_error(std::string(a_name) + " and " + b_name + " must have the same length, not " +
                          std::to_string(a.size()) + " and " + std::to_string(b.size()));
  }
}

class signal_watch;
void interrupt_point(signal_watch& watch);

// Work space of a call, zero-filled in pieces that can be interrupted (at
// millions of points its first touch takes a good part of a second).
template <class T>
class scratch {
 public:
  scratch(std::size_t n, signal_watch& watch) : p_(std::make_unique_for_overwrite<T[]>(n)) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t lo = 0; lo < n; lo += piece) {
      interrupt_point(watch);
      std::fill(p_.get() + lo, p_.get() + std::min(n, lo + piece), T{});
    }
  }
  T* data() const { return p_.get(); }
  T& operator[](std::size_t i) const { return p_[i]; }

 private:
  std::unique_ptr<T[]> p_;
};

py::array_t<double> to_array(std::span<const double> values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// ------------------------------------------------------- calling the library

// The thread identity of the interpreter's main thread, the only one on
// which Python runs signal handlers (set when the module is imported).
unsigned long main_thread = 0;

// Set while this thread is inside a library call: a signal handler that
// the call's watch runs could otherwise call the library again.
thread_local bool in_library_call = false;

// The library calls under way on all threads. A call that starts while
// another is under way scores its cross-validated search one parameter
// after the other on its own thread, unless SPLINELIB_THREADS asks for a
// count: the threads of the calls then share the cores rather than each
// starting helpers of its own (the fit is the same whatever the count).
std::atomic<int> calls_under_way{0};

class call_under_way {
 public:
  call_under_way() : others_(calls_under_way.fetch_add(1, std::memory_order_relaxed)) {
    if (others_ > 0 && !splinelib::thread_setting_from_environment().count) alone_.emplace(1);
  }
  ~call_under_way() { calls_under_way.fetch_sub(1, std::memory_order_relaxed); }
  call_under_way(const call_under_way&) = delete;
  call_under_way& operator=(const call_under_way&) = delete;

 private:
  int others_;
  std::optional<splinelib::search_threads_scope> alone_;
};

// Thrown by the module's own long loops when the call is to end; the
// library's own routines end through its error state instead.
struct call_interrupted {};

// Pending signals of the interpreter, looked at from a call that runs
// without the interpreter lock. The library asks poll between pieces of
// its work; at most every 100 ms it takes the interpreter lock back for a
// moment and runs the signal handlers (PyErr_CheckSignals), on the calling
// thread only. An exception raised by a handler (KeyboardInterrupt for
// SIGINT) ends the call: it is kept here and raised once the call has
// unwound. Only the main thread watches: the interpreter runs no handlers
// on another, so the lock is never taken there in vain.
class signal_watch {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  signal_watch() : active_(PyThread_get_thread_ident() == main_thread) {}
  ~signal_watch() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }
  signal_watch(const signal_watch&) = delete;
  signal_watch& operator=(const signal_watch&) = delete;

  bool active() const { return active_; }
  bool raised() const { return type_ != nullptr; }

  // The library's poll: true once a handler has raised.
  static bool poll(void* self) { return static_cast<signal_watch*>(self)->check(); }

  // The module's own loops: throws call_interrupted when the call is to end.
  void interrupt_point() {
    if (active_ && check()) throw call_interrupted{};
  }

  // With the interpreter lock held: the kept exception, raised.
  [[noreturn]] void raise() {
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
    throw py::error_already_set();
  }

 private:
  bool check() {
    if (raised()) return true;
    const clock::time_point now = clock::now();
    if (now < next_) return false;
    next_ = now + kInterval;
    const py::gil_scoped_acquire interpreter;
    if (PyErr_CheckSignals() != 0) PyErr_Fetch(&type_, &value_, &traceback_);
    return raised();
  }

  bool active_;
  clock::time_point next_ = clock::now();
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

void interrupt_point(signal_watch& watch) { watch.interrupt_point(); }

// Runs work without the interpreter lock, with its errors handed back to
// this thread's capture (calls on other threads run meanwhile); then turns
// the warnings it left into Python warnings.
// On the main thread the call can be interrupted: a pending signal whose
// handler raises (Ctrl-C) ends it within a few tenths of a second, through
// the library's own error path, which releases what the call took and
// stops its helper threads, and the handler's exception is raised. work is
// given the watch for the module's own long loops.
template <class Work>
void call_library(Work&& work) {
  if (in_library_call) {
    throw std::runtime_error(
        "splinelib cannot be called from a signal handler that runs during one of its calls");
  }
  std::vector<splinelib::library_error> warnings;
  signal_watch watch;
  {
    in_library_call = true;
    struct leave {
      ~leave() { in_library_call = false; }
    } const leaving;
    py::gil_scoped_release release;
    const call_under_way counted;
    std::optional<splinelib::cancel_hook> hook;
    if (watch.active()) hook.emplace(&signal_watch::poll, &watch);
    splinelib::error_capture capture;
    try {
      if constexpr (std::is_invocable_v<Work, signal_watch&>) {
        work(watch);
      } else {
        work();
      }
    } catch (const splinelib::library_error&) {
      if (!watch.raised()) throw;
    } catch (const call_interrupted&) {
    }
    warnings = capture.warnings();
  }
  if (watch.raised()) watch.raise();
  for (const auto& warning : warnings) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.what(), 1) < 0) throw py::error_already_set();
  }
}

// The message lines of SMOO and SPLINT called on this thread, taken instead
// of printed while the object lives.
class taken_messages {
 public:
  taken_messages()
      : previous_(splinesmooth::set_message_output([this](std::string_view line) {
          if (!text_.empty()) text_ += ' ';
          text_ += line;
        })) {}
  ~taken_messages() { splinesmooth::set_message_output(std::move(previous_)); }
  taken_messages(const taken_messages&) = delete;
  taken_messages& operator=(const taken_messages&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  splinesmooth::message_output previous_;
};

// ----------------------------------------------------------------- points

// Sorts values by less as std::stable_sort does (the order of equal values
// kept), in pieces that can be interrupted: blocks sorted on their own,
// then merged in pairs, level by level, with the watch asked between
// pieces.
template <class T, class Less>
void sort_in_pieces(std::vector<T>& values, Less less, signal_watch& watch) {
  constexpr std::size_t block = std::size_t{1} << 16;
  const std::size_t n = values.size();
  const auto at = [&values](std::size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
  for (std::size_t lo = 0; lo < n; lo += block) {
    watch.interrupt_point();
    std::stable_sort(at(lo), at(std::min(n, lo + block)), less);
  }
  if (n <= block) return;
  std::vector<T> merged(n);
  for (std::size_t width = block; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      watch.interrupt_point();
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::merge(at(lo), at(mid), at(mid), at(hi), merged.begin() + static_cast<std::ptrdiff_t>(lo), less);
    }
    values.swap(merged);
  }
}

// A value and its position in its array.
struct placed {
  double value;
  std::size_t position;
};
inline bool value_below(const placed& a, const placed& b) { return a.value < b.value; }

// Evaluation points in any order, repeated or not: the distinct numbers in
// increasing order, and for each point its place among them (-1 for NaN).
struct sorted_points {
  vector distinct;
  std::vector<long long> place;

  sorted_points(const vector& x, signal_watch& watch) : place(x.size(), -1) {
    std::vector<placed> order;
    order.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!std::isnan(x[i])) order.push_back({x[i], i});
    }
    sort_in_pieces(order, value_below, watch);
    for (const placed& p : order) {
      if (distinct.empty() || distinct.back() != p.value) distinct.push_back(p.value);
      place[p.position] = static_cast<long long>(distinct.size()) - 1;
    }
  }

  // The values at the distinct points put back at every point.
  vector spread(const vector& values) const {
    vector out(place.size(), std::nan(""));
    for (std::size_t i = 0; i < place.size(); ++i) {
      if (place[i] >= 0) out[i] = values[static_cast<std::size_t>(place[i])];
    }
    return out;
  }
};

// ----------------------------------------------------------------- splines

// A fitted spline: the library's fit object, which holds its
// piecewise-polynomial form (and the B-spline form of the interpolating
// spline) and evaluates it, and what else the fit tells.
struct spline {
  enum class kind { cross_validated, interpolating, weighted };
  kind form;
  splinelib::spline fit;
  // Weighted (SMOO): values and second derivatives at the data abscissae,
  // from which SPLINT evaluates values, slopes and second derivatives as
  // ostrand does (the fit object's arithmetic on the pieces differs from it
  // in the last bits).
  vector knot_values, knot_second;
  // Cross-validated: the choice of the search and its equivalent penalty.
  double rho = 0.0, score = 0.0, lam = 0.0;

  // The nu-th derivative at distinct increasing points.
  vector evaluate(int nu, const vector& x) const {
    const int n = static_cast<int>(x.size());
    vector values(x.size());
    if (form == kind::weighted && nu >= 0 && nu <= 2) {
      vector v(x.size()), d1(x.size()), d2(x.size());
      int ier = 0;
      const int nknots = static_cast<int>(knot_values.size());
      splinesmooth::SPLINT(fit.breaks().data(), knot_values.data(), knot_second.data(), nknots, x.data(),
                           v.data(), d1.data(), d2.data(), n, ier);
      values = nu == 0 ? v : nu == 1 ? d1 : d2;
    } else {
      fit.evaluate(x, values, nu);
    }
    return values;
  }

  py::array_t<double> call(const array_like& xq, int nu) const {
    const py::array points = py::array::ensure(xq);
    const vector x = real_values(xq, "xq");
    vector all;
    call_library([&](signal_watch& watch) {
      const sorted_points sorted(x, watch);
      vector values;
      if (!sorted.distinct.empty()) values = evaluate(nu, sorted.distinct);
      all = sorted.spread(values);
    });
    py::array_t<double> out(std::vector<py::ssize_t>(points.shape(), points.shape() + points.ndim()));
    std::copy(all.begin(), all.end(), out.mutable_data());
    return out;
  }

  py::array_t<double> coefficients() const {
    const int order = fit.order(), pieces = fit.pieces();
    const std::span<const double> ppcoef = fit.coefficients();
    py::array_t<double> out({static_cast<py::ssize_t>(order), static_cast<py::ssize_t>(pieces)});
    auto c = out.mutable_unchecked<2>();
    for (int i = 0; i < pieces; ++i) {
      for (int j = 0; j < order; ++j) c(j, i) = ppcoef[size(j + i * order)];
    }
    return out;
  }
};

// The cross-validated search takes its default count of scores at once
// when SPLINELIB_THREADS is invalid; say so, once per place of call as
// Python's warnings go, rather than let a mistyped setting pass unseen.
void warn_on_thread_setting() {
  const splinelib::thread_setting setting = splinelib::thread_setting_from_environment();
  if (setting.valid()) return;
  const auto text = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
      setting.text.data(), static_cast<py::ssize_t>(setting.text.size()), "backslashreplace"));
  if (!text) throw py::error_already_set();
  const std::string message =
      "SPLINELIB_THREADS=" + std::string(py::repr(text)) +
      " is not a count of threads (a whole number from 1 up); the default count is used";
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) throw py::error_already_set();
}

// ---------------------------------------------------------------- entries

py::array_t<double> dsplez(const array_like& x_in, const array_like& y_in, int itype, int ider,
                           const array_like& xvec_in) {
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y"),
               xvec = real_vector(xvec_in, "xvec");
  require_same_length(x, "x", y, "y");
  const int ndata = count_of(x, "x"), n = count_of(xvec, "xvec");
  vector value(xvec.size());
  if (itype == 9) warn_on_thread_setting();
  call_library(
      [&] { splinelib::DSPLEZ(ndata, x.data(), y.data(), itype, ider, n, xvec.data(), value.data()); });
  return to_array(value);
}

spline smoothing_spline(const array_like& x_in, const array_like& y_in) {
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y");
  require_same_length(x, "x", y, "y");
  const int n = count_of(x, "x");
  warn_on_thread_setting();
  spline s;
  s.form = spline::kind::cross_validated;
  vector breaks, ppcoef;
  int pieces = 0;
  call_library([&](signal_watch& watch) {
    breaks.resize(x.size());
    ppcoef.resize(4 * x.size());
    const scratch<double> wk(7 * (x.size() + 2), watch), swk(2 * x.size(), watch);
    const scratch<int> iwk(x.size(), watch);
    splinelib::cv_choice choice;
    splinelib::DC2SCV(n, x.data(), y.data(), 0, breaks.data(), ppcoef.data(), wk.data(), swk.data(),
                      iwk.data(), &choice);
    pieces = n - 1;
    s.rho = choice.rho;
    s.score = choice.score;
    // The same spline minimises sum (y - s)^2 + lam * integral s''^2 on the
    // abscissae as given: rho is twice the weight of the curvature on the
    // abscissae scaled by their mean spacing h, and the scaling multiplies
    // the integral by h^3.
    const double h = (breaks.back() - breaks.front()) / (n - 1);
    s.lam = choice.rho * h * h * h / 2.0;
  });
  breaks.resize(size(pieces + 1));
  ppcoef.resize(size(4 * pieces));
  s.fit = splinelib::detail::spline_access::assemble(4, std::move(breaks), std::move(ppcoef));
  return s;
}

spline interpolating_spline(const array_like& x_in, const array_like& y_in, int degree) {
  if (degree < 2 || degree > 5) {
    throw py::value_error("degree must be 2, 3, 4 or 5, not " + std::to_string(degree));
  }
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y");
  require_same_length(x, "x", y, "y");
  const int n = count_of(x, "x");
  const int k = degree + 1;
  spline s;
  s.form = spline::kind::interpolating;
  vector knots, bscoef, breaks, ppcoef;
  int pieces = 0;
  call_library([&] {
    knots.resize(x.size() + size(k));
    bscoef.resize(x.size());
    vector xsrt(x.size()), wk1(size(5 * k - 2) * x.size()), wk2(x.size()), wk3(x.size());
    std::vector<int> iwk(x.size());
    splinelib::DB2NAK(n, x.data(), k, knots.data(), xsrt.data(), iwk.data());
    splinelib::DB2INT(n, x.data(), y.data(), k, knots.data(), bscoef.data(), wk1.data(), wk2.data(),
                      wk3.data(), iwk.data());
    breaks.resize(size(n - k + 2));
    ppcoef.resize(size(k * (n - k + 1)));
    vector wk(size(k * (k + 3)));
    splinelib::DB2CPP(k, knots.data(), n, bscoef.data(), pieces, breaks.data(), ppcoef.data(), wk.data());
  });
  breaks.resize(size(pieces + 1));
  ppcoef.resize(size(k * pieces));
  s.fit = splinelib::detail::spline_access::assemble(k, std::move(breaks), std::move(ppcoef),
                                                     std::move(knots), std::move(bscoef));
  return s;
}

spline smooth_with_sigma(const array_like& x_in, const array_like& y_in, const array_like& sigma_in,
                         bool exact_bound) {
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y");
  require_same_length(x, "x", y, "y");
  const int n = count_of(x, "x");
  vector sigma = real_values(sigma_in, "sigma");
  require_finite(sigma, "sigma");
  if (py::array::ensure(sigma_in).ndim() == 0) {
    sigma.assign(x.size(), sigma.front());
  } else {
    require_same_length(x, "x", sigma, "sigma");
  }
  spline s;
  s.form = spline::kind::weighted;
  std::string rejected;
  call_library([&](signal_watch& watch) {
    // SMOO takes increasing abscissae: the points in that order (ties kept
    // for SMOO to reject).
    std::vector<placed> order(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) order[i] = {x[i], i};
    sort_in_pieces(order, value_below, watch);
    vector xs(x.size()), ys(x.size()), dys(x.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
      if (j % (std::size_t{1} << 20) == 0) watch.interrupt_point();
      xs[j] = order[j].value;
      ys[j] = y[order[j].position];
      dys[j] = sigma[order[j].position];
    }
    const std::size_t m = x.size(), m2 = x.size() + 2;
    const scratch<double> a(m, watch), b(m, watch), c(m, watch), d(m, watch), r(m2, watch), r1(m2, watch),
        r2(m2, watch), t(m2, watch), t1(m2, watch), u(m2, watch), v(m2, watch);
    int ier = 0;
    const taken_messages messages;
    // S = N: the bound ostrand asks for.
    splinesmooth::smoo_options options;
    options.exact_bound = exact_bound;
    splinesmooth::smoo_outcome outcome;
    splinesmooth::SMOO(n, xs.data(), ys.data(), dys.data(), static_cast<double>(n), a.data(), b.data(),
                       c.data(), d.data(), r.data(), r1.data(), r2.data(), t.data(), t1.data(), u.data(),
                       v.data(), ier, options, outcome);
    if (ier == 4) {
      rejected = "the smoothing overflows: the deviations are too large or too small beside the data";
      return;
    }
    if (ier != 1) {
      rejected = messages.text();
      return;
    }
    s.knot_values.assign(r.data(), r.data() + m);
    s.knot_second.assign(r2.data(), r2.data() + m);
    // SMOO's cubic pieces in Taylor form, as the fit object holds them.
    const int pieces = n - 1;
    vector ppcoef(4 * size(pieces));
    for (int i = 0; i < pieces; ++i) {
      ppcoef[size(4 * i)] = a[size(i)];
      ppcoef[size(4 * i + 1)] = b[size(i)];
      ppcoef[size(4 * i + 2)] = 2.0 * c[size(i)];
      ppcoef[size(4 * i + 3)] = 6.0 * d[size(i)];
    }
    s.fit = splinelib::detail::spline_access::assemble(4, std::move(xs), std::move(ppcoef));
  });
  if (!rejected.empty()) throw py::value_error(rejected);
  return s;
}

py::array_t<double> spectral_smooth(const array_like& y_in, int cut, const std::string& filter, bool rotate) {
  const vector y = finite_vector(y_in, "y");
  const int n = count_of(y, "y");
  if (n < 2) throw py::value_error("y must hold at least 2 values, not " + std::to_string(n));
  int filter_type;
  if (filter == "square") {
    filter_type = 0;
  } else if (filter == "parabolic") {
    filter_type = 1;
  } else {
    throw py::value_error("filter must be \"square\" or \"parabolic\", not \"" + filter + "\"");
  }
  const int half = n / 2;
  if (cut < 1 || cut > half) {
    throw py::value_error("cut must be between 1 and " + std::to_string(half) + ", not " +
                          std::to_string(cut));
  }
  py::array_t<double> result(static_cast<py::ssize_t>(y.size()));
  double* const values = result.mutable_data();
  call_library([&](signal_watch& watch) {
    // A transform runs whole; the watch is asked between the steps.
    using cplx = std::complex<double>;
    // One block of work memory, which large series take in huge pages (its
    // first touch then costs a small part of what fresh small pages do):
    // two complex arrays, the packed series then the filtered spectrum in
    // the first, the spectrum then the restored series in the second, and
    // the abscissae 1..n. The rotated series is held in the result until
    // the values replace it. The modulus of the spectrum is not needed.
    const std::size_t m = y.size();
    const splinelib::detail::work_buffer<std::byte> work(m * (2 * sizeof(cplx) + sizeof(double)));
    if (!work) throw std::bad_alloc();
    cplx* const first = reinterpret_cast<cplx*>(work.get());
    cplx* const second = first + m;
    double* const t = reinterpret_cast<double*>(second + m);
    for (int i = 0; i < n; ++i) t[size(i)] = i + 1;
    const double slope = spectral::rotate_series(rotate, n, t, y.data(), values);
    watch.interrupt_point();
    spectral::transform_forward(n, values, second, nullptr, first);
    watch.interrupt_point();
    spectral::filter_spectrum(n, half, filter_type, cut, second, first);
    watch.interrupt_point();
    spectral::transform_backward(n, first, second);
    watch.interrupt_point();
    for (int i = 1; i <= n; ++i)
      values[i - 1] = spectral::result_value(i, rotate, t, y.data(), slope, second);
  });
  return result;
}

}  // namespace

// ------------------------------------------------------------------- docs

namespace {

constexpr const char* kSplineDoc = R"doc(A fitted spline, evaluated without refitting.

Made by smoothing_spline, interpolating_spline or smooth_with_sigma. It
holds the piecewise-polynomial form (and the B-spline form of the
interpolating spline) and what the fit chose.

Attributes
----------
degree : int
    The degree of the polynomial pieces.
breaks : numpy.ndarray
    The break points, increasing: piece i covers [breaks[i], breaks[i+1]].
coefficients : numpy.ndarray
    Shape (degree + 1, pieces): coefficients[j, i] is the j-th derivative at
    breaks[i] from the right.
rho, score, lam : float or None
    For the cross-validated spline: the smoothing parameter the search
    chose, its generalized cross-validation score, and the equivalent lam of
    sum (y - s)^2 + lam * integral s''^2 on the abscissae as given. None
    for the other splines.
knots, bspline_coefficients : numpy.ndarray or None
    For the interpolating spline: its B-spline form. None otherwise.

Examples
--------
>>> import numpy as np, splinelib
>>> s = splinelib.interpolating_spline(np.arange(6.0), np.arange(6.0) ** 2)
>>> float(s(2.5))
6.25
)doc";

constexpr const char* kCallDoc = R"doc(The spline or one of its derivatives at the points xq.

Parameters
----------
xq : array_like
    Points of any shape and order; repeated points are allowed. Beyond the
    break points the end pieces are continued.
nu : int, optional
    The order of the derivative (0, the default, for the values). Orders
    above the degree give zeros.

Returns
-------
numpy.ndarray
    The values, of the shape of xq (a NaN point gives NaN).

Raises
------
LibraryError
    For a negative nu.
)doc";

constexpr const char* kDsplezDoc = R"doc(The fitting facade: fit (x, y) by a method and evaluate a derivative.

Parameters
----------
x, y : array_like
    The data, one-dimensional, of equal length, finite, in any order.
itype : int
    The method, 1 to 15: 1 cubic not-a-knot interpolation, 2 Akima's
    interpolation, 3 monotone cubic Hermite interpolation, 4 to 8 the
    not-a-knot B-spline interpolant of order itype - 2 (linear to quintic),
    9 the cubic smoothing spline chosen by generalized cross-validation,
    10 to 12 least-squares B-splines of order 2 to 4 on fixed knots, 13 to
    15 the same with variable knots.
ider : int
    The order of the derivative evaluated (0 for the values).
xvec : array_like
    The evaluation points, one-dimensional, distinct, in any order.

Returns
-------
numpy.ndarray
    The ider-th derivative of the fitted spline at xvec.

Raises
------
ValueError
    For data that are not finite (naming the argument and the first bad
    index) or of different lengths.
LibraryError
    For what the library refuses (too few points, equal abscissae, a method
    outside 1 to 15, ...), with its message, type, code and routine.

Examples
--------
>>> import numpy as np, splinelib
>>> x = np.linspace(0.0, 1.0, 11)
>>> splinelib.dsplez(x, x ** 3, 6, 1, [0.5])
array([0.75])
)doc";

constexpr const char* kSmoothingDoc =
    R"doc(The cubic smoothing spline, its smoothing chosen by generalized cross-validation.

Parameters
----------
x, y : array_like
    The data, one-dimensional, of equal length, finite, with distinct
    abscissae in any order; at least 3 points.

Returns
-------
Spline
    The natural cubic smoothing spline, with rho, score and lam.

Raises
------
ValueError
    For data that are not finite or of different lengths.
LibraryError
    For too few points or equal abscissae.

Examples
--------
>>> import numpy as np, splinelib
>>> x = np.linspace(0.0, 6.0, 200)
>>> y = np.sin(x) + 0.05 * np.random.default_rng(1).standard_normal(200)
>>> s = splinelib.smoothing_spline(x, y)
>>> bool(abs(s(3.0) - np.sin(3.0)) < 0.05)
True
)doc";

constexpr const char* kInterpolatingDoc = R"doc(The not-a-knot B-spline interpolant of the data.

Parameters
----------
x, y : array_like
    The data, one-dimensional, of equal length, finite, with distinct
    abscissae in any order; at least degree + 1 points.
degree : int, optional
    The degree of the pieces, 2 to 5 (3, the default, for cubics).

Returns
-------
Spline
    The interpolant, with its B-spline form (knots, bspline_coefficients).

Raises
------
ValueError
    For a degree outside 2 to 5, or data that are not finite or of
    different lengths.
LibraryError
    For too few points or equal abscissae.

Examples
--------
>>> import numpy as np, splinelib
>>> s = splinelib.interpolating_spline(np.arange(8.0), np.arange(8.0) ** 3)
>>> float(s(2.5, 1))
18.75
)doc";

constexpr const char* kSigmaDoc =
    R"doc(The natural cubic smoothing spline of points with standard deviation sigma.

Reinsch's method, as ostrand uses it: among the curves with
sum ((s(x) - y) / sigma)^2 <= len(x), the one with the least integral of
s''^2. Reinsch's iteration decides the smoothing; where it ends more than
a factor 1.25 from the residual it can reach (the bound, or the
least-squares line's residual below it), a bracketed finish meets the
bound.

Parameters
----------
x, y : array_like
    The data, one-dimensional, of equal length, finite, with distinct
    abscissae in any order; at least 3 points.
sigma : float or array_like
    The standard deviation of y, one for all points or one per point;
    finite (0 interpolates).
exact_bound : bool, optional
    Run the finish every time, so that the residual sum meets the bound
    (to a billionth) or the line's limit. False by default.

Returns
-------
Spline
    The smoothing spline; its values and first two derivatives are
    evaluated as ostrand's grid is.

Raises
------
ValueError
    For data or sigma that are not finite or of different lengths, or
    what the routine refuses (fewer than 3 points, equal abscissae), with
    its message.

Examples
--------
>>> import numpy as np, splinelib
>>> x = np.linspace(0.0, 6.0, 100)
>>> y = np.sin(x) + 0.1 * np.random.default_rng(2).standard_normal(100)
>>> s = splinelib.smooth_with_sigma(x, y, 0.1, exact_bound=True)
>>> round(float(np.sum(((s(x) - y) / 0.1) ** 2)))
100
)doc";

constexpr const char* kSpectralDoc =
    R"doc(An evenly sampled series with its spectrum cut, as velmor smooths it.

Parameters
----------
y : array_like
    The series, one-dimensional, finite, at least 2 values.
cut : int
    The last point of the spectrum kept, 1 to len(y) // 2.
filter : {"square", "parabolic"}, optional
    A square cut (the default) or a parabolic weight falling to zero at
    cut.
rotate : bool, optional
    Remove the straight line through the first and last values before the
    transform and add it back after (True by default).

Returns
-------
numpy.ndarray
    The smoothed series, signed, of the length of y.

Raises
------
ValueError
    For a series that is not finite or too short, a cut out of range, or
    an unknown filter.

Examples
--------
>>> import numpy as np, splinelib
>>> y = np.sin(np.arange(64) / 5.0)
>>> z = splinelib.spectral_smooth(y, 8, "parabolic")
>>> z.shape
(64,)
)doc";

}  // namespace

PYBIND11_MODULE(_splinelib, m) {
  m.doc() = "The spline library: fitting facade, smoothing and interpolating splines, spectral filter.";
  m.attr("__version__") = SUITE_VERSION;

  main_thread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  static py::exception<splinelib::library_error> library_error(m, "LibraryError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const splinelib::library_error& e) {
      py::object error = py::reinterpret_borrow<py::object>(library_error.ptr())(e.what());
      error.attr("type") = e.type();
      error.attr("code") = e.code();
      error.attr("routine") = e.routine();
      PyErr_SetObject(library_error.ptr(), error.ptr());
    }
  });

  py::class_<spline>(m, "Spline", kSplineDoc)
      .def("__call__", &spline::call, py::arg("xq"), py::arg("nu") = 0, kCallDoc)
      .def_property_readonly(
          "degree", [](const spline& s) { return s.fit.order() - 1; }, "The degree of the polynomial pieces.")
      .def_property_readonly(
          "breaks", [](const spline& s) { return to_array(s.fit.breaks()); }, "The break points, increasing.")
      .def_property_readonly("coefficients", &spline::coefficients,
                             "coefficients[j, i]: the j-th derivative at breaks[i] from the right.")
      .def_property_readonly(
          "rho",
          [](const spline& s) -> py::object {
            if (s.form != spline::kind::cross_validated) return py::none();
            return py::float_(s.rho);
          },
          "The smoothing parameter the search chose (cross-validated spline), else None.")
      .def_property_readonly(
          "score",
          [](const spline& s) -> py::object {
            if (s.form != spline::kind::cross_validated) return py::none();
            return py::float_(s.score);
          },
          "The generalized cross-validation score at rho (cross-validated spline), else None.")
      .def_property_readonly(
          "lam",
          [](const spline& s) -> py::object {
            if (s.form != spline::kind::cross_validated) return py::none();
            return py::float_(s.lam);
          },
          "The equivalent lam of sum (y - s)^2 + lam * integral s''^2 (cross-validated spline), else None.")
      .def_property_readonly(
          "knots",
          [](const spline& s) -> py::object {
            if (s.form != spline::kind::interpolating) return py::none();
            return to_array(s.fit.knots());
          },
          "The knots of the B-spline form (interpolating spline), else None.")
      .def_property_readonly(
          "bspline_coefficients",
          [](const spline& s) -> py::object {
            if (s.form != spline::kind::interpolating) return py::none();
            return to_array(s.fit.bspline_coefficients());
          },
          "The coefficients of the B-spline form (interpolating spline), else None.");

  m.def("dsplez", &dsplez, py::arg("x"), py::arg("y"), py::arg("itype"), py::arg("ider"), py::arg("xvec"),
        kDsplezDoc);
  m.def("smoothing_spline", &smoothing_spline, py::arg("x"), py::arg("y"), kSmoothingDoc);
  m.def("interpolating_spline", &interpolating_spline, py::arg("x"), py::arg("y"), py::arg("degree") = 3,
        kInterpolatingDoc);
  m.def("smooth_with_sigma", &smooth_with_sigma, py::arg("x"), py::arg("y"), py::arg("sigma"), py::kw_only(),
        py::arg("exact_bound") = false, kSigmaDoc);
  m.def("spectral_smooth", &spectral_smooth, py::arg("y"), py::arg("cut"), py::arg("filter") = "square",
        py::arg("rotate") = true, kSpectralDoc);
}
