// Fonts: option strings, face lookup through the system's configuration,
// and text drawn in the drawing colour over what is already there.
#include "plot/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "plot_support.hpp"

namespace {

using plot::canvas;
using plot::detail::font_request;
using plot::detail::parse_font_options;
using plot::detail::render_text;
using plot::detail::select_font;
using plot_test::black;
using plot_test::white;

TEST(FontOptions, FaceHeightAndWidth) {
  struct option_case {
    const char* options;
    bool ok;
    const char* face;
    int height, width;
  };
  const std::vector<option_case> cases = {
      {"t'Arial'h12w8", true, "Arial", 12, 8},
      {"T'Liberation Sans'H20W10", true, "Liberation Sans", 20, 10},
      {"h12", true, "", 12, 0},
      {"t'Arial'h12w6b", true, "Arial", 12, 6},  // options of no use here are passed over
      {"w7 t'Courier New' h9", true, "Courier New", 9, 7},
      {"", true, "", 0, 0},
      {"t'Arial", false, "", 0, 0},  // unterminated name
      {"tArial", false, "", 0, 0},
      {"t'Arial'h", false, "", 0, 0},  // a height without digits
      {"t'Arial'w2000", false, "", 0, 0},
  };
  for (const option_case& c : cases) {
    font_request r;
    EXPECT_EQ(parse_font_options(c.options, r), c.ok) << c.options;
    if (!c.ok) continue;
    EXPECT_EQ(r.face, c.face) << c.options;
    EXPECT_EQ(r.height, c.height) << c.options;
    EXPECT_EQ(r.width, c.width) << c.options;
  }
}

class Text : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(plot::detail::initialize_fonts(), 0); }

  // Draws text at (x, y) on a fresh black picture in white.
  static canvas draw(std::string_view text, int x = 10, int y = 10) {
    canvas pic(200, 40);
    pic.set_color(white);
    pic.move_to(x, y);
    render_text(pic, text);
    return pic;
  }
  // Advance of a text in pixels.
  static int width_of(std::string_view text) { return draw(text).current_position().x - 10; }
};

// Arial through its metric-compatible alias is found: no warning. A face
// that is not installed gets the best sans-serif face and one warning line
// for the run, however often it is asked for; its text is drawn.
TEST_F(Text, ArialIsServedByLiberationSansAndAMissingFaceByTheSansSerifOne) {
  console::set_program_name("plot_tests");
  ::testing::internal::CaptureStderr();
  EXPECT_GE(select_font("t'Arial'h12w8"), 0);
  EXPECT_NE(plot::detail::current_font_file().find("LiberationSans-Regular"), std::string::npos)
      << plot::detail::current_font_file();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_GE(select_font("t'No Such Face Anywhere'h12w6"), 0);
  const std::string stand_in = plot::detail::current_font_file();
  EXPECT_GE(select_font("t'No Such Face Anywhere'h12w8"), 0);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_EQ(warnings.rfind("plot_tests: font \"No Such Face Anywhere\" is not installed; using \"", 0), 0u)
      << warnings;
  EXPECT_EQ(stand_in, plot::detail::current_font_file());
  canvas pic = draw("drawn");
  EXPECT_FALSE(
      std::all_of(pic.pixels().begin(), pic.pixels().end(), [](std::uint32_t p) { return p == black; }));
  EXPECT_GT(pic.current_position().x, 10);

  // The stand-in is what fontconfig itself calls sans-serif.
  ASSERT_GE(select_font("t'sans-serif'h12w6"), 0);
  EXPECT_EQ(stand_in, plot::detail::current_font_file());
  EXPECT_EQ(select_font("t'Arial"), -1);
}

TEST_F(Text, DrawsBelowTheCurrentPositionInTheDrawingColour) {
  ASSERT_GE(select_font("t'Arial'h12w6"), 0);
  canvas pic(200, 40);
  pic.set_background(plot::rgb(255, 255, 255));
  pic.clear();
  pic.set_color(plot::rgb(200, 0, 0));
  pic.move_to(10, 10);
  render_text(pic, "EHT");
  int advance = pic.current_position().x - 10;
  EXPECT_GT(advance, 12);
  EXPECT_EQ(pic.current_position().y, 10);

  // Every touched pixel lies in the line box: right of x, from the top of
  // the box at y down to its bottom, 12 pixels lower. Each touched pixel
  // mixes the drawing colour into the white that was there; the strokes
  // of the capitals cover most of their pixels.
  int strong = 0, touched = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      std::uint32_t p = pic.pixel(x, y);
      if (p == white) continue;
      ++touched;
      EXPECT_GE(y, 10);
      EXPECT_LT(y, 10 + 12);
      EXPECT_GE(x, 10);
      EXPECT_LE(x, 10 + advance);
      // A mix of the red and the white: green equals blue, red stays above both.
      EXPECT_EQ((p >> 8) & 0xFF, (p >> 16) & 0xFF) << std::hex << p;
      EXPECT_GE(p & 0xFF, 200u) << std::hex << p;
      if (((p >> 8) & 0xFF) <= 64) ++strong;
    }
  EXPECT_GT(touched, 20);
  EXPECT_GT(strong, 10);
}

TEST_F(Text, AdvancesByTheTextWidthTrailingBlanksIncluded) {
  ASSERT_GE(select_font("t'Arial'h12w6"), 0);
  int e = width_of("E"), blank = width_of(" ");
  EXPECT_GT(blank, 0);
  EXPECT_EQ(width_of("E  "), e + 2 * blank);
  EXPECT_EQ(width_of("E E"), 2 * e + blank);
  // Blanks advance but draw nothing.
  canvas pic = draw("   ");
  EXPECT_TRUE(
      std::all_of(pic.pixels().begin(), pic.pixels().end(), [](std::uint32_t p) { return p == black; }));
  EXPECT_EQ(pic.current_position().x, 10 + 3 * blank);

  // The tick labels fit between their place and the frame: nine
  // characters of the 6-pixel-wide face take less than 55 pixels.
  EXPECT_LT(width_of(" -5.0E-02 "), 55);
  EXPECT_LT(width_of("  1.2E+03"), 55);

  // The width option widens the text, the height option heightens it.
  int narrow = width_of("graph");
  ASSERT_GE(select_font("t'Arial'h12w8"), 0);
  EXPECT_GT(width_of("graph"), narrow + 3);
  ASSERT_GE(select_font("t'Arial'h24w12"), 0);
  canvas big = draw("H");
  int lowest = 0;
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x)
      if (big.pixel(x, y) != black) lowest = y;
  EXPECT_GT(lowest, 10 + 16);
}

}  // namespace
