// Camera operations: set-up after loading, and the per-frame update from the key tracks.
// The record itself is in objects/view.h.
#pragma once

#include "image/imagebuffer.h"
#include "objects/view.h"

// Field of view in degrees for a lens in millimetres.
float lens_to_fov(float lens);
// 0, or -1 when a track cannot be prepared. A field of view that cannot project (tan_fov 0 or
// not finite, statically or at any key) is fatal; the message begins with owner (the scene's
// name) when it is given.
int camera_prepare(camera* c, const imagebuffer* screen, const char* owner = nullptr);
// An animated field of view that passes an angle without a usable tangent between its keys
// keeps the last usable one.
void camera_update(camera* c, float frame);
