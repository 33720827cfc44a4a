// Painting of objects deformed by modifiers. Until the modifier classes exist no object carries
// one, so this path cannot be reached; it refuses loudly rather than draw something wrong.
#include "core/fatal_error.h"
#include "objects/object3d.h"

void ZF_Object3D::paint_osm(float, camera*, light*) {
  fatal_error(nullptr, "paint_osm: objects with modifiers cannot be drawn yet");
}
