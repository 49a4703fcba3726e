// The window operations the plots draw through. They act on one process-wide
// picture (a canvas) that a presenter shows: an SDL window when a display is
// available, otherwise a PNG file per finished picture.
//
// A picture is finished when plot::present() is called; PLOT and PLOT2 call
// it just before they return. Nothing touches the display or the disk before
// the first set_window_config.
//
// Pixel coordinates are relative to the viewport origin, y downwards.
// Colours are packed 24-bit values, red in the low byte (plot::rgb).
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "plot/canvas.hpp"

namespace plot {

// The window configuration. Each size field at -1 asks for the largest the
// display allows. The title ends at the first NUL of its 80 characters.
struct window_config {
  int pixel_width = -1;
  int pixel_height = -1;
  int text_columns = -1;
  int text_rows = -1;
  int color_count = -1;
  int font_size = -1;
  std::array<char, 80> title{};
};

// Shows the picture somewhere. The window operations own one presenter,
// chosen on the first set_window_config (tests install their own).
class presenter {
 public:
  virtual ~presenter() = default;
  // Resolves the record to the configuration that will be in force (sizes
  // at -1 become the largest allowed) and applies its title. Returns false
  // when it had to change a requested value; the record then holds values
  // that a repeated call accepts.
  virtual bool configure(window_config& config) = 0;
  // The picture is finished: show it (or write it out).
  virtual void show(const canvas& picture) = 0;
};

// Replaces the presenter (tests). The picture keeps its pixels until the
// next set_window_config gives it the presenter's size.
void set_presenter(std::unique_ptr<presenter> p);

// The picture the operations draw on.
const canvas& current_canvas();

// Opens or reconfigures the window; see presenter::configure. The picture
// takes the resolved pixel size (cleared to the background colour when the
// size changes).
bool set_window_config(window_config& config);
// The configuration in force; false before the first set_window_config.
bool get_window_config(window_config& config);

// Area 0 (the whole window): writes out pending console output, then fills
// the window with the background colour. Other areas are not drawn.
void clear_screen(int area);

// The viewport is the rectangle (x1, y1)-(x2, y2) in window pixels, both
// corners included; its origin is (min x, min y); drawing is clipped to it.
void set_viewport(int x1, int y1, int x2, int y2);

// Maps the world rectangle onto the viewport's pixel columns 0..w-1 and
// rows 0..h-1, rounded to the nearest pixel, y upwards when y_up. Returns 1,
// or 0 for a degenerate (wx1 = wx2 or wy1 = wy2) or non-finite rectangle,
// in which case the previous map stays in force.
int set_world_window(bool y_up, double wx1, double wy1, double wx2, double wy2);

// Colour of lines, outlines and text; returns the previous one.
int set_color_rgb(int color);
// set_background_rgb is declared in plot/plot.hpp.

// Mode 2 draws the outline with a 1-pixel pen, mode 3 the filled
// rectangle; both corner pixels are included.
void rectangle_world(int mode, double wx1, double wy1, double wx2, double wy2);

void move_to(int x, int y);
// A 1-pixel line from the current position to (x, y), both end pixels
// included; (x, y) becomes current.
void line_to(int x, int y);
void move_to_world(double wx, double wy);
void line_to_world(double wx, double wy);
// The connected series (x[i], y[i]), i = 0..n-1, in the drawing colour: the
// same picture and state as move_to_world (x[i-1], y[i-1]) then
// line_to_world (x[i], y[i]) for i = 1..n-1, drawn in one pass.
void polyline_world(int n, const double* x, const double* y);
// The current position in viewport pixels.
pixel_position get_current_position();

// Fonts: initialize_fonts enumerates the system's fonts on its first call
// and returns their count; set_font selects a face and size from options
// t'face' (face name), hN (height of the line box in pixels) and wN
// (average character width in pixels), e.g. "t'Arial'h12w8", and returns
// an index, or -1 when the options are malformed or no font is installed
// (the text is then not drawn until a later set_font succeeds). A missing
// face is replaced by the best sans-serif one, with a warning on standard
// error.
int initialize_fonts();
int set_font(std::string_view options);
// Draws the text, trailing blanks included, with the top of its line box
// at the current position, in the drawing colour on a transparent
// background, and advances x by its width.
void draw_text(std::string_view text);

// The picture is finished: the presenter shows it.
void present();

}  // namespace plot
