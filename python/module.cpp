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
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "programs/spectral/spectral_filter.hpp"
#include "programs/splinesmooth/messages.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"
#include "splinelib/batch.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/penalized_spline.hpp"
#include "splinelib/penalized_spline_detail.hpp"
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

const char* extrapolation_name(splinelib::extrapolation mode) {
  switch (mode) {
    case splinelib::extrapolation::polynomial:
      return "polynomial";
    case splinelib::extrapolation::linear:
      return "linear";
    case splinelib::extrapolation::constant:
      return "constant";
    case splinelib::extrapolation::nan:
      return "nan";
    case splinelib::extrapolation::raise:
      break;
  }
  return "raise";
}

// How a spline is extended beyond its end break points, by name.
splinelib::extrapolation extrapolation_named(const std::string& name) {
  for (const auto mode :
       {splinelib::extrapolation::polynomial, splinelib::extrapolation::linear,
        splinelib::extrapolation::constant, splinelib::extrapolation::nan, splinelib::extrapolation::raise}) {
    if (name == extrapolation_name(mode)) return mode;
  }
  throw py::value_error(
      "extrapolate must be \"polynomial\", \"linear\", \"constant\", \"nan\" or \"raise\", not \"" + name +
      "\"");
}

// The mode a call asks for: the spline's own when extrapolate is None.
using mode_override = std::optional<splinelib::extrapolation>;
mode_override override_named(const std::optional<std::string>& extrapolate) {
  if (!extrapolate) return std::nullopt;
  return extrapolation_named(*extrapolate);
}

// The fits of a batch (below).
struct spline_batch;

// A fitted spline: the library's fit object, which holds its
// piecewise-polynomial form (and the B-spline form of the interpolating
// spline) and evaluates it, and what else the fit tells; or a batch of
// such splines, one for each series of a call.
struct spline {
  // pieces: a spline made from its form, or a derivative or antiderivative.
  enum class kind { cross_validated, interpolating, weighted, pieces };
  kind form;
  // The fit object, unless the statistics hold it (curve()).
  splinelib::spline fit;
  // Weighted (SMOO): values and second derivatives at the data abscissae,
  // from which SPLINT evaluates values, slopes and second derivatives as
  // ostrand does (the fit object's arithmetic on the pieces differs from it
  // in the last bits).
  vector knot_values, knot_second;
  // What else the fit tells, one number a name (the smoothing fits: lam,
  // rho, df, score, rss and sigma). A batch gathers each name into an
  // array of the batch's shape, and pickling keeps them all, so that a
  // fit's new numbers need only be put here and given a property
  // (series_number below).
  std::map<std::string, double> numbers;
  // The smoothing fits: the fit with its statistics, whose curve is the
  // spline's, and from which the leverages and the standard errors come.
  std::shared_ptr<const splinelib::smoothing_fit> stats;
  // A series of a batch whose fit failed (errors="nan"): no fit, and NaN
  // wherever it is evaluated.
  bool failed = false;
  // Set for a batch: the fits of its series (the fields above then unused
  // but for form).
  std::shared_ptr<const spline_batch> batch;

  const splinelib::spline& curve() const { return stats ? stats->curve() : fit; }

  bool smoothing() const { return form == kind::cross_validated || form == kind::weighted; }

  // The statistics of a smoothing fit f, whose curve becomes the spline's.
  void take_statistics(splinelib::smoothing_fit f) {
    numbers["lam"] = f.lam();
    numbers["rho"] = f.rho();
    numbers["df"] = f.df();
    numbers["score"] = f.score();
    numbers["rss"] = f.rss();
    numbers["sigma"] = f.sigma();
    stats = std::make_shared<const splinelib::smoothing_fit>(std::move(f));
    fit = splinelib::spline{};
  }

  // The nu-th derivative at distinct increasing points, the spline
  // extended beyond its ends as mode says (its own when not given).
  vector evaluate(int nu, const vector& x, mode_override given = std::nullopt) const {
    const int n = static_cast<int>(x.size());
    const splinelib::spline& c = curve();
    vector values(x.size());
    if (failed) {
      std::fill(values.begin(), values.end(), std::nan(""));
      return values;
    }
    const splinelib::extrapolation mode = given.value_or(c.extrapolation_mode());
    if (form == kind::weighted && nu >= 0 && nu <= 2) {
      // The raise check before anything, as the fit object makes it.
      if (mode == splinelib::extrapolation::raise && splinelib::detail::spline_access::post_outside(c, x))
        return values;
      vector v(x.size()), d1(x.size()), d2(x.size());
      int ier = 0;
      const int nknots = static_cast<int>(knot_values.size());
      splinesmooth::SPLINT(c.breaks().data(), knot_values.data(), knot_second.data(), nknots, x.data(),
                           v.data(), d1.data(), d2.data(), n, ier);
      values = nu == 0 ? v : nu == 1 ? d1 : d2;
      if (mode != splinelib::extrapolation::polynomial && mode != splinelib::extrapolation::raise) {
        // Beyond the ends the fit object's extension of the end pieces (x
        // is increasing: the points outside are at its two ends).
        const double lo = c.breaks().front(), hi = c.breaks().back();
        const auto first_in = std::lower_bound(x.begin(), x.end(), lo);
        const auto past_in = std::upper_bound(first_in, x.end(), hi);
        for (const auto& [from, to] : {std::pair{x.begin(), first_in}, std::pair{past_in, x.end()}}) {
          if (from == to) continue;
          const vector outside(from, to);
          vector extended(outside.size());
          c.evaluate(outside, extended, nu, mode);
          std::copy(extended.begin(), extended.end(), values.begin() + (from - x.begin()));
        }
      }
    } else {
      c.evaluate(x, values, nu, mode);
    }
    return values;
  }

  // The posterior variance factors at distinct increasing points (NaN
  // without statistics: a failed series, or deviations some of them 0).
  vector variance(const vector& x, mode_override given) const {
    vector factor(x.size(), std::nan(""));
    if (stats) stats->variance(x, factor, given.value_or(curve().extrapolation_mode()));
    return factor;
  }

  py::array_t<double> call(const array_like& xq, int nu, const std::optional<std::string>& extrapolate) const;
};

// at(member, distinct) for one series at points xq of any shape (the
// distinct increasing numbers among them), in an array of xq's shape; NaN
// at a NaN point.
template <class At>
py::array_t<double> single_call(const spline& s, const py::handle& xq, At&& at) {
  const py::array points = py::array::ensure(xq);
  const vector x = real_values(xq, "xq");
  vector all;
  call_library([&](signal_watch& watch) {
    const sorted_points sorted(x, watch);
    vector values;
    if (!sorted.distinct.empty()) values = at(s, sorted.distinct);
    all = sorted.spread(values);
  });
  py::array_t<double> out(std::vector<py::ssize_t>(points.shape(), points.shape() + points.ndim()));
  std::copy(all.begin(), all.end(), out.mutable_data());
  return out;
}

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

// ------------------------------------------------------------ many series
//
// The fitting functions take y of shape (..., n, ...), the n points of
// each series along axis, with x one-dimensional (shared by every series)
// or of y's shape (one x a series), or series of their own lengths as
// object arrays of one-dimensional arrays. Each series is fitted by the
// function that fits one series alone, on the threads of the call
// (splinelib::for_each_series: the cores, or workers=), so that its fit is
// the single fit bit for bit; the inputs are read where they lie (one copy
// when they are not doubles), one series at a time on each thread. A
// series that fails raises (errors="raise", naming it) or gives NaN
// (errors="nan").

// What to do with a series whose fit fails.
enum class on_error { raise, nan };

// The options every fitting function shares.
struct batch_options {
  int axis;
  int workers;  // for splinelib::for_each_series: 0 the default
  on_error errors;

  // workers as scipy.fft takes it: None or -1 all cores (the batch
  // default, which a valid SPLINELIB_THREADS sets), a positive count
  // otherwise.
  static int worker_count(const py::object& workers) {
    if (workers.is_none()) return 0;
    if (!PyBool_Check(workers.ptr()) && PyIndex_Check(workers.ptr())) {
      const auto value = py::reinterpret_steal<py::object>(PyNumber_Index(workers.ptr()));
      if (!value) throw py::error_already_set();
      int overflow = 0;
      const long long count = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
      if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
      if (overflow > 0 || count > INT_MAX) return INT_MAX;
      if (count == -1 && overflow == 0) return 0;
      if (count >= 1) return static_cast<int>(count);
    }
    throw py::value_error("workers must be None, -1 or a positive count, not " +
                          std::string(py::repr(workers)));
  }

  static on_error error_mode(const std::string& errors) {
    if (errors == "raise") return on_error::raise;
    if (errors == "nan") return on_error::nan;
    throw py::value_error("errors must be \"raise\" or \"nan\", not \"" + errors + "\"");
  }

  batch_options(int axis_in, const py::object& workers_in, const std::string& errors_in)
      : axis(axis_in), workers(worker_count(workers_in)), errors(error_mode(errors_in)) {}

  // axis taken as an index of y's ndim dimensions (numpy's AxisError
  // otherwise); for one series only 0 and -1 are.
  int axis_of(int ndim) const {
    if (axis < -ndim || axis >= ndim) {
      const py::object error = py::module_::import("numpy").attr("AxisError")(axis, ndim);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      throw py::error_already_set();
    }
    return axis < 0 ? axis + ndim : axis;
  }
};

// An array's values as doubles: the array itself when it holds aligned
// doubles of the machine's byte order (any strides), else a converted copy.
// Any other dtype than bool, integer or floating is a TypeError.
py::array double_array(const py::handle& object, const std::string& name) {
  const py::array array = py::array::ensure(object);
  if (!array) throw py::type_error(name + " must be an array of real numbers");
  const char kind = array.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::type_error(name + " must hold real numbers, not dtype " + std::string(py::str(array.dtype())));
  }
  constexpr int aligned = 0x0100;  // NPY_ARRAY_ALIGNED
  if (py::isinstance<py::array_t<double>>(array) && (array.flags() & aligned) != 0) return array;
  const auto doubles = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!doubles) throw py::type_error(name + " cannot be converted to doubles");
  return doubles;
}

// Where one input's values lie for each series: series i's j-th value at
// first[i] + j step[i], of length[i] values; a single entry of each when
// every series shares them.
struct series_values {
  std::vector<const double*> first;
  std::vector<std::ptrdiff_t> step;
  std::vector<std::size_t> length;
  std::vector<py::object> keep;  // the arrays read, alive for the call

  template <class T>
  static const T& of(const std::vector<T>& v, std::size_t i) {
    return v.size() == 1 ? v[0] : v[i];
  }
  std::size_t length_of(std::size_t i) const { return of(length, i); }
  void gather(std::size_t i, vector& out) const {
    const double* p = of(first, i);
    const std::ptrdiff_t d = of(step, i);
    out.resize(length_of(i));
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = p[static_cast<std::ptrdiff_t>(j) * d];
  }

  // One array's values shared by every series (a number, when length says
  // how many times).
  static series_values shared(const py::array& a, std::size_t n) {
    series_values v;
    v.first = {static_cast<const double*>(a.data())};
    v.step = {a.ndim() == 0 ? 0 : a.strides(0) / static_cast<py::ssize_t>(sizeof(double))};
    v.length = {a.ndim() == 0 ? n : static_cast<std::size_t>(a.shape(0))};
    v.keep = {a};
    return v;
  }

  // The series of an array along axis, in C order of its other dimensions.
  static series_values along(const py::array& a, int axis) {
    series_values v;
    const int nd = static_cast<int>(a.ndim());
    const auto stride = [&](int d) { return a.strides(d) / static_cast<py::ssize_t>(sizeof(double)); };
    std::size_t count = 1;
    for (int d = 0; d < nd; ++d) {
      if (d != axis) count *= static_cast<std::size_t>(a.shape(d));
    }
    v.first.reserve(count);
    std::vector<py::ssize_t> index(static_cast<std::size_t>(nd), 0);
    const double* base = static_cast<const double*>(a.data());
    for (std::size_t i = 0; i < count; ++i) {
      std::ptrdiff_t offset = 0;
      for (int d = 0; d < nd; ++d) offset += index[size(d)] * stride(d);
      v.first.push_back(base + offset);
      for (int d = nd - 1; d >= 0; --d) {
        if (d == axis) continue;
        if (++index[size(d)] < a.shape(d)) break;
        index[size(d)] = 0;
      }
    }
    v.step = {stride(axis)};
    v.length = {static_cast<std::size_t>(a.shape(axis))};
    v.keep = {a};
    return v;
  }
};

// The series of a call: the batch's shape (y's without axis), where the
// points' dimensions go among its dimensions in results (axis; after them
// all for series of their own lengths), and where each input's values lie.
struct batch_input {
  std::vector<py::ssize_t> shape;
  int axis = 0;
  std::size_t count = 0;
  series_values x, y;
  std::vector<series_values> extras;  // one value a point, as x and y
  std::vector<std::string> extra_names;
};

