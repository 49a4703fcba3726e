// What the timing programs share: the process's peak resident memory, and
// the raw data file that a comparison writes once for every tool it runs
// (3n doubles: the abscissae, the ordinates and the n evaluation points).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace timing_file {

// The process's own peak resident memory, VmHWM of /proc/self/status, in
// MB (getrusage's ru_maxrss carries a parent's peak across exec, so under a
// large Python parent it reads that parent's figure).
inline double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0.0;
}

// The file's series, and a buffer of n values for the results, touched so
// that it counts as data in the memory figures.
struct series {
  std::vector<double> all, value;
  std::size_t n = 0;
  std::span<const double> x() const { return {all.data(), n}; }
  std::span<const double> f() const { return {all.data() + n, n}; }
  std::span<const double> xvec() const { return {all.data() + 2 * n, n}; }
};

// The series of the file at path; nothing (and a message naming program)
// when it cannot be read.
inline std::optional<series> read(const char* path, const char* program) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path);
    return std::nullopt;
  }
  series s;
  s.n = static_cast<std::size_t>(in.tellg()) / (3 * sizeof(double));
  s.all.resize(3 * s.n);
  s.value.assign(s.n, 0.0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(s.all.data()), static_cast<std::streamsize>(s.all.size() * sizeof(double)));
  return s;
}

}  // namespace timing_file
