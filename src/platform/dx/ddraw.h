// The display and 3D device as the render device sees it: a small stand-in
// shaped after the DirectDraw 7 / Direct3D 7 operations the program calls.
//
// Conventions
// - Every call returns an HRESULT: 0 (DD_OK) is success, failures carry the
//   classic DDERR values listed below.
// - Surfaces are plain memory: 32-bit X8R8G8B8 / A8R8G8B8 words or 16-bit
//   R5G6B5 / A1R5G5B5 / A4R4G4B4 words, rows lPitch bytes apart, top row first.
// - Depth buffers hold floats, 0.0 near .. 1.0 far, cleared to 1.0.
// - Vertices given to DrawPrimitive are pre-transformed: x, y in pixels from
//   the top-left corner with pixel centres at integer coordinates, z in
//   0..1, rhw = 1 / camera depth.
// - Objects are reference counted: Release() frees the object on its last
//   reference; AddRef() is implied by every call that hands one out.
//
// The operations are virtual so that a test can stand a recording double in
// for any object; the two entry points (enumerate, create) go through a
// replaceable `dx_system`.
#pragma once

#include <cstdint>

#include "core/fatal_error.h"  // HWND

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using D3DVALUE = float;
using D3DCOLOR = uint32_t;  // 0xAARRGGBB

// BOOL is a plain int, so any nonzero value counts as true in a condition; test a BOOL against
// FALSE rather than against TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Sixteen bytes (4 + 2 + 2 + 8) naming an interface or a device. GUIDs are told apart by their
// contents through operator== below, never by address.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// Compares field by field and stops at the first difference. Data4 is checked byte by byte, so the
// result never depends on how the struct is laid out or padded.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// Interface identifiers handed to DirectDrawCreateEx / QueryInterface.
extern const GUID IID_IDirectDraw7;
// Passed as the iid to IDirectDraw7::QueryInterface to get an IDirect3D7. It is matched with
// operator==, so a copy of the GUID works as well as this object.
extern const GUID IID_IDirect3D7;

// ---------------------------------------------------------------- result codes

constexpr HRESULT hresult(uint32_t v) { return static_cast<HRESULT>(v); }
// ORs the code into the low bits of 0x88760000. For example MAKE_DDHRESULT(450) gives 0x887601C2.
// hresult converts that unsigned pattern to the signed HRESULT, so every value built this way is
// negative. A code above 0xFFFF would spill into the high word.
constexpr HRESULT MAKE_DDHRESULT(uint32_t code) { return hresult(0x88760000u | code); }

// All three success codes are 0 and can be used in place of each other.
constexpr HRESULT S_OK = 0;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT D3D_OK = 0;
// Built with hresult like the DirectDraw codes, so these general failures are negative HRESULTs
// too. Several DDERR names below reuse them.
constexpr HRESULT E_FAIL = hresult(0x80004005u);
constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresult(0x80004002u);
// Reused below as DDERR_NOTINITIALIZED.
constexpr HRESULT CO_E_NOTINITIALIZED = hresult(0x800401F0u);

