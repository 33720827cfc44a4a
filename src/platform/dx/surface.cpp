// Memory surfaces and how a finished frame reaches the window.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/dx/dx_internal.h"
#include "platform/dx/gl_renderer.h"

namespace {

// The hook and its context are set together and receive every presented frame while hook_holds is
// 0.
present_hook hook = nullptr;
// Read only when a renderer is made, so a change takes effect with the next renderer, made after
// the primary surface owning the current one is destroyed.
bool vsync = false;
bool to_window = true;
// Serials start at 1 and each new surface takes the next one.
uint64_t next_serial = 1;
void* hook_context = nullptr;
// The nesting count of hold_present_hook; the hook runs only at 0.
int hook_holds = 0;

// DDPF_ALPHAPIXELS is set only when the alpha mask is nonzero.
DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}

// Whether OpenGL here is drawn by the processor (Mesa's software drivers) or missing. SDL's GL
// renderer would then put a second software rasteriser behind every frame, for one textured
// quad; a copy into the window's own surface costs a fraction of that.
bool gl_is_software() {
  // Asking opens the process's GL context if it is not open yet; a context that cannot be had
  // counts as software, so the window copy is used. The match is by substring of GL_RENDERER.
  if (!gl_open_context(nullptr)) return true;
  const char* name = gl_renderer_string();
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft)) return true;
  return false;
}

SDL_Renderer* make_renderer(SDL_Window* window) {
  // The vsync choice goes both into the hint and into the creation flags.
  const Uint32 wait = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, vsync ? "1" : "0");
  // Linear filtering keeps a scaled picture smooth.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // A renderer the user asked SDL for by name is taken as asked.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  // The software path is taken only when no driver was named and GL is software or absent.
  if ((!asked || !*asked) && gl_is_software()) {
    // SDL would otherwise back the window's surface with its GL renderer again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | wait);
    // When the software renderer refuses vsync it is tried again without it; only when both
    // attempts fail does the accelerated path below run.
    if (!r && wait) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (r) return r;
  }
  // An accelerated renderer first, then a software one, both with the vsync flag; null when both
  // fail, which present_surface reports as a lost surface.
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | wait);
  if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | wait);
  return r;
}

}  // namespace

// The depth mask covers the low depth_bits bits: 16 gives 0xFFFF, 24 gives 0xFFFFFF; 32 and above
// take all ones, since shifting 1u by 32 is undefined in C++. A layout outside the cases returns a
// zeroed format.
DDPIXELFORMAT format_of(pixel_layout layout, DWORD depth_bits) {
  switch (layout) {
    case pixel_layout::x8r8g8b8:
      return rgb(32, 0xFF0000, 0xFF00, 0xFF, 0);
    case pixel_layout::a8r8g8b8:
      return rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    case pixel_layout::r5g6b5:
      return rgb(16, 0xF800, 0x07E0, 0x001F, 0);
    case pixel_layout::a1r5g5b5:
      return rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    case pixel_layout::a4r4g4b4:
      return rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case pixel_layout::depth: {
      DDPIXELFORMAT f{};
      f.dwSize = sizeof f;
      f.dwFlags = DDPF_ZBUFFER;
      f.dwZBufferBitDepth = depth_bits;
      f.dwZBitMask = depth_bits >= 32 ? 0xFFFFFFFFu : ((1u << depth_bits) - 1);
      return f;
    }
  }
  return DDPIXELFORMAT{};
}

// The z-buffer flag is checked first; a 16-bit format is told apart by its alpha mask alone, any
// other mask meaning r5g6b5, and every other bit count is taken as 32-bit, with or without alpha
// by the flag. Each layout made by format_of comes back unchanged.
pixel_layout layout_of(const DDPIXELFORMAT& f) {
  if (f.dwFlags & DDPF_ZBUFFER) return pixel_layout::depth;
  if (f.dwRGBBitCount == 16) {
    if (f.dwRGBAlphaBitMask == 0x8000) return pixel_layout::a1r5g5b5;
    if (f.dwRGBAlphaBitMask == 0xF000) return pixel_layout::a4r4g4b4;
    return pixel_layout::r5g6b5;
  }
  return (f.dwFlags & DDPF_ALPHAPIXELS) ? pixel_layout::a8r8g8b8 : pixel_layout::x8r8g8b8;
}

