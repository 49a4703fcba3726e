// The two ways a finished picture is shown: an SDL window on a display, or
// a PNG file per picture when there is none.
#pragma once

#include <memory>
#include <string>

#include "plot/window.hpp"

namespace plot {

// Size of the pictures written without a display.
inline constexpr int headless_width = 1024;
inline constexpr int headless_height = 768;

// Writes every finished picture to <directory>/<stem>-NN.png, NN = 01, 02,
// ... in order; the stem defaults to the program's name (console). Sizes at
// -1 are headless_width x headless_height. A file that cannot be written is
// reported on standard error; no partial file is left.
std::unique_ptr<presenter> make_png_presenter(std::string directory = ".", std::string stem = "");

// Shows every picture through the given presenter, which also answers the
// configuration, and then writes it as the PNG presenter does.
std::unique_ptr<presenter> also_to_png(std::unique_ptr<presenter> shown, std::string directory = ".",
                                       std::string stem = "");

// A window on the display, or nullptr when there is no display: neither
// DISPLAY nor WAYLAND_DISPLAY is set, SDL's video does not initialise, or
// it comes up with a driver that shows nothing. The window is titled from
// the configuration, stays responsive while the console waits (through the
// console's idle hook) and hides when closed until the next picture.
std::unique_ptr<presenter> make_display_presenter();

// Writes the picture as an 8-bit RGB PNG file; false on failure (the file
// is then removed).
bool write_png(const canvas& picture, const std::string& path);

}  // namespace plot
