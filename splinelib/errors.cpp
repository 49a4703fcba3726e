// Error stack of the spline library: a stack of routine names with one error
// type and code per level, message templates expanded from typed parameters,
// and the fixed console layout of the messages with a traceback of the
// stack. The type of an error decides whether it is printed when posted or
// when the entry level returns, and whether the program then stops.
// One state per thread, so that calls on different threads never see each
// other's stack, messages, units, output or stop; every operation is
// constant time except printing, which is linear in the message length and
// the stack depth.
#include "splinelib/errors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "core/cancellation.hpp"
#include "core/editing.hpp"
#include "splinelib/errors_detail.hpp"

namespace splinelib {

// What printing and stopping do while an error_capture exists.
struct capture_access {
  // A message that would have been printed, kept without its leading ".  ".
  static void keep(error_capture& c, int type, int code, const std::string& routine, std::string message);
  // A line of a fixed message written without the stack (UMACH, IMACH),
  // kept without its " *** " and blanks.
  static void keep_line(error_capture& c, std::string_view line);
  // The stop, as a library_error carrying the errors kept since the last one.
  [[noreturn]] static void hand_back(error_capture& c);
  // The stack back at the capture's level, nothing pending.
  static void restore(const error_capture& c);
};

namespace {

constexpr int kMaxLevel = 50;
constexpr std::size_t kNameLength = 32;
constexpr std::size_t kMaxMessage = 1024;
constexpr std::size_t kParameterBufferSize = 300;
constexpr std::size_t kMaxTextParameter = 255;

// The arrays are indexed by level directly (1..50; element 0 unused). Level
// 51 exists only so that N1RTY(1) and N1RCD(1) at the deepest level read a
// defined entry; it always holds type and code -1.
struct error_state {
  int level = 1;
  std::array<std::string, kMaxLevel + 2> names;
  std::array<int, kMaxLevel + 2> types{};
  std::array<int, kMaxLevel + 2> codes{};
  // The message waiting to be printed; empty means nothing is pending.
  std::string pending;
  // Parameter entries "*I1*2%50" one after another; the fill mark of the
  // buffer is size() + 1.
  std::string parameters;
  bool pending_warning = false;  // a type-6 message was posted
  bool pending_fatal = false;    // a type-7 message was posted
  std::array<int, 3> units{5, 6, 6};

  error_state() { reset(); }

  void reset() {
    level = 1;
    for (auto& name : names) name.assign(kNameLength, ' ');
    names[1].replace(0, 4, "USER");
    types.fill(-1);
    codes.fill(-1);
    types[1] = 0;
    codes[1] = 0;
    pending.clear();
    parameters.clear();
    pending_warning = false;
    pending_fatal = false;
    units = {5, 6, 6};
  }
};

// The calling thread's error state, made on its first use on the thread.
error_state& state() {
  thread_local error_state s;
  return s;
}

// The calling thread's innermost error_capture, or null when errors are
// printed.
thread_local error_capture* capture = nullptr;

void write_to_stdout(std::string_view text) { std::cout << text; }

std::function<void(std::string_view)>& output_sink() {
  thread_local std::function<void(std::string_view)> sink = write_to_stdout;
  return sink;
}

void default_stop() { std::exit(1); }

stop_handler& current_stop_handler() {
  thread_local stop_handler handler = default_stop;
  return handler;
}

// The lines of one message, written on the unit together when it is
// complete, so that the messages of threads printing at the same time do
// not interleave. Every unit number is written to the same sink, the
// program's standard output unless a test captured it. While a capture
// exists each line is kept by it instead.
class unit_lines {
 public:
  void add(std::string_view line) {
    if (capture != nullptr) {
      capture_access::keep_line(*capture, line);
      return;
    }
    text_ += line;
    text_ += '\n';
  }
  void write() {
    if (!text_.empty()) output_sink()(text_);
    text_.clear();
  }

