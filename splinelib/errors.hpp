// Error reporting of the spline library.
//
// Every library routine enters an error context on entry and leaves it on
// every way out, through one error_context guard (below) that calls E1PSH
// and E1POP. Problems are posted with E1MES as
// an error type and code and a message template whose placeholders %(I1),
// %(D1), %(R1), %(L1), ... are filled from the message parameters set just
// before. The error type decides when the message is printed on the error
// unit and whether the program stops:
//
//   type  name        printed                   stops
//   1     NOTE        never                     never
//   2     ALERT       never                     never
//   3     WARNING     when the entry level pops no
//   4     FATAL       when the entry level pops yes, then
//   5     TERMINAL    when posted               yes, when the poster pops
//   6     WARNING     when posted               no
//   7     FATAL       when posted               yes, when the entry level pops
//
// Level 1 is "USER" (the program); level 2, the entry level, is the library
// routine the program called.
//
// Thread safety: every thread has an error state of its own (stack, pending
// message, parameters, units, output, stop handler, captures and cancel
// hooks), made on its first use on that thread, so that the library may be
// called from any number of threads at once and one thread behaves exactly
// as a single-threaded program does.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace splinelib {
// How the error state reaches a capture (errors.cpp): declared ahead of the
// interface so that it stays out of it.
struct capture_access;
}  // namespace splinelib

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

inline constexpr int kWarning = 3;
inline constexpr int kFatal = 4;
inline constexpr int kTerminal = 5;

// Enters the error context of the named routine (first 32 characters kept).
// Pushing beyond level 50 is a terminal error that stops the program.
void E1PSH(std::string_view name);

// Leaves the context; name must equal the one pushed last (case matters,
// trailing blanks do not). Passes the level's type and code to the caller's
// level, prints and stops as the type requires.
void E1POP(std::string_view name);

// Posts an error at the current level. type -1 keeps the stored type; a
// negative code keeps the stored code; type 0 or code 0 clears the pending
// message. A template that is empty or a single blank keeps the pending
// message. Types 5, 6 and 7 print at once. A type outside -1..7 is a defect
// of the caller: it prints "Error from E1MES.  Illegal error type
// specified." under the type name UNKNOWN and stops the program.
void E1MES(int type, int code, std::string_view message_template);

// Message parameters Ik, Dk, Rk, Lk for k = 1..9 (Lk: k = -9..-1 keeps
// trailing blanks). They last until the next E1MES or print. Doubles are
// written as 1.234500000000000D+03, reals as 1.234500E+03 (three exponent
// digits without the letter beyond +-99); a value that is not finite as
// NaN, Infinity or -Infinity. A parameter that does not fit the 300-character
// buffer, or whose k is out of range, is ignored.
void set_message_int(int k, int value);
void set_message_double(int k, double value);
void set_message_real(int k, float value);
void set_message_text(int k, std::string_view text);

// Error type (N1RTY) or code (N1RCD) of the current level (which = 0) or of
// the level just above it, the routine called and returned from last
// (which = 1). Any other argument is a terminal error that stops the program.
int N1RTY(int which);
int N1RCD(int which);

// Unit numbers: n = 1, 2, 3 returns the input, output and error-message unit
// in unit; n = -1, -2, -3 sets it from unit, for the calling thread. Defaults
// 5, 6, 6; unit 6 is standard output. |n| outside 1..3 prints a fixed message and stops.
void UMACH(int n, int& unit);

// Integer machine constants n = 1..12; n outside that range prints a fixed
// message on the output unit and stops.
int IMACH(int n);

// Prints the pending message at the current level in the fixed layout,
// followed by a traceback when the level is above 2; clears the pending
// message and the parameters. Does nothing when no message is pending.
void print_error_message();

// Opens a context on construction and closes it on destruction, so that
// every way out of a routine pops exactly once, with the same name.
//
// Stopping the program from E1POP: in a real run the stop handler exits and
// never returns. Tests install a handler that throws; the destructor is
// therefore noexcept(false), so that a stop raised by the closing E1POP
// leaves the routine as that exception. When the scope is left by an
// exception already in flight (a stop thrown deeper down, or an allocation
// failure), the destructor does not pop: the run is ending, and popping
// during unwinding could post a second error and throw again, which would
// terminate the program. The error state is then left as it was at the
// stop; tests reset it before the next case.
// The name must outlive the guard (routine names are string literals).
class error_context {
 public:
  explicit error_context(std::string_view name) : name_(name), exceptions_(std::uncaught_exceptions()) {
    E1PSH(name_);
  }
  ~error_context() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) return;
    E1POP(name_);
  }
  error_context(const error_context&) = delete;
  error_context& operator=(const error_context&) = delete;

 private:
  std::string_view name_;
  int exceptions_;
};

// ------------------------------------------------------------ stopping

// Ends the program after an error: flushes standard output and calls the
// calling thread's stop handler, whose default exits with status 1. Never
// returns.
[[noreturn]] void stop_program();

