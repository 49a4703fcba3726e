// The canvas: pixels of lines and rectangles, clipping to the viewport, the
// world map. Expected pixels are worked out by hand from the pixel rules
// (both end pixels, nearest pixel with halves upwards, y up on request).
#include "plot/canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "plot_support.hpp"

namespace {

using plot::canvas;
using plot_test::black;
using plot_test::white;

using pixel_set = std::set<std::pair<int, int>>;

// The pixels of the picture that are not the background colour.
pixel_set drawn(const canvas& c, std::uint32_t background = black) {
  pixel_set s;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.pixel(x, y) != background) s.insert({x, y});
  return s;
}

struct line_case {
  const char* name;
  int x0, y0, x1, y1;
  pixel_set expected;
};

TEST(CanvasLine, IncludesBothEndPixelsAndIsTheSameBothWays) {
  const std::vector<line_case> cases = {
      {"horizontal", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"vertical upwards", 3, 6, 3, 2, {{3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}}},
      {"one point", 4, 4, 4, 4, {{4, 4}}},
      {"diagonal", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      // y = x/2: halves (x = 1, 3) go to the larger row.
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      // x = y/3: 0, 1/3, 2/3, 1.
      {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"anti-diagonal", 6, 0, 0, 6, {{6, 0}, {5, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 5}, {0, 6}}},
  };
  for (const line_case& c : cases) {
    for (bool reversed : {false, true}) {
      canvas pic(12, 12);
      pic.set_color(white);
      int ax = c.x0, ay = c.y0, bx = c.x1, by = c.y1;
      if (reversed) std::swap(ax, bx), std::swap(ay, by);
      pic.move_to(ax, ay);
      pic.line_to(bx, by);
      EXPECT_EQ(drawn(pic), c.expected) << c.name << (reversed ? " reversed" : "");
      EXPECT_EQ(pic.current_position().x, bx) << c.name;
      EXPECT_EQ(pic.current_position().y, by) << c.name;
    }
  }
}

TEST(CanvasLine, IsClippedToTheViewportAndPlacedAtItsOrigin) {
  canvas pic(20, 20);
  pic.set_color(white);
  pic.set_viewport(9, 12, 5, 5);  // corners in any order: origin (5, 5), clip x 5..9, y 5..12
  pic.move_to(0, 0);
  pic.line_to(10, 0);
  pic.move_to(-3, 2);
  pic.line_to(2, 2);
  pic.move_to(2, -4);
  pic.line_to(2, 30);
  pixel_set expected = {{5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {5, 7}, {6, 7}};
  for (int y = 5; y <= 12; ++y) expected.insert({7, y});
  EXPECT_EQ(drawn(pic), expected);
  // The current position is where the line ended, also outside the viewport.
  EXPECT_EQ(pic.current_position().x, 2);
  EXPECT_EQ(pic.current_position().y, 30);
}

TEST(CanvasLine, FarEndsKeepTheDirectionOfTheVisiblePart) {
  canvas pic(20, 20);
  pic.set_color(white);
  pic.set_viewport(5, 5, 9, 9);
  // Slope 1 between the extreme integer coordinates: the diagonal of the viewport.
  pic.move_to(INT_MIN, INT_MIN);
  pic.line_to(INT_MAX, INT_MAX);
  EXPECT_EQ(drawn(pic), (pixel_set{{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}));

  // A world point a trillion pixels away on the line y = 2x.
  canvas far(20, 20);
  far.set_color(white);
  ASSERT_EQ(far.set_world_window(false, 0, 0, 19, 19), 1);  // world = pixels
  far.move_to(0, 0);
  far.line_to_world(1e12, 2e12);
  pixel_set expected;
  for (int y = 0; y < 20; ++y) expected.insert({(y + 1) / 2, y});  // x = y/2, halves upwards
  EXPECT_EQ(drawn(far), expected);
}

TEST(CanvasRectangle, OutlineAndFillIncludeBothCorners) {
  for (bool y_up : {false, true}) {
    canvas outline(20, 20), filled(20, 20);
    for (canvas* c : {&outline, &filled}) {
      c->set_color(white);
      ASSERT_EQ(c->set_world_window(y_up, 0, 0, 19, 19), 1);
    }
    // Corners given top-right first: the order does not matter.
    outline.rectangle_world(2, 8, 10, 3, 4);
    filled.rectangle_world(3, 3, 4, 8, 10);
    int top = y_up ? 19 - 10 : 4, bottom = y_up ? 19 - 4 : 10;
    pixel_set edge, area;
    for (int x = 3; x <= 8; ++x)
      for (int y = top; y <= bottom; ++y) {
        area.insert({x, y});
        if (x == 3 || x == 8 || y == top || y == bottom) edge.insert({x, y});
      }
    EXPECT_EQ(drawn(outline), edge) << "y_up " << y_up;
    EXPECT_EQ(edge.size(), 22u);
    EXPECT_EQ(drawn(filled), area) << "y_up " << y_up;
    EXPECT_EQ(area.size(), 42u);
    EXPECT_TRUE(edge.count({3, top}) && edge.count({8, bottom}));
  }
  canvas other(20, 20);
  other.set_color(white);
  other.rectangle_world(1, 2, 2, 9, 9);  // not a mode that draws
  EXPECT_TRUE(drawn(other).empty());
}

TEST(CanvasWorld, MapsOntoTheViewportPixelsRoundedToTheNearest) {
  struct map_case {
    bool y_up;
    double wx, wy;
    int px, py;
  };
  // World [0, 4] x [0, 4] onto 11 x 11 pixels: 2.5 pixels per unit.
  const std::vector<map_case> cases = {
      {true, 0, 4, 0, 0},      // top-left corner with y up
      {true, 4, 0, 10, 10},    // bottom-right corner
      {true, 1, 1, 3, 8},      // 2.5 -> 3 and 7.5 -> 8: halves upwards
      {true, 0.3, 3.9, 1, 0},  // 0.75 -> 1, 0.25 -> 0
      {true, 0.19, 2, 0, 5},   // 0.475 -> 0
      {true, -1, 5, -2, -2},   // outside: -2.5 -> -2
      {false, 1, 1, 3, 3},     // y down: row 2.5 -> 3
      {false, 4, 4, 10, 10},
  };
  for (const map_case& c : cases) {
    canvas pic(20, 20);
    pic.set_viewport(2, 3, 12, 13);  // 11 x 11 pixels at (2, 3)
    ASSERT_EQ(pic.set_world_window(c.y_up, 0, 0, 4, 4), 1);
    plot::pixel_position p = pic.world_to_pixel(c.wx, c.wy);
    EXPECT_EQ(p.x, c.px) << "world " << c.wx << ", " << c.wy << " y_up " << c.y_up;
    EXPECT_EQ(p.y, c.py) << "world " << c.wx << ", " << c.wy << " y_up " << c.y_up;
  }

  // Drawing at a world point lands at the viewport origin plus its pixel.
  canvas pic(20, 20);
  pic.set_color(white);
  pic.set_viewport(2, 3, 12, 13);
  pic.set_world_window(true, 0, 0, 4, 4);
  pic.move_to_world(0, 4);
  pic.line_to_world(0, 4);
  pic.move_to_world(4, 0);
  pic.line_to_world(4, 0);
  EXPECT_EQ(drawn(pic), (pixel_set{{2, 3}, {12, 13}}));
  EXPECT_EQ(pic.current_position().x, 10);
  EXPECT_EQ(pic.current_position().y, 10);
}

TEST(CanvasWorld, DegenerateWindowReturnsZeroAndKeepsTheMap) {
  canvas pic(11, 11);
  ASSERT_EQ(pic.set_world_window(true, 0, 0, 4, 4), 1);
  const double inf = INFINITY;
  const double degenerate[][4] = {
      {1, 0, 1, 5}, {0, 2, 5, 2}, {3, 3, 3, 3}, {NAN, 0, 1, 1}, {0, 0, inf, 1}, {-1e308, 0, 1e308, 1},
  };
  for (const auto& d : degenerate) {
    EXPECT_EQ(pic.set_world_window(false, d[0], d[1], d[2], d[3]), 0) << d[0] << " " << d[1] << " " << d[2];
    plot::pixel_position p = pic.world_to_pixel(1, 1);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 8);  // still y up
  }
}

TEST(CanvasPixels, ClearFillsTheWholePictureAndTextBlendsInsideTheViewport) {
  canvas pic(10, 10);
  pic.set_viewport(2, 2, 4, 4);
  pic.set_background(plot::rgb(10, 20, 30));
  pic.clear();
  EXPECT_EQ(pic.pixel(0, 0), plot::rgb(10, 20, 30));
  EXPECT_EQ(pic.pixel(9, 9), plot::rgb(10, 20, 30));

  pic.set_background(black);
  pic.clear();
  pic.blend(0, 0, white, 255);   // absolute (2, 2)
  pic.blend(1, 0, white, 0);     // nothing
  pic.blend(2, 0, white, 102);   // 40 %
  pic.blend(3, 0, white, 255);   // outside the viewport
  pic.blend(-1, 0, white, 255);  // outside
  EXPECT_EQ(pic.pixel(2, 2), white);
  EXPECT_EQ(pic.pixel(3, 2), black);
  EXPECT_EQ(pic.pixel(4, 2), plot::rgb(102, 102, 102));
  EXPECT_EQ(pic.pixel(5, 2), black);
  EXPECT_EQ(pic.pixel(1, 2), black);
}

// The line rule written out one pixel at a time, a division each: the
// nearest row (or column) to the exact line at every column (or row) of
// the major axis, halves upwards, both ends included. The canvas walks
// runs without divisions and skips what lies outside; both must paint the
// same pixels.
struct reference_picture {
  int width, height;
  int clip_x1, clip_y1, clip_x2, clip_y2;
  std::vector<std::uint32_t> pixels;

  static __int128 floor_div(__int128 a, __int128 b) {
    __int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
  }
  static long long minor_at(long long s, long long d_minor, long long d_major) {
    return static_cast<long long>(
        floor_div(static_cast<__int128>(2) * s * d_minor + d_major, static_cast<__int128>(2) * d_major));
  }
  void plot(long long x, long long y, std::uint32_t color) {
    if (x < clip_x1 || x > clip_x2 || y < clip_y1 || y > clip_y2) return;
    pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = color;
  }
  void line(long long x0, long long y0, long long x1, long long y1, std::uint32_t color) {
    long long dx = x1 - x0, dy = y1 - y0;
    if (std::llabs(dx) >= std::llabs(dy)) {
      if (dx < 0) std::swap(x0, x1), std::swap(y0, y1), dx = -dx, dy = -dy;
      if (dx == 0) return plot(x0, y0, color);
      for (long long x = std::max<long long>(x0, clip_x1); x <= std::min<long long>(x1, clip_x2); ++x)
        plot(x, y0 + minor_at(x - x0, dy, dx), color);
    } else {
      if (dy < 0) std::swap(x0, x1), std::swap(y0, y1), dx = -dx, dy = -dy;
      for (long long y = std::max<long long>(y0, clip_y1); y <= std::min<long long>(y1, clip_y2); ++y)
        plot(x0 + minor_at(y - y0, dx, dy), y, color);
    }
  }
};

TEST(CanvasLine, RunsPaintWhatThePixelRuleGivesOnRandomSegments) {
  // 64 x 48 pixels, the viewport (7, 5)-(50, 40) inside it; a second round
  // with a viewport reaching past the picture.
  struct viewport_case {
    int x1, y1, x2, y2;
  };
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  // Coordinates from the viewport's neighbourhood, far away, and the extremes.
  auto coordinate = [&]() -> int {
    switch (next() % 8) {
      case 0:
        return static_cast<int>(next() % 2000001) - 1000000;
      case 1:
        return next() % 2 ? INT_MAX : INT_MIN;
      case 2:
        return static_cast<int>(next() % 401) - 200;
      default:
        return static_cast<int>(next() % 81) - 15;
    }
  };
  const std::uint32_t colors[] = {white, plot::rgb(255, 0, 0), plot::rgb(0, 0, 255)};
  for (const viewport_case& v : {viewport_case{7, 5, 50, 40}, viewport_case{-10, 20, 70, 60}}) {
    canvas pic(64, 48);
    pic.set_viewport(v.x1, v.y1, v.x2, v.y2);
    reference_picture ref{64,
                          48,
                          std::max(v.x1, 0),
                          std::max(v.y1, 0),
                          std::min(v.x2, 63),
                          std::min(v.y2, 47),
                          std::vector<std::uint32_t>(64 * 48, black)};
    std::uint32_t color = white;
    pic.set_color(color);
    for (int i = 0; i < 20000; ++i) {
      // Mostly chains of short segments in one colour, as a plotted series
      // makes them, now and then a jump, another colour or a filled area.
      int x0 = pic.current_position().x, y0 = pic.current_position().y;
      int x1, y1;
      if (next() % 4 == 0) {
        x0 = coordinate(), y0 = coordinate();
        pic.move_to(x0, y0);
      }
      if (next() % 3 == 0) {
        x1 = coordinate(), y1 = coordinate();
      } else if (next() % 8 == 0) {
        // A diagonal, as a cross has them, from near or far.
        const long long dx = next() % 2 ? static_cast<long long>(next() % 41) - 20 : coordinate();
        x1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(x0) + dx, INT_MIN, INT_MAX));
        y1 = static_cast<int>(std::clamp<long long>(
            static_cast<long long>(y0) + (next() % 2 ? 1 : -1) * (static_cast<long long>(x1) - x0), INT_MIN,
            INT_MAX));
      } else {
        x1 = static_cast<int>(
            std::clamp<long long>(static_cast<long long>(x0) + next() % 5 - 2, INT_MIN, INT_MAX));
        y1 = static_cast<int>(
            std::clamp<long long>(static_cast<long long>(y0) + next() % 61 - 30, INT_MIN, INT_MAX));
      }
      if (next() % 50 == 0) {
        color = colors[next() % 3];
        pic.set_color(color);
      }
      if (next() % 500 == 0) {
        int fx = static_cast<int>(next() % 40), fy = static_cast<int>(next() % 30);
        pic.rectangle_world(3, fx, fy, fx + 5, fy + 4);
        for (long long y = fy; y <= fy + 4; ++y)
          for (long long x = fx; x <= fx + 5; ++x) ref.plot(x + v.x1, y + v.y1, color);
      }
      pic.line_to(x1, y1);
      ref.line(static_cast<long long>(x0) + v.x1, static_cast<long long>(y0) + v.y1,
               static_cast<long long>(x1) + v.x1, static_cast<long long>(y1) + v.y1, color);
      if (pic.pixels() != ref.pixels) {
        ADD_FAILURE() << "segment " << i << ": (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                      << ") in viewport (" << v.x1 << ", " << v.y1 << ")";
        return;
      }
    }
  }
}

}  // namespace

