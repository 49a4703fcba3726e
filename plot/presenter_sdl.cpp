// Pictures in a window on the display, through SDL2's window surface (no
// GPU needed, works on X11, Wayland and Xvfb). The window shows the picture
// at its own size from the top-left corner, scaled down only when the
// window has been made smaller. While the console waits for a line, its
// idle hook pumps the window's events, so the window redraws, moves and
// hides on close.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.hpp"
#include "plot/presenters.hpp"

namespace plot {

namespace {

class sdl_presenter;
sdl_presenter* active = nullptr;  // the one open window, for the idle hook

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::string title_of(const window_config& config) {
  const auto& t = config.title;
  return std::string(t.data(), std::find(t.begin(), t.end(), '\0') - t.begin());
}

class sdl_presenter : public presenter {
 public:
  sdl_presenter(SDL_Window* window, int largest_width, int largest_height)
      : window_(window), largest_width_(largest_width), largest_height_(largest_height) {
    active = this;
    console::set_idle_hook([] {
      if (active) active->pump();
    });
  }

  ~sdl_presenter() override {
    active = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  bool configure(window_config& config) override {
    bool ok = resolve(config.pixel_width, largest_width_);
    ok = resolve(config.pixel_height, largest_height_) && ok;
    if (config.text_columns == -1) config.text_columns = config.pixel_width / 8;
    if (config.text_rows == -1) config.text_rows = config.pixel_height / 16;
    if (config.color_count == -1) config.color_count = 1 << 24;
    if (config.font_size == -1) config.font_size = 12;
    if (!ok) return false;
    SDL_SetWindowTitle(window_, title_of(config).c_str());
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w != config.pixel_width || h != config.pixel_height)
      SDL_SetWindowSize(window_, config.pixel_width, config.pixel_height);
    return true;
  }

  void show(const canvas& picture) override {
    shown_ = &picture;
    if (hidden_) {
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
      hidden_ = false;
    }
    redraw();
    pump();
  }

  // Handles the pending window events; redraws when the window was exposed
  // or resized, hides it when the user closes it.
  void pump() {
    bool again = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type != SDL_WINDOWEVENT) continue;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          SDL_HideWindow(window_);
          hidden_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          again = true;
          break;
        default:
          break;
      }
    }
    if (again && !hidden_) redraw();
  }

 private:
  static bool resolve(int& field, int largest) {
    if (field == -1) {
      field = largest;
      return true;
    }
    if (field < 1 || field > largest) {
      field = std::clamp(field, 1, largest);
      return false;
    }
    return true;
  }

  void redraw() {
    if (!shown_ || shown_->width() < 1 || shown_->height() < 1) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    // The canvas packs red in the low byte: SDL's XBGR8888.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(shown_->pixels().data()), shown_->width(), shown_->height(), 32,
        shown_->width() * 4, SDL_PIXELFORMAT_XBGR8888);
    if (!source) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (target->w >= source->w && target->h >= source->h) {
      SDL_Rect place{0, 0, source->w, source->h};
      SDL_BlitSurface(source, nullptr, target, &place);
    } else {
      double scale =
          std::min(static_cast<double>(target->w) / source->w, static_cast<double>(target->h) / source->h);
      SDL_Rect place{0, 0, std::max(1, static_cast<int>(source->w * scale)),
                     std::max(1, static_cast<int>(source->h * scale))};
      SDL_BlitScaled(source, nullptr, target, &place);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int largest_width_, largest_height_;
  const canvas* shown_ = nullptr;
  bool hidden_ = false;
};

}  // namespace

std::unique_ptr<presenter> make_display_presenter() {
  if (!has_display()) return nullptr;
  // The console keeps Ctrl-C; closing the window only hides it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return nullptr;
  }

  // The largest window: the usable area of the first display less the
  // frame the window manager puts around the window.
  SDL_Rect usable{0, 0, headless_width, headless_height};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  SDL_Window* window = SDL_CreateWindow("", usable.x, usable.y, usable.w, usable.h, SDL_WINDOW_RESIZABLE);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return nullptr;
  }
  SDL_PumpEvents();
  int top = 0, left = 0, bottom = 0, right = 0;
  int width = usable.w, height = usable.h;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
      top + bottom + left + right > 0) {
    width = std::max(1, usable.w - left - right);
    height = std::max(1, usable.h - top - bottom);
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, usable.x + left, usable.y + top);
  }
  return std::make_unique<sdl_presenter>(window, width, height);
}

}  // namespace plot
