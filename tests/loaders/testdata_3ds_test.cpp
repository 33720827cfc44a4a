// Real 3DS files from other programs: the counts an independent survey found, a per-mesh,
// per-camera and per-light cross-check against lib3ds, the broken files refused, and truncated
// or corrupted versions of every file: each loads or is refused with a message.
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture_3ds.h"
#include "image/imagebuffer.h"
#include "loaders/loaders.h"
#include "scene/camera.h"
#include "scene/scene.h"

using namespace fixture3ds;

namespace {

// Each path in kFiles is relative to this directory, and the lib3ds tests load the same files from
// here.
const std::string kDir = std::string(ZF_TESTDATA_DIR) + "/3ds/";

// Figures of 3DS-SUMMARY.md (lib3ds and assimp); frames is what the keyframer segment gives:
// last - first + 1, and 1 without a keyframer section.
struct expected_file {
  const char* path;
  // Per file, the expected mesh and dummy objects, total vertices and faces, cameras, omni and
  // spot lights, and frame count.
  int meshes, vertices, faces, dummies, cameras, omni, spot, frames;
};
// Each row is checked against our loader, then against lib3ds, and its file is also the source of
// the damaged versions below.
const expected_file kFiles[] = {
    {"assimp/CameraRollAnim.3ds", 1, 26, 12, 0, 1, 0, 0, 301},
    {"assimp/CameraRollAnimWithChildObject.3ds", 2, 52, 24, 0, 1, 0, 0, 301},
    {"assimp/RotatingCube.3DS", 1, 26, 12, 0, 0, 0, 0, 301},
    {"assimp/TargetCameraAnim.3ds", 1, 26, 12, 0, 1, 0, 0, 301},
    {"assimp/UVTransform_Cube.3DS", 1, 26, 12, 0, 0, 0, 0, 101},
    {"assimp/cube_with_diffuse_texture.3DS", 1, 32, 12, 0, 0, 0, 0, 101},
    {"assimp/cubes_with_alpha.3DS", 5, 130, 60, 0, 0, 0, 0, 3},
    {"assimp/fels.3ds", 1, 386, 768, 0, 0, 0, 0, 1},
    {"assimp/test1.3ds", 9, 288, 108, 0, 0, 0, 0, 101},
    {"glscene/mushroom.3ds", 1, 226, 448, 0, 0, 3, 0, 1},
    {"glscene/polyhedron.3ds", 1, 26, 48, 0, 0, 0, 0, 1},
    {"glscene/teapot.3ds", 1, 530, 1024, 0, 0, 0, 0, 101},
    {"o3dv/cube_four_instances.3ds", 1, 8, 12, 0, 0, 0, 0, 101},
    {"o3dv/cube_hierarchy.3ds", 1, 8, 12, 2, 0, 0, 0, 101},
    {"o3dv/cube_instance_scale_rotation.3ds", 1, 8, 12, 0, 0, 0, 0, 101},
    {"o3dv/cube_two_instances.3ds", 1, 8, 12, 0, 0, 0, 0, 101},
    {"o3dv/cube_with_materials.3ds", 1, 8, 12, 0, 0, 0, 0, 101},
    {"o3dv/cube_with_texture_transformations.3ds", 1, 8, 12, 0, 0, 0, 0, 101},
};

TEST(TestData3DS, RealFilesLoadWithTheSurveyedCounts) {
  for (const expected_file& f : kFiles) {
    scene_ptr s = new_scene();
    ASSERT_EQ(try_load_3ds(s.get(), kDir + f.path), "") << f.path;
    int meshes = 0, vertices = 0, faces = 0, dummies = 0;
    // Only OBJ_MESH objects add to the vertex and face totals; any other type, such as a dummy,
    // adds nothing to them.
    for (int i = 0; i < s->object_count; ++i) {
      const ZF_Object3D* o = s->objects[i];
      if (o->type == OBJ_MESH) {
        ++meshes;
        vertices += o->num_vertex;
        faces += o->num_tria;
      } else if (o->type == OBJ_DUMMY) {
        ++dummies;
      }
    }
    EXPECT_EQ(meshes, f.meshes) << f.path;
    EXPECT_EQ(vertices, f.vertices) << f.path;
    EXPECT_EQ(faces, f.faces) << f.path;
    EXPECT_EQ(dummies, f.dummies) << f.path;
    // With the line above, this also fails if the loader makes any object that is neither a mesh
    // nor a dummy.
    EXPECT_EQ(s->object_count, f.meshes + f.dummies) << f.path;
    EXPECT_EQ(s->camera_count, f.cameras) << f.path;
    EXPECT_EQ(s->light_count, f.omni) << f.path;
    EXPECT_EQ(s->spotlight_count, f.spot) << f.path;
    EXPECT_EQ(s->frame_count, f.frames) << f.path;
  }
}

TEST(TestData3DS, BrokenRealFilesAreRefused) {
  const std::pair<const char*, const char*> rows[] = {
      {"assimp/invalid_empty.3ds", "the file is empty"},
      {"o3dv/wrong.3ds", "runs past the end of the data"},
  };
  for (const auto& [path, message] : rows) {
    scene_ptr s = new_scene();
    const std::string got = try_load_3ds(s.get(), kDir + path);
    // A refusal must give the expected reason and also name the file, so a message without the
    // path fails.
    EXPECT_NE(got.find(message), std::string::npos) << path << ": " << got;
    EXPECT_NE(got.find(path), std::string::npos) << got;
  }
}

// lib3ds reads the same files on its own: per mesh the same name, counts, face corners and
// mapping; per camera and light the same name and settings (in our axes).
TEST(TestData3DS, EveryMeshCameraAndLightAgreesWithLib3ds) {
  for (const expected_file& f : kFiles) {
    const std::string path = kDir + f.path;
    Lib3dsFile* ref = lib3ds_file_load(path.c_str());
    ASSERT_NE(ref, nullptr) << path;
    scene_ptr s = new_scene();
    ASSERT_EQ(try_load_3ds(s.get(), path), "") << path;

    int ref_meshes = 0;
    for (Lib3dsMesh* m = ref->meshes; m; m = m->next, ++ref_meshes) {
      // Meshes are matched by name, not by position, so our object order may differ from lib3ds's
      // list.
      const ZF_Object3D* o = find_object(s.get(), m->name);
      ASSERT_NE(o, nullptr) << path << " mesh " << m->name;
      // ASSERT rather than EXPECT: the face loop below indexes both vertex lists and must stop on
      // a count mismatch.
      ASSERT_EQ(o->num_vertex, static_cast<int>(m->points)) << m->name;
      ASSERT_EQ(o->num_tria, static_cast<int>(m->faces)) << m->name;
      EXPECT_EQ(o->num_mapcoord, static_cast<int>(m->texels)) << m->name;
      for (unsigned k = 0; k < m->faces; ++k)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(o->tria_list[k].v[c] - o->vertex_list, m->faceL[k].points[c])
              << path << " " << m->name << " face " << k;
      for (unsigned i = 0; i < m->texels; ++i) {
        EXPECT_FLOAT_EQ(o->mapcoord_list[i].u, m->texelL[i][0]) << m->name;
        // The v coordinate is stored negated; u is stored as is.
        EXPECT_FLOAT_EQ(o->mapcoord_list[i].v, -m->texelL[i][1]) << m->name;
      }
    }
    EXPECT_EQ(ref_meshes, f.meshes) << path;

    int ref_cameras = 0;
    for (Lib3dsCamera* c = ref->cameras; c; c = c->next, ++ref_cameras) {
      const camera* ours = find_camera(s.get(), c->name);
      ASSERT_NE(ours, nullptr) << path << " camera " << c->name;
      // The file is Z up and we are Y up, so our y is the file's z and our z its y; the target and
      // the lights below follow the same swap.
      EXPECT_FLOAT_EQ(ours->position.x, c->position[0]);
      EXPECT_FLOAT_EQ(ours->position.y, c->position[2]);
      EXPECT_FLOAT_EQ(ours->position.z, c->position[1]);
      EXPECT_FLOAT_EQ(ours->target.x, c->target[0]);
      EXPECT_FLOAT_EQ(ours->target.y, c->target[2]);
      EXPECT_FLOAT_EQ(ours->target.z, c->target[1]);
      EXPECT_FLOAT_EQ(ours->roll, c->roll);
      // lib3ds keeps 2400 / lens as its field of view.
      const float lens = 2400.0f / c->fov;
      // The factor 0.008726646 is π/360. With a lens of 50, for example, ours->fov must be
      // lens_to_fov(50) times π/360, within 1e-4.
      EXPECT_NEAR(ours->fov, lens_to_fov(lens) * 0.008726646f, 1e-4) << c->name;
    }
    EXPECT_EQ(ref_cameras, f.cameras) << path;

    int ref_omni = 0, ref_spot = 0;
    for (Lib3dsLight* l = ref->lights; l; l = l->next) {
      const vector3* position;
      const vector3* colour;
      // A lib3ds light is a spotlight or an omni light, and each kind is looked up in its own list
      // of ours; only spotlights have a target to compare.
      if (l->spot_light) {
        ++ref_spot;
        const spotlight* ours = find_spotlight(s.get(), l->name);
        ASSERT_NE(ours, nullptr) << path << " spotlight " << l->name;
        position = &ours->position;
        colour = &ours->colour;
        EXPECT_FLOAT_EQ(ours->target.x, l->spot[0]);
        EXPECT_FLOAT_EQ(ours->target.y, l->spot[2]);
        EXPECT_FLOAT_EQ(ours->target.z, l->spot[1]);
      } else {
        ++ref_omni;
        const light* ours = find_light(s.get(), l->name);
        ASSERT_NE(ours, nullptr) << path << " light " << l->name;
        position = &ours->position;
        colour = &ours->colour;
      }
      EXPECT_FLOAT_EQ(position->x, l->position[0]) << l->name;
      EXPECT_FLOAT_EQ(position->y, l->position[2]) << l->name;
      EXPECT_FLOAT_EQ(position->z, l->position[1]) << l->name;
      // lib3ds colours lie in 0..1, and ours hold the same channel times 255.
      EXPECT_NEAR(colour->x, l->color[0] * 255.0f, 1e-3) << l->name;
      EXPECT_NEAR(colour->y, l->color[1] * 255.0f, 1e-3) << l->name;
      EXPECT_NEAR(colour->z, l->color[2] * 255.0f, 1e-3) << l->name;
    }
    EXPECT_EQ(ref_omni, f.omni) << path;
    EXPECT_EQ(ref_spot, f.spot) << path;
    lib3ds_file_free(ref);
  }
}

// ---------------------------------------------------------------- damaged files

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file as bytes; a file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where the chunks of a file are, found by a walk of its own that descends into the chunks that
// hold others. Own data before the sub-chunks: name for objects, counted arrays, light position.
struct chunk_place {
  size_t offset;
  uint16_t id;
  uint32_t length;
};

// Each chunk is a 2-byte id and a 4-byte length that counts its own 6-byte header. For example, a
// chunk at 10 with length 20 is followed by the next one at 30.
void walk(const std::vector<uint8_t>& b, size_t begin, size_t end, std::vector<chunk_place>* out) {
  static const std::set<uint16_t> containers = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0x4120,
                                                0x4600, 0xB000, 0xB001, 0xB002, 0xB003,
                                                0xB004, 0xB005, 0xB006, 0xB007, 0xAFFF};
  size_t pos = begin;
  while (pos + 6 <= end) {
    uint16_t id;
    uint32_t length;
    std::memcpy(&id, &b[pos], 2);
    std::memcpy(&length, &b[pos + 2], 4);
    // A length below the header size or past the enclosing end stops the walk at this level, so a
    // damaged length never leads outside the data.
    if (length < 6 || length > end - pos) return;
    out->push_back({pos, id, length});
    if (containers.count(id)) {
      size_t sub = pos + 6;
      // A 0x4000 chunk starts with a NUL-terminated name. The name and its NUL are skipped before
      // the sub-chunks.
      if (id == 0x4000) {
        while (sub < pos + length && b[sub]) ++sub;
        ++sub;
      } else if (id == 0x4120) {
        // A 0x4120 chunk starts with a 2-byte count followed by 8 bytes per entry, all skipped.
        uint16_t n;
        std::memcpy(&n, &b[sub], 2);
        sub += 2 + 8 * size_t(n);
      } else if (id == 0x4600) {
        sub += 12;
      }
      // Recurse only if the skipped data stayed inside the chunk.
      if (sub <= pos + length) walk(b, sub, pos + length, out);
    }
    pos += length;
  }
}