// The DirectDraw result codes, name and value. X(name, value)
#define ZF_DDERR_CODES(X)                                    \
  X(DDERR_UNSUPPORTED, E_NOTIMPL)                            \
  X(DDERR_GENERIC, E_FAIL)                                   \
  X(DDERR_NOTINITIALIZED, CO_E_NOTINITIALIZED)               \
  X(DDERR_OUTOFMEMORY, E_OUTOFMEMORY)                        \
  X(DDERR_INVALIDPARAMS, E_INVALIDARG)                       \
  X(DDERR_ALREADYINITIALIZED, MAKE_DDHRESULT(5))             \
  X(DDERR_CANNOTATTACHSURFACE, MAKE_DDHRESULT(10))           \
  X(DDERR_CANNOTDETACHSURFACE, MAKE_DDHRESULT(20))           \
  X(DDERR_CURRENTLYNOTAVAIL, MAKE_DDHRESULT(40))             \
  X(DDERR_EXCEPTION, MAKE_DDHRESULT(55))                     \
  X(DDERR_HEIGHTALIGN, MAKE_DDHRESULT(90))                   \
  X(DDERR_INCOMPATIBLEPRIMARY, MAKE_DDHRESULT(95))           \
  X(DDERR_INVALIDCAPS, MAKE_DDHRESULT(100))                  \
  X(DDERR_INVALIDCLIPLIST, MAKE_DDHRESULT(110))              \
  X(DDERR_INVALIDMODE, MAKE_DDHRESULT(120))                  \
  X(DDERR_INVALIDOBJECT, MAKE_DDHRESULT(130))                \
  X(DDERR_INVALIDPIXELFORMAT, MAKE_DDHRESULT(145))           \
  X(DDERR_INVALIDRECT, MAKE_DDHRESULT(150))                  \
  X(DDERR_LOCKEDSURFACES, MAKE_DDHRESULT(160))               \
  X(DDERR_NO3D, MAKE_DDHRESULT(170))                         \
  X(DDERR_NOALPHAHW, MAKE_DDHRESULT(180))                    \
  X(DDERR_NOCLIPLIST, MAKE_DDHRESULT(205))                   \
  X(DDERR_NOCOLORCONVHW, MAKE_DDHRESULT(210))                \
  X(DDERR_NOCOOPERATIVELEVELSET, MAKE_DDHRESULT(212))        \
  X(DDERR_NOCOLORKEY, MAKE_DDHRESULT(215))                   \
  X(DDERR_NOCOLORKEYHW, MAKE_DDHRESULT(220))                 \
  X(DDERR_NODIRECTDRAWSUPPORT, MAKE_DDHRESULT(222))          \
  X(DDERR_NOEXCLUSIVEMODE, MAKE_DDHRESULT(225))              \
  X(DDERR_NOFLIPHW, MAKE_DDHRESULT(230))                     \
  X(DDERR_NOGDI, MAKE_DDHRESULT(240))                        \
  X(DDERR_NOMIRRORHW, MAKE_DDHRESULT(250))                   \
  X(DDERR_NOTFOUND, MAKE_DDHRESULT(255))                     \
  X(DDERR_NOOVERLAYHW, MAKE_DDHRESULT(260))                  \
  X(DDERR_OVERLAPPINGRECTS, MAKE_DDHRESULT(270))             \
  X(DDERR_NORASTEROPHW, MAKE_DDHRESULT(280))                 \
  X(DDERR_NOROTATIONHW, MAKE_DDHRESULT(290))                 \
  X(DDERR_NOSTRETCHHW, MAKE_DDHRESULT(310))                  \
  X(DDERR_NOT4BITCOLOR, MAKE_DDHRESULT(316))                 \
  X(DDERR_NOT4BITCOLORINDEX, MAKE_DDHRESULT(317))            \
  X(DDERR_NOT8BITCOLOR, MAKE_DDHRESULT(320))                 \
  X(DDERR_NOTEXTUREHW, MAKE_DDHRESULT(330))                  \
  X(DDERR_NOVSYNCHW, MAKE_DDHRESULT(335))                    \
  X(DDERR_NOZBUFFERHW, MAKE_DDHRESULT(340))                  \
  X(DDERR_NOZOVERLAYHW, MAKE_DDHRESULT(350))                 \
  X(DDERR_OUTOFCAPS, MAKE_DDHRESULT(360))                    \
  X(DDERR_OUTOFVIDEOMEMORY, MAKE_DDHRESULT(380))             \
  X(DDERR_OVERLAYCANTCLIP, MAKE_DDHRESULT(382))              \
  X(DDERR_OVERLAYCOLORKEYONLYONEACTIVE, MAKE_DDHRESULT(384)) \
  X(DDERR_PALETTEBUSY, MAKE_DDHRESULT(387))                  \
  X(DDERR_COLORKEYNOTSET, MAKE_DDHRESULT(400))               \
  X(DDERR_SURFACEALREADYATTACHED, MAKE_DDHRESULT(410))       \
  X(DDERR_SURFACEALREADYDEPENDENT, MAKE_DDHRESULT(420))      \
  X(DDERR_SURFACEBUSY, MAKE_DDHRESULT(430))                  \
  X(DDERR_CANTLOCKSURFACE, MAKE_DDHRESULT(435))              \
  X(DDERR_SURFACEISOBSCURED, MAKE_DDHRESULT(440))            \
  X(DDERR_SURFACELOST, MAKE_DDHRESULT(450))                  \
  X(DDERR_SURFACENOTATTACHED, MAKE_DDHRESULT(460))           \
  X(DDERR_TOOBIGHEIGHT, MAKE_DDHRESULT(470))                 \
  X(DDERR_TOOBIGSIZE, MAKE_DDHRESULT(480))                   \
  X(DDERR_TOOBIGWIDTH, MAKE_DDHRESULT(490))                  \
  X(DDERR_UNSUPPORTEDFORMAT, MAKE_DDHRESULT(510))            \
  X(DDERR_UNSUPPORTEDMASK, MAKE_DDHRESULT(520))              \
  X(DDERR_INVALIDSTREAM, MAKE_DDHRESULT(521))                \
  X(DDERR_VERTICALBLANKINPROGRESS, MAKE_DDHRESULT(537))      \
  X(DDERR_WASSTILLDRAWING, MAKE_DDHRESULT(540))              \
  X(DDERR_XALIGN, MAKE_DDHRESULT(560))                       \
  X(DDERR_INVALIDDIRECTDRAWGUID, MAKE_DDHRESULT(561))        \
  X(DDERR_DIRECTDRAWALREADYCREATED, MAKE_DDHRESULT(562))     \
  X(DDERR_NODIRECTDRAWHW, MAKE_DDHRESULT(563))               \
  X(DDERR_PRIMARYSURFACEALREADYEXISTS, MAKE_DDHRESULT(564))  \
  X(DDERR_NOEMULATION, MAKE_DDHRESULT(565))                  \
  X(DDERR_REGIONTOOSMALL, MAKE_DDHRESULT(566))               \
  X(DDERR_CLIPPERISUSINGHWND, MAKE_DDHRESULT(567))           \
  X(DDERR_NOCLIPPERATTACHED, MAKE_DDHRESULT(568))            \
  X(DDERR_NOHWND, MAKE_DDHRESULT(569))                       \
  X(DDERR_HWNDSUBCLASSED, MAKE_DDHRESULT(570))               \
  X(DDERR_HWNDALREADYSET, MAKE_DDHRESULT(571))               \
  X(DDERR_NOPALETTEATTACHED, MAKE_DDHRESULT(572))            \
  X(DDERR_NOPALETTEHW, MAKE_DDHRESULT(573))                  \
  X(DDERR_BLTFASTCANTCLIP, MAKE_DDHRESULT(574))              \
  X(DDERR_NOBLTHW, MAKE_DDHRESULT(575))                      \
  X(DDERR_NODDROPSHW, MAKE_DDHRESULT(576))                   \
  X(DDERR_OVERLAYNOTVISIBLE, MAKE_DDHRESULT(577))            \
  X(DDERR_NOOVERLAYDEST, MAKE_DDHRESULT(578))                \
  X(DDERR_INVALIDPOSITION, MAKE_DDHRESULT(579))              \
  X(DDERR_NOTAOVERLAYSURFACE, MAKE_DDHRESULT(580))           \
  X(DDERR_EXCLUSIVEMODEALREADYSET, MAKE_DDHRESULT(581))      \
  X(DDERR_NOTFLIPPABLE, MAKE_DDHRESULT(582))                 \
  X(DDERR_CANTDUPLICATE, MAKE_DDHRESULT(583))                \
  X(DDERR_NOTLOCKED, MAKE_DDHRESULT(584))                    \
  X(DDERR_CANTCREATEDC, MAKE_DDHRESULT(585))                 \
  X(DDERR_NODC, MAKE_DDHRESULT(586))                         \
  X(DDERR_WRONGMODE, MAKE_DDHRESULT(587))                    \
  X(DDERR_IMPLICITLYCREATED, MAKE_DDHRESULT(588))            \
  X(DDERR_NOTPALETTIZED, MAKE_DDHRESULT(589))                \
  X(DDERR_UNSUPPORTEDMODE, MAKE_DDHRESULT(590))              \
  X(DDERR_NOMIPMAPHW, MAKE_DDHRESULT(591))                   \
  X(DDERR_INVALIDSURFACETYPE, MAKE_DDHRESULT(592))           \
  X(DDERR_NOOPTIMIZEHW, MAKE_DDHRESULT(600))                 \
  X(DDERR_NOTLOADED, MAKE_DDHRESULT(601))                    \
  X(DDERR_NOFOCUSWINDOW, MAKE_DDHRESULT(602))                \
  X(DDERR_DCALREADYCREATED, MAKE_DDHRESULT(620))             \
  X(DDERR_NONONLOCALVIDMEM, MAKE_DDHRESULT(630))             \
  X(DDERR_CANTPAGELOCK, MAKE_DDHRESULT(640))                 \
  X(DDERR_CANTPAGEUNLOCK, MAKE_DDHRESULT(660))               \
  X(DDERR_NOTPAGELOCKED, MAKE_DDHRESULT(680))                \
  X(DDERR_MOREDATA, MAKE_DDHRESULT(690))                     \
  X(DDERR_EXPIRED, MAKE_DDHRESULT(127))                      \
  X(DDERR_VIDEONOTACTIVE, MAKE_DDHRESULT(695))               \
  X(DDERR_DEVICEDOESNTOWNSURFACE, MAKE_DDHRESULT(699))

