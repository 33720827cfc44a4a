// Test helpers for the 3DS reader: a writer of chunk images, a scratch directory, scenes that are
// given back after each load, and the throwing fatal handler.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "loaders/loaders.h"
#include "scene/scene.h"

namespace fixture3ds {

// Builds a chunk image: begin(id) ... end() nest; end() writes the length.
class chunk_writer {
 public:
  chunk_writer& begin(uint16_t id) {
    open_.push_back(bytes.size());
    u16(id);
    u32(0);
    return *this;
  }
  chunk_writer& end() {
    const size_t start = open_.back();
    open_.pop_back();
    const uint32_t length = static_cast<uint32_t>(bytes.size() - start);
    std::memcpy(&bytes[start + 2], &length, 4);
    return *this;
  }
  chunk_writer& u16(uint16_t v) { return raw(&v, 2); }
  chunk_writer& s16(int16_t v) { return raw(&v, 2); }
  chunk_writer& u32(uint32_t v) { return raw(&v, 4); }
  chunk_writer& s32(int32_t v) { return raw(&v, 4); }
  chunk_writer& f32(float v) { return raw(&v, 4); }
  chunk_writer& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  chunk_writer& str(const std::string& s) { return raw(s.c_str(), s.size() + 1); }
  chunk_writer& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // A key track chunk header: flags, two ignored words, key count.
  chunk_writer& track_header(uint16_t id, int32_t keys) {
    return begin(id).u16(0).u32(0).u32(0).s32(keys);
  }

  std::vector<uint8_t> bytes;

 private:
  std::vector<size_t> open_;
};

// A file with every chunk the reader takes: a mesh with material groups, mapping and matrix, a
// camera, an omni light, a spotlight, and a keyframer with a dummy parent, a pivot and every
// track kind.
inline std::vector<uint8_t> rich_3ds() {
  chunk_writer w;
  w.begin(0x4D4D).begin(0x0002).u32(3).end();
  w.begin(0x3D3D).begin(0x3D3E).u32(3).end();
  w.begin(0x4000).str("BOX").begin(0x4100);
  w.begin(0x4110).u16(4).f32s({0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 5}).end();
  w.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(7).u16(0).u16(2).u16(3).u16(7);
  w.begin(0x4130).str("RED").u16(1).u16(0).end();
  w.begin(0x4150).u32(1).u32(1).end();
  w.end();
  w.begin(0x4140).u16(4).f32s({0, 0, 1, 0, 1, 1, 0, 1}).end();
  w.begin(0x4160).f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 0}).end();
  w.end().end();
  w.begin(0x4000).str("CAM").begin(0x4700).f32s({0, -100, 20, 0, 0, 0, 0, 35}).end().end();
  w.begin(0x4000).str("SUN").begin(0x4600).f32s({50, 50, 50});
  w.begin(0x0010).f32s({1, 1, 0.5f}).end().end().end();
  w.begin(0x4000).str("SPOT").begin(0x4600).f32s({0, 0, 80});
  w.begin(0x4610).f32s({0, 0, 0, 20, 30}).end().end().end();
  w.end();
  w.begin(0xB000).begin(0xB008).s32(0).s32(30).end();
  auto header = [&](const std::string& name, int16_t parent) {
    w.begin(0xB010).str(name).u16(0).u16(0).s16(parent).end();
  };
  auto vec_track = [&](uint16_t id, std::initializer_list<float> first,
                       std::initializer_list<float> second) {
    w.track_header(id, 2).s32(0).u16(0x0001).f32(0.2f).f32s(first);
    w.s32(30).u16(0x0018).f32s({0.5f, 0.5f}).f32s(second).end();
  };
  w.begin(0xB002);
  header("$$$DUMMY", -1);
  vec_track(0xB020, {0, 0, 0}, {10, 0, 0});
  w.track_header(0xB021, 2).s32(0).u16(0).f32s({0, 0, 0, 1}).s32(30).u16(0).f32s({1, 0, 0, 1});
  w.end().end();
  w.begin(0xB002);
  header("BOX", 0);
  w.begin(0xB013).f32s({1, 1, 0}).end();
  vec_track(0xB020, {0, 0, 0}, {0, 5, 0});
  vec_track(0xB022, {1, 1, 1}, {2, 2, 2});
  w.end();
  w.begin(0xB003);
  header("CAM", -1);
  vec_track(0xB020, {0, -100, 20}, {20, -90, 30});
  w.track_header(0xB023, 2).s32(0).u16(0).f32(60).s32(30).u16(0).f32(40).end();
  w.track_header(0xB024, 2).s32(0).u16(0).f32(0).s32(30).u16(0).f32(15).end();
  w.end();
  w.begin(0xB004);
  header("CAM", -1);
  vec_track(0xB020, {0, 0, 0}, {0, 0, 5});
  w.end();
  w.begin(0xB005);
  header("SUN", -1);
  vec_track(0xB025, {1, 1, 1}, {0.5f, 0.5f, 1});
  w.end();
  w.begin(0xB007);
  header("SPOT", -1);
  vec_track(0xB020, {0, 0, 80}, {10, 0, 80});
  w.end();
  w.begin(0xB006);
  header("SPOT", -1);
  vec_track(0xB020, {0, 0, 0}, {0, 10, 0});
  w.end();
  w.end().end();
  return w.bytes;
}

