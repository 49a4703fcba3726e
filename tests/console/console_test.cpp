#include "console/console.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using console::input_error;

// Runs f with the console reading `input` and standard output captured.
template <class F>
std::string with_console(const std::string& input, F f) {
  // Both streams live only for this call, while the console and std::cout hold pointers to them,
  // so both pointers must be reset on every way out.
  std::istringstream in(input);
  std::ostringstream out;
  console::set_console_stream(&in);
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  try {
    f();
  } catch (...) {
    // f may throw by design, as in the tests that wrap this call in error_text. The redirection is
    // undone before the exception leaves, because unwinding destroys in and out; the text captured
    // so far is lost.
    std::cout.rdbuf(saved);
    console::set_console_stream(nullptr);
    throw;
  }
  std::cout.rdbuf(saved);
  console::set_console_stream(nullptr);
  return out.str();
}

// Turns the outcome of f into a text: the message of a console error, or "no error" when f
// returns. Comparing that text with the expected message therefore also fails when nothing was
// thrown. Exceptions of other types pass through.
std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const input_error& e) {
    return e.what();
  } catch (const console::program_error& e) {
    return e.what();
  }
  return "no error";
}

namespace fs = std::filesystem;

// A fresh directory of its own for one test, with a name no other test
// process uses (two copies of the suite may run at once), removed afterwards.
struct scratch_dir {
  fs::path path;
  explicit scratch_dir(const std::string& prefix) {
    std::string name = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder " + name);
    path = name;
  }
  ~scratch_dir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string file_text(const std::string& name) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string, just as an empty file does.
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put_file(const std::string& name, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text has been handed to
  // the system before the caller opens the file again.
  std::ofstream(name, std::ios::binary) << text;
}

// An unprivileged user and group id, for tests run as the superuser.
constexpr uid_t nobody = 65534;

// Runs f in a child process and returns its exit status (-1 when killed by a
// signal): for limits that must not touch the test process itself.
int in_child(const std::function<int()>& f) {
  // Text still in the buffer at the fork would exist in both processes and could be printed twice.
  std::cout.flush();
  const pid_t pid = ::fork();
  // _exit ends the child here, so it never returns into the test, where it would destroy a
  // scratch_dir the parent still uses. Only the low 8 bits of the result reach the parent.
  if (pid == 0) ::_exit(f());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FreeFormat, NumberForms) {
  struct row {
    const char* item;
    bool ok;
    double value;
  };
  const row rows[] = {
      {"1", true, 1},       {"-1.5", true, -1.5}, {".5", true, 0.5},   {"5.", true, 5},
      {"+2E+2", true, 200}, {"1e3", true, 1000},  {"1D3", true, 1000}, {"2.5d-1", true, 0.25},
      {"1e-400", true, 0},  {"abc", false, 0},    {"1.2.3", false, 0}, {"e5", false, 0},
      {"1e", false, 0},     {"--1", false, 0},    {".", false, 0},     {"1e999", false, 0},
      {"nan", false, 0},    {"0x10", false, 0},   {"1+5", true, 1e5},  {"", false, 0},
  };
  for (const row& r : rows) {
    double v = -99;
    EXPECT_EQ(console::parse_real(r.item, v), r.ok) << r.item;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.item;
    }
  }
  int i = 0;
  EXPECT_TRUE(console::parse_integer("-2147483648", i));
  EXPECT_EQ(i, -2147483647 - 1);
  EXPECT_FALSE(console::parse_integer("2147483648", i));
  EXPECT_FALSE(console::parse_integer("12.5", i));
  EXPECT_FALSE(console::parse_integer("-", i));
}