// X-macro: ZF_DDERR_CODES calls X once for each (name, value) pair, and this X turns every pair
// into a constexpr HRESULT. A new code belongs in the list, not here. Five names share a value
// with an E_ code; for example DDERR_UNSUPPORTED equals E_NOTIMPL. A reverse lookup from value to
// name can't tell such a pair apart.
#define ZF_DECLARE_DDERR(name, value) constexpr HRESULT name = value;
// The #undef on the next line frees the helper name, so the list can be expanded again with a
// different X.
ZF_DDERR_CODES(ZF_DECLARE_DDERR)
#undef ZF_DECLARE_DDERR

// A Direct3D-only code, for completeness of what a device may answer.
constexpr HRESULT D3DERR_INVALIDVERTEXFORMAT = MAKE_DDHRESULT(2053);

// ---------------------------------------------------------------- records

struct RECT {
  // Four signed edges. Nothing here enforces left <= right or top <= bottom.
  LONG left, top, right, bottom;
};

// Eight DWORDs. dwFlags decides which member of each union is meaningful: with DDPF_RGB set, the
// slots hold the colour bit count and the R, G, B and alpha masks. For R5G6B5 that is 16 bits with
// masks 0xF800, 0x07E0 and 0x001F. With DDPF_ZBUFFER set, the same slots hold the depth and
// stencil fields.
struct DDPIXELFORMAT {  // 32 bytes
  DWORD dwSize;
  DWORD dwFlags;  // DDPF_*
  DWORD dwFourCC;
  union {
    DWORD dwRGBBitCount;      // colour formats
    DWORD dwZBufferBitDepth;  // depth formats
  };
  union {
    DWORD dwRBitMask;
    DWORD dwStencilBitDepth;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwZBitMask;
  };
  union {
    DWORD dwBBitMask;
    DWORD dwStencilBitMask;
  };
  union {
    DWORD dwRGBAlphaBitMask;
    DWORD dwRGBZBitMask;
  };
};
// Guards the 8 x 4-byte layout. Adding a field, or making any union member wider than a DWORD,
// stops the build here.
static_assert(sizeof(DDPIXELFORMAT) == 32);

