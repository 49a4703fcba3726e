// Console and file records, free-format and fixed-column reading, output
// lines and the console pause.
//
// The console is read straight from file descriptor 0 with a buffer of our
// own, so that a program with a window can keep it responsive (the idle
// hook) while it waits for a line. Files are read with the standard streams.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "console/console.hpp"

namespace console {

namespace {

// ------------------------------------------------------------ the console

class console_source final : public record_source {
 public:
  console_source() : record_source("console") {}
  void use_stream(std::istream* in) { stream_ = in; }
  void set_idle_hook(std::function<void()> hook) { idle_hook_ = std::move(hook); }

 protected:
  bool next_line(std::string& line) override {
    if (stream_ != nullptr) return static_cast<bool>(std::getline(*stream_, line));
    for (;;) {
      const std::size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        line.assign(pending_, 0, newline);
        pending_.erase(0, newline + 1);
        return true;
      }
      if (at_end_) {
        if (pending_.empty()) return false;
        line.swap(pending_);
        pending_.clear();
        return true;
      }
      fill();
    }
  }

 private:
  // Reads what standard input has, running the idle hook while nothing comes.
  void fill() {
    if (idle_hook_) {
      pollfd fd{0, POLLIN, 0};
      while (::poll(&fd, 1, 20) == 0) idle_hook_();
    }
    char buffer[4096];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      at_end_ = true;
    }
  }

 private:
  std::function<void()> idle_hook_;
  std::istream* stream_ = nullptr;
  std::string pending_;
  bool at_end_ = false;
};

console_source& the_console() {
  static console_source source;
  return source;
}

class stream_source final : public record_source {
 public:
  stream_source(std::unique_ptr<std::istream> in, std::string name)
      : record_source(std::move(name)), in_(std::move(in)) {}

 protected:
  bool next_line(std::string& line) override { return static_cast<bool>(std::getline(*in_, line)); }

 private:
  std::unique_ptr<std::istream> in_;
};

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

[[noreturn]] void cannot_read(const record_source& src, std::string_view what, std::string_view text) {
  throw input_error(src.name() + ", line " + std::to_string(src.line_number()) + ": cannot read " +
                    std::string(what) + " from " + in_quotes(text));
}

[[noreturn]] void end_of_reply() { throw input_error("console: end of input where a reply was expected"); }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next record of src that holds at least one item, split into items.
bool next_items(record_source& src, std::string& line, std::vector<std::string_view>& items) {
  while (src.read(line)) {
    items = split_items(line);
    if (!items.empty()) return true;
  }
  return false;
}

std::string program_name_storage = "program";

}  // namespace

// ---------------------------------------------------------------- records

bool record_source::read(std::string& line) {
  if (!next_line(line)) return false;
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

record_source& console_input() { return the_console(); }

void set_console_stream(std::istream* in) { the_console().use_stream(in); }

void set_idle_hook(std::function<void()> hook) { the_console().set_idle_hook(std::move(hook)); }

std::unique_ptr<record_source> open_input_file(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(name, ec)) throw program_error("cannot read " + in_quotes(name) + ": it is a directory");
  if (!fs::exists(name, ec)) {
    // A file that does not exist is created empty, and yields no data.
    std::ofstream create(name, std::ios::app);
    if (!create) throw program_error("cannot open or create " + in_quotes(name));
  }
  auto in = std::make_unique<std::ifstream>(name);
  if (!*in) throw program_error("cannot open " + in_quotes(name) + " for reading");
  return std::make_unique<stream_source>(std::move(in), name);
}

std::unique_ptr<record_source> string_source(std::string text, std::string name) {
  return std::make_unique<stream_source>(std::make_unique<std::istringstream>(std::move(text)), std::move(name));
}

// ------------------------------------------------------------ free format

std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    if (i > start) items.push_back(line.substr(start, i - start));
  }
  return items;
}

