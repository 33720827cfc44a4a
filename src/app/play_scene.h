// zfdemo --play-scene PATH: one scene on its own instead of the show, its animation looping at
// the scene files' 30 frames per second for the chosen number of seconds. A scene without a
// camera gets one that frames its meshes, and a scene without lights an omni light near that
// camera, so that a bare model is seen and shaded.
#pragma once

#include <string>

// Makes the loading sequence build the scene at path instead of the show. False, with a reason,
// when path names no scene.
bool choose_scene_to_play(const char* path, double seconds, std::string& error);
