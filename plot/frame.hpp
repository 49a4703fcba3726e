// The frame-and-axes procedure shared by PLOT and PLOT2: window set-up,
// world map from the extremes and their margins, frame, title, captions,
// tick marks and tick labels. Each plot then draws its series.
#pragma once

#include <string>
#include <string_view>

namespace plot::detail {

struct frame_constants {
  const char* window_title;
  int x_margin_percent;  // of the largest |x|
  int y_margin_percent;  // of the largest |y|
  int label_width;       // of the tick label format; the buffer drawn is 9 characters
  int y_label_offset;    // y tick labels start this many pixels left of the frame
  int tick_length;       // pixels
};

struct extremes {
  double xmin, xmax, ymin, ymax;
  double xabs, yabs;  // largest magnitudes
};

// Scans a[1..n] for its minimum, maximum and largest magnitude: the first
// element sets each, later ones replace them only when strictly beyond.
void scan(int n, const double* a, double& min, double& max, double& largest_magnitude);

// The tick label of a value: the 9-character buffer drawn for it. Width 9
// is the scientific form with one decimal right-justified in 9 columns;
// width 8 is that form in 8 columns followed by one blank.
std::string tick_label(double value, int width);

// Runs the procedure and leaves the world map, the drawing colour black and
// the 6-pixel-wide font in force. Without extremes (no points) it draws the
// white window with title and captions only.
void frame_and_axes(const frame_constants& k, const extremes* e, std::string_view title,
                    std::string_view xlabel, std::string_view ylabel);

}  // namespace plot::detail
