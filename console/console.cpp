// Console and file records, free-format and fixed-column reading, output
// lines and the console pause.
//
// The console is read straight from file descriptor 0 with a buffer of our
// own, so that a program with a window can keep it responsive (the idle
// hook) while it waits for a line; data files are read the same way, so that
// a read error is reported rather than taken for the end of the file.
#include "console/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "console/line_editor.hpp"

namespace console {

namespace {

// ------------------------------------------------------- descriptor lines

// Records read straight from a file descriptor through a buffer of our own:
// the console (descriptor 0, so that the idle hook can run while nothing
// comes) and the data files. A read error is an error, never the end.
class descriptor_source : public record_source {
 public:
  descriptor_source(int fd, std::string name, bool data_file, bool owns)
      : record_source(std::move(name), data_file), fd_(fd), owns_(owns) {}
  ~descriptor_source() override {
    if (owns_) ::close(fd_);
  }
  descriptor_source(const descriptor_source&) = delete;
  descriptor_source& operator=(const descriptor_source&) = delete;

 protected:
  // Only the bytes read since the last look are searched for the newline,
  // so that a line spanning many reads costs time in proportion to its
  // length, not to its length squared.
  bool next_line(std::string& line) override {
    for (;;) {
      const char* begin = buffer_.data() + start_;
      const std::size_t left = buffer_.size() - start_;
      if (const void* newline = std::memchr(begin + scanned_, '\n', left - scanned_)) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
        line.assign(begin, length);
        start_ += length + 1;
        scanned_ = 0;
        return true;
      }
      scanned_ = left;
      if (at_end_) {
        scanned_ = 0;
        if (left == 0) return false;
        line.assign(begin, left);
        start_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      fill();
    }
  }

  // Runs before each read of the descriptor (the console's idle hook).
  virtual void before_read() {}

 private:
  void fill() {
    constexpr std::size_t chunk = 1 << 16;
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk);
    for (;;) {
      before_read();
      const ssize_t got = ::read(fd_, buffer_.data() + old_size, chunk);
      if (got >= 0) {
        buffer_.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) at_end_ = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd fd{fd_, POLLIN, 0};
        ::poll(&fd, 1, -1);
        continue;
      }
      const int error = errno;
      buffer_.resize(old_size);
      throw input_error(name() + ", line " + std::to_string(line_number() + 1) +
                        ": cannot read the line: " + std::strerror(error));
    }
  }

  int fd_;
  bool owns_;
  std::string buffer_;
  std::size_t start_ = 0;    // the next line begins here in buffer_
  std::size_t scanned_ = 0;  // bytes from start_ on known to hold no newline
  bool at_end_ = false;
};

// ------------------------------------------------------------ the console

class console_source final : public descriptor_source {
 public:
  console_source() : descriptor_source(0, "console", false, false) {}
  void use_stream(std::istream* in) { stream_ = in; }
  void set_idle_hook(std::function<void()> hook) { idle_hook_ = std::move(hook); }
  // Replies typed at a terminal, which may be asked again.
  bool at_terminal() const { return stream_ == nullptr && detail::terminal_input(); }

 protected:
  // At a terminal through the line editor; there the end of input holds
  // for one read only, as the terminal can be read again after it.
  bool next_line(std::string& line) override {
    if (stream_ != nullptr) return static_cast<bool>(std::getline(*stream_, line));
    if (detail::terminal_input()) return detail::read_edited_line(line, idle_hook_);
    return descriptor_source::next_line(line);
  }

  // While nothing comes, the idle hook runs about every 20 ms.
  void before_read() override {
    if (!idle_hook_) return;
    pollfd fd{0, POLLIN, 0};
    while (::poll(&fd, 1, 20) == 0) idle_hook_();
  }

 private:
  std::function<void()> idle_hook_;
  std::istream* stream_ = nullptr;
};

console_source& the_console() {
  static console_source source;
  return source;
}

// Records of an in-memory text (tests).
class stream_source final : public record_source {
 public:
  stream_source(std::unique_ptr<std::istream> in, std::string name)
      : record_source(std::move(name), true), in_(std::move(in)) {}

 protected:
  bool next_line(std::string& line) override { return static_cast<bool>(std::getline(*in_, line)); }

 private:
  std::unique_ptr<std::istream> in_;
};

std::string in_quotes(std::string_view text) { return quoted(text, 1024); }

std::string cannot_read_message(const record_source& src, std::string_view what, std::string_view text) {
  return src.name() + ", line " + std::to_string(src.line_number()) + ": cannot read " + std::string(what) +
         " from " + quoted(text);
}

[[noreturn]] void cannot_read(const record_source& src, std::string_view what, std::string_view text) {
  throw input_error(cannot_read_message(src, what, text));
}