// Whether y asks for a batch: an array of two dimensions or more, or an
// object array of arrays.
bool object_series(const py::array& a) {
  if (a.dtype().kind() != 'O' || a.ndim() < 1 || a.size() == 0) return false;
  const py::object first = a.attr("flat")[py::int_(0)];
  return py::module_::import("numpy").attr("ndim")(first).cast<int>() >= 1;
}

bool is_batch(const py::handle& y_in) {
  const py::array y = py::array::ensure(y_in);
  if (!y) {
    PyErr_Clear();
    return false;
  }
  return y.ndim() >= 2 || object_series(y);
}

std::string shape_text(const std::vector<py::ssize_t>& shape) {
  return std::string(py::str(py::tuple(py::cast(shape))));
}

// The series of x, y and the extras (name, array) along axis of y.
batch_input series_of(const py::handle& x_in, const py::handle& y_in, const batch_options& options,
                      const std::vector<std::pair<const char*, py::handle>>& extras = {}) {
  batch_input in;
  const py::array y_any = py::array::ensure(y_in);
  if (object_series(y_any)) {
    // Series of their own lengths: every element one-dimensional; x and
    // the extras alike, or one shared by all (or a number, for an extra).
    in.shape.assign(y_any.shape(), y_any.shape() + y_any.ndim());
    in.axis = static_cast<int>(y_any.ndim());
    const py::list ys = y_any.attr("ravel")().attr("tolist")();
    in.count = ys.size();
    const auto element = [](const py::handle& item, const std::string& name) {
      const py::array a = double_array(item, name);
      if (a.ndim() != 1) {
        throw py::value_error(name + " must be one-dimensional, not of dimension " +
                              std::to_string(a.ndim()));
      }
      return a;
    };
    for (std::size_t i = 0; i < in.count; ++i) {
      const py::array a = element(ys[i], "y[" + std::to_string(i) + "]");
      in.y.first.push_back(static_cast<const double*>(a.data()));
      in.y.step.push_back(a.strides(0) / static_cast<py::ssize_t>(sizeof(double)));
      in.y.length.push_back(static_cast<std::size_t>(a.shape(0)));
      in.y.keep.push_back(a);
    }
    const auto companion = [&](const py::handle& object, const char* name, bool number_allowed) {
      const py::array any = py::array::ensure(object);
      if (any && any.dtype().kind() == 'O') {
        if (std::vector<py::ssize_t>(any.shape(), any.shape() + any.ndim()) != in.shape) {
          throw py::value_error(std::string(name) + " must be an object array of the shape of y, " +
                                shape_text(in.shape));
        }
        const py::list items = any.attr("ravel")().attr("tolist")();
        series_values v;
        for (std::size_t i = 0; i < in.count; ++i) {
          const py::array a = element(items[i], std::string(name) + "[" + std::to_string(i) + "]");
          v.first.push_back(static_cast<const double*>(a.data()));
          v.step.push_back(a.strides(0) / static_cast<py::ssize_t>(sizeof(double)));
          v.length.push_back(static_cast<std::size_t>(a.shape(0)));
          v.keep.push_back(a);
        }
        return v;
      }
      const py::array a = double_array(object, name);
      if (a.ndim() > 1 || (a.ndim() == 0 && !number_allowed)) {
        throw py::value_error(std::string(name) +
                              " must be one-dimensional or an object array of the shape of y");
      }
      series_values v = series_values::shared(a, 0);
      if (a.ndim() == 0) v.length.clear();
      return v;
    };
    if (!x_in.is_none()) in.x = companion(x_in, "x", false);
    for (const auto& [name, object] : extras) {
      in.extras.push_back(companion(object, name, true));
      in.extra_names.emplace_back(name);
    }
    for (std::size_t i = 0; i < in.count; ++i) {
      const std::size_t n = in.y.length_of(i);
      if (n > static_cast<std::size_t>(INT_MAX)) {
        throw py::value_error("y[" + std::to_string(i) + "] holds more than " + std::to_string(INT_MAX) +
                              " values");
      }
      const auto check = [&](series_values& v, const char* name) {
        if (v.length.empty()) return;  // none, or a number for every point
        if (v.length_of(i) != n) {
          throw py::value_error(std::string(name) + " and y of series " + std::to_string(i) +
                                " must have the same length, not " + std::to_string(v.length_of(i)) +
                                " and " + std::to_string(n));
        }
      };
      check(in.x, "x");
      for (std::size_t e = 0; e < extras.size(); ++e) check(in.extras[e], extras[e].first);
    }
    for (series_values& v : in.extras) {
      if (v.length.empty()) v.length = in.y.length;
    }
    return in;
  }

  const py::array y = double_array(y_in, "y");
  const int nd = static_cast<int>(y.ndim());
  const int axis = options.axis_of(nd);
  const std::vector<py::ssize_t> y_shape(y.shape(), y.shape() + nd);
  in.shape = y_shape;
  in.shape.erase(in.shape.begin() + axis);
  in.axis = axis;
  const std::size_t n = static_cast<std::size_t>(y.shape(axis));
  if (n > static_cast<std::size_t>(INT_MAX)) {
    throw py::value_error("y holds more than " + std::to_string(INT_MAX) + " values along axis");
  }
  in.y = series_values::along(y, axis);
  in.count = in.y.first.size();
  const auto companion = [&](const py::handle& object, const char* name, bool number_allowed) {
    const py::array a = double_array(object, name);
    const std::vector<py::ssize_t> a_shape(a.shape(), a.shape() + a.ndim());
    if (a.ndim() == 1 && static_cast<std::size_t>(a.shape(0)) == n) return series_values::shared(a, n);
    if (a.ndim() == 0 && number_allowed) return series_values::shared(a, n);
    if (a_shape == y_shape) return series_values::along(a, axis);
    throw py::value_error(std::string(name) + " must be " + (number_allowed ? "a number, " : "") +
                          "one-dimensional of length y.shape[axis] = " + std::to_string(n) +
                          ", or of the shape of y " + shape_text(y_shape) + ", not of shape " +
                          shape_text(a_shape));
  };
  if (!x_in.is_none()) in.x = companion(x_in, "x", false);
  for (const auto& [name, object] : extras) {
    in.extras.push_back(companion(object, name, true));
    in.extra_names.emplace_back(name);
  }
  return in;
}

// One series as the fits take it.
struct series_data {
  vector x, y;
  std::vector<vector> extras;
};

// What became of the series of a call: the library's status of each, and
// for a rejection of the module's own (SMOO's message) the text of the
// ValueError a single call raises.
struct batch_outcome {
  std::vector<splinelib::series_status> status;
  std::vector<std::string> rejected;
  bool failed(std::size_t i) const { return status[i].failed() || !rejected[i].empty(); }
};

// A series the fit turns down with a message of the module's own.
struct series_rejected {
  std::string message;
};

// The data of one series must be finite, as those of a single call.
void require_finite_series(const vector& v, const std::string& name) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) {
      throw series_rejected{name + "[" + std::to_string(i) + "] is " +
                            (std::isnan(v[i]) ? "not a number" : "infinite") + "; the data must be finite"};
    }
  }
}

// work(i, series, watch) for every series of the call, on the call's
// threads, in one library call: the watch of the call on the calling
// thread, one that never looks for signals on the others. work throws
// series_rejected for a rejection. A series whose data are not all finite
// is rejected first unless finite is false (its fit leaves such points
// out).
template <class Work>
batch_outcome run_batch(const batch_input& in, int workers, Work&& work, bool finite = true) {
  if (workers == 0) warn_on_thread_setting();
  batch_outcome out;
  out.rejected.resize(in.count);
  call_library([&](signal_watch& watch) {
    const std::thread::id caller = std::this_thread::get_id();
    out.status = splinelib::for_each_series(in.count, workers, [&](std::size_t i) {
      series_data d;
      if (!in.x.first.empty()) in.x.gather(i, d.x);
      in.y.gather(i, d.y);
      d.extras.resize(in.extras.size());
      for (std::size_t e = 0; e < in.extras.size(); ++e) in.extras[e].gather(i, d.extras[e]);
      try {
        // A series whose data are not finite is refused as a single call
        // would refuse it.
        if (finite) {
          require_finite_series(d.x, "x");
          require_finite_series(d.y, "y");
          for (std::size_t e = 0; e < in.extras.size(); ++e)
            require_finite_series(d.extras[e], in.extra_names[e]);
        }
        if (std::this_thread::get_id() == caller) {
          work(i, d, watch);
        } else {
          signal_watch idle;
          work(i, d, idle);
        }
      } catch (const series_rejected& r) {
        out.rejected[i] = r.message;
      }
    });
  });
  return out;
}

// Series i's index in the batch's shape as Python writes it: a number for
// a batch of one dimension, a tuple otherwise.
py::object series_index(const std::vector<py::ssize_t>& shape, std::size_t i) {
  if (shape.size() == 1) return py::int_(i);
  std::vector<py::ssize_t> index(shape.size());
  for (std::size_t d = shape.size(); d-- > 0;) {
    index[d] = static_cast<py::ssize_t>(i % static_cast<std::size_t>(shape[d]));
    i /= static_cast<std::size_t>(shape[d]);
  }
  return py::tuple(py::cast(index));
}

std::string series_name(const std::vector<py::ssize_t>& shape, std::size_t i) {
  const std::string index = py::str(series_index(shape, i));
  if (shape.size() == 1) return "series " + index + " (counted from 0)";
  return "series " + index + " of the batch of shape " + shape_text(shape) + " (indices counted from 0)";
}

// LibraryError, made when the module is imported.
PyObject* library_error_type = nullptr;

// The exception a single fit of series i would have raised, its text
// prefixed by the series' name, with the series' index as its attribute
// series (and the library's type, code and routine for a LibraryError).
[[noreturn]] void raise_series_error(const batch_outcome& out, const std::vector<py::ssize_t>& shape,
                                     std::size_t i) {
  const std::string name = series_name(shape, i);
  py::object error;
  if (!out.rejected[i].empty()) {
    error = py::reinterpret_borrow<py::object>(PyExc_ValueError)(name + ": " + out.rejected[i]);
  } else {
    const splinelib::series_status& st = out.status[i];
    error = py::reinterpret_borrow<py::object>(library_error_type)(name + ": " + st.message);
    error.attr("type") = st.type;
    error.attr("code") = st.code;
    error.attr("routine") = st.routine;
  }
  error.attr("series") = series_index(shape, i);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The series' warnings as RuntimeWarnings, one for each distinct message,
// naming the first series that gave it and how many others did; then, with
// errors="raise", the first failed series' error.
void report_series(const batch_outcome& out, const std::vector<py::ssize_t>& shape, on_error mode) {
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> seen;  // message, first, others
  std::map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < out.status.size(); ++i) {
    for (const auto& warning : out.status[i].warnings) {
      const auto [it, fresh] = place.try_emplace(warning.what(), seen.size());
      if (fresh) {
        seen.push_back({warning.what(), {i, 0}});
      } else if (seen[it->second].second.first != i) {
        ++seen[it->second].second.second;
      }
    }
  }
  for (const auto& [message, where] : seen) {
    std::string text = series_name(shape, where.first);
    if (where.second > 0) text += " and " + std::to_string(where.second) + " other series";
    text += ": " + message;
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw py::error_already_set();
  }
  if (mode == on_error::raise) {
    for (std::size_t i = 0; i < out.status.size(); ++i) {
      if (out.failed(i)) raise_series_error(out, shape, i);
    }
  }
}

// The fits of a batch's series, in C order of its shape.
struct spline_batch {
  std::vector<spline> members;
  std::vector<py::ssize_t> shape;
  int axis = 0;     // where evaluation puts the points' dimensions
  int workers = 0;  // the threads its evaluation uses, as the fit's

  std::size_t count() const { return members.size(); }
};

// The layout of results: the batch's shape with the points' dimensions at
// axis, series i's k-th result at (i / after * points + k) * after +
// i % after, after being the count of series a place of the dimensions
// before axis holds.
struct result_layout {
  std::vector<py::ssize_t> shape;
  std::size_t points, after;

  result_layout(const std::vector<py::ssize_t>& batch, int axis, const std::vector<py::ssize_t>& point_shape)
      : shape(batch.begin(), batch.begin() + axis), points(1), after(1) {
    shape.insert(shape.end(), point_shape.begin(), point_shape.end());
    shape.insert(shape.end(), batch.begin() + axis, batch.end());
    for (const py::ssize_t p : point_shape) points *= static_cast<std::size_t>(p);
    for (std::size_t d = size(axis); d < batch.size(); ++d) after *= static_cast<std::size_t>(batch[d]);
  }
  std::size_t at(std::size_t i, std::size_t k) const { return (i / after * points + k) * after + i % after; }
};

