// The ways the SDL window shows the screen, and the choice between them.
#include "display/sdl_present.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "display/pixel_expand.h"
#include "display/sdl_library.h"

namespace platform::display {
namespace {

std::atomic<bool> surfaceDrawFails{false};

// The picture rectangle that shows the changed screen rectangle.
SDL_Rect ShownRect(const ViewFit& fit, const RECT& changed) {
  const int left = fit.FirstColumn(std::clamp<int>(changed.left, 0, fit.ScreenWidth()));
  const int right = fit.FirstColumn(std::clamp<int>(changed.right, 0, fit.ScreenWidth()));
  const int top = fit.FirstRow(std::clamp<int>(changed.top, 0, fit.ScreenHeight()));
  const int bottom = fit.FirstRow(std::clamp<int>(changed.bottom, 0, fit.ScreenHeight()));
  return SDL_Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// Writes picture rows and columns `part` (picture coordinates) of the scaled
// screen into rows of Pixel `pitch` bytes apart, partOrigin being where
// picture pixel (part.x, part.y) goes; each screen row is widened once with
// `widen`, and rows that show the same screen row are copied.
template <typename Pixel, typename Widen>
void DrawScaled(const ScreenView& screen, const ViewFit& fit, const SDL_Rect& part,
                std::uint8_t* partOrigin, int pitch, std::vector<Pixel>& scratch, Widen widen) {
  if (part.w <= 0 || part.h <= 0) {
    return;
  }
  const int firstSource = fit.SourceColumn(part.x);
  const int sourceCount = fit.SourceColumn(part.x + part.w - 1) + 1 - firstSource;
  const bool sameColumns = fit.Width() == fit.ScreenWidth();
  scratch.resize(static_cast<std::size_t>(sourceCount));
  const Pixel* previous = nullptr;
  int previousSource = -1;
  for (int j = 0; j < part.h; ++j) {
    auto* row = reinterpret_cast<Pixel*>(partOrigin + static_cast<std::ptrdiff_t>(j) * pitch);
    const int sourceRow = fit.SourceRow(part.y + j);
    if (sourceRow == previousSource) {
      std::memcpy(row, previous, sizeof(Pixel) * static_cast<std::size_t>(part.w));
      continue;
    }
    const std::uint16_t* source =
        screen.pixels + static_cast<std::size_t>(sourceRow) * screen.width + firstSource;
    if (sameColumns) {
      widen(source, row, part.w);
    } else {
      widen(source, scratch.data(), sourceCount);
      for (int i = 0; i < part.w; ++i) {
        row[i] = scratch[fit.SourceColumn(part.x + i) - firstSource];
      }
    }
    previous = row;
    previousSource = sourceRow;
  }
}

// SDL's window surface: on X11 without SDL's texture framebuffer, a shared
// memory image the X server copies from; the display widens into it itself
// when it is a 32-bit format, and lets SDL convert any other.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  const char* Name() const override { return "surface"; }

  void OutputSize(int& width, int& height) const override {
    // SDL_GetWindowSurface makes a new surface after a resize; its size is
    // the window's in pixels.
    if (SDL_Surface* surface = Sdl().GetWindowSurface(window_)) {
      width = surface->w;
      height = surface->h;
    } else {
      Sdl().GetWindowSize(window_, &width, &height);
    }
  }

  bool Draw(const ScreenView& screen, const RECT& changed, const ViewFit& fit,
            bool whole) override {
    pending_ = Pending::Nothing;
    if (surfaceDrawFails.exchange(false)) {
      Sdl().SetError("the window surface was lost (a test's fault)");
      return false;
    }
    SDL_Surface* surface = Sdl().GetWindowSurface(window_);
    if (!surface) {
      return false;
    }
    if (surface->w != fit.WindowWidth() || surface->h != fit.WindowHeight()) {
      Sdl().SetError("the window surface is %dx%d, not the window's %dx%d", surface->w, surface->h,
                     fit.WindowWidth(), fit.WindowHeight());
      return false;
    }
    const SDL_Rect picture{fit.Left(), fit.Top(), fit.Width(), fit.Height()};
    const SDL_Rect part =
        whole ? SDL_Rect{0, 0, fit.Width(), fit.Height()} : ShownRect(fit, changed);
    if (part.w <= 0 || part.h <= 0) {
      return true;
    }
    if (whole) {
      Sdl().FillRect(surface, nullptr, Sdl().MapRGB(surface->format, 0, 0, 0));
    }
    if (SDL_MUSTLOCK(surface) && Sdl().LockSurface(surface) != 0) {
      return false;
    }
    auto* origin = static_cast<std::uint8_t*>(surface->pixels) +
                   static_cast<std::ptrdiff_t>(picture.y + part.y) * surface->pitch +
                   static_cast<std::ptrdiff_t>(picture.x + part.x) * surface->format->BytesPerPixel;
    bool drawn = true;
    switch (surface->format->format) {
      case SDL_PIXELFORMAT_RGB888:
      case SDL_PIXELFORMAT_ARGB8888:
        DrawScaled(screen, fit, part, origin, surface->pitch, wide_,
                   [](const std::uint16_t* s, std::uint32_t* t, int n) {
                     Expand555(s, t, n, WidePixelOrder::Xrgb);
                   });
        break;
      case SDL_PIXELFORMAT_BGR888:
      case SDL_PIXELFORMAT_ABGR8888:
        DrawScaled(screen, fit, part, origin, surface->pitch, wide_,
                   [](const std::uint16_t* s, std::uint32_t* t, int n) {
                     Expand555(s, t, n, WidePixelOrder::Xbgr);
                   });
        break;
      default:
        drawn = DrawConverted(screen, fit, part, surface, origin);
        break;
    }
    if (SDL_MUSTLOCK(surface)) {
      Sdl().UnlockSurface(surface);
    }
    if (!drawn) {
      return false;
    }
    pending_ = whole ? Pending::Window : Pending::Part;
    sent_ = SDL_Rect{picture.x + part.x, picture.y + part.y, part.w, part.h};
    return true;
  }

  bool Flood(std::uint8_t grey) override {
    pending_ = Pending::Nothing;
    SDL_Surface* surface = Sdl().GetWindowSurface(window_);
    if (!surface ||
        Sdl().FillRect(surface, nullptr, Sdl().MapRGB(surface->format, grey, grey, grey)) != 0) {
      return false;
    }
    pending_ = Pending::Window;
    return true;
  }

  bool Send() override {
    const Pending pending = pending_;
    pending_ = Pending::Nothing;
    switch (pending) {
      case Pending::Nothing:
        return true;
      case Pending::Window:
        return Sdl().UpdateWindowSurface(window_) == 0;
      case Pending::Part:
        return Sdl().UpdateWindowSurfaceRects(window_, &sent_, 1) == 0;
    }
    return true;
  }

 private:
  // Any other surface format: scaled as 5-5-5, then converted by SDL.
  bool DrawConverted(const ScreenView& screen, const ViewFit& fit, const SDL_Rect& part,
                     SDL_Surface* surface, std::uint8_t* partOrigin) {
    const int pitch = part.w * 2;
    scaled_.resize(static_cast<std::size_t>(part.w) * part.h);
    auto* scaledOrigin = reinterpret_cast<std::uint8_t*>(scaled_.data());
    DrawScaled(screen, fit, part, scaledOrigin, pitch, narrow_,
               [](const std::uint16_t* s, std::uint16_t* t, int n) {
                 std::memcpy(t, s, sizeof(std::uint16_t) * static_cast<std::size_t>(n));
               });
    return Sdl().ConvertPixels(part.w, part.h, SDL_PIXELFORMAT_RGB555, scaledOrigin, pitch,
                               surface->format->format, partOrigin, surface->pitch) == 0;
  }

  enum class Pending { Nothing, Part, Window };

  SDL_Window* window_;
  Pending pending_ = Pending::Nothing;
  SDL_Rect sent_{};
  std::vector<std::uint32_t> wide_;
  std::vector<std::uint16_t> narrow_;
  std::vector<std::uint16_t> scaled_;
};

// A renderer (the one SDL picks for this machine, often a GPU's) with a
// streaming texture, drawn into the picture rectangle with nearest-pixel
// sampling. The texture is 32-bit, widened by the display, when the renderer
// says it takes such a format natively (measured cheaper than SDL's own
// 5-5-5 conversion on every renderer here), otherwise 5-5-5.
class TexturePresenter final : public Presenter {
 public:
  ~TexturePresenter() override {
    // SDL_Quit does not free textures, so they go first.
    if (texture_) {
      Sdl().DestroyTexture(texture_);
    }
    if (renderer_) {
      Sdl().DestroyRenderer(renderer_);
    }
  }

