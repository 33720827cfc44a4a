// A camera and a light for scenes that bring none, so that a bare model can be looked at:
// the camera frames the bounding sphere of the scene's meshes at frame 0, the light sits at the
// camera. Used when one scene is played on its own.
#pragma once

class scene;

// Before init: adds a camera when the scene has none and an omni light when it has no lights
// (omni or spot). Returns which were added (bit 0 camera, bit 1 light).
int add_viewing_defaults(scene* s);
// After init: places what add_viewing_defaults added (its result in `added`).
void place_viewing_defaults(scene* s, int added);
