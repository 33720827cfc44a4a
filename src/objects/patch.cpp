/*
 * Bicubic Bézier patch objects: each patch's sixteen controls are gathered by index from shared
 * point and handle arrays, and every paint animates those controls, makes projected and
 * camera-relative copies, and tessellates each patch into a grid of rows by columns vertices with
 * two triangles per cell. init checks the indices and sizes, allocates the grid buffers once at
 * full capacity and prepares the tracks, so it must precede paint. tessellate picks which grid
 * parts to compute from the default material's flags and puts the triangle count into at most one
 * group; all four group pointers share tria_list. paint then culls back faces, projects,
 * environment-maps and lights the triangles and hands them over.
 */
#include "objects/patch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal_error.h"
#include "math3d/fast_sqrt.h"
#include "math3d/matrix.h"
#include "objects/pipeline.h"
#include "objects/view.h"
#include "render/batch.h"

namespace {

// The 4 x 4 control net of one patch, net[i][j] with i along u and j along v.
using control_net = vector3[4][4];

// Corners sit at the net's corners (c[0] at [0][0], c[1] at [0][3], c[2] at [3][3], c[3] at
// [3][0]); edge handles e[0] to e[7] run around the border from c[0] towards c[1], and interior
// handles n[0] to n[3] circle the middle. init checks every index.
void gather_net(const patch* p, const vector3* points, const vector3* handles, control_net& net) {
  const int32_t* c = p->corner;
  const int32_t* e = p->edge;
  const int32_t* n = p->interior;
  net[0][0] = points[c[0]];
  net[1][0] = handles[e[7]];
  net[2][0] = handles[e[6]];
  net[3][0] = points[c[3]];
  net[0][1] = handles[e[0]];
  net[1][1] = handles[n[0]];
  net[2][1] = handles[n[3]];
  net[3][1] = handles[e[5]];
  net[0][2] = handles[e[1]];
  net[1][2] = handles[n[1]];
  net[2][2] = handles[n[2]];
  net[3][2] = handles[e[4]];
  net[0][3] = points[c[1]];
  net[1][3] = handles[e[2]];
  net[2][3] = handles[e[3]];
  net[3][3] = points[c[2]];
}

// The weights sum to 1: t = 0.5 gives 0.125, 0.375, 0.375, 0.125.
void bernstein(float t, float b[4]) {
  const float s = 1.0f - t;
  b[0] = s * s * s;
  b[1] = 3.0f * t * s * s;
  b[2] = 3.0f * t * t * s;
  b[3] = t * t * t;
}

// At t = 0 these are -3, 3, 0, 0, so a corner's tangent points from the corner to its first
// handle.
void bernstein_derivative(float t, float d[4]) {
  const float s = 1.0f - t;
  d[0] = -3.0f * s * s;
  d[1] = 3.0f * s * (1.0f - 3.0f * t);
  d[2] = 3.0f * t * (2.0f - 3.0f * t);
  d[3] = 3.0f * t * t;
}

vector3 weighted_sum(const control_net& net, const float wu[4], const float wv[4]) {
  vector3 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const float w = wu[i] * wv[j];
      r.x += w * net[i][j].x;
      r.y += w * net[i][j].y;
      r.z += w * net[i][j].z;
    }
  }
  return r;
}

// Unit normal of the surface from its derivatives; a degenerate point (a corner whose handles
// coincide with it) keeps a zero normal instead of a non-finite one.
vector3 surface_normal(const control_net& cam_net, float u, float v) {
  // The normal is the cross product of the u and v tangents, computed on the camera-relative net.
  float bu[4], bv[4], du[4], dv[4];
  bernstein(u, bu);
  bernstein(v, bv);
  bernstein_derivative(u, du);
  bernstein_derivative(v, dv);
  const vector3 tu = weighted_sum(cam_net, du, bv);
  const vector3 tv = weighted_sum(cam_net, bu, dv);
  vector3 n;
  vector3_cross(&tu, &tv, &n);
  const float len = vector3_length(&n);
  if (len > 0.0f) vector3_scale(&n, 1.0f / len, &n);
  return n;
}

// Valid indices are 0 to count - 1.
bool bad_index(int32_t i, int32_t count) { return i < 0 || i >= count; }

}  // namespace

