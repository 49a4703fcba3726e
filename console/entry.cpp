// The shared entry of the programs: options, and the one place where an
// input or program error becomes a message and an exit status.
#include <iostream>
#include <new>

#include "console/console.hpp"

#ifndef SUITE_VERSION
#define SUITE_VERSION "unknown"
#endif

namespace console {

namespace {
int report(const std::string& message) {
  std::cout.flush();  // unchecked: the message may be about standard output
  std::cerr << program_name() << ": " << message << std::endl;
  return 1;
}
}  // namespace

int run_program(int argc, char** argv, const program_info& info, const std::function<int()>& body) {
  set_program_name(info.name);
  ignore_fatal_signals();
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << info.usage;
    return std::cout.flush() ? 0 : report("cannot write to standard output");
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << info.name << " " << SUITE_VERSION << "\n";
    return std::cout.flush() ? 0 : report("cannot write to standard output");
  }
  for (int i = 1; i < argc; ++i) {
    if (info.option && info.option(argv[i])) continue;
    std::cerr << info.name << ": unexpected argument '" << argv[i] << "'\n"
              << (info.option ? "See '" : "The program takes no arguments; try '") << info.name
              << " --help'.\n";
    return 2;
  }
  try {
    const int status = body();
    flush();
    return status;
  } catch (const input_error& e) {
    return report(e.what());
  } catch (const program_error& e) {
    return report(e.what());
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  }
}

}  // namespace console
