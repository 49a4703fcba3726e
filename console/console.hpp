// Record-oriented console and file I/O shared by the four programs.
//
// A record is one line; a trailing carriage return is dropped. Replies are
// fixed-width text fields, whole-line file names, free-format numbers
// (separated by blanks, tabs or commas; exponent letters E, e, D, d) or
// integers from fixed columns. Output lines are one blank followed by text;
// numbers are edited as Fortran's Iw and 1PEw.d descriptors edit them.
//
// A number that cannot be read, or the end of input where a reply is
// expected, throws input_error; run_program turns it into one line on
// standard error and exit status 1.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/editing.hpp"

namespace console {

// ---------------------------------------------------------------- failures

// An unreadable number or a missing reply. what() is the complete message
// without the program name, e.g. `console, line 3: cannot read an integer from "abc"`.
class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A condition the program reports itself (no data, capacity exceeded, ...).
// what() is the message without the program name.
class program_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- records

// A source of records: the console (standard input) or a text file.
class record_source {
 public:
  virtual ~record_source() = default;
  // Reads the next record into line (without the newline and without a
  // trailing carriage return). Returns false at the end of the input.
  bool read(std::string& line);
  // "console" or the file name, for messages.
  const std::string& name() const { return name_; }
  // Number of the record read last (1 for the first).
  int line_number() const { return line_number_; }

 protected:
  explicit record_source(std::string name) : name_(std::move(name)) {}
  virtual bool next_line(std::string& line) = 0;

 private:
  std::string name_;
  int line_number_ = 0;
};

// The process's console: standard input, read without stdio buffering so
// that an idle hook can run while the program waits for a line.
record_source& console_input();

// Replaces the console by a stream (tests). Pass nullptr to restore stdin.
void set_console_stream(std::istream* in);

// Called repeatedly (about every 20 ms) while the console waits for input;
// the windowed programs use it to keep their window responsive.
void set_idle_hook(std::function<void()> hook);

// Opens a text file for reading with status "unknown": a file that does not
// exist is created empty (and then yields no records). Throws program_error
// when the file can neither be opened nor created.
std::unique_ptr<record_source> open_input_file(const std::string& name);

// A record source over an in-memory text (tests).
std::unique_ptr<record_source> string_source(std::string text, std::string name = "test");

// -------------------------------------------------------- console replies

// Reads one record from the console; end of input throws input_error.
std::string read_reply_line();

// A text reply as a field of width w: the first w characters of the line,
// blank-padded on the right.
std::string text_field(std::string_view line, int w);
std::string read_text(int w);

// A file name: the whole line with trailing blanks dropped.
std::string read_file_name();

// One free-format integer; blank lines are skipped.
int read_integer();
// One free-format real; blank lines are skipped.
double read_real();
// An integer from columns first..last of one line: blanks are ignored, an
// empty field gives 0, characters after column last are ignored.
int read_fixed_integer(int first, int last);
// The same rule applied to a given line (source and line number for messages).
int fixed_integer(std::string_view line, int first, int last, const record_source& src);

// ------------------------------------------------------------ file values

// The first number of the next non-blank record; the rest of the record is
// ignored. Returns false at the end of the file.
bool read_first_number(record_source& src, double& value);

// An (x, y) pair beginning on a new record: x and y from the same record, or
// y from the next non-blank record when the record holds one number; numbers
// after the second are ignored. Returns false at the end of the file, also
// when it ends after a lone x (which is dropped).
bool read_pair(record_source& src, double& x, double& y);

// Splits a record into its free-format items (separated by blanks, tabs and
// commas).
std::vector<std::string_view> split_items(std::string_view line);
// Parses one free-format number; false when the item is not a number.
bool parse_real(std::string_view item, double& value);
bool parse_integer(std::string_view item, int& value);

// ------------------------------------------------------------------ output

// Fortran Iw and 1PEw.d editing (core/editing.hpp).
using core::edit_e;
using core::edit_i;

// Writes a result file whole: the contents are built before the file is
// opened, so an error earlier in the run leaves an existing file untouched.
// Throws program_error when the file cannot be written.
void write_text_file(const std::string& name, const std::string& contents);

// One blank followed by text, as a line of its own.
void write_line(std::string_view text);
// One blank, text, then value right-aligned in 12 columns.
void write_line_int(std::string_view text, long long value);
// Text written exactly as given, followed by a newline.
void write_raw_line(std::string_view text);
void flush();

// The console pause: flushes output, writes the message (or the default
// prompt) in column 1, and reads lines until an empty one (or the end of
// input); any other line is run by the system's command processor and the
// message is written again.
void wait();
void wait(std::string_view message);

inline constexpr std::string_view default_wait_prompt =
    "Zandel Pause - Enter command<CR> or <CR> to continue.";

// ----------------------------------------------------------- program entry

struct program_info {
  const char* name;   // e.g. "velmor"
  const char* usage;  // text printed by --help
  // Takes an option of the program's own (the windowed programs' --png):
  // true when the argument is one and has been acted on. Without it the
  // program takes no arguments.
  bool (*option)(std::string_view argument) = nullptr;
};

// The name given to run_program, for messages ("velmor").
const std::string& program_name();
void set_program_name(std::string name);

// The shared entry of every program: answers --help and --version (status
// 0) given alone, rejects any other argument that the program's option
// hook does not take (status 2), runs body, and turns an
// input_error or program_error into "<name>: <message>" on standard error
// with status 1. Returns the exit status.
int run_program(int argc, char** argv, const program_info& info, const std::function<int()>& body);

}  // namespace console