 private:
  std::string text_;
};

std::string_view trim_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// A name whose first letter is lower case and second upper case (a routine
// of the library written with a lower-case precision prefix, "dL2TRB") is
// printed with the first letter raised.
std::string display_name(std::string name) {
  if (name.size() >= 2 && is_lower(name[0]) && is_upper(name[1])) name[0] = to_upper(name[0]);
  return name;
}

// An integer right-justified in a field of width w, widened when it does not
// fit rather than lost to asterisks.
std::string right_justified(long long value, std::size_t w) {
  std::string digits = std::to_string(value);
  if (digits.size() >= w) return digits;
  return std::string(w - digits.size(), ' ') + digits;
}

std::string_view type_name(int type) {
  switch (type) {
    case 1:
      return "NOTE";
    case 2:
      return "ALERT";
    case 3:
      return "WARNING";
    case 4:
      return "FATAL";
    case 5:
      return "TERMINAL";
    case 6:
      return "WARNING";
    case 7:
      return "FATAL";
    default:
      return "UNKNOWN";
  }
}

bool is_placeholder_letter(char c) {
  return std::string_view("ACDIKLRSZ").find(to_upper(c)) != std::string_view::npos;
}

// Appends one entry "*<letter><k>*<length>%<value>" when k is 1..9 and the
// entry fits the buffer; otherwise the parameter is ignored.
void append_parameter(char letter, int k, std::string_view value) {
  if (k < 1 || k > 9) return;
  std::string& buffer = state().parameters;
  const std::size_t fill = buffer.size() + 1;
  if (fill + value.size() + 8 > kParameterBufferSize) return;
  buffer += '*';
  buffer += letter;
  buffer += static_cast<char>('0' + k);
  buffer += '*';
  buffer += std::to_string(value.size());
  buffer += '%';
  buffer += value;
}

// The value of the first entry with the given key (letter in upper case).
// The buffer is walked entry by entry, so that a key-like text inside a
// value is never taken for a key.
std::optional<std::string_view> find_parameter(char letter, char digit) {
  const std::string_view buffer = state().parameters;
  std::size_t pos = 0;
  while (pos + 4 < buffer.size()) {
    const std::string_view key = buffer.substr(pos, 4);
    const std::size_t percent = buffer.find('%', pos + 4);
    if (percent == std::string_view::npos) break;
    const std::size_t length = std::stoul(std::string(buffer.substr(pos + 4, percent - pos - 4)));
    const std::string_view value = buffer.substr(percent + 1, length);
    if (key[1] == letter && key[2] == digit) return value;
    pos = percent + 1 + length;
  }
  return std::nullopt;
}

// The message of a template: ".  " and the template with every placeholder
// %(Xk) whose parameter is set replaced by its value, at most 1024
// characters in all.
std::string expand_template(std::string_view tmpl) {
  tmpl = tmpl.substr(0, kMaxMessage);
  std::string message = ".  ";
  // Appends as much of text as the limit allows; false once it is reached.
  auto append = [&message](std::string_view text) {
    const std::size_t room = kMaxMessage - message.size();
    if (text.size() > room) {
      message.append(text.substr(0, room));
      return false;
    }
    message.append(text);
    return true;
  };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl.size() - i >= 5 && tmpl[i] == '%' && tmpl[i + 1] == '(' && is_placeholder_letter(tmpl[i + 2]) &&
        tmpl[i + 3] >= '1' && tmpl[i + 3] <= '9' && tmpl[i + 4] == ')') {
      if (const auto value = find_parameter(to_upper(tmpl[i + 2]), tmpl[i + 3])) {
        if (!append(*value)) break;
        i += 5;
        continue;
      }
    }
    if (!append(tmpl.substr(i, 1))) break;
    ++i;
  }
  return message;
}

// The text of a double or real parameter that is not a finite number.
std::optional<std::string> non_finite_text(double value) {
  if (std::isnan(value)) return std::string("NaN");
  if (std::isinf(value)) return std::string(value > 0 ? "Infinity" : "-Infinity");
  return std::nullopt;
}

std::string without_leading_blanks(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// Sets the pending message directly (no template expansion) as a terminal
// error of the current level, prints it and stops: the misuse of an
// argument of this component.
[[noreturn]] void terminal_misuse(std::string message) {
  error_state& s = state();
  s.pending = std::move(message);
  s.types[s.level] = kTerminal;
  s.codes[s.level] = 1;
  print_error_message();
  stop_program();
}

}  // namespace

// ---------------------------------------------------------------- stack

void E1PSH(std::string_view name) {
  error_state& s = state();
  if (s.level >= kMaxLevel) {
    set_message_int(1, kMaxLevel);
    E1MES(kTerminal, 1, "Error condition in E1PSH.  Push would cause stack level to exceed %(I1). ");
    stop_program();
  }
  ++s.level;
  std::string stored(name.substr(0, kNameLength));
  stored.resize(kNameLength, ' ');
  s.names[s.level] = std::move(stored);
  s.types[s.level] = 0;
  s.codes[s.level] = 0;
}

