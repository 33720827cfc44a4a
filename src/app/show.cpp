#include "app/show.h"

#include "app/timeline.h"

// The show's effects arrive with the scene and picture layers; until then the
// dispatch list stays empty and the show is 232 seconds of presented frames.
void build_show() { dispatch_list.clear(); }
