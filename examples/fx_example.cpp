// fx_example EFFECT [--frames N] [--start F] [--capture DIR]
//
// Plays one 2D effect in a window through the program's own render device,
// over pictures made here: sprite, water, wave, bump, flash or fade. The
// effect runs through a four-second cycle of its window and loops until the
// window is closed or Escape is pressed; --frames N stops after N frames and
// then steps the cycle by frame count instead of the clock, so captures are
// the same on every run; --start F (0..1) begins the cycle at F. --capture
// DIR writes every presented frame as DIR/frame_NNNN.png.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "example_shell.h"
#include "fx2d/bump.h"
#include "fx2d/fades.h"
#include "fx2d/sprite.h"
#include "fx2d/water.h"
#include "fx2d/wave2d.h"
#include "image/image.h"
#include "render/batch.h"
#include "render/frame.h"
#include "render/texture.h"

namespace {

constexpr int cycle_frames = 240;    // one pass through the effect's window
constexpr uint32_t cycle_ms = 4000;  // the same, on the clock
constexpr int picture_size = 256;    // the texture effects' picture

// ---------------------------------------------------------------- pictures

uint32_t* words(image& img) { return reinterpret_cast<uint32_t*>(img.pixels); }

uint32_t byte_of(double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }
uint32_t rgb(double r, double g, double b) {
  return byte_of(r) << 16 | byte_of(g) << 8 | byte_of(b);
}

// Soft colour bands, a grid and two rings: every displacement and smear shows.
void make_picture(image& img) {
  const int n = picture_size;
  img.create_blank(n, n, "generated");
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double r = 128 + 110 * std::sin(x * 0.045 + 1.0);
      double g = 128 + 110 * std::sin(y * 0.037 + x * 0.011);
      double b = 128 + 110 * std::sin((x + y) * 0.029 + 2.0);
      if (x % 32 == 0 || y % 32 == 0) r *= 0.25, g *= 0.25, b *= 0.25;
      const double d = std::hypot(x - 127.5, y - 127.5);
      if (std::fabs(d - 60) < 4 || std::fabs(d - 100) < 3) r = g = b = 245;
      words(img)[y * n + x] = rgb(r, g, b);
    }
  }
}

// The bump effect's height (blue byte: a grid of domes) over the picture's colours.
void make_heightmap(image& img, image& colours) {
  const int n = picture_size;
  img.create_blank(n, n, "height");
  for (int i = 0; i < n * n; ++i) {
    const int x = i % n, y = i / n;
    const double dx = (x % 32) - 15.5, dy = (y % 32) - 15.5;
    const double dome = std::sqrt(std::max(0.0, 196.0 - dx * dx - dy * dy));
    words(img)[i] = (words(colours)[i] & 0xFFFF00) | byte_of(8 * dome);
  }
}

void make_lightmap(image& img) {
  img.create_blank(256, 256, "light");
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double i = std::max(0.0, 1.0 - std::hypot(x - 127.5, y - 127.5) / 110.0);
      words(img)[y * 256 + x] = rgb(255 * i, 235 * i * i, 190 * i * i * i);
    }
  }
}

// A glowing ring with a cross on black, for the additive sprite.
void make_glow(image& img) {
  img.create_blank(128, 128, "glow");
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const double d = std::hypot(x - 63.5, y - 63.5);
      const double ring = std::max(0.0, 1.0 - std::fabs(d - 44.0) / 12.0);
      const double cross = (std::abs(x - 64) < 5 || std::abs(y - 64) < 5) && d < 36 ? 1.0 : 0.0;
      words(img)[y * 128 + x] =
          rgb(255 * ring + 80 * cross, 180 * ring + 200 * cross, 60 * ring + 255 * cross);
    }
  }
}

// ---------------------------------------------------------------- drawing

// Draws a picture over the whole screen as a scene would draw a textured face.
struct picture_quad {
  material m;
  image* picture = nullptr;

  void attach(image* p) {
    picture = p;
    m.texture_index = 0;
    m.texture = p;
    upload_texture(p);
    select_batchers(&m);
  }
  void draw(const imagebuffer& screen) {
    End_ExclusiveTransparency();
    clear_frame();
    const add_triangle_fn add = use_material(&m);
    const float w = static_cast<float>(screen.width), h = static_cast<float>(screen.height);
    const screen_vertex c[4] = {{0, 0, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0},
                                {w, 0, 0.5f, 1, 1, 0, 0, 0, 0, 0, 0},
                                {0, h, 0.5f, 1, 0, 1, 0, 0, 0, 0, 0},
                                {w, h, 0.5f, 1, 1, 1, 0, 0, 0, 0, 0}};
    add(&c[0], &c[1], &c[3]);
    add(&c[3], &c[2], &c[0]);
    end_frame();
  }
};

