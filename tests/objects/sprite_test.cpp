// The dummy's sprite quad: its set-up and its screen-aligned placement.
#include <cmath>

#include "image/image.h"
#include "object_fixture.h"
#include "render/batch.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;

class sprite : public objects_test {
 protected:
  sprite() {
    picture_.width = 64;
    picture_.height = 32;
  }

  // A camera at the origin looking along +z whose scales make screen offsets easy: with the
  // sprite at z = 16 one world unit is one pixel across.
  camera easy_camera() {
    camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H, 1.0f, 1000.0f);
    cam.proj_scale_x = 16.0f;
    cam.proj_scale_y = 16.0f;
    return cam;
  }

  ZF_Object3D* dummy_at(const vector3& p) {
    ZF_Object3D* d = build_sprite_dummy("lamp", p, &picture_);
    EXPECT_EQ(d->init(), 0);
    return d;
  }

  image picture_;
};

TEST_F(sprite, a_z3d_dummy_with_a_picture_gets_an_additive_textured_quad) {
  ZF_Object3D* d = dummy_at({0, 0, 10});
  ASSERT_TRUE(d->has_sprite_quad());
  EXPECT_EQ(d->sprite_width, 64.0f);
  EXPECT_EQ(d->sprite_height, 32.0f);
  const mapcoord expected[2][3] = {{{0, 0}, {0.99f, 0}, {0.99f, 0.99f}},
                                   {{0.99f, 0.99f}, {0, 0.99f}, {0, 0}}};
  const int corners[2][3] = {{0, 1, 3}, {3, 2, 0}};
  for (int t = 0; t < 2; ++t) {
    const tria& tr = d->tria_list[t];
    EXPECT_EQ(tr.material, &d->sprite_material);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(tr.uv[k]->u, expected[t][k].u);
      EXPECT_EQ(tr.uv[k]->v, expected[t][k].v);
      EXPECT_EQ(tr.v[k], &d->vertex_list[corners[t][k]]);
      EXPECT_EQ(tr.v[k]->screen, &d->screen_list[corners[t][k]]);
    }
  }
  const material& m = d->sprite_material;
  EXPECT_EQ(m.texture, &picture_);
  EXPECT_EQ(m.texture_index, 0);
  EXPECT_EQ(m.flags, MAT_TEXTURE);
  EXPECT_EQ(m.transparency, 255);  // ADD, rewritten by the batcher choice
  EXPECT_EQ(m.add_triangle, &add_texture);
  EXPECT_EQ(m.flush, &flush_map_add<map_kind::texture>);
}

TEST_F(sprite, the_quad_records_are_allocated_when_the_reader_left_none) {
  ZF_Object3D d;
  d.type = OBJ_DUMMY;
  d.sprite_image = &picture_;
  ASSERT_EQ(d.init(), 0);
  ASSERT_TRUE(d.has_sprite_quad());
  ASSERT_NE(d.vertex_list, nullptr);
  ASSERT_NE(d.screen_list, nullptr);
  EXPECT_EQ(d.tria_list[1].v[0]->screen, &d.screen_list[3]);
  EXPECT_EQ(d.num_tria, 2);
}

TEST_F(sprite, dummies_without_a_quad_are_never_drawn) {
  camera cam = easy_camera();
  ZF_Object3D* no_picture = build_sprite_dummy("plain", {0, 0, 16}, nullptr);
  ASSERT_EQ(no_picture->init(), 0);
  ZF_Object3D* from_3ds = build_sprite_dummy("$$$DUMMY", {0, 0, 16}, &picture_);
  ASSERT_EQ(from_3ds->init_3DS(), 0);
  EXPECT_FALSE(no_picture->has_sprite_quad());
  EXPECT_FALSE(from_3ds->has_sprite_quad());
  no_picture->sprite_image = &picture_;  // too late: the quad is built at set-up only
  begin_frame(cam, W, H);
  no_picture->paint(0, &cam, nullptr);
  from_3ds->paint(0, &cam, nullptr);
  EXPECT_TRUE(transparent().empty());
}

TEST_F(sprite, the_quad_is_sized_by_distance_and_handed_to_the_transparent_list) {
  camera cam = make_camera({0, 0, 0}, {0, 0, 1}, 0.5f, W, H, 2.0f, 1000.0f);
  ZF_Object3D* d = dummy_at({0, 0, 13});
  begin_frame(cam, W, H);
  d->paint(0, &cam, nullptr);
  const std::vector<tria*> list = transparent();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], &d->tria_list[0]);
  EXPECT_EQ(list[1], &d->tria_list[1]);
  EXPECT_EQ(list[0]->depth, 13.0f);
  const screen_vertex* s = d->screen_list;
  // 160 x 64 / (13 - 2 + 1) pixels wide, centred on the screen centre.
  EXPECT_NEAR(s[1].x - s[0].x, 160.0f * 64 / 12, 1e-3f);
  EXPECT_NEAR(s[2].y - s[0].y, 160.0f * 32 / 12, 1e-3f);
  EXPECT_NEAR((s[0].x + s[3].x) * 0.5f, 320.0f, 1e-3f);
  EXPECT_EQ(s[3].y, s[2].y);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].z, 13.0f / 1000.0f);
    EXPECT_EQ(s[i].rhw, 1.0f / 13.0f);
    EXPECT_EQ(d->vertex_list[i].stamp, 0);  // never clipped
  }

  // Just beyond the near plane it has its largest size, the picture times the factor.
  ZF_Object3D* close = dummy_at({0, 0, 2.0001f});
  begin_frame(cam, W, H);
  close->paint(0, &cam, nullptr);
  ASSERT_EQ(transparent().size(), 2u);
  EXPECT_NEAR(close->screen_list[1].x - close->screen_list[0].x, 160.0f * 64 / 1.0001f, 0.01f);
  ZF_Object3D* on_near = dummy_at({0, 0, 2.0f});
  begin_frame(cam, W, H);
  on_near->paint(0, &cam, nullptr);
  EXPECT_TRUE(transparent().empty());
}

TEST_F(sprite, a_quad_touching_the_screen_edge_is_drawn_and_one_past_it_is_not) {
  struct row {
    const char* what;
    float x, y;
    bool drawn;
  };
  // With the easy camera, the scale factors 16 and a 64 x 64 picture at z = 16 the quad is
  // 64 pixels square and its centre is at (320 + x, 240 - y).
  const row rows[] = {
      {"left edge at 2 x half width", 352, 0, true},
      {"left edge beyond", 352.5f, 0, false},
      {"right edge at 0", -352, 0, true},
      {"right edge at -0.5", -352.5f, 0, false},
      {"top edge at 2 x half height", 0, -272, true},
      {"top edge beyond", 0, -272.5f, false},
      {"bottom edge at -0.5", 0, 272.5f, false},
      {"centre off screen, quad overlapping", 340, 0, true},
  };
  picture_.height = 64;
  camera cam = easy_camera();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ZF_Object3D* d = dummy_at({r.x, r.y, 16});
    d->scale_x = 16;
    d->scale_y = 16;
    begin_frame(cam, W, H);
    d->paint(0, &cam, nullptr);
    EXPECT_EQ(transparent().size(), r.drawn ? 2u : 0u);
    if (r.drawn) {
      EXPECT_EQ(d->screen_list[1].x - d->screen_list[0].x, 64.0f);
    }
  }
}

}  // namespace