namespace {

// A series drawn in one pass paints what its segments drawn one by one
// paint, and leaves the same position: dense runs in one column, jumps,
// points far outside, infinities and NaNs, inside viewports that lie
// within the picture or reach past it, with the map y up or down.
TEST(CanvasPolyline, PaintsWhatItsSegmentsPaintOneByOne) {
  std::uint64_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  auto uniform = [&] { return static_cast<double>(next()) / 4294967296.0; };
  const double specials[] = {1e300, -1e300, 1e12, -3e9, INFINITY, -INFINITY, NAN};
  struct viewport_case {
    int x1, y1, x2, y2;
    bool y_up;
  };
  for (const viewport_case& v : {viewport_case{0, 0, 79, 59, true}, viewport_case{6, 4, 70, 50, false},
                                 viewport_case{-12, 30, 95, 70, true}}) {
    for (int round = 0; round < 40; ++round) {
      const int n = 1 + static_cast<int>(next() % 3000);
      std::vector<double> x(n), y(n);
      double wx = 0, wy = 0.5;
      for (int i = 0; i < n; ++i) {
        // Mostly a dense noisy series (many points per column), now and
        // then a jump or a value far outside or not finite.
        wx += round % 2 ? uniform() * 0.002 : 1.0 / 40;
        wy = next() % 10 == 0 ? uniform() * 1.4 - 0.2 : std::clamp(wy + uniform() * 0.2 - 0.1, 0.0, 1.0);
        x[i] = wx;
        y[i] = wy;
        if (next() % 200 == 0) (next() % 2 ? x[i] : y[i]) = specials[next() % 7];
      }
      canvas one(80, 60), each(80, 60);
      for (canvas* c : {&one, &each}) {
        c->set_viewport(v.x1, v.y1, v.x2, v.y2);
        c->set_world_window(v.y_up, 0, 0, std::max(wx, 1e-3), 1);
        c->set_color(white);
        c->move_to(3, 3);
        c->line_to(20, 9);  // a line in the column memory of the same colour
      }
      one.polyline_world(n, x.data(), y.data());
      for (int i = 1; i < n; ++i) {
        each.move_to_world(x[i - 1], y[i - 1]);
        each.line_to_world(x[i], y[i]);
      }
      ASSERT_EQ(one.pixels(), each.pixels()) << "viewport (" << v.x1 << ", " << v.y1 << "), round " << round;
      ASSERT_EQ(one.current_position().x, each.current_position().x);
      ASSERT_EQ(one.current_position().y, each.current_position().y);
    }
  }
}

}  // namespace