// A spline of the batch, failed where the series failed (errors="nan").
spline batch_spline(spline::kind form, std::vector<spline> members, const batch_input& in,
                    const batch_outcome& out, int workers) {
  // A failed series has the numbers of the others, as NaN.
  std::map<std::string, double> unknown;
  for (std::size_t i = 0; i < members.size() && unknown.empty(); ++i) {
    if (out.failed(i)) continue;
    for (const auto& number : members[i].numbers) unknown[number.first] = std::nan("");
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (out.failed(i)) {
      members[i] = spline{};
      members[i].form = form;
      members[i].failed = true;
      members[i].numbers = unknown;
    }
  }
  auto batch = std::make_shared<spline_batch>();
  batch->members = std::move(members);
  batch->shape = in.shape;
  batch->axis = in.axis;
  batch->workers = workers;
  spline s;
  s.form = form;
  s.batch = std::move(batch);
  return s;
}

// Every series of the call fitted by fit(series, watch) -> spline (finite:
// as run_batch takes it).
template <class Fit>
spline fit_series(spline::kind form, const batch_input& in, const batch_options& options, Fit&& fit,
                  bool finite = true) {
  std::vector<spline> members(in.count);
  const batch_outcome out = run_batch(
      in, options.workers,
      [&](std::size_t i, const series_data& d, signal_watch& watch) { members[i] = fit(d, watch); }, finite);
  report_series(out, in.shape, options.errors);
  return batch_spline(form, std::move(members), in, out, options.workers);
}

// One series' fit, by fit(watch) -> spline in a library call, which throws
// series_rejected for a rejection; with errors="nan" a failed spline where
// it fails.
template <class Fit>
spline fit_one(spline::kind form, const batch_options& options, Fit&& fit) {
  try {
    spline s;
    std::optional<series_rejected> rejected;
    call_library([&](signal_watch& watch) {
      try {
        s = fit(watch);
      } catch (series_rejected& r) {
        rejected = std::move(r);
      }
    });
    if (rejected) throw *rejected;
    return s;
  } catch (const series_rejected& r) {
    if (options.errors == on_error::raise) throw py::value_error(r.message);
  } catch (const splinelib::library_error&) {
    if (options.errors == on_error::raise) throw;
  }
  spline s;
  s.form = form;
  s.failed = true;
  return s;
}

// at(member, distinct) for every series of a batch at points xq of any
// shape, on the call's threads, the points' dimensions at the batch's
// axis.
template <class At>
py::array_t<double> batch_call(const spline& s, const py::handle& xq, At&& at) {
  const spline_batch& b = *s.batch;
  const py::array points = py::array::ensure(xq);
  const vector x = real_values(xq, "xq");
  const result_layout layout(b.shape, b.axis,
                             std::vector<py::ssize_t>(points.shape(), points.shape() + points.ndim()));
  py::array_t<double> out(layout.shape);
  double* o = out.mutable_data();
  call_library([&](signal_watch& watch) {
    const sorted_points sorted(x, watch);
    const auto status = splinelib::for_each_series(b.count(), b.workers, [&](std::size_t i) {
      vector values;
      if (!sorted.distinct.empty()) values = at(b.members[i], sorted.distinct);
      for (std::size_t k = 0; k < x.size(); ++k) {
        const long long p = sorted.place[k];
        o[layout.at(i, k)] = p >= 0 ? values[static_cast<std::size_t>(p)] : std::nan("");
      }
    });
    // An error of the evaluation is the call's (a negative nu, a point
    // outside under "raise"): the first series' that gives one.
    for (const splinelib::series_status& st : status) {
      if (st.failed()) throw splinelib::library_error(st.type, st.code, st.routine, st.message);
    }
  });
  return out;
}

template <class At>
py::array_t<double> points_call(const spline& s, const py::handle& xq, At&& at) {
  return s.batch ? batch_call(s, xq, at) : single_call(s, xq, at);
}

py::array_t<double> spline::call(const array_like& xq, int nu,
                                 const std::optional<std::string>& extrapolate) const {
  const mode_override mode = override_named(extrapolate);
  return points_call(*this, xq, [&](const spline& m, const vector& x) { return m.evaluate(nu, x, mode); });
}

// ------------------------------------------------------------ the fits
//
// Each fits one series (x and y of one length, checked by the caller)
// inside a library call, for a single call and for every series of a
// batch alike.

// The options of smoothing_spline, checked, as every series takes them.
struct smoothing_request {
  splinelib::smoothing_options options;
  splinelib::extrapolation mode = splinelib::extrapolation::polynomial;
};

// A number as Python writes a float.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  std::string out(text, end);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// The weights must be positive (a non-finite one, left out, aside).
void require_positive_weights(const vector& w, bool omitted) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!(w[i] > 0.0) && !(omitted && !std::isfinite(w[i]))) {
      throw series_rejected{"w[" + std::to_string(i) + "] = " + float_text(w[i]) +
                            " is not positive; the weights must be"};
    }
  }
}

// The smoothing spline of one series with its statistics (w empty: all 1);
// with the default options the curve is DC2SCV's (type 9) bit for bit.
spline fit_smoothing(const vector& x, const vector& y, const vector& w, const smoothing_request& r) {
  require_positive_weights(w, r.options.omit_non_finite);
  spline s;
  s.form = spline::kind::cross_validated;
  splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(x, y, w, r.options);
  if (r.mode != f.curve().extrapolation_mode()) f = f.with_extrapolation(r.mode);
  s.take_statistics(std::move(f));
  return s;
}

spline fit_interpolating(const vector& x, const vector& y, int k, splinelib::extrapolation mode) {
  const int n = static_cast<int>(x.size());
  spline s;
  s.form = spline::kind::interpolating;
  vector knots(x.size() + size(k)), bscoef(x.size());
  vector xsrt(x.size()), wk1(size(5 * k - 2) * x.size()), wk2(x.size()), wk3(x.size());
  std::vector<int> iwk(x.size());
  splinelib::DB2NAK(n, x.data(), k, knots.data(), xsrt.data(), iwk.data());
  splinelib::DB2INT(n, x.data(), y.data(), k, knots.data(), bscoef.data(), wk1.data(), wk2.data(), wk3.data(),
                    iwk.data());
  vector breaks(size(n - k + 2)), ppcoef(size(k * (n - k + 1)));
  vector wk(size(k * (k + 3)));
  int pieces = 0;
  splinelib::DB2CPP(k, knots.data(), n, bscoef.data(), pieces, breaks.data(), ppcoef.data(), wk.data());
  breaks.resize(size(pieces + 1));
  ppcoef.resize(size(k * pieces));
  s.fit = splinelib::detail::spline_access::assemble(k, std::move(breaks), std::move(ppcoef),
                                                     std::move(knots), std::move(bscoef));
  if (mode != s.fit.extrapolation_mode()) s.fit = s.fit.with_extrapolation(mode);
  return s;
}

// The smoothing lam of a natural smoothing spline from its fit: at each
// abscissa the jump of the third derivative is w (y - s) / lam, so lam is
// the least-squares ratio of the weighted residuals to the jumps (NaN when
// there are no jumps: the data on a line).
double smoothing_of(const vector& x, const vector& y, const vector& w, const splinelib::spline& s) {
  const std::size_t n = x.size();
  const vector third = s(x, 3), value = s(x);
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // The third derivative is constant on each piece: its value at x(i)
    // from the right (zero beyond the last), less the one from the left.
    const double right = i + 1 < n ? third[i] : 0.0;
    const double left = i > 0 ? third[i - 1] : 0.0;
    const double jump = right - left;
    num += w[i] * (y[i] - value[i]) * jump;
    den += jump * jump;
  }
  return den > 0.0 ? num / den : std::nan("");
}

// The statistics of SMOO's fit s to the sorted points (xs, ys) with
// deviations dys, at the smoothing it reached, with the weights 1 / dy^2:
// for deviations that are all zero those of interpolation (any weights),
// for some zero ones NaN (and no standard errors).
void add_weighted_statistics(spline& s, const vector& xs, const vector& ys, const vector& dys) {
  bool all_zero = true, any_zero = false;
  for (const double dy : dys) {
    all_zero = all_zero && dy == 0.0;
    any_zero = any_zero || dy == 0.0;
  }
  for (const char* name : {"lam", "rho", "df", "score", "rss", "sigma"}) s.numbers[name] = std::nan("");
  if (any_zero && !all_zero) return;
  vector w(xs.size(), 1.0);
  if (!all_zero) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // Deviations so large or small that their weights leave the range
      // of doubles have no statistics.
      w[i] = 1.0 / (dys[i] * dys[i]);
      if (!(w[i] > 0.0 && std::isfinite(w[i]))) return;
    }
  }
  const double lam = all_zero ? 0.0 : smoothing_of(xs, ys, w, s.fit);
  if (!(lam >= 0.0 && std::isfinite(lam))) return;
  s.take_statistics(splinelib::smoothing_statistics(xs, ys, w, lam, s.fit));
}

// Throws series_rejected with SMOO's message when it turns the data down.
spline fit_weighted(const vector& x, const vector& y, const vector& sigma, bool exact_bound,
                    splinelib::extrapolation mode, signal_watch& watch) {
  const int n = static_cast<int>(x.size());
  spline s;
  s.form = spline::kind::weighted;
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
  if (ier != 1) throw series_rejected{messages.text()};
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
  s.fit = splinelib::detail::spline_access::assemble(4, xs, std::move(ppcoef));
  if (mode != s.fit.extrapolation_mode()) s.fit = s.fit.with_extrapolation(mode);
  add_weighted_statistics(s, xs, ys, dys);
  return s;
}

// velmor's filter of one series of n >= 2 values (cut checked).
// The series y filtered as velmor filters it, into values (y.size()
// doubles).
void filter_series(const vector& y, int cut, int filter_type, bool rotate, signal_watch& watch,
                   double* values) {
  const int n = static_cast<int>(y.size());
  const int half = n / 2;
  // A transform runs whole; the watch is asked between the steps.
  using cplx = std::complex<double>;
  // One block of work memory, which large series take in huge pages (its
  // first touch then costs a small part of what fresh small pages do):
  // two complex arrays, the packed series then the filtered spectrum in
  // the first, the spectrum then the restored series in the second, and
  // the abscissae 1..n. The rotated series is held in the values until
  // they replace it. The modulus of the spectrum is not needed.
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
  for (int i = 1; i <= n; ++i) values[i - 1] = spectral::result_value(i, rotate, t, y.data(), slope, second);
}

// Values of every series of a batch, m of each (work(series, watch, out)
// writes them), in an array with the values' dimension at the batch's
// axis; NaN for a failed series (errors="nan").
template <class Work>
py::array_t<double> values_of_series(const batch_input& in, const batch_options& options, std::size_t m,
                                     Work&& work) {
  const result_layout layout(in.shape, in.axis, {static_cast<py::ssize_t>(m)});
  py::array_t<double> result(layout.shape);
  double* o = result.mutable_data();
  const batch_outcome out =
      run_batch(in, options.workers, [&](std::size_t i, const series_data& d, signal_watch& watch) {
        vector values(m, std::nan(""));
        work(d, watch, values);
        for (std::size_t k = 0; k < m; ++k) o[layout.at(i, k)] = values[k];
      });
  report_series(out, in.shape, options.errors);
  for (std::size_t i = 0; i < in.count; ++i) {
    if (!out.failed(i)) continue;
    for (std::size_t k = 0; k < m; ++k) o[layout.at(i, k)] = std::nan("");
  }
  return result;
}

// ---------------------------------------------------------------- entries

py::array_t<double> dsplez(const array_like& x_in, const array_like& y_in, int itype, int ider,
                           const array_like& xvec_in, int axis, const py::object& workers,
                           const std::string& errors) {
  const batch_options options(axis, workers, errors);
  if (is_batch(y_in)) {
    const vector xvec = real_vector(xvec_in, "xvec");
    const int n = count_of(xvec, "xvec");
    const batch_input in = series_of(x_in, y_in, options);
    if (itype == 9 && options.workers != 0) warn_on_thread_setting();
    return values_of_series(in, options, xvec.size(),
                            [&](const series_data& d, signal_watch&, vector& value) {
                              splinelib::DSPLEZ(static_cast<int>(d.x.size()), d.x.data(), d.y.data(), itype,
                                                ider, n, xvec.data(), value.data());
                            });
  }
  options.axis_of(1);
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y"),
               xvec = real_vector(xvec_in, "xvec");
  require_same_length(x, "x", y, "y");
  const int ndata = count_of(x, "x"), n = count_of(xvec, "xvec");
  vector value(xvec.size());
  if (itype == 9) warn_on_thread_setting();
  try {
    call_library(
        [&] { splinelib::DSPLEZ(ndata, x.data(), y.data(), itype, ider, n, xvec.data(), value.data()); });
  } catch (const splinelib::library_error&) {
    if (options.errors == on_error::raise) throw;
    std::fill(value.begin(), value.end(), std::nan(""));
  }
  return to_array(value);
}

