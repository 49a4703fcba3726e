// PLOT and PLOT2 on pictures of a fixed size. The pixel positions of the
// frame, the tick marks, the series and the crosses are worked out by hand
// from the world map (margins, nearest pixel, y up) and the tick rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plot/frame.hpp"
#include "plot_support.hpp"

namespace {

using plot_test::black;
using plot_test::blue;
using plot_test::cyan;
using plot_test::red;
using plot_test::white;

std::uint32_t at(int x, int y) { return plot::current_canvas().pixel(x, y); }

int count_of(std::uint32_t color) {
  int n = 0;
  for (std::uint32_t p : plot::current_canvas().pixels()) n += p == color;
  return n;
}

TEST(TickLabel, NineAndEightCharacterForms) {
  // References from gfortran's 1PE9.1 and 1PE8.1 editing.
  struct label_case {
    double value;
    const char* nine;
    const char* eight;
  };
  const std::vector<label_case> cases = {
      {1234.5, "  1.2E+03", " 1.2E+03 "},    {-0.05, " -5.0E-02", "-5.0E-02 "},
      {0, "  0.0E+00", " 0.0E+00 "},         {1e100, "  1.0+100", " 1.0+100 "},
      {-1.5e-120, " -1.5-120", "-1.5-120 "}, {9.96, "  1.0E+01", " 1.0E+01 "},
  };
  for (const label_case& c : cases) {
    EXPECT_EQ(plot::detail::tick_label(c.value, 9), c.nine) << c.value;
    EXPECT_EQ(plot::detail::tick_label(c.value, 8), c.eight) << c.value;
  }
}

TEST(Extremes, FirstElementThenStrictlyBeyond) {
  const double a[] = {-3, 7, -8, 7, 2};
  double mn, mx, ab;
  plot::detail::scan(5, a, mn, mx, ab);
  EXPECT_EQ(mn, -8);
  EXPECT_EQ(mx, 7);
  EXPECT_EQ(ab, 8);
}

// The rule one element at a time, against the scan on arrays of every
// length up to 40 with repeated values, both zeros and NaNs: the same bits.
TEST(Extremes, SameBitsAsTheRuleElementByElement) {
  const double pool[] = {0.0, -0.0, 1.5, -1.5, 2.0, -7.0, NAN, 1e300, -1e300};
  std::uint64_t seed = 99;
  auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return std::isnan(v) ? ~0ULL : b;
  };
  for (int n = 1; n <= 40; ++n) {
    for (int round = 0; round < 200; ++round) {
      std::vector<double> a(static_cast<std::size_t>(n));
      for (double& v : a) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        v = pool[(seed >> 33) % (round % 4 == 0 ? 9 : 6)];
      }
      double mn = a[0], mx = a[0], ab = std::fabs(a[0]);
      for (int i = 1; i < n; ++i) {
        if (a[i] < mn) mn = a[i];
        if (a[i] > mx) mx = a[i];
        if (std::fabs(a[i]) > ab) ab = std::fabs(a[i]);
      }
      double smn, smx, sab;
      plot::detail::scan(n, a.data(), smn, smx, sab);
      ASSERT_EQ(bits(smn), bits(mn)) << "n " << n << ", round " << round;
      ASSERT_EQ(bits(smx), bits(mx)) << "n " << n << ", round " << round;
      ASSERT_EQ(bits(sab), bits(ab)) << "n " << n << ", round " << round;
    }
  }
}

// PLOT2 on 201 x 101 pixels. x in [2, 10], margin 15 % of 10: world x
// [0.5, 11.5], 200/11 pixels per unit: x = 2, 4, 6, 8, 10 at columns 27,
// 64, 100, 136, 173. y in [-5, 5], margin 8 % of 5: world y [-5.4, 5.4],
// 100/10.8 pixels per unit: y = 5, 3, 2, 1, 0, -5 at rows 4, 22, 31, 41,
// 50, 96. Frame: (27, 4) to (173, 96), pw = 147, ph = 93; inner ticks at
// columns 27 + 29.4 k -> 56, 85, 115, 144 and rows 4 + 18.6 k -> 22, 41,
// 59, 78.
class Plot2Small : public ::testing::Test {
 protected:
  void SetUp() override {
    shown = plot_test::use_fixed_window(201, 101);
    plot::set_background_rgb(0);
    plot::set_plot2_line_rgb(red);
  }
  void TearDown() override { plot::set_plot2_line_rgb(cyan); }
  int* shown = nullptr;
  const double x[5] = {2, 4, 6, 8, 10};
  const double line[5] = {0, 5, 0, -5, 0};
  const double marks[5] = {1, 2, 3, 2, 1};
};

