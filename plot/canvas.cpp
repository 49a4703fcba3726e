// Drawing into memory: exact 1-pixel lines by the midpoint rule of
// Bresenham (1965), walked as runs of equal minor coordinate (run-slice
// form) whose ends follow by integer recurrence, so a line is clipped
// without walking its invisible part and no pixel costs a division; outline
// and filled rectangles; a linear world-to-pixel map. Cost: one step per
// visible run of a line plus its pixels, and a column already painted in
// the same colour by the previous line through it is not painted again.
#include "plot/canvas.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace plot {

namespace {

// Pixel coordinates from the world map are held within +-far_pixel, which
// keeps every later sum and product of coordinates exact.
constexpr double far_pixel = 1 << 29;

int round_pixel(double v) {
  if (std::isnan(v)) return -static_cast<int>(far_pixel);
  v = std::clamp(v, -far_pixel, far_pixel) + 0.5;
  // floor, without a library call: truncation toward zero, one less for
  // a negative value with a fraction.
  int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}

// floor(a / b) for b > 0, in 64 bits when the operands fit.
__int128 floor_div(__int128 a, __int128 b) {
  if (a == static_cast<long long>(a) && b == static_cast<long long>(b)) {
    long long n = static_cast<long long>(a), m = static_cast<long long>(b);
    long long q = n / m;
    if (n % m != 0 && n < 0) --q;
    return q;
  }
  __int128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// The steps of a line along its major axis. A line that advances by d
// (|d| <= D) on its minor axis over D > 0 steps is at minor offset
//   v(s) = floor((2 s d + D) / (2 D))
// at step s: the nearest pixel to the exact line, halves upwards. v moves
// by at most one per step, so the steps fall into runs of equal v. The end
// of each run follows from the previous one by an exact integer recurrence
// (a quotient and remainder carried along), so no pixel and no run costs a
// division; only the start does.
class line_runs {
 public:
  // The run holding step s.
  line_runs(long long d, long long D, long long s) : d_(d), D_(D) {
    if (s != 0)
      v_ = static_cast<long long>(
          floor_div(2 * static_cast<__int128>(s) * d + D, 2 * static_cast<__int128>(D)));
    if (v_ == d_) return;
    // The last step of the run at offset v is floor(a / (2 |d|)) with
    // a = 2 D (v + 1) - D - 1 when v grows (d > 0) and a = D - 2 D v when it
    // falls; each later run adds 2 D to a.
    den_ = 2 * (d > 0 ? d : -d);
    __int128 a =
        d > 0 ? 2 * static_cast<__int128>(D) * (v_ + 1) - D - 1 : D - 2 * static_cast<__int128>(D) * v_;
    end_ = static_cast<long long>(floor_div(a, den_));
    rem_ = static_cast<long long>(a - static_cast<__int128>(end_) * den_);
  }
  long long offset() const { return v_; }
  // The last step of the current run; the run at the line's far end (at
  // offset d, the only run when d = 0) reaches past every step.
  long long end() const { return end_; }
  void next() {
    v_ += d_ > 0 ? 1 : -1;
    if (v_ == d_) {
      end_ = LLONG_MAX;
      return;
    }
    if (step_q_ < 0) {  // a third run: the step of the recurrence is needed now
      step_q_ = 2 * D_ / den_;
      step_r_ = 2 * D_ % den_;
    }
    end_ += step_q_;
    rem_ += step_r_;
    if (rem_ >= den_) {
      rem_ -= den_;
      ++end_;
    }
  }

 private:
  long long d_, D_;
  long long v_ = 0;
  long long end_ = LLONG_MAX, rem_ = 0, den_ = 1, step_q_ = -1, step_r_ = 0;
};

}  // namespace

canvas::canvas(int width, int height, std::uint32_t fill) : background_(fill) { resize(width, height); }

void canvas::resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * height_, background_);
  columns_.assign(static_cast<std::size_t>(width_), {});
  ++epoch_;
  has_world_ = false;
  set_viewport(0, 0, width_ - 1, height_ - 1);
}

void canvas::clear() {
  ++epoch_;
  std::fill(pixels_.begin(), pixels_.end(), background_);
}

