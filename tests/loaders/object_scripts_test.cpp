// The light, dummy, patch and particle scripts over a scene built in the test: every key, the
// lookups by name and kind, and how billboard pictures are shared.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "image/image.h"
#include "loaders/loaders.h"
#include "objects/object3d.h"
#include "objects/particles.h"
#include "objects/patch.h"
#include "objects/view.h"
#include "objects/warps.h"
#include "scene/scene.h"
#include "script_fixture.h"

using namespace zf_scripts;

namespace {

// Copies the name into an array made with new[], the same kind of string the readers allocate for
// names.
char* name_of(const char* n) {
  char* p = new char[std::strlen(n) + 1];
  std::strcpy(p, n);
  return p;
}

class ObjectScripts : public script_test {
 protected:
  // Builds an object of class T with the given name and type, then adds it to the scene. The type,
  // not the class, decides which script can address the object, as the mesh and dummy checks below
  // show.
  template <class T>
  T* add(const char* name, int32_t type) {
    T* o = new T();
    o->name = name_of(name);
    o->type = type;
    s.add_object(o);
    return o;
  }
  light* add_light(const char* name) {
    light* l = s.add_light();
    l->name = name_of(name);
    return l;
  }

  scene s;
};

TEST_F(ObjectScripts, LightScriptSetsFlareAndRadiiOfOmniLightsOnly) {
  copy_jpg("flare.jpg");
  light* a = add_light("sun");
  light* b = add_light("moon");
  spotlight* spot = s.add_spotlight();
  spot->name = name_of("spot");
  // Decimal commas are read ("0,5" gives 0.5), and so are exponents ("5e2" gives 500). The blocks
  // naming the spotlight and a name no light has change nothing.
  write_file("s.ZFL",
             "light \"sun\" {\n"
             "  scale_x = \"0,5\";\n"
             "  scale_y = \"260.5\";\n"
             "  near_radius = \"150\";\n"
             "  far_radius = \"5e2\";\n"
             "  texture = \"flare.jpg\";\n"
             "}\n"
             "light \"moon\" { texture = \"flare.jpg\"; texture = \"halo.tga\"; }\n"
             "light \"spot\" { scale_x = \"1\"; }\n"
             "light \"nobody\" { scale_x = \"1\"; }\n");
  ASSERT_EQ(load_light_script("s.ZFL", &s), 0);
  EXPECT_FLOAT_EQ(a->scale_x, 0.5f);
  EXPECT_FLOAT_EQ(a->scale_y, 260.5f);
  EXPECT_FLOAT_EQ(a->near_radius, 150.0f);
  EXPECT_FLOAT_EQ(a->far_radius, 500.0f);
  ASSERT_NE(a->flare_image, nullptr);
  EXPECT_EQ(a->flare_image->width, 400);
  EXPECT_GE(a->flare_image->texture_index, 0);
  // Flares never share: each light loads its own picture. A picture of another format leaves
  // the previous one in place.
  ASSERT_NE(b->flare_image, nullptr);
  EXPECT_NE(b->flare_image, a->flare_image);
  EXPECT_STREQ(b->flare_image->name, "flare.jpg");
  // moon's scale_x was never set, so it keeps 160.
  EXPECT_FLOAT_EQ(b->scale_x, 160.0f);
  EXPECT_EQ(textures_created(), 2);
  // Each light's flare is its own picture, held outside the scene's picture array, so image_count
  // stays 0.
  EXPECT_EQ(s.image_count, 0) << "flares are not in the scene's picture array";
}

TEST_F(ObjectScripts, DummiesOfOneFileShareTheirPicture) {
  copy_jpg("glow.jpg");
  copy_pcx("glowb.pcx");
  ZF_Object3D* d1 = add<ZF_Object3D>("lantern1", OBJ_DUMMY);
  ZF_Object3D* d2 = add<ZF_Object3D>("lantern2", OBJ_DUMMY);
  ZF_Object3D* d3 = add<ZF_Object3D>("lantern3", OBJ_DUMMY);
  ZF_Object3D* mesh = add<ZF_Object3D>("box", OBJ_MESH);
  ZF_Object3D* nameless = add<ZF_Object3D>("$$$DUMMY", OBJ_DUMMY);
  // lantern1 and lantern3 name the same JPEG and end up sharing one picture; lantern2 loads its
  // own PCX. That makes two uploads for three dummies.
  write_file(
      "s.ZFD",
      "dummy \"lantern1\" { texture = \"glow.jpg\"; scale_x = \"320,0\"; scale_y = \"1\"; }\n"
      "dummy \"lantern2\" { texture = \"glowb.pcx\"; }\n"
      "dummy \"lantern3\" { texture = \"glow.jpg\"; }\n"
      "dummy \"box\" { scale_x = \"7\"; }\n"
      "dummy \"$$$DUMMY\" { scale_x = \"7\"; }\n");
  load_dummy_script("s.ZFD", &s);
  ASSERT_NE(d1->sprite_image, nullptr);
  EXPECT_FLOAT_EQ(d1->scale_x, 320.0f);
  EXPECT_FLOAT_EQ(d1->scale_y, 1.0f);
  ASSERT_NE(d2->sprite_image, nullptr);
  EXPECT_EQ(d2->sprite_image->width, 17);
  EXPECT_EQ(d3->sprite_image, d1->sprite_image);
  EXPECT_EQ(textures_created(), 2);
  // 160 is the scale_x the object keeps when no script block reaches it.
  EXPECT_FLOAT_EQ(mesh->scale_x, 160.0f) << "a mesh is no dummy";
  EXPECT_FLOAT_EQ(nameless->scale_x, 160.0f) << "3DS dummies cannot be addressed";
}

TEST_F(ObjectScripts, PatchScriptSetsStepsAndExactSwapNormals) {
  patch_object* p = add<patch_object>("silk", OBJ_PATCH);
  patch_object* q = add<patch_object>("petal", OBJ_PATCH);
  ZF_Object3D* mesh = add<ZF_Object3D>("pole", OBJ_MESH);
  // swap_normals is set only by exactly "ON": "on" leaves it 0, unlike the material script, which
  // upper-cases its words. petal keeps the u_steps of 5, and the block naming the mesh "pole"
  // changes nothing.
  write_file("s.ZFO",
             "patch \"silk\" { u_steps = \"12\"; v_steps = \"7,5\"; swap_normals = \"ON\"; }\n"
             "patch \"petal\" { swap_normals = \"on\"; }\n"
             "patch \"pole\" { u_steps = \"3\"; }\n");
  load_patch_script("s.ZFO", &s);
  EXPECT_FLOAT_EQ(p->u_steps, 12.0f);
  EXPECT_FLOAT_EQ(p->v_steps, 7.5f);
  EXPECT_EQ(p->swap_normals, 1);
  EXPECT_EQ(q->swap_normals, 0);
  EXPECT_FLOAT_EQ(q->u_steps, 5.0f);
  EXPECT_EQ(mesh->type, OBJ_MESH);
}

TEST_F(ObjectScripts, ParticleScriptSetsSystemsAndWarps) {
  copy_jpg("spark.jpg");
  ZF_Object3D* dummy = add<ZF_Object3D>("glow", OBJ_DUMMY);
  particle_system* p1 = add<particle_system>("fountain", OBJ_PARTICLES);
  particle_system* p2 = add<particle_system>("spray", OBJ_PARTICLES);
  particle_system* p3 = add<particle_system>("mist", OBJ_PARTICLES);
  windWSM* wind = add<windWSM>("breeze", OBJ_WIND);
  gravityWSM* gravity = add<gravityWSM>("down", OBJ_GRAVITY);
  // The dummy script is read first, so the particle script can find glow's picture by file name
  // and reuse it without a second upload.
  write_file("s.ZFD", "dummy \"glow\" { texture = \"spark.jpg\"; }\n");
  load_dummy_script("s.ZFD", &s);
  ASSERT_EQ(textures_created(), 1);
  // The key spelled "turbolence" sets turbulence to 2, and "turbulence" = 99 is ignored. The
  // windWSM block naming the gravity object and the particle block naming the wind object are both
  // skipped, because the kind must match too.
  write_file("s.ZFP",
             "particle \"fountain\" {\n"
             "  max_particles = \"300\"; start_time = \"5\"; end_time = \"90,5\"; life = \"40\";\n"
             "  speed = \"2,5\"; variation = \"0.25\"; scale_x = \"80\"; scale_y = \"90\";\n"
             "  texture = \"spark.jpg\";\n"
             "}\n"
             "particle \"spray\" { texture = \"spark.jpg\"; }\n"
             "windWSM \"breeze\" { strength = \"0,5\"; decay = \"0.1\"; turbolence = \"2\";\n"
             "  frequency = \"3\"; scale = \"4\"; turbulence = \"99\"; }\n"
             "gravityWSM \"down\" { strength = \"9,8\"; decay = \"1\"; }\n"
             "windWSM \"down\" { strength = \"77\"; }\n"
             "particle \"breeze\" { life = \"77\"; }\n");
  load_particle_script("s.ZFP", &s);
  EXPECT_EQ(p1->max_particles, 300);
  EXPECT_FLOAT_EQ(p1->start_time, 5.0f);
  EXPECT_FLOAT_EQ(p1->end_time, 90.5f);
  EXPECT_FLOAT_EQ(p1->life, 40.0f);
  EXPECT_FLOAT_EQ(p1->speed, 2.5f);
  EXPECT_FLOAT_EQ(p1->variation, 0.25f);
  EXPECT_FLOAT_EQ(p1->scale_x, 80.0f);
  EXPECT_FLOAT_EQ(p1->scale_y, 90.0f);
  // Particle systems take a dummy's picture of the same file, never one another's.
  EXPECT_EQ(p1->sprite_image, dummy->sprite_image);
  EXPECT_EQ(p2->sprite_image, dummy->sprite_image);
  EXPECT_EQ(p3->sprite_image, nullptr);
  // mist has no block, so its end_time stays at 10000.
  EXPECT_FLOAT_EQ(p3->end_time, 10000.0f);
  EXPECT_EQ(textures_created(), 1);
  EXPECT_FLOAT_EQ(wind->strength, 0.5f);
  EXPECT_FLOAT_EQ(wind->decay, 0.1f);
  EXPECT_FLOAT_EQ(wind->turbulence, 2.0f);
  EXPECT_FLOAT_EQ(wind->frequency, 3.0f);
  EXPECT_FLOAT_EQ(wind->scale, 4.0f);
  EXPECT_FLOAT_EQ(gravity->strength, 9.8f);
  EXPECT_FLOAT_EQ(gravity->decay, 1.0f);
}

// With no dummy holding dot.pcx, each particle system loads and uploads its own copy.
TEST_F(ObjectScripts, ParticleSystemsWithoutADummyLoadTheirOwnPictures) {
  copy_pcx("dot.pcx");
  particle_system* p1 = add<particle_system>("a", OBJ_PARTICLES);
  particle_system* p2 = add<particle_system>("b", OBJ_PARTICLES);
  write_file("s.ZFP",
             "particle \"a\" { texture = \"dot.pcx\"; }\n"
             "particle \"b\" { texture = \"dot.pcx\"; }\n");
  load_particle_script("s.ZFP", &s);
  ASSERT_NE(p1->sprite_image, nullptr);
  ASSERT_NE(p2->sprite_image, nullptr);
  EXPECT_NE(p1->sprite_image, p2->sprite_image);
  EXPECT_EQ(textures_created(), 2);
}

TEST_F(ObjectScripts, RefusalsNameTheScript) {
  add_light("sun");
  add<ZF_Object3D>("d", OBJ_DUMMY);
  // Every script loader here takes a path and a scene and returns an int, so one table can drive
  // them all.
  struct row {
    int (*load)(const char*, scene*);
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      {load_light_script, "light \"sun\" { texture = \"gone.jpg\"; }",
       "JPG loader error: file not found!"},
      {load_dummy_script, "dummy \"d\" { texture = \"gone.pcx\"; }",
       "PCX loader error: file not found!"},
      {load_light_script, "light \"sun\" { scale_x = 2; }", "script \"s.txt\""},
      {load_dummy_script, "dummy \"d\" { scale_x = \"2\" }", "script \"s.txt\""},
      {load_light_script, "light \"sun\" { scale_x = \"2\";", "script \"s.txt\""},
      {load_light_script, "light \"sun\" { colour = red; }", "without double quotes"},
      // Blocks that name nothing are skipped whole, unread.
      {load_patch_script, "patch \"nothing\" { u_steps = 2 }", ""},
      {load_particle_script, "windWSM \"d\" { strength = 2; }", ""},
  };
  for (const row& r : rows) {
    write_file("s.txt", r.text);
    const std::string m = fatal_message([&] { r.load("s.txt", &s); });
    // An empty expected text means the script must load with no fatal message.
    if (*r.expected == '\0')
      EXPECT_EQ(m, "") << r.text;
    else
      EXPECT_NE(m.find(r.expected), std::string::npos) << r.text << ": " << m;
  }
  // A script file that cannot be found is refused with this fixed message, the same one the
  // material reader uses.
  EXPECT_EQ(fatal_message([&] { load_dummy_script("absent.ZFD", &s); }),
            "allocZFM : File ZFM non trovato");
}

}  // namespace
