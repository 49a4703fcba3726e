// Replies typed at a terminal, read through libedit's readline interface:
// line editing, a history of the replies of the run, and completion of file
// names (libedit's default). The characters are read by a function of our
// own, so that the idle hook keeps a window responsive while the user types;
// it decodes the locale's multibyte characters, as the editor expects wide
// characters from it.
#include "console/line_editor.hpp"

#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace console::detail {

namespace {

std::function<void()> idle_hook;

// One character of standard input, -1 at its end. While nothing comes the
// idle hook runs about every 20 ms.
int read_character(FILE*) {
  std::mbstate_t state{};
  for (;;) {
    pollfd fd{0, POLLIN, 0};
    if (idle_hook) {
      while (::poll(&fd, 1, 20) == 0) idle_hook();
    }
    char byte = 0;
    const ssize_t got = ::read(0, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (errno != EINTR) ::poll(&fd, 1, -1);
      continue;
    }
    if (got <= 0) return -1;
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state);
    if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of the character to come
    if (used == static_cast<std::size_t>(-1)) return static_cast<unsigned char>(byte);
    return static_cast<int>(wide);
  }
}

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  // The terminal's character set, for the editor's display of what is typed.
  std::setlocale(LC_CTYPE, "");
  rl_getc_function = read_character;
  // What is typed is shown on the terminal even when standard output goes
  // elsewhere.
  if (::isatty(1) == 0 && ::isatty(2) != 0) rl_outstream = stderr;
  rl_initialize();
}

}  // namespace

bool terminal_input() {
  static const bool terminal = ::isatty(0) != 0;
  return terminal;
}

bool read_edited_line(std::string& line, const std::function<void()>& idle) {
  initialise();
  idle_hook = idle;
  char* typed = readline("");
  idle_hook = nullptr;
  if (typed == nullptr) return false;
  line = typed;
  std::free(typed);
  if (!line.empty()) add_history(line.c_str());
  return true;
}

}  // namespace console::detail