// The options of smoothing_spline as every series takes them, checked.
smoothing_request smoothing_request_of(const std::optional<double>& lam, const std::optional<double>& df,
                                       const std::string& method, const std::string& ties, double tol,
                                       const std::string& nan_policy, const std::string& extrapolate,
                                       const std::optional<int>& nknots) {
  smoothing_request r;
  if (method == "gcv") {
    r.options.method = splinelib::smoothing_criterion::gcv;
  } else if (method == "cv") {
    r.options.method = splinelib::smoothing_criterion::cv;
  } else {
    throw py::value_error("method must be \"gcv\" or \"cv\", not \"" + method + "\"");
  }
  if (lam && df) throw py::value_error("give lam or df, not both");
  if (lam) {
    if (!(*lam >= 0.0 && std::isfinite(*lam)))
      throw py::value_error("lam must be a finite nonnegative number, not " + float_text(*lam));
    r.options.lam = *lam;
  }
  if (df) r.options.df = *df;
  if (ties != "merge" && ties != "error")
    throw py::value_error("ties must be \"merge\" or \"error\", not \"" + ties + "\"");
  r.options.merge_ties = ties == "merge";
  if (!(tol >= 0.0 && std::isfinite(tol)))
    throw py::value_error("tol must be a finite nonnegative number, not " + float_text(tol));
  r.options.tol = tol;
  if (nan_policy != "raise" && nan_policy != "omit")
    throw py::value_error("nan_policy must be \"raise\" or \"omit\", not \"" + nan_policy + "\"");
  r.options.omit_non_finite = nan_policy == "omit";
  r.mode = extrapolation_named(extrapolate);
  if (nknots) {
    if (*nknots < 2) throw py::value_error("nknots must be at least 2, not " + std::to_string(*nknots));
    r.options.nknots = *nknots;
  }
  return r;
}

spline smoothing_spline(const array_like& x_in, const array_like& y_in, const std::optional<array_like>& w_in,
                        const std::optional<double>& lam, const std::optional<double>& df,
                        const std::string& method, const std::string& ties, double tol,
                        const std::string& nan_policy, const std::string& extrapolate,
                        const std::optional<int>& nknots, int axis, const py::object& workers,
                        const std::string& errors) {
  const batch_options options(axis, workers, errors);
  const smoothing_request request =
      smoothing_request_of(lam, df, method, ties, tol, nan_policy, extrapolate, nknots);
  const bool finite = !request.options.omit_non_finite;
  const auto form = spline::kind::cross_validated;
  if (is_batch(y_in)) {
    std::vector<std::pair<const char*, py::handle>> extras;
    if (w_in) extras.emplace_back("w", *w_in);
    const batch_input in = series_of(x_in, y_in, options, extras);
    if (options.workers != 0) warn_on_thread_setting();
    return fit_series(
        form, in, options,
        [&](const series_data& d, signal_watch&) {
          return fit_smoothing(d.x, d.y, d.extras.empty() ? vector{} : d.extras[0], request);
        },
        finite);
  }
  options.axis_of(1);
  const auto read = [finite](const py::handle& v, const char* name) {
    return finite ? finite_vector(v, name) : real_vector(v, name);
  };
  const vector x = read(x_in, "x"), y = read(y_in, "y");
  require_same_length(x, "x", y, "y");
  vector w;
  if (w_in) {
    w = read(*w_in, "w");
    require_same_length(x, "x", w, "w");
  }
  count_of(x, "x");
  warn_on_thread_setting();
  return fit_one(form, options, [&](signal_watch&) { return fit_smoothing(x, y, w, request); });
}

spline interpolating_spline(const array_like& x_in, const array_like& y_in, int degree,
                            const std::string& extrapolate, int axis, const py::object& workers,
                            const std::string& errors) {
  if (degree < 2 || degree > 5) {
    throw py::value_error("degree must be 2, 3, 4 or 5, not " + std::to_string(degree));
  }
  const splinelib::extrapolation mode = extrapolation_named(extrapolate);
  const batch_options options(axis, workers, errors);
  const auto form = spline::kind::interpolating;
  const int k = degree + 1;
  if (is_batch(y_in)) {
    const batch_input in = series_of(x_in, y_in, options);
    return fit_series(form, in, options, [k, mode](const series_data& d, signal_watch&) {
      return fit_interpolating(d.x, d.y, k, mode);
    });
  }
  options.axis_of(1);
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y");
  require_same_length(x, "x", y, "y");
  count_of(x, "x");
  return fit_one(form, options, [&](signal_watch&) { return fit_interpolating(x, y, k, mode); });
}

spline smooth_with_sigma(const array_like& x_in, const array_like& y_in, const array_like& sigma_in,
                         bool exact_bound, const std::string& extrapolate, int axis,
                         const py::object& workers, const std::string& errors) {
  const splinelib::extrapolation mode = extrapolation_named(extrapolate);
  const batch_options options(axis, workers, errors);
  const auto form = spline::kind::weighted;
  if (is_batch(y_in)) {
    const batch_input in = series_of(x_in, y_in, options, {{"sigma", sigma_in}});
    return fit_series(form, in, options, [exact_bound, mode](const series_data& d, signal_watch& watch) {
      return fit_weighted(d.x, d.y, d.extras[0], exact_bound, mode, watch);
    });
  }
  options.axis_of(1);
  const vector x = finite_vector(x_in, "x"), y = finite_vector(y_in, "y");
  require_same_length(x, "x", y, "y");
  count_of(x, "x");
  vector sigma = real_values(sigma_in, "sigma");
  require_finite(sigma, "sigma");
  if (py::array::ensure(sigma_in).ndim() == 0) {
    sigma.assign(x.size(), sigma.front());
  } else {
    require_same_length(x, "x", sigma, "sigma");
  }
  return fit_one(form, options,
                 [&](signal_watch& watch) { return fit_weighted(x, y, sigma, exact_bound, mode, watch); });
}

py::array_t<double> spectral_smooth(const array_like& y_in, int cut, const std::string& filter, bool rotate,
                                    int axis, const py::object& workers) {
  const batch_options options(axis, workers, "raise");
  const bool many = is_batch(y_in);
  batch_input in;
  vector y;
  std::size_t length;
  if (many) {
    const py::array any = py::array::ensure(y_in);
    if (object_series(any))
      throw py::value_error("y must be an array of real numbers, not of series of their own lengths");
    in = series_of(py::none(), y_in, options, {});
    length = in.y.length_of(0);
  } else {
    options.axis_of(1);
    y = finite_vector(y_in, "y");
    length = static_cast<std::size_t>(count_of(y, "y"));
  }
  const int n = static_cast<int>(length);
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
  if (many) {
    return values_of_series(in, options, length, [&](const series_data& d, signal_watch& watch, vector& out) {
      filter_series(d.y, cut, filter_type, rotate, watch, out.data());
    });
  }
  py::array_t<double> result(static_cast<py::ssize_t>(y.size()));
  double* const values = result.mutable_data();
  call_library([&](signal_watch& watch) { filter_series(y, cut, filter_type, rotate, watch, values); });
  return result;
}

// ------------------------------------------------------- the Spline object

std::vector<py::ssize_t> shape_of(const py::array& a) { return {a.shape(), a.shape() + a.ndim()}; }

// The members of s: its series for a batch, s itself otherwise.
std::span<const spline> members_of(const spline& s) {
  return s.batch ? std::span<const spline>(s.batch->members) : std::span<const spline>(&s, 1);
}

// A part of the form of every series (part(member) gives its shape and its
// values in C order; a failed series none), as one array: the part itself
// for one series, else of the batch's shape followed by the part's, NaN
// for a failed series; None where no series has the part. The parts of a
// batch must be of one shape.
template <class Part>
py::object stacked(const spline& s, const char* what, Part&& part) {
  if (!s.batch) {
    auto [shape, values] = part(s);
    if (shape.empty() && values.empty()) return py::none();
    py::array_t<double> out(shape);
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
  }
  const spline_batch& b = *s.batch;
  std::vector<std::pair<std::vector<py::ssize_t>, vector>> parts;
  parts.reserve(b.count());
  const std::vector<py::ssize_t>* tail = nullptr;
  for (const spline& member : b.members) {
    parts.push_back(member.failed ? decltype(parts)::value_type{} : part(member));
    if (parts.back().first.empty()) continue;  // failed, or a part the fit has not
    if (tail == nullptr) {
      tail = &parts.back().first;
    } else if (*tail != parts.back().first) {
      throw py::value_error(std::string("the series have ") + what +
                            " of different shapes: take them one series at a time, s[i]." + what);
    }
  }
  if (tail == nullptr) return py::none();
  std::vector<py::ssize_t> shape = b.shape;
  shape.insert(shape.end(), tail->begin(), tail->end());
  py::array_t<double> out(shape);
  std::size_t row = 1;
  for (const py::ssize_t d : *tail) row *= static_cast<std::size_t>(d);
  double* o = out.mutable_data();
  for (std::size_t i = 0; i < b.count(); ++i) {
    if (parts[i].first.empty()) {
      std::fill(o + i * row, o + (i + 1) * row, std::nan(""));
    } else {
      std::copy(parts[i].second.begin(), parts[i].second.end(), o + i * row);
    }
  }
  return out;
}

using part = std::pair<std::vector<py::ssize_t>, vector>;

part breaks_part(const spline& s) {
  const auto b = s.curve().breaks();
  return {{static_cast<py::ssize_t>(b.size())}, vector(b.begin(), b.end())};
}

part coefficients_part(const spline& s) {
  const int order = s.curve().order(), pieces = s.curve().pieces();
  const std::span<const double> c = s.curve().coefficients();
  vector values(c.size());
  for (int j = 0; j < order; ++j) {
    for (int i = 0; i < pieces; ++i) values[size(j * pieces + i)] = c[size(j + i * order)];
  }
  return {{order, pieces}, std::move(values)};
}

part bspline_part(const spline& s, bool knots) {
  if (s.form != spline::kind::interpolating) return {};
  const auto v = knots ? s.curve().knots() : s.curve().bspline_coefficients();
  return {{static_cast<py::ssize_t>(v.size())}, vector(v.begin(), v.end())};
}

// A number the fit tells (spline::numbers): a float for one series (None
// where its fit has none), an array of the batch's shape for a batch (NaN
// for a failed series; None where no series has it).
py::object series_number(const spline& s, const std::string& name) {
  if (!s.batch) {
    const auto it = s.numbers.find(name);
    if (it == s.numbers.end()) return py::none();
    return py::float_(it->second);
  }
  const spline_batch& b = *s.batch;
  py::array_t<double> out(b.shape);
  double* o = out.mutable_data();
  bool any = false;
  for (std::size_t i = 0; i < b.count(); ++i) {
    const auto it = b.members[i].numbers.find(name);
    any = any || it != b.members[i].numbers.end();
    o[i] = it == b.members[i].numbers.end() ? std::nan("") : it->second;
  }
  if (!any) return py::none();
  return out;
}

py::object degree_of(const spline& s) {
  for (const spline& member : members_of(s)) {
    if (!member.failed) return py::int_(member.curve().order() - 1);
  }
  return py::none();
}

py::object failed_of(const spline& s) {
  if (!s.batch) return py::bool_(s.failed);
  py::array_t<bool> out(s.batch->shape);
  bool* o = out.mutable_data();
  for (std::size_t i = 0; i < s.batch->count(); ++i) o[i] = s.batch->members[i].failed;
  return out;
}

// s[key] of a batch: integers, slices and Ellipsis as numpy takes them;
// one series gives its Spline, several a batch of the shape numpy gives.
spline series_at(const spline& s, const py::object& key) {
  if (!s.batch) throw py::type_error("a Spline of one series cannot be indexed");
  const spline_batch& b = *s.batch;
  const py::tuple items = py::isinstance<py::tuple>(key) ? py::tuple(key) : py::make_tuple(key);
  // Which of the batch's dimensions an integer takes away, for the place
  // of the points' dimensions in the result.
  std::vector<bool> kept;
  std::size_t given = 0;
  for (const py::handle item : items) {
    if (item.ptr() != Py_Ellipsis) ++given;
  }
  const std::size_t nd = b.shape.size();
  for (const py::handle item : items) {
    if (item.ptr() == Py_Ellipsis) {
      for (std::size_t d = given; d < nd; ++d) kept.push_back(true);
    } else if (py::isinstance<py::slice>(item)) {
      kept.push_back(true);
    } else if (!PyBool_Check(item.ptr()) && PyIndex_Check(item.ptr())) {
      kept.push_back(false);
    } else {
      throw py::type_error("a batch of splines is indexed by integers, slices and Ellipsis, not " +
                           std::string(py::repr(item)));
    }
  }
  const py::module_ np = py::module_::import("numpy");
  const py::array chosen = np.attr("arange")(b.count()).attr("reshape")(py::tuple(py::cast(b.shape)))[key];
  if (chosen.ndim() == 0) return b.members[chosen.cast<std::size_t>()];
  int axis = b.axis;
  for (std::size_t d = 0; d < kept.size() && d < size(b.axis); ++d) {
    if (!kept[d]) --axis;
  }
  auto sub = std::make_shared<spline_batch>();
  sub->shape = shape_of(chosen);
  sub->axis = axis;
  sub->workers = b.workers;
  const py::list flat = chosen.attr("ravel")().attr("tolist")();
  sub->members.reserve(flat.size());
  for (const py::handle i : flat) sub->members.push_back(b.members[i.cast<std::size_t>()]);
  spline out;
  out.form = s.form;
  out.batch = std::move(sub);
  return out;
}