TEST_F(Plot2Small, FrameTicksLineAndCrosses) {
  plot::PLOT2(5, x, line, x, marks, "", "", "");
  EXPECT_EQ(*shown, 1);
  const plot::canvas& pic = plot::current_canvas();
  ASSERT_EQ(pic.width(), 201);
  ASSERT_EQ(pic.height(), 101);

  // The outline, black except where the line's vertices and the two edge
  // crosses are drawn over it.
  for (int c = 27; c <= 173; ++c)
    for (int r = 4; r <= 96; ++r) {
      if (c != 27 && c != 173 && r != 4 && r != 96) continue;
      std::uint32_t want = black;
      if ((c == 27 && r == 50) || (c == 64 && r == 4) || (c == 136 && r == 96) || (c == 173 && r == 50))
        want = red;
      if ((c == 27 || c == 173) && r == 41) want = blue;
      EXPECT_EQ(at(c, r), want) << "frame pixel " << c << ", " << r;
    }
  EXPECT_EQ(at(26, 4), white);
  EXPECT_EQ(at(27, 3), white);
  EXPECT_EQ(at(174, 96), white);
  EXPECT_EQ(at(173, 97), white);

  // Tick marks: 7 pixels (length 6 plus the end) inwards from each side.
  for (int tx : {56, 85, 115, 144}) {
    for (int r = 4; r <= 10; ++r) EXPECT_EQ(at(tx, r), black) << "top tick " << tx << ", " << r;
    for (int r = 90; r <= 96; ++r) EXPECT_EQ(at(tx, r), black) << "bottom tick " << tx << ", " << r;
    EXPECT_EQ(at(tx, 11), white);
    EXPECT_EQ(at(tx, 89), white);
  }
  for (int ty : {22, 41, 59, 78}) {
    for (int c = 28; c <= 33; ++c) EXPECT_EQ(at(c, ty), black) << "left tick " << c << ", " << ty;
    for (int c = 167; c <= 172; ++c) EXPECT_EQ(at(c, ty), black) << "right tick " << c << ", " << ty;
    EXPECT_NE(at(34, ty), black);  // the line passes next to two of them
    EXPECT_NE(at(166, ty), black);
  }
  // No marks at the outer positions.
  EXPECT_EQ(at(28, 5), white);
  EXPECT_EQ(at(172, 95), white);

  // The line through its vertices, and one inner pixel of the second segment.
  for (auto [c, r] :
       std::vector<std::pair<int, int>>{{27, 50}, {64, 4}, {100, 50}, {136, 96}, {173, 50}, {82, 27}})
    EXPECT_EQ(at(c, r), red) << "line pixel " << c << ", " << r;

  // Crosses: two diagonals of 7 pixels through each point, 13 pixels, also
  // outside the frame at the left edge.
  const int centres[5][2] = {{27, 41}, {64, 31}, {100, 22}, {136, 31}, {173, 41}};
  for (const auto& p : centres) {
    for (int d = -3; d <= 3; ++d) {
      EXPECT_EQ(at(p[0] + d, p[1] + d), blue) << "cross at " << p[0] << ", " << p[1] << " step " << d;
      EXPECT_EQ(at(p[0] + d, p[1] - d), blue) << "cross at " << p[0] << ", " << p[1] << " step " << d;
    }
    EXPECT_NE(at(p[0] + 4, p[1] + 4), blue);
    EXPECT_NE(at(p[0] - 4, p[1] + 4), blue);
  }
  EXPECT_EQ(count_of(blue), 5 * 13);

  // What stays in force afterwards.
  EXPECT_EQ(plot::set_color_rgb(0), static_cast<int>(blue));
  EXPECT_EQ(plot::set_background_rgb(0), static_cast<int>(white));
}

TEST_F(Plot2Small, CrossesComeAfterTheLineAndSingleValues) {
  // Crosses on the line's vertices are drawn over it.
  plot::PLOT2(5, x, line, x, line, "", "", "");
  EXPECT_EQ(at(64, 4), blue);
  EXPECT_EQ(at(100, 50), blue);

  // One point: no segment, one cross at the point, the frame collapsed to it.
  const double one_x[1] = {4}, one_y[1] = {2}, other[1] = {2};
  plot::PLOT2(1, one_x, one_y, one_x, other, "", "", "");
  EXPECT_EQ(*shown, 2);
  EXPECT_EQ(count_of(red), 0);
  EXPECT_EQ(count_of(blue), 13);
  EXPECT_EQ(at(100, 50), blue);  // the world window centres the point
}

