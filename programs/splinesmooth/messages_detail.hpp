// How SMOO and SPLINT write a message line; not installed.
#pragma once

#include <string_view>

namespace splinesmooth::detail {

// Writes one message line to the calling thread's output (messages.hpp).
void write_message_line(std::string_view line);

}  // namespace splinesmooth::detail
