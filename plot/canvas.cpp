// Drawing into memory: exact 1-pixel lines by the midpoint rule of
// Bresenham (1965), evaluated in closed form per column (or row) so that a
// line is clipped without walking its invisible part; outline and filled
// rectangles; a linear world-to-pixel map. Cost: one step per visible pixel
// of the major axis of a line.
#include "plot/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plot {

namespace {

// Pixel coordinates from the world map are held within +-far_pixel, which
// keeps every later sum and product of coordinates exact.
constexpr double far_pixel = 1 << 29;

int round_pixel(double v) {
  if (std::isnan(v)) return -static_cast<int>(far_pixel);
  v = std::clamp(v, -far_pixel, far_pixel);
  return static_cast<int>(std::floor(v + 0.5));
}

// floor(a / b) for b > 0.
__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// The minor coordinate at step s of a line that advances by d_minor over
// d_major > 0 steps: the nearest pixel to the exact line, halves upwards.
long long minor_at(long long s, long long d_minor, long long d_major) {
  __int128 num = static_cast<__int128>(2) * s * d_minor + d_major;
  return static_cast<long long>(floor_div(num, static_cast<__int128>(2) * d_major));
}

}  // namespace

canvas::canvas(int width, int height, std::uint32_t fill) : background_(fill) { resize(width, height); }

void canvas::resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * height_, background_);
  has_world_ = false;
  set_viewport(0, 0, width_ - 1, height_ - 1);
}

void canvas::clear() { std::fill(pixels_.begin(), pixels_.end(), background_); }

void canvas::set_viewport(int x1, int y1, int x2, int y2) {
  origin_x_ = std::min(x1, x2);
  origin_y_ = std::min(y1, y2);
  viewport_width_ = std::max(x1, x2) - origin_x_ + 1;
  viewport_height_ = std::max(y1, y2) - origin_y_ + 1;
  clip_x1_ = std::max(origin_x_, 0);
  clip_y1_ = std::max(origin_y_, 0);
  clip_x2_ = std::min(std::max(x1, x2), width_ - 1);
  clip_y2_ = std::min(std::max(y1, y2), height_ - 1);
}

int canvas::set_world_window(bool y_up, double wx1, double wy1, double wx2, double wy2) {
  if (!std::isfinite(wx1) || !std::isfinite(wy1) || !std::isfinite(wx2) || !std::isfinite(wy2)) return 0;
  if (wx1 == wx2 || wy1 == wy2) return 0;
  if (!std::isfinite(wx2 - wx1) || !std::isfinite(wy2 - wy1)) return 0;
  has_world_ = true;
  y_up_ = y_up;
  wx1_ = wx1;
  wy1_ = wy1;
  wx2_ = wx2;
  wy2_ = wy2;
  return 1;
}

void canvas::world_to_real(double wx, double wy, double& px, double& py) const {
  if (!has_world_) {
    px = wx;
    py = wy;
    return;
  }
  px = (wx - wx1_) * (viewport_width_ - 1) / (wx2_ - wx1_);
  py = y_up_ ? (wy2_ - wy) * (viewport_height_ - 1) / (wy2_ - wy1_)
             : (wy - wy1_) * (viewport_height_ - 1) / (wy2_ - wy1_);
}

pixel_position canvas::world_to_pixel(double wx, double wy) const {
  double px, py;
  world_to_real(wx, wy, px, py);
  return {round_pixel(px), round_pixel(py)};
}

std::uint32_t canvas::set_background(std::uint32_t color) {
  std::uint32_t previous = background_;
  background_ = color;
  return previous;
}

std::uint32_t canvas::set_color(std::uint32_t color) {
  std::uint32_t previous = color_;
  color_ = color;
  return previous;
}

void canvas::plot_clipped(long long x, long long y) {
  if (x < clip_x1_ || x > clip_x2_ || y < clip_y1_ || y > clip_y2_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)] = color_;
}