  bool Open(SDL_Window* window) {
    Sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    renderer_ = Sdl().CreateRenderer(window, -1, 0);
    if (!renderer_) {
      renderer_ = Sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) {
      return false;
    }
    SDL_RendererInfo info{};
    if (Sdl().GetRendererInfo(renderer_, &info) == 0) {
      for (Uint32 i = 0; i < info.num_texture_formats && format_ == SDL_PIXELFORMAT_RGB555; ++i) {
        switch (info.texture_formats[i]) {
          case SDL_PIXELFORMAT_RGB888:
          case SDL_PIXELFORMAT_ARGB8888:
            format_ = info.texture_formats[i];
            order_ = WidePixelOrder::Xrgb;
            break;
          case SDL_PIXELFORMAT_BGR888:
          case SDL_PIXELFORMAT_ABGR8888:
            format_ = info.texture_formats[i];
            order_ = WidePixelOrder::Xbgr;
            break;
          default:
            break;
        }
      }
    }
    return true;
  }

  const char* Name() const override { return "texture"; }

  void OutputSize(int& width, int& height) const override {
    Sdl().GetRendererOutputSize(renderer_, &width, &height);
  }

  bool Draw(const ScreenView& screen, const RECT& changed, const ViewFit& fit,
            bool whole) override {
    flood_.reset();
    // At a whole multiple (1 included) the renderer's nearest sampling is
    // the fit's own, so the texture is the screen; at any other size
    // renderers step differently, so the texture is the picture, scaled here,
    // and every pixel shows what a click there hits.
    const bool rendererScales =
        fit.Width() % screen.width == 0 && fit.Height() % screen.height == 0;
    const int width = rendererScales ? screen.width : fit.Width();
    const int height = rendererScales ? screen.height : fit.Height();
    if (!texture_ || textureWidth_ != width || textureHeight_ != height) {
      if (texture_) {
        Sdl().DestroyTexture(texture_);
      }
      texture_ =
          Sdl().CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STREAMING, width, height);
      if (!texture_) {
        return false;
      }
      textureWidth_ = width;
      textureHeight_ = height;
      whole = true;
    }
    picture_ = SDL_Rect{fit.Left(), fit.Top(), fit.Width(), fit.Height()};
    const SDL_Rect part = whole            ? SDL_Rect{0, 0, width, height}
                          : rendererScales ? ClippedRect(changed, screen.width, screen.height)
                                           : ShownRect(fit, changed);
    if (part.w <= 0 || part.h <= 0) {
      return true;
    }
    // Written whole, so the old texels a lock may not hold do not matter.
    void* pixels = nullptr;
    int pitch = 0;
    if (Sdl().LockTexture(texture_, &part, &pixels, &pitch) != 0) {
      return false;
    }
    auto* origin = static_cast<std::uint8_t*>(pixels);
    if (format_ == SDL_PIXELFORMAT_RGB555) {
      Fill(screen, fit, part, rendererScales, origin, pitch, narrow_,
           [](const std::uint16_t* s, std::uint16_t* t, int n) {
             std::memcpy(t, s, sizeof(std::uint16_t) * static_cast<std::size_t>(n));
           });
    } else {
      const WidePixelOrder order = order_;
      Fill(screen, fit, part, rendererScales, origin, pitch, wide_,
           [order](const std::uint16_t* s, std::uint32_t* t, int n) { Expand555(s, t, n, order); });
    }
    Sdl().UnlockTexture(texture_);
    return true;
  }