patch_object::patch_object() { type = OBJ_PATCH; }

int patch_object::init() {
  const std::string who = name ? name : "(unnamed)";
  // Fewer than two steps would divide by zero in the step sizes.
  if (!(u_steps >= 2.0f)) u_steps = 2.0f;
  if (!(v_steps >= 2.0f)) v_steps = 2.0f;

  // Texture corners are checked only for a textured default material, since only then does
  // tessellation read texverts.
  const bool textured = default_material && (default_material->flags & MAT_TEXTURE);
  for (int k = 0; k < num_patches; ++k) {
    const patch& p = patches[k];
    auto refuse = [&](const char* what, int32_t index, int32_t count) {
      fatal_error(nullptr, "patch object " + who + ": patch " + std::to_string(k) + " " + what +
                               " index " + std::to_string(index) + " outside 0.." +
                               std::to_string(count - 1));
    };
    for (int32_t i : p.corner)
      if (bad_index(i, num_points)) refuse("corner", i, num_points);
    for (int32_t i : p.edge)
      if (bad_index(i, num_handles)) refuse("edge handle", i, num_handles);
    for (int32_t i : p.interior)
      if (bad_index(i, num_handles)) refuse("interior handle", i, num_handles);
    if (textured)
      for (int32_t i : p.texcorner)
        if (bad_index(i, num_texverts)) refuse("texture corner", i, num_texverts);
  }

  // The grid uses the floored steps as its column and row counts.
  const double columns = std::floor(u_steps);
  const double rows = std::floor(v_steps);
  const double spec_vertices = std::floor(static_cast<double>(num_patches) * v_steps * u_steps);
  if (num_patches < 0 || !(spec_vertices <= MAX_PATCH_VERTICES))
    fatal_error(nullptr, "patch object " + who + ": " + std::to_string(num_patches) +
                             " patches of " + std::to_string(u_steps) + " x " +
                             std::to_string(v_steps) + " steps are too many (at most " +
                             std::to_string(MAX_PATCH_VERTICES) + " grid vertices)");
  // The grid never needs more than the product of the steps, but rounding of that product must
  // not leave it one short.
  num_vertex = static_cast<int32_t>(
      std::fmax(std::floor(static_cast<float>(num_patches) * v_steps * u_steps),
                num_patches * rows * columns));
  num_tria = triangle_capacity();

  position_list = new vector3[num_vertex];
  view_list = new vector3[num_vertex];
  normal_list = new vector3[num_vertex];
  vertex_list = new vertex[num_vertex];
  screen_list = new screen_vertex[num_vertex]();
  mapcoord_list = new mapcoord[num_vertex];
  num_mapcoord = num_vertex;
  points_proj = new vector3[num_points];
  points_cam = new vector3[num_points];
  handles_proj = new vector3[num_handles];
  handles_cam = new vector3[num_handles];

  tria_list = new tria[num_tria];
  // The groups can share one array because tessellate fills from the start and sets only one
  // group's count.
  tria_list_lit_env = tria_list;
  tria_list_lit = tria_list;
  tria_list_env = tria_list;

  for (int i = 0; i < num_vertex; ++i) {
    vertex& w = vertex_list[i];
    w.pos = position_list + i;
    w.view = view_list + i;
    w.normal = normal_list + i;
    w.screen = screen_list + i;
    w.stamp = 0;
  }
  select_batchers(default_material);
  for (int i = 0; i < num_tria; ++i) {
    tria& t = tria_list[i];
    // Untextured triangles all point at the first mapping pair.
    if (!textured) t.uv[0] = t.uv[1] = t.uv[2] = mapcoord_list;
    t.material = default_material;
  }

  if (pos_track.prepare() == -1 || rot_track.prepare() == -1 || scale_track.prepare() == -1)
    return -1;
  local_position = position;  // update_matrix starts from it
  // Point and handle tracks are prepared only when their arrays exist.
  if (point_tracks)
    for (int i = 0; i < num_points; ++i) point_tracks[i].prepare();
  if (handle_tracks)
    for (int i = 0; i < num_handles; ++i) handle_tracks[i].prepare();
  return 0;
}