// One effect over its generated pictures; `frame` draws position pos (0..1).
class example {
 public:
  virtual ~example() = default;
  virtual void frame(double pos) = 0;
};

// Texture effects rewrite the picture; it is uploaded again and shown.
template <class fx_type>
class texture_example : public example {
 public:
  explicit texture_example(imagebuffer* screen) : screen_(screen) {
    make_picture(picture_);
    fx_ = std::make_unique<fx_type>();
    fx_->set_imagebuffer(picture_.get_imagebuffer());
    fx_->set_window(0.0, 1.0);
    prepare(*fx_);
    fx_->init();
    quad_.attach(&picture_);
  }
  void frame(double pos) override {
    fx_->do_frame(pos);
    upload_texture(&picture_);
    quad_.draw(*screen_);
  }

 private:
  void prepare(water& w) {
    copy_picture(w.source);
    w.source_pixels = words(w.source);
  }
  void prepare(qwave2D& q) {
    copy_picture(q.source);
    q.source_pixels = words(q.source);
  }
  void prepare(bump& b) {
    make_heightmap(b.heightmap, picture_);
    make_lightmap(b.lightmap);
  }
  void copy_picture(image& to) {
    to.create_blank(picture_.width, picture_.height, "source");
    std::memcpy(to.pixels, picture_.pixels, static_cast<size_t>(picture_.pixel_count) * 4);
  }

  imagebuffer* screen_;
  image picture_;
  std::unique_ptr<fx_type> fx_;
  picture_quad quad_;
};

// Screen effects draw over the picture shown first.
class screen_example : public example {
 public:
  screen_example(imagebuffer* screen, std::unique_ptr<effect> fx) : screen_(screen) {
    make_picture(background_);
    quad_.attach(&background_);
    fx_ = std::move(fx);
    fx_->set_imagebuffer(screen);
    fx_->set_window(0.0, 1.0);
    if (auto* s = dynamic_cast<Sprite*>(fx_.get())) {
      make_glow(s->picture);
      s->set_blend_mode(21);
      s->add_key(0.0f, 0.05f, 0.1f, 0.45f, 0.55f);
      s->add_key(1.0f, 0.5f, 0.45f, 0.95f, 0.95f);
      s->add_tkey(0.0f, 255.0f);
      s->add_tkey(1.0f, 40.0f);
    }
    fx_->init();
  }
  void frame(double pos) override {
    quad_.draw(*screen_);
    fx_->do_frame(pos);
  }

 private:
  imagebuffer* screen_;
  image background_;
  picture_quad quad_;
  std::unique_ptr<effect> fx_;
};

constexpr const char* effect_names[] = {"sprite", "water", "wave", "bump", "flash", "fade"};

std::unique_ptr<example> make_example(const std::string& name, imagebuffer* screen) {
  if (name == "water") return std::make_unique<texture_example<water>>(screen);
  if (name == "wave") return std::make_unique<texture_example<qwave2D>>(screen);
  if (name == "bump") return std::make_unique<texture_example<bump>>(screen);
  if (name == "sprite") return std::make_unique<screen_example>(screen, std::make_unique<Sprite>());
  if (name == "flash")
    return std::make_unique<screen_example>(screen, std::make_unique<white_flash>());
  if (name == "fade")
    return std::make_unique<screen_example>(screen, std::make_unique<black_fade>());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  example_shell shell("fx_example",
                      "sprite|water|wave|bump|flash|fade [--frames N] [--start F] [--capture DIR]");
  if (argc < 2) return shell.usage();
  const std::string effect_name = argv[1];
  if (!shell.parse(argc, argv, 2)) return shell.usage();
  bool known = false;
  for (const char* e : effect_names) known = known || effect_name == e;
  if (!known) return shell.usage();

  const std::string title = "zfdemo example: " + effect_name;
  imagebuffer* screen = shell.open(title.c_str());
  if (!screen) return 1;
  std::unique_ptr<example> ex = make_example(effect_name, screen);
  const double start = shell.options().start;
  shell.run([&](const example_tick& tick) {
    ex->frame(cycle_position(tick, start, cycle_frames, cycle_ms));
  });
  ex.reset();
  shell.release();
  return 0;
}