// Offsets inside a chunk's data that hold a count, with its width in bytes.
std::vector<std::pair<size_t, int>> count_fields(const std::vector<uint8_t>& b,
                                                 const chunk_place& c) {
  std::vector<std::pair<size_t, int>> fields;
  const size_t data = c.offset + 6;
  switch (c.id) {
    // These ids open their data with a 2-byte count.
    case 0x4110:
    case 0x4120:
    case 0x4140:
      fields.push_back({data, 2});
      break;
    case 0x4130: {
      size_t p = data;
      while (p < c.offset + c.length && b[p]) ++p;
      // For 0x4130 the count follows a NUL-terminated string. It is taken only if the NUL and both
      // count bytes fit inside the chunk.
      if (p + 3 <= c.offset + c.length) fields.push_back({p + 1, 2});
      break;
    }
    case 0xB020:
    case 0xB021:
    case 0xB022:
    case 0xB023:
    case 0xB024:
    case 0xB025:
      // A 4-byte field at data + 10 ends at byte 20 of the chunk (6 + 10 + 4), so shorter chunks
      // have none.
      if (c.length >= 20) fields.push_back({data + 10, 4});
      break;
    case 0xB008:
      // Here the field ends at byte 14 (6 + 4 + 4).
      if (c.length >= 14) fields.push_back({data + 4, 4});
      break;
    default:
      break;
  }
  return fields;
}

