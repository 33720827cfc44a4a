// Meshes of the generated scenes, built in the scene files' own axes: right-handed, Z up,
// faces wound counter-clockwise seen from outside. One unit is about one centimetre in the
// 3DS scenes (the player's near plane there is 8 units) and about ten centimetres in the Z3D ones.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture.h"

namespace showgen {

struct vec2 {
  float u = 0, v = 0;
};

struct vec3 {
  float x = 0, y = 0, z = 0;
};
inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
inline vec3 normalize(vec3 a) {
  float l = length(a);
  return l > 0 ? a * (1 / l) : a;
}

// A triangle mesh with one mapping pair per vertex and one material name per face.
struct mesh_data {
  std::vector<vec3> verts;
  std::vector<vec2> uvs;
  std::vector<std::array<int32_t, 3>> faces;
  std::vector<std::string> face_material;

  void append(const mesh_data& other);
  void set_material(const std::string& m);
  void translate(vec3 d);
  void scale(vec3 s);
  void rotate_z(float radians);
  void rotate_x(float radians);
};

// Grid of (nu + 1) x (nv + 1) vertices over u, v in 0..1 mapped by f; faces face the side of
// (dP/du x dP/dv). uv_repeat scales the mapping coordinates.
mesh_data grid_surface(int nu, int nv, const std::function<vec3(float, float)>& f,
                       vec2 uv_repeat = {1, 1});
mesh_data make_box(vec3 size);  // centred on the origin, separate vertices per side
mesh_data make_sphere(float radius, int segments, int rings);
mesh_data make_torus(float major, float minor, int segments, int sides);
mesh_data make_cylinder(float radius, float height, int segments, bool caps);  // base at z = 0
mesh_data make_plane(float sx, float sy, int nx, int ny, vec2 uv_repeat);      // at z = 0, up
// Tube of radius r around the closed curve c(t), t in 0..1.
mesh_data make_tube(const std::function<vec3(float)>& c, float r, int segments, int sides,
                    vec2 uv_repeat = {1, 1});
mesh_data make_moebius(float radius, float width, int segments, int across);

}  // namespace showgen