// Free-format reading as the suite did it through strtod: the reference for
// the comparisons below.
bool parse_real_through_strtod(std::string_view item, double& value) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const std::size_t n = item.size();
  if (i < n && (item[i] == '+' || item[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && digit(item[i])) ++i, ++digits;
  if (i < n && item[i] == '.') {
    ++i;
    while (i < n && digit(item[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  std::size_t letterless = 0;  // the sign of an exponent edited without its letter
  if (i < n && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    ++i;
    if (i < n && (item[i] == '+' || item[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && digit(item[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  } else if (i + 1 < n && (item[i] == '+' || item[i] == '-') && digit(item[i + 1])) {
    letterless = i++;
    while (i < n && digit(item[i])) ++i;
  }
  if (i != n) return false;
  std::string text(item);
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'e';
  if (letterless != 0) text.insert(letterless, 1, 'e');
  errno = 0;
  double parsed = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::abs(parsed) > 1.0) {
    // Beyond the largest double: a field without the letter that is no
    // larger than the largest double edited with as many significant
    // digits reads as it (compared in long double, exact enough here).
    if (letterless == 0) return false;
    std::string mantissa;
    for (const char c : item.substr(0, letterless))
      if (digit(c) && (c != '0' || !mantissa.empty())) mantissa += c;
    if (mantissa.size() > 30) return false;
    char largest[64];
    std::snprintf(largest, sizeof largest, "%.*e", static_cast<int>(mantissa.size()) - 1,
                  std::numeric_limits<double>::max());
    if (std::abs(std::strtold(text.c_str(), nullptr)) > std::strtold(largest, nullptr)) return false;
    parsed = std::copysign(std::numeric_limits<double>::max(), parsed);
  }
  value = parsed;
  return true;
}

// parse_real agrees with the strtod reading on item: the same verdict and,
// for a number, the same bits (the sign of zero included).
void expect_same_reading(const std::string& item) {
  double got = -7, expected = -7;
  const bool ok = console::parse_real(item, got);
  // A failed ASSERT leaves only this function, so the calling loops go on to the next item.
  ASSERT_EQ(ok, parse_real_through_strtod(item, expected)) << '"' << item << '"';
  if (ok) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << '"' << item << "\" read as " << std::hexfloat << got << ", not " << expected;
  }
}

TEST(FreeFormat, SameNumbersAsTheCLibraryReading) {
  // Forms, extremes and the edges of the range: the largest double and the
  // halfway point above it, the smallest subnormal and half of it, underflow
  // to a signed zero, numbers longer than any small buffer; and what is no
  // number here (the words and the hexadecimal forms the C library takes).
  const std::vector<std::string> forms = {"0",      "-0",   "+0",    "-0.0e0", "5.",   ".5",   "-.5",
                                          "+.5e+1", "1.e5", "00012", "1d0",    "1D-3", "7E+07"};
  const std::vector<std::string> edges = {
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "-1.8e308",
      "4.9406564584124654e-324",
      "2.4703282292062328e-324",
      "2.4703282292062327e-324",
      "-2.4703282292062327e-324",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "1e-400",
      "-1e-400",
      "0e99999",
      "1e-99999999999999999999",
      "1e99999999999999999999",
      "9007199254740993",
      "9007199254740992.5000000000000000000000000000000000000000000000000000000000001",
      "0.1000000000000000055511151231257827021181583404541015625"};
  const std::vector<std::string> rejected = {"inf", "-inf", "infinity", "nan",   "NaN",   "0x1p3", "0X10",
                                             "1e",  "1e+",  "e5",       ".",     "-",     "+",     "",
                                             "1,5", "1 5",  "1..2",     "1e5.5", "1e5e5", "1f",    "1E5D"};
  for (const auto* table : {&forms, &edges, &rejected})
    for (const std::string& item : *table) expect_same_reading(item);
  std::mt19937_64 random(4711);
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  // Numbers near the halfway points between neighbouring doubles, where a
  // reading that rounds wrongly shows: the exact midpoint (a long double
  // holds it) written with 16 to 770 significant digits.
  for (int k = 0; k < 3000; ++k) {
    const double a = std::bit_cast<double>(random() & 0x7fefffffffffffffULL);
    const long double mid = a + (static_cast<long double>(std::nextafter(a, 2 * a + 1)) - a) / 2;
    const int digits = std::array{15, 16, 17, 18, 20, 25, 40, 770}[random() % 8];
    std::string text(900, '\0');
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.*Le", digits, mid)));
    if (random() % 2) text[text.find('e')] = 'D';
    expect_same_reading(text);
  }
  // Random decimals: sign, up to 40 digits with a point anywhere, an
  // exponent of any letter; and random strings over the characters of
  // numbers and their near misses.
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    if (random() % 3 == 0) text += pick("+-");
    const int digits = 1 + static_cast<int>(random() % 40);
    const int point = static_cast<int>(random() % (digits + 2)) - 1;
    for (int j = 0; j < digits; ++j) {
      if (j == point) text += '.';
      text += pick("0123456789");
    }
    if (point == digits) text += '.';
    if (random() % 2) {
      // An exponent letter, or none before a sign.
      const char letter = pick("EeDd ");
      if (letter != ' ') text += letter;
      if (letter == ' ' || random() % 2) text += pick("+-");
      text += std::to_string(random() % 420);
    }
    expect_same_reading(text);
  }
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j) text += pick("0123456789.+-eEdDxXpainf");
    expect_same_reading(text);
  }
}

TEST(FreeFormat, ItemsSeparatedByBlanksTabsCommas) {
  const auto items = console::split_items(" 1,\t2 ,, 3  ");
  // The comma pair with a blank after it counts as one separator and yields no empty item. The
  // size is asserted because the lines below index the result.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "1");
  EXPECT_EQ(items[2], "3");
}

TEST(FileValues, FirstNumberOfEachLine) {
  // Only the first item of a line is read, so "7" and "junk" do no harm, and the comma ends the 4.
  // Empty and blank lines are skipped, and the last line counts although it has no newline.
  auto src = console::string_source("  3.5  7\n\n \t \n4,5 junk\r\n-2e1", "data.txt");
  std::vector<double> got;
  double v;
  while (console::read_first_number(*src, v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<double>{3.5, 4, -20}));
}

TEST(FileValues, UnreadableNumberNamesFileAndLine) {
  auto src = console::string_source("1\n\nx2\n", "data.txt");
  double v;
  EXPECT_EQ(error_text([&] {
              while (console::read_first_number(*src, v)) {
              }
            }),
            "data.txt, line 3: cannot read a number from \"x2\"");
}

TEST(FileValues, PairsSplitOverLinesAndLoneTrailingX) {
  // A pair on one line (third value ignored), a pair split over two lines
  // with a blank line between, CRLF records, and a lone x at the end.
  auto src = console::string_source("1 2 99\r\n3\r\n\r\n4, 5\n6,7\n8\n", "pairs");
  std::vector<double> xs, ys;
  double x, y;
  // The final 8 has no partner: read_pair then returns false, without an error and without a
  // third-and-a-half pair reaching the vectors.
  while (console::read_pair(*src, x, y)) {
    xs.push_back(x);
    ys.push_back(y);
  }
  EXPECT_EQ(xs, (std::vector<double>{1, 3, 6}));
  EXPECT_EQ(ys, (std::vector<double>{2, 4, 7}));
}

TEST(FileValues, UnreadableYOnContinuationLine) {
  auto src = console::string_source("1\ny\n", "pairs");
  double x, y;
  EXPECT_EQ(error_text([&] { console::read_pair(*src, x, y); }),
            "pairs, line 2: cannot read a number from \"y\"");
}

TEST(FixedColumns, BlanksIgnoredEmptyIsZero) {
  auto src = console::string_source("", "console");
  struct row {
    const char* line;
    int first, last, value;
  };
  // Columns count from 1 and both ends are included, so 1 to 5 of "123456" give 12345. The 9 in
  // the fourth row stands in column 6 and is not seen. A blank between digits is dropped, so " 1
  // 2" gives 12.
  const row rows[] = {{"123456", 1, 5, 12345},
                      {"12345", 1, 4, 1234},
                      {"", 1, 5, 0},
                      {"     9", 1, 5, 0},
                      {" 1 2", 1, 5, 12},
                      {"-12", 1, 5, -12},
                      {"12abc", 1, 2, 12},
                      // Columns before the first of the line, or a range
                      // that is empty, hold nothing.
                      {"12", -5, 2, 12},
                      {"7", 0, 1, 7},
                      {"123", 3, 1, 0}};
  for (const row& r : rows)
    EXPECT_EQ(console::fixed_integer(r.line, r.first, r.last, *src), r.value) << r.line;
  EXPECT_THROW(console::fixed_integer("1a", 1, 5, *src), input_error);
}

TEST(FileValues, ByteOrderMarkSkippedAtTheStartOfAFile) {
  scratch_dir dir("console_bom_test");
  const std::string name = dir / "pairs.txt";
  // The literal is split after the mark because a hexadecimal escape takes in every hexadecimal
  // digit that follows, so the 1 would become part of the last escape.
  put_file(name,
           "\xEF\xBB\xBF"
           "1.5 2\r\n3 4\n");
  auto src = console::open_input_file(name);
  double x, y;
  ASSERT_TRUE(console::read_pair(*src, x, y));
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 2);
  // Only at the start: elsewhere the mark is bad input, shown in the message.
  put_file(name,
           "1 2\n\xEF\xBB\xBF"
           "3 4\n");
  src = console::open_input_file(name);
  // The first line still reads as a pair. The message for the second quotes the whole line, with
  // the bytes of the mark written as escapes.
  EXPECT_EQ(error_text([&] {
              while (console::read_pair(*src, x, y)) {
              }
            }),
            name + ", line 2: cannot read a number from \"\\xEF\\xBB\\xBF3 4\"");
}

TEST(FileValues, ReadErrorStopsWithFileAndLine) {
  // Reading the start of the process's memory fails with an input/output error.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  auto src = console::open_input_file("/proc/self/mem");
  double v;
  EXPECT_EQ(error_text([&] { console::read_first_number(*src, v); }),
            "/proc/self/mem, line 1: cannot read the line: Input/output error");
}

// Sanitizer runtimes reserve address space of their own, which the limit
// would take away (clang tells of ThreadSanitizer only by __has_feature).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SUITE_THREAD_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(SUITE_THREAD_SANITIZER)
TEST(FileValues, LineTooLongForMemoryStopsWithFileAndLine) {
  // Twenty pairs, then a line of 64 MB (a hole of the file, so no disk is
  // used) read with 16 MB of address space to spare.
  scratch_dir dir("console_long_line_test");
  const std::string name = dir / "long.txt";
  std::string pairs;
  for (int i = 1; i <= 20; ++i) pairs += std::to_string(i) + " 1\n";
  put_file(name, pairs);
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(pairs.size() + (64 << 20))), 0);
  const int status = in_child([&] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t spare = 16 << 20;
    const rlimit limit{static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + spare, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    int count = 0;
    const std::string message = error_text([&] {
      auto src = console::open_input_file(name);
      double x, y;
      while (console::read_pair(*src, x, y)) ++count;
    });
    std::cerr << count << " pairs, then: " << message << std::endl;
    return count == 20 &&
                   message == name + ", line 21: cannot read the line: it is too long to hold in memory"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
}
#endif

TEST(Quoting, ControlBytesEscapedAndLongTextCut) {
  struct row {
    std::string text, expected;
  };
  // Escaping follows the decoded character, not just the validity of the bytes: C2 9B is valid
  // UTF-8 but a control character, so it is escaped. In "\xC3(" the parenthesis cannot continue
  // the sequence, so C3 is escaped and the parenthesis kept. The text with a zero byte is built
  // with its length, since the constructor would otherwise stop there. Sixty letters stay whole;
  // of 61, sixty are shown and the dots follow the closing quote.
  const row rows[] = {
      {"3..5", "\"3..5\""},
      {std::string("1\0x", 3), "\"1\\0x\""},
      {"1.5\r2\n", "\"1.5\\r2\\n\""},
      {"1\tx\x1B[D", "\"1\\tx\\x1B[D\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // valid UTF-8 kept
      {"\xFF\xC3(", "\"\\xFF\\xC3(\""},                              // invalid bytes
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},                       // a surrogate
      {"\xC2\x9B"
       "1",
       "\"\\xC2\\x9B1\""},  // a C1 control
      {"\xEF\xBB\xBF"
       "1",
       "\"\\xEF\\xBB\\xBF1\""},  // an invisible mark
      {std::string(60, 'a'), "\"" + std::string(60, 'a') + "\""},
      {std::string(61, 'a'), "\"" + std::string(60, 'a') + "\"..."},
  };
  for (const row& r : rows) EXPECT_EQ(console::quoted(r.text), r.expected) << r.text;
  // A line of 10 MB is not quoted whole.
  auto src = console::string_source("1\n" + std::string(10'000'000, 'x') + "\n", "big.txt");
  double v;
  const std::string message = error_text([&] {
    while (console::read_first_number(*src, v)) {
    }
  });
  EXPECT_EQ(message, "big.txt, line 2: cannot read a number from \"" + std::string(60, 'x') + "\"...");
}

TEST(ConsoleReplies, FieldsNamesAndNumbers) {
  std::string field, name;
  int n = 0, cut = 0;
  double sigma = 0;
  // Each reply takes its own line. read_text drops the carriage return and pads to 9 characters;
  // the file name keeps its leading blanks and loses the trailing ones. read_integer passes over
  // two empty lines and ignores "rest", read_real passes over one, and the last call cuts 123456
  // to columns 1 to 5.
  with_console("yes\r\n  my data.txt  \n\n\n  42 rest\n\n2.5\n123456\n", [&] {
    field = console::read_text(9);
    name = console::read_file_name();
    n = console::read_integer();
    sigma = console::read_real();
    cut = console::read_fixed_integer(1, 5);
  });
  EXPECT_EQ(field, "yes      ");
  EXPECT_EQ(name, "  my data.txt");
  EXPECT_EQ(n, 42);
  EXPECT_EQ(sigma, 2.5);
  EXPECT_EQ(cut, 12345);
  EXPECT_EQ(console::text_field("yesterday", 3), "yes");
}

TEST(ConsoleReplies, UnreadableAndMissingReplies) {
  EXPECT_EQ(error_text([] { with_console("\nabc\n", [] { console::read_integer(); }); }),
            "console, line 2: cannot read an integer from \"abc\"");
  EXPECT_EQ(error_text([] { with_console("\n\n", [] { console::read_real(); }); }),
            "console: end of input where a reply was expected");
  EXPECT_EQ(error_text([] { with_console("", [] { console::read_text(3); }); }),
            "console: end of input where a reply was expected");
}

TEST(Output, LinesAndIntegers) {
  // write_line and write_line_int put a blank before the text, write_raw_line does not.
  // edit_i(512, 6) pads on the left to six characters, three blanks and the number.
  const std::string out = with_console("", [] {
    console::write_line("FFT");
    console::write_line_int("you can cut up to", 256);
    console::write_raw_line(" N= " + console::edit_i(512, 6));
  });
  EXPECT_EQ(out, " FFT\n you can cut up to         256\n N=    512\n");
}

TEST(Wait, CommandsRunUntilEmptyLine) {
  scratch_dir dir("console_wait_test");
  const std::string marker = dir / "marker";
  const std::string out =
      with_console("touch '" + marker + "'\n   \nnot read\n", [] { console::wait("press any button"); });
  EXPECT_EQ(out, "press any button\npress any button\n");
  EXPECT_TRUE(fs::exists(marker));
  // Without a message the default prompt; end of input ends the wait.
  EXPECT_EQ(with_console("", [] { console::wait(); }),
            "Zandel Pause - Enter command<CR> or <CR> to continue.\n");
}

TEST(Files, MissingInputIsCreatedEmptyAndResultsWrittenWhole) {
  scratch_dir dir("console_file_test");
  const std::string name = dir / "absent.txt";
  auto src = console::open_input_file(name);
  double v;
  EXPECT_FALSE(console::read_first_number(*src, v));
  EXPECT_TRUE(fs::exists(name));
  EXPECT_THROW(console::open_input_file(dir.path.string()), console::program_error);
  console::write_text_file(name, "a\nb\n");
  console::write_text_file(name, "c\n");
  EXPECT_EQ(file_text(name), "c\n");
  EXPECT_THROW(console::write_text_file(dir / "no/such/dir/x", "x"), console::program_error);
}

TEST(Files, FailedWriteLeavesTheOldFileAndNoTemporary) {
  scratch_dir dir("console_failed_write_test");
  const std::string name = dir / "out.txt";
  put_file(name, "old\n");
  // A file-size limit of 4 kB: the write of 100 kB fails part way.
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Writing past the limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored the write fails with an error instead, and that error is the "File too large" of the
    // message.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = error_text([&] { console::write_text_file(name, std::string(100000, 'x')); });
    std::cerr << message << std::endl;
    return message == "cannot write \"" + name + "\": File too large" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file_text(name), "old\n");
  // The directory belongs to this test alone, so a second entry beside out.txt can only come from
  // the failed write.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST(Files, LongTableEditedInPiecesIsTheSameText) {
  // Enough lines for the table to be edited in several pieces on threads,
  // and a count that does not divide evenly among them.
  scratch_dir dir("console_table_test");
  const std::size_t n = 3 * 131072 + 7;
  std::vector<double> x(n), y(n);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-30, 30);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i) / 7;
    y[i] = (i % 2 ? -1 : 1) * std::pow(10.0, exponent(random));
  }
  // The reference is built line by line on this thread, with the same 13 and 5 that write_table
  // receives: a blank, the two numbers, a newline.
  std::string expected;
  for (std::size_t i = 0; i < n; ++i) {
    expected += ' ';
    console::append_e(expected, x[i], 13, 5);
    console::append_e(expected, y[i], 13, 5);
    expected += '\n';
  }
  const std::string name = dir / "table.txt";
  console::write_table(name, n, {x.data(), y.data()}, 13, 5);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of nearly 400000 lines
  // each.
  EXPECT_TRUE(file_text(name) == expected);
  console::write_table(name, 0, {x.data()}, 13, 5);
  EXPECT_EQ(file_text(name), "");
}

