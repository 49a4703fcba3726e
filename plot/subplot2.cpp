// PLOT2: a line series and a cross-marked series over axes that span the
// union of both, drawn with the frame-and-axes procedure of PLOT. The
// crosses come after the whole line so that they stay on top. Cost: linear
// in N.
#include <algorithm>
#include <string>

#include "plot/frame.hpp"
#include "plot/plot.hpp"
#include "plot/window.hpp"

namespace plot {

namespace {

int plot2_line = rgb(0, 240, 240);

// A caption drawn exactly 9 characters long: cut, or padded with blanks.
std::string nine(std::string_view text) {
  std::string s(text.substr(0, 9));
  s.resize(9, ' ');
  return s;
}

}  // namespace

void set_plot2_line_rgb(int color) { plot2_line = color; }

void PLOT2(int N, const double* X1, const double* Y1, const double* X2, const double* Y2,
           std::string_view TITLE, std::string_view XLABEL, std::string_view YLABEL) {
  static constexpr detail::frame_constants constants{"Plot", 15, 8, 8, 55, 6};
  detail::extremes e{};
  if (N >= 1) {
    double x1min, x1max, x1abs, y1min, y1max, y1abs, x2min, x2max, x2abs, y2min, y2max, y2abs;
    detail::scan(N, X1, x1min, x1max, x1abs);
    detail::scan(N, X2, x2min, x2max, x2abs);
    detail::scan(N, Y1, y1min, y1max, y1abs);
    detail::scan(N, Y2, y2min, y2max, y2abs);
    e.xmax = std::max(x1max, x2max);
    e.xmin = std::min(x1min, x2min);
    e.ymax = std::max(y1max, y2max);
    e.ymin = std::min(y1min, y2min);
    e.xabs = std::max(x1abs, x2abs);
    e.yabs = std::max(y1abs, y2abs);
  }
  detail::frame_and_axes(constants, N >= 1 ? &e : nullptr, TITLE, nine(XLABEL), nine(YLABEL));

  if (N >= 2) {
    set_color_rgb(plot2_line);
    polyline_world(N, X1, Y1);
  }

  // Crosses reaching half a tick length to each side of the point, all in
  // one colour: a cross on the same pixel as the one before would paint
  // the same pixels again, so only its end position is taken.
  const int h = constants.tick_length / 2;
  if (N >= 1) set_color_rgb(rgb(0, 0, 255));
  pixel_position last{};
  for (int i = 1; i <= N; ++i) {
    move_to_world(X2[i - 1], Y2[i - 1]);
    pixel_position p = get_current_position();
    if (i > 1 && p.x == last.x && p.y == last.y) {
      move_to(p.x + h, p.y - h);
      continue;
    }
    last = p;
    move_to(p.x - h, p.y - h);
    line_to(p.x + h, p.y + h);
    move_to(p.x - h, p.y + h);
    line_to(p.x + h, p.y - h);
  }
  present();
}

}  // namespace plot
