// The free-format reader on the fields the suite writes (exponents without
// their letter), and the line reader on records far longer than one read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "console/line_editor.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kLargest = std::numeric_limits<double>::max();

// A directory of its own for one test (unique among concurrent runs),
// removed afterwards.
struct temporary_dir {
  fs::path path;
  temporary_dir() {
    std::string name = (fs::temp_directory_path() / "console_reader_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = name;
  }
  ~temporary_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  temporary_dir(const temporary_dir&) = delete;
  temporary_dir& operator=(const temporary_dir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string bits_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
  return text;
}

TEST(FreeFormat, ExponentWithoutLetterAsListDirectedInputReadsIt) {
  // The verdicts of gfortran's list-directed READ on each form, except
  // where noted: a sign and digits straight after the mantissa's digits are
  // its exponent; nothing else new is a number.
  struct row {
    const char* item;
    double value;
  };
  const row accepted[] = {
      {"1.0000000-150", 1e-150},
      {"1+5", 1e5},
      {"-2.5+300", -2.5e300},
      {".5-3", 0.5e-3},
      {"5.-3", 5e-3},
      {"-.5-3", -0.5e-3},
      {"+.5+3", 500},
      {"1.+5", 1e5},
      {"1-1", 0.1},
      {"-1-1", -0.1},
      {"1-0", 1},
      {"1+05", 1e5},
      {"1+005", 1e5},
      {"1-0000000000000000000000300", 1e-300},
      {"1+308", 1e308},
      {"1.7976931348623157+308", kLargest},
      {"4.9406564584124654-324", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014-308", std::numeric_limits<double>::min()},
      {"1-400", 0},
      {"0-0", 0},
      {"-0-0", -0.0},
      {"-1-400", -0.0},
      // Beyond the largest double but what it is edited to with that many
      // digits: the largest double, where list-directed input gives Infinity.
      {"1.797693135+308", kLargest},
      {"-1.797693134862316+308", -kLargest},
      {"2.+308", kLargest},
      {"1.8+308", kLargest},
  };
  for (const row& r : accepted) {
    double v = -99;
    ASSERT_TRUE(console::parse_real(r.item, v)) << r.item;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(r.value))
        << r.item << " read as " << bits_text(v) << ", not " << bits_text(r.value);
  }
  // Rejected as before; "1q5" (an exponent letter of its own there) and the
  // overflows (Infinity there) are no numbers here either, the letter forms
  // of the largest double's edited fields included.
  const char* const rejected[] = {"-",
                                  "+",
                                  "1-",
                                  "1+",
                                  "1e",
                                  "1+-5",
                                  "1-+5",
                                  "1--5",
                                  "1++5",
                                  "+-1",
                                  "e5",
                                  ".-3",
                                  ".+5",
                                  "1.-",
                                  "5.+",
                                  "1E5-3",
                                  "1+5.0",
                                  "1-5e",
                                  "1-5-3",
                                  "1.5+3+3",
                                  "1q5",
                                  "1.0-150x",
                                  "1+400",
                                  "-1+400",
                                  "9+308",
                                  "1.9+308",
                                  "2+309",
                                  "1.797693136+308",
                                  "1.797693135E+308",
                                  "1.7976931348623159+308"};
  for (const char* item : rejected) {
    double v = -99;
    EXPECT_FALSE(console::parse_real(item, v)) << item << " read as " << bits_text(v);
  }
}

// The number a field of 1PEw.d editing stands for, as the C library reads
// it with the exponent letter put back (E before the sign where there is
// none); false when it lies beyond the range of doubles.
bool reference_reading(std::string_view field, double& value) {
  std::string text(field.substr(field.find_first_not_of(' ')));
  const std::size_t sign = text.find_last_of("+-");
  if (sign != std::string::npos && sign > 0 && text[sign - 1] != 'E' && text[sign - 1] != 'D')
    text.insert(sign, 1, 'E');
  for (char& c : text)
    if (c == 'D') c = 'E';
  errno = 0;
  value = std::strtod(text.c_str(), nullptr);
  return !(errno == ERANGE && std::abs(value) > 1);
}

struct edit_format {
  int w, d;
  char letter;
};

// The edits of the programs' result tables (1PE13.5, 1PE15.7, 1PE17.9), of
// the library's messages (1PE14.6, 1PD24.15), and one without decimals.
constexpr edit_format kFormats[] = {{13, 5, 'E'}, {15, 7, 'E'},  {17, 9, 'E'},
                                    {14, 6, 'E'}, {24, 15, 'D'}, {8, 0, 'E'}};

// Doubles of every magnitude: random ones in each binade from the smallest
// subnormal to the largest double, the ends of the range, and the values
// on both sides of each point where a format's rounding carries into the
// next power of ten, for the powers near the exponents 100, 308 and -308.
std::vector<double> doubles_of_every_magnitude() {
  std::vector<double> values = {0.0,
                                kLargest,
                                std::nextafter(kLargest, 0.0),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                2 * std::numeric_limits<double>::denorm_min(),
                                1e-100,
                                1e100,
                                9.9999e99};
  std::mt19937_64 random(20);
  for (int e = -1074; e <= 1023; ++e)
    for (int k = 0; k < 4; ++k)
      values.push_back(std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52), e));
  for (const edit_format& f : kFormats)
    for (const int k : {-324, -323, -310, -309, -308, -307, -101, -100, -99, 98, 99, 100, 101, 307, 308}) {
      // 9.9...95 10^k, with d nines after the point, rounds up to 1.0 10^(k+1).
      std::string carry = "9.";
      carry.append(static_cast<std::size_t>(f.d), '9');
      carry += "5e" + std::to_string(k);
      double v = std::strtod(carry.c_str(), nullptr);
      if (!std::isfinite(v)) continue;
      for (int step = 0; step < 3; ++step) {
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0));
        v = std::nextafter(v, kLargest);
      }
    }
  const std::size_t positive = values.size();
  for (std::size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
  return values;
}

