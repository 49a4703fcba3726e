// Stress of the threaded parameter search of the cross-validated spline,
// for minutes: several processes, each fitting data sets of 40 to 20000
// points with DC2SCV over and over, every call with the given count of
// scores at once, so that far more threads than cores keep handing
// parameters back and forth and are stopped mid-way. Any call that takes
// longer than 10 s (a hand-off that never comes) is reported and ends the
// run, as does a spline that is not bit for bit the sequential one.
// Prints the processes, threads, calls and the longest call; exit status
// 1 on a fault.
//
// Usage: cv_search_stress [PROCESSES [THREADS [SECONDS]]]  (default 8 16 600)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/search_stress.hpp"

namespace {

int argument(int argc, char** argv, int k, int fallback) {
  if (argc <= k) return fallback;
  char* end = nullptr;
  const long v = std::strtol(argv[k], &end, 10);
  if (end == argv[k] || *end != '\0' || v < 1 || v > 100000) {
    std::fprintf(stderr, "cv_search_stress: '%s' is not a count from 1 to 100000\n", argv[k]);
    std::exit(2);
  }
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  search_stress::settings s;
  s.processes = argument(argc, argv, 1, 8);
  const int threads = argument(argc, argv, 2, 16);
  s.seconds = argument(argc, argv, 3, 600);
  s.report_every = 60.0;
  search_stress::fits fits({40, 97, 300, 1000, 4000, 20000, 150, 600});
  setenv("SPLINELIB_THREADS", std::to_string(threads).c_str(), 1);
  std::printf("%d processes x %d threads, %g s, each call a DC2SCV fit of 40 to 20000 points\n", s.processes,
              threads, s.seconds);
  std::fflush(stdout);
  const search_stress::figures f = search_stress::run(s, [&](long c) { return fits.fit(c); });
  std::printf("calls %ld (%.0f per second)  longest call %.3f s  elapsed %.0f s\n", f.calls,
              f.calls / f.elapsed, f.longest_call, f.elapsed);
  if (!f.fault.empty()) {
    std::printf("FAULT: %s\n", f.fault.c_str());
    return 1;
  }
  std::printf("no call stuck, every spline bit for bit the sequential one\n");
  return 0;
}
