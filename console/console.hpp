// Record-oriented console and file I/O shared by the four programs.
//
// A record is one line; a trailing carriage return is dropped. Replies are
// fixed-width text fields, whole-line file names, free-format numbers
// (separated by blanks, tabs or commas; exponent letters E, e, D, d, or
// none before the exponent's sign) or integers from fixed columns. Output
// lines are one blank followed by text; numbers are edited as Fortran's Iw
// and 1PEw.d descriptors edit them.
//
// A number that cannot be read, or the end of input where a reply is
// expected, throws input_error; run_program turns it into one line on
// standard error and exit status 1. When standard input is a terminal,
// replies are read with line editing, and a reply that cannot be read is
// refused with one line on standard error and the question asked again:
// the lines written by write_line just before the reply was read.
#pragma once

#include <functional>
#include <initializer_list>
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
  // trailing carriage return; a data file's first record also without a
  // UTF-8 byte order mark). Returns false at the end of the input. A read
  // error, or a record too long to hold in memory, throws input_error naming
  // the source and the line.
  bool read(std::string& line);
  // "console" or the file name, for messages.
  const std::string& name() const { return name_; }
  // Number of the record read last (1 for the first).
  int line_number() const { return line_number_; }

 protected:
  record_source(std::string name, bool data_file) : name_(std::move(name)), data_file_(data_file) {}
  virtual bool next_line(std::string& line) = 0;

 private:
  std::string name_;
  bool data_file_;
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
// exist is created empty (and then yields no records), except when replies
// are typed at a terminal. Throws program_error when the file can neither
// be opened nor created, or is a directory.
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

// The name of a file to read. At a terminal, a name that does not exist or
// cannot be read gets one line on standard error saying why and the
// question again (the file is not created); otherwise the name is taken as
// it is and open_input_file deals with it.
std::string read_input_name();

// The name of a result file, handed to write (which writes the file). At a
// terminal, a program_error from write (no name, a missing directory, no
// permission, a directory, a full disk) gets one line on standard error
// and the question again; otherwise it ends the run.
void read_result_name(const std::function<void(const std::string&)>& write);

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
// Parses one free-format number; false when the item is not a number. The
// exponent may also follow the mantissa's digits without its letter, as a
// sign and digits (1.0000000-150, 1+5), as 1PEw.d editing writes exponents
// of three digits; such a field beyond the largest double that the largest
// double edits to (1.797693135+308) reads as it, other overflows are no
// number.
bool parse_real(std::string_view item, double& value);
bool parse_integer(std::string_view item, int& value);

// ------------------------------------------------------------------ output

// Fortran Iw and 1PEw.d editing (core/editing.hpp).
using core::append_e;
using core::append_i;
using core::edit_e;
using core::edit_i;

// Writes a result file whole or not at all where it can: when name is a
// regular file of the user's with no other hard link, or does not exist,
// and its folder takes a new file, the contents go to a temporary file in
// the same folder (a hidden name within the folder's limit on name length),
// which is renamed over name once it is complete and closed; the file keeps
// its permissions and group. On any failure the temporary file is removed,
// an existing file is left untouched, and program_error names the file and
// the reason; SIGINT, SIGTERM or SIGHUP during the write (where the program
// leaves them their default action) remove it too, and the program then
// ends by that signal. An existing file that may not be written is refused,
// as it would be when written in place.
// Anything else is written in place, truncated first: a device, a pipe, a
// file with other hard links or another owner, a file in a folder the user
// may not write (a pipe waits for its reader). Only then can a failure or
// an interrupt leave a partial file. A symbolic link is followed to the file it names, which a dangling
// link creates.
void write_text_file(const std::string& name, const std::string& contents);

// Writes a table of n lines as write_text_file does: line i is a blank and
// element i of each column in 1PEw.d editing. Tables of many lines are
// edited in pieces of consecutive lines on a few threads; the text is the
// same either way.
void write_table(const std::string& name, std::size_t n, std::initializer_list<const double*> columns, int w,
                 int d);

// text in double quotes for a message: at most limit characters, then "..."
// after the closing quote; control characters and bytes that are not valid
// UTF-8 escaped (\0, \t, \r, \n, \xNN) so that the line stays one line and
// shows what the input holds.
std::string quoted(std::string_view text, std::size_t limit = 60);

// Standard output is checked whenever it is flushed (before each reply and
// at the end of the run): a failed write throws program_error, so that a
// closed pipe or a full disk stops the run with a message and status 1.

// One blank followed by text, as a line of its own.
void write_line(std::string_view text);
// One blank, text, then value right-aligned in 12 columns.
void write_line_int(std::string_view text, long long value);
// Text written exactly as given, followed by a newline.
void write_raw_line(std::string_view text);
void flush();
// A note of the program's own on standard error, "<program>: text", after
// what standard output holds so far; the dialogue is not touched.
void note(std::string_view text);

// SIGPIPE and SIGXFSZ ignored, so that a closed pipe or a file-size limit
// makes the write fail and the failure is reported instead of killing the
// program without a word (run_program does this).
void ignore_fatal_signals();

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