// ------------------------------------------------------------- pickling
//
// The state of a Spline is plain arrays: every series' break points,
// coefficients (column by column, as the fit object holds them), B-spline
// form and SMOO's knot values, one after the other with their counts, its
// numbers, its extension beyond the ends, the statistics of a smoothing
// fit and whether it failed; the batch's shape, axis and workers.
// Restoring takes the very doubles back, so the Spline evaluates, and
// gives its standard errors, as before bit for bit. A state without the
// extensions or statistics (from before they were kept) restores the
// splines extended as polynomials, without statistics.

const char* form_name(spline::kind form) {
  switch (form) {
    case spline::kind::cross_validated:
      return "cross_validated";
    case spline::kind::interpolating:
      return "interpolating";
    case spline::kind::weighted:
      return "weighted";
    case spline::kind::pieces:
      break;
  }
  return "pieces";
}

spline::kind form_named(const std::string& name) {
  for (const auto form : {spline::kind::cross_validated, spline::kind::interpolating, spline::kind::weighted,
                          spline::kind::pieces}) {
    if (name == form_name(form)) return form;
  }
  throw py::value_error("not the state of a Spline: form \"" + name + "\"");
}

constexpr int kStateVersion = 1;

// The values of several series one after the other and their counts.
struct packed {
  vector values;
  std::vector<long long> counts;
  void add(std::span<const double> v) {
    values.insert(values.end(), v.begin(), v.end());
    counts.push_back(static_cast<long long>(v.size()));
  }
};

py::array_t<long long> to_index_array(const std::vector<long long>& v) {
  py::array_t<long long> out(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

// The scalars of a smoothing fit's state, by name.
constexpr std::pair<const char*, double splinelib::smoothing_fit_state::*> kStatisticNumbers[] = {
    {"lam", &splinelib::smoothing_fit_state::lam},
    {"df", &splinelib::smoothing_fit_state::df},
    {"score", &splinelib::smoothing_fit_state::score},
    {"rss", &splinelib::smoothing_fit_state::rss},
    {"havg", &splinelib::smoothing_fit_state::havg},
    {"wmean", &splinelib::smoothing_fit_state::wmean},
    {"lam_scaled", &splinelib::smoothing_fit_state::lam_scaled}};
// Its vectors, by name.
constexpr std::pair<const char*, vector splinelib::smoothing_fit_state::*> kStatisticVectors[] = {
    {"y", &splinelib::smoothing_fit_state::y},
    {"w", &splinelib::smoothing_fit_state::w},
    {"leverage", &splinelib::smoothing_fit_state::leverage},
    {"scaled", &splinelib::smoothing_fit_state::scaled},
    {"x", &splinelib::smoothing_fit_state::x},
    {"knots", &splinelib::smoothing_fit_state::knots},
    {"cov", &splinelib::smoothing_fit_state::cov}};

py::dict state_of(const spline& s) {
  const std::span<const spline> members = members_of(s);
  packed breaks, coefficients, knots, bscoef, knot_values, knot_second;
  std::vector<long long> order;
  py::list extrapolate;
  py::array_t<bool> has_statistics(static_cast<py::ssize_t>(members.size()));
  std::vector<long long> criterion;
  std::map<std::string, vector> statistic_numbers;
  std::map<std::string, packed> statistic_vectors;
  py::array_t<bool> failed(static_cast<py::ssize_t>(members.size()));
  std::map<std::string, std::pair<vector, std::vector<bool>>> numbers;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const spline& m = members[i];
    const splinelib::spline& c = m.curve();
    failed.mutable_data()[i] = m.failed;
    order.push_back(c.order());
    breaks.add(c.breaks());
    coefficients.add(c.coefficients());
    knots.add(c.knots());
    bscoef.add(c.bspline_coefficients());
    extrapolate.append(extrapolation_name(c.extrapolation_mode()));
    has_statistics.mutable_data()[i] = m.stats != nullptr;
    const splinelib::smoothing_fit_state st =
        m.stats ? splinelib::smoothing_fit_access::state(*m.stats) : splinelib::smoothing_fit_state{};
    criterion.push_back(static_cast<long long>(st.criterion));
    for (const auto& [name, field] : kStatisticNumbers) statistic_numbers[name].push_back(st.*field);
    for (const auto& [name, field] : kStatisticVectors) statistic_vectors[name].add(st.*field);
    knot_values.add(m.knot_values);
    knot_second.add(m.knot_second);
    for (const auto& [name, value] : m.numbers) {
      auto& column = numbers[name];
      column.first.resize(members.size(), std::nan(""));
      column.second.resize(members.size(), false);
      column.first[i] = value;
      column.second[i] = true;
    }
  }
  py::dict number_state;
  for (const auto& [name, column] : numbers) {
    py::array_t<bool> present(static_cast<py::ssize_t>(members.size()));
    std::copy(column.second.begin(), column.second.end(), present.mutable_data());
    number_state[py::str(name)] = py::make_tuple(to_array(column.first), present);
  }
  py::dict state;
  state["version"] = kStateVersion;
  state["form"] = form_name(s.form);
  if (s.batch) {
    state["batch"] = py::dict(py::arg("shape") = py::tuple(py::cast(s.batch->shape)),
                              py::arg("axis") = s.batch->axis, py::arg("workers") = s.batch->workers);
  } else {
    state["batch"] = py::none();
  }
  state["failed"] = failed;
  state["order"] = to_index_array(order);
  for (const auto& [name, p] : {std::pair<const char*, const packed*>{"breaks", &breaks},
                                {"coefficients", &coefficients},
                                {"knots", &knots},
                                {"bspline_coefficients", &bscoef},
                                {"knot_values", &knot_values},
                                {"knot_second", &knot_second}}) {
    state[name] = py::make_tuple(to_array(p->values), to_index_array(p->counts));
  }
  state["numbers"] = number_state;
  state["extrapolate"] = extrapolate;
  py::dict statistics;
  statistics["present"] = has_statistics;
  statistics["criterion"] = to_index_array(criterion);
  for (const auto& [name, values] : statistic_numbers) statistics[py::str(name)] = to_array(values);
  for (const auto& [name, p] : statistic_vectors)
    statistics[py::str(name)] = py::make_tuple(to_array(p.values), to_index_array(p.counts));
  state["statistics"] = statistics;
  return state;
}

[[noreturn]] void bad_state(const std::string& why) {
  throw py::value_error("not the state of a Spline: " + why);
}

spline from_state(const py::dict& state) {
  if (!state.contains("version") || state["version"].cast<int>() != kStateVersion)
    bad_state("unknown version");
  const spline::kind form = form_named(state["form"].cast<std::string>());
  const auto failed = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(state["failed"]);
  const auto order =
      py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(state["order"]);
  if (!failed || !order || failed.ndim() != 1 || order.size() != failed.size()) bad_state("failed and order");
  const std::size_t count = static_cast<std::size_t>(failed.size());
  // Each packed part, with the place where every series' values begin.
  struct unpacked {
    vector values;
    std::vector<long long> counts;
    std::vector<std::size_t> start;
  };
  const auto packed_part = [&](const py::tuple& t, const std::string& name) {
    unpacked u;
    u.values = real_vector(t[0], name.c_str());
    const auto counts = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(t[1]);
    if (!counts || static_cast<std::size_t>(counts.size()) != count)
      bad_state(std::string("counts of ") + name);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const long long c = counts.data()[i];
      if (c < 0 || static_cast<std::size_t>(c) > u.values.size() - at)
        bad_state(std::string("counts of ") + name);
      u.counts.push_back(c);
      u.start.push_back(at);
      at += static_cast<std::size_t>(c);
    }
    if (at != u.values.size()) bad_state(std::string("counts of ") + name);
    return u;
  };
  const auto part = [&](const char* name) { return packed_part(state[name], name); };
  const unpacked breaks = part("breaks"), coefficients = part("coefficients"), knots = part("knots"),
                 bscoef = part("bspline_coefficients"), knot_values = part("knot_values"),
                 knot_second = part("knot_second");
  const auto slice = [](const unpacked& u, std::size_t i) {
    const auto first = u.values.begin() + static_cast<std::ptrdiff_t>(u.start[i]);
    return vector(first, first + u.counts[i]);
  };
  std::vector<spline> members(count);
  for (std::size_t i = 0; i < count; ++i) {
    spline& m = members[i];
    m.form = form;
    m.failed = failed.data()[i];
    if (m.failed) continue;
    const long long k = order.data()[i], nb = breaks.counts[i];
    // The sizes the evaluation relies on.
    if (k < 1 || k > 1000 || nb < 2 || coefficients.counts[i] != k * (nb - 1) ||
        (form == spline::kind::weighted && (knot_values.counts[i] != nb || knot_second.counts[i] != nb)) ||
        (form == spline::kind::interpolating && knots.counts[i] != bscoef.counts[i] + k)) {
      bad_state("the sizes of series " + std::to_string(i));
    }
    m.fit = splinelib::detail::spline_access::assemble(
        static_cast<int>(k), slice(breaks, i), slice(coefficients, i), slice(knots, i), slice(bscoef, i));
    m.knot_values = slice(knot_values, i);
    m.knot_second = slice(knot_second, i);
  }
  if (state.contains("extrapolate")) {
    const py::list extrapolate = state["extrapolate"];
    if (extrapolate.size() != count) bad_state("extrapolate");
    for (std::size_t i = 0; i < count; ++i) {
      const auto mode = extrapolation_named(extrapolate[i].cast<std::string>());
      if (!members[i].failed && mode != members[i].fit.extrapolation_mode())
        members[i].fit = members[i].fit.with_extrapolation(mode);
    }
  }
  if (state.contains("statistics")) {
    const py::dict statistics = state["statistics"];
    const auto present =
        py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(statistics["present"]);
    const auto criterion =
        py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(statistics["criterion"]);
    if (!present || !criterion || static_cast<std::size_t>(present.size()) != count ||
        static_cast<std::size_t>(criterion.size()) != count)
      bad_state("statistics");
    std::vector<std::pair<vector, double splinelib::smoothing_fit_state::*>> numbers;
    for (const auto& [name, field] : kStatisticNumbers) {
      numbers.emplace_back(real_vector(statistics[name], name), field);
      if (numbers.back().first.size() != count) bad_state(std::string("statistics ") + name);
    }
    std::vector<std::pair<unpacked, vector splinelib::smoothing_fit_state::*>> vectors;
    for (const auto& [name, field] : kStatisticVectors)
      vectors.emplace_back(packed_part(statistics[name], name), field);
    for (std::size_t i = 0; i < count; ++i) {
      spline& m = members[i];
      if (m.failed || !present.data()[i]) continue;
      splinelib::smoothing_fit_state st;
      const long long c = criterion.data()[i];
      if (c != static_cast<long long>(splinelib::smoothing_criterion::gcv) &&
          c != static_cast<long long>(splinelib::smoothing_criterion::cv))
        bad_state("statistics criterion");
      st.criterion = static_cast<splinelib::smoothing_criterion>(c);
      for (const auto& [values, field] : numbers) st.*field = values[i];
      for (const auto& [u, field] : vectors) st.*field = slice(u, i);
      // The sizes the standard errors rely on: a value of each for every
      // point fitted, the points the break points; on fewer knots, the
      // knots extended by three at each end and four numbers of the
      // covariance band for each of their B-splines.
      const std::size_t breaks_count = m.fit.breaks().size();
      const bool reduced = !st.x.empty();
      const std::size_t points = reduced ? st.x.size() : breaks_count;
      if (st.y.size() != points || st.w.size() != points || st.leverage.size() != points ||
          st.scaled.size() != (reduced ? 0 : points) || st.knots.size() != (reduced ? breaks_count + 6 : 0) ||
          st.cov.size() != (reduced ? 4 * (breaks_count + 2) : 0))
        bad_state("the statistics of series " + std::to_string(i));
      st.curve = std::move(m.fit);
      m.stats = std::make_shared<const splinelib::smoothing_fit>(
          splinelib::smoothing_fit_access::restore(std::move(st)));
      m.fit = splinelib::spline{};
    }
  }
  for (const auto& [name, column] : py::dict(state["numbers"])) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(column);
    const vector values = real_vector(t[0], "numbers");
    const auto present = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(t[1]);
    if (values.size() != count || !present || static_cast<std::size_t>(present.size()) != count) {
      bad_state("numbers");
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (present.data()[i]) members[i].numbers[name.cast<std::string>()] = values[i];
    }
  }
  if (state["batch"].is_none()) {
    if (count != 1) bad_state("one series expected");
    return std::move(members[0]);
  }
  const py::dict batch = state["batch"];
  auto b = std::make_shared<spline_batch>();
  b->shape = batch["shape"].cast<std::vector<py::ssize_t>>();
  b->axis = batch["axis"].cast<int>();
  b->workers = batch["workers"].cast<int>();
  std::size_t product = 1;
  for (const py::ssize_t d : b->shape) {
    if (d < 0) bad_state("shape");
    product *= static_cast<std::size_t>(d);
  }
  if (product != count || b->axis < 0 || size(b->axis) > b->shape.size() || b->workers < 0)
    bad_state("batch");
  b->members = std::move(members);
  spline s;
  s.form = form;
  s.batch = std::move(b);
  return s;
}

