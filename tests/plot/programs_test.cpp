// The pictures of whole program runs: headless runs of velmor and ostrand
// write one PNG file per picture, with the frame and the series where the
// world map puts them; under a virtual X server ostrand shows its picture
// in a real window, photographed while the program waits.
//
// Frame positions are worked out by hand: a margin of 15 % of the largest
// |x| and 10 % (PLOT) or 8 % (PLOT2) of the largest |y| on each side, the
// world window mapped onto columns 0..W-1 and rows 0..H-1, y up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plot_support.hpp"

namespace {

namespace fs = std::filesystem;
using plot_test::black;
using plot_test::blue;
using plot_test::cyan;
using plot_test::image;
using plot_test::red;
using plot_test::white;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command; returns its exit status.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("plot_run_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Runs the program headless in the work directory with the replies.
  int run_headless(const char* program, const std::string& replies, const std::string& args = "",
                   const std::string& environment = "") {
    write_file(dir / "replies", replies);
    return run("cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " '" +
               program + "' " + args + " <replies >stdout 2>stderr");
  }
  std::vector<std::string> pictures() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

// The cross of 13 pixels centred on (x, y).
void expect_cross(const image& shot, int x, int y, int dx = 0, int dy = 0) {
  for (int d = -3; d <= 3; ++d) {
    EXPECT_EQ(shot.at(dx + x + d, dy + y + d), blue) << "cross at " << x << ", " << y;
    EXPECT_EQ(shot.at(dx + x + d, dy + y - d), blue) << "cross at " << x << ", " << y;
  }
}

// velmor on y = 0, 1, ..., 7 (abscissae 1..8), not rotated. Stage 1 at
// 1024 x 768: world x [-0.2, 9.2] and y [-0.7, 7.7]; frame (131, 64) to
// (892, 703); the point (4, 3) at (457, 429).
const char* const ramp = "0\n1\n2\n3\n4\n5\n6\n7\n";

TEST_F(ProgramRun, VelmorWritesThreePicturesAndOnePerSmoothingPass) {
#ifndef PLOT_TEST_VELMOR
  GTEST_SKIP() << "velmor is not part of this build";
#else
  write_file(dir / "ramp.dat", ramp);
  // Two smoothing passes: stages 1 to 3, then stage 4 twice.
  ASSERT_EQ(run_headless(PLOT_TEST_VELMOR, "ramp.dat\n\n\nno\n\n\nyes\n0\n2\n\n\nyes\n3\n\n\nno\nout.dat\n"),
            0);
  EXPECT_EQ(pictures(), (std::vector<std::string>{"velmor-01.png", "velmor-02.png", "velmor-03.png",
                                                  "velmor-04.png", "velmor-05.png"}));
  EXPECT_EQ(file_text(dir / "stderr"), "");

  image first = plot_test::read_png((dir / "velmor-01.png").string());
  ASSERT_EQ(first.width, 1024);
  ASSERT_EQ(first.height, 768);
  EXPECT_EQ(first.at(131, 64), black);
  EXPECT_EQ(first.at(892, 703), black);
  EXPECT_EQ(first.at(500, 64), black);
  EXPECT_EQ(first.at(131, 300), black);
  EXPECT_EQ(first.at(130, 64), white);
  EXPECT_EQ(first.at(893, 703), white);
  EXPECT_EQ(first.at(131, 703), cyan);  // the series starts on the frame's corner
  EXPECT_EQ(first.at(457, 429), cyan);
  EXPECT_EQ(first.at(600, 200), white);

  // Stage 4: the rotated series as a line, the smoothed one as blue crosses.
  image fourth = plot_test::read_png((dir / "velmor-04.png").string());
  int blues = 0, cyans = 0;
  for (std::uint32_t p : fourth.pixels) blues += p == blue, cyans += p == cyan;
  EXPECT_GE(blues, 8 * 7);
  EXPECT_GT(cyans, 100);

  // Smoothing declined: stages 1 to 3 only. Without a display --png
  // changes nothing.
  for (const char* args : {"", "--png"}) {
    for (const auto& name : pictures()) fs::remove(dir / name);
    ASSERT_EQ(run_headless(PLOT_TEST_VELMOR, "ramp.dat\n\n\nno\n\n\nno\nout.dat\n", args), 0) << args;
    EXPECT_EQ(pictures(), (std::vector<std::string>{"velmor-01.png", "velmor-02.png", "velmor-03.png"}))
        << args;
    EXPECT_EQ(file_text(dir / "stderr"), "") << args;
  }
#endif
}

// The system's font configuration with Liberation hidden: Arial and its
// aliases are then missing, as on a machine without fonts-liberation2.
const char* const without_liberation = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>*iberation*</glob></rejectfont></selectfont>
</fontconfig>
)";

// Pixels that are not white in the title's place, (W/2 - 140, 20) and
// twelve rows down.
int title_ink(const image& shot) {
  int ink = 0;
  for (int y = 20; y < 32; ++y)
    for (int x = shot.width / 2 - 140; x < shot.width / 2 + 100; ++x) ink += shot.at(x, y) != white;
  return ink;
}

TEST_F(ProgramRun, VelmorWithoutArialWarnsOnceAndStillDrawsItsText) {
#ifndef PLOT_TEST_VELMOR
  GTEST_SKIP() << "velmor is not part of this build";
#else
  write_file(dir / "ramp.dat", ramp);
  write_file(dir / "fonts.conf", without_liberation);
  const std::string replies = "ramp.dat\n\n\nno\n\n\nno\nout.dat\n";
  ASSERT_EQ(run_headless(PLOT_TEST_VELMOR, replies), 0);
  EXPECT_EQ(file_text(dir / "stderr"), "");  // Arial is served by Liberation Sans
  const int arial_ink = title_ink(plot_test::read_png((dir / "velmor-01.png").string()));
  EXPECT_GT(arial_ink, 20);

  ASSERT_EQ(
      run_headless(PLOT_TEST_VELMOR, replies, "", "FONTCONFIG_FILE='" + (dir / "fonts.conf").string() + "'"),
      0);
  std::ifstream err(dir / "stderr");
  std::string first, more;
  std::getline(err, first);
  if (first.find("no text") != std::string::npos)
    GTEST_SKIP() << "no font but Liberation installed: " << first;
  EXPECT_EQ(first.rfind("velmor: font \"Arial\" is not installed; using \"", 0), 0u) << first;
  EXPECT_FALSE(std::getline(err, more)) << "a second line: " << more;
  // Three pictures, each with its title in the stand-in face.
  for (const char* name : {"velmor-01.png", "velmor-02.png", "velmor-03.png"})
    EXPECT_GT(title_ink(plot_test::read_png((dir / name).string())), 20) << name;
#endif
}

// ostrand on (1, 0), (2, 1), (3, 4), (4, 9), (6, 16) with standard
// deviation 0 (the spline interpolates). PLOT2: world x [0.1, 6.9] and
// y [-1.28, 17.28]. At 1024 x 768: frame (135, 53) to (888, 714), the point
// (3, 4) at (436, 549), the segment from (286, 673) to (436, 549) through
// (361, 611). At 800 x 600: frame (106, 41) to (693, 558), the point at
// (341, 429), the segment from (223, 525) through (282, 477).
const char* const squares = "1 0\n2 1\n3 4\n4 9\n6 16\n";

TEST_F(ProgramRun, OstrandWritesTwoPicturesPerPass) {
#ifndef PLOT_TEST_OSTRAND
  GTEST_SKIP() << "ostrand is not part of this build";
#else
  write_file(dir / "squares.txt", squares);
  ASSERT_EQ(run_headless(PLOT_TEST_OSTRAND, "squares.txt\n0\n\n\nyes\n0.5\n\n\nno\n5\nfine.txt\n"), 0);
  EXPECT_EQ(pictures(), (std::vector<std::string>{"ostrand-01.png", "ostrand-02.png", "ostrand-03.png",
                                                  "ostrand-04.png"}));
  EXPECT_EQ(file_text(dir / "stderr"), "");

  image curve = plot_test::read_png((dir / "ostrand-01.png").string());
  ASSERT_EQ(curve.width, 1024);
  ASSERT_EQ(curve.height, 768);
  EXPECT_EQ(curve.at(135, 53), black);
  EXPECT_EQ(curve.at(888, 714), black);
  EXPECT_EQ(curve.at(134, 53), white);
  EXPECT_EQ(curve.at(888, 715), white);
  expect_cross(curve, 436, 549);
  EXPECT_EQ(curve.at(361, 611), red);  // ostrand's line colour
  EXPECT_EQ(curve.at(600, 200), white);

  // The slope picture is a PLOT: its series is cyan.
  image slope = plot_test::read_png((dir / "ostrand-02.png").string());
  int cyans = 0, blues = 0;
  for (std::uint32_t p : slope.pixels) cyans += p == cyan, blues += p == blue;
  EXPECT_GT(cyans, 100);
  EXPECT_EQ(blues, 0);
#endif
}

// An XWD screen dump (ZPixmap, 32 bits per pixel) as packed pixels.
image read_xwd(const std::string& path) {
  image result;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 100) return result;
  auto card = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(data[offset]) << 24 |
           static_cast<std::uint32_t>(data[offset + 1]) << 16 |
           static_cast<std::uint32_t>(data[offset + 2]) << 8 | data[offset + 3];
  };
  std::uint32_t header_size = card(0), format = card(8), width = card(16), height = card(20);
  std::uint32_t byte_order = card(28), bits_per_pixel = card(44), bytes_per_line = card(48);
  std::uint32_t masks[3] = {card(56), card(60), card(64)};
  std::uint32_t colours = card(76);
  std::size_t start = header_size + static_cast<std::size_t>(colours) * 12;
  if (format != 2 || bits_per_pixel != 32 ||
      data.size() < start + static_cast<std::size_t>(bytes_per_line) * height)
    return result;
  result.width = static_cast<int>(width);
  result.height = static_cast<int>(height);
  result.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* b = &data[start + static_cast<std::size_t>(y) * bytes_per_line + 4 * x];
      std::uint32_t v = byte_order == 0
                            ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24)
                            : (static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
      int channel[3];
      for (int c = 0; c < 3; ++c) {
        std::uint32_t m = masks[c];
        int shift = 0;
        while (m && !(m & 1)) m >>= 1, ++shift;
        channel[c] = static_cast<int>((v & masks[c]) >> shift);
      }
      result.pixels[static_cast<std::size_t>(y) * width + x] = plot::rgb(channel[0], channel[1], channel[2]);
    }
  return result;
}

