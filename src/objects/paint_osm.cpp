// Objects deformed by object-space modifiers.
#include <string>

#include "core/fatal_error.h"
#include "objects/object3d.h"

// Placeholder until the modifiers' pipeline exists: an object carrying modifiers is refused by
// name rather than drawn undeformed.
void ZF_Object3D::paint_osm(float, camera*, light*) {
  fatal_error(nullptr,
              std::string(name ? name : "") + " error: object-space modifiers cannot be drawn yet");
}
