// The window on the screen, showing the rendered picture scaled as ComputeLayout says, black
// around it. Two ways of drawing:
//   surface  the picture is scaled here into the window's own surface (on X11 shared memory
//            with the server), and only the rows that changed are sent to the display. The
//            default: no graphics stack is loaded, so a run stays small (no OpenGL driver,
//            none of a software rasterizer's threads) and the window is made once.
//   texture  an SDL renderer scales a texture of the picture; only when
//            VELTRIX_WINDOW_DRAWING=texture asks for it.
// Both scale alike (ScaleTaps).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/textmode/textmode.h"
#include "host/window/view.h"

namespace window {

enum class Drawing { kTexture, kSurface };

class Video {
 public:
  Video() = default;
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  ~Video() { Close(); }

  // Opens a resizable window titled "Veltrix" for pictures of image_w x image_h pixels, at
  // its default size (DefaultWindowSize). SDL's video must be initialised. False with a
  // message in *error.
  bool Open(int image_w, int image_h, bool aspect, Scaling scaling, std::string* error);
  void Close();

  // Shows a new picture of which only pixel rows rows_begin..rows_end-1 differ from the
  // last one shown. The image must stay alive and unchanged until the next Show.
  void Show(const textmode::Image& image, int rows_begin, int rows_end);
  // Draws the whole window again (after it was exposed or resized).
  void Present();
  void ToggleFullscreen();
  // Whether anything of the window can be seen.
  bool Visible() const;
  // After the renderer lost its textures: new ones; the caller shows the picture again.
  void ResetTextures();

  SDL_Window* Window() const { return window_; }
  Drawing DrawingMode() const { return drawing_; }
  // The SDL renderer in texture mode, "surface" in surface mode.
  std::string RendererName() const;

 private:
  bool OpenWindow(const Rect& size, std::string* error);
  bool OpenTexture(std::string* error);
  bool CreateFrameTexture();
  bool PrepareSharp(int w, int h);
  void PresentTexture();
  // Surface mode: the window surface as it is now, with the scaling tables made for it;
  // *fresh tells whether they are new (the whole window must be drawn).
  bool PrepareSurface(bool* fresh);
  void ScaleRows(int out_begin, int out_end);

  SDL_Window* window_ = nullptr;
  Drawing drawing_ = Drawing::kTexture;
  int image_w_ = 0, image_h_ = 0;
  bool aspect_ = true;
  Scaling scaling_ = Scaling::kSharp;
  const textmode::Image* image_ = nullptr;  // the picture shown

  // Texture mode.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // the picture, image_w_ x image_h_
  SDL_Texture* sharp_ = nullptr;  // the picture enlarged by whole factors
  int sharp_w_ = 0, sharp_h_ = 0;
  bool render_targets_ = false;
  bool frame_filled_ = false;  // the frame texture holds a picture

  // Surface mode.
  SDL_Surface* surface_ = nullptr;  // the window's; SDL owns it
  SDL_Surface* shadow_ = nullptr;   // 32-bit stand-in when the window's surface is not
  int surface_w_ = 0, surface_h_ = 0;
  Layout layout_;
  std::vector<Tap> columns_, rows_;          // taps of the picture's output columns and rows
  int taps_image_w_ = 0, taps_image_h_ = 0;  // the image size the taps were made for
  std::vector<uint32_t> line_a_, line_b_;    // source rows widened to the picture's width
};

}  // namespace window