// Replaces the calling thread's stop handler (tests make it throw); other
// threads keep theirs, and a new thread starts with the default. The
// handler must not return; if it does, the program aborts. An empty
// handler restores the default. Returns the previous handler.
using stop_handler = std::function<void()>;
stop_handler set_stop_handler(stop_handler handler);

// ------------------------------------------------- errors handed back

// A library error handed back to the caller: the error type (3 warning,
// 4 fatal, 5 terminal), the code, the routine the message names after
// "from" and the message itself, one line without the printed layout
// (for instance "The length of XVEC must be at least 1 while N = 0 is
// given."). what() is the message; when one call posted several errors
// that stop (DSPLEZ checks every argument), the type, code and routine are
// the first one's and the messages follow each other, one a line.
class library_error : public std::runtime_error {
 public:
  library_error(int type, int code, std::string routine, const std::string& message);
  int type() const noexcept { return type_; }
  int code() const noexcept { return code_; }
  const std::string& routine() const noexcept { return routine_; }

 private:
  int type_;
  int code_;
  std::string routine_;
};

// While an error_capture exists, library errors are handed back instead of
// printed, and they never stop the process:
//   - an error that would stop the program ends the library call by
//     throwing library_error out of it;
//   - a message that would be printed and let the run go on (a warning) is
//     kept in warnings();
//   - nothing is written on any unit and the stop handler is not called.
// After a library_error, or any other exception out of a library call, the
// error stack is back at the level it had when the capture began (when the
// error is thrown, and at the latest when the capture ends). Captures nest;
// the innermost one receives. A capture belongs to the thread that made it:
// it receives the errors of the library calls made on that thread only
// (calls on other threads print, stop or are captured as their own thread
// says) and must end on that thread.
//
//   splinelib::error_capture capture;
//   try {
//     splinelib::DSPLEZ(n, x, y, 9, 0, m, xq, values);
//   } catch (const splinelib::library_error& e) {
//     ... e.type(), e.code(), e.what()
//   }
class error_capture {
 public:
  error_capture();
  ~error_capture();
  error_capture(const error_capture&) = delete;
  error_capture& operator=(const error_capture&) = delete;

  // The warnings handed back since the capture began (or since clear).
  const std::vector<library_error>& warnings() const { return warnings_; }
  void clear_warnings() { warnings_.clear(); }

 private:
  friend struct capture_access;
  error_capture* outer_;
  int level_;
  std::vector<library_error> warnings_;
  std::vector<library_error> errors_;  // printed errors of the call, before its stop
  std::string raw_lines_;              // fixed messages written without the stack
};

// ------------------------------------------------- cancelling a call

// The code of the fatal error (type 4) that ends a cancelled call. No
// routine posts it for anything else.
inline constexpr int kCancelled = 90;

// While a cancel_hook exists, the library calls made on the thread that made
// it can be ended early. The long loops of those calls ask poll(context)
// between pieces of their work: the cross-validated search (DC2SCV, DSPLEZ
// type 9) between two scores, between the two halves of a score and
// between the steps that refine its solution; the sorts (DSVRGP) between
// their passes; the evaluation (DC21GD, DB21GD) every 65536 points. When
// poll answers true, the routine that asked posts the fatal error
// (4, kCancelled) "The call was cancelled by its caller." in its own
// context and returns, and every later question on the thread answers true
// at once without asking poll again, so the routines above it return too:
// the call ends as on any fatal error. Under an error_capture it throws
// library_error (type 4, code kCancelled, named after the routine called);
// without one the message is printed when the routine called returns, and
// the program stops. What a cancelled call was to write is unspecified; its
// work space is released and the helper threads it started have ended.
// The pieces between questions take some hundredths of a second at a
// million points (half a score of the search: about 10 ns a point); the
// other routines (the band solver, the fits of types 1 to 8 and 10 to 15)
// run their own passes whole between the questions of the sorts and the
// evaluation.
//
// Thread safety: the hook is the calling thread's own. poll is called only
// on that thread, one call at a time, never on the helper threads a routine
// starts, so it needs no locking of its own; calls on other threads never
// see it and are never cancelled by it. poll must not call the library. It
// may be called every few hundred microseconds of work, so it should be
// cheap or limit itself by a clock. Hooks nest (the innermost one is asked;
// the enclosing one is back when it ends) and must end on the thread that
// made them, innermost first. With no hook a question costs one load of
// thread-local memory, and the library's results are the same with or
// without a hook that never answers true.
class cancel_hook {
 public:
  using poll_function = bool (*)(void* context);
  cancel_hook(poll_function poll, void* context);
  ~cancel_hook();
  cancel_hook(const cancel_hook&) = delete;
  cancel_hook& operator=(const cancel_hook&) = delete;

  // Whether poll has answered true while this hook was the innermost.
  bool cancelled() const;

 private:
  poll_function previous_poll_;
  void* previous_context_;
  bool previous_cancelled_;
};

// Whether the call running on this thread is to end: asks the innermost
// cancel_hook's poll (false when there is none). A caller's own long loops
// between library calls can ask it too.
bool cancel_requested();

}  // namespace splinelib
#pragma GCC visibility pop