// dwCaps takes DDSCAPS_* bits and dwCaps2 takes DDSCAPS2_* bits. The other two words have no
// constants defined here.
struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

// A field is valid only when its DDSD_* bit is set in dwFlags. A texture request, for example,
// sets DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT = 0x1007.
struct DDSURFACEDESC2 {
  DWORD dwSize;   // set by the caller; not checked by this stand-in
  DWORD dwFlags;  // DDSD_*: which fields are valid
  DWORD dwHeight;
  DWORD dwWidth;
  // Step from one row to the next by lPitch, not by width x bytes per pixel. Pixel (x, y) starts
  // at lpSurface + y * lPitch + x * bytes per pixel; a 640-wide 16-bit row needs at least 1280
  // bytes.
  LONG lPitch;  // bytes per row (Lock, GetSurfaceDesc)
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  // Use it only between Lock and the matching Unlock.
  void* lpSurface;  // first byte of the top row while locked
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

// dwCaps2 is where DDCAPS2_CANRENDERWINDOWED is reported.
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;  // DDCAPS2_*
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
};

// The two bit-depth fields are DDBD_* masks, not counts. A device that can draw into 16- and
// 32-bit targets reports DDBD_16 | DDBD_32 = 0x500.
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps;                // D3DDEVCAPS_*
  DWORD dwDeviceRenderBitDepth;   // DDBD_* of the render targets it can draw into
  DWORD dwDeviceZBufferBitDepth;  // DDBD_* of its depth buffers
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  GUID deviceGUID;
};

