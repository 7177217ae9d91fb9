/*
 * Opens an SDL window and draws a rendered image into it, scaled and centred on black, by mixing
 * pixels into the window surface or through an SDL renderer. Open settles the mode, and Show and
 * Present branch on it. In surface mode both go through PrepareSurface, which rebuilds layout and
 * taps when the surface or image size has changed, and then ScaleRows. In texture mode Show
 * uploads rows into the frame texture and PresentTexture composes the window from it. A
 * surface-mode Present reads the image again through the pointer Show kept, so the caller's image
 * must still exist then.
 */
#include "host/window/video.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace window {

namespace {

// Blends two 0x00RRGGBB pixels, red and blue in one multiplication and green in another. The
// weights add up to 256, so a channel reaches at most 255 * 256 and cannot spill into its
// neighbour. Blue 0 and 255 at weight 128 give 32640 >> 8 = 127.
uint32_t Mix(uint32_t p, uint32_t q, int weight) {
  if (weight == 0) return p;
  const uint32_t w = static_cast<uint32_t>(weight), v = 256 - w;
  const uint32_t rb = (((p & 0xFF00FF) * v + (q & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((p & 0x00FF00) * v + (q & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

}  // namespace

bool Video::Open(int image_w, int image_h, bool aspect, Scaling scaling, std::string* error) {
  image_w_ = image_w;
  image_h_ = image_h;
  aspect_ = aspect;
  scaling_ = scaling;
  // 1024 x 768 serves as the screen size when SDL cannot report the usable bounds.
  SDL_Rect bounds{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &bounds);
  const Rect size = DefaultWindowSize(bounds.w, bounds.h, image_w, image_h, aspect);
  const char* forced = std::getenv("VELTRIX_WINDOW_DRAWING");
  if (forced && std::string_view(forced) == "texture") {
    if (!OpenWindow(size, error)) return false;
    if (!OpenTexture(error)) {
      Close();
      return false;
    }
    Present();
    return true;
  }
  // SDL's native framebuffer on X11 (shared memory), not one emulated with a renderer.
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
    // SDL consults this hint when it first creates the window surface, so it has to be set before
    // PrepareSurface runs.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  drawing_ = Drawing::kSurface;
  if (!OpenWindow(size, error)) return false;
  bool fresh = false;
  if (!PrepareSurface(&fresh)) {
    *error = std::string("cannot draw into a window: ") + SDL_GetError();
    // The message is built before Close, whose SDL calls could replace the error text.
    Close();
    return false;
  }
  // No image has been shown yet, so this paints the new window black.
  Present();
  return true;
}

bool Video::OpenWindow(const Rect& size, std::string* error) {
  window_ = SDL_CreateWindow("Veltrix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                             size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) *error = std::string("cannot open a window: ") + SDL_GetError();
  return window_ != nullptr;
}

bool Video::OpenTexture(std::string* error) {
  drawing_ = Drawing::kTexture;
  // No vsync: a present that waited for the monitor would hold up the machine, which runs
  // its interrupts on this thread.
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_ || !CreateFrameTexture()) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  // Without render targets PresentTexture skips the enlarged copy and filters the frame texture
  // straight to the window.
  render_targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  return true;
}

// Textures go before their renderer, and the renderer before its window. surface_ is only
// forgotten, since it goes with the window. The cleared pointers let the destructor call this
// again after a failed Open, and the cleared surface_ makes a later PrepareSurface rebuild its
// tables.
void Video::Close() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (frame_) SDL_DestroyTexture(frame_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (shadow_) SDL_FreeSurface(shadow_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = frame_ = nullptr;
  renderer_ = nullptr;
  shadow_ = surface_ = nullptr;
  window_ = nullptr;
  image_ = nullptr;
  surface_w_ = surface_h_ = 0;
}

std::string Video::RendererName() const {
  if (drawing_ == Drawing::kSurface) return "surface";
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "";
  return info.name;
}

void Video::Show(const textmode::Image& image, int rows_begin, int rows_end) {
  // Compared before the stored size is overwritten, since a new size needs a new frame texture or
  // new taps.
  const bool resized = image.width != image_w_ || image.height != image_h_;
  image_w_ = image.width;
  image_h_ = image.height;
  image_ = &image;
  if (drawing_ == Drawing::kTexture) {
    if (resized && !CreateFrameTexture()) return;
    // A newly created texture holds no picture, so the whole image is uploaded whatever band the
    // caller named.
    if (resized || !frame_filled_) {
      rows_begin = 0;
      rows_end = image.height;
    }
    rows_begin = std::clamp(rows_begin, 0, image.height);
    rows_end = std::clamp(rows_end, rows_begin, image.height);
    if (rows_end > rows_begin) {
      const SDL_Rect band{0, rows_begin, image.width, rows_end - rows_begin};
      SDL_UpdateTexture(frame_, &band, image.Pixel(0, rows_begin), image.width * 3);
    }
    frame_filled_ = true;
    PresentTexture();
    return;
  }
  bool fresh = false;
  if (!PrepareSurface(&fresh)) return;
  // New tables can move the picture, so the borders and all its rows are redrawn instead of a
  // band.
  if (resized || fresh) {
    Present();
    return;
  }
  // The output rows whose taps read the changed rows (taps never go backwards).
  int out_begin = 0, out_end = 0;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const Tap& t = rows_[static_cast<size_t>(r)];
    // Output row r reads source rows t.a and t.b. With source rows 4 and 5 changed, a tap with a =
    // 3 and b = 4 counts too, because it mixes in row 4.
    if (t.b >= rows_begin && t.a < rows_end) {
      if (out_end == 0) out_begin = r;
      out_end = r + 1;
    }
  }
  if (out_end == 0) return;
  ScaleRows(out_begin, out_end);
  const SDL_Rect band{layout_.picture.x, layout_.picture.y + out_begin, layout_.picture.w,
                      out_end - out_begin};
  if (shadow_) {
    // SDL_BlitSurface writes the clipped rectangle back into its destination argument, so it gets
    // a copy and band stays intact for the update below.
    SDL_Rect dest = band;
    SDL_BlitSurface(shadow_, &band, surface_, &dest);
  }
  SDL_UpdateWindowSurfaceRects(window_, &band, 1);
}

void Video::Present() {
  if (drawing_ == Drawing::kTexture) {
    PresentTexture();
    return;
  }
  bool fresh = false;
  if (!PrepareSurface(&fresh)) return;
  SDL_Surface* target = shadow_ ? shadow_ : surface_;
  SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  if (image_) ScaleRows(0, layout_.picture.h);
  if (shadow_) SDL_BlitSurface(shadow_, nullptr, surface_, nullptr);
  SDL_UpdateWindowSurface(window_);
}

void Video::ToggleFullscreen() {
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this test recognises
  // the mode set on the next line.
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Present();
}

bool Video::Visible() const {
  return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// CreateFrameTexture clears frame_filled_, so presents stay black until the next Show, which then
// uploads every row. In surface mode there is nothing to replace.
void Video::ResetTextures() {
  if (drawing_ != Drawing::kTexture) return;
  if (sharp_) SDL_DestroyTexture(sharp_);
  sharp_ = nullptr;
  CreateFrameTexture();
}

// ---- Texture mode -------------------------------------------------------------------------------

bool Video::CreateFrameTexture() {
  if (frame_) SDL_DestroyTexture(frame_);
  frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                             image_w_, image_h_);
  frame_filled_ = false;
  return frame_ != nullptr;
}

// Keeps the enlarged texture while its size stays the same. On failure sharp_ is null and the
// caller falls back to filtering frame_ directly.
bool Video::PrepareSharp(int w, int h) {
  if (sharp_ && sharp_w_ == w && sharp_h_ == h) return true;
  if (sharp_) SDL_DestroyTexture(sharp_);
  sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!sharp_) return false;
  SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
  sharp_w_ = w;
  sharp_h_ = h;
  return true;
}

void Video::PresentTexture() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Layout layout = ComputeLayout(out_w, out_h, image_w_, image_h_, aspect_, scaling_);
  SDL_Texture* source = frame_;
  SDL_SetTextureScaleMode(frame_, layout.exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  const bool prescale = layout.prescale_x > 1 || layout.prescale_y > 1;
  // A 720 x 400 image shown at 1000 x 750 has prescale factors 2 and 2: it is copied with nearest
  // pixels into a 1440 x 800 texture, which is then filtered linearly down to the window. This
  // keeps the blur to the edges between source pixels.
  if (frame_filled_ && !layout.exact && prescale && render_targets_ &&
      PrepareSharp(image_w_ * layout.prescale_x, image_h_ * layout.prescale_y)) {
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    // Drawing must return to the window before the clear, or the clear would wipe the enlarged
    // picture.
    SDL_SetRenderTarget(renderer_, nullptr);
    source = sharp_;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (frame_filled_) {
    const SDL_Rect dest{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
}

// ---- Surface mode
// --------------------------------------------------------------------------------

bool Video::PrepareSurface(bool* fresh) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return false;
  *fresh = surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_ ||
           taps_image_w_ != image_w_ || taps_image_h_ != image_h_;
  if (!*fresh) return true;
  surface_ = surface;
  // The size is kept beside the pointer because a new surface can be allocated at the old one's
  // address.
  surface_w_ = surface->w;
  surface_h_ = surface->h;
  if (shadow_) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  // ScaleRows writes 0x00RRGGBB words straight into memory. A surface with another layout gets a
  // shadow in that format, and the blit converts it.
  if (surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0xFF0000 ||
      surface->format->Gmask != 0x00FF00 || surface->format->Bmask != 0x0000FF) {
    shadow_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!shadow_) return false;
  }
  layout_ = ComputeLayout(surface->w, surface->h, image_w_, image_h_, aspect_, scaling_);
  columns_ = ScaleTaps(image_w_, layout_.picture.w, scaling_);
  rows_ = ScaleTaps(image_h_, layout_.picture.h, scaling_);
  taps_image_w_ = image_w_;
  taps_image_h_ = image_h_;
  // ScaleRows indexes these buffers by column, so they need one entry for each tap in columns_.
  line_a_.resize(static_cast<size_t>(layout_.picture.w));
  line_b_.resize(static_cast<size_t>(layout_.picture.w));
  return true;
}

// Scales output rows out_begin..out_end-1, counted from the top of the picture and not of the
// window. They must lie within rows_, and PrepareSurface must have succeeded for the current image
// size.
void Video::ScaleRows(int out_begin, int out_end) {
  if (!image_ || layout_.picture.w <= 0) return;
  SDL_Surface* target = shadow_ ? shadow_ : surface_;
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  const int pitch = target->pitch;
  auto* base = static_cast<uint8_t*>(target->pixels);
  // Widens source row y into line (0x00RRGGBB pixels).
  auto widen = [this](int y, std::vector<uint32_t>& line) {
    const uint8_t* src = image_->Pixel(0, y);
    for (size_t x = 0; x < columns_.size(); ++x) {
      const Tap& t = columns_[x];
      const uint8_t* p = src + 3 * static_cast<ptrdiff_t>(t.a);
      const uint32_t a = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      if (t.weight == 0) {
        line[x] = a;
      } else {
        const uint8_t* q = src + 3 * static_cast<ptrdiff_t>(t.b);
        line[x] = Mix(a, uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2], t.weight);
      }
    }
  };
  // Row -1 means nothing is widened yet. The buffers are not reused across calls, because the
  // image's pixels may have changed since.
  int line_a_row = -1, line_b_row = -1;
  const uint32_t* previous = nullptr;
  Tap previous_tap{-1, -1, -1};
  for (int r = out_begin; r < out_end; ++r) {
    const Tap& t = rows_[static_cast<size_t>(r)];
    auto* out =
        reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(layout_.picture.y + r) * pitch) +
        layout_.picture.x;
    // Enlarged rows often repeat: at twice the height each tap occurs twice, and the second row is
    // a plain copy of the first.
    if (previous && t == previous_tap) {
      std::memcpy(out, previous, columns_.size() * sizeof(uint32_t));
    } else {
      if (line_a_row != t.a) {
        // Going from tap rows 3 and 4 to rows 4 and 5, row 4 is already in line_b_. Swapping the
        // buffers leaves only row 5 to widen.
        if (line_b_row == t.a) {
          std::swap(line_a_, line_b_);
          std::swap(line_a_row, line_b_row);
        } else {
          widen(t.a, line_a_);
          line_a_row = t.a;
        }
      }
      if (t.weight == 0) {
        std::copy(line_a_.begin(), line_a_.end(), out);
      } else {
        if (line_b_row != t.b) {
          widen(t.b, line_b_);
          line_b_row = t.b;
        }
        for (size_t x = 0; x < columns_.size(); ++x) out[x] = Mix(line_a_[x], line_b_[x], t.weight);
      }
    }
    previous = out;
    previous_tap = t;
  }
  // Unlocked before returning, as the callers go on to blit or update the surface.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
}

}  // namespace window
