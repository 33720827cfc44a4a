// The scene container: checked additions, name lookups, the one-time set-up for both file
// formats, and the per-frame drawing with its opaque and transparent passes.
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "image/image.h"
#include "math3d/fast_sqrt.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/pipeline.h"
#include "render/batch.h"
#include "render/frame.h"
#include "scene/camera.h"
#include "scene/light.h"

namespace {

// Messages carry at most this many characters of a scene's or an item's name.
constexpr size_t MESSAGE_NAME_LENGTH = 100;

// Null names print as "(unnamed)". strnlen stops at 100 characters, so a name with no terminator
// within that length is cut there.
std::string label(const char* name) {
  if (!name) return "(unnamed)";
  return std::string(name, strnlen(name, MESSAGE_NAME_LENGTH));
}

[[noreturn]] void refuse(const scene* s, const std::string& what) {
  fatal_error(nullptr, "scene " + label(s->name) + ": " + what);
}

// A null on either side never matches, so lookups cannot find null names.
bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Where the frame's triangles of one material go, by the rule hand_over applies, counted so that
// neither list can be short whatever the material's transparency and flags say.
void reserve_triangles(material* m, int32_t n, int32_t* transparent) {
  // Four cases. Unflagged with transparency 0 counts only in draw_count. Flagged with a non-zero
  // transparency counts only in the transparent total. Flagged with 0, or unflagged with a
  // non-zero value, counts in both.
  const bool flagged = (m->flags & MAT_TRANSPARENT) != 0;
  if (flagged || m->transparency != 0) *transparent += n;
  if (!flagged || m->transparency == 0) m->draw_count += n;
}

// Scratch corners made by clip_near; the batchers copy them before the next triangle.
screen_vertex clip_scratch[2];

// The point where the edge from p (behind the near plane) to q (in front) crosses it.
void near_crossing(const vertex* p, const vertex* q, int32_t flags, screen_vertex* out) {
  const vector3& a = *p->view;
  const vector3& b = *q->view;
  // Fraction of the way from p to q at which z reaches near_z: with a.z 4, b.z 12 and near 8, s is
  // 0.5.
  const float s = (per_frame.near_z - a.z) / (b.z - a.z);
  out->x = per_frame.center_x + per_frame.inv_near_z * (a.x + s * (b.x - a.x));
  out->y = per_frame.center_y - per_frame.inv_near_z * (a.y + s * (b.y - a.y));
  // The crossing lies on the near plane, so it is projected with 1/near and sits at depth 0.
  out->z = 0.0f;
  out->rhw = per_frame.inv_near_z;
  const screen_vertex& sa = *p->screen;
  const screen_vertex& sb = *q->screen;
  // Only the attributes the material's flags use are interpolated; the other fields of out are
  // left as they were.
  auto mix = [s](float x, float y) { return x + s * (y - x); };
  if (flags & MAT_RGB) {
    out->r = mix(sa.r, sb.r);
    out->g = mix(sa.g, sb.g);
    out->b = mix(sa.b, sb.b);
  }
  if (flags & MAT_TEXTURE) {
    out->u = mix(sa.u, sb.u);
    out->v = mix(sa.v, sb.v);
  }
  if (flags & MAT_ENVMAP) {
    out->env_u = mix(sa.env_u, sb.env_u);
    out->env_v = mix(sa.env_v, sb.env_v);
  }
}

// The (u, v) pairs live with the triangle, not the vertex: a vertex shared by triangles with
// different mappings gets each one's pair just before that triangle is drawn.
void draw_triangle(tria* t, add_triangle_fn add, int32_t flags) {
  for (int k = 0; k < 3; ++k) {
    t->v[k]->screen->u = t->uv[k]->u;
    t->v[k]->screen->v = t->uv[k]->v;
  }
  // When no stamp has bit 1 set, the low two bits of the sum are 1, 2 or 3 exactly when one, two
  // or three corners have bit 0 set, the bit clip_near reads as behind the near plane.
  const uint32_t stamps = static_cast<uint32_t>(t->v[0]->stamp) +
                          static_cast<uint32_t>(t->v[1]->stamp) +
                          static_cast<uint32_t>(t->v[2]->stamp);
  if (stamps & 3u)
    clip_near(t, add, flags);
  else
    add(t->v[0]->screen, t->v[1]->screen, t->v[2]->screen);
}

// Linear search: the first entry with the name wins, and -1 means none has it.
template <class T>
int find_index(const T* list, int32_t count, const char* name) {
  for (int32_t i = 0; i < count; ++i)
    if (same_name(list[i].name, name)) return i;
  return -1;
}

}  // namespace

