// Camera operations: set-up after loading, and the per-frame update from the key tracks.
// The record itself is in objects/view.h.
#pragma once

#include "image/imagebuffer.h"
#include "objects/view.h"

// Field of view in degrees for a lens in millimetres.
float lens_to_fov(float lens);
// 0, or -1 when a track cannot be prepared.
int camera_prepare(camera* c, const imagebuffer* screen);
void camera_update(camera* c, float frame);
