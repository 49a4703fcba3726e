#include "programs/splinesmooth/messages.hpp"

#include <iostream>
#include <utility>

#include "programs/splinesmooth/messages_detail.hpp"

namespace splinesmooth {

namespace {

void write_to_stdout(std::string_view line) { std::cout << ' ' << line << '\n'; }

message_output& current_output() {
  static message_output output = write_to_stdout;
  return output;
}

}  // namespace

message_output set_message_output(message_output output) {
  if (!output) output = write_to_stdout;
  return std::exchange(current_output(), std::move(output));
}

namespace detail {
void write_message_line(std::string_view line) { current_output()(line); }
}  // namespace detail

}  // namespace splinesmooth