scene::scene() = default;

void scene::add_object(ZF_Object3D* o) {
  // A negative or full count is refused before anything is written past the array; the same rule
  // guards cameras, lights and spotlights below.
  if (object_count < 0 || object_count >= MAX_OBJECTS)
    refuse(this, "more than " + std::to_string(MAX_OBJECTS) + " objects");
  objects[object_count++] = o;
}

camera* scene::add_camera() {
  if (camera_count < 0 || camera_count >= MAX_CAMERAS)
    refuse(this, "more than " + std::to_string(MAX_CAMERAS) + " cameras");
  return &cameras[camera_count++];
}

light* scene::add_light() {
  if (light_count < 0 || light_count >= MAX_LIGHTS)
    refuse(this, "more than " + std::to_string(MAX_LIGHTS) + " lights");
  return &lights[light_count++];
}

spotlight* scene::add_spotlight() {
  if (spotlight_count < 0 || spotlight_count >= MAX_SPOTLIGHTS)
    refuse(this, "more than " + std::to_string(MAX_SPOTLIGHTS) + " spotlights");
  return &spotlights[spotlight_count++];
}

// ---------------------------------------------------------------- lookups

int find_object_index(const scene* s, const char* name) {
  // The reserved name gives -2, apart from -1 for not found; find_object returns null for both.
  if (same_name(name, "$$$DUMMY")) return -2;
  for (int32_t i = 0; i < s->object_count; ++i)
    if (s->objects[i] && same_name(s->objects[i]->name, name)) return i;
  return -1;
}
int find_camera_index(const scene* s, const char* name) {
  return find_index(s->cameras, s->camera_count, name);
}
int find_light_index(const scene* s, const char* name) {
  return find_index(s->lights, s->light_count, name);
}
int find_spotlight_index(const scene* s, const char* name) {
  return find_index(s->spotlights, s->spotlight_count, name);
}
int find_material_index(const scene* s, const char* name) {
  return s->materials ? find_index(s->materials, s->material_count, name) : -1;
}
int find_image_index(const scene* s, const char* name) {
  // Image names are compared with strcmp directly, so every entry's name must be non-null.
  if (!s->images || !name) return -1;
  for (int32_t i = 0; i < s->image_count; ++i)
    if (std::strcmp(s->images[i].name, name) == 0) return i;
  return -1;
}

ZF_Object3D* find_object(const scene* s, const char* name) {
  const int i = find_object_index(s, name);
  return i >= 0 ? s->objects[i] : nullptr;
}
camera* find_camera(scene* s, const char* name) {
  const int i = find_camera_index(s, name);
  return i >= 0 ? &s->cameras[i] : nullptr;
}
light* find_light(scene* s, const char* name) {
  const int i = find_light_index(s, name);
  return i >= 0 ? &s->lights[i] : nullptr;
}
spotlight* find_spotlight(scene* s, const char* name) {
  const int i = find_spotlight_index(s, name);
  return i >= 0 ? &s->spotlights[i] : nullptr;
}
material* find_material(scene* s, const char* name) {
  const int i = find_material_index(s, name);
  return i >= 0 ? &s->materials[i] : nullptr;
}