bool parse_real(std::string_view item, double& value) {
  // [sign] digits [. [digits]] | [sign] . digits, then [EeDd [sign] digits].
  std::size_t i = 0;
  const std::size_t n = item.size();
  if (i < n && (item[i] == '+' || item[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(item[i])) ++i, ++digits;
  if (i < n && item[i] == '.') {
    ++i;
    while (i < n && is_digit(item[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    ++i;
    if (i < n && (item[i] == '+' || item[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(item[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != n) return false;
  std::string text(item);
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'e';
  errno = 0;
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::abs(parsed) > 1.0) return false;  // overflow; underflow reads as tiny or 0
  value = parsed;
  return true;
}

bool parse_integer(std::string_view item, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) negative = item[i++] == '-';
  if (i == item.size()) return false;
  long long magnitude = 0;
  for (; i < item.size(); ++i) {
    if (!is_digit(item[i])) return false;
    magnitude = magnitude * 10 + (item[i] - '0');
    if (magnitude > 2147483648LL) return false;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > 2147483647LL) return false;
  value = static_cast<int>(signed_value);
  return true;
}

// -------------------------------------------------------- console replies

std::string read_reply_line() {
  flush();
  std::string line;
  if (!the_console().read(line)) end_of_reply();
  return line;
}

std::string text_field(std::string_view line, int w) {
  std::string field(line.substr(0, static_cast<std::size_t>(w)));
  field.resize(static_cast<std::size_t>(w), ' ');
  return field;
}

std::string read_text(int w) { return text_field(read_reply_line(), w); }

std::string read_file_name() {
  std::string line = read_reply_line();
  const std::size_t last = line.find_last_not_of(' ');
  line.erase(last == std::string::npos ? 0 : last + 1);
  return line;
}

int read_integer() {
  flush();
  std::string line;
  std::vector<std::string_view> items;
  if (!next_items(the_console(), line, items)) end_of_reply();
  int value = 0;
  if (!parse_integer(items.front(), value)) cannot_read(the_console(), "an integer", line);
  return value;
}

double read_real() {
  flush();
  std::string line;
  std::vector<std::string_view> items;
  if (!next_items(the_console(), line, items)) end_of_reply();
  double value = 0;
  if (!parse_real(items.front(), value)) cannot_read(the_console(), "a number", line);
  return value;
}

int fixed_integer(std::string_view line, int first, int last, const record_source& src) {
  std::string digits;
  for (int column = first; column <= last && column <= static_cast<int>(line.size()); ++column) {
    const char c = line[static_cast<std::size_t>(column - 1)];
    if (!is_blank(c)) digits += c;
  }
  if (digits.empty()) return 0;
  int value = 0;
  if (!parse_integer(digits, value)) cannot_read(src, "an integer", line);
  return value;
}

int read_fixed_integer(int first, int last) {
  const std::string line = read_reply_line();
  return fixed_integer(line, first, last, the_console());
}

// ------------------------------------------------------------ file values

bool read_first_number(record_source& src, double& value) {
  std::string line;
  std::vector<std::string_view> items;
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items.front(), value)) cannot_read(src, "a number", line);
  return true;
}

bool read_pair(record_source& src, double& x, double& y) {
  std::string line;
  std::vector<std::string_view> items;
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items[0], x)) cannot_read(src, "a number", line);
  if (items.size() >= 2) {
    if (!parse_real(items[1], y)) cannot_read(src, "a number", line);
    return true;
  }
  // The pair goes on on the next line that holds a value; a lone x at the
  // end of the file is dropped.
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items[0], y)) cannot_read(src, "a number", line);
  return true;
}

// ------------------------------------------------------------------ output

void write_text_file(const std::string& name, const std::string& contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) throw program_error("cannot open " + in_quotes(name) + " for writing");
  out << contents;
  out.close();
  if (!out) throw program_error("cannot write " + in_quotes(name));
}

void write_line(std::string_view text) { std::cout << ' ' << text << '\n'; }

void write_line_int(std::string_view text, long long value) {
  std::cout << ' ' << text << edit_i(value, 12) << '\n';
}

void write_raw_line(std::string_view text) { std::cout << text << '\n'; }

void flush() { std::cout.flush(); }

void wait() { wait(default_wait_prompt); }

void wait(std::string_view message) {
  for (;;) {
    write_raw_line(message);
    flush();
    std::string line;
    if (!the_console().read(line)) return;
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    // Any other line is a command for the system's command processor.
    std::fflush(nullptr);
    const int status = std::system(line.c_str());
    (void)status;
  }
}

// ----------------------------------------------------------- program entry

const std::string& program_name() { return program_name_storage; }
void set_program_name(std::string name) { program_name_storage = std::move(name); }

}  // namespace console
