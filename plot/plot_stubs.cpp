// Placeholder bodies until the plotting module draws: the dialogues call
// these at their plot stages and nothing is drawn yet.
#include "plot/plot.hpp"

namespace plot {

namespace {
int background = 0;
int plot2_line = rgb(0, 240, 240);
}  // namespace

int set_background_rgb(int color) {
  int previous = background;
  background = color;
  return previous;
}

void PLOT(int, const double*, const double*, std::string_view, std::string_view, std::string_view) {}

void PLOT2(int, const double*, const double*, const double*, const double*, std::string_view, std::string_view,
           std::string_view) {}

void set_plot2_line_rgb(int color) { plot2_line = color; }

}  // namespace plot
