// The one quad the 2D effects draw over the frame: sprites and fades.
#pragma once

#include "render/device.h"
#include "render/material.h"

// Draws the quad of `corners` (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right) with material m as two triangles in a scene bracket of its
// own; a blended quad is drawn in the transparent pass.
void draw_screen_quad(material& m, const screen_vertex corners[4], bool blended);
