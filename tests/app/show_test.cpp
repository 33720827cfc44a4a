// The show's content over the generated show: every effect's window and the dispatch order.
#include "app/show.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/offscreen_device.h"
#include "app/shell.h"
#include "app/timeline.h"
#include "core/fatal_error.h"

namespace {

// One expected effect window, keyed by the effect's address.
struct window_row {
  const effect* fx;
  double start, end;  // show positions, as the timeline gives them to 7 digits
};

// Skipped unless `ZF_SHOW_DIR` names the generated show. The fixture changes into that directory
// so the show's files resolve by relative name, then returns to the start directory in `TearDown`.
class ShowContent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* show = std::getenv("ZF_SHOW_DIR");
    if (!show) GTEST_SKIP() << "ZF_SHOW_DIR is not set (the generated-show run sets it)";
    // Called with a null buffer, `getcwd` allocates the path itself, so it is freed once it has
    // been copied.
    char* cwd = getcwd(nullptr, 0);
    start_dir_ = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(show), 0) << show;
    previous_ = set_fatal_handler(throwing_fatal_handler);
    // Static, so one 320x240 off-screen device serves every test, and its screen becomes the
    // picture buffer the effects draw into.
    static offscreen_device device(320, 240);
    ASSERT_TRUE(device.ok());
    screen_imagebuffer = device.screen();
    static bool built = false;  // the effects are the program's statics: build them once
    if (!built) build_show();
    built = true;
  }
  void TearDown() override {
    // The start directory is empty when the test was skipped before `getcwd`, and then there is
    // nothing to return to.
    if (!start_dir_.empty()) {
      EXPECT_EQ(chdir(start_dir_.c_str()), 0);
    }
    // Null when the skip came before the handler was replaced.
    if (previous_) set_fatal_handler(previous_);
  }

  std::string start_dir_;
  fatal_handler previous_ = nullptr;
};

TEST_F(ShowContent, EveryWindowIsWhereTheTimelinePutsIt) {
  const window_row rows[] = {
      {&scene1, 0.0, 0.086},
      {&scene2, 0.0861, 0.211},
      {&scene3, 0.21101, 0.378},
      {&scene4, 0.37801, 0.543},
      {&scene5, 0.54301, 0.61},
      {&scene6, 0.61, 0.73706},
      {&scene7, 0.73707, 0.81465},
      {&scene8, 0.81466, 1.0},
      {&water_effect, 0.0861, 0.211},
      {&wave_effect, 0.21101, 0.378},
      {&bump_effect, 0.81466, 1.0},
      {&phrase_sprites[0], 0.104835, 0.129815},
      {&phrase_sprites[1], 0.11108, 0.13606},
      {&phrase_sprites[2], 0.129815, 0.154795},
      {&phrase_sprites[3], 0.13606, 0.16104},
      {&phrase_sprites[4], 0.142305, 0.167285},
      {&phrase_sprites[5], 0.16104, 0.18602},
      {&phrase_sprites[6], 0.167285, 0.192265},
      {&phrase_sprites[7], 0.18602, 0.204755},
      {&phrase_sprites[8], 0.192265, 0.211},
      {&explosion_sprites[0], 0.21101, 0.2193595},
      {&explosion_sprites[1], 0.2247032, 0.2330527},
      {&explosion_sprites[2], 0.2395653, 0.2479148},
      {&explosion_sprites[3], 0.2661167, 0.2744662},
      {&explosion_sprites[4], 0.3078642, 0.3162137},
      {&explosion_sprites[5], 0.3362525, 0.344602},
      {&logo_sprite, 0.73707, 0.81465},
      {&girl_sprite, 0.81466, 1.0},
      {&caption_sprites[0], 0.81466, 1.0},
      {&caption_sprites[1], 0.833194, 0.860995},
      {&caption_sprites[2], 0.842461, 0.870262},
      {&caption_sprites[3], 0.8572882, 0.8850892},
      {&caption_sprites[4], 0.860995, 0.888796},
      {&caption_sprites[5], 0.8758222, 0.9036232},
      {&caption_sprites[6], 0.8850892, 0.9128902},
      {&caption_sprites[7], 0.8943562, 0.9221572},
      {&caption_sprites[8], 0.9091834, 0.9406912},
      {&caption_sprites[9], 0.916597, 0.9499582},
      {&caption_sprites[10], 0.9388378, 0.9684922},
      {&flashes[1], 0.0215, 0.02924},
      {&flashes[2], 0.05246, 0.05848},
      {&flashes[0], 0.0817, 0.08944},
      {&flashes[3], 0.2105004, 0.2112373},
      {&flashes[4], 0.2112498, 0.2117494},
      {&flashes[5], 0.5380503, 0.5495996},
      {&flashes[6], 0.6086602, 0.6113398},
      {&flashes[7], 0.7345188, 0.7396012},
      {&flashes[8], 0.8115468, 0.8177532},
      {&black_fades[0], 0.3713204, 0.3863495},
      {&black_fades[1], 0.981466, 1.0},
  };
  for (const window_row& r : rows) {
    // 5e-8 is half a unit in the seventh decimal the rows are written to.
    EXPECT_NEAR(r.fx->start, r.start, 5e-8) << "window start of entry at " << r.start;
    EXPECT_NEAR(r.fx->end, r.end, 5e-8) << "window end of entry at " << r.start;
  }
}

