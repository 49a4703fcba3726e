// Fonts of the window operations: face lookup by name and text drawing on
// a canvas. The current font is process-wide, like the window's.
#pragma once

#include <string>
#include <string_view>

#include "plot/canvas.hpp"

namespace plot::detail {

// A parsed font option string: t'face' (face name), hN (height of the line
// box in pixels), wN (average character width in pixels). Letters may be
// upper or lower case; blanks and other options are ignored. height and
// width are 0 when not given.
struct font_request {
  std::string face;
  int height = 0;
  int width = 0;
};
// False when the string is malformed (an unterminated face name, or a
// height or width without digits or beyond 1000 pixels).
bool parse_font_options(std::string_view options, font_request& request);

// Enumerates the installed fonts on the first call; returns their count.
int initialize_fonts();
// Selects the current font; returns its index in the enumeration, or -1
// when the fonts are not initialized, the options are malformed, or no
// font is installed at all. The face is the one installed under the name
// (itself or a metric-compatible alias: "Arial" is served by Liberation
// Sans); when there is none, the best sans-serif face stands in and one
// line on standard error says so, once per name and run.
int select_font(std::string_view options);
// The file of the current font, for tests; empty when none is set.
std::string current_font_file();

// Draws text with the top of the current font's line box at the canvas's
// current position, in the canvas's drawing colour, blended over what is
// there; advances the current position by the text width. Draws nothing
// without a current font.
void render_text(canvas& picture, std::string_view text);

}  // namespace plot::detail
