/*
 * Turns images into device textures. On an image's first upload, upload creates a texture, picks
 * its pixel format through EnumTextureFormats, and records the texture's slot in
 * image.texture_index. transfer then converts the image's 0xAARRGGBB words into a system-memory
 * staging surface of the texture's format and blits that surface into the texture. The textures,
 * staging and upload_count arrays of device_state share the same slot index. staging_for keeps a
 * staging surface per slot once upload_count shows an earlier upload, or when keep_staging_surface
 * asks for it, so later uploads reuse it.
 */
#include "render/texture.h"

#include <bit>
#include <cstring>

#include "image/image.h"
#include "render/device.h"

namespace {

// Context handed through EnumTextureFormats; the callback writes the first fitting format straight
// into the surface description's pixel format.
struct format_request {
  DWORD bit_count;  // 32 or 16
  bool alpha;       // alpha rule instead of opaque rule
  DDPIXELFORMAT* chosen;
  bool found;
};

// Only plain RGB formats of exactly bit_count bits pass. An opaque request wants no alpha bits; an
// alpha request wants exactly 1 alpha bit at 16 bits or 8 at 32. So a 0xF000 alpha mask at 16 bits
// (popcount 4) is refused.
bool acceptable(const DDPIXELFORMAT& f, DWORD bit_count, bool alpha) {
  if (f.dwFlags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV)) return false;
  if (f.dwFourCC != 0) return false;
  if (f.dwRGBBitCount != bit_count) return false;
  if (!alpha) return (f.dwFlags & DDPF_ALPHAPIXELS) == 0;
  if ((f.dwFlags & DDPF_ALPHAPIXELS) == 0) return false;
  // A1R5G5B5-like at 16 bits, A8R8G8B8-like at 32: 4-bit alpha would band the sprites.
  const int alpha_bits = std::popcount(f.dwRGBAlphaBitMask);
  return alpha_bits == (bit_count == 16 ? 1 : 8);
}

HRESULT format_callback(DDPIXELFORMAT* format, void* context) {
  auto* request = static_cast<format_request*>(context);
  if (!acceptable(*format, request->bit_count, request->alpha)) return D3DENUMRET_OK;
  std::memcpy(request->chosen, format, sizeof(DDPIXELFORMAT));
  request->found = true;
  // Stopping at the first match lets the driver's listing order decide between formats that fit.
  return D3DENUMRET_CANCEL;
}

void create_texture(image* img, bool alpha) {
  device_record& d = device_state;
  if (d.texture_count >= MAX_TEXTURES) fatal_error(d.window, "Too many textures (at most 100)");

  DDSURFACEDESC2 desc{};
  desc.dwSize = 124;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
  desc.dwWidth = static_cast<DWORD>(img->width);
  desc.dwHeight = static_cast<DWORD>(img->height);
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  desc.dwTextureStage = 0;

  // 16 bits is tried only when no 32-bit format passes the same alpha rule.
  format_request request{32, alpha, &desc.ddpfPixelFormat, false};
  d.device->EnumTextureFormats(format_callback, &request);
  if (!request.found) {
    request.bit_count = 16;
    d.device->EnumTextureFormats(format_callback, &request);
  }
  if (!request.found)
    debug_error(d.window, "The device doesn't support 32bpp nor 16bpp RGB texture");

  // The DirectDraw object behind the render target creates the texture; the target's reference is
  // dropped once that object is obtained.
  IDirectDrawSurface7* target = nullptr;
  d.device->GetRenderTarget(&target);
  IDirectDraw7* ddraw = nullptr;
  if (target) {
    target->GetDDInterface(reinterpret_cast<void**>(&ddraw));
    target->Release();
  }
  IDirectDrawSurface7* texture = nullptr;
  // With no DirectDraw object, this preset error is what reaches dx_check.
  HRESULT result = DDERR_INVALIDOBJECT;
  if (ddraw) {
    result = ddraw->CreateSurface(&desc, &texture, nullptr);
    ddraw->Release();
  }
  dx_check(d.window, result, "CreateSurface (Texture)");
  d.textures[d.texture_count] = texture;
  // From here on the image is never re-created, because upload creates only while texture_index is
  // below 0.
  img->texture_index = d.texture_count;
  d.texture_count += 1;
}