// Every variant of one file that a damaged copy could be.
std::vector<std::vector<uint8_t>> damaged_versions(const std::vector<uint8_t>& good,
                                                   std::mt19937& rng) {
  // There are three kinds of damage: truncated copies, copies with one length or count rewritten,
  // and copies with random bytes overwritten.
  std::vector<std::vector<uint8_t>> out;
  std::vector<chunk_place> chunks;
  walk(good, 0, good.size(), &chunks);

  std::set<size_t> cuts;
  for (const chunk_place& c : chunks) {
    // Cuts fall on each header byte of every chunk and around its end. The set drops duplicates,
    // and a cut at the file size is skipped below because it would be the whole file.
    for (size_t d = 0; d <= 6; ++d) cuts.insert(c.offset + d);
    cuts.insert(c.offset + c.length - 1);
    cuts.insert(c.offset + c.length);
  }
  std::uniform_int_distribution<size_t> anywhere(0, good.size());
  // Forty further cuts anywhere. Cut 0 gives an empty file.
  for (int i = 0; i < 40; ++i) cuts.insert(anywhere(rng));
  for (size_t cut : cuts)
    if (cut < good.size()) out.emplace_back(good.begin(), good.begin() + cut);

  // Values below the header size and values at the 31- and 32-bit sign boundaries.
  const uint32_t lengths[] = {0, 1, 5, 6, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const chunk_place& c : chunks) {
    for (uint32_t length : {c.length - 1, c.length + 1, c.length * 2, c.length / 2}) {
      out.push_back(good);
      std::memcpy(&out.back()[c.offset + 2], &length, 4);
    }
    for (uint32_t length : lengths) {
      out.push_back(good);
      std::memcpy(&out.back()[c.offset + 2], &length, 4);
    }
    for (const auto& [at, width] : count_fields(good, c)) {
      uint32_t count = 0;
      // count starts at zero so a 2-byte field reads into its low bytes. On a little-endian host,
      // writing 0x7FFFFFFF into a 2-byte field stores 0xFFFF.
      std::memcpy(&count, &good[at], width);
      const uint32_t values[] = {0,      count - 1, count + 1,  count * 2,  0x7FFF,
                                 0x8000, 0xFFFF,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
      for (uint32_t v : values) {
        out.push_back(good);
        std::memcpy(&out.back()[at], &v, width);
      }
    }
  }

  std::uniform_int_distribution<int> byte(0, 255), how_many(1, 8);
  std::uniform_int_distribution<size_t> where(0, good.size() - 1);
  // 150 copies with 1 to 8 random bytes overwritten each. The caller's seeded generator makes them
  // the same in every run.
  for (int i = 0; i < 150; ++i) {
    out.push_back(good);
    for (int n = how_many(rng); n > 0; --n)
      out.back()[where(rng)] = static_cast<uint8_t>(byte(rng));
  }
  return out;
}

// Loads every damaged version; a version that loads and has a camera is also set up the way the
// show would. Returns how many were refused.
int load_all(const std::string& name, const std::vector<std::vector<uint8_t>>& versions,
             const scratch_dir& dir, int* loaded) {
  // Every version is written to the same file name in dir, and each one overwrites the last.
  int refused = 0;
  imagebuffer screen;
  screen.width = 640;
  screen.height = 480;
  screen.pixel_count = 640 * 480;
  const std::string path = dir.file("damaged.3DS");
  for (size_t i = 0; i < versions.size(); ++i) {
    dir.write("damaged.3DS", versions[i]);
    scene_ptr s = new_scene();
    std::string message = try_load_3ds(s.get(), path);
    // Only versions that load and have a camera go on to the set-up. throwing_fatal turns its
    // fatal errors into exceptions, which count as refusals here.
    if (message.empty() && s->camera_count > 0) {
      throwing_fatal guard;
      try {
        add_default_materials(s.get());
        s->format = SCENE_3DS;
        s->set_imagebuffer(&screen);
        s->init();
      } catch (const fatal_exception& e) {
        message = e.what();
      }
    }
    if (message.empty()) {
      // loaded belongs to the caller and keeps growing across calls.
      ++*loaded;
    } else {
      ++refused;
      // Each refusal must carry a real message of more than 10 characters, not an empty or
      // near-empty one.
      EXPECT_GT(message.size(), 10u) << name << " version " << i;
    }
  }
  return refused;
}

TEST(TestData3DS, DamagedRealFilesLoadOrAreRefused) {
  // A fixed seed makes the random cuts and noise the same on every run, so a failing version
  // number can be found again.
  std::mt19937 rng(20240611);
  scratch_dir dir(true);
  int total = 0, refused = 0, loaded = 0;
  for (const expected_file& f : kFiles) {
    const auto versions = damaged_versions(read_bytes(kDir + f.path), rng);
    total += static_cast<int>(versions.size());
    refused += load_all(f.path, versions, dir, &loaded);
  }
  // Every version ends up either refused or loaded, and none is lost.
  EXPECT_EQ(refused + loaded, total);
  // Both outcomes occur: the damage reaches the checks and leaves files that still load.
  EXPECT_GT(refused, total / 4);
  EXPECT_GT(loaded, 0);
  std::printf("%d damaged versions: %d refused, %d loaded\n", total, refused, loaded);
}

TEST(TestData3DS, DamagedFixturesLoadOrAreRefused) {
  std::mt19937 rng(7);
  scratch_dir dir(true);
  int loaded = 0;
  // The fixture's bytes go through the same damage, with their own seed.
  const auto versions = damaged_versions(rich_3ds(), rng);
  const int refused = load_all("rich fixture", versions, dir, &loaded);
  EXPECT_EQ(refused + loaded, static_cast<int>(versions.size()));
  // As with the real files, both outcomes must occur for the fixture too.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

}  // namespace
