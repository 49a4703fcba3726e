#include "programs/splinesmooth/messages.hpp"

#include <iostream>
#include <string>
#include <utility>

#include "programs/splinesmooth/messages_detail.hpp"

namespace splinesmooth {

namespace {

// One write for the line, so that lines written by threads at the same
// time are not mixed within a line.
void write_to_stdout(std::string_view line) {
  std::string text(1, ' ');
  text += line;
  text += '\n';
  std::cout << text;
}

// The calling thread's output.
message_output& current_output() {
  thread_local message_output output = write_to_stdout;
  return output;
}

}  // namespace

message_output set_message_output(message_output output) {
  // Keeps the stored function non-empty; calling an empty one would throw.
  if (!output) output = write_to_stdout;
  return std::exchange(current_output(), std::move(output));
}

namespace detail {
void write_message_line(std::string_view line) { current_output()(line); }
}  // namespace detail

}  // namespace splinesmooth