int upload(image* img, bool alpha) {
  if (!img) return -1;
  if (img->texture_index < 0) create_texture(img, alpha);
  // A slot at or above MAX_TEXTURES gives a null texture, which transfer turns down with -1.
  IDirectDrawSurface7* texture =
      img->texture_index < MAX_TEXTURES ? device_state.textures[img->texture_index] : nullptr;
  if (alpha)
    copy_pixels_alpha(img, texture);
  else
    copy_pixels(img, texture);
  return 0;
}

// Packs each 0xAARRGGBB word channel by channel. With a 0xF800 red mask (loss 3, shift 11), red
// 0xFF becomes 0x1F << 11 = 0xF800. Source words are read back to back, and destination rows start
// every pitch bytes. With 3 channels the alpha bits stay zero.
template <typename texel>
void convert(const image& img, uint8_t* dest, LONG pitch, const channel_layout (&ch)[4],
             int channels) {
  const auto* src = reinterpret_cast<const uint32_t*>(img.pixels2);
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<texel*>(dest + static_cast<ptrdiff_t>(y) * pitch);
    for (int x = 0; x < img.width; ++x) {
      const uint32_t p = *src++;
      const uint32_t value[4] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24};
      uint32_t t = 0;
      for (int c = 0; c < channels; ++c) {
        const uint32_t v = ch[c].loss >= 0 ? value[c] >> ch[c].loss : value[c] << -ch[c].loss;
        t += (v << ch[c].shift) & ch[c].mask;
      }
      row[x] = static_cast<texel>(t);
    }
  }
}

// The staging surface a picture passes through on its way into a device texture: the one kept
// for the texture when it fits, else a new one, kept from the texture's second upload on.
// A new one comes with the driver object that made it (ddraw), which the caller releases after the
// surface, as it was handed out; a kept one with none.
IDirectDrawSurface7* staging_for(IDirectDrawSurface7* texture, const image* img,
                                 IDirectDraw7** ddraw_out, bool keep = false) {
  device_record& d = device_state;
  int slot = -1;
  // The slot is found by pointer; if several slots match, the last one wins.
  for (int i = 0; i < d.texture_count && i < MAX_TEXTURES; ++i)
    if (d.textures[i] == texture) slot = i;
  if (slot >= 0 && d.staging[slot]) {
    DDSURFACEDESC2 kept{};
    kept.dwSize = 124;
    d.staging[slot]->GetSurfaceDesc(&kept);
    if (kept.dwWidth == static_cast<DWORD>(img->width) &&
        kept.dwHeight == static_cast<DWORD>(img->height)) {
      // The extra reference balances the caller's Release, so the slot keeps its own reference.
      d.staging[slot]->AddRef();
      return d.staging[slot];
    }
    // A size change drops the kept surface, and a new one is made below.
    d.staging[slot]->Release();
    d.staging[slot] = nullptr;
  }

  IDirectDraw7*& ddraw = *ddraw_out;
  texture->GetDDInterface(reinterpret_cast<void**>(&ddraw));
  if (!ddraw) return nullptr;
  DDSURFACEDESC2 tex_desc{};
  tex_desc.dwSize = 124;
  texture->GetSurfaceDesc(&tex_desc);

  DDSURFACEDESC2 desc{};
  desc.dwSize = 124;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.dwWidth = static_cast<DWORD>(img->width);
  desc.dwHeight = static_cast<DWORD>(img->height);
  // The staging surface takes the texture's pixel format, so the Blt copies between matching
  // formats.
  desc.ddpfPixelFormat = tex_desc.ddpfPixelFormat;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  desc.ddsCaps.dwCaps2 = 0;
  IDirectDrawSurface7* staging = nullptr;
  if (ddraw->CreateSurface(&desc, &staging, nullptr) != DD_OK) staging = nullptr;
  // The new surface is kept only when asked, or after an earlier completed upload to this slot. A
  // surface made for a first upload is freed by the caller's Release.
  if (staging && slot >= 0 && (keep || d.upload_count[slot] > 0)) {
    d.staging[slot] = staging;
    staging->AddRef();
  }
  return staging;
}