TEST(Files, UnwritableResultNamesTheFileAndTheReason) {
  scratch_dir dir("console_unwritable_test");
  fs::create_directories(dir.path / "sub");
  struct row {
    std::string name, reason;
  };
  std::vector<row> rows = {
      {"", "the file name is empty"},
      {dir / "no/such/out.txt", "No such file or directory"},
      {dir / "sub", "it is a directory"},
  };
  if (::geteuid() != 0) {  // permissions bind everyone but the superuser
    put_file(dir / "locked.txt", "kept\n");
    // The directory around the file stays writable, so replacing the file by a rename would be
    // possible; the test demands a refusal based on the mode of the file itself.
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);
    fs::create_directories(dir.path / "readonly");
    // Read and execute permission let the directory be entered and listed, but no file can be
    // created in it.
    fs::permissions(dir.path / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    rows.push_back({dir / "locked.txt", "Permission denied"});
    rows.push_back({dir / "readonly/out.txt", "Permission denied"});
  }
  for (const row& r : rows) {
    EXPECT_EQ(error_text([&] { console::write_text_file(r.name, "new\n"); }),
              "cannot write \"" + r.name + "\": " + r.reason);
  }
  if (::geteuid() != 0) {
    EXPECT_EQ(file_text(dir / "locked.txt"), "kept\n");
  }
}

