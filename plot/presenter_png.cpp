// Pictures as files, without a display or beside the window (--png): each
// finished picture becomes <stem>-NN.png, written through libpng to a
// temporary name and renamed into place, so that a failed write never
// leaves a partial file.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "console/console.hpp"
#include "plot/presenters.hpp"

namespace plot {

namespace {

constexpr int largest_picture = 16384;

void on_png_error(png_structp png, png_const_charp) {
  std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// The libpng calls, kept free of objects with destructors because an error
// leaves through longjmp. rows holds width * 3 bytes per row.
bool encode_png(std::FILE* file, int width, int height, png_bytep* rows) {
  std::jmp_buf on_error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &on_error, on_png_error, on_png_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(on_error)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Plots are large flat areas: the fastest deflate level with unfiltered
  // rows compresses them about as well as the slow settings, at a third of
  // the time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Resolves a requested size: -1 gives the default, a value out of range is
// replaced by the nearest one allowed and reported by the result.
bool resolve(int& field, int fallback) {
  if (field == -1) {
    field = fallback;
    return true;
  }
  if (field < 1) {
    field = fallback;
    return false;
  }
  if (field > largest_picture) {
    field = largest_picture;
    return false;
  }
  return true;
}

class png_presenter : public presenter {
 public:
  png_presenter(std::string directory, std::string stem)
      : directory_(std::move(directory)), stem_(std::move(stem)) {}

  bool configure(window_config& config) override {
    bool ok = resolve(config.pixel_width, headless_width);
    ok = resolve(config.pixel_height, headless_height) && ok;
    if (config.text_columns == -1) config.text_columns = config.pixel_width / 8;
    if (config.text_rows == -1) config.text_rows = config.pixel_height / 16;
    if (config.color_count == -1) config.color_count = 1 << 24;
    if (config.font_size == -1) config.font_size = 12;
    return ok;
  }

  void show(const canvas& picture) override {
    std::string stem = stem_.empty() ? console::program_name() : stem_;
    if (stem.empty()) stem = "plot";
    char number[24];
    std::snprintf(number, sizeof number, "-%02d.png", ++count_);
    std::string path = (std::filesystem::path(directory_) / (stem + number)).string();
    if (!write_png(picture, path))
      std::cerr << stem << ": cannot write the picture " << path << ": " << std::strerror(errno) << '\n';
  }

 private:
  std::string directory_;
  std::string stem_;
  int count_ = 0;
};

// A window and the files: the window decides the size.
class window_and_png_presenter : public presenter {
 public:
  window_and_png_presenter(std::unique_ptr<presenter> shown, std::string directory, std::string stem)
      : shown_(std::move(shown)), files_(std::move(directory), std::move(stem)) {}
  bool configure(window_config& config) override { return shown_->configure(config); }
  void show(const canvas& picture) override {
    shown_->show(picture);
    files_.show(picture);
  }

 private:
  std::unique_ptr<presenter> shown_;
  png_presenter files_;
};

}  // namespace

bool write_png(const canvas& picture, const std::string& path) {
  int width = picture.width(), height = picture.height();
  if (width < 1 || height < 1) return false;
  std::vector<png_byte> data(static_cast<std::size_t>(width) * height * 3);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) {
    png_bytep row = data.data() + static_cast<std::size_t>(y) * width * 3;
    rows[y] = row;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = picture.pixel(x, y);
      row[3 * x] = p & 0xFF;
      row[3 * x + 1] = (p >> 8) & 0xFF;
      row[3 * x + 2] = (p >> 16) & 0xFF;
    }
  }
  std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return false;
  bool ok = encode_png(file, width, height, rows.data());
  ok = (std::fclose(file) == 0) && ok;
  int saved = errno;
  if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
  std::remove(part.c_str());
  errno = saved;
  return false;
}

std::unique_ptr<presenter> make_png_presenter(std::string directory, std::string stem) {
  return std::make_unique<png_presenter>(std::move(directory), std::move(stem));
}

std::unique_ptr<presenter> also_to_png(std::unique_ptr<presenter> shown, std::string directory,
                                       std::string stem) {
  return std::make_unique<window_and_png_presenter>(std::move(shown), std::move(directory), std::move(stem));
}

}  // namespace plot