// Searches only the images that materials use as textures, then light flares, then object sprites,
// and returns the first with the name.
image* find_image(scene* s, const char* name) {
  if (!name) return nullptr;
  if (s->materials)
    for (int32_t i = 0; i < s->material_count; ++i) {
      image* t = s->materials[i].texture;
      if (t && std::strcmp(t->name, name) == 0) return t;
    }
  for (int32_t i = 0; i < s->light_count; ++i) {
    image* f = s->lights[i].flare_image;
    if (f && std::strcmp(f->name, name) == 0) return f;
  }
  for (int32_t i = 0; i < s->object_count; ++i) {
    image* p = s->objects[i] ? s->objects[i]->sprite_image : nullptr;
    if (p && std::strcmp(p->name, name) == 0) return p;
  }
  return nullptr;
}

// ---------------------------------------------------------------- set-up

void scene::prepare_materials() {
  for (int32_t i = 0; i < material_count; ++i) {
    material& m = materials[i];
    // Any omni or spot light lights every material whose light_mix_type is not NONE. The flag is
    // set before select_batchers so the chosen routines see it.
    if (light_count + spotlight_count > 0 && m.light_mix_type != NONE) m.flags |= MAT_RGB;
    if (material_alpha_tracks && material_alpha_tracks[i]) material_alpha_tracks[i]->prepare();
    select_batchers(&m);
  }
}

void scene::prepare_lights() {
  for (int32_t i = 0; i < light_count; ++i) light_prepare(&lights[i]);
  for (int32_t i = 0; i < spotlight_count; ++i) spotlight_prepare(&spotlights[i]);
}

void scene::prepare_cameras() {
  const std::string owner = "scene " + label(name);
  for (int32_t i = 0; i < camera_count; ++i)
    if (camera_prepare(&cameras[i], imagebuffer, owner.c_str()) == -1)
      refuse(this, "camera " + label(cameras[i].name) + " cannot be prepared");
  // select_camera relies on this ascending last_frame order; whole camera records are exchanged.
  for (int32_t i = 0; i < camera_count - 1; ++i)
    for (int32_t j = i + 1; j < camera_count; ++j)
      if (cameras[i].last_frame > cameras[j].last_frame) std::swap(cameras[i], cameras[j]);
}

material* scene::default_material() {
  // The materials array holds two entries past material_count; scenes with omni lights use the
  // second, others the first.
  return &materials[light_count > 0 ? material_count + 1 : material_count];
}

int32_t scene::count_mesh_triangles(ZF_Object3D* o, material* fallback) {
  int32_t transparent = 0;
  if (o->num_tria > 0 && !o->tria_list)
    refuse(this, "object " + label(o->name) + " has no triangles");
  for (int32_t k = 0; k < o->num_tria; ++k) {
    tria& t = o->tria_list[k];
    // Triangles without a material take the fallback for good, so the counts and the later drawing
    // see the same material.
    if (!t.material) t.material = fallback;
    reserve_triangles(t.material, 1, &transparent);
  }
  return transparent;
}