TEST(Files, ReplacedFileKeepsItsModeAndLinksAreFollowed) {
  scratch_dir dir("console_replace_test");
  const std::string name = dir / "out.txt";
  put_file(name, "old\n");
  ::chmod(name.c_str(), 0640);
  console::write_text_file(name, "new\n");
  EXPECT_EQ(file_text(name), "new\n");
  // This is mode 0640, as set before the write. A newly created file would get its mode from the
  // umask, commonly 0644, so the old mode must have been carried over.
  EXPECT_EQ(fs::status(name).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A relative target is resolved from the directory of the link, so it names out.txt next to it
  // wherever the test runs.
  fs::create_symlink("out.txt", dir.path / "link.txt");
  console::write_text_file(dir / "link.txt", "through the link\n");
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.txt"));
  EXPECT_EQ(file_text(name), "through the link\n");
}

// The names of the temporary files left anywhere below folder.
std::vector<std::string> temporaries_left(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".part") left.push_back(entry.path().filename().string());
  return left;
}

// The kind of file at name, not following a link, in a word.
std::string kind_of(const fs::path& name) {
  switch (fs::symlink_status(name).type()) {
    case fs::file_type::regular:
      return "regular";
    case fs::file_type::symlink:
      return "link";
    case fs::file_type::fifo:
      return "pipe";
    case fs::file_type::character:
      return "device";
    case fs::file_type::not_found:
      return "missing";
    default:
      return "other";
  }
}

