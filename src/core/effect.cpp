#include "core/effect.h"

void effect::set_window(double s, double e) {
  start = (s >= 0.0) ? s : 0.0;  // also catches NaN
  end = (e > 1.0) ? 1.0 : e;
}
