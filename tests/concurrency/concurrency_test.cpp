// Many threads at once over mixed library work: every fit type of the
// facade, the cross-validated search with and without helper threads,
// SMOO and SPLINT, the spectral filter, the error stack used directly,
// errors and warnings printed to a thread's own output or handed back to a
// thread's own capture, a cancelled call, the solver options and the test
// switches set on one thread only. Each piece of work is first done on one
// thread alone; then several threads do all of it at the same time, each
// in an order of its own, and every value (bit for bit), every message and
// every captured error must be what the lone thread got. Run under
// ThreadSanitizer (make tsan), the same test finds any state that two
// threads share without a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "programs/spectral/spectral_filter.hpp"
#include "programs/splinesmooth/messages.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"
#include "splinelib/band_solver.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/kernels_detail.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/smoothing_spline_detail.hpp"

namespace {

using namespace splinelib;
using vector = std::vector<double>;

std::size_t size(int n) { return static_cast<std::size_t>(n); }

// What a piece of work gave: its numbers as bit patterns (so that NaNs and
// signed zeros compare too) and the text of everything it said.
struct outcome {
  std::vector<std::uint64_t> bits;
  std::string text;

  void add(const vector& values) {
    for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  void add(double v) { bits.push_back(std::bit_cast<std::uint64_t>(v)); }
  void add(const library_error& e) {
    text += '[';
    text += std::to_string(e.type());
    text += ',';
    text += std::to_string(e.code());
    text += ',';
    text += e.routine();
    text += "] ";
    text += e.what();
    text += '\n';
  }
  bool operator==(const outcome&) const = default;
};

struct work {
  std::string name;
  std::function<outcome()> run;
};

// n distinct abscissae in [0, 10) in random order and noisy ordinates.
struct series {
  vector x, y;
  series(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < n; ++i) x.push_back(10.0 * (i + 0.1 + 0.8 * uniform(rng)) / n);
    std::shuffle(x.begin(), x.end(), rng);
    for (const double xi : x) y.push_back(std::sin(xi) + 0.3 * std::cos(3.0 * xi) + noise(rng));
  }
};

// Evaluation points in random order, some beyond the data.
vector evaluation_points(int m, unsigned seed) {
  vector xq;
  for (int i = 0; i < m; ++i) xq.push_back(-0.5 + 11.0 * (i + 0.5) / m);
  std::shuffle(xq.begin(), xq.end(), std::mt19937(seed));
  return xq;
}

// The facade's fit, with the errors and warnings handed back.
outcome captured_fit(const vector& x, const vector& y, int itype, int ider, const vector& xq) {
  outcome o;
  vector value(xq.size(), 99.0);
  error_capture capture;
  try {
    DSPLEZ(static_cast<int>(x.size()), x.data(), y.data(), itype, ider, static_cast<int>(xq.size()),
           xq.data(), value.data());
  } catch (const library_error& e) {
    o.text += "error ";
    o.add(e);
  }
  for (const library_error& w : capture.warnings()) {
    o.text += "warning ";
    o.add(w);
  }
  o.add(value);
  return o;
}

struct program_stopped {};

// The facade's fit as a program makes it: messages printed on this
// thread's output, a stop raised as an exception.
outcome printed_fit(const vector& x, const vector& y, int itype, int ider, const vector& xq) {
  outcome o;
  vector value(xq.size(), 99.0);
  detail::set_error_output([&o](std::string_view text) { o.text += text; });
  set_stop_handler([] { throw program_stopped{}; });
  try {
    DSPLEZ(static_cast<int>(x.size()), x.data(), y.data(), itype, ider, static_cast<int>(xq.size()),
           xq.data(), value.data());
    o.text += "type " + std::to_string(N1RTY(1)) + " code " + std::to_string(N1RCD(1)) + "\n";
  } catch (const program_stopped&) {
    o.text += "stopped\n";
    detail::reset_error_state();
  }
  set_stop_handler(nullptr);
  detail::set_error_output(nullptr);
  o.add(value);
  return o;
}

// Six points, two of them 1e-320 apart: the collocation matrix of an
// interpolating spline is nearly singular and the fit warns.
const vector close_x{0, 1e-320, 1, 2, 3, 4};
const vector close_y{0, 1, 0, 1, 0, 1};

// The interpolating spline of the close points with the condition estimate
// left out by this thread's solver options, which hold for this thread only.
outcome fit_without_condition_estimate() {
  const int option = 17;
  int skip[2] = {1, 1}, before[2];
  IUMAG("MATH", 1, 1, 1, &option, before);
  IUMAG("MATH", 1, 2, 1, &option, skip);
  outcome o = captured_fit(close_x, close_y, 5, 0, {0.5, 1.5, 2.5});
  IUMAG("MATH", 1, 2, 1, &option, before);
  return o;
}

// The cross-validated search with this thread's count of scores at once;
// the count itself is part of the outcome.
outcome search_with_threads(const series& s, int threads, const vector& xq) {
  const search_threads_scope scope(threads);
  outcome o = captured_fit(s.x, s.y, 9, 1, xq);
  o.text += "threads " + std::to_string(search_thread_count(static_cast<int>(s.x.size()))) + "\n";
  return o;
}

// The scores the search of this thread reports to its observer.
thread_local outcome* observed = nullptr;
void observe(detail::gcv_step step, double rho, double score) {
  observed->text += std::to_string(static_cast<int>(step)) + " ";
  observed->add(rho);
  observed->add(score);
}

outcome observed_search(const series& s) {
  const int n = static_cast<int>(s.x.size());
  vector brk(size(n)), pp(size(4 * n)), wk(size(7 * (n + 2))), swk(size(2 * n));
  std::vector<int> iwk(size(n));
  outcome o;
  observed = &o;
  detail::set_gcv_observer(observe);
  error_capture capture;
  DC2SCV(n, s.x.data(), s.y.data(), 0, brk.data(), pp.data(), wk.data(), swk.data(), iwk.data());
  detail::set_gcv_observer(nullptr);
  observed = nullptr;
  o.add(pp);
  return o;
}

// A call cancelled at the first question of its thread's hook.
outcome cancelled_fit(const series& s, const vector& xq) {
  const cancel_hook hook([](void*) { return true; }, nullptr);
  return captured_fit(s.x, s.y, 9, 0, xq);
}

// The error stack used as a program uses it: a message posted below the
// entry level that prints at once with a traceback, on an error unit set for
// this thread, and the type and code that reach the caller. The traceback
// shows the type and code the program's level holds from earlier calls on
// the thread, so the state starts afresh.
outcome posted_directly(int code) {
  outcome o;
  detail::reset_error_state();
  detail::set_error_output([&o](std::string_view text) { o.text += text; });
  int unit = 0;
  UMACH(3, unit);
  o.text += "unit " + std::to_string(unit) + "\n";
  int changed = 7 + code;
  UMACH(-3, changed);
  E1PSH("DJOB");
  E1PSH("dINNER");
  set_message_int(1, code);
  set_message_double(1, 1.0 / code);
  set_message_text(2, "  text with blanks   ");
  E1MES(
      6, code,
      "Posted at once for %(I1): %(D1), %(L2), %(I3) stays as it is, and the line is long enough to be broken.");
  E1POP("dINNER");
  E1POP("DJOB");
  o.text += "type " + std::to_string(N1RTY(1)) + " code " + std::to_string(N1RCD(1)) + "\n";
  UMACH(3, unit);
  o.text += "unit " + std::to_string(unit) + "\n";
  unit = 6;
  UMACH(-3, unit);
  detail::set_error_output(nullptr);
  return o;
}

// SMOO on sorted data with the bound S = N; its messages taken from this
// thread's message output.
outcome smoothed(const series& s, double sigma, bool exact_bound) {
  const int n = static_cast<int>(s.x.size());
  std::vector<std::size_t> order(s.x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s.x[a] < s.x[b]; });
  vector x, y, dy(s.x.size(), sigma);
  for (const std::size_t i : order) {
    x.push_back(s.x[i]);
    y.push_back(s.y[i]);
  }
  outcome o;
  const splinesmooth::message_output before =
      splinesmooth::set_message_output([&o](std::string_view line) { o.text += std::string(line) + "\n"; });
  const std::size_t m = size(std::max(n, 1)), m2 = m + 2;
  vector a(m), b(m), c(m), d(m), r(m2), r1(m2), r2(m2), t(m2), t1(m2), u(m2), v(m2);
  int ier = 0;
  splinesmooth::smoo_options options;
  options.exact_bound = exact_bound;
  splinesmooth::smoo_outcome how;
  splinesmooth::SMOO(n, x.data(), y.data(), dy.data(), static_cast<double>(n), a.data(), b.data(), c.data(),
                     d.data(), r.data(), r1.data(), r2.data(), t.data(), t1.data(), u.data(), v.data(), ier,
                     options, how);
  o.text += "ier " + std::to_string(ier) + " finished " + std::to_string(how.finished) + "\n";
  if (ier == 1) {
    o.add(a);
    o.add(b);
    o.add(c);
    o.add(d);
    // The spline evaluated by SPLINT at the points in random order.
    const vector xi = evaluation_points(97, 5);
    vector yi(xi.size()), ypi(xi.size()), yppi(xi.size());
    splinesmooth::SPLINT(x.data(), r.data(), r2.data(), n, xi.data(), yi.data(), ypi.data(), yppi.data(),
                         static_cast<int>(xi.size()), ier);
    o.text += "splint " + std::to_string(ier) + "\n";
    o.add(yi);
    o.add(ypi);
    o.add(yppi);
  }
  // SPLINT asked for no points says so.
  double none = 0.0;
  splinesmooth::SPLINT(x.data(), y.data(), y.data(), n, x.data(), &none, &none, &none, 0, ier);
  o.text += "splint " + std::to_string(ier) + "\n";
  splinesmooth::set_message_output(before);
  return o;
}

