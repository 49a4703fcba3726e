// Reading records through the suite's line reader, for figures on long
// lines:
//   line_reading_timing FILE     a data file, as the programs open it
//   line_reading_timing -        the console (standard input)
// Prints one line: the records read, their total length in bytes and the
// seconds the reading took.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "console/console.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: line_reading_timing FILE|-\n");
    return 2;
  }
  try {
    const std::string name = argv[1];
    std::unique_ptr<console::record_source> file;
    if (name != "-") file = console::open_input_file(name);
    console::record_source& src = file ? *file : console::console_input();
    std::string line;
    long long records = 0, bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    while (src.read(line)) {
      ++records;
      bytes += static_cast<long long>(line.size());
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%lld records  %lld bytes  %.3f s\n", records, bytes, seconds.count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "line_reading_timing: %s\n", e.what());
    return 1;
  }
  return 0;
}