int transfer(image* img, IDirectDrawSurface7* texture, bool alpha) {
  if (!img || !texture || !img->pixels2 || img->width <= 0 || img->height <= 0) return -1;
  IDirectDraw7* ddraw = nullptr;
  IDirectDrawSurface7* staging = staging_for(texture, img, &ddraw);
  auto release_ddraw = [&] {
    if (ddraw) ddraw->Release();
  };
  if (!staging) {
    release_ddraw();
    return -1;
  }

  DDSURFACEDESC2 locked{};
  locked.dwSize = 124;
  HRESULT result;
  // Lock is retried while the surface is still busy with a blit; any other failure ends the
  // transfer.
  do {
    result = staging->Lock(nullptr, &locked, 0, nullptr);
  } while (result == DDERR_WASSTILLDRAWING);
  if (result != DD_OK || !locked.lpSurface) {
    // Writing through a pointer we were not given would corrupt memory.
    staging->Release();
    release_ddraw();
    return -1;
  }

  const DDPIXELFORMAT& f = locked.ddpfPixelFormat;
  const channel_layout ch[4] = {analyse_mask(f.dwRBitMask), analyse_mask(f.dwGBitMask),
                                analyse_mask(f.dwBBitMask), analyse_mask(f.dwRGBAlphaBitMask)};
  const int channels = alpha ? 4 : 3;
  auto* dest = static_cast<uint8_t*>(locked.lpSurface);
  // Any other set of masks at 32 bits, and every 16-bit format, goes through convert.
  const bool native = f.dwRGBBitCount == 32 && f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 &&
                      f.dwBBitMask == 0xFF && (!alpha || f.dwRGBAlphaBitMask == 0xFF000000u);
  if (native) {
    // The picture's own layout: whole words, the alpha byte kept only when it is wanted.
    const uint32_t keep = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    const auto* src = reinterpret_cast<const uint32_t*>(img->pixels2);
    for (int y = 0; y < img->height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dest + static_cast<ptrdiff_t>(y) * locked.lPitch);
      for (int x = 0; x < img->width; ++x) row[x] = src[x] & keep;
      src += img->width;
    }
  } else if (f.dwRGBBitCount == 32)
    convert<uint32_t>(*img, dest, locked.lPitch, ch, channels);
  else
    convert<uint16_t>(*img, dest, locked.lPitch, ch, channels);

  staging->Unlock(nullptr);
  texture->Blt(nullptr, staging, nullptr, DDBLT_WAIT, nullptr);
  staging->Release();
  release_ddraw();
  // Counting uploads per slot is what makes staging_for keep the surface from the second upload
  // on.
  for (int i = 0; i < device_state.texture_count && i < MAX_TEXTURES; ++i)
    if (device_state.textures[i] == texture) ++device_state.upload_count[i];
  return 0;
}

}  // namespace

// Example: 0x07E0 gives low 5, high 10 and width 6, so shift 5 and loss 2. A mask wider than 8
// bits gives a negative loss, which convert applies as a left shift. An empty mask places nothing,
// since convert ands with it.
channel_layout analyse_mask(DWORD mask) {
  if (mask == 0) return {0, 0, 8};
  const int low = std::countr_zero(mask);
  const int high = 31 - std::countl_zero(mask);
  return {mask, low, 8 - (high - low + 1)};
}

int upload_texture(image* img) { return upload(img, false); }

int keep_staging_surface(image* img) {
  // Works only on an image whose texture already exists; a first upload creates it.
  if (!img || img->texture_index < 0 || img->texture_index >= MAX_TEXTURES) return -1;
  IDirectDrawSurface7* texture = device_state.textures[img->texture_index];
  if (!texture || img->width <= 0 || img->height <= 0) return -1;
  IDirectDraw7* ddraw = nullptr;
  // keep stores the surface in the slot; both local references are released and the slot's own
  // reference remains. A surface kept earlier that still fits also yields 0.
  IDirectDrawSurface7* staging = staging_for(texture, img, &ddraw, true);
  if (staging) staging->Release();
  if (ddraw) ddraw->Release();
  return staging ? 0 : -1;
}
int upload_alpha_texture(image* img) { return upload(img, true); }

int copy_pixels(image* img, IDirectDrawSurface7* texture) { return transfer(img, texture, false); }
int copy_pixels_alpha(image* img, IDirectDrawSurface7* texture) {
  return transfer(img, texture, true);
}