// A fresh directory under the system's temporary one, removed at the end of the test.
class scratch_dir {
 public:
  // in_memory: under /dev/shm when there is one (for tests that write thousands of files).
  explicit scratch_dir(bool in_memory = false) {
    const bool shm = in_memory && access("/dev/shm", W_OK) == 0;
    std::string tmpl = shm ? "/dev/shm/zf_loaders_XXXXXX" : "/tmp/zf_loaders_XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    path = made ? made : "/tmp";
  }
  ~scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string write(const std::string& name, const std::string& text) const {
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string path;
};

// Changes the working directory for the scope.
class in_directory {
 public:
  explicit in_directory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~in_directory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Installs the throwing handler for the scope.
class throwing_fatal {
 public:
  throwing_fatal() : old_(set_fatal_handler(throwing_fatal_handler)) {}
  ~throwing_fatal() { set_fatal_handler(old_); }

 private:
  fatal_handler old_;
};

// Gives back what the readers allocate for meshes, cameras and lights (the program itself keeps
// everything until exit; the tests load thousands of scenes).
inline void release_scene(scene* s) {
  for (int i = 0; i < s->object_count && i < MAX_OBJECTS; ++i) {
    ZF_Object3D* o = s->objects[i];
    if (!o) continue;
    delete[] o->vertex_list;
    delete[] o->screen_list;
    delete[] o->position_list;
    delete[] o->view_list;
    delete[] o->normal_list;
    delete[] o->mapcoord_list;
    delete[] o->tria_list;
    delete[] o->name;
    delete o;
    s->objects[i] = nullptr;
  }
  for (int i = 0; i < s->camera_count && i < MAX_CAMERAS; ++i) delete[] s->cameras[i].name;
  for (int i = 0; i < s->light_count && i < MAX_LIGHTS; ++i) delete[] s->lights[i].name;
  for (int i = 0; i < s->spotlight_count && i < MAX_SPOTLIGHTS; ++i) delete[] s->spotlights[i].name;
  s->object_count = s->camera_count = s->light_count = s->spotlight_count = 0;
}

struct scene_deleter {
  void operator()(scene* s) const {
    release_scene(s);
    delete s;
  }
};
using scene_ptr = std::unique_ptr<scene, scene_deleter>;
inline scene_ptr new_scene() { return scene_ptr(new scene); }

// Loads path into s; returns "" when it loads, else the fatal message.
inline std::string try_load_3ds(scene* s, const std::string& path) {
  throwing_fatal guard;
  try {
    load_3DS_file(s, path.c_str());
  } catch (const fatal_exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace fixture3ds