// A result name of each kind: what it names gets the new text (a pipe's
// reader included), and the name stays what it was (a link stays a link,
// the pipe a pipe, a hard link shares the file still). Only a regular file
// of one name is replaced, so only that may become another file.
TEST(Files, ResultNamesOfEveryKindGetTheTextWhereTheyPoint) {
  scratch_dir dir("console_kinds_test");
  const std::string long_name(250, 'n');
  int reader = -1;
  struct row {
    std::string kind, name;       // written
    std::function<void()> make;   // beforehand
    std::string holder;           // the file that must read "new\n"
    std::string type;             // of name afterwards, not following a link
    std::function<void()> check;  // anything else
  };
  std::vector<row> rows = {
      {"missing", "out.txt", [] {}, "out.txt", "regular", [] {}},
      {"regular", "old.txt", [&] { put_file(dir / "old.txt", "old\n"); }, "old.txt", "regular", [] {}},
      {"second hard link", "second.txt",
       [&] {
         put_file(dir / "first.txt", "old\n");
         fs::create_hard_link(dir / "first.txt", dir / "second.txt");
       },
       "first.txt", "regular", [&] { EXPECT_EQ(fs::hard_link_count(dir / "first.txt"), 2u); }},
      {"link to a regular file", "link.txt",
       [&] {
         put_file(dir / "target.txt", "old\n");
         fs::create_symlink("target.txt", dir / "link.txt");
       },
       "target.txt", "link", [] {}},
      {"dangling link", "dangling.txt", [&] { fs::create_symlink("made.txt", dir / "dangling.txt"); },
       "made.txt", "link", [&] { EXPECT_EQ(kind_of(dir / "made.txt"), "regular"); }},
      // Each relative link names a file in its own folder.
      {"chain of links into a folder", "chain.txt",
       [&] {
         fs::create_directory(dir.path / "sub");
         fs::create_symlink("sub/next.txt", dir / "chain.txt");
         fs::create_symlink("end.txt", dir / "sub/next.txt");
       },
       "sub/end.txt", "link", [] {}},
      // The reader holds the pipe open (for writing too, so that it can
      // open it without waiting); the text waits in the pipe's buffer.
      {"pipe with a reader", "pipe",
       [&] {
         ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0) << std::strerror(errno);
         reader = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0) << std::strerror(errno);
       },
       "", "pipe",
       [&] {
         char got[16] = {};
         EXPECT_EQ(::read(reader, got, sizeof got), 4) << std::strerror(errno);
         EXPECT_EQ(std::string(got), "new\n");
         ::close(reader);
       }},
      // The temporary name must fit the folder's limit on name length too.
      {"name of 250 characters", long_name, [] {}, long_name, "regular", [] {}},
  };
  // Replacing another user's file would make it the writer's; a file of
  // one's own in another group is replaced by one in that group.
  if (::geteuid() == 0) {
    rows.push_back({"file in another group", "group.txt",
                    [&] {
                      put_file(dir / "group.txt", "old\n");
                      ASSERT_EQ(::chown((dir / "group.txt").c_str(), 0, nobody), 0) << std::strerror(errno);
                    },
                    "group.txt", "regular",
                    [&] {
                      struct stat info {};
                      ASSERT_EQ(::stat((dir / "group.txt").c_str(), &info), 0);
                      EXPECT_EQ(info.st_gid, nobody);
                    }});
    rows.push_back({"file of another user", "theirs.txt",
                    [&] {
                      put_file(dir / "theirs.txt", "old\n");
                      ASSERT_EQ(::chown((dir / "theirs.txt").c_str(), nobody, nobody), 0)
                          << std::strerror(errno);
                    },
                    "theirs.txt", "regular",
                    [&] {
                      struct stat info {};
                      ASSERT_EQ(::stat((dir / "theirs.txt").c_str(), &info), 0);
                      EXPECT_EQ(info.st_uid, nobody);
                      EXPECT_EQ(info.st_gid, nobody);
                    }});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.kind);
    r.make();
    EXPECT_EQ(error_text([&] { console::write_text_file(dir / r.name, "new\n"); }), "no error");
    r.check();
    if (!r.holder.empty()) {
      EXPECT_EQ(file_text(dir / r.holder), "new\n");
    }
    EXPECT_EQ(kind_of(dir / r.name), r.type);
  }
  EXPECT_EQ(temporaries_left(dir.path), std::vector<std::string>{});
}