// X, Y, width and height are in pixels. dvMinZ..dvMaxZ is the depth range.
struct D3DVIEWPORT7 {
  DWORD dwX, dwY, dwWidth, dwHeight;
  D3DVALUE dvMinZ, dvMaxZ;
};

// _rc is row r, column c.
struct D3DMATRIX {
  D3DVALUE _11, _12, _13, _14;
  D3DVALUE _21, _22, _23, _24;
  D3DVALUE _31, _32, _33, _34;
  D3DVALUE _41, _42, _43, _44;
};

// The rectangles handed to IDirect3DDevice7::Clear.
struct D3DRECT {
  LONG x1, y1, x2, y2;
};

// Only the size and the fill colour are carried.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;
};

// ---------------------------------------------------------------- constants

// DirectDrawEnumerateExA flags
constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;
// These are bits, so they combine with OR.
constexpr DWORD DDENUM_DETACHEDSECONDARYDEVICES = 0x2;
constexpr DWORD DDENUM_NONDISPLAYDEVICES = 0x4;
// enumeration callback answers
constexpr BOOL DDENUMRET_CANCEL = 0;
// A callback returns DDENUMRET_OK to go on and DDENUMRET_CANCEL to stop.
constexpr BOOL DDENUMRET_OK = 1;
// The Direct3D answers are typed HRESULT, yet 0 here means stop: D3DENUMRET_CANCEL has the same
// value as D3D_OK, and "continue" is 1.
constexpr HRESULT D3DENUMRET_CANCEL = 0;
constexpr HRESULT D3DENUMRET_OK = 1;

// SetCooperativeLevel
constexpr DWORD DDSCL_FULLSCREEN = 0x1;
// Bits. Full-screen exclusive combines DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE = 0x11.
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

// DDSURFACEDESC2.dwFlags
constexpr DWORD DDSD_CAPS = 0x1;
// Bits that mark which DDSURFACEDESC2 fields hold values.
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_TEXTURESTAGE = 0x100000;

// DDSCAPS2.dwCaps
constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
// Bits. A flipping primary chain combines DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX
// = 0x218.
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_FLIP = 0x10;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
constexpr DWORD DDSCAPS_3DDEVICE = 0x2000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr DWORD DDSCAPS_ZBUFFER = 0x20000;
// DDSCAPS2.dwCaps2
constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x10;

// DDCAPS.dwCaps2
constexpr DWORD DDCAPS2_CANRENDERWINDOWED = 0x80000;

