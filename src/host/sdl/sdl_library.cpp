// SDL2 for the window and live sound, opened at the first call of one of its functions
// (shared_library.h): a run without them (headless, the terminal without sound) never
// loads it and its fifty-odd dependencies. Each SDL function the front-ends call is
// defined here with SDL's declaration; one missing is a link error: add its line. With no
// library the initialisations fail and SDL_GetError says why.
#include <SDL.h>
#include <SDL_syswm.h>

#include "host/shared_library/shared_library.h"

namespace {

// The one SharedLibrary behind every forward below. A function-local static is built when control
// first reaches it, so the library opens inside whichever forwarded call comes first, and the
// language makes callers on other threads wait until that is done. SharedLibrary declares no
// destructor that closes its handle, so the function pointers the forwards keep stay usable until
// the process ends.
const shared_library::SharedLibrary& Sdl() {
  // The name is the runtime soname with its ABI number, since the plain libSDL2.so link usually
  // comes only with development packages. A failed open is not tried again: the object stays as
  // built, with a null handle and its error text, and each lookup through it gives nullptr.
  static const shared_library::SharedLibrary library("libSDL2-2.0.so.0");
  return library;
}

}  // namespace

// Sdl is handed over uncalled; VELTRIX_FORWARD adds the parentheses inside the initialiser of each
// function's own static pointer, so nothing is opened at program start. The first SDL_Init(flags)
// runs Sdl().Find("SDL_Init") and keeps the result, and later calls go straight through the
// pointer. A null result is kept as well. The parameter and argument lists need their own
// parentheses so that their commas do not split them into further macro arguments.
#define FORWARD(...) VELTRIX_FORWARD(Sdl, __VA_ARGS__)

// The last argument is evaluated only when the function was not found, so this one reads the
// loader's message just then; its characters belong to the static library object and outlive the
// call. Initialisation gives -1, creators give nullptr and SDL_OpenAudioDevice gives 0, which are
// SDL's own failure values. Calls such as SDL_RenderClear give 0, SDL's success value, so a
// missing library has to be noticed at initialisation or creation. For void functions, void()
// gives both branches of the conditional the same type.
FORWARD(const char*, SDL_GetError, (void), (), Sdl().Error().c_str())
FORWARD(int, SDL_Init, (Uint32 flags), (flags), -1)
FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
FORWARD(Uint32, SDL_WasInit, (Uint32 flags), (flags), 0)
FORWARD(int, SDL_AudioStreamAvailable, (SDL_AudioStream * stream), (stream), 0)
FORWARD(void, SDL_AudioStreamClear, (SDL_AudioStream * stream), (stream), void())
FORWARD(int, SDL_AudioStreamGet, (SDL_AudioStream * stream, void* buf, int len), (stream, buf, len),
        0)
FORWARD(int, SDL_AudioStreamPut, (SDL_AudioStream * stream, const void* buf, int len),
        (stream, buf, len), 0)
FORWARD(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev), void())
FORWARD(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat,
        (Uint32 flags, int width, int height, int depth, Uint32 format),
        (flags, width, height, depth, format), nullptr)
FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
        (window, index, flags), nullptr)
FORWARD(SDL_Texture*, SDL_CreateTexture,
        (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
        (renderer, format, access, w, h), nullptr)
FORWARD(SDL_Window*, SDL_CreateWindow,
        (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags),
        nullptr)
FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer), void())
FORWARD(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture), void())
FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window), void())
FORWARD(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color),
        (dst, rect, color), 0)
FORWARD(void, SDL_FreeAudioStream, (SDL_AudioStream * stream), (stream), void())
FORWARD(void, SDL_FreeSurface, (SDL_Surface * surface), (surface), void())
FORWARD(void*, SDL_GL_GetProcAddress, (const char* proc), (proc), nullptr)
FORWARD(const char*, SDL_GetCurrentVideoDriver, (), (), nullptr)
FORWARD(int, SDL_GetDisplayUsableBounds, (int display_index, SDL_Rect* rect), (display_index, rect),
        0)
FORWARD(int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo* info),
        (renderer, info), 0)
FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h),
        0)
FORWARD(const char*, SDL_GetScancodeName, (SDL_Scancode scancode), (scancode), nullptr)
FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window), 0)
FORWARD(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info),
        SDL_FALSE)
FORWARD(int, SDL_LockSurface, (SDL_Surface * surface), (surface), 0)
FORWARD(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b),
        (format, r, g, b), 0)
FORWARD(SDL_AudioStream*, SDL_NewAudioStream,
        (const SDL_AudioFormat src_format, const Uint8 src_channels, const int src_rate,
         const SDL_AudioFormat dst_format, const Uint8 dst_channels, const int dst_rate),
        (src_format, src_channels, src_rate, dst_format, dst_channels, dst_rate), nullptr)
FORWARD(SDL_AudioDeviceID, SDL_OpenAudioDevice,
        (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
         int allowed_changes),
        (device, iscapture, desired, obtained, allowed_changes), 0)
FORWARD(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on), void())
FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
FORWARD(void, SDL_PumpEvents, (), (), void())
FORWARD(void, SDL_Quit, (), (), void())
FORWARD(void, SDL_QuitSubSystem, (Uint32 flags), (flags), void())
FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), 0)
FORWARD(int, SDL_RenderCopy,
        (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* srcrect,
         const SDL_Rect* dstrect),
        (renderer, texture, srcrect, dstrect), 0)
FORWARD(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer), void())
FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
FORWARD(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
        (renderer, r, g, b, a), 0)
FORWARD(int, SDL_SetRenderTarget, (SDL_Renderer * renderer, SDL_Texture* texture),
        (renderer, texture), 0)
FORWARD(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode scale_mode),
        (texture, scale_mode), 0)
FORWARD(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags), 0)
FORWARD(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h), void())
FORWARD(void, SDL_StopTextInput, (), (), void())
FORWARD(void, SDL_UnlockSurface, (SDL_Surface * surface), (surface), void())
FORWARD(int, SDL_UpdateTexture,
        (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
        (texture, rect, pixels, pitch), 0)
FORWARD(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window), 0)
FORWARD(int, SDL_UpdateWindowSurfaceRects,
        (SDL_Window * window, const SDL_Rect* rects, int numrects), (window, rects, numrects), 0)
FORWARD(int, SDL_UpperBlit,
        (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),
        (src, srcrect, dst, dstrect), 0)
FORWARD(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
