// Device textures made from images.
//
// The first upload of an image creates a managed texture in the first 32-bit
// (else 16-bit) format the device lists that fits, and records its slot of
// device_state.textures in image.texture_index; every upload copies the
// image's current pixels (0xAARRGGBB words) into the texture through a
// system-memory staging surface and one Blt. Slots are never freed.
#pragma once

#include "platform/dx/ddraw.h"

struct image;

// Opaque texture (no alpha channel). -1 for a null image, else 0.
int upload_texture(image* img);
// Texture that keeps the image's alpha (1-bit alpha at 16 bits, 8-bit at 32). -1 for null, else 0.
int upload_alpha_texture(image* img);

// Converts the image's pixels into the texture's format and moves them in.
// 0, or -1 when nothing was copied (no staging surface, no pixels, no texture).
int copy_pixels(image* img, IDirectDrawSurface7* texture);
int copy_pixels_alpha(image* img, IDirectDrawSurface7* texture);

// For an image uploaded every frame (the texture effects): makes its staging surface now and keeps
// it, so that playing allocates nothing. A texture's staging surface is kept from its second
// upload on anyway. -1 when the image has no texture yet (or no staging surface can be made).
int keep_staging_surface(image* img);

// Where one channel mask puts an 8-bit value: ((value >> loss) << shift) & mask.
struct channel_layout {
  DWORD mask;
  int shift;  // index of the lowest set bit (0 for an empty mask)
  int loss;   // 8 - width of the mask from its lowest to its highest set bit (8 for empty)
};
channel_layout analyse_mask(DWORD mask);