// DDPIXELFORMAT.dwFlags
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
// DDPF_RGB and DDPF_ZBUFFER pick the meaning of DDPIXELFORMAT's unions. DDPF_ALPHAPIXELS adds the
// alpha mask to a colour format.
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_ZBUFFER = 0x400;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDPF_BUMPLUMINANCE = 0x40000;
constexpr DWORD DDPF_BUMPDUDV = 0x80000;

// bit depths (D3DDEVICEDESC7.dwDeviceRenderBitDepth)
constexpr DWORD DDBD_8 = 0x800;
// The larger depths have the smaller bits, so the values can't be ordered or used as counts. Test
// them with a mask.
constexpr DWORD DDBD_16 = 0x400;
constexpr DWORD DDBD_24 = 0x200;
constexpr DWORD DDBD_32 = 0x100;

// D3DDEVICEDESC7.dwDevCaps
constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x80000;
// Bits tested in D3DDEVICEDESC7.dwDevCaps.
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;

// Blt / BltFast / Flip / Lock flags
constexpr DWORD DDBLT_WAIT = 0x1000000;
// DDBLTFAST_NOCOLORKEY is 0, so OR-ing it in changes nothing. Blt takes DDBLT_* flags and BltFast
// takes DDBLTFAST_* flags; the two wait bits differ, so using one family's flag in the other call
// sets an unrelated bit.
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
constexpr DWORD DDBLTFAST_WAIT = 0x10;
constexpr DWORD DDFLIP_WAIT = 0x1;
constexpr DWORD DDLOCK_WAIT = 0x1;

// Clear
constexpr DWORD D3DCLEAR_TARGET = 0x1;
// Clearing colour and depth together passes 0x3.
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;

// Primitive types and vertex formats
enum D3DPRIMITIVETYPE : DWORD {
  // DrawPrimitive's count is in vertices. A quad takes 6 vertices as a triangle list but 4 as a
  // strip or a fan, which give count - 2 triangles.
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};
// FVF bits combine with OR, and the vertex fields follow in the library's fixed order. XYZRHW |
// DIFFUSE | TEX1 = 0x144 is x, y, z, rhw, a D3DCOLOR, then u, v: 28 bytes a vertex.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;

// The matrix slots set by SetTransform.
enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
};

// Each value is also an index into a state table of D3DRENDERSTATE_COUNT entries, so every
// enumerator has to stay below 256.
enum D3DRENDERSTATETYPE : DWORD {
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_CLIPPING = 136,
  D3DRENDERSTATE_LIGHTING = 137,
};
// Raising a state value to this number or beyond would index past the table.
constexpr DWORD D3DRENDERSTATE_COUNT = 256;  // states are stored in a table of this size

// D3DZB_FALSE is 0, so a zeroed ZENABLE value already means depth testing is off.
constexpr DWORD D3DSHADE_FLAT = 1;
constexpr DWORD D3DSHADE_GOURAUD = 2;
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;
constexpr DWORD D3DCMP_LESSEQUAL = 4;

// Values for SRCBLEND and DESTBLEND. Setting both to D3DBLEND_ONE (2) adds the source to the
// destination, the additive mode.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};

// Each value indexes a per-stage table of D3DTSS_COUNT entries, and a stage index must stay below
// D3D_MAX_STAGES.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_ADDRESS = 12,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
};
// Every D3DTSS_* value above must stay below this.
constexpr DWORD D3DTSS_COUNT = 32;  // stage states are stored in a table of this size
constexpr DWORD D3D_MAX_STAGES = 8;

// Texture times vertex colour, for example, is COLOROP = D3DTOP_MODULATE, COLORARG1 =
// D3DTA_TEXTURE and COLORARG2 = D3DTA_DIFFUSE.
enum D3DTEXTUREOP : DWORD {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_ADD = 7,
};
// D3DTA_DIFFUSE is 0, so an argument left at zero selects the vertex colour.
constexpr DWORD D3DTA_DIFFUSE = 0x0;
constexpr DWORD D3DTA_CURRENT = 0x1;
constexpr DWORD D3DTA_TEXTURE = 0x2;
constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTFG_POINT = 1;
constexpr DWORD D3DTFG_LINEAR = 2;
constexpr DWORD D3DTFN_POINT = 1;
constexpr DWORD D3DTFN_LINEAR = 2;

