// Light operations: set-up after loading and the per-frame update, which also places an omni
// light's flare in the transparent list. The records are in objects/view.h.
#pragma once

#include "objects/view.h"

void light_prepare(light* l);
void light_update(light* l, float frame, const camera* cam);
void spotlight_prepare(spotlight* s);