void E1POP(std::string_view name) {
  error_state& s = state();
  if (s.level == 1) {
    E1PSH("E1POP");
    set_message_text(1, name);
    E1MES(kTerminal, 1, "Error condition in E1POP.  Cannot pop from %(L1) because stack is empty.");
    stop_program();
  }
  // Case matters and trailing blanks do not; a name with non-blank
  // characters beyond the 32 stored never matches.
  const std::string_view stored = trim_trailing_blanks(s.names[s.level]);
  if (trim_trailing_blanks(name) != stored) {
    const std::string stored_copy(stored);
    set_message_text(1, name);
    set_message_text(2, stored_copy);
    E1MES(kTerminal, 2, "Error condition in E1POP.  %(L1) does not match the name %(L2) in the stack.");
    stop_program();
  }

  const int level = s.level;
  const int type = s.types[level];
  if (type != 0) {
    // Notes stay with the routine that posted them; every other type is
    // handed to the caller, so that it reaches the entry level.
    if (type >= 2 && type <= 7) {
      s.types[level - 1] = type;
      s.codes[level - 1] = s.codes[level];
    }
    if (type <= 4) {
      if (level == 2) {
        if (type == kWarning || type == kFatal) print_error_message();
        if (type == kFatal) stop_program();
      }
    } else {
      print_error_message();
      if (type == kTerminal) stop_program();
      if ((type == 6 || type == 7) && level == 2) {
        if (s.pending_warning) s.pending_warning = false;
        if (s.pending_fatal) {
          s.pending_fatal = false;
          stop_program();
        }
      }
    }
  }
  // The popped level keeps its type and code for N1RTY(1) and N1RCD(1); the
  // one above it, from an earlier call, is forgotten.
  if (level < kMaxLevel) {
    s.types[level + 1] = -1;
    s.codes[level + 1] = -1;
  }
  s.level = level - 1;
}

void E1MES(int type, int code, std::string_view message_template) {
  error_state& s = state();
  const int level = s.level;
  if (type < -1 || type > 7) {
    // The library never posts such a type: it is a defect of the caller,
    // reported under the type name UNKNOWN, and the run ends.
    s.types[level] = type;
    if (code >= 0) s.codes[level] = code;
    s.parameters.clear();
    s.pending = ".  Error from E1MES.  Illegal error type specified.";
    print_error_message();
    stop_program();
  }
  if (type != -1) s.types[level] = type;
  if (code >= 0) s.codes[level] = code;

  if (type == 0 || code == 0) {
    s.pending.clear();
  } else {
    if (!(message_template.empty() || message_template == " ")) s.pending = expand_template(message_template);
    const int stored = s.types[level];
    if (stored == 6) s.pending_warning = true;
    if (stored == 7) s.pending_fatal = true;
    if (stored >= 5 && stored <= 7) print_error_message();
  }
  s.parameters.clear();
}

// ----------------------------------------------------------- parameters

void set_message_int(int k, int value) { append_parameter('I', k, std::to_string(value)); }

void set_message_double(int k, double value) {
  const auto special = non_finite_text(value);
  append_parameter('D', k, special ? *special : without_leading_blanks(core::edit_e(value, 24, 15, 'D')));
}

void set_message_real(int k, float value) {
  const double v = value;
  const auto special = non_finite_text(v);
  append_parameter('R', k, special ? *special : without_leading_blanks(core::edit_e(v, 14, 6, 'E')));
}

void set_message_text(int k, std::string_view text) {
  if (k == 0 || k < -9 || k > 9) return;
  text = text.substr(0, kMaxTextParameter);
  if (k > 0) {
    text = trim_trailing_blanks(text);
    if (text.empty()) text = " ";
  }
  append_parameter('L', k < 0 ? -k : k, text);
}

// -------------------------------------------------------------- queries

int N1RTY(int which) {
  error_state& s = state();
  if (which == 0 || which == 1) return s.types[s.level + which];
  terminal_misuse(".  The argument passed to N1RTY must be 0 or 1.");
}

int N1RCD(int which) {
  error_state& s = state();
  if (which == 0 || which == 1) return s.codes[s.level + which];
  terminal_misuse(".  The argument passed to N1RCD must be 0 or 1.");
}