void canvas::set_viewport(int x1, int y1, int x2, int y2) {
  origin_x_ = std::min(x1, x2);
  origin_y_ = std::min(y1, y2);
  viewport_width_ = std::max(x1, x2) - origin_x_ + 1;
  viewport_height_ = std::max(y1, y2) - origin_y_ + 1;
  clip_x1_ = std::max(origin_x_, 0);
  clip_y1_ = std::max(origin_y_, 0);
  clip_x2_ = std::min(std::max(x1, x2), width_ - 1);
  clip_y2_ = std::min(std::max(y1, y2), height_ - 1);
  mapped_.valid = false;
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
  mapped_.valid = false;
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

void canvas::paint_row(long long y, long long xa, long long xb) {
  ++epoch_;
  std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
  std::fill(row + xa, row + xb + 1, color_);
}

// Many short steep lines in one colour (a long noisy series) fall on the
// same columns again and again: each column remembers the rows its last
// run painted, and a run that touches them paints only the rows beyond.
// The memory holds while no other drawing happens (epoch).
void canvas::paint_column(long long x, long long ya, long long yb) {
  column_run& done = columns_[static_cast<std::size_t>(x)];
  std::uint32_t* column = pixels_.data() + static_cast<std::size_t>(x);
  const std::size_t stride = static_cast<std::size_t>(width_);
  auto paint = [&](long long from, long long to) {
    for (long long y = from; y <= to; ++y) column[static_cast<std::size_t>(y) * stride] = color_;
  };
  if (done.epoch == epoch_ && done.color == color_ && ya <= done.bottom + 1 && yb >= done.top - 1) {
    paint(ya, std::min<long long>(yb, done.top - 1));
    paint(std::max<long long>(ya, done.bottom + 1), yb);
    done.top = std::min<long long>(done.top, ya);
    done.bottom = std::max<long long>(done.bottom, yb);
    return;
  }
  paint(ya, yb);
  done = {epoch_, color_, ya, yb};
}

// Absolute coordinates. The line is walked along its major axis from the
// end with the smaller coordinate there, so both directions give the same
// pixels, one run of equal minor coordinate at a time; only the runs
// inside the clip rectangle are visited.
void canvas::draw_line(long long x0, long long y0, long long x1, long long y1) {
  if (std::max(x0, x1) < clip_x1_ || std::min(x0, x1) > clip_x2_ || std::max(y0, y1) < clip_y1_ ||
      std::min(y0, y1) > clip_y2_)
    return;
  if (x0 == x1) {
    // Vertical, the most common line of a dense series: one column run.
    paint_column(x0, std::max<long long>(std::min(y0, y1), clip_y1_),
                 std::min<long long>(std::max(y0, y1), clip_y2_));
    return;
  }
  if (std::llabs(x1 - x0) == std::llabs(y1 - y0)) {
    // A diagonal, as the crosses of a marked series are: the nearest row
    // to the exact line is the line itself, one pixel per column.
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const long long step = y1 > y0 ? 1 : -1;
    // Columns inside the clip rectangle, and those whose row is inside it.
    long long first = std::max<long long>(0, clip_x1_ - x0),
              last = std::min<long long>(x1 - x0, clip_x2_ - x0);
    const long long row_first = step > 0 ? clip_y1_ - y0 : y0 - clip_y2_;
    const long long row_last = step > 0 ? clip_y2_ - y0 : y0 - clip_y1_;
    first = std::max(first, row_first);
    last = std::min(last, row_last);
    if (first > last) return;
    ++epoch_;
    for (long long s = first; s <= last; ++s)
      pixels_[static_cast<std::size_t>(y0 + step * s) * width_ + static_cast<std::size_t>(x0 + s)] = color_;
    return;
  }
  const bool x_major = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
  if (x_major ? x1 < x0 : y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const long long major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
  const long long D = x_major ? x1 - x0 : y1 - y0, d = x_major ? y1 - y0 : x1 - x0;
  const long long first = std::max<long long>(major0, x_major ? clip_x1_ : clip_y1_) - major0;
  const long long last = std::min<long long>(major0 + D, x_major ? clip_x2_ : clip_y2_) - major0;
  const long long low = (x_major ? clip_y1_ : clip_x1_) - minor0,
                  high = (x_major ? clip_y2_ : clip_x2_) - minor0;
  line_runs run(d, D, first);
  for (long long s = first; s <= last;) {
    const long long e = std::min(run.end(), last), v = run.offset();
    if (v >= low && v <= high) {
      if (x_major)
        paint_row(minor0 + v, major0 + s, major0 + e);
      else
        paint_column(minor0 + v, major0 + s, major0 + e);
    } else if (d > 0 ? v > high : v < low) {
      break;  // the line has left the clip rectangle for good
    }
    s = e + 1;
    if (s <= last) run.next();
  }
}

void canvas::line_to(int x, int y) {
  draw_line(static_cast<long long>(position_.x) + origin_x_, static_cast<long long>(position_.y) + origin_y_,
            static_cast<long long>(x) + origin_x_, static_cast<long long>(y) + origin_y_);
  position_ = {x, y};
}

// A series drawn segment by segment moves to each point where the previous
// segment ended: that point's pixel is remembered rather than mapped again.
void canvas::move_to_world(double wx, double wy) {
  if (mapped_.valid && std::bit_cast<std::uint64_t>(wx) == std::bit_cast<std::uint64_t>(mapped_.wx) &&
      std::bit_cast<std::uint64_t>(wy) == std::bit_cast<std::uint64_t>(mapped_.wy)) {
    position_ = mapped_.pixel;
    return;
  }
  position_ = world_to_pixel(wx, wy);
  mapped_ = {true, wx, wy, position_};
}

void canvas::line_to_world(double wx, double wy) {
  double px, py;
  world_to_real(wx, wy, px, py);
  pixel_position end = {round_pixel(px), round_pixel(py)};
  mapped_ = {true, wx, wy, end};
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

void canvas::world_to_pixels(int count, const double* wx, const double* wy, int* px, int* py) const {
  if (!has_world_) {
    for (int i = 0; i < count; ++i) {
      px[i] = round_pixel(wx[i]);
      py[i] = round_pixel(wy[i]);
    }
    return;
  }
  // The terms of world_to_real, taken out of the loop. With y up the row is
  // (wy2 - wy) (h - 1) / (wy2 - wy1), which is (wy - wy2) (-(h - 1)) /
  // (wy2 - wy1) to the last bit: rounding is symmetric in the sign.
  const double x_origin = wx1_, x_scale = viewport_width_ - 1, x_range = wx2_ - wx1_;
  const double y_origin = y_up_ ? wy2_ : wy1_, y_range = wy2_ - wy1_;
  const double y_scale = y_up_ ? -static_cast<double>(viewport_height_ - 1) : viewport_height_ - 1;
  for (int i = 0; i < count; ++i) {
    px[i] = round_pixel((wx[i] - x_origin) * x_scale / x_range);
    py[i] = round_pixel((wy[i] - y_origin) * y_scale / y_range);
  }
}

// One colour throughout, so the order in which the pixels of the segments
// are painted does not matter. Consecutive points in one pixel column make
// a chain of vertical segments that covers, as a union, the rows from the
// lowest to the highest of them: each chain is painted as one column run.
// Any other segment is one line; a segment whose end lies far away or is
// not finite goes through line_to_world, which cuts or skips it. The points
// are mapped a block at a time, apart from the walk along them.
void canvas::polyline_world(int n, const double* x, const double* y) {
  if (n < 2) return;
  constexpr int block = 512;
  // A pixel within this bound comes from a finite point inside the square
  // where line_to_world draws the segment as it is.
  constexpr int near_bound = static_cast<int>(far_pixel);
  int px[block], py[block];
  world_to_pixels(1, x, y, px, py);
  long long x0 = static_cast<long long>(px[0]) + origin_x_;
  long long y0 = static_cast<long long>(py[0]) + origin_y_;
  // The chain of vertical segments in column x0 so far, absolute rows.
  bool chain = false;
  long long top = 0, bottom = 0;
  auto flush = [&] {
    if (!chain) return;
    chain = false;
    if (x0 < clip_x1_ || x0 > clip_x2_ || bottom < clip_y1_ || top > clip_y2_) return;
    paint_column(x0, std::max<long long>(top, clip_y1_), std::min<long long>(bottom, clip_y2_));
  };
  for (int first = 1; first < n; first += block) {
    const int count = std::min(block, n - first);
    world_to_pixels(count, x + first, y + first, px, py);
    for (int k = 0; k < count; ++k) {
      const long long x1 = static_cast<long long>(px[k]) + origin_x_;
      const long long y1 = static_cast<long long>(py[k]) + origin_y_;
      if (std::abs(px[k]) >= near_bound || std::abs(py[k]) >= near_bound) {
        flush();
        position_ = {static_cast<int>(x0 - origin_x_), static_cast<int>(y0 - origin_y_)};
        line_to_world(x[first + k], y[first + k]);
      } else if (x1 == x0) {
        if (!chain) {
          chain = true;
          top = bottom = y0;
        }
        top = std::min(top, y1);
        bottom = std::max(bottom, y1);
      } else {
        flush();
        draw_line(x0, y0, x1, y1);
      }
      x0 = x1;
      y0 = y1;
    }
  }
  flush();
  position_ = {static_cast<int>(x0 - origin_x_), static_cast<int>(y0 - origin_y_)};
  mapped_ = {true, x[n - 1], y[n - 1], position_};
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
  xa = std::max<long long>(xa, clip_x1_);
  xb = std::min<long long>(xb, clip_x2_);
  if (xa > xb) return;
  for (long long y = std::max<long long>(ya, clip_y1_); y <= std::min<long long>(yb, clip_y2_); ++y)
    paint_row(y, xa, xb);
}

void canvas::blend(int x, int y, std::uint32_t color, int coverage) {
  long long ax = static_cast<long long>(x) + origin_x_, ay = static_cast<long long>(y) + origin_y_;
  if (coverage <= 0 || ax < clip_x1_ || ax > clip_x2_ || ay < clip_y1_ || ay > clip_y2_) return;
  ++epoch_;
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