// A device node as the result name is written, not replaced by a file: a
// copy of /dev/null takes the text, a copy of /dev/full refuses it.
TEST(Files, DeviceAsResultNameIsWrittenNotReplaced) {
  scratch_dir dir("console_device_test");
  std::string null = dir / "null", full = dir / "full";
  if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
      ::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    // The devices themselves only where their folder takes no new file, so
    // that a write that wrongly replaces them cannot.
    const std::string why = std::strerror(errno);
    if (::access("/dev", W_OK) == 0)
      GTEST_SKIP() << "cannot make device nodes (" << why << ") and /dev may be written: not used";
    null = "/dev/null";
    full = "/dev/full";
  }
  const double column[] = {1, 2, 3};
  EXPECT_EQ(error_text([&] { console::write_table(null, 3, {column}, 13, 5); }), "no error");
  EXPECT_EQ(error_text([&] { console::write_text_file(full, "new\n"); }),
            "cannot write \"" + full + "\": No space left on device");
  EXPECT_EQ(kind_of(null), "device");
  EXPECT_EQ(kind_of(full), "device");
  EXPECT_EQ(temporaries_left(dir.path), std::vector<std::string>{});
}

// A file the user may write, in a folder the user may not write: written in
// place. Permissions do not bind the superuser, so as root the write is made
// by a child under an unprivileged user id.
TEST(Files, WritableFileInAFolderThatTakesNoNewFile) {
  scratch_dir dir("console_locked_folder_test");
  const bool root = ::geteuid() == 0;
  fs::create_directory(dir.path / "folder");
  const std::string name = dir / "folder/out.txt";
  put_file(name, "old\n");
  if (root) {
    ASSERT_EQ(::chown(name.c_str(), nobody, nobody), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod((dir.path / "folder").c_str(), 0555), 0);
  const int status = in_child([&] {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) return 2;
    const std::string message = error_text([&] { console::write_text_file(name, "new\n"); });
    std::cerr << message << std::endl;
    return message == "no error" ? 0 : 1;
  });
  ::chmod((dir.path / "folder").c_str(), 0755);
  if (status == 2) GTEST_SKIP() << "cannot take an unprivileged user id";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file_text(name), "new\n");
}