// The spectral filter of a series of length n (every length its own
// transform plans).
outcome filtered(int n, int cut, int filter_type, bool rotate) {
  using cplx = std::complex<double>;
  vector t(size(n)), y(size(n)), rotated(size(n)), modulus(size(n)), result(size(n));
  for (int i = 1; i <= n; ++i) {
    t[size(i - 1)] = i;
    y[size(i - 1)] = std::sin(0.05 * i) + 0.01 * i + 0.2 * std::cos(1.3 * i);
  }
  std::vector<cplx> spectrum(size(n)), filtered_spectrum(size(n)), restored(size(n));
  const double slope = spectral::rotate_series(rotate, n, t.data(), y.data(), rotated.data());
  spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus.data());
  spectral::filter_spectrum(n, n / 2, filter_type, cut, spectrum.data(), filtered_spectrum.data());
  spectral::transform_backward(n, filtered_spectrum.data(), restored.data());
  for (int i = 1; i <= n; ++i) {
    result[size(i - 1)] = spectral::result_value(i, rotate, t.data(), y.data(), slope, restored.data());
  }
  outcome o;
  o.add(modulus);
  o.add(result);
  return o;
}

// Interval searches that move the thread's remembered start back and forth.
outcome searched(int pieces, unsigned seed) {
  vector xt(size(pieces + 1));
  for (int i = 0; i <= pieces; ++i) xt[size(i)] = i * 0.5;
  outcome o;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> where(-1.0, pieces * 0.5 + 1.0);
  for (int k = 0; k < 2000; ++k) {
    int left = 0;
    search_interval(0, pieces + 1, xt.data(), where(rng), left);
    o.text += std::to_string(left) + " ";
  }
  return o;
}

