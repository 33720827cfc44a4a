// The show itself: its effects, their windows and the dispatch list.
#pragma once

// Loads the scenes and pictures, sets up every effect and fills dispatch_list.
// Called once by the loading sequence, after the device exists.
void build_show();
