// Builders of the single scenes, used by scenes.cpp.
#pragma once

#include <string>

#include "scenes.h"
#include "script_writer.h"

namespace showgen {

// Each builder writes one scene's files into the directory dir; the ones shown throw
// std::runtime_error when their scene file cannot be written.
void scene1(const std::string& dir);
void scene2(const std::string& dir);
void scene3(const std::string& dir);
void scene4(const std::string& dir);
void scene5(const std::string& dir);
void scene6(const std::string& dir);
void scene7(const std::string& dir);
void scene8(const std::string& dir);

// ext carries its leading dot, as in ".ZFM".
void save_script(const std::string& dir, const std::string& base, const std::string& ext,
                 const script_writer& s);

}  // namespace showgen
