// What the window shows while the show loads: a bar filling as the scenes are set up.
#pragma once

// Draws and presents the bar at done / total; nothing before the device exists.
void draw_loading_bar(int done, int total);