void scene::prepare_objects_3DS() {
  for (int32_t j = 0; j < object_count; ++j) {
    ZF_Object3D* o = objects[j];
    // A parent_id of -1 marks a root. Every object whose node_id matches gains a child, and the
    // last match is kept as parent.
    if (o->parent_id == -1) continue;
    for (int32_t k = 0; k < object_count; ++k)
      if (objects[k]->node_id == o->parent_id) {
        o->parent = objects[k];
        objects[k]->num_children += 1;
      }
  }

  int32_t transparent = 0;
  for (int32_t j = 0; j < object_count; ++j) {
    ZF_Object3D* o = objects[j];
    o->num_lights = light_count;
    o->num_spotlights = spotlight_count;
    if (o->type == OBJ_MESH) transparent += count_mesh_triangles(o, default_material());
    // A dummy reserves two transparent entries.
    if (o->type == OBJ_DUMMY) transparent += 2;
    if (o->init_3DS() == -1) refuse(this, "object " + label(o->name) + " cannot be prepared");
  }
  // Two more entries per omni light, for the two flare triangles light_update hands over.
  allocate_transparent_list(transparent + 2 * light_count);

  // Parents are painted before their children: a stable order by the depth in the hierarchy.
  std::vector<int> depth(static_cast<size_t>(object_count));
  // Depths are taken before reordering, and the stable sort keeps file order among objects at the
  // same depth.
  for (int32_t j = 0; j < object_count; ++j) depth[j] = objects[j]->hierarchy_depth();
  std::vector<int32_t> order(static_cast<size_t>(object_count));
  for (int32_t j = 0; j < object_count; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&depth](int32_t a, int32_t b) { return depth[a] < depth[b]; });
  std::vector<ZF_Object3D*> sorted(static_cast<size_t>(object_count));
  for (int32_t j = 0; j < object_count; ++j) sorted[j] = objects[order[j]];
  std::copy(sorted.begin(), sorted.end(), objects);
}

void scene::prepare_objects_Z3D() {
  int32_t transparent = 0;
  for (int32_t j = 0; j < object_count; ++j) {
    ZF_Object3D* o = objects[j];
    o->num_lights = light_count;
    o->num_spotlights = spotlight_count;
    switch (o->type) {
      case OBJ_MESH:
        transparent +=
            count_mesh_triangles(o, o->default_material ? o->default_material : default_material());
        break;
      case OBJ_DUMMY:
        transparent += 2;
        break;
      case OBJ_PARTICLES: {
        auto* ps = dynamic_cast<particle_system*>(o);
        if (!ps) break;
        // A count beyond the limit is refused by the system's init, after these reservations.
        transparent += 2 * std::clamp(ps->max_particles, 0, MAX_PARTICLES);
        // Warps are linked by name; a null or unknown name leaves a null entry, and nothing is
        // linked unless both arrays exist.
        for (int32_t k = 0; k < ps->num_warps && ps->warps && ps->warp_names; ++k)
          ps->warps[k] = ps->warp_names[k] ? find_object(this, ps->warp_names[k]) : nullptr;
        break;
      }
      case OBJ_PATCH: {
        auto* po = dynamic_cast<patch_object*>(o);
        if (!po) break;
        if (!po->default_material) po->default_material = default_material();
        // A patch reserves for its full triangle capacity under its default material's rule.
        reserve_triangles(po->default_material, po->triangle_capacity(), &transparent);
        break;
      }
      default:  // space warps draw nothing
        break;
    }
    // An unknown parent name leaves parent null and adds no child.
    if (o->parent_name) {
      o->parent = find_object(this, o->parent_name);
      if (o->parent) o->parent->num_children += 1;
    }
  }
  // init runs in a second pass, after every object's parent and warps are linked.
  for (int32_t j = 0; j < object_count; ++j)
    if (objects[j]->init() == -1)
      refuse(this, "object " + label(objects[j]->name) + " cannot be prepared");
  allocate_transparent_list(transparent + 2 * light_count + 2);
}

void scene::allocate_transparent_list(int32_t entries) {
  transparent_capacity = entries;
  // At least one entry is allocated, so the list pointer is set even when nothing is transparent.
  transparent_list = new tria*[entries > 0 ? entries : 1];
}

void scene::allocate_draw_lists() {
  // Looping to material_count + 2 takes in the two default materials.
  for (int32_t i = 0; i < material_count + 2; ++i) {
    material& m = materials[i];
    // A transparent material that got no triangles gets no list, and do_frame skips it; any other
    // material gets at least one entry.
    if (m.transparency != 0 && m.draw_count == 0) continue;
    m.draw_list = new tria*[m.draw_count > 0 ? m.draw_count : 1];
    m.draw_list_pos = m.draw_list;
  }
}