void UMACH(int n, int& unit) {
  error_state& s = state();
  if (n >= 1 && n <= 3) {
    unit = s.units[n - 1];
    return;
  }
  if (n >= -3 && n <= -1) {
    s.units[-n - 1] = unit;
    return;
  }
  const long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
  unit_lines out;
  out.add("");
  out.add(" *** TERMINAL ERROR 5 from UMACH.  The absolute");
  out.add(" ***          value of the index variable must be");
  out.add(" ***          1, 2, or 3.  IABS(N) = " + right_justified(magnitude, 6) + ".");
  out.add("");
  out.write();
  stop_program();
}

int IMACH(int n) {
  // Integers: bits, characters per integer, base, digits, largest value.
  // Single precision: base, digits, smallest and largest exponent.
  // Double precision: digits, smallest and largest exponent.
  static constexpr std::array<int, 12> table{32, 4, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  if (n >= 1 && n <= 12) return table[n - 1];
  // The message goes to the output unit, which is written where every unit
  // is written.
  unit_lines out;
  out.add("");
  out.add(" *** TERMINAL ERROR 5 from IMACH.  The argument");
  out.add(" ***          must be between 1 and 12 inclusive.");
  out.add(" ***          N = " + right_justified(n, 6) + ".");
  out.add("");
  out.write();
  stop_program();
}

// ------------------------------------------------------------- printing

void print_error_message() {
  error_state& s = state();
  if (s.pending.empty()) return;
  const int level = s.level;
  const std::string message = std::move(s.pending);
  s.pending.clear();
  s.parameters.clear();

  const std::string& stored = s.names[level];
  if (capture != nullptr) {
    const std::string routine = display_name(stored.substr(0, stored.find(' ')));
    capture_access::keep(*capture, s.types[level], s.codes[level], routine, message);
    return;
  }
  std::string header =
      " " + std::to_string(s.codes[level]) + " from " + display_name(stored.substr(0, stored.find(' ')));
  if (message.compare(0, 3, ".  ") != 0) header += ".  ";

  // Positions below are 1-based, as the break rules are stated: the break
  // point is the position after which the next line begins.
  const auto at = [&message](std::size_t pos) { return message[pos - 1]; };
  const std::size_t length = message.size();
  const std::size_t room = 59 - header.size();

  std::string first = " *** ";
  first += type_name(s.types[level]);
  first.resize(5 + 8, ' ');
  first += " ERROR";
  first += header;
  std::size_t break_point;
  if (length <= room) {
    first += message;
    break_point = length;
  } else {
    // The first line ends just before the last blank among positions
    // 2..room; with no blank there it holds the whole room.
    std::size_t blank = 0;
    for (std::size_t pos = room; pos >= 2; --pos) {
      if (at(pos) == ' ') {
        blank = pos;
        break;
      }
    }
    if (blank != 0) {
      first += message.substr(0, blank - 1);
      break_point = blank;
    } else {
      first += message.substr(0, room);
      break_point = room;
    }
  }
  unit_lines out;
  out.add("");
  out.add(first);

  // Continuation lines of at most 64 characters, broken after the last
  // blank past the line's first character, or cut when a word is longer.
  while (break_point < length) {
    std::size_t start = break_point + 1;
    if (at(start) == ' ') ++start;
    if (start > length) break;
    std::size_t last;
    if (length - start + 1 <= 64) {
      last = length;
    } else {
      last = start + 63;
      for (std::size_t pos = start + 63; pos >= start + 1; --pos) {
        if (at(pos) == ' ') {
          last = pos;
          break;
        }
      }
    }
    out.add(" ***          " + message.substr(start - 1, last - start + 1));
    break_point = last;
  }

  if (level > 2) {
    out.add("     Here is a traceback of subprogram calls in reverse order:");
    const std::string gap(15 + 1 + 4, ' ');
    out.add("     Routine name" + gap + "Error type  Error code");
    out.add("     ------------" + gap + "----------  ----------");
    for (int l = level; l >= 1; --l) {
      std::string line = "     " + display_name(s.names[l]) + right_justified(s.types[l], 6) + "      " +
                         right_justified(s.codes[l], 6);
      if (l >= 3) line += "    (Called internally)";
      out.add(line);
    }
  }
  out.write();
}

// ------------------------------------------------------------- stopping

void stop_program() {
  if (capture != nullptr) capture_access::hand_back(*capture);
  std::cout.flush();
  const stop_handler handler = current_stop_handler();
  handler();
  std::abort();
}

stop_handler set_stop_handler(stop_handler handler) {
  if (!handler) handler = default_stop;
  return std::exchange(current_stop_handler(), std::move(handler));
}

// ------------------------------------------------- errors handed back

library_error::library_error(int type, int code, std::string routine, const std::string& message)
    : std::runtime_error(message), type_(type), code_(code), routine_(std::move(routine)) {}

void capture_access::keep(error_capture& c, int type, int code, const std::string& routine,
                          std::string message) {
  if (message.compare(0, 3, ".  ") == 0) message.erase(0, 3);
  library_error error(type, code, routine, message);
  if (type == kWarning || type == 6) {
    c.warnings_.push_back(std::move(error));
  } else {
    c.errors_.push_back(std::move(error));
  }
}

void capture_access::keep_line(error_capture& c, std::string_view line) {
  if (line.substr(0, 5) == " *** ") line.remove_prefix(5);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.empty()) return;
  if (!c.raw_lines_.empty()) c.raw_lines_ += ' ';
  c.raw_lines_ += line;
}