TEST(FreeFormat, EditedFieldsReadBackToTheirValues) {
  // Each field reads as the C library reads it with its exponent letter,
  // and editing what was read gives the field again where the digits allow;
  // a field beyond the range (the largest double rounded up) reads as the
  // largest double.
  const std::vector<double> values = doubles_of_every_magnitude();
  int letterless = 0;
  for (const edit_format& f : kFormats)
    for (const double v : values) {
      const std::string field = console::edit_e(v, f.w, f.d, f.letter);
      const std::string_view item = std::string_view(field).substr(field.find_first_not_of(' '));
      double expected = 0, got = -99;
      if (!reference_reading(field, expected)) expected = std::copysign(kLargest, v);
      ASSERT_TRUE(console::parse_real(item, got)) << '"' << field << "\" from " << bits_text(v);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
          << '"' << field << "\" from " << bits_text(v) << " read as " << bits_text(got) << ", not "
          << bits_text(expected);
      // Fifteen significant digits or fewer of a normal double survive the
      // way back (more may not next to a power of ten, nor for subnormals).
      if (f.d < 15 && !(std::abs(got) < std::numeric_limits<double>::min())) {
        ASSERT_EQ(console::edit_e(got, f.w, f.d, f.letter), field) << "from " << bits_text(v);
      }
      if (item.find_first_of("ED") == std::string_view::npos) ++letterless;
    }
  EXPECT_GT(letterless, 10000);
}

TEST(FileValues, TablesWrittenAreReadBackExactly) {
  // A result table of values of every magnitude, in each of the programs'
  // edits, read back pair by pair as the fitting programs read their data.
  temporary_dir dir;
  std::vector<double> x = doubles_of_every_magnitude();
  std::vector<double> y(x.rbegin(), x.rend());
  for (const edit_format& f : {kFormats[0], kFormats[1], kFormats[2]}) {
    const std::string name = dir / ("table" + std::to_string(f.w));
    console::write_table(name, x.size(), {x.data(), y.data()}, f.w, f.d);
    auto src = console::open_input_file(name);
    std::size_t i = 0;
    double a = 0, b = 0;
    while (console::read_pair(*src, a, b)) {
      ASSERT_LT(i, x.size());
      for (const auto& [read, written] : {std::pair{a, x[i]}, std::pair{b, y[i]}}) {
        double expected = 0;
        const std::string field = console::edit_e(written, f.w, f.d);
        if (!reference_reading(field, expected)) expected = std::copysign(kLargest, written);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected))
            << name << ", line " << i + 1 << ": \"" << field << "\" read as " << bits_text(read);
      }
      ++i;
    }
    EXPECT_EQ(i, x.size()) << name;
  }
}

