// Helpers shared by the plot tests: a presenter of fixed size that counts
// the finished pictures, colour names, and a PNG reader.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plot/plot.hpp"
#include "plot/window.hpp"

namespace plot_test {

constexpr std::uint32_t black = plot::rgb(0, 0, 0);
constexpr std::uint32_t white = plot::rgb(255, 255, 255);
constexpr std::uint32_t cyan = plot::rgb(0, 240, 240);
constexpr std::uint32_t red = plot::rgb(255, 0, 0);
constexpr std::uint32_t blue = plot::rgb(0, 0, 255);

// Answers -1 sizes with its own and counts the pictures shown.
class fixed_presenter : public plot::presenter {
 public:
  fixed_presenter(int width, int height, int* shown) : width_(width), height_(height), shown_(shown) {}
  bool configure(plot::window_config& c) override {
    if (c.pixel_width == -1) c.pixel_width = width_;
    if (c.pixel_height == -1) c.pixel_height = height_;
    return true;
  }
  void show(const plot::canvas&) override { ++*shown_; }

 private:
  int width_, height_;
  int* shown_;
};

// Pictures of the given size from now on; returns the counter of shows.
inline int* use_fixed_window(int width, int height) {
  static int shown = 0;
  shown = 0;
  plot::set_presenter(std::make_unique<fixed_presenter>(width, height, &shown));
  return &shown;
}

// An RGB or RGBA PNG file as packed pixels (red low); empty on failure.
struct image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline image read_png(const std::string& path) {
  image result;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return result;
  png.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&png);
    return result;
  }
  result.width = static_cast<int>(png.width);
  result.height = static_cast<int>(png.height);
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
  for (std::size_t i = 0; i < result.pixels.size(); ++i)
    result.pixels[i] = plot::rgb(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]);
  return result;
}

}  // namespace plot_test