// The first ostrand picture on the 800 x 600 screen of the virtual server.
void expect_ostrand_screen(const image& shot) {
  ASSERT_EQ(shot.width, 800);
  ASSERT_EQ(shot.height, 600);
  // The window fills the screen of a display without a window manager;
  // find it by the frame's top-left corner, where long black runs start.
  int ox = -1, oy = -1;
  for (int y = 0; y + 400 < shot.height && ox < 0; ++y)
    for (int x = 0; x + 500 < shot.width; ++x) {
      if (shot.at(x, y) != black) continue;
      int right = 0, down = 0;
      while (x + right < shot.width && shot.at(x + right, y) == black) ++right;
      while (y + down < shot.height && shot.at(x, y + down) == black) ++down;
      if (right > 500 && down > 400) {
        ox = x - 106;
        oy = y - 41;
        break;
      }
    }
  ASSERT_GE(ox, 0) << "no frame on the screen";
  ASSERT_GE(oy, 0);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  EXPECT_EQ(shot.at(ox + 693, oy + 558), black);
  EXPECT_EQ(shot.at(ox + 105, oy + 41), white);
  EXPECT_EQ(shot.at(ox + 694, oy + 558), white);
  EXPECT_EQ(shot.at(ox + 693, oy + 559), white);
  expect_cross(shot, 341, 429, ox, oy);
  EXPECT_EQ(shot.at(ox + 282, oy + 477), red);
  EXPECT_EQ(shot.at(ox + 223, oy + 525), blue);  // a cross over the line's vertex
}