// The three 16-bit layouts take 2 bytes; every other layout, depth included, takes 4.
int bytes_per_pixel(pixel_layout layout) {
  switch (layout) {
    case pixel_layout::r5g6b5:
    case pixel_layout::a1r5g5b5:
    case pixel_layout::a4r4g4b4:
      return 2;
    default:
      return 4;
  }
}

// Any size of 0 or less gives an empty letterbox. For a 1920x1080 window and a 640x480 picture,
// across 921600 exceeds down 691200, so width is (691200 + 240) / 480 = 1440, the half divisor
// rounding to nearest, and x is (1920 - 1440) / 2 = 240. Equal aspects keep the whole window.
letterbox fit_picture(int window_width, int window_height, int picture_width, int picture_height) {
  if (window_width <= 0 || window_height <= 0 || picture_width <= 0 || picture_height <= 0)
    return letterbox{0, 0, 0, 0};
  // Compare the aspects in exact integers: the side that limits the scale fills the window.
  const long long across = static_cast<long long>(window_width) * picture_height;
  const long long down = static_cast<long long>(window_height) * picture_width;
  letterbox r{0, 0, window_width, window_height};
  if (across > down) {
    // Wider than the picture: bars left and right.
    r.width = std::max(1, static_cast<int>((down + picture_height / 2) / picture_height));
    r.x = (window_width - r.width) / 2;
  } else if (across < down) {
    // Taller: bars above and below.
    r.height = std::max(1, static_cast<int>((across + picture_width / 2) / picture_width));
    r.y = (window_height - r.height) / 2;
  }
  return r;
}

void set_present_vsync(bool wait) { vsync = wait; }

// With this off, present_surface still ends the frame and calls the hook, then returns before
// touching SDL.
void set_present_to_window(bool on) { to_window = on; }

// A null hook stops the calls; the context is handed back unchanged with each frame.
void set_present_hook(present_hook h, void* context) {
  hook = h;
  hook_context = context;
}

// Holds nest: hold, hold, release leaves 1 and the hook stays off; a release at 0 is ignored, so
// the count never drops below 0. The raster trace is paused exactly while any hold is in effect.
void hold_present_hook(bool hold) {
  hook_holds += hold ? 1 : (hook_holds > 0 ? -1 : 0);
  pause_raster_trace(hook_holds > 0);
}

// Depth surfaces hold floats, 4 bytes per pixel whatever depth_bits says, starting at 1.0; other
// non-primary surfaces get zeroed pixels with rows of width times bytes_per_pixel. The primary
// gets no storage: Lock refuses it, and BltFast and Flip present another surface onto it.
memory_surface::memory_surface(surface_kind k, DWORD width, DWORD height, pixel_layout l,
                               DWORD depth_bits)
    : kind(k), layout(l), serial(next_serial++) {
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddpfPixelFormat = format_of(l, depth_bits);
  switch (k) {
    case surface_kind::primary:
      desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
      break;
    case surface_kind::back_buffer:
      desc.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
      break;
    case surface_kind::offscreen:
      desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
      break;
    case surface_kind::depth:
      desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
      break;
    case surface_kind::texture:
      desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
      desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
      break;
    case surface_kind::staging:
      desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
      break;
  }
  if (l == pixel_layout::depth) {
    desc.lPitch = static_cast<LONG>(width * sizeof(float));
    depth.assign(static_cast<size_t>(width) * height, 1.0f);
  } else if (k != surface_kind::primary) {
    desc.lPitch = static_cast<LONG>(width * bytes_per_pixel(l));
    pixels.assign(static_cast<size_t>(desc.lPitch) * height, 0);
  }
}

// The attached depth surface holds the reference AddAttachedSurface took, and both attachments are
// released here. A primary surface destroys the display's SDL texture before its renderer and
// zeroes the texture size, so the next present makes both anew.
memory_surface::~memory_surface() {
  if (kind == surface_kind::texture) gl_forget_texture(serial);
  if (attached_back) attached_back->Release();
  if (attached_depth) attached_depth->Release();
  if (kind == surface_kind::primary) {
    // The renderer belongs to the window behind this surface, which may go next: a later
    // primary surface, perhaps of another window, makes its own.
    display_target& d = display();
    if (d.texture) SDL_DestroyTexture(d.texture);
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    d.texture = nullptr;
    d.renderer = nullptr;
    d.texture_w = d.texture_h = d.texture_bits = 0;
  }
}