void scene::init() {
  ready_ = false;
  // For any other format ready_ stays false, and do_frame draws nothing.
  if (format != SCENE_3DS && format != SCENE_Z3D) return;

  // A negative camera count passes this check and is refused by the next one.
  if (object_count < 0 || object_count > MAX_OBJECTS || camera_count > MAX_CAMERAS ||
      light_count < 0 || light_count > MAX_LIGHTS || spotlight_count < 0 ||
      spotlight_count > MAX_SPOTLIGHTS || material_count < 0)
    refuse(this, "a count is outside its capacity");
  if (camera_count <= 0) refuse(this, "no camera; a scene needs at least one to be drawn");
  if (!imagebuffer) refuse(this, "no screen to draw on");
  if (!materials) refuse(this, "no materials (not even the defaults \"FLAT\" and \"RGB\")");
  for (int32_t j = 0; j < object_count; ++j)
    if (!objects[j]) refuse(this, "object " + std::to_string(j) + " is missing");

  prepare_materials();
  prepare_lights();
  prepare_cameras();
  if (format == SCENE_3DS) {
    // 3DS files give no near distance that suits the show; every camera gets this one.
    for (int32_t i = 0; i < camera_count; ++i) cameras[i].near = 8.0f;
    prepare_objects_3DS();
  } else {
    prepare_objects_Z3D();
  }
  allocate_draw_lists();
  build_sqrt_table();
  per_frame.frame_stamp = 0;
  ready_ = true;
}

// ---------------------------------------------------------------- per frame

void scene::select_camera(float frame) {
  // The first camera whose last key lies past the frame is used, else the last camera. With last
  // frames 100 and 250, frame 120 picks the second camera, and frame 300 also picks the second.
  camera* chosen = &cameras[camera_count - 1];
  for (int32_t i = 0; i < camera_count; ++i)
    if (static_cast<float>(cameras[i].last_frame) > frame) {
      chosen = &cameras[i];
      break;
    }
  current_camera = chosen;
  per_frame.far_z = chosen->far;
  per_frame.near_z = chosen->near;
  per_frame.inv_near_z = 1.0f / chosen->near;
  per_frame.depth_scale = 1.0f / (chosen->far - chosen->near);
}

