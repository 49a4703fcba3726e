// Where SMOO and SPLINT write the two lines of their failure messages.
//
// By default each line goes to standard output as one blank followed by the
// text, the layout of every console line of the programs. A caller that
// reports failures itself (the Python module) takes the lines instead.
//
// Thread safety: the output is each thread's own (a new thread starts with
// standard output), so a caller taking the lines of its own calls never
// receives those of another thread's.
#pragma once

#include <functional>
#include <string_view>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinesmooth {

// Receives one message line, without the leading blank and the newline.
using message_output = std::function<void(std::string_view line)>;

// Replaces the calling thread's output; an empty function restores
// standard output. Returns the previous one.
message_output set_message_output(message_output output);

}  // namespace splinesmooth
#pragma GCC visibility pop
