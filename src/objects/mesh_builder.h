// Meshes made in code, for tests, examples and benchmarks before any scene file is read.
//
// Every builder returns a new object laid out exactly as a reader leaves it: parallel arrays
// (new[]) with each vertex pointing at its position, view, normal and screen records, triangles
// pointing at their corners and mapping pairs, `name` a copy, `type` set, tracks empty. Nothing
// is prepared: the scene set-up (or a test) links materials and hierarchy and calls init or
// init_3DS. Triangles are wound so that their normals point out of the solid.
#pragma once

#include "math3d/vector.h"
#include "objects/object3d.h"

struct image;

// An object with num_vertex vertices (wired to their records), num_tria zeroed triangles and,
// when num_mapcoord > 0, that many mapping pairs (0, 0).
ZF_Object3D* make_mesh(const char* name, int num_vertex, int num_tria, int num_mapcoord);
// Triangle i of o gets corners a, b, c, material m and, when o has mapping pairs, the pairs of
// the same indices (one pair per vertex).
void set_tria(ZF_Object3D* o, int i, int a, int b, int c, material* m);

// An axis-aligned box centred on the origin, 12 triangles. shared_corners: 8 vertex records,
// each used by the faces that meet there; otherwise 24, four per face, each face mapped 0..1.
ZF_Object3D* build_box(const char* name, const vector3& half_size, bool shared_corners,
                       material* m);
// A sphere of `slices` x `stacks` quads (poles included) with mapping coordinates: u around the
// y axis, v from the top (0) to the bottom (1). (slices + 1) x (stacks + 1) vertices.
ZF_Object3D* build_uv_sphere(const char* name, float radius, int slices, int stacks, material* m);
// One triangle p0, p1, p2 (front face towards (p0 - p1) x (p2 - p1)), mapped (0,0), (1,0), (0,1).
ZF_Object3D* build_triangle(const char* name, const vector3& p0, const vector3& p1,
                            const vector3& p2, material* m);
// A square of side `size` in the plane z = 0 facing -z (towards a camera on the -z side looking
// along +z), mapped 0..1; two triangles.
ZF_Object3D* build_quad(const char* name, float size, material* m);
// A dummy at `position` drawn as a sprite of `picture` (may be null: no sprite), with the quad
// records allocated as the Z3D reader does.
ZF_Object3D* build_sprite_dummy(const char* name, const vector3& position, image* picture);