// Everything to be done, in a fixed order.
std::vector<work> all_work() {
  std::vector<work> list;
  const series small(200, 11), repeated_x = [] {
    series s(40, 12);
    s.x[30] = s.x[7];
    return s;
  }();
  const vector xq = evaluation_points(57, 13);
  for (int itype = 1; itype <= 15; ++itype) {
    for (const int ider : {0, 1, 2}) {
      list.push_back({"DSPLEZ type " + std::to_string(itype) + " derivative " + std::to_string(ider),
                      [=] { return captured_fit(small.x, small.y, itype, ider, xq); }});
    }
  }
  // Errors handed back, posted below the entry level and by the checks.
  list.push_back(
      {"repeated abscissae, type 6", [=] { return captured_fit(repeated_x.x, repeated_x.y, 6, 0, xq); }});
  list.push_back(
      {"repeated abscissae, type 9", [=] { return captured_fit(repeated_x.x, repeated_x.y, 9, 0, xq); }});
  list.push_back({"argument errors", [=] { return captured_fit(small.x, small.y, 16, -1, {}); }});
  list.push_back({"warning handed back", [] {
                    return captured_fit(close_x, close_y, 5, 0, {0.5, 1.5, 2.5});
                  }});
  // The same printed, and stopping.
  list.push_back({"warning printed", [] { return printed_fit(close_x, close_y, 5, 1, {0.5, 1.5, 2.5}); }});
  list.push_back({"terminal error printed", [=] { return printed_fit(small.x, small.y, 4, 0, {}); }});
  list.push_back({"fatal error printed", [=] { return printed_fit(repeated_x.x, repeated_x.y, 7, 0, xq); }});
  list.push_back({"fit printed", [=] { return printed_fit(small.x, small.y, 3, 0, xq); }});
  list.push_back({"immediate message, code 3", [] { return posted_directly(3); }});
  list.push_back({"immediate message, code 8", [] { return posted_directly(8); }});
  list.push_back({"solver options of this thread", fit_without_condition_estimate});
  // The search, with helper threads and without.
  const series large(24000, 14), larger(30000, 15);
  const vector many = evaluation_points(3000, 16);
  list.push_back({"search, 1 thread", [=] { return search_with_threads(large, 1, many); }});
  list.push_back({"search, 3 threads", [=] { return search_with_threads(large, 3, many); }});
  list.push_back({"search, default threads", [=] { return search_with_threads(larger, 0, many); }});
  list.push_back({"search observed", [=] { return observed_search(small); }});
  list.push_back({"search cancelled", [=] { return cancelled_fit(large, many); }});
  // The ways of the test switches, this thread's only.
  list.push_back({"type 6 without processor extensions", [=] {
                    detail::set_processor_extensions(false);
                    detail::set_fast_paths(false);
                    outcome o = captured_fit(small.x, small.y, 6, 0, xq);
                    detail::set_fast_paths(true);
                    detail::set_processor_extensions(true);
                    return o;
                  }});
  // SMOO and SPLINT, accepted and rejected.
  const series medium(3000, 17);
  list.push_back({"SMOO", [=] { return smoothed(medium, 0.1, false); }});
  list.push_back({"SMOO meeting the bound", [=] { return smoothed(small, 0.05, true); }});
  list.push_back({"SMOO rejected", [=] { return smoothed(repeated_x, 0.1, false); }});
  // The spectral filter at lengths of every kind: powers of two, primes,
  // composites.
  const int lengths[] = {64, 97, 1000, 1024, 4099, 6000};
  for (const int n : lengths) {
    list.push_back(
        {"spectral filter, n = " + std::to_string(n), [=] { return filtered(n, n / 7, n % 2, true); }});
    list.push_back({"spectral filter unrotated, n = " + std::to_string(n),
                    [=] { return filtered(n, n / 3, 1 - n % 2, false); }});
  }
  list.push_back({"interval searches", [] { return searched(300, 18); }});
  list.push_back({"interval searches, few pieces", [] { return searched(5, 19); }});
  return list;
}

