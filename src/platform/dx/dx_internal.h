// The objects of our display layer; private to platform/dx.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/dx/ddraw.h"
#include "platform/dx/display.h"
#include "platform/raster/raster.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Reference counting shared by every object.
template <class Interface>
struct counted : Interface {
  ULONG refs = 1;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

enum class pixel_layout { x8r8g8b8, a8r8g8b8, r5g6b5, a1r5g5b5, a4r4g4b4, depth };

pixel_layout layout_of(const DDPIXELFORMAT& f);
DDPIXELFORMAT format_of(pixel_layout layout, DWORD depth_bits = 0);
int bytes_per_pixel(pixel_layout layout);

// The window the program draws into and how frames reach it. One per process.
struct display_target {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_w = 0, texture_h = 0, texture_bits = 0;
  bool fullscreen = false;
  DWORD mode_width = 0, mode_height = 0, mode_bits = 0;  // SetDisplayMode
};
display_target& display();

enum class surface_kind { primary, back_buffer, offscreen, depth, texture, staging };

// A device that keeps a target's pixels outside the surface's memory (the GL
// device): it brings them into memory before anyone reads them there and takes
// them back after anyone wrote them.
struct pixel_keeper {
  virtual ~pixel_keeper() = default;
  virtual void to_memory() = 0;
  virtual void from_memory() = 0;
};

struct memory_surface : counted<IDirectDrawSurface7> {
  surface_kind kind;
  DDSURFACEDESC2 desc{};  // width, height, pitch, format, caps
  pixel_layout layout = pixel_layout::x8r8g8b8;
  std::vector<uint8_t> pixels;               // colour surfaces
  std::vector<float> depth;                  // depth surfaces
  memory_surface* attached_back = nullptr;   // primary of a flip chain -> its back buffer
  memory_surface* attached_depth = nullptr;  // render target -> its depth buffer
  bool locked = false;
  raster::texture texels;          // the rasteriser's copy of a texture, refreshed on every change
  uint64_t serial;                 // unique over the process: names the surface in device caches
  uint32_t generation = 0;         // counts the refreshes of `texels`
  pixel_keeper* keeper = nullptr;  // set while a GL device draws into this target

  memory_surface(surface_kind k, DWORD width, DWORD height, pixel_layout l, DWORD depth_bits = 0);
  ~memory_surface() override;

  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) override;
  HRESULT Unlock(RECT* rect) override;
  HRESULT Blt(RECT* dest_rect, IDirectDrawSurface7* source, RECT* source_rect, DWORD flags,
              DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* source_rect,
                  DWORD flags) override;
  HRESULT Flip(IDirectDrawSurface7* target_override, DWORD flags) override;
  HRESULT GetDDInterface(void** out) override;

  DWORD width() const { return desc.dwWidth; }
  DWORD height() const { return desc.dwHeight; }
  LONG pitch() const { return desc.lPitch; }

  // The surface as the rasteriser sees it.
  raster::surface view();
  raster::depth_surface depth_view();
  // A texture's pixels changed: refresh the rasteriser's copy.
  void refresh_texels();
  // The pixels in memory are about to be read, or were just written.
  void pixels_to_memory() {
    if (keeper) keeper->to_memory();
  }
  void pixels_from_memory() {
    if (keeper) keeper->from_memory();
  }
};

// Shows a colour surface in the display's window, scaled to fit with its aspect kept.
HRESULT present_surface(memory_surface& source);

// The rasteriser every device draws with (one per process, as there is one device).
raster::renderer& rasteriser();
// Work queued on the rasteriser must be done before anyone reads a surface.
void finish_drawing();

// Pictures that are not frames of the show stay out of the rasteriser's trace while held.
void pause_raster_trace(bool paused);

IDirectDraw7* make_ddraw(int display_index);

// What both devices share: the stored render and texture-stage states, the
// scene bracket, the checks of every call. A device supplies clear and draw.
struct state_device : counted<IDirect3DDevice7> {
  memory_surface* target;
  DWORD render_states[D3DRENDERSTATE_COUNT] = {};
  DWORD stage_states[D3D_MAX_STAGES][D3DTSS_COUNT] = {};
  memory_surface* textures[D3D_MAX_STAGES] = {};
  D3DVIEWPORT7 viewport{};
  D3DMATRIX transforms[4] = {};
  bool in_scene = false;

  explicit state_device(memory_surface* t);
  ~state_device() override;

  HRESULT SetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT GetRenderTarget(IDirectDrawSurface7** out) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                DWORD stencil) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                        DWORD flags) override;

  // The viewport as the clip rectangle of drawing and clears.
  raster::rect viewport_rect() const;
  // The stored states as the rasteriser's state record (its map left null):
  // both devices read the program's states through this one translation.
  raster::state raster_state() const;

  // flags: D3DCLEAR_*, within viewport_rect().
  virtual void clear_target(DWORD flags, D3DCOLOR colour, D3DVALUE z) = 0;
  // count: a multiple of 3, more than 0; the format is one of the two accepted.
  virtual void draw_triangles(DWORD fvf, const void* vertices, DWORD count) = 0;
};

IDirect3DDevice7* make_device(memory_surface* target);

// The software device every display reports.
extern const GUID software_device_guid;

// The GL device of the primary display: listed when the process's GL context
// opens (gl_device.cpp); its name is the GL renderer's, cut to 39 characters.
extern const GUID gl_device_guid;
bool gl_device_available(char (&name)[40]);
IDirect3DDevice7* make_gl_device(memory_surface* target);
// A texture surface is going away: its GL copy, if any, goes too.
void gl_forget_texture(uint64_t serial);
// Wall-clock seconds spent in the GL device's calls that reach the GL.
double gl_drawing_seconds();