void capture_access::hand_back(error_capture& c) {
  std::vector<library_error> errors = std::move(c.errors_);
  std::string raw = std::move(c.raw_lines_);
  c.errors_.clear();
  c.raw_lines_.clear();
  restore(c);
  if (errors.empty()) throw library_error(kTerminal, 0, "", raw);
  std::string message = errors.front().what();
  for (std::size_t i = 1; i < errors.size(); ++i) message += '\n' + std::string(errors[i].what());
  throw library_error(errors.front().type(), errors.front().code(), errors.front().routine(), message);
}

void capture_access::restore(const error_capture& c) {
  error_state& s = state();
  if (s.level > c.level_) {
    for (int l = c.level_ + 1; l <= kMaxLevel + 1; ++l) {
      s.types[l] = -1;
      s.codes[l] = -1;
    }
    s.level = c.level_;
  }
  s.pending.clear();
  s.parameters.clear();
  s.pending_warning = false;
  s.pending_fatal = false;
}

error_capture::error_capture() : outer_(capture), level_(state().level) { capture = this; }

error_capture::~error_capture() {
  if (state().level > level_) capture_access::restore(*this);
  capture = outer_;
}

// ------------------------------------------------- cancelling a call

cancel_hook::cancel_hook(poll_function poll, void* context)
    : previous_poll_(core::cancellation.poll),
      previous_context_(core::cancellation.context),
      previous_cancelled_(core::cancellation.cancelled) {
  core::cancellation = {poll, context, false};
}

cancel_hook::~cancel_hook() { core::cancellation = {previous_poll_, previous_context_, previous_cancelled_}; }

bool cancel_hook::cancelled() const { return core::cancellation.cancelled; }

bool cancel_requested() { return core::cancel_requested(); }

namespace detail {

void reset_error_state() { state().reset(); }

void set_error_output(std::function<void(std::string_view)> sink) {
  if (!sink) sink = write_to_stdout;
  output_sink() = std::move(sink);
}

bool post_if_cancelled() {
  if (!core::cancel_requested()) return false;
  E1MES(kFatal, kCancelled, "The call was cancelled by its caller.");
  return true;
}

error_levels save_error_levels(int depth) {
  const error_state& s = state();
  error_levels saved;
  saved.first = std::max(1, s.level - depth + 1);
  // Up to the level only N1RTY(1) and N1RCD(1) read.
  saved.types.assign(s.types.begin() + saved.first, s.types.end());
  saved.codes.assign(s.codes.begin() + saved.first, s.codes.end());
  saved.pending = s.pending;
  saved.parameters = s.parameters;
  saved.pending_warning = s.pending_warning;
  saved.pending_fatal = s.pending_fatal;
  return saved;
}

void restore_error_levels(const error_levels& saved) {
  error_state& s = state();
  std::copy(saved.types.begin(), saved.types.end(), s.types.begin() + saved.first);
  std::copy(saved.codes.begin(), saved.codes.end(), s.codes.begin() + saved.first);
  s.pending = saved.pending;
  s.parameters = saved.parameters;
  s.pending_warning = saved.pending_warning;
  s.pending_fatal = saved.pending_fatal;
}

}  // namespace detail
}  // namespace splinelib