TEST_F(ShowContent, DispatchListRunsTheEffectsInTheirOrder) {
  std::vector<const effect*> order = {&scene1, &scene2, &water_effect};
  for (const Sprite& s : phrase_sprites) order.push_back(&s);
  order.push_back(&scene3);
  order.push_back(&wave_effect);
  for (const Sprite& s : explosion_sprites) order.push_back(&s);
  for (const scene* s : {&scene4, &scene5, &scene6, &scene7}) order.push_back(s);
  order.push_back(&logo_sprite);
  order.push_back(&bump_effect);
  order.push_back(&scene8);
  for (int i = 1; i <= 10; ++i) order.push_back(&caption_sprites[i]);
  order.push_back(&girl_sprite);
  order.push_back(&caption_sprites[0]);
  for (const white_flash& f : flashes) order.push_back(&f);
  for (const black_fade& f : black_fades) order.push_back(&f);
  // 3 + 9 phrase sprites + 2 + 6 explosions + 4 scenes + 3 + 10 captions + 2 + 9 flashes + 2 fades
  // gives 50 entries.
  ASSERT_EQ(dispatch_list.size(), 50u);
  ASSERT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); ++i) {
    const dispatch_entry& e = dispatch_list[i];
    EXPECT_EQ(e.fx, order[i]) << "entry " << i + 1;
    // Only the first scene's entry scales the position, by 0.725.
    EXPECT_EQ(e.scale, i == 0 ? 0.725 : 1.0) << "entry " << i + 1;
    // Entry 2 is `water_effect`, whose texture upload runs before it. Entries 13 and 25 are
    // `wave_effect` and `bump_effect`, whose uploads run after them.
    const action before = i == 2 ? upload_water_texture : nullptr;
    const action after = i == 13 ? upload_wave_texture : (i == 25 ? upload_bump_texture : nullptr);
    EXPECT_EQ(e.before, before) << "entry " << i + 1;
    EXPECT_EQ(e.after, after) << "entry " << i + 1;
  }
  // The texture effects rewrite the scenes' own pictures.
  EXPECT_EQ(water_texture, find_image(&scene2, "Ruma.jpg"));
  EXPECT_EQ(wave_texture, find_image(&scene3, "oldscool.jpg"));
  EXPECT_EQ(bump_texture, find_image(&scene8, "moeb1c.jpg"));
}

TEST_F(ShowContent, FirstSceneOverlapsTheSecondAndTheShowEndsInADip) {
  // Scene 1 is driven with the position times 0.725, so it stays on up to 0.086 / 0.725.
  for (double pos : {0.0861, 0.1, 0.11862}) {  // 0.086 / 0.725 = 0.1186207
    // The first entry is tested at its scaled position: 0.11862 × 0.725 = 0.0859995 is still
    // inside scene 1's window.
    EXPECT_TRUE(dispatch_list[0].fx->is_active(pos * dispatch_list[0].scale)) << pos;
    EXPECT_TRUE(dispatch_list[1].fx->is_active(pos)) << pos;
  }
  // 0.11863 × 0.725 = 0.0860068 is past 0.086, so scene 1 is off.
  EXPECT_FALSE(dispatch_list[0].fx->is_active(0.11863 * dispatch_list[0].scale));
  // 0.990733 is the middle of the last fade's window from 0.981466 to 1.0. The level there must be
  // near zero, and by the end it is back at 255.
  EXPECT_LT(black_fades[1].level(0.990733), 0.5f);
  EXPECT_NEAR(black_fades[1].level(1.0), 255.0f, 0.001f);  // sin(3.141592) is not quite 0
}

TEST_F(ShowContent, EverySceneIsReadyToPlay) {
  // Every scene must be ready after `build_show`, and its name identifies any that fails.
  for (const scene* s : {&scene1, &scene2, &scene3, &scene4, &scene5, &scene6, &scene7, &scene8})
    EXPECT_TRUE(s->ready()) << s->name;
}

}  // namespace
