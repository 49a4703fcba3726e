// The line editor of the console, used when standard input is a terminal.
#pragma once

#include <functional>
#include <string>

namespace console::detail {

// True when standard input is a terminal (decided once per run).
bool terminal_input();

// Reads one line typed at the terminal, with editing, history and file-name
// completion, running idle (when set) while nothing is typed. Returns false
// at the end of input (Ctrl-D on an empty line); the terminal can be read
// again afterwards.
bool read_edited_line(std::string& line, const std::function<void()>& idle);

}  // namespace console::detail