// Spline.from_pp: the piecewise polynomial with break points breaks and
// coefficients[j, i], the j-th derivative at breaks[i] from the right.
spline from_pp(const array_like& breaks_in, const array_like& coefficients_in) {
  const vector breaks = real_vector(breaks_in, "breaks");
  const py::array c = double_array(coefficients_in, "coefficients");
  if (c.ndim() != 2) {
    throw py::value_error("coefficients must be two-dimensional (order, pieces), not of dimension " +
                          std::to_string(c.ndim()));
  }
  if (c.shape(0) > INT_MAX || breaks.size() != static_cast<std::size_t>(c.shape(1)) + 1) {
    throw py::value_error("breaks must hold one more value than coefficients has columns, not " +
                          std::to_string(breaks.size()) + " and " + std::to_string(c.shape(1)));
  }
  const auto cc = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(c);
  const int order = static_cast<int>(cc.shape(0));
  const std::size_t pieces = static_cast<std::size_t>(cc.shape(1));
  vector coef(cc.size());
  for (std::size_t j = 0; j < size(order); ++j) {
    for (std::size_t i = 0; i < pieces; ++i) coef[j + i * size(order)] = cc.data()[j * pieces + i];
  }
  spline s;
  s.form = spline::kind::pieces;
  call_library([&] { s.fit = splinelib::spline::from_pieces(order, breaks, coef); });
  return s;
}

// ------------------------------------------------------ the calculus

// s.standard_error(xq, sigma): the fit's sigma (each series' own) or the
// one given times the square root of the posterior variance factor.
py::array_t<double> standard_error(const spline& s, const array_like& xq, const std::optional<double>& sigma,
                                   const std::optional<std::string>& extrapolate) {
  if (!s.smoothing()) {
    throw py::value_error(
        "standard errors are known for the fits of the smoothing splines only (smoothing_spline, "
        "smooth_with_sigma)");
  }
  if (sigma && !(*sigma >= 0.0)) {
    throw py::value_error("sigma must be a nonnegative number, not " + float_text(*sigma));
  }
  const mode_override mode = override_named(extrapolate);
  return points_call(s, xq, [&](const spline& m, const vector& x) {
    vector se = m.variance(x, mode);
    const auto own = m.numbers.find("sigma");
    const double scale = sigma ? *sigma : own == m.numbers.end() ? std::nan("") : own->second;
    for (double& v : se) v = scale * std::sqrt(v);
    return se;
  });
}

// Every series of s mapped by make(member) -> spline, a failed one kept
// failed, in a batch of the same shape for a batch.
template <class Make>
spline each_member(const spline& s, spline::kind form, Make&& make) {
  const auto one = [&](const spline& m) {
    spline d;
    d.form = form;
    d.failed = m.failed;
    if (!m.failed) d.fit = make(m);
    return d;
  };
  if (!s.batch) {
    spline d;
    call_library([&] { d = one(s); });
    return d;
  }
  auto b = std::make_shared<spline_batch>();
  b->shape = s.batch->shape;
  b->axis = s.batch->axis;
  b->workers = s.batch->workers;
  call_library([&] {
    for (const spline& m : s.batch->members) b->members.push_back(one(m));
  });
  spline d;
  d.form = form;
  d.batch = std::move(b);
  return d;
}

spline derived(const spline& s, bool anti, int nu) {
  if (nu < 0) throw py::value_error("nu must be nonnegative, not " + std::to_string(nu));
  return each_member(s, spline::kind::pieces, [&](const spline& m) {
    return anti ? m.curve().antiderivative(nu) : m.curve().derivative(nu);
  });
}

// s.integrate(a, b): a float for one series, an array of the batch's shape
// for a batch (NaN for a failed series).
py::object integrate(const spline& s, double a, double b, const std::optional<std::string>& extrapolate) {
  const mode_override mode = override_named(extrapolate);
  const std::span<const spline> members = members_of(s);
  vector values(members.size(), std::nan(""));
  call_library([&] {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const spline& m = members[i];
      if (!m.failed) values[i] = m.curve().integrate(a, b, mode.value_or(m.curve().extrapolation_mode()));
    }
  });
  if (!s.batch) return py::float_(values[0]);
  py::array_t<double> out(s.batch->shape);
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// s.to_scipy(): the equal scipy.interpolate.BSpline (the interpolating
// spline) or PPoly (the others) of one series.
py::object to_scipy(const spline& s) {
  if (s.batch) {
    throw py::value_error("to_scipy takes one series at a time: s[i].to_scipy() for the series i of a batch");
  }
  if (s.failed) throw py::value_error("the fit failed: there is no spline to give");
  const splinelib::spline& c = s.curve();
  const splinelib::extrapolation mode = c.extrapolation_mode();
  if (mode != splinelib::extrapolation::polynomial && mode != splinelib::extrapolation::nan) {
    throw py::value_error(std::string("scipy's splines do not extend as \"") + extrapolation_name(mode) +
                          "\" does; only \"polynomial\" and \"nan\" have their equal");
  }
  const py::module_ interpolate = py::module_::import("scipy.interpolate");
  const bool extend = mode == splinelib::extrapolation::polynomial;
  // The fit object's form is that of the data scaled by 2^-KX and 2^-KY
  // where they were of extreme magnitude.
  const int kx = c.abscissa_exponent(), ky = c.ordinate_exponent();
  if (c.has_bspline()) {
    vector t(c.knots().begin(), c.knots().end()),
        b(c.bspline_coefficients().begin(), c.bspline_coefficients().end());
    for (double& v : t) v = std::ldexp(v, kx);
    for (double& v : b) v = std::ldexp(v, ky);
    return interpolate.attr("BSpline")(to_array(t), to_array(b), c.order() - 1,
                                       py::arg("extrapolate") = extend);
  }
  // PPoly's coefficients: the Taylor coefficients over the factorials,
  // the highest power first.
  const int order = c.order(), pieces = c.pieces();
  const std::span<const double> ppcoef = c.coefficients();
  py::array_t<double> cc({static_cast<py::ssize_t>(order), static_cast<py::ssize_t>(pieces)});
  auto out = cc.mutable_unchecked<2>();
  for (int i = 0; i < pieces; ++i) {
    double factorial = 1.0;
    for (int j = 0; j < order; ++j) {
      if (j > 0) factorial *= j;
      out(order - 1 - j, i) = std::ldexp(ppcoef[size(j + i * order)] / factorial, ky - j * kx);
    }
  }
  vector breaks(c.breaks().begin(), c.breaks().end());
  for (double& v : breaks) v = std::ldexp(v, kx);
  return interpolate.attr("PPoly")(cc, to_array(breaks), py::arg("extrapolate") = extend);
}

// The extension of s beyond its ends (its first series' for a batch).
py::object extrapolate_of(const spline& s) {
  for (const spline& member : members_of(s)) {
    if (!member.failed) return py::str(extrapolation_name(member.curve().extrapolation_mode()));
  }
  return py::none();
}

part leverage_part(const spline& s) {
  if (!s.stats) return {};
  const auto v = s.stats->leverage();
  return {{static_cast<py::ssize_t>(v.size())}, vector(v.begin(), v.end())};
}

// ------------------------------------------------------------ docstrings