// ---------------------------------------------------------------- objects

struct IDirectDrawSurface7;
// Declared early because the interfaces below refer to each other.
struct IDirect3DDevice7;

using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, char* description, char* name, void* context,
                                     void* monitor);
using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* mode, void* context);
using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(char* description, char* name, D3DDEVICEDESC7* desc,
                                              void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);

// The virtual destructor lets Release delete an object through a dx_object pointer. Each AddRef
// needs a matching Release; the object is freed only when the last reference is released.
struct dx_object {
  virtual ~dx_object() = default;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// The display object: display modes, cooperative level, surfaces, and through QueryInterface the
// 3D object.
struct IDirectDraw7 : dx_object {
  // On success *out holds a reference that the caller must Release.
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel) = 0;
  virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                                   LPDDENUMMODESCALLBACK2 callback) = 0;
  // Combine DDSCL_* bits, for example 0x11 for full-screen exclusive.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD refresh,
                                 DWORD flags) = 0;
  // Which desc fields are read follows its dwFlags. *out gets a new reference.
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void* outer) = 0;
};

// Enumerates devices and their depth formats, and creates a device that draws into a target
// surface.
struct IDirect3D7 : dx_object {
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) = 0;
  virtual HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                     void* context) = 0;
  // device is a D3DDEVICEDESC7::deviceGUID as reported by EnumDevices.
  virtual HRESULT CreateDevice(const GUID& device, IDirectDrawSurface7* target,
                               IDirect3DDevice7** out) = 0;
};

// Memory-backed image. Lock fills desc with lPitch and lpSurface, and each Lock needs the matching
// Unlock before the pointer is given up.
struct IDirectDrawSurface7 : dx_object {
  // caps selects the attached surface, for example DDSCAPS_BACKBUFFER.
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) = 0;
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  // Null rectangles take the whole surface. A colour fill goes through fx->dwFillColor.
  virtual HRESULT Blt(RECT* dest_rect, IDirectDrawSurface7* source, RECT* source_rect, DWORD flags,
                      DDBLTFX* fx) = 0;
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* source_rect,
                          DWORD flags) = 0;
  // Swaps the front and back surfaces of a flipping chain.
  virtual HRESULT Flip(IDirectDrawSurface7* target_override, DWORD flags) = 0;
  // The returned pointer carries a reference of its own.
  virtual HRESULT GetDDInterface(void** out) = 0;  // hands out an IDirectDraw7*
};

// Draw calls belong between BeginScene and EndScene.
struct IDirect3DDevice7 : dx_object {
  virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                       DWORD value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** out) = 0;
  virtual HRESULT BeginScene() = 0;
  // count and rects choose the areas, and null with 0 means the whole target. Depth is cleared to
  // z; clearing both colour and depth passes D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER.
  virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                        DWORD stencil) = 0;
  virtual HRESULT EndScene() = 0;
  // vertices must match fvf, and count is the number of vertices, not of primitives.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                                DWORD flags) = 0;
};

// ---------------------------------------------------------------- entry points

// The two calls that start everything. They go to the installed system: the
// real one shows on SDL displays and draws with our rasteriser; tests install
// a double.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags);
// On success *out is the interface named by iid, with a reference the caller owns.
HRESULT DirectDrawCreateEx(GUID* driver, void** out, const GUID& iid, void* outer);

// create has no outer parameter, so that argument of DirectDrawCreateEx has no counterpart here.
struct dx_system {
  virtual ~dx_system() = default;
  // Same contract as DirectDrawEnumerateExA: the callback's return value decides whether the
  // enumeration goes on.
  virtual HRESULT enumerate(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) = 0;
  virtual HRESULT create(GUID* driver, void** out, const GUID& iid) = 0;
};
// Installs a system and returns the previous one; null restores the real one.
dx_system* set_dx_system(dx_system* system);
