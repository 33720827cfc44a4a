// Shared pieces of the scene builders: animation timing, the writers of the two geometry
// formats and the scripts that complete every scene.
#pragma once

#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include <map>
#include <string>
#include <vector>

#include "geometry.h"
#include "script_writer.h"
#include "z3d_writer.h"

namespace showgen {

// The scenes are animated at 30 frames per second of their time on screen.
constexpr int kFps = 30;
inline int frame_at(double seconds) { return int(seconds * kFps + 0.5); }

// Builds a ".3DS" file through lib3ds. Nodes must be added parents first. The numbers returned
// only name nodes while building: `save` renumbers them in the order they are written.
class ds_builder {
 public:
  explicit ds_builder(int last_frame);
  ~ds_builder();
  ds_builder(const ds_builder&) = delete;
  ds_builder& operator=(const ds_builder&) = delete;

  // Vertices are given in the mesh's own frame; the mesh matrix places them at `origin`,
  // turned by `turn_z` radians about the vertical axis.
  void mesh(const std::string& name, const mesh_data& m, vec3 origin, float turn_z = 0);
  void camera(const std::string& name, vec3 position, vec3 target, float fov_degrees);
  void omni(const std::string& name, rgb colour, vec3 position);
  void spot(const std::string& name, rgb colour, vec3 position, vec3 target, float hotspot,
            float falloff);

  // Keyframer nodes; parent -1 = none. Return the node's number.
  int object_node(const std::string& name, int parent, vec3 pivot = {});
  int dummy_node(const std::string& instance, int parent);
  Lib3dsNode* node(int id) { return nodes_.at(size_t(id)); }
  int camera_node(const std::string& name);
  int target_node(const std::string& name);
  int light_node(const std::string& name);
  int spot_node(const std::string& name);         // the spotlight itself
  int spot_target_node(const std::string& name);  // its target

  static void pos_key(Lib3dsLin3Track& t, int frame, vec3 v, spline_params s = {});
  static void scl_key(Lib3dsLin3Track& t, int frame, vec3 v, spline_params s = {}) {
    pos_key(t, frame, v, s);
  }
  static void rot_key(Lib3dsQuatTrack& t, int frame, vec3 axis, float angle, spline_params s = {});
  static void float_key(Lib3dsLin1Track& t, int frame, float v, spline_params s = {});

  bool save(const std::string& path);

 private:
  int add_node(Lib3dsNode* n, const std::string& name, int parent);
  Lib3dsFile* file_;
  std::vector<Lib3dsNode*> nodes_;
};

// Material numbers of a Z3D file's material table.
using material_numbers = std::map<std::string, int32_t>;

// Records 1 to 5 of one mesh: one mapping pair per vertex, materials by the table (faces
// with an empty material name take the mesh's default material).
void z3d_mesh(z3d_writer& w, const std::string& name, const std::string& parent,
              const std::string& default_material, const mesh_data& m, vec3 position, vec3 pivot,
              const material_numbers& table);

// Keys of a smooth loop through points (the last key repeats the first).
std::vector<vec_key> loop_keys(const std::vector<vec3>& points, int first_frame, int last_frame);

}  // namespace showgen