[[noreturn]] void end_of_reply() { throw input_error("console: end of input where a reply was expected"); }

// The question asked last: the lines written by write_line just before the
// reply was read (the run of them after any other output), written again
// when a reply typed at the terminal is refused.
struct question_lines {
  std::vector<std::string> lines;
  bool open = false;  // a write_line now adds to the question
} question;

void end_question() { question.open = false; }

// A reply typed at the terminal that cannot be taken: one line on standard
// error saying why, then the question again.
void refuse_reply(const std::string& message) {
  end_question();
  flush();
  std::cerr << program_name() << ": " << message << std::endl;
  for (const std::string& text : question.lines) std::cout << ' ' << text << '\n';
}

// A reply of the console that cannot be read as what was asked for: asked
// again at a terminal, otherwise the end of the run.
void cannot_read_reply(std::string_view what, std::string_view text) {
  if (!the_console().at_terminal()) cannot_read(the_console(), what, text);
  refuse_reply(cannot_read_message(the_console(), what, text));
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The item of line that starts at or after position i (empty when there is
// none); i moves past it.
std::string_view next_item(std::string_view line, std::size_t& i) {
  while (i < line.size() && is_separator(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !is_separator(line[i])) ++i;
  return line.substr(start, i - start);
}

// The first two items of a record, all that the readers look at: the rest of
// the record is not split, and nothing is allocated per record.
struct leading_items {
  std::string_view first, second;  // empty when the record holds fewer
};

// The next record of src that holds at least one item, and its first two.
bool next_items(record_source& src, std::string& line, leading_items& items) {
  while (src.read(line)) {
    std::size_t i = 0;
    items.first = next_item(line, i);
    if (items.first.empty()) continue;
    items.second = next_item(line, i);
    return true;
  }
  return false;
}

// The record buffer of the file readers, kept from call to call so that a
// file of a million records is not a million allocations (but not kept at
// the size of an exceptionally long record).
std::string& file_record() {
  thread_local std::string line;
  if (line.capacity() > (1u << 16)) line = std::string();
  return line;
}

std::string program_name_storage = "program";

}  // namespace

// ---------------------------------------------------------------- records

bool record_source::read(std::string& line) {
  try {
    if (!next_line(line)) return false;
  } catch (const std::bad_alloc&) {
    line = std::string();
    throw input_error(name_ + ", line " + std::to_string(line_number_ + 1) +
                      ": cannot read the line: it is too long to hold in memory");
  }
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A byte order mark, as editors on some systems put before the first line.
  if (data_file_ && line_number_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  return true;
}

record_source& console_input() { return the_console(); }

void set_console_stream(std::istream* in) { the_console().use_stream(in); }

void set_idle_hook(std::function<void()> hook) { the_console().set_idle_hook(std::move(hook)); }

std::unique_ptr<record_source> open_input_file(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec))
    throw program_error("cannot read " + in_quotes(name) + ": it is a directory");
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && !the_console().at_terminal()) {
    // A file that does not exist is created empty, and yields no data
    // (at a terminal its name is asked again instead, and it is gone now).
    fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw program_error("cannot open or create " + in_quotes(name) + ": " + std::strerror(errno));
  }
  if (fd < 0) throw program_error("cannot open " + in_quotes(name) + " for reading: " + std::strerror(errno));
  return std::make_unique<descriptor_source>(fd, name, true, true);
}

std::unique_ptr<record_source> string_source(std::string text, std::string name) {
  return std::make_unique<stream_source>(std::make_unique<std::istringstream>(std::move(text)),
                                         std::move(name));
}

// ------------------------------------------------------------ free format

std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  for (std::string_view item = next_item(line, i); !item.empty(); item = next_item(line, i))
    items.push_back(item);
  return items;
}

namespace {

// Whether a number beyond the largest double, written as a mantissa
// ([sign] digits, with or without a point) and an exponent (sign, digits),
// is at most the largest double edited with as many significant digits: a
// field that 1PEw.d editing writes for the largest double or one just
// below it (1.797693135+308 in 1PE17.9), which the rounding of the last
// digit carries past the range.
bool within_edited_largest_double(std::string_view mantissa, std::string_view exponent) {
  // The mantissa as 0.digits 10^scale.
  std::string digits;
  long long scale = 0;
  bool after_point = false;
  for (const char c : mantissa) {
    if (c == '.') {
      after_point = true;
    } else if (!is_digit(c)) {
      continue;  // the sign
    } else if (c != '0' || !digits.empty()) {
      digits += c;
      if (!after_point) ++scale;
    } else if (after_point) {
      --scale;  // a zero after the point, before the first significant digit
    }
  }
  long long power = 0;  // the exponent (sign, digits), held below a million
  for (const char c : exponent.substr(1)) power = std::min(power * 10 + (c - '0'), 1000000LL);
  scale += exponent[0] == '-' ? -power : power;
  // The largest double rounded to as many digits, as 0.largest 10^largest_scale.
  const std::size_t p = digits.size();
  std::string edited(p + 16, '\0');
  const char* last =
      std::to_chars(edited.data(), edited.data() + edited.size(), std::numeric_limits<double>::max(),
                    std::chars_format::scientific, static_cast<int>(p) - 1)
          .ptr;
  const std::string_view text(edited.data(), static_cast<std::size_t>(last - edited.data()));
  const std::size_t e = text.find('e');
  std::string largest;
  for (const char c : text.substr(0, e))
    if (is_digit(c)) largest += c;
  int largest_scale = 0;
  std::from_chars(text.data() + e + 2, text.data() + text.size(), largest_scale);  // "e+308"
  ++largest_scale;
  if (scale != largest_scale) return scale < largest_scale;
  return digits <= largest;
}

}  // namespace