namespace docs {

// The parameters every fitting function shares, as the docstrings give them.
#define SPLINELIB_BATCH_PARAMETERS                                                  \
  "axis : int, optional\n"                                                          \
  "    The axis of y along which the points of each series lie (default 0). y of\n" \
  "    two dimensions or more is a batch of series, one for each place of its\n"    \
  "    other dimensions.\n"                                                         \
  "workers : int, optional\n"                                                       \
  "    Threads that fit the series of a batch at once: None or -1 (default) all\n"  \
  "    the cores the process may run on, or the count SPLINELIB_THREADS sets;\n"    \
  "    a positive count otherwise. The results do not depend on it.\n"

#define SPLINELIB_EXTRAPOLATE_PARAMETER                                            \
  "extrapolate : {'polynomial', 'linear', 'constant', 'nan', 'raise'}, optional\n" \
  "    How the spline extends beyond its end break points when a call does not\n"  \
  "    say (see Spline.__call__); the end pieces continue by default.\n"

#define SPLINELIB_ERRORS_PARAMETER                                               \
  "errors : {'raise', 'nan'}, optional\n"                                        \
  "    A series whose fit fails raises its error (default; for a batch the\n"    \
  "    error names the first failed series, counted from 0, and carries its\n"   \
  "    index as the attribute series), or gives NaN wherever it is evaluated,\n" \
  "    its numbers NaN and failed True.\n"

#define SPLINELIB_BATCH_SHAPES                                                    \
  "x of shape (n,) is shared by every series; x of y's shape gives each series\n" \
  "its own abscissae. Series of their own lengths come as object arrays of\n"     \
  "one-dimensional arrays (np.array([y0, y1], dtype=object), x alike), axis\n"    \
  "then not read. Each series' fit is, bit for bit, the fit of that series alone.\n"

const char* const smoothing_spline =
    "The cubic smoothing spline, with every way to set its smoothing, of one\n"
    "series or of many.\n"
    "\n"
    "Fits the natural cubic spline g that minimises\n"
    "sum w (y - g(x))^2 + lam * integral g''(x)^2 dx: lam given, met by a target\n"
    "number of degrees of freedom, or chosen by generalized (GCV) or ordinary\n"
    "leave-one-out (CV) cross-validation. With the defaults the search and the\n"
    "spline are those of dsplez(x, y, 9, ...), bit for bit, and the statistics\n"
    "are those at the smoothing it chose. Every evaluation takes time and memory\n"
    "linear in the number of points.\n"
    "\n" SPLINELIB_BATCH_SHAPES
    "\n"
    "Parameters\n"
    "----------\n"
    "x : array_like\n"
    "    Abscissae, in any order: shape (n,), or y's shape.\n"
    "y : array_like\n"
    "    Ordinates: shape (n,) for one series, (..., n, ...) for a batch.\n"
    "w : array_like, optional\n"
    "    Positive weights, one a point (all 1 by default): shape (n,), or y's.\n"
    "lam : float, optional\n"
    "    The smoothing, >= 0, as scipy.interpolate.make_smoothing_spline(lam=)\n"
    "    takes it. R's smooth.spline(lambda=L) is lam = L * r**3 * mean(w), r\n"
    "    the range of x (R scales x to [0, 1] and the weights to mean 1).\n"
    "df : float, optional\n"
    "    A target number of equivalent degrees of freedom (the trace of the\n"
    "    influence matrix), 2 < df <= the number of distinct abscissae, met to\n"
    "    a relative 1e-6, to about 1e-9 up to 1e5 points (R's df=). Not with lam.\n"
    "method : {'gcv', 'cv'}, optional\n"
    "    The criterion that chooses the smoothing when neither lam nor df is\n"
    "    given: generalized cross-validation, (rss / sum w) / (1 - df / n)**2,\n"
    "    or leave-one-out, sum w ((y - g) / (1 - leverage))**2 / sum w (R's\n"
    "    cv=TRUE).\n"
    "ties : {'merge', 'error'}, optional\n"
    "    'merge' makes points with equal abscissae one point, with the weighted\n"
    "    mean of their ordinates and the sum of their weights; 'error' raises\n"
    "    the LibraryError of equal abscissae. The statistics (leverage, df,\n"
    "    rss, sigma, score) are those of the merged points.\n"
    "tol : float, optional\n"
    "    With ties='merge', abscissae less than tol beyond the first of their\n"
    "    run are merged too, at their weighted mean (R takes 1e-6 times the\n"
    "    interquartile range of x; 0, the default, keeps every distinct point).\n"
    "nan_policy : {'raise', 'omit'}, optional\n"
    "    A point whose x, y or w is not finite raises a ValueError naming the\n"
    "    first (default), or is left out.\n" SPLINELIB_EXTRAPOLATE_PARAMETER
    "nknots : int, optional\n"
    "    The cubic spline on nknots >= 2 knots rather than one at every\n"
    "    distinct abscissa: the first and the last and others spread evenly by\n"
    "    rank between them, as R's smooth.spline(nknots=) places them, for\n"
    "    series too long to need a knot at every point. The same sum is\n"
    "    minimised over that smaller space, its smoothing set in the same ways,\n"
    "    with the same statistics; each trial smoothing of a search then costs\n"
    "    a multiple of the knots. None (default), or nknots at least the\n"
    "    number of distinct abscissae: a knot at each.\n" SPLINELIB_BATCH_PARAMETERS
        SPLINELIB_ERRORS_PARAMETER
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    The fit with its statistics: lam, rho, df, score, rss, sigma (floats for\n"
    "    one series, arrays of the batch's shape for a batch), leverage, and\n"
    "    standard_error(xq).\n"
    "\n"
    "Raises\n"
    "------\n"
    "LibraryError\n"
    "    The library's error of a series: fewer than 3 distinct abscissae, df\n"
    "    outside 2 < df <= n, equal abscissae with ties='error'.\n"
    "ValueError\n"
    "    lam and df both given, lam or tol negative or not finite, nknots below\n"
    "    2, a weight not positive, a point not finite with nan_policy='raise', an\n"
    "    option not one of its values, x, y and w of shapes that do not fit.\n"
    "numpy.AxisError\n"
    "    axis beyond y's dimensions.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> rng = np.random.default_rng(0)\n"
    ">>> x = np.linspace(0.0, 1.0, 50)\n"
    ">>> y = np.sin(6 * x) + 0.1 * rng.standard_normal(50)\n"
    ">>> s = splinelib.smoothing_spline(x, y)                  # GCV, as dsplez type 9\n"
    ">>> round(s.df, 2), round(s.sigma, 3)\n"
    "(9.24, 0.075)\n"
    ">>> round(splinelib.smoothing_spline(x, y, df=8).df, 6)   # R's df=8\n"
    "8.0\n"
    ">>> s = splinelib.smoothing_spline(x, y, method='cv')     # leave-one-out\n"
    ">>> s = splinelib.smoothing_spline(x, y, lam=1e-4)        # make_smoothing_spline(lam=1e-4)\n"
    ">>> s = splinelib.smoothing_spline(x, y, nknots=20)       # R's nknots=20\n"
    ">>> b = splinelib.smoothing_spline(x, y[:, None] + rng.standard_normal((50, 300)) * 0.1)\n"
    ">>> b(np.linspace(0, 1, 7)).shape, b.df.shape             # 300 series along axis 0\n"
    "((7, 300), (300,))\n";

const char* const interpolating_spline =
    "The not-a-knot B-spline interpolant of degree 2 to 5, of one series or of many.\n"
    "\n" SPLINELIB_BATCH_SHAPES
    "\n"
    "Parameters\n"
    "----------\n"
    "x : array_like\n"
    "    Abscissae, pairwise distinct, in any order: shape (n,), or y's shape.\n"
    "y : array_like\n"
    "    Ordinates: shape (n,) for one series, (..., n, ...) for a batch.\n"
    "degree : int, optional\n"
    "    2, 3 (default), 4 or 5.\n" SPLINELIB_EXTRAPOLATE_PARAMETER SPLINELIB_BATCH_PARAMETERS
        SPLINELIB_ERRORS_PARAMETER
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    The interpolant, with its knots and B-spline coefficients.\n"
    "\n"
    "Raises\n"
    "------\n"
    "LibraryError\n"
    "    The library's error of a series (too few points, equal abscissae).\n"
    "ValueError\n"
    "    A degree outside 2 to 5, shapes that do not fit, errors or workers not\n"
    "    one of theirs.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> x = np.arange(10.0)\n"
    ">>> s = splinelib.interpolating_spline(x, np.stack([x**2, x**3]), axis=1)\n"
    ">>> s(4.5)\n"
    "array([20.25 , 91.125])\n";

const char* const smooth_with_sigma =
    "The natural cubic smoothing spline of points with standard deviation sigma,\n"
    "its residual sum bounded by the count of points, as ostrand fits it (Reinsch's\n"
    "iteration; where it ends more than a factor 1.25 from the residual it can\n"
    "reach, a finish meets the bound), of one series or of many.\n"
    "\n" SPLINELIB_BATCH_SHAPES
    "\n"
    "Parameters\n"
    "----------\n"
    "x : array_like\n"
    "    Abscissae, pairwise distinct, in any order: shape (n,), or y's shape.\n"
    "y : array_like\n"
    "    Ordinates: shape (n,) for one series, (..., n, ...) for a batch.\n"
    "sigma : float or array_like\n"
    "    The standard deviation of the points: a number, one a point shared by\n"
    "    every series (shape (n,)), or of y's shape.\n"
    "exact_bound : bool, optional\n"
    "    Run the finish every time, so that the bound is met.\n" SPLINELIB_EXTRAPOLATE_PARAMETER
        SPLINELIB_BATCH_PARAMETERS SPLINELIB_ERRORS_PARAMETER
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    The fit, evaluated as ostrand evaluates it (SPLINT) for nu up to 2, with\n"
    "    the statistics of smoothing_spline for the weights 1 / sigma^2 at the\n"
    "    smoothing reached (score: the GCV criterion there); NaN where some but\n"
    "    not all deviations are 0, those of interpolation where all are.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    SMOO's message for data it turns down (fewer than 3 points, abscissae\n"
    "    not distinct); shapes that do not fit; errors or workers not one of\n"
    "    theirs.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> x = np.linspace(0.0, 1.0, 40)\n"
    ">>> y = np.cos(3 * x)[:, None] + 0.1 * np.random.default_rng(0).standard_normal((40, 6))\n"
    ">>> s = splinelib.smooth_with_sigma(x, y, 0.1)\n"
    ">>> s.batch_shape, s(0.5).shape\n"
    "((6,), (6,))\n";

const char* const dsplez =
    "The fitting facade: the ider-th derivative at xvec of the spline fitted to\n"
    "(x, y) by method itype (1 to 15), of one series or of many.\n"
    "\n" SPLINELIB_BATCH_SHAPES
    "\n"
    "Parameters\n"
    "----------\n"
    "x : array_like\n"
    "    Abscissae, pairwise distinct, in any order: shape (n,), or y's shape.\n"
    "y : array_like\n"
    "    Ordinates: shape (n,) for one series, (..., n, ...) for a batch.\n"
    "itype : int\n"
    "    The method (4 to 8: not-a-knot interpolation of order itype - 2; 9: the\n"
    "    cross-validated smoothing spline; the others as the library's README says).\n"
    "ider : int\n"
    "    The derivative.\n"
    "xvec : array_like\n"
    "    The points, one-dimensional, distinct.\n" SPLINELIB_BATCH_PARAMETERS SPLINELIB_ERRORS_PARAMETER
    "\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    Shape (len(xvec),) for one series; for a batch y's shape with xvec's\n"
    "    length in place of n.\n"
    "\n"
    "Raises\n"
    "------\n"
    "LibraryError\n"
    "    The library's error of a series.\n"
    "ValueError\n"
    "    Shapes that do not fit, errors or workers not one of theirs.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> splinelib.dsplez(np.arange(6.0), np.arange(6.0) ** 3, 6, 0, [2.5])\n"
    "array([15.625])\n";

const char* const spectral_smooth =
    "An evenly sampled series with its spectrum cut after point cut (velmor's\n"
    "filter), of one series or of many along axis.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : array_like\n"
    "    Shape (n,) for one series, (..., n, ...) for a batch; n >= 2.\n"
    "cut : int\n"
    "    1 to n // 2.\n"
    "filter : {'square', 'parabolic'}, optional\n"
    "rotate : bool, optional\n"
    "    Take out the line through the end points before the transform.\n" SPLINELIB_BATCH_PARAMETERS
    "\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    The smoothed series, of y's shape.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    cut or filter out of range, workers not one of its values.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> walks = np.cumsum(np.random.default_rng(0).standard_normal((3, 128)), axis=1)\n"
    ">>> splinelib.spectral_smooth(walks, 10, axis=1).shape\n"
    "(3, 128)\n";

const char* const spline_class =
    "A fitted spline, or a batch of them, one for each series of a call.\n"
    "\n"
    "Call it for values and derivatives, index a batch for its series\n"
    "(s[i], s[i, j], s[2:5]). Splines are immutable: copies share their fits,\n"
    "and they pickle through plain arrays to exactly the same values, so that\n"
    "they can be sent to other processes. Spline.from_pp makes one from a\n"
    "piecewise-polynomial form; derivative(), antiderivative(), integrate()\n"
    "and to_scipy() are those of scipy's splines, and a smoothing fit gives its\n"
    "pointwise standard_error().\n"
    "\n"
    "Attributes\n"
    "----------\n"
    "degree : int\n"
    "    The degree of the polynomial pieces.\n"
    "breaks, coefficients : numpy.ndarray\n"
    "    The piecewise-polynomial form: coefficients[j, i] is the j-th\n"
    "    derivative at breaks[i] from the right.\n"
    "extrapolate : str\n"
    "    How the spline extends beyond its end break points.\n"
    "lam, rho, df, score, rss, sigma : float, numpy.ndarray or None\n"
    "    For the smoothing fits (smoothing_spline, smooth_with_sigma), of the\n"
    "    points fitted (equal abscissae merged): the smoothing lam of\n"
    "    sum w (y - s)^2 + lam * integral s''^2; the same as the parameter of\n"
    "    the cross-validated search, on the abscissae scaled by their mean\n"
    "    spacing h and the weights by their mean wbar, 2 lam / (wbar h^3); the\n"
    "    trace of the influence matrix; the criterion that chose the smoothing\n"
    "    (GCV or CV); the weighted residual sum of squares; and the noise\n"
    "    estimate sqrt(rss / (n - df)). Arrays of the batch's shape for a batch;\n"
    "    None for the other splines.\n"
    "leverage : numpy.ndarray or None\n"
    "    For the smoothing fits: the diagonal of the influence matrix, one a\n"
    "    point fitted (of the merged points, in increasing order of x).\n"
    "knots, bspline_coefficients : numpy.ndarray or None\n"
    "    For the interpolating spline: its B-spline form.\n"
    "failed, batch_shape\n"
    "    Which series of a batch failed (errors='nan'), and the batch's shape.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.interpolating_spline(np.arange(6.0), np.arange(6.0) ** 2)\n"
    ">>> float(s(2.5))\n"
    "6.25\n";

const char* const call =
    "The nu-th derivative at the points xq.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "xq : array_like\n"
    "    Points of any shape, in any order, repeated or not; NaN gives NaN.\n"
    "nu : int, optional\n"
    "    The derivative, 0 (the values) or more.\n"
    "extrapolate : {'polynomial', 'linear', 'constant', 'nan', 'raise'}, optional\n"
    "    How the spline extends beyond its end break points for this call: the\n"
    "    end pieces continued, the end values and slopes continued, the end\n"
    "    values kept, NaN, or a LibraryError. The spline's own extrapolate when\n"
    "    not given.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    xq's shape for one series; for a batch of series fitted along axis,\n"
    "    y.shape[:axis] + xq.shape + y.shape[axis + 1:] (after the batch's shape\n"
    "    for series of their own lengths). A failed series gives NaN.\n"
    "\n"
    "Raises\n"
    "------\n"
    "LibraryError\n"
    "    nu below 0; with extrapolate='raise', a point beyond the end break\n"
    "    points.\n"
    "ValueError\n"
    "    extrapolate not one of its values.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> x = np.linspace(0.0, 1.0, 20)\n"
    ">>> s = splinelib.smoothing_spline(x, np.random.default_rng(0).standard_normal((20, 3, 4)))\n"
    ">>> s([0.1, 0.2], nu=1).shape\n"
    "(2, 3, 4)\n"
    ">>> c = splinelib.interpolating_spline(np.arange(5.0), np.arange(5.0) ** 3)\n"
    ">>> round(float(c(5.0)), 9), round(float(c(5.0, extrapolate='linear')), 9)   # 64 + 3 * 4**2\n"
    "(125.0, 112.0)\n";

const char* const getitem =
    "Series of a batch, indexed by integers, slices and Ellipsis over its\n"
    "batch_shape as numpy indexes.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "key : int, slice, Ellipsis or a tuple of them\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    One series' Spline (as its single fit gives it) for a key of integers\n"
    "    only; otherwise a batch of the series chosen.\n"
    "\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    A Spline of one series, or a key of another kind.\n"
    "IndexError\n"
    "    An index out of range.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> x = np.linspace(0.0, 1.0, 20)\n"
    ">>> s = splinelib.smoothing_spline(x, np.random.default_rng(0).standard_normal((20, 3, 4)))\n"
    ">>> s.batch_shape, s[1, 2].batch_shape, s[:, 2:].batch_shape\n"
    "((3, 4), (), (3, 2))\n";

const char* const from_pp =
    "The spline of a piecewise-polynomial form, as breaks and coefficients give it.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "breaks : array_like\n"
    "    L + 1 break points, strictly increasing.\n"
    "coefficients : array_like\n"
    "    Shape (order, L): coefficients[j, i] is the j-th derivative at breaks[i]\n"
    "    from the right, so that on piece i\n"
    "    s(x) = sum over j of coefficients[j, i] (x - breaks[i])**j / j!.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    The spline, evaluated as the fits are; beyond the ends the end pieces\n"
    "    continue.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    coefficients not two-dimensional, or not one column fewer than breaks.\n"
    "LibraryError\n"
    "    Break points not strictly increasing, or a value that is not finite.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.interpolating_spline(np.arange(8.0), np.arange(8.0) ** 3)\n"
    ">>> t = splinelib.Spline.from_pp(s.breaks, s.coefficients)\n"
    ">>> float(t(2.5)), t.degree\n"
    "(15.625, 3)\n";

const char* const breaks =
    "The break points of the pieces: shape (L + 1,); for a batch the batch's\n"
    "shape followed by (L + 1,), NaN for a failed series (ValueError when the\n"
    "series have different counts of pieces).";
const char* const coefficients =
    "The piecewise-polynomial form: coefficients[j, i] is the j-th derivative at\n"
    "breaks[i] from the right, shape (order, L); for a batch the batch's shape\n"
    "followed by (order, L), NaN for a failed series.";
const char* const rho =
    "The smoothing of a smoothing fit as the cross-validated search's parameter\n"
    "(see Spline; None for other fits); an array of the batch's shape for a\n"
    "batch, NaN for a failed series.";
const char* const score =
    "The criterion (GCV or CV) of a smoothing fit at its smoothing (None for\n"
    "other fits); an array of the batch's shape for a batch.";
const char* const lam =
    "The weight lam of the integral of s''^2 in sum w (y - s)^2 + lam * integral\n"
    "s''^2 that a smoothing fit minimises (None for other fits); an array of the\n"
    "batch's shape for a batch.";
const char* const knots =
    "The knots of the B-spline form of the interpolating spline (None for other\n"
    "fits); for a batch the batch's shape followed by the knots' count.";
const char* const bspline_coefficients =
    "The coefficients of the B-spline form of the interpolating spline (None for\n"
    "other fits); for a batch the batch's shape followed by their count.";
const char* const failed =
    "Whether the fit failed (errors='nan'): a bool for one series, a boolean\n"
    "array of the batch's shape for a batch.";
const char* const batch_shape = "The shape of the batch: () for one series.";
const char* const df = "The equivalent degrees of freedom of a smoothing fit (see Spline).";
const char* const rss = "The weighted residual sum of squares of a smoothing fit (see Spline).";
const char* const sigma = "The noise estimate sqrt(rss / (n - df)) of a smoothing fit (see Spline).";
const char* const leverage =
    "The diagonal of the influence matrix of a smoothing fit at the points\n"
    "fitted (merged, increasing); for a batch the batch's shape followed by\n"
    "their count (ValueError when the series have different counts).";
const char* const extrapolate = "How the spline extends beyond its end break points (see Spline.__call__).";

const char* const standard_error =
    "The pointwise standard error of a smoothing fit at the points xq.\n"
    "\n"
    "The Bayesian standard error of the fitted curve (Wahba's): sigma times the\n"
    "square root of the posterior variance factor, in the model whose curve is\n"
    "a natural cubic spline with knots at the (merged) abscissae and whose\n"
    "posterior mean is the fit. At the abscissa of point i the factor is\n"
    "leverage[i] / w[i], w the (merged) weights; between the points it is the\n"
    "same quadratic form of the spline's basis. Time and memory linear in the\n"
    "number of points. The factor loses accuracy where abscissae are closer\n"
    "than about 1e-8 of their mean spacing; merge them (tol=) there.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "xq : array_like\n"
    "    Points of any shape, in any order; NaN gives NaN.\n"
    "sigma : float, optional\n"
    "    The noise standard deviation of a point of unit weight; the fit's\n"
    "    sigma (each series' own) when not given.\n"
    "extrapolate : {'polynomial', 'linear', 'constant', 'nan', 'raise'}, optional\n"
    "    Beyond the end break points the error of the curve as it extends\n"
    "    there; the spline's own extrapolate when not given.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    Of the shape of s(xq); NaN for a series without statistics.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    A spline that is not a smoothing fit, a negative sigma.\n"
    "LibraryError\n"
    "    With extrapolate='raise', a point beyond the end break points.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> rng = np.random.default_rng(1)\n"
    ">>> x = np.linspace(0.0, 1.0, 200)\n"
    ">>> s = splinelib.smoothing_spline(x, np.sin(6 * x) + 0.1 * rng.standard_normal(200))\n"
    ">>> xq = np.linspace(0.0, 1.0, 5)\n"
    ">>> band = s(xq) - 2 * s.standard_error(xq), s(xq) + 2 * s.standard_error(xq)\n"
    ">>> bool(np.all(s.standard_error(xq) < 0.1))\n"
    "True\n";

const char* const derivative =
    "The nu-th derivative as a Spline.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "nu : int, optional\n"
    "    The order of the derivative, 1 by default; the order of the pieces or\n"
    "    more gives the zero spline.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    Pieces of degree degree - nu on the same break points, extended as\n"
    "    this spline is; without statistics. A batch for a batch.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    nu below 0.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.interpolating_spline(np.arange(6.0), np.arange(6.0) ** 3)\n"
    ">>> float(s.derivative()(2.0)), float(s.derivative(2)(2.0))\n"
    "(12.0, 12.0)\n";

const char* const antiderivative =
    "The nu-th antiderivative as a Spline, zero at the first break point with\n"
    "its derivatives below nu.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "nu : int, optional\n"
    "    The order, 1 by default.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "Spline\n"
    "    Pieces of degree degree + nu on the same break points, extended as\n"
    "    this spline is; without statistics. A batch for a batch.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    nu below 0.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.interpolating_spline(np.arange(6.0), np.arange(6.0) ** 2)\n"
    ">>> float(s.antiderivative()(3.0))\n"
    "9.0\n";

const char* const integrate =
    "The integral of the spline from a to b.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "a, b : float\n"
    "    The limits, in either order (b < a gives the negative).\n"
    "extrapolate : {'polynomial', 'linear', 'constant', 'nan', 'raise'}, optional\n"
    "    The extension integrated beyond the end break points, the spline's own\n"
    "    when not given; under 'nan' a limit outside gives NaN.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "float or numpy.ndarray\n"
    "    A float for one series, an array of the batch's shape for a batch\n"
    "    (NaN for a failed series).\n"
    "\n"
    "Raises\n"
    "------\n"
    "LibraryError\n"
    "    With extrapolate='raise', a limit beyond the end break points.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.interpolating_spline(np.arange(6.0), np.arange(6.0) ** 2)\n"
    ">>> round(s.integrate(0.0, 3.0), 9), round(s.integrate(5.0, 6.0, extrapolate='constant'), 9)\n"
    "(9.0, 25.0)\n";

const char* const to_scipy =
    "The same spline as a scipy.interpolate object.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "scipy.interpolate.BSpline or scipy.interpolate.PPoly\n"
    "    A BSpline for interpolating_spline's fits (which have that form), a\n"
    "    PPoly otherwise; extrapolate=True for 'polynomial', False for 'nan'.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ImportError\n"
    "    scipy cannot be imported.\n"
    "ValueError\n"
    "    A batch (take one series, s[i]), a failed fit, or a spline extended as\n"
    "    'linear', 'constant' or 'raise', which scipy's splines are not.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> s = splinelib.smoothing_spline(np.arange(10.0), np.arange(10.0) ** 2 % 7)\n"
    ">>> p = s.to_scipy()\n"
    ">>> bool(np.allclose(p(np.linspace(0, 9, 11)), s(np.linspace(0, 9, 11))))\n"
    "True\n";

#undef SPLINELIB_BATCH_PARAMETERS
#undef SPLINELIB_ERRORS_PARAMETER
#undef SPLINELIB_EXTRAPOLATE_PARAMETER
#undef SPLINELIB_BATCH_SHAPES

}  // namespace docs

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

