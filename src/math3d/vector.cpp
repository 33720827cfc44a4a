/*
 * Writes a vector's three components to a stream as text.
 */
#include "math3d/vector.h"

void vector3_print(const vector3* v, FILE* f) {
  std::fprintf(f, "x=%f  y=%f  z=%f \n", v->x, v->y, v->z);
}