TEST_F(Plot2Small, AxesSpanBothSeries) {
  // The marks lie far beyond the line: they set the axes. x in [2, 10]
  // and y in [-5, 5] come from the marks, so the picture is as above.
  const double flat[5] = {0, 0.5, 0, 0.5, 0};
  const double wide[5] = {0, 5, -5, 0, 0};
  plot::PLOT2(5, x, flat, x, wide, "", "", "");
  EXPECT_EQ(at(27, 4), black);
  EXPECT_EQ(at(173, 96), black);
  EXPECT_EQ(at(27, 4 - 1), white);
}

TEST_F(Plot2Small, DenseCrossesAreAllDrawn) {
  // Many points per pixel, the marks a smooth curve, so that most crosses
  // fall on the pixel of the one before: drawing every cross once more
  // over the picture changes nothing.
  const int n = 4000;
  std::vector<double> t(n), noisy(n), smooth(n);
  for (int i = 0; i < n; ++i) {
    t[i] = i + 1;
    smooth[i] = std::sin(i / 500.0);
    noisy[i] = smooth[i] + ((i * 7919) % 101) / 200.0 - 0.25;
  }
  plot::PLOT2(n, t.data(), noisy.data(), t.data(), smooth.data(), "", "", "");
  plot::canvas again = plot::current_canvas();
  const plot::pixel_position end = again.current_position();
  plot::pixel_position p{};
  for (int i = 0; i < n; ++i) {
    again.move_to_world(t[i], smooth[i]);
    p = again.current_position();
    again.move_to(p.x - 3, p.y - 3);
    again.line_to(p.x + 3, p.y + 3);
    again.move_to(p.x - 3, p.y + 3);
    again.line_to(p.x + 3, p.y - 3);
  }
  EXPECT_TRUE(again.pixels() == plot::current_canvas().pixels());
  EXPECT_EQ(end.x, p.x + 3);
  EXPECT_EQ(end.y, p.y - 3);
  EXPECT_GT(count_of(blue), 100);
}

class PlotSmall : public ::testing::Test {
 protected:
  void SetUp() override { plot::set_background_rgb(0); }
};

TEST_F(PlotSmall, NegativeDataKeepsMarginsOfTheMagnitudes) {
  int* shown = plot_test::use_fixed_window(161, 101);
  // x in [-10, -5]: margin 15 % of 10 gives the world range [-11.5, -3.5];
  // y in [1, 2]: margin 10 % of 2 gives [0.8, 2.2].
  const double x[2] = {-10, -5}, y[2] = {1, 2};
  plot::PLOT(2, x, y, "", "", "");
  EXPECT_EQ(*shown, 1);
  const plot::canvas& pic = plot::current_canvas();
  EXPECT_EQ(pic.world_to_pixel(-11.5, 2.2).x, 0);
  EXPECT_EQ(pic.world_to_pixel(-11.5, 2.2).y, 0);
  EXPECT_EQ(pic.world_to_pixel(-3.5, 0.8).x, 160);
  EXPECT_EQ(pic.world_to_pixel(-3.5, 0.8).y, 100);
  // Frame (30, 14) to (130, 86); the series runs corner to corner over it.
  EXPECT_EQ(at(30, 14), black);
  EXPECT_EQ(at(130, 86), black);
  EXPECT_EQ(at(80, 14), black);
  EXPECT_EQ(at(30, 86), cyan);
  EXPECT_EQ(at(130, 14), cyan);
  EXPECT_EQ(at(29, 14), white);

  // All x zero: the world window is degenerate and the map of the
  // previous plot stays in force.
  const double zero[2] = {0, 0};
  plot::PLOT(2, zero, y, "", "", "");
  EXPECT_EQ(*shown, 2);
  EXPECT_EQ(pic.world_to_pixel(-11.5, 2.2).x, 0);
  EXPECT_EQ(pic.world_to_pixel(-3.5, 0.8).y, 100);
}