// With both flags asked and both surfaces present, the depth surface wins, being checked last.
// *out is set to null on failure; on success the caller owns the added reference.
HRESULT memory_surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  if (!caps || !out) return DDERR_INVALIDPARAMS;
  memory_surface* found = nullptr;
  if ((caps->dwCaps & DDSCAPS_BACKBUFFER) && attached_back) found = attached_back;
  if ((caps->dwCaps & DDSCAPS_ZBUFFER) && attached_depth) found = attached_depth;
  *out = found;
  if (!found) return DDERR_NOTFOUND;
  found->AddRef();
  return DD_OK;
}

// The copy carries no memory pointer; memory is handed out only by Lock.
HRESULT memory_surface::GetSurfaceDesc(DDSURFACEDESC2* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = desc;
  out->lpSurface = nullptr;
  return DD_OK;
}

// Only one depth surface of the same size can be attached; the reference taken here is released by
// the destructor.
HRESULT memory_surface::AddAttachedSurface(IDirectDrawSurface7* surface) {
  auto* s = static_cast<memory_surface*>(surface);
  if (!s || s == this) return DDERR_INVALIDPARAMS;
  if (s->kind != surface_kind::depth) return DDERR_CANNOTATTACHSURFACE;
  if (attached_depth) return DDERR_SURFACEALREADYATTACHED;
  if (s->width() != width() || s->height() != height()) return DDERR_INVALIDPARAMS;
  s->AddRef();
  attached_depth = s;
  return DD_OK;
}

// Only whole-surface locks, one at a time. Queued drawing is finished before the memory copy is
// brought up to date, so the caller sees every draw so far. lpSurface points into the depth floats
// when the surface has them, else into the pixels.
HRESULT memory_surface::Lock(RECT* rect, DDSURFACEDESC2* out, DWORD, void*) {
  if (!out || rect) return DDERR_INVALIDPARAMS;
  if (kind == surface_kind::primary) return DDERR_CANTLOCKSURFACE;
  if (locked) return DDERR_SURFACEBUSY;
  finish_drawing();
  pixels_to_memory();
  locked = true;
  *out = desc;
  out->lpSurface = depth.empty() ? static_cast<void*>(pixels.data()) : depth.data();
  return DD_OK;
}

HRESULT memory_surface::Unlock(RECT*) {
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  // A texture turns its new pixels into texels before pixels_from_memory runs.
  if (kind == surface_kind::texture) refresh_texels();
  pixels_from_memory();
  return DD_OK;
}

// Depth and x8r8g8b8 surfaces both report x8r8g8b8.
raster::surface memory_surface::view() {
  raster::pixel_format f = raster::pixel_format::x8r8g8b8;
  switch (layout) {
    case pixel_layout::a8r8g8b8:
      f = raster::pixel_format::a8r8g8b8;
      break;
    case pixel_layout::r5g6b5:
      f = raster::pixel_format::r5g6b5;
      break;
    case pixel_layout::a1r5g5b5:
      f = raster::pixel_format::a1r5g5b5;
      break;
    case pixel_layout::a4r4g4b4:
      f = raster::pixel_format::a4r4g4b4;
      break;
    default:
      break;
  }
  return raster::surface{pixels.data(), static_cast<int>(width()), static_cast<int>(height()),
                         static_cast<int>(pitch()), f};
}

raster::depth_surface memory_surface::depth_view() {
  return raster::depth_surface{depth.data(), static_cast<int>(width()), static_cast<int>(height()),
                               static_cast<int>(pitch())};
}

// A surface without pixels has nothing to upload. generation counts the uploads, so a holder of an
// older value can tell the texels changed.
void memory_surface::refresh_texels() {
  if (pixels.empty()) return;
  rasteriser().upload_texture(texels, view());
  ++generation;
}

// Only a whole-surface copy between surfaces of equal size and layout, both with pixels and
// neither locked. The source is brought up to date in memory before its bytes are copied, and a
// texture destination uploads its texels again.
HRESULT memory_surface::Blt(RECT* dest_rect, IDirectDrawSurface7* source, RECT* source_rect, DWORD,
                            DDBLTFX*) {
  auto* s = static_cast<memory_surface*>(source);
  if (!s || dest_rect || source_rect) return DDERR_UNSUPPORTED;
  if (s->width() != width() || s->height() != height() || s->layout != layout || pixels.empty() ||
      s->pixels.empty())
    return DDERR_INVALIDPARAMS;
  if (locked || s->locked) return DDERR_SURFACEBUSY;
  // A texture may still be read by queued drawing: let it finish first.
  finish_drawing();
  s->pixels_to_memory();
  pixels = s->pixels;
  if (kind == surface_kind::texture) refresh_texels();
  pixels_from_memory();
  return DD_OK;
}

