/*
 * Builds meshes in memory. make_mesh allocates the parallel arrays and wires each vertex to its
 * own position, view, normal and screen records; set_tria then points a triangle at three vertices
 * and the mapping pairs of the same indices; each shape builder fills positions and mapping before
 * calling set_tria. The box gets its winding from its face table, while the sphere and quad call
 * orient_outward after each set_tria to turn every triangle away from a point inside or behind the
 * shape.
 */
#include "objects/mesh_builder.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

// Null stays null; otherwise a new[] copy including the terminating zero.
char* copy_name(const char* name) {
  if (!name) return nullptr;
  const size_t n = std::strlen(name);
  char* s = new char[n + 1];
  std::memcpy(s, name, n + 1);
  return s;
}

// Swaps two corners of triangle i when its normal, (p0 - p1) x (p2 - p1), points towards `inside`.
void orient_outward(ZF_Object3D* o, int i, const vector3& inside) {
  tria& t = o->tria_list[i];
  vector3 a, b, n, c, out;
  // The normal is (p0 - p1) x (p2 - p1), and out runs from `inside` to the centroid; a negative
  // dot means the normal faces `inside`.
  vector3_sub(t.v[0]->pos, t.v[1]->pos, &a);
  vector3_sub(t.v[2]->pos, t.v[1]->pos, &b);
  vector3_cross(&a, &b, &n);
  vector3_add(t.v[0]->pos, t.v[1]->pos, &c);
  vector3_add(&c, t.v[2]->pos, &c);
  vector3_scale(&c, 1.0f / 3.0f, &c);
  vector3_sub(&c, &inside, &out);
  if (vector3_dot(&n, &out) < 0.0f) {
    // Exchanging corners 1 and 2 reverses the winding and so negates the normal; the mapping
    // pointers move with them so each corner keeps its own pair.
    std::swap(t.v[1], t.v[2]);
    std::swap(t.uv[1], t.uv[2]);
  }
}

}  // namespace

ZF_Object3D* make_mesh(const char* name, int num_vertex, int num_tria, int num_mapcoord) {
  ZF_Object3D* o = new ZF_Object3D;
  o->name = copy_name(name);
  o->type = OBJ_MESH;
  o->num_vertex = num_vertex;
  o->vertex_list = new vertex[num_vertex];
  o->position_list = new vector3[num_vertex];
  o->view_list = new vector3[num_vertex];
  o->normal_list = new vector3[num_vertex];
  // The trailing () value-initialises the screen records.
  o->screen_list = new screen_vertex[num_vertex]();
  for (int i = 0; i < num_vertex; ++i) {
    vertex& w = o->vertex_list[i];
    w.pos = &o->position_list[i];
    w.view = &o->view_list[i];
    w.normal = &o->normal_list[i];
    w.screen = &o->screen_list[i];
  }
  o->num_tria = num_tria;
  o->tria_list = new tria[num_tria];
  // set_tria tests mapcoord_list to choose between pair pointers and null.
  if (num_mapcoord > 0) {
    o->num_mapcoord = num_mapcoord;
    o->mapcoord_list = new mapcoord[num_mapcoord];
  }
  return o;
}

void set_tria(ZF_Object3D* o, int i, int a, int b, int c, material* m) {
  tria& t = o->tria_list[i];
  // Indices must lie within the vertex array, and within the mapping array when there is one.
  const int corner[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    t.v[k] = &o->vertex_list[corner[k]];
    t.uv[k] = o->mapcoord_list ? &o->mapcoord_list[corner[k]] : nullptr;
  }
  t.material = m;
}

