// The render device: the program's only user of the display and 3D device
// objects (platform/dx). One global record, free functions over it.
//
// Set-up: enumerate_devices fills device_list for the set-up dialog;
// create_device opens the chosen device and mode. Per frame: the frame
// bracket (render/frame.h), batching (render/batch.h), textures
// (render/texture.h); update_screen presents. release_device at shutdown.
#pragma once

#include <cstdint>

#include "image/imagebuffer.h"
#include "platform/dx/ddraw.h"

struct material;

constexpr int MAX_DEVICES = 20;
constexpr int MAX_MODES = 100;
constexpr int MAX_TEXTURES = 100;
constexpr int VERTEX_BUFFER_SIZE = 24576;  // vertices per batch array (8192 triangles)
constexpr float PROJECTION_FOV = 3.1415f;  // radians: the projection matrix's field of view

// One enumerated 3D device with the display modes it can render into.
struct device_info {
  char name[40];          // at most 39 characters, always terminated
  GUID* device_guid_ptr;  // -> device_guid
  D3DDEVICEDESC7 device_desc;
  int hardware;           // dwDevCaps & D3DDEVCAPS_HWRASTERIZATION
  GUID* driver_guid_ptr;  // -> driver_guid, or null for the primary display driver
  DDCAPS hal_caps;
  DDCAPS hel_caps;
  DDSURFACEDESC2 mode;  // the mode to open (chosen by the set-up dialog)
  int fullscreen;       // nonzero: full screen; 0: windowed
  GUID device_guid;
  GUID driver_guid;
  DDSURFACEDESC2 modes[MAX_MODES];
  int mode_count;
  int can_window;  // 1: the driver can render into a window
};

extern device_info device_list[MAX_DEVICES];

// Pre-transformed vertex of the single-texture batches (FVF 0x1C4), 32 bytes.
struct tl_vertex {
  float x, y;         // screen pixels
  float z;            // depth 0..1
  float rhw;          // 1 / camera z
  D3DCOLOR diffuse;   // 0xAARRGGBB
  D3DCOLOR specular;  // never written
  float u, v;
};
constexpr DWORD TL_VERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Pre-transformed vertex of the two-texture batches (FVF 0x204), 32 bytes.
struct tl_vertex2 {
  float x, y, z, rhw;
  float tu1, tv1;  // texture coordinates
  float tu2, tv2;  // environment-map coordinates
};
constexpr DWORD TL_VERTEX2_FVF = D3DFVF_XYZRHW | D3DFVF_TEX2;

static_assert(sizeof(tl_vertex) == 32 && sizeof(tl_vertex2) == 32);
static_assert(TL_VERTEX_FVF == 0x1C4 && TL_VERTEX2_FVF == 0x204);

// The projected vertex that objects, sprites, fades and flares hand to the batchers.
struct screen_vertex {
  float x, y;          // screen pixels
  float z;             // depth 0..1: (camera z - near) / (far - near)
  float rhw;           // 1 / camera z
  float u, v;          // texture coordinates
  float env_u, env_v;  // environment-map coordinates
  float r, g, b;       // lit colour, 0..255
};

// The open device. Everything lives here from create_device to release_device.
struct device_record {
  HWND window = nullptr;  // owner of every error box
  IDirectDrawSurface7* back_buffer = nullptr;
  imagebuffer screen;  // pixel pointers 0; width, height, row table of the mode
  IDirectDraw7* ddraw = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirect3DDevice7* device = nullptr;
  D3DVIEWPORT7 viewport{};
  IDirectDrawSurface7* zbuffer = nullptr;
  material* current_material = nullptr;  // whose batch is being collected
  IDirectDrawSurface7* textures[MAX_TEXTURES] = {};
  IDirectDrawSurface7* primary = nullptr;
  int texture_count = 0;
  D3DMATRIX projection{};
  uint8_t windowed = 0;
  uint8_t scene_closed = 1;
  float depth_near = 1.0f;
  float depth_far = 1000.0f;
  tl_vertex* vertex_buffer = nullptr;    // VERTEX_BUFFER_SIZE entries
  tl_vertex2* vertex_buffer2 = nullptr;  // VERTEX_BUFFER_SIZE entries
  int vertex_count = 0;                  // vertices collected for the current batch
  uint32_t alpha_bits = 0;               // current material's transparency << 24
  // Per texture: pictures copied into it so far, and from its second copy on the
  // system-memory surface they pass through, kept so that effects that upload every frame
  // allocate nothing (textures uploaded once keep no second copy of their pixels).
  uint32_t upload_count[MAX_TEXTURES] = {};
  IDirectDrawSurface7* staging[MAX_TEXTURES] = {};
};

extern device_record device_state;

int enumerate_devices(device_info** list);
imagebuffer* create_device(HWND window, const device_info* choice);
void update_screen();
// The fixed render and texture-stage states every device starts with (results ignored).
void set_default_states(IDirect3DDevice7* device);
HRESULT build_projection(D3DMATRIX* m, float fov, float aspect, float near_z, float far_z);
void release_device();

// Returns at once when result is 0; otherwise reports "ZF-DX Error: <label> - <name>"
// through debug_error and does not return.
HRESULT dx_check(HWND window, HRESULT result, const char* label);
// The name of a result code, or "? UNKNOWN DX ERROR".
const char* dx_error_name(HRESULT result);
// Writes "Debug_Error: <text>\n" to "debug_error.txt", shows the box, ends the program.
[[noreturn]] void debug_error(HWND window, const char* text);