// Records of several megabytes, each spanning many reads of the
// descriptor, with newlines at and just after the end of a read: the
// contents and what must be read from it.
struct long_records {
  std::string text;
  std::vector<std::string> records;
};

long_records make_long_records() {
  constexpr std::size_t read_size = 1 << 16;
  std::mt19937_64 random(6);
  // Any bytes but the newline: carriage returns and NULs inside a record.
  auto bytes = [&](std::size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = static_cast<char>(random() % 256);
    std::replace(s.begin(), s.end(), '\n', '\r');
    return s;
  };
  long_records r;
  auto add = [&](std::string record, std::string_view ending) {
    if (!record.empty() && record.back() == '\r') record.back() = 'x';  // it would be dropped
    r.text += record;
    r.text += ending;
    r.records.push_back(std::move(record));
  };
  add(bytes(read_size - 1), "\n");  // its newline the last byte of the first read
  add(bytes(read_size), "\n");      // its newline the first byte of the third
  add("1 2", "\n");
  add(bytes(5 * (1 << 20) + 12345), "\r\n");
  add("", "\n");
  add(bytes(3 * (1 << 20) + 777), "");  // the last, without a newline
  return r;
}

// Every record of src matches the expected ones; a description of the
// first difference otherwise.
std::string compare_records(console::record_source& src, const std::vector<std::string>& expected) {
  std::string line;
  std::size_t i = 0;
  for (; src.read(line); ++i) {
    if (i == expected.size()) return "more records than " + std::to_string(expected.size());
    if (line != expected[i])
      return "record " + std::to_string(i + 1) + ": " + std::to_string(line.size()) + " bytes, not " +
             std::to_string(expected[i].size()) + (line.size() == expected[i].size() ? " (other bytes)" : "");
  }
  if (i != expected.size()) return std::to_string(i) + " records, not " + std::to_string(expected.size());
  return "";
}

TEST(Records, VeryLongLinesReadExactly) {
  const long_records r = make_long_records();
  temporary_dir dir;
  const std::string name = dir / "long.txt";
  std::ofstream(name, std::ios::binary) << r.text;
  {
    auto src = console::open_input_file(name);
    EXPECT_EQ(compare_records(*src, r.records), "") << "data file";
  }
  // The console, when standard input is not a terminal, reads through the
  // same buffer: a redirected file, and a pipe fed in pieces of odd sizes.
  // Each in a child process, whose standard input is replaced.
  if (console::detail::terminal_input()) GTEST_SKIP() << "standard input is a terminal";
  auto console_reads = [&](bool through_pipe) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::thread writer;
      if (through_pipe) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(3);
        ::dup2(ends[0], 0);
        ::close(ends[0]);
        writer = std::thread([&r, fd = ends[1]] {
          std::size_t at = 0, piece = 1;
          while (at < r.text.size()) {
            const std::size_t n = std::min(piece, r.text.size() - at);
            const ssize_t put = ::write(fd, r.text.data() + at, n);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
            piece = piece * 7 % 100003 + 1;
          }
          ::close(fd);
        });
      } else {
        const int fd = ::open(name.c_str(), O_RDONLY);
        if (fd < 0) ::_exit(3);
        ::dup2(fd, 0);
        ::close(fd);
      }
      const std::string difference = compare_records(console::console_input(), r.records);
      if (writer.joinable()) writer.join();
      if (!difference.empty()) std::fprintf(stderr, "console: %s\n", difference.c_str());
      ::_exit(difference.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(console_reads(false), 0) << "console from a file";
  EXPECT_EQ(console_reads(true), 0) << "console from a pipe";
}

}  // namespace