namespace {

// The map rounds to the nearest pixel with halves upwards, computed as
// (w - w1) (n - 1) / (w2 - w1): points a few units in the last place either
// side of every half pixel, for world windows of awkward ranges, y up and
// down, land where that quotient puts them.
TEST(CanvasWorld, PointsAtHalfPixelsRoundByTheQuotient) {
  struct window_case {
    double w1, w2;
    int pixels;
  };
  const window_case cases[] = {{0, 3, 11},
                               {-0.7, 0.2, 1024},
                               {1e-3, 2e-3, 768},
                               {-7e5, 3e5, 1001},
                               {0.1, 0.30000000000000004, 97},
                               {1e300, 1.5e300, 640}};
  for (const window_case& c : cases) {
    for (bool y_up : {false, true}) {
      canvas pic(c.pixels, c.pixels);
      ASSERT_EQ(pic.set_world_window(y_up, c.w1, c.w1, c.w2, c.w2), 1);
      for (int k = -2; k < c.pixels + 2; ++k) {
        // The world point of the half pixel k + 1/2, and its neighbours.
        double w = c.w1 + (k + 0.5) * (c.w2 - c.w1) / (c.pixels - 1);
        if (y_up) w = c.w2 - (k + 0.5) * (c.w2 - c.w1) / (c.pixels - 1);
        for (int i = 0; i < 6; ++i) w = std::nextafter(w, -INFINITY);
        for (int i = 0; i < 13; ++i, w = std::nextafter(w, INFINITY)) {
          const double q = y_up ? (c.w2 - w) * (c.pixels - 1) / (c.w2 - c.w1)
                                : (w - c.w1) * (c.pixels - 1) / (c.w2 - c.w1);
          const int expected = static_cast<int>(std::floor(q + 0.5));
          const plot::pixel_position p = pic.world_to_pixel(w, w);
          ASSERT_EQ(y_up ? p.y : p.x, expected) << c.w1 << " to " << c.w2 << ", w = " << w;
        }
      }
    }
  }
}

}  // namespace