// Two triangles per cell of (rows - 1) by (columns - 1): 3 patches of 5 by 4 steps give 2 x 3 x 3
// x 4 = 72; the result is the larger of the float and floored products, clamped to 0 through 2 x
// MAX_PATCH_VERTICES.
int32_t patch_object::triangle_capacity() const {
  const float u = u_steps >= 2.0f ? u_steps : 2.0f;
  const float v = v_steps >= 2.0f ? v_steps : 2.0f;
  const double grid = 2.0 * num_patches * (std::floor(v) - 1.0) * (std::floor(u) - 1.0);
  const float count = std::floor((v - 1.0f) * (u - 1.0f) * static_cast<float>(num_patches) * 2.0f);
  // Fewer than two triangles per grid vertex: more only for a grid that init refuses, and the
  // scene reserves for every patch before any init runs.
  return static_cast<int32_t>(std::clamp(std::fmax(count, grid), 0.0, 2.0 * MAX_PATCH_VERTICES));
}

// Reads the projected net, which paint fills each frame, so it is meaningful only after a paint.
vector3 patch_object::bezier_point(const patch* p, float u, float v) const {
  control_net net;
  gather_net(p, points_proj, handles_proj, net);
  float bu[4], bv[4];
  bernstein(u, bu);
  bernstein(v, bv);
  return weighted_sum(net, bu, bv);
}

// Reads the camera-relative net, filled by the same paint step.
vector3 patch_object::bezier_du(const patch* p, float u, float v) const {
  control_net net;
  gather_net(p, points_cam, handles_cam, net);
  float du[4], bv[4];
  bernstein_derivative(u, du);
  bernstein(v, bv);
  return weighted_sum(net, du, bv);
}

vector3 patch_object::bezier_dv(const patch* p, float u, float v) const {
  control_net net;
  gather_net(p, points_cam, handles_cam, net);
  float bu[4], dv[4];
  bernstein(u, bu);
  bernstein_derivative(v, dv);
  return weighted_sum(net, bu, dv);
}

namespace {

// Bit flags, combined with | to request both parts.
enum tess_parts { TESS_UV = 1, TESS_NORMALS = 2 };

}  // namespace

// One grid per patch: positions always, mapping pairs and normals as asked. The triangles are
// rebuilt too, so a change of the material's needs between frames cannot leave stale pointers.
static int tessellate_grid(patch_object* o, int parts) {
  // Columns and rows truncate the steps exactly as init did; for u_steps 4 the columns sit at u =
  // 0, 1/3, 2/3 and 1.
  const int columns = static_cast<int>(o->u_steps);
  const int rows = static_cast<int>(o->v_steps);
  const float du = 1.0f / (o->u_steps - 1.0f);
  const float dv = 1.0f / (o->v_steps - 1.0f);
  int built = 0;
  for (int k = 0; k < o->num_patches; ++k) {
    const patch* p = o->patches + k;
    control_net proj_net, cam_net;
    gather_net(p, o->points_proj, o->handles_proj, proj_net);
    if (parts & TESS_NORMALS) gather_net(p, o->points_cam, o->handles_cam, cam_net);
    mapcoord tc[4];
    if (parts & TESS_UV)
      for (int i = 0; i < 4; ++i) tc[i] = o->texverts[p->texcorner[i]];

    // Each patch owns a contiguous block of rows x columns vertices starting at k x rows x
    // columns.
    const int first = k * rows * columns;
    float v = 0.0f;
    for (int r = 0; r < rows; ++r) {
      if (r > 0) v += dv;
      float bv[4];
      bernstein(v, bv);
      mapcoord m, step;
      if (parts & TESS_UV) {
        // Mapping pairs interpolate bilinearly: along v between texture corners 0 and 1 on the
        // left edge and 3 and 2 on the right, then in equal steps across u.
        const mapcoord left{(1.0f - v) * tc[0].u + v * tc[1].u, (1.0f - v) * tc[0].v + v * tc[1].v};
        const mapcoord right{(1.0f - v) * tc[3].u + v * tc[2].u,
                             (1.0f - v) * tc[3].v + v * tc[2].v};
        m = left;
        step = {(right.u - left.u) / (o->u_steps - 1.0f), (right.v - left.v) / (o->u_steps - 1.0f)};
      }
      float u = 0.0f;
      for (int c = 0; c < columns; ++c) {
        const int i = first + r * columns + c;
        float bu[4];
        bernstein(u, bu);
        o->view_list[i] = weighted_sum(proj_net, bu, bv);
        if (parts & TESS_NORMALS) o->normal_list[i] = surface_normal(cam_net, u, v);
        if (parts & TESS_UV) {
          o->mapcoord_list[i] = m;
          m.u += step.u;
          m.v += step.v;
        }
        u += du;
      }
      // Cells are emitted once the row above exists; upper a, b and lower d, cc become the
      // triangles (a, b, cc) and (cc, d, a).
      if (r == 0) continue;
      const int above = first + (r - 1) * columns;
      const int below = first + r * columns;
      for (int c = 0; c + 1 < columns; ++c) {
        const int a = above + c, b = above + c + 1, cc = below + c + 1, d = below + c;
        const int corners[2][3] = {{a, b, cc}, {cc, d, a}};
        for (const auto& tri : corners) {
          tria& t = o->tria_list[built++];
          for (int q = 0; q < 3; ++q) {
            t.v[q] = o->vertex_list + tri[q];
            if (parts & TESS_UV) t.uv[q] = o->mapcoord_list + tri[q];
          }
          // The face normal comes from the projected positions in view_list, the same space
          // paint's back-face test compares against; a zero-length normal stays zero.
          vector3 e0, e1;
          vector3_sub(t.v[0]->view, t.v[1]->view, &e0);
          vector3_sub(t.v[2]->view, t.v[1]->view, &e1);
          vector3_cross(&e0, &e1, &t.normal);
          const float len = vector3_length(&t.normal);
          if (len > 0.0f) vector3_scale(&t.normal, 1.0f / len, &t.normal);
        }
      }
    }
  }
  // built equals num_patches x (rows - 1) x (columns - 1) x 2, the count triangle_capacity
  // reserved.
  return built;
}

