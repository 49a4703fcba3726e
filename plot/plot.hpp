// Plots of the windowed programs: PLOT (one series as a line) and PLOT2 (a
// line series and a cross-marked series over common axes), drawn through the
// window operations into the program's picture (plot/window.hpp).
//
// Each picture is finished when PLOT or PLOT2 returns: it is then shown in
// the window, or, without a display, written to <program>-NN.png in the
// working directory (NN = 01, 02, ... in drawing order); with the option
// --png it is written there also when a window shows it. Neither waits.
#pragma once

#include <string_view>

namespace plot {

// Colours are packed 24-bit values: red in the low byte, green in the
// middle byte, blue in the high byte.
constexpr int rgb(int red, int green, int blue) { return red | (green << 8) | (blue << 16); }

// Sets the background colour used by later clears and by text; returns the
// previous one.
int set_background_rgb(int color);

// Draws X(1..N), Y(1..N) as a connected line in a frame with tick marks,
// tick labels, TITLE and the two axis captions (drawn at their full length).
void PLOT(int N, const double* X, const double* Y, std::string_view TITLE, std::string_view XLABEL,
          std::string_view YLABEL);

// Draws X1, Y1 as a connected line in the program's line colour and X2, Y2
// as blue crosses, over axes scaled to both series.
void PLOT2(int N, const double* X1, const double* Y1, const double* X2, const double* Y2,
           std::string_view TITLE, std::string_view XLABEL, std::string_view YLABEL);

// The windowed programs' option, for their entry (console::program_info):
// "--png" has every finished picture written to <program>-NN.png also when
// a window shows it. Returns whether the argument was that option.
bool picture_option(std::string_view argument);

// The line colour of PLOT2's first series for this program: (0, 240, 240)
// unless the program sets another.
void set_plot2_line_rgb(int color);

}  // namespace plot
