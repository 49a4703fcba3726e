// PLOT: one series as a connected line in a frame with tick marks, tick
// labels, a title and two captions; and the frame-and-axes procedure it
// shares with PLOT2. The axes span the data extremes; the world window adds
// margins proportional to the largest magnitudes. Cost: linear in N.
#include <cmath>

#include "console/console.hpp"
#include "plot/frame.hpp"
#include "plot/plot.hpp"
#include "plot/window.hpp"

namespace plot {

namespace detail {

namespace {

// A tick position as a pixel, truncated toward zero. Positions far outside
// the window (a degenerate world window leaves an unrelated map in force)
// are held to a large bound.
int truncate_pixel(double v) {
  constexpr double bound = 1 << 30;
  if (!(v > -bound)) return -static_cast<int>(bound);
  if (!(v < bound)) return static_cast<int>(bound);
  return static_cast<int>(v);
}

}  // namespace

// Four lanes, each following the rule over every fourth element from a[0]
// on, so that the comparisons do not wait on each other; the lanes are then
// combined by the same rule. Values that compare equal have the same bits,
// apart from the two zeros: a zero extreme is the first zero in order.
void scan(int n, const double* a, double& min, double& max, double& largest_magnitude) {
  constexpr int lanes = 4;
  double lo[lanes], hi[lanes], mag[lanes];
  for (int l = 0; l < lanes; ++l) {
    lo[l] = hi[l] = a[0];
    mag[l] = std::fabs(a[0]);
  }
  int i = 1;
  for (; i + lanes <= n; i += lanes) {
    for (int l = 0; l < lanes; ++l) {
      const double v = a[i + l];
      if (v < lo[l]) lo[l] = v;
      if (v > hi[l]) hi[l] = v;
      if (std::fabs(v) > mag[l]) mag[l] = std::fabs(v);
    }
  }
  for (; i < n; ++i) {
    if (a[i] < lo[0]) lo[0] = a[i];
    if (a[i] > hi[0]) hi[0] = a[i];
    if (std::fabs(a[i]) > mag[0]) mag[0] = std::fabs(a[i]);
  }
  min = lo[0];
  max = hi[0];
  largest_magnitude = mag[0];
  for (int l = 1; l < lanes; ++l) {
    if (lo[l] < min) min = lo[l];
    if (hi[l] > max) max = hi[l];
    if (mag[l] > largest_magnitude) largest_magnitude = mag[l];
  }
  auto first_zero = [&] {
    for (int k = 0;; ++k)
      if (a[k] == 0) return a[k];
  };
  if (min == 0) min = first_zero();
  if (max == 0) max = first_zero();
}

std::string tick_label(double value, int width) {
  if (width == 8) return console::edit_e(value, 8, 1) + " ";
  return console::edit_e(value, width, 1);
}

void frame_and_axes(const frame_constants& k, const extremes* e, std::string_view title,
                    std::string_view xlabel, std::string_view ylabel) {
  // Window set-up, with one retry when the record had to be adjusted.
  window_config config;
  config.title.fill(' ');
  std::string_view name = k.window_title;
  name.copy(config.title.data(), name.size());
  config.title[name.size()] = '\0';
  if (!set_window_config(config)) set_window_config(config);
  window_config in_force;
  int W = 0, H = 0;
  if (get_window_config(in_force)) {
    W = in_force.pixel_width;
    H = in_force.pixel_height;
  }
  clear_screen(0);

  int px0 = 0, py0 = 0, pw = 0, ph = 0;
  double xt[6] = {}, yt[6] = {};
  if (e) {
    set_viewport(0, 0, W - 1, H - 1);
    // Margins from the largest magnitudes, multiplied before dividing.
    double mx = e->xabs * k.x_margin_percent / 100;
    double my = e->yabs * k.y_margin_percent / 100;
    set_world_window(true, e->xmin - mx, e->ymin - my, e->xmax + mx, e->ymax + my);
    // The frame's top-left corner; the margins are symmetric, so the
    // frame's size follows from it.
    move_to_world(e->xmin, e->ymax);
    pixel_position corner = get_current_position();
    px0 = corner.x;
    py0 = corner.y;
    pw = W - 2 * px0;
    ph = H - 2 * py0;
    for (int i = 1; i <= 6; ++i) {
      xt[i - 1] = px0 + ((i - 1) * static_cast<long long>(pw)) / 5.0;
      yt[i - 1] = py0 + ((i - 1) * static_cast<long long>(ph)) / 5.0;
    }
  }

  set_background_rgb(rgb(255, 255, 255));
  clear_screen(0);
  set_color_rgb(rgb(0, 0, 0));
  if (e) rectangle_world(2, e->xmin, e->ymax, e->xmax, e->ymin);

  initialize_fonts();
  set_font("t'Arial'h12w8");
  move_to(W / 2 - 140, 20);
  draw_text(title);
  move_to(W / 2, H - 24);
  draw_text(xlabel);
  move_to(5, H / 2 + 5);
  draw_text(ylabel);

  initialize_fonts();
  set_font("t'Arial'h12w6");
  if (!e) return;

  // Tick marks at the four inner positions; the outer ones are the frame.
  const int L = k.tick_length;
  for (int i = 2; i <= 5; ++i) {
    int x = truncate_pixel(xt[i - 1]), y = truncate_pixel(yt[i - 1]);
    move_to(x, py0);
    line_to(x, py0 + L);
    move_to(x, py0 + ph - 1);
    line_to(x, py0 + ph - 1 - L);
    move_to(px0, y);
    line_to(px0 + L, y);
    move_to(px0 + pw - 1, y);
    line_to(px0 + pw - 1 - L, y);
  }

  // Labels at all six positions: x left to right, y top to bottom, the
  // first and last showing the exact extremes.
  for (int i = 1; i <= 6; ++i) {
    double xv = e->xmin + ((i - 1) * (e->xmax - e->xmin)) / 5;
    move_to(truncate_pixel(xt[i - 1] - 23), py0 + ph + 5);
    draw_text(tick_label(xv, k.label_width));
    double yv = e->ymax - ((i - 1) * (e->ymax - e->ymin)) / 5;
    move_to(px0 - k.y_label_offset, truncate_pixel(yt[i - 1] - 5));
    draw_text(tick_label(yv, k.label_width));
  }
}

}  // namespace detail

void PLOT(int N, const double* X, const double* Y, std::string_view TITLE, std::string_view XLABEL,
          std::string_view YLABEL) {
  static constexpr detail::frame_constants constants{"Graphique", 15, 10, 9, 60, 6};
  detail::extremes e{};
  if (N >= 1) {
    detail::scan(N, X, e.xmin, e.xmax, e.xabs);
    detail::scan(N, Y, e.ymin, e.ymax, e.yabs);
  }
  detail::frame_and_axes(constants, N >= 1 ? &e : nullptr, TITLE, XLABEL, YLABEL);

  // Every segment is drawn in the series colour: the series is drawn in
  // one pass.
  if (N >= 2) {
    set_color_rgb(rgb(0, 240, 240));
    polyline_world(N, X, Y);
  }
  present();
}

}  // namespace plot
