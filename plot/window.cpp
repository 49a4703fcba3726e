// The window operations over the process-wide picture and its presenter.
// The presenter is chosen on the first set_window_config, so a run that
// draws nothing never touches the display or the disk.
#include "plot/window.hpp"

#include <cstdio>
#include <iostream>

#include "console/console.hpp"
#include "plot/plot.hpp"
#include "plot/presenters.hpp"
#include "plot/text.hpp"

namespace plot {

namespace {

// Everything the operations below share. set_window_config fills it: the presenter settles the
// configuration, the picture takes its size, and the accepted record is kept for
// get_window_config. Drawing calls then change only the picture, and present hands it to the
// presenter.
struct window_state {
  canvas picture;
  std::unique_ptr<presenter> shower;
  bool configured = false;
  bool png_too = false;  // --png: files also when a window shows the pictures
  window_config in_force;
};

// Built on first use, so callers need no particular initialization order.
window_state& state() {
  static window_state s;
  return s;
}

// Drops the top byte so that negative arguments are accepted too: -1 becomes 0xFFFFFF.
constexpr std::uint32_t colour_bits(int color) { return static_cast<std::uint32_t>(color) & 0xFFFFFF; }

}  // namespace

void set_presenter(std::unique_ptr<presenter> p) { state().shower = std::move(p); }

// The flag is read only while set_window_config chooses a presenter, so the option must be handled
// before that; with a presenter already installed it changes nothing.
bool picture_option(std::string_view argument) {
  if (argument != "--png") return false;
  state().png_too = true;
  return true;
}

const canvas& current_canvas() { return state().picture; }

bool set_window_config(window_config& config) {
  window_state& s = state();
  // An installed presenter is kept. Otherwise a null display presenter means falling back to PNG
  // files alone.
  if (!s.shower) {
    s.shower = make_display_presenter();
    if (!s.shower)
      s.shower = make_png_presenter();
    else if (s.png_too)
      s.shower = also_to_png(std::move(s.shower));
  }
  // On refusal the picture and the configuration in force stay as they were, while the caller's
  // record may have been adjusted for a second try.
  if (!s.shower->configure(config)) return false;
  // Resizing clears the picture, so a call that keeps the size, such as one changing only the
  // title, preserves the pixels.
  if (config.pixel_width != s.picture.width() || config.pixel_height != s.picture.height())
    s.picture.resize(config.pixel_width, config.pixel_height);
  s.in_force = config;
  s.configured = true;
  return true;
}

bool get_window_config(window_config& config) {
  if (!state().configured) return false;
  config = state().in_force;
  return true;
}

// The flushes run for every area, even when nothing is cleared.
void clear_screen(int area) {
  console::flush();
  std::cout.flush();
  std::fflush(stdout);
  if (area == 0) state().picture.clear();
}

void set_viewport(int x1, int y1, int x2, int y2) { state().picture.set_viewport(x1, y1, x2, y2); }

int set_world_window(bool y_up, double wx1, double wy1, double wx2, double wy2) {
  return state().picture.set_world_window(y_up, wx1, wy1, wx2, wy2);
}

int set_background_rgb(int color) {
  return static_cast<int>(state().picture.set_background(colour_bits(color)));
}

int set_color_rgb(int color) { return static_cast<int>(state().picture.set_color(colour_bits(color))); }

void rectangle_world(int mode, double wx1, double wy1, double wx2, double wy2) {
  state().picture.rectangle_world(mode, wx1, wy1, wx2, wy2);
}

void move_to(int x, int y) { state().picture.move_to(x, y); }
void line_to(int x, int y) { state().picture.line_to(x, y); }
void move_to_world(double wx, double wy) { state().picture.move_to_world(wx, wy); }
void line_to_world(double wx, double wy) { state().picture.line_to_world(wx, wy); }
void polyline_world(int n, const double* x, const double* y) { state().picture.polyline_world(n, x, y); }
pixel_position get_current_position() { return state().picture.current_position(); }

int initialize_fonts() { return detail::initialize_fonts(); }
int set_font(std::string_view options) { return detail::select_font(options); }
void draw_text(std::string_view text) { detail::render_text(state().picture, text); }

void present() {
  window_state& s = state();
  // Without a presenter, or with an empty picture, the call silently does nothing.
  if (s.shower && s.picture.width() > 0 && s.picture.height() > 0) s.shower->show(s.picture);
}

}  // namespace plot