TEST_F(ProgramRun, OstrandShowsItsPictureInAWindow) {
#if !defined(PLOT_TEST_OSTRAND) || !defined(PLOT_TEST_WINDOW_RUN)
  GTEST_SKIP() << "ostrand is not part of this build";
#else
  if (run("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP()
        << "xvfb-run is not installed (Debian package xvfb): no virtual X server for the window test";
  if (run("command -v xwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xwd is not installed (Debian package x11-apps): the window cannot be photographed";
  if (run("command -v xlogo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xlogo is not installed (Debian package x11-apps): the window cannot be covered";

  write_file(dir / "squares.txt", squares);
  write_file(dir / "before", "squares.txt\n0\n");
  write_file(dir / "after", "\n\nno\n5\nfine.txt\n");
  // A window on the display: no picture files, unless --png asks for them
  // too; they then hold what the window showed.
  for (bool png : {false, true}) {
    SCOPED_TRACE(png ? "--png" : "no option");
    fs::remove(dir / "fine.txt");
    ASSERT_EQ(
        run("xvfb-run -a -s '-screen 0 800x600x24' '" PLOT_TEST_WINDOW_RUN "' '" PLOT_TEST_OSTRAND "' '" +
            dir.string() + "'" + (png ? " --png" : "") + " >/dev/null 2>&1"),
        0);
    std::ifstream status_file(dir / "status");
    int status = -1;
    status_file >> status;
    EXPECT_EQ(status, 0) << "ostrand's exit status";
    EXPECT_TRUE(fs::exists(dir / "fine.txt"));
    EXPECT_EQ(file_text(dir / "stderr"), "");
    const std::vector<std::string> expected =
        png ? std::vector<std::string>{"ostrand-01.png", "ostrand-02.png"} : std::vector<std::string>{};
    EXPECT_EQ(pictures(), expected);

    for (const char* name : {"shot.xwd", "exposed.xwd"}) {
      SCOPED_TRACE(name);
      expect_ostrand_screen(read_xwd((dir / name).string()));
    }
    if (png) expect_ostrand_screen(plot_test::read_png((dir / "ostrand-01.png").string()));
  }
#endif
}

}  // namespace