  library_error_type = library_error.ptr();

  py::class_<spline>(m, "Spline", docs::spline_class)
      .def("__call__", &spline::call, py::arg("xq"), py::arg("nu") = 0, py::arg("extrapolate") = py::none(),
           docs::call)
      .def("standard_error", &standard_error, py::arg("xq"), py::kw_only(), py::arg("sigma") = py::none(),
           py::arg("extrapolate") = py::none(), docs::standard_error)
      .def(
          "derivative", [](const spline& s, int nu) { return derived(s, false, nu); }, py::arg("nu") = 1,
          docs::derivative)
      .def(
          "antiderivative", [](const spline& s, int nu) { return derived(s, true, nu); }, py::arg("nu") = 1,
          docs::antiderivative)
      .def("integrate", &integrate, py::arg("a"), py::arg("b"), py::arg("extrapolate") = py::none(),
           docs::integrate)
      .def("to_scipy", &to_scipy, docs::to_scipy)
      .def("__getitem__", &series_at, py::arg("key"), docs::getitem)
      .def("__copy__", [](const spline& s) { return s; })
      .def(
          "__deepcopy__", [](const spline& s, const py::object&) { return s; }, py::arg("memo"))
      .def(py::pickle(&state_of, &from_state))
      .def_static("from_pp", &from_pp, py::arg("breaks"), py::arg("coefficients"), docs::from_pp)
      .def_property_readonly("degree", &degree_of,
                             "The degree of the polynomial pieces (None if every series failed).")
      .def_property_readonly(
          "breaks", [](const spline& s) { return stacked(s, "breaks", breaks_part); }, docs::breaks)
      .def_property_readonly(
          "coefficients", [](const spline& s) { return stacked(s, "coefficients", coefficients_part); },
          docs::coefficients)
      .def_property_readonly(
          "rho", [](const spline& s) { return series_number(s, "rho"); }, docs::rho)
      .def_property_readonly(
          "score", [](const spline& s) { return series_number(s, "score"); }, docs::score)
      .def_property_readonly(
          "lam", [](const spline& s) { return series_number(s, "lam"); }, docs::lam)
      .def_property_readonly(
          "df", [](const spline& s) { return series_number(s, "df"); }, docs::df)
      .def_property_readonly(
          "rss", [](const spline& s) { return series_number(s, "rss"); }, docs::rss)
      .def_property_readonly(
          "sigma", [](const spline& s) { return series_number(s, "sigma"); }, docs::sigma)
      .def_property_readonly(
          "leverage", [](const spline& s) { return stacked(s, "leverage", leverage_part); }, docs::leverage)
      .def_property_readonly("extrapolate", &extrapolate_of, docs::extrapolate)
      .def_property_readonly(
          "knots",
          [](const spline& s) {
            return stacked(s, "knots", [](const spline& m) { return bspline_part(m, true); });
          },
          docs::knots)
      .def_property_readonly(
          "bspline_coefficients",
          [](const spline& s) {
            return stacked(s, "bspline_coefficients", [](const spline& m) { return bspline_part(m, false); });
          },
          docs::bspline_coefficients)
      .def_property_readonly("failed", &failed_of, docs::failed)
      .def_property_readonly(
          "batch_shape",
          [](const spline& s) {
            return py::tuple(py::cast(s.batch ? s.batch->shape : std::vector<py::ssize_t>{}));
          },
          docs::batch_shape);

  m.def("dsplez", &dsplez, py::arg("x"), py::arg("y"), py::arg("itype"), py::arg("ider"), py::arg("xvec"),
        py::kw_only(), py::arg("axis") = 0, py::arg("workers") = py::none(), py::arg("errors") = "raise",
        docs::dsplez);
  m.def("smoothing_spline", &smoothing_spline, py::arg("x"), py::arg("y"), py::arg("w") = py::none(),
        py::kw_only(), py::arg("lam") = py::none(), py::arg("df") = py::none(), py::arg("method") = "gcv",
        py::arg("ties") = "merge", py::arg("tol") = 0.0, py::arg("nan_policy") = "raise",
        py::arg("extrapolate") = "polynomial", py::arg("nknots") = py::none(), py::arg("axis") = 0,
        py::arg("workers") = py::none(), py::arg("errors") = "raise", docs::smoothing_spline);
  m.def("interpolating_spline", &interpolating_spline, py::arg("x"), py::arg("y"), py::arg("degree") = 3,
        py::kw_only(), py::arg("extrapolate") = "polynomial", py::arg("axis") = 0,
        py::arg("workers") = py::none(), py::arg("errors") = "raise", docs::interpolating_spline);
  m.def("smooth_with_sigma", &smooth_with_sigma, py::arg("x"), py::arg("y"), py::arg("sigma"), py::kw_only(),
        py::arg("exact_bound") = false, py::arg("extrapolate") = "polynomial", py::arg("axis") = 0,
        py::arg("workers") = py::none(), py::arg("errors") = "raise", docs::smooth_with_sigma);
  m.def("spectral_smooth", &spectral_smooth, py::arg("y"), py::arg("cut"), py::arg("filter") = "square",
        py::arg("rotate") = true, py::kw_only(), py::arg("axis") = 0, py::arg("workers") = py::none(),
        docs::spectral_smooth);
}