TEST(ConcurrencyTest, MixedWorkOnManyThreadsGivesWhatOneThreadGives) {
  const std::vector<work> list = all_work();
  std::vector<outcome> alone;
  for (const work& w : list) alone.push_back(w.run());
  // The reference itself must show the paths it is meant to: a warning, a
  // stop, a traceback, a cancellation, SMOO's rejection.
  const auto said = [&](std::string_view name, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].name == name) return alone[i].text.find(text) != std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(said("warning handed back", "warning [3,1,DSPLEZ] The matrix is too ill-conditioned."));
  EXPECT_TRUE(said("warning printed", " *** WARNING  ERROR 1 from DSPLEZ."));
  EXPECT_FALSE(said("solver options of this thread", "RCOND"));
  EXPECT_TRUE(said("terminal error printed", "stopped"));
  EXPECT_TRUE(said("immediate message, code 3", "Here is a traceback"));
  EXPECT_TRUE(said("immediate message, code 3", "unit 6\n"));
  EXPECT_TRUE(said("search cancelled", "error [4,90,DSPLEZ] The call was cancelled by its caller."));
  EXPECT_TRUE(said("search, 3 threads", "threads 3\n"));
  EXPECT_TRUE(said("SMOO rejected", "IN SMOO, EITHER N IS LESS THAN 3"));
  EXPECT_TRUE(said("SMOO", "WAS NOT POSITIVE"));

  // Every thread does all the work twice, each in an order of its own,
  // all starting together.
  constexpr int kThreads = 8;
  constexpr int kRounds = 2;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      std::vector<std::size_t> order(list.size());
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), std::mt19937(100 + static_cast<unsigned>(k)));
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (const std::size_t i : order) {
          if (!(list[i].run() == alone[i])) wrong[size(k)].push_back(list[i].name);
        }
        std::reverse(order.begin(), order.end());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    for (const std::string& name : wrong[size(k)]) ADD_FAILURE() << "thread " << k << ": " << name;
  }
}

}  // namespace