TEST_F(PlotSmall, OnePointCollapsesTheFrameAndDrawsNoSegment) {
  plot_test::use_fixed_window(201, 101);
  // World x [2.55, 3.45] and y [1.8, 2.2]: the point at (100, 50), where
  // all inner tick marks start (pw = ph = 1).
  const double x[1] = {3}, y[1] = {2};
  plot::PLOT(1, x, y, "", "", "");
  EXPECT_EQ(count_of(cyan), 0);
  for (int r = 44; r <= 56; ++r) EXPECT_EQ(at(100, r), black) << r;
  for (int c = 94; c <= 106; ++c) EXPECT_EQ(at(c, 50), black) << c;
  EXPECT_EQ(at(101, 51), white);
}

TEST_F(PlotSmall, TitleCaptionsAndSixLabelsOnEachAxis) {
  plot_test::use_fixed_window(401, 301);
  // World x [0.7, 2.3] onto 401 columns: px0 = 75, pw = 251, ticks at
  // 75 + 50.2 k; world y [0.8, 2.2] onto 301 rows: py0 = 43, ph = 215,
  // ticks at 43 + 43 k.
  const double x[2] = {1, 2}, y[2] = {1, 2};
  plot::PLOT(2, x, y, "graph", "X", "Y");
  auto dark_in = [](int x0, int y0, int w, int h) {
    for (int r = std::max(y0, 0); r < y0 + h; ++r)
      for (int c = std::max(x0, 0); c < x0 + w; ++c)
        if ((at(c, r) & 0xFF) < 128) return true;
    return false;
  };
  const double xt[6] = {75, 125.2, 175.4, 225.6, 275.8, 326};
  const int yt[6] = {43, 86, 129, 172, 215, 258};
  for (int i = 0; i < 6; ++i) {
    int lx = static_cast<int>(xt[i] - 23);
    EXPECT_TRUE(dark_in(lx, 263, 50, 12)) << "x label " << i + 1;
    EXPECT_TRUE(dark_in(15, yt[i] - 5, 50, 12)) << "y label " << i + 1;
  }
  // Labels stay clear of the frame, to its left and below it.
  EXPECT_FALSE(dark_in(62, 36, 13, 262 - 36)) << "a y label reaches the frame";
  EXPECT_FALSE(dark_in(76, 215 + 43, 325 - 76, 4)) << "an x label reaches the frame";
  EXPECT_TRUE(dark_in(60, 20, 40, 14));    // title at (W/2 - 140, 20)
  EXPECT_TRUE(dark_in(200, 277, 12, 14));  // x caption at (W/2, H - 24)
  EXPECT_TRUE(dark_in(5, 155, 12, 14));    // y caption at (5, H/2 + 5)
  EXPECT_FALSE(dark_in(0, 0, 401, 20));    // nothing above the title line
  EXPECT_EQ(at(75, 257), cyan);
  EXPECT_EQ(at(325, 43), cyan);
}

TEST_F(PlotSmall, ValuesNearTheLargestDoubleOrNotFiniteDrawWithoutFault) {
  // The margins overflow, so the world window is refused and whatever map
  // was in force is used; the picture is still finished.
  int* shown = plot_test::use_fixed_window(120, 90);
  plot::set_world_window(true, 0, 0, 1, 1);
  const double x[3] = {1, 2, 3};
  const double huge[3] = {1e308, -1.7e308, 1.7e308};
  const double odd[3] = {NAN, INFINITY, 0};
  plot::PLOT(3, x, huge, "huge", "X", "Y");
  plot::PLOT(3, huge, huge, "huge", "X", "Y");
  plot::PLOT2(3, x, odd, x, huge, "odd", "X", "Y");
  plot::PLOT2(3, odd, odd, huge, x, "odd", "X", "Y");
  EXPECT_EQ(*shown, 4);
}

TEST(WindowOperations, ConfigurationAndColours) {
  int* shown = plot_test::use_fixed_window(64, 48);
  plot::window_config c;
  ASSERT_TRUE(plot::set_window_config(c));
  plot::window_config back;
  ASSERT_TRUE(plot::get_window_config(back));
  EXPECT_EQ(back.pixel_width, 64);
  EXPECT_EQ(back.pixel_height, 48);

  plot::set_background_rgb(0);
  EXPECT_EQ(plot::set_background_rgb(plot::rgb(1, 2, 3)), 0);
  EXPECT_EQ(plot::set_background_rgb(plot::rgb(1, 2, 3)), 0x030201);
  plot::clear_screen(0);
  EXPECT_EQ(at(0, 0), plot::rgb(1, 2, 3));
  EXPECT_EQ(at(63, 47), plot::rgb(1, 2, 3));
  plot::set_background_rgb(0);

  plot::present();
  EXPECT_EQ(*shown, 1);
}

}  // namespace