void scene::do_frame(double pos) {
  if (!ready_) return;
  // Maps pos from start..end onto 0..frame_count-1: start 10, end 20, pos 15 and 101 frames give
  // frame 50.
  const float frame =
      static_cast<float>((pos - start) / (end - start) * static_cast<double>(frame_count - 1));

  per_frame.transparent_pos = transparent_list;
  // transparent_end marks the capacity reserved at set-up; the list fills again from its start
  // each frame.
  per_frame.transparent_end = transparent_list + transparent_capacity;

  for (int32_t i = 0; i < material_count; ++i) {
    material& m = materials[i];
    m.draw_list_pos = m.draw_list;
    // Only flagged materials with a constant alpha in 0..255 and a track of more than one key are
    // animated. ADD and BLEND50 lie above 255 and are never touched.
    if ((m.flags & MAT_TRANSPARENT) && m.transparency >= 0 && m.transparency <= 255 &&
        material_alpha_tracks && material_alpha_tracks[i] &&
        material_alpha_tracks[i]->key_count > 1) {
      float alpha = 128.0f;
      material_alpha_tracks[i]->get_value(frame, &alpha);
      // A track of broken keys gives NaN: the material keeps its last transparency.
      if (!std::isnan(alpha)) {
        alpha = alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
        // The cast truncates, so 200.7 becomes 200.
        m.transparency = static_cast<int32_t>(alpha);
      }
    }
  }
  // The loop above covers only material_count entries, so the two default materials are reset here
  // and never get an alpha track.
  materials[material_count].draw_list_pos = materials[material_count].draw_list;
  materials[material_count + 1].draw_list_pos = materials[material_count + 1].draw_list;

  per_frame.center_x = static_cast<float>(imagebuffer->width) * 0.5f;
  per_frame.center_y = static_cast<float>(imagebuffer->height) * 0.5f;

  select_camera(frame);
  camera_update(current_camera, frame);

  set_depth_range(current_camera->near, current_camera->far);
  clear_frame();

  for (int32_t i = 0; i < light_count; ++i) light_update(&lights[i], frame, current_camera);

  // Advanced before the objects paint; the step of 4 keeps the value's low two bits zero.
  per_frame.frame_stamp += 4;

  for (int32_t j = 0; j < object_count; ++j) objects[j]->paint(frame, current_camera, lights);

  // The scene opens only after every object has painted; the draw lists and the transparent list
  // are drawn inside it.
  End_ExclusiveTransparency();

  for (int32_t i = 0; i < material_count + 2; ++i) {
    material& m = materials[i];
    if (!m.draw_list) continue;
    const int32_t n = static_cast<int32_t>(m.draw_list_pos - m.draw_list);
    // Materials with a non-zero transparency or the transparent flag are skipped here; only the
    // transparent pass below can draw their triangles.
    if (n == 0 || m.transparency != 0 || (m.flags & MAT_TRANSPARENT)) continue;
    // With zsorting on, this material's triangles are ordered by ascending depth before drawing.
    if (m.zsorting == 1) sort_by_depth(m.draw_list, 0, n - 1);
    const add_triangle_fn add = use_material(&m);
    for (int32_t k = 0; k < n; ++k) draw_triangle(m.draw_list[k], add, m.flags);
  }

  const int32_t n = static_cast<int32_t>(per_frame.transparent_pos - transparent_list);
  if (n > 0) {
    begin_transparency();
    // Transparent triangles of all materials are drawn together in ascending depth order,
    // switching material per triangle.
    sort_by_depth(transparent_list, 0, n - 1);
    for (int32_t k = 0; k < n; ++k) {
      tria* t = transparent_list[k];
      // A triangle without a material is drawn with flags 0, so clipping interpolates no
      // attributes for it.
      draw_triangle(t, use_material(t->material), t->material ? t->material->flags : 0);
    }
  }

  end_frame();
  end_transparency();
}

// ---------------------------------------------------------------- sorting and clipping

void sort_by_depth(tria** list, int first, int last) {
  // Quicksort on inclusive bounds: it recurses into the left part and loops on the right one, so
  // only left parts add recursion depth.
  while (first < last) {
    const float pivot = list[(first + last) / 2]->depth;
    int i = first, j = last;
    while (i <= j) {
      while (list[i]->depth < pivot) ++i;
      while (pivot < list[j]->depth) --j;
      if (i <= j) {
        std::swap(list[i], list[j]);
        ++i;
        --j;
      }
    }
    if (first < j) sort_by_depth(list, first, j);
    first = i;
  }
}

void clip_near(tria* t, add_triangle_fn add, int32_t flags) {
  const screen_vertex* poly[4];
  int n = 0, made = 0;
  for (int k = 0; k < 3; ++k) {
    const vertex* a = t->v[k];
    const vertex* b = t->v[(k + 1) % 3];
    const bool a_behind = (a->stamp & 1) != 0;
    const bool b_behind = (b->stamp & 1) != 0;
    // Front corners are kept in order, and each edge that crosses the plane adds its crossing. So
    // one corner behind gives 2 + 2 = 4 corners, and two corners behind give 1 + 2 = 3.
    if (!a_behind) poly[n++] = a->screen;
    if (a_behind != b_behind) {
      // Never more than two crossings: a triangle enters and leaves the front half-space once.
      screen_vertex* x = &clip_scratch[made++];
      if (a_behind)
        near_crossing(a, b, flags, x);
      else
        near_crossing(b, a, flags, x);
      poly[n++] = x;
    }
  }
  if (n < 3) return;  // every corner behind: nothing in front
  add(poly[0], poly[1], poly[2]);
  // Four corners are split into two triangles that share poly[0] and poly[2].
  if (n == 4) add(poly[2], poly[3], poly[0]);
}