TEST(Entry, OptionsAndErrorsBecomeStatus) {
  // Arguments are passed as char*, as main receives them, and a string literal does not convert to
  // that; hence the arrays.
  char name[] = "demo";
  char help[] = "--help";
  char version[] = "--version";
  char other[] = "-x";
  const console::program_info info{"demo", "usage: demo\n"};
  int ran = 0;
  auto body = [&] {
    ++ran;
    return 0;
  };
  std::ostringstream out, err;
  std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
  char* help_argv[] = {name, help};
  char* version_argv[] = {name, version};
  char* other_argv[] = {name, other};
  char* plain_argv[] = {name};
  const int s_help = console::run_program(2, help_argv, info, body);
  const int s_version = console::run_program(2, version_argv, info, body);
  const int s_other = console::run_program(2, other_argv, info, body);
  const int s_input = console::run_program(1, plain_argv, info, []() -> int {
    throw input_error("console, line 1: cannot read an integer from \"x\"");
  });
  const int s_program =
      console::run_program(1, plain_argv, info, []() -> int { throw console::program_error("no data"); });
  std::cout.rdbuf(saved_out);
  std::cerr.rdbuf(saved_err);
  EXPECT_EQ(s_help, 0);
  EXPECT_EQ(s_version, 0);
  EXPECT_EQ(s_other, 2);
  EXPECT_EQ(s_input, 1);
  EXPECT_EQ(s_program, 1);
  // The counting body went only to the three calls with an option, so 0 shows that none of them
  // started the program.
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(out.str().substr(0, 12), "usage: demo\n");
  EXPECT_NE(err.str().find("demo: unexpected argument '-x'"), std::string::npos);
  EXPECT_NE(err.str().find("demo: console, line 1: cannot read an integer from \"x\"\n"), std::string::npos);
  EXPECT_NE(err.str().find("demo: no data\n"), std::string::npos);
}