// Absolute coordinates. The line is walked along its major axis from the
// end with the smaller coordinate there, so both directions give the same
// pixels; only the steps inside the clip rectangle are visited.
void canvas::draw_line(long long x0, long long y0, long long x1, long long y1) {
  long long dx = x1 - x0, dy = y1 - y0;
  if (std::llabs(dx) >= std::llabs(dy)) {
    if (dx < 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dx = -dx;
      dy = -dy;
    }
    if (dx == 0) {
      plot_clipped(x0, y0);
      return;
    }
    long long first = std::max<long long>(x0, clip_x1_), last = std::min<long long>(x1, clip_x2_);
    for (long long x = first; x <= last; ++x) plot_clipped(x, y0 + minor_at(x - x0, dy, dx));
  } else {
    if (dy < 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dx = -dx;
      dy = -dy;
    }
    long long first = std::max<long long>(y0, clip_y1_), last = std::min<long long>(y1, clip_y2_);
    for (long long y = first; y <= last; ++y) plot_clipped(x0 + minor_at(y - y0, dx, dy), y);
  }
}

void canvas::line_to(int x, int y) {
  draw_line(static_cast<long long>(position_.x) + origin_x_, static_cast<long long>(position_.y) + origin_y_,
            static_cast<long long>(x) + origin_x_, static_cast<long long>(y) + origin_y_);
  position_ = {x, y};
}

void canvas::move_to_world(double wx, double wy) { position_ = world_to_pixel(wx, wy); }

void canvas::line_to_world(double wx, double wy) {
  double px, py;
  world_to_real(wx, wy, px, py);
  pixel_position end = {round_pixel(px), round_pixel(py)};
  if (!std::isfinite(px) || !std::isfinite(py)) {
    position_ = end;
    return;
  }
  if (std::fabs(px) <= far_pixel && std::fabs(py) <= far_pixel) {
    line_to(end.x, end.y);
    return;
  }
  // The end lies far outside: cut the segment where it leaves the square
  // of half-side far_pixel, so that the visible part keeps its direction.
  double x0 = position_.x, y0 = position_.y;
  double t = 1;
  if (std::fabs(px) > far_pixel) t = std::min(t, (std::copysign(far_pixel, px) - x0) / (px - x0));
  if (std::fabs(py) > far_pixel) t = std::min(t, (std::copysign(far_pixel, py) - y0) / (py - y0));
  line_to(round_pixel(x0 + t * (px - x0)), round_pixel(y0 + t * (py - y0)));
  position_ = end;
}

void canvas::rectangle_world(int mode, double wx1, double wy1, double wx2, double wy2) {
  if (mode != 2 && mode != 3) return;
  pixel_position a = world_to_pixel(wx1, wy1), b = world_to_pixel(wx2, wy2);
  long long xa = static_cast<long long>(std::min(a.x, b.x)) + origin_x_;
  long long xb = static_cast<long long>(std::max(a.x, b.x)) + origin_x_;
  long long ya = static_cast<long long>(std::min(a.y, b.y)) + origin_y_;
  long long yb = static_cast<long long>(std::max(a.y, b.y)) + origin_y_;
  if (mode == 2) {
    draw_line(xa, ya, xb, ya);
    draw_line(xa, yb, xb, yb);
    draw_line(xa, ya, xa, yb);
    draw_line(xb, ya, xb, yb);
    return;
  }
  for (long long y = std::max<long long>(ya, clip_y1_); y <= std::min<long long>(yb, clip_y2_); ++y)
    for (long long x = std::max<long long>(xa, clip_x1_); x <= std::min<long long>(xb, clip_x2_); ++x)
      plot_clipped(x, y);
}

void canvas::blend(int x, int y, std::uint32_t color, int coverage) {
  long long ax = static_cast<long long>(x) + origin_x_, ay = static_cast<long long>(y) + origin_y_;
  if (coverage <= 0 || ax < clip_x1_ || ax > clip_x2_ || ay < clip_y1_ || ay > clip_y2_) return;
  std::uint32_t& dst = pixels_[static_cast<std::size_t>(ay) * width_ + static_cast<std::size_t>(ax)];
  if (coverage >= 255) {
    dst = color;
    return;
  }
  std::uint32_t mixed = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    std::uint32_t d = (dst >> shift) & 0xFF, s = (color >> shift) & 0xFF;
    std::uint32_t c = static_cast<std::uint32_t>(coverage);
    mixed |= ((d * (255 - c) + s * c + 127) / 255) << shift;
  }
  dst = mixed;
}

}  // namespace plot