ZF_Object3D* build_box(const char* name, const vector3& half_size, bool shared_corners,
                       material* m) {
  // Each face: outward axis, and two axes u, v with u x v = the outward normal.
  struct face {
    vector3 n, u, v;
  };
  // Check for face 0: u x v = (0, 1, 0) x (0, 0, 1) = (1, 0, 0) = n.
  const face faces[6] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  // Corner offsets (s, t) along u and v, in counter-clockwise order seen from outside because u x
  // v = n.
  const float st[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  ZF_Object3D* o = shared_corners ? make_mesh(name, 8, 12, 0) : make_mesh(name, 24, 12, 24);
  if (shared_corners) {
    // Bit 0 selects +x, bit 1 +y, bit 2 +z; for example, i = 5 gives (+x, -y, +z).
    for (int i = 0; i < 8; ++i)
      vector3_set(&o->position_list[i], (i & 1) ? half_size.x : -half_size.x,
                  (i & 2) ? half_size.y : -half_size.y, (i & 4) ? half_size.z : -half_size.z);
  }
  for (int f = 0; f < 6; ++f) {
    int idx[4];
    for (int k = 0; k < 4; ++k) {
      const face& F = faces[f];
      // Each component is ±1: face 0, corner 0 gives (1, 0, 0) - (0, 1, 0) - (0, 0, 1) = (1, -1,
      // -1).
      const float x = F.n.x + st[k][0] * F.u.x + st[k][1] * F.v.x;
      const float y = F.n.y + st[k][0] * F.u.y + st[k][1] * F.v.y;
      const float z = F.n.z + st[k][0] * F.u.z + st[k][1] * F.v.z;
      if (shared_corners) {
        // This rebuilds the corner index from the signs with the bits used at the top, so (1, -1,
        // -1) maps to 1.
        idx[k] = (x > 0 ? 1 : 0) | (y > 0 ? 2 : 0) | (z > 0 ? 4 : 0);
      } else {
        idx[k] = 4 * f + k;
        vector3_set(&o->position_list[idx[k]], x * half_size.x, y * half_size.y, z * half_size.z);
        // v is flipped so that t = +1 maps to 0; corner 2, at (1, 1), gets (1, 0).
        o->mapcoord_list[idx[k]] = {(st[k][0] + 1) * 0.5f, (1 - st[k][1]) * 0.5f};
      }
    }
    // Corners 0..3 run counter-clockwise seen from outside; the triangles run the other way.
    set_tria(o, 2 * f, idx[0], idx[2], idx[1], m);
    // The two triangles split the face along its 0-2 diagonal.
    set_tria(o, 2 * f + 1, idx[0], idx[3], idx[2], m);
  }
  return o;
}

ZF_Object3D* build_uv_sphere(const char* name, float radius, int slices, int stacks, material* m) {
  // The seam column j = slices repeats the positions of j = 0 so u can reach 1. The two polar
  // stacks give one triangle per quad: with slices 8 and stacks 4 that is 8 * (2 * 4 - 2) = 48
  // triangles.
  const int row = slices + 1;
  ZF_Object3D* o =
      make_mesh(name, row * (stacks + 1), slices * (2 * stacks - 2), row * (stacks + 1));
  const float pi = std::numbers::pi_v<float>;
  for (int i = 0; i <= stacks; ++i) {
    // phi runs from 0 at the top pole (y = radius) to pi at the bottom.
    const float phi = pi * static_cast<float>(i) / static_cast<float>(stacks);
    for (int j = 0; j <= slices; ++j) {
      const float theta = 2.0f * pi * static_cast<float>(j) / static_cast<float>(slices);
      const int k = i * row + j;
      vector3_set(&o->position_list[k], radius * std::sin(phi) * std::cos(theta),
                  radius * std::cos(phi), radius * std::sin(phi) * std::sin(theta));
      o->mapcoord_list[k] = {static_cast<float>(j) / static_cast<float>(slices),
                             static_cast<float>(i) / static_cast<float>(stacks)};
    }
  }
  int t = 0;
  const vector3 origin;
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      // a and b lie on ring i and c and d on ring i + 1, one step further down.
      const int a = i * row + j, b = a + 1, c = a + row, d = c + 1;
      // The rows at the poles collapse to a point: one triangle per quad there.
      if (i != 0) {
        set_tria(o, t, a, b, c, m);
        // The sphere's centre serves as the inside point, so the corner order passed to set_tria
        // does not decide the winding.
        orient_outward(o, t++, origin);
      }
      if (i != stacks - 1) {
        set_tria(o, t, b, d, c, m);
        orient_outward(o, t++, origin);
      }
    }
  }
  return o;
}

ZF_Object3D* build_triangle(const char* name, const vector3& p0, const vector3& p1,
                            const vector3& p2, material* m) {
  ZF_Object3D* o = make_mesh(name, 3, 1, 3);
  o->position_list[0] = p0;
  o->position_list[1] = p1;
  o->position_list[2] = p2;
  o->mapcoord_list[0] = {0, 0};
  o->mapcoord_list[1] = {1, 0};
  o->mapcoord_list[2] = {0, 1};
  // The winding is not changed: the front face is as given by p0, p1, p2.
  set_tria(o, 0, 0, 1, 2, m);
  return o;
}

ZF_Object3D* build_quad(const char* name, float size, material* m) {
  ZF_Object3D* o = make_mesh(name, 4, 2, 4);
  const float h = size * 0.5f;
  // 0 top left, 1 top right, 2 bottom left, 3 bottom right, seen from -z.
  vector3_set(&o->position_list[0], -h, h, 0);
  vector3_set(&o->position_list[1], h, h, 0);
  vector3_set(&o->position_list[2], -h, -h, 0);
  vector3_set(&o->position_list[3], h, -h, 0);
  o->mapcoord_list[0] = {0, 0};
  o->mapcoord_list[1] = {1, 0};
  o->mapcoord_list[2] = {0, 1};
  o->mapcoord_list[3] = {1, 1};
  // The point (0, 0, 1) lies on the +z side, so both normals turn towards -z.
  const vector3 behind{0, 0, 1};
  set_tria(o, 0, 0, 1, 3, m);
  orient_outward(o, 0, behind);
  // Together with triangle 0 this splits the square along its 0-3 diagonal.
  set_tria(o, 1, 3, 2, 0, m);
  orient_outward(o, 1, behind);
  return o;
}

ZF_Object3D* build_sprite_dummy(const char* name, const vector3& position, image* picture) {
  ZF_Object3D* o = new ZF_Object3D;
  o->name = copy_name(name);
  o->type = OBJ_DUMMY;
  o->position = position;
  o->sprite_image = picture;
  // Only vertex, screen, mapping and triangle records are allocated; the vertices are not wired to
  // records and no triangle corners are set.
  o->vertex_list = new vertex[4];
  o->screen_list = new screen_vertex[4]();
  o->mapcoord_list = new mapcoord[4];
  o->tria_list = new tria[2];
  o->num_vertex = 4;
  o->num_mapcoord = 4;
  o->num_tria = 2;
  return o;
}