int patch_object::tessellate_uv() { return tessellate_grid(this, TESS_UV); }
int patch_object::tessellate_normals() { return tessellate_grid(this, TESS_NORMALS); }
int patch_object::tessellate_uv_normals() { return tessellate_grid(this, TESS_UV | TESS_NORMALS); }

void patch_object::tessellate() {
  num_tria = num_tria_lit = num_tria_env = num_tria_lit_env = 0;
  // A null default material behaves as lit only.
  const int flags = default_material ? default_material->flags : MAT_RGB;
  const bool tex = flags & MAT_TEXTURE;
  const bool lit = flags & MAT_RGB;
  const bool env = flags & MAT_ENVMAP;
  // Environment mapping takes precedence, and the lit flag picks its group; a material with none
  // of the three flags builds nothing and leaves every count 0.
  if (env) {
    const int n = tex ? tessellate_uv_normals() : tessellate_normals();
    (lit ? num_tria_lit_env : num_tria_env) = n;
  } else if (tex && lit) {
    num_tria_lit = tessellate_uv_normals();
  } else if (tex) {
    num_tria = tessellate_uv();
  } else if (lit) {
    num_tria_lit = tessellate_normals();
  }
}

namespace {

// Diffuse lighting of a patch vertex in camera space (the lights' local_position holds their
// camera-space position); the same fall-off as the mesh lighting.
void shade_patch_vertex(const vertex* w, const camera* cam, const light* lights, int num_lights,
                        float start, bool swap) {
  // Divides out the projection scales view_list carries in x and y, giving the camera-space point
  // to compare with the lights.
  const vector3 p{w->view->x / cam->proj_scale_x, w->view->y / cam->proj_scale_y, w->view->z};
  float r = start, g = start, b = start;
  for (int k = 0; k < num_lights; ++k) {
    const light& l = lights[k];
    vector3 d;
    if (swap)
      vector3_sub(&p, &l.local_position, &d);
    else
      vector3_sub(&l.local_position, &p, &d);
    const float nl = vector3_dot(w->normal, &d);
    // Skips lights whose direction faces away, including a result of -0.
    if (std::signbit(nl)) continue;
    const float q = 1.0f / fast_sqrt(vector3_dot(&d, &d));
    float f = nl * q;
    // Beyond near_radius the term is scaled by near_radius / distance, and beyond far_radius again
    // by far_radius / distance: near_radius 10 at distance 20 halves it.
    if (q < l.inv_near_radius) {
      f = f * q * l.near_radius;
      if (q < l.inv_far_radius) f = f * q * l.far_radius;
    }
    r += f * l.colour.x;
    g += f * l.colour.y;
    b += f * l.colour.z;
  }
  // Colours are capped at 255 only from above.
  w->screen->r = std::fmin(r, 255.0f);
  w->screen->g = std::fmin(g, 255.0f);
  w->screen->b = std::fmin(b, 255.0f);
}

// The vertex is already in projected camera space.
void project_patch_vertex(vertex* w) {
  const vector3& v = *w->view;
  // A point on or behind near_z gets stamp bit 0 and keeps its previous screen values.
  if (v.z > per_frame.near_z) {
    const float iz = 1.0f / v.z;
    w->screen->x = iz * v.x + per_frame.center_x;
    w->screen->y = per_frame.center_y - iz * v.y;
    w->screen->z = (v.z - per_frame.near_z) * per_frame.depth_scale;
    w->screen->rhw = iz;
  } else {
    w->stamp |= 1;
  }
}

}  // namespace