// A program with an option of its own: the hook takes it, anywhere and
// repeated; --help and --version still answer alone; anything else is a
// usage error before the dialogue starts.
TEST(Entry, ProgramOptionsGoThroughTheHook) {
  // The hook captures nothing, so the counter it shares with the test is static and is set back to
  // 0 before each case.
  static int taken = 0;
  const console::program_info info{"demo", "usage: demo [--png]\n", [](std::string_view a) {
                                     if (a != "--png") return false;
                                     ++taken;
                                     return true;
                                   }};
  struct args_case {
    std::vector<std::string> args;
    int status, taken, ran;
  };
  // The numbers are the exit status, the options the hook took and the runs of the body. Arguments
  // are handled from left to right: with "--png -x" the hook has taken one before -x is refused,
  // with "-x --png" none. --help after another option is refused too, and case matters, so --PNG
  // is unknown.
  const std::vector<args_case> cases = {
      {{}, 0, 0, 1},
      {{"--png"}, 0, 1, 1},
      {{"--png", "--png"}, 0, 2, 1},
      {{"--help"}, 0, 0, 0},
      {{"--png", "-x"}, 2, 1, 0},
      {{"-x", "--png"}, 2, 0, 0},
      {{"--png", "--help"}, 2, 1, 0},
      {{"--PNG"}, 2, 0, 0},
  };
  for (const args_case& c : cases) {
    std::vector<std::string> storage = {"demo"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so they are collected only after it has its
    // final size; growing it later could move the strings.
    for (std::string& a : storage) argv.push_back(a.data());
    taken = 0;
    int ran = 0;
    std::ostringstream out, err;
    std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
    const int status = console::run_program(static_cast<int>(argv.size()), argv.data(), info, [&] {
      ++ran;
      return 0;
    });
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    // The streams are back in place here, so failed checks below are printed as usual, labelled
    // with the first argument of the case.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(status, c.status) << shown;
    EXPECT_EQ(taken, c.taken) << shown;
    EXPECT_EQ(ran, c.ran) << shown;
    if (c.status == 2) {
      EXPECT_NE(err.str().find("demo: unexpected argument '"), std::string::npos) << err.str();
      EXPECT_NE(err.str().find("See 'demo --help'."), std::string::npos) << err.str();
    }
  }
}

}  // namespace