bool parse_real(std::string_view item, double& value) {
  // [sign] digits [. [digits]] | [sign] . digits, then [EeDd [sign] digits]
  // or a sign and digits: the exponent without its letter, as 1PEw.d
  // editing writes exponents of three digits (1.0000000-150) and as
  // Fortran's list-directed input reads them (1+5 is 1e5).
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
  bool d_exponent = false;
  std::size_t letterless = 0;  // where the sign of an exponent without a letter stands, or 0
  if (i < n && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    d_exponent = item[i] == 'D' || item[i] == 'd';
    ++i;
    if (i < n && (item[i] == '+' || item[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(item[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  } else if (i + 1 < n && (item[i] == '+' || item[i] == '-') && is_digit(item[i + 1])) {
    letterless = i++;
    while (i < n && is_digit(item[i])) ++i;
  }
  if (i != n) return false;
  // std::from_chars rounds correctly, like strtod, at a fraction of its cost;
  // it takes neither a plus sign, nor the exponent letter D, nor an exponent
  // without a letter, so an item with any of them is copied without the
  // plus sign, with the letter e (long items to a buffer of their size).
  if (item[0] != '+' && !d_exponent && letterless == 0) {
    double parsed = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + n, parsed);
    if (error == std::errc() && end == item.data() + n) {
      value = parsed;
      return true;
    }
  }
  char small[64];
  std::string large;
  char* text = small;
  if (n + 2 > sizeof small) {
    large.resize(n + 2);
    text = large.data();
  }
  std::size_t length = 0;
  for (std::size_t k = item[0] == '+' ? 1 : 0; k < n; ++k) {
    const char c = item[k];
    if (k == letterless && letterless != 0) text[length++] = 'e';
    text[length++] = c == 'D' || c == 'd' ? 'e' : c;
  }
  text[length] = '\0';
  double parsed = 0;
  const auto [end, error] = std::from_chars(text, text + length, parsed);
  if (error == std::errc() && end == text + length) {
    value = parsed;
    return true;
  }
  // Out of range: an overflow is no number, except that a field edited
  // from the largest double reads back as it; an underflow reads as the
  // tiny value or the signed zero the C library rounds it to.
  errno = 0;
  parsed = std::strtod(text, nullptr);
  if (errno == ERANGE && std::abs(parsed) > 1.0) {
    if (letterless == 0 || !within_edited_largest_double(item.substr(0, letterless), item.substr(letterless)))
      return false;
    parsed = std::copysign(std::numeric_limits<double>::max(), parsed);
  }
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
  end_question();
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

namespace {

// Why the named file cannot be read, or nothing when it can.
std::string unreadable_reason(const std::string& name) {
  if (name.empty()) return "the file name is empty";
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::string();
}

}  // namespace

std::string read_input_name() {
  for (;;) {
    std::string name = read_file_name();
    if (!the_console().at_terminal()) return name;
    const std::string reason = unreadable_reason(name);
    if (reason.empty()) return name;
    refuse_reply("cannot read " + in_quotes(name) + ": " + reason);
  }
}

void read_result_name(const std::function<void(const std::string&)>& write) {
  for (;;) {
    const std::string name = read_file_name();
    if (!the_console().at_terminal()) return write(name);
    try {
      return write(name);
    } catch (const program_error& e) {
      refuse_reply(e.what());
    }
  }
}

namespace {

// One free-format number from the first item of the next non-blank reply;
// what names the kind of number for the message when it cannot be read.
template <class T>
T read_number(bool (*parse)(std::string_view, T&), const char* what) {
  for (;;) {
    flush();
    end_question();
    std::string line;
    leading_items items;
    if (!next_items(the_console(), line, items)) end_of_reply();
    T value{};
    if (parse(items.first, value)) return value;
    cannot_read_reply(what, line);
  }
}

}  // namespace

int read_integer() { return read_number<int>(parse_integer, "an integer"); }

double read_real() { return read_number<double>(parse_real, "a number"); }

int fixed_integer(std::string_view line, int first, int last, const record_source& src) {
  std::string digits;
  // Columns before the first of the line are not part of it.
  for (int column = std::max(first, 1); column <= last && column <= static_cast<int>(line.size()); ++column) {
    const char c = line[static_cast<std::size_t>(column - 1)];
    if (!is_blank(c)) digits += c;
  }
  if (digits.empty()) return 0;
  int value = 0;
  if (!parse_integer(digits, value)) cannot_read(src, "an integer", line);
  return value;
}

int read_fixed_integer(int first, int last) {
  for (;;) {
    const std::string line = read_reply_line();
    try {
      return fixed_integer(line, first, last, the_console());
    } catch (const input_error& e) {
      if (!the_console().at_terminal()) throw;
      refuse_reply(e.what());
    }
  }
}

// ------------------------------------------------------------ file values

bool read_first_number(record_source& src, double& value) {
  std::string& line = file_record();
  leading_items items;
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items.first, value)) cannot_read(src, "a number", line);
  return true;
}

bool read_pair(record_source& src, double& x, double& y) {
  std::string& line = file_record();
  leading_items items;
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items.first, x)) cannot_read(src, "a number", line);
  if (!items.second.empty()) {
    if (!parse_real(items.second, y)) cannot_read(src, "a number", line);
    return true;
  }
  // The pair goes on on the next line that holds a value; a lone x at the
  // end of the file is dropped.
  if (!next_items(src, line, items)) return false;
  if (!parse_real(items.first, y)) cannot_read(src, "a number", line);
  return true;
}

// ------------------------------------------------------------------ output

std::string quoted(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  auto escape_byte = [&](unsigned char byte) {
    static const char hex[] = "0123456789ABCDEF";
    switch (byte) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
  };
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Length of the valid UTF-8 sequence at i, or 0.
  auto sequence = [&](std::size_t i) -> std::size_t {
    // The lead byte gives the length; the range of the second byte rules
    // out overlong forms, surrogates and values beyond U+10FFFF.
    const unsigned char b = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (n == 0 || i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
  };
  std::size_t i = 0, characters = 0;
  for (; i < text.size() && characters < limit; ++characters) {
    const unsigned char b = byte(i);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = b < 0x80 ? 0 : sequence(i);
    // C1 control characters (U+0080 to U+009F) are escaped like the C0
    // ones, and so is the invisible byte order mark (U+FEFF).
    const bool control = (n == 2 && b == 0xC2 && byte(i + 1) < 0xA0) ||
                         (n == 3 && b == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF);
    if (n == 0 || control) {
      for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k) escape_byte(byte(i + k));
      i += std::max<std::size_t>(n, 1);
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  if (i < text.size()) out += "...";
  return out;
}

void write_line(std::string_view text) {
  if (!question.open) question.lines.clear();
  question.open = true;
  question.lines.emplace_back(text);
  std::cout << ' ' << text << '\n';
}

void note(std::string_view text) {
  flush();
  std::cerr << program_name() << ": " << text << std::endl;
}

void write_line_int(std::string_view text, long long value) {
  end_question();
  std::cout << ' ' << text << edit_i(value, 12) << '\n';
}

void write_raw_line(std::string_view text) {
  end_question();
  std::cout << text << '\n';
}

void flush() {
  std::cout.flush();
  if (std::cout && std::fflush(stdout) == 0) return;
  // The write that failed may lie behind us; a second attempt at what is
  // still buffered gives the reason afresh where it can.
  int error = errno;
  std::cout.clear();
  std::clearerr(stdout);
  if (std::fflush(stdout) != 0) error = errno;
  throw program_error(std::string("cannot write to standard output: ") +
                      std::strerror(error != 0 ? error : EIO));
}

void ignore_fatal_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void wait() { wait(default_wait_prompt); }

void wait(std::string_view message) {
  for (;;) {
    write_raw_line(message);
    flush();
    std::string line;
    if (!the_console().read(line)) return;
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    // Any other line is a command for the system's command processor,
    // which gets the default handling of the signals the program ignores.
    std::fflush(nullptr);
    const auto pipe_action = ::signal(SIGPIPE, SIG_DFL);
    const auto size_action = ::signal(SIGXFSZ, SIG_DFL);
    const int status = std::system(line.c_str());
    ::signal(SIGPIPE, pipe_action);
    ::signal(SIGXFSZ, size_action);
    (void)status;
  }
}

// ----------------------------------------------------------- program entry

const std::string& program_name() { return program_name_storage; }
void set_program_name(std::string name) { program_name_storage = std::move(name); }

}  // namespace console