void patch_object::paint(float frame, camera* cam, light* lights) {
  update_matrix(frame);
  matrix4_transform_point(&cam->view, &position, &origin_cam);
  object_view ov;
  begin_object_view(this, cam, lights, 0, &ov);
  // Overwrites each light's local_position with its camera-space position, which
  // shade_patch_vertex needs, so it must come before shading.
  for (int k = 0; k < num_lights; ++k)
    matrix4_transform_point(&cam->view, &lights[k].position, &lights[k].local_position);

  // Animated controls overwrite the stored ones; the projected copy feeds positions, and the
  // camera-space copy less origin_cam feeds normals.
  auto move_net = [&](vector3* src, vector3* proj, vector3* cam_rel, vectrack* tracks, int count) {
    for (int i = 0; i < count; ++i) {
      if (tracks && tracks[i].key_count > 0) tracks[i].get_value(frame, &src[i]);
      matrix4_transform_point(&ov.proj, &src[i], &proj[i]);
      vector3 c;
      matrix4_transform_point(&ov.obj_to_cam, &src[i], &c);
      vector3_sub(&c, &origin_cam, &cam_rel[i]);
    }
  };
  move_net(points, points_proj, points_cam, point_tracks, num_points);
  move_net(handles, handles_proj, handles_cam, handle_tracks, num_handles);

  tessellate();
  material* m = default_material;
  // Tessellation has already run, so the grid is current even when nothing is drawn.
  if (!m) return;  // nothing to hand the triangles to

  struct group {
    int count;
    bool env;
    bool lit;
    float start;
  };
  // Each group indexes tria_list from the start, since all four alias it; start is the base colour
  // before lighting.
  const group groups[4] = {{num_tria_lit_env, true, true, 5.0f},
                           {num_tria_lit, false, true, 1.0f},
                           {num_tria_env, true, false, 0.0f},
                           {num_tria, false, false, 0.0f}};
  const int stamp = per_frame.frame_stamp;
  for (const group& g : groups) {
    for (int i = 0; i < g.count; ++i) {
      tria* t = tria_list + i;
      // Unless doubleface is 1, a triangle whose normal dotted with its first corner's projected
      // position is at most 1e-6 is skipped.
      if (m->doubleface != 1 && vector3_dot(&t->normal, t->v[0]->view) <= 1e-6f) continue;
      for (vertex* w : t->v) {
        // The frame stamp makes shared vertices project and shade once per frame.
        if (w->stamp >= stamp) continue;
        w->stamp = stamp;
        project_patch_vertex(w);
        if (g.env) {
          // Maps normal x and y from -1..1 to 0..1: the normal (0, 0, 1) gives 0.5, 0.5.
          w->screen->env_u = (w->normal->x + 1.0f) * 0.5f;
          w->screen->env_v = (w->normal->y + 1.0f) * 0.5f;
        }
        if (g.lit) shade_patch_vertex(w, cam, lights, num_lights, g.start, swap_normals == 1);
      }
      t->depth = (t->v[0]->view->z + t->v[1]->view->z + t->v[2]->view->z) * (1.0f / 3.0f);
      hand_over(t);
    }
  }
}
