// An in-memory picture of 32-bit pixels and the drawing state of the window
// operations: viewport and clipping, the world-to-pixel map, the current
// position and the two colours. It only draws into memory; presenting the
// pixels (a window, a PNG file) is done elsewhere.
//
// Pixel coordinates given to the drawing routines are relative to the
// viewport origin, with x to the right and y downwards. A pixel holds a
// colour packed as the window operations pack it: red in the low byte,
// green in the middle byte, blue in the next one; the top byte is 0.
#pragma once

#include <cstdint>
#include <vector>

namespace plot {

struct pixel_position {
  int x = 0;
  int y = 0;
};

class canvas {
 public:
  canvas() = default;
  canvas(int width, int height, std::uint32_t fill = 0);

  // Gives the picture a new size filled with the background colour; the
  // viewport becomes the whole picture and the world map the identity map.
  void resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Pixel at absolute picture coordinates (0 <= x < width, 0 <= y < height).
  std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  // Fills the whole picture (not only the viewport) with the background colour.
  void clear();

  // The viewport is the rectangle with corners (x1, y1) and (x2, y2) in
  // absolute pixels, both included; its origin is (min x, min y) and all
  // drawing is clipped to it (and to the picture). A world window in force
  // is mapped onto the new viewport.
  void set_viewport(int x1, int y1, int x2, int y2);

  // Maps the world rectangle linearly onto viewport columns 0..w-1 and rows
  // 0..h-1, rounding to the nearest pixel: wx1 to column 0 and wx2 to
  // column w-1; with y_up wy2 goes to row 0 and wy1 to row h-1, otherwise
  // wy1 to row 0. Returns 1; returns 0 and keeps the previous map when the
  // rectangle is degenerate (wx1 = wx2 or wy1 = wy2) or not finite.
  int set_world_window(bool y_up, double wx1, double wy1, double wx2, double wy2);

  // World point to viewport pixels, rounded to the nearest pixel (halves
  // upwards); far-away and non-finite points are held to a large bound.
  pixel_position world_to_pixel(double wx, double wy) const;

  std::uint32_t set_background(std::uint32_t color);
  std::uint32_t background() const { return background_; }
  std::uint32_t set_color(std::uint32_t color);
  std::uint32_t color() const { return color_; }

  void move_to(int x, int y) { position_ = {x, y}; }
  // A 1-pixel line from the current position to (x, y), both end pixels
  // included, in the drawing colour; (x, y) becomes current.
  void line_to(int x, int y);
  void move_to_world(double wx, double wy);
  void line_to_world(double wx, double wy);
  pixel_position current_position() const { return position_; }
  // The connected series (x[i], y[i]), i = 0..n-1: the same pixels, current
  // position and drawing state as move_to_world (x[i-1], y[i-1]) followed
  // by line_to_world (x[i], y[i]) for every i >= 1, at a fraction of the
  // cost for a dense series. Nothing is drawn for n < 2.
  void polyline_world(int n, const double* x, const double* y);

  // Mode 2: the outline of the rectangle with the two world corners, with
  // a 1-pixel pen; mode 3: the rectangle filled. Both corner pixels belong
  // to it. Other modes draw nothing. The current position is unchanged.
  void rectangle_world(int mode, double wx1, double wy1, double wx2, double wy2);

  // Mixes color into the viewport pixel (x, y) with weight coverage/255
  // (255 replaces the pixel); pixels outside the clip rectangle are left.
  void blend(int x, int y, std::uint32_t color, int coverage);

 private:
  // Runs of pixels in the drawing colour, absolute and inside the clip
  // rectangle: a row from xa to xb, a column from ya to yb.
  void paint_row(long long y, long long xa, long long xb);
  void paint_column(long long x, long long ya, long long yb);
  void draw_line(long long x0, long long y0, long long x1, long long y1);
  // World point to viewport pixels, unrounded.
  void world_to_real(double wx, double wy, double& px, double& py) const;
  // world_to_pixel of count points, into px and py.
  void world_to_pixels(int count, const double* wx, const double* wy, int* px, int* py) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;

  // Viewport origin and size, and the clip rectangle (the viewport within
  // the picture), absolute and inclusive.
  int origin_x_ = 0, origin_y_ = 0;
  int viewport_width_ = 0, viewport_height_ = 0;
  int clip_x1_ = 0, clip_y1_ = 0, clip_x2_ = -1, clip_y2_ = -1;

  // The world window; without one, world coordinates are viewport pixels.
  bool has_world_ = false;
  bool y_up_ = false;
  double wx1_ = 0, wy1_ = 0, wx2_ = 1, wy2_ = 1;

  // Per picture column, the rows that the last column run painted there
  // and its colour; valid while epoch equals epoch_, which every other
  // change of pixels advances.
  struct column_run {
    std::uint64_t epoch = 0;
    std::uint32_t color = 0;
    long long top = 0, bottom = -1;
  };
  std::vector<column_run> columns_;
  std::uint64_t epoch_ = 1;

  // The last world point mapped by move_to_world or line_to_world, and its
  // pixel; forgotten when the map or the viewport changes.
  struct mapped_point {
    bool valid = false;
    double wx = 0, wy = 0;
    pixel_position pixel;
  };
  mapped_point mapped_;

  pixel_position position_;
  std::uint32_t background_ = 0;
  std::uint32_t color_ = 0xFFFFFF;
};

}  // namespace plot