  bool Flood(std::uint8_t grey) override {
    flood_ = grey;
    return true;
  }

  bool Send() override {
    // The back buffer holds nothing after a present: draw the whole window.
    const std::uint8_t grey = flood_.value_or(0);
    Sdl().SetRenderDrawColor(renderer_, grey, grey, grey, 255);
    Sdl().RenderClear(renderer_);
    if (!flood_ && Sdl().RenderCopy(renderer_, texture_, nullptr, &picture_) != 0) {
      return false;
    }
    Sdl().RenderPresent(renderer_);
    return true;
  }

 private:
  static SDL_Rect ClippedRect(const RECT& changed, int width, int height) {
    const LONG left = std::max<LONG>(changed.left, 0);
    const LONG top = std::max<LONG>(changed.top, 0);
    const LONG right = std::min<LONG>(changed.right, width);
    const LONG bottom = std::min<LONG>(changed.bottom, height);
    if (right <= left || bottom <= top) {
      return SDL_Rect{};
    }
    return SDL_Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
  }

  // The part of the texture at partOrigin: screen rows as they are when the
  // texture is the screen, otherwise the scaled picture's.
  template <typename Pixel, typename Widen>
  static void Fill(const ScreenView& screen, const ViewFit& fit, const SDL_Rect& part,
                   bool textureIsScreen, std::uint8_t* partOrigin, int pitch,
                   std::vector<Pixel>& scratch, Widen widen) {
    if (!textureIsScreen) {
      DrawScaled(screen, fit, part, partOrigin, pitch, scratch, widen);
      return;
    }
    for (int row = 0; row < part.h; ++row) {
      widen(screen.pixels + static_cast<std::size_t>(part.y + row) * screen.width + part.x,
            reinterpret_cast<Pixel*>(partOrigin + static_cast<std::ptrdiff_t>(row) * pitch),
            part.w);
    }
  }

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 format_ = SDL_PIXELFORMAT_RGB555;
  WidePixelOrder order_ = WidePixelOrder::Xrgb;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  SDL_Rect picture_{};
  std::optional<std::uint8_t> flood_;  // the window one grey instead of the texture
  std::vector<std::uint32_t> wide_;
  std::vector<std::uint16_t> narrow_;
};

std::unique_ptr<Presenter> OpenTexture(SDL_Window* window, std::string* error) {
  auto texture = std::make_unique<TexturePresenter>();
  if (texture->Open(window)) {
    return texture;
  }
  if (error) {
    *error = std::string("SDL cannot create a renderer: ") + Sdl().GetError();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Presenter> ChoosePresenter(SDL_Window* window, std::string* error,
                                           bool surfaceFailed) {
  const char* forced = Sdl().getenv("CSI_SDL_PRESENT");
  const std::string wanted = forced ? forced : "";
  // A measurement of a way that silently was not the one asked for would
  // mislead: a value that names no way is an error.
  if (!wanted.empty() && wanted != "surface" && wanted != "texture") {
    if (error) {
      *error = "CSI_SDL_PRESENT=" + wanted + ": expected surface or texture (or unset)";
    }
    return nullptr;
  }
  if (wanted == "texture" || surfaceFailed) {
    return OpenTexture(window, error);
  }
  // What SDL offers: a window surface exists for this window or it does not.
  if (Sdl().GetWindowSurface(window)) {
    return std::make_unique<SurfacePresenter>(window);
  }
  if (wanted == "surface") {
    if (error) {
      *error = std::string("SDL has no window surface: ") + Sdl().GetError();
    }
    return nullptr;
  }
  return OpenTexture(window, error);
}

void FailNextSurfaceDraw() { surfaceDrawFails.store(true); }

}  // namespace platform::display