// The destination point and flags are ignored; only the primary accepts the call, and the whole
// source is presented.
HRESULT memory_surface::BltFast(DWORD, DWORD, IDirectDrawSurface7* source, RECT* source_rect,
                                DWORD) {
  auto* s = static_cast<memory_surface*>(source);
  if (!s || source_rect) return DDERR_INVALIDPARAMS;
  // Our primary surface is the window's client area: the copy fills it.
  if (kind != surface_kind::primary) return DDERR_UNSUPPORTED;
  return present_surface(*s);
}

// The back buffer is presented in place, not swapped, so it keeps its contents for the next frame.
HRESULT memory_surface::Flip(IDirectDrawSurface7* target_override, DWORD) {
  if (target_override) return DDERR_INVALIDPARAMS;
  if (kind != surface_kind::primary || !attached_back) return DDERR_NOTFLIPPABLE;
  return present_surface(*attached_back);
}

// Each call hands out a new driver object from make_ddraw, or DDERR_GENERIC when none can be made.
HRESULT memory_surface::GetDDInterface(void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // Surfaces of this layer are made by any driver object alike.
  *out = make_ddraw(0);
  return *out ? DD_OK : DDERR_GENERIC;
}

// The rasteriser's frame ends and the pixels reach memory before the hook sees them; only then
// does the window get them, unless presenting to the window is off.
HRESULT present_surface(memory_surface& source) {
  if (source.pixels.empty()) return DDERR_INVALIDOBJECT;
  rasteriser().end_frame();
  source.pixels_to_memory();
  const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
  const int bits = bytes_per_pixel(source.layout) * 8;
  if (hook && hook_holds == 0)
    hook(presented_frame{source.pixels.data(), w, h, source.pitch(), bits}, hook_context);
  if (!to_window) return DD_OK;

  display_target& d = display();
  if (!d.window) return DDERR_NOHWND;
  // The renderer is made on the first present after a primary surface's destruction cleared it; a
  // failure is reported as a lost surface and tried again on the next present.
  if (!d.renderer) {
    d.renderer = make_renderer(d.window);
    if (!d.renderer) return DDERR_SURFACELOST;
  }
  // The streaming texture is remade whenever size or depth changes; 16-bit frames use RGB565 and
  // all others RGB888, whose unused top byte drops any alpha.
  if (!d.texture || d.texture_w != w || d.texture_h != h || d.texture_bits != bits) {
    if (d.texture) SDL_DestroyTexture(d.texture);
    d.texture =
        SDL_CreateTexture(d.renderer, bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888,
                          SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!d.texture) return DDERR_OUTOFVIDEOMEMORY;
    d.texture_w = w;
    d.texture_h = h;
    d.texture_bits = bits;
  }
  SDL_UpdateTexture(d.texture, nullptr, source.pixels.data(), source.pitch());

  // Windowed or full screen, the picture fills the window as far as its aspect allows.
  int out_w = 0, out_h = 0;
  // With a 1920x1080 output and a 640x480 frame, fit_picture gives a destination at 240, 0 of 1440
  // by 1080, and the bars beside it are cleared black first.
  SDL_GetRendererOutputSize(d.renderer, &out_w, &out_h);
  const letterbox fit = fit_picture(out_w, out_h, w, h);
  const SDL_Rect dest{fit.x, fit.y, fit.width, fit.height};
  // Only bars left beside the picture need the black.
  if (fit.width != out_w || fit.height != out_h) {
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
  }
  SDL_RenderCopy(d.renderer, d.texture, nullptr, &dest);
  SDL_RenderPresent(d.renderer);
  return DD_OK;
}

// display_index is not used: every call creates the driver object with a null GUID.
IDirectDraw7* make_ddraw(int display_index) {
  void* out = nullptr;
  (void)display_index;
  if (DirectDrawCreateEx(nullptr, &out, IID_IDirectDraw7, nullptr) != DD_OK) return nullptr;
  return static_cast<IDirectDraw7*>(out);
}
