// The dialog font: DejaVu Sans at the template's point size, and the dialog-unit scale derived
// from it as the platform derives it from its own dialog font.
#include <imgui.h>
#include <stb_truetype.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "platform/win/win_internal.h"

namespace {

// Where the distributions put the font (Debian's fonts-dejavu-core first).
const char* const font_files[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
};

// Screen resolution the point sizes are meant for.
constexpr int dots_per_inch = 96;

std::vector<unsigned char> read_file(const char* path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// The line height (ascent + descent, pixels) of a font whose em square is em_pixels high.
float line_height_for_em(const std::vector<unsigned char>& ttf, float em_pixels) {
  stbtt_fontinfo info;
  const int offset = stbtt_GetFontOffsetForIndex(ttf.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset)) return 0.0f;
  const float per_em = stbtt_ScaleForMappingEmToPixels(&info, em_pixels);
  const float per_height = stbtt_ScaleForPixelHeight(&info, 1.0f);
  return per_height > 0.0f ? per_em / per_height : 0.0f;
}

struct loaded_font {
  ImFontAtlas atlas;
  ImFont* font = nullptr;
  dialog_font_metrics metrics;
};

std::unique_ptr<loaded_font> load(int point_size) {
  auto f = std::make_unique<loaded_font>();
  // The em square at the point size: 8 points at 96 dpi are 10.67 pixels.
  const float em = static_cast<float>(point_size) * dots_per_inch / 72.0f;
  for (const char* path : font_files) {
    const std::vector<unsigned char> ttf = read_file(path);
    const float size = ttf.empty() ? 0.0f : line_height_for_em(ttf, em);
    if (size <= 0.0f) continue;
    ImFontConfig config;
    config.OversampleH = 3;
    config.OversampleV = 1;
    f->font = f->atlas.AddFontFromFileTTF(path, size, &config);
    if (f->font) {
      f->metrics.file = path;
      break;
    }
  }
  // Without the font the built-in one keeps the dialog usable.
  if (!f->font) f->font = f->atlas.AddFontDefault();
  f->atlas.Build();

  const float size = f->font->FontSize;
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int width =
      static_cast<int>(std::lround(f->font->CalcTextSizeA(size, FLT_MAX, 0, letters).x));
  f->metrics.pixel_size = size;
  f->metrics.base_x = (width / 26 + 1) / 2;  // the average of 52, rounded
  f->metrics.base_y = static_cast<int>(std::lround(size));
  return f;
}

loaded_font& font_for(int point_size) {
  static std::map<int, std::unique_ptr<loaded_font>> fonts;
  std::unique_ptr<loaded_font>& f = fonts[point_size];
  if (!f) f = load(point_size);
  return *f;
}

// du x base / 4 (or / 8), rounded half away from zero.
int scale(int units, int base, int divisor) {
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor
                                       : -((-product + half) / divisor));
}

}  // namespace

dialog_font_metrics dialog_font(int point_size) { return font_for(point_size).metrics; }

ImFontAtlas* dialog_font_atlas(int point_size, ImFont** font) {
  loaded_font& f = font_for(point_size);
  if (font) *font = f.font;
  return &f.atlas;
}

float dialog_text_width(int point_size, const char* text) {
  loaded_font& f = font_for(point_size);
  return f.font->CalcTextSizeA(f.font->FontSize, FLT_MAX, 0, text ? text : "").x;
}

int dialog_x(const dialog_font_metrics& m, int units) { return scale(units, m.base_x, 4); }
int dialog_y(const dialog_font_metrics& m, int units) { return scale(units, m.base_y, 8); }

std::vector<control_box> dialog_layout(const dialog_template& tpl) {
  const dialog_font_metrics m = dialog_font(tpl.point_size);
  std::vector<control_box> boxes;
  for (const dialog_control& c : tpl.controls) {
    control_box b{c.id,
                  c.kind,
                  c.text,
                  dialog_x(m, c.x),
                  dialog_y(m, c.y),
                  dialog_x(m, c.width),
                  dialog_y(m, c.height),
                  0};
    const float text = dialog_text_width(tpl.point_size, c.text);
    switch (c.kind) {
      case control_kind::default_button:
      case control_kind::button:
        b.needed_width = static_cast<int>(std::ceil(text + 2 * dialog_style::button_padding_x));
        break;
      case control_kind::radio:
        b.needed_width =
            static_cast<int>(std::ceil(m.pixel_size + dialog_style::box_text_gap + text));
        break;
      case control_kind::check:
        // The template makes the box as wide as itself: its text is never shown.
        b.needed_width = static_cast<int>(std::ceil(m.pixel_size));
        break;
      case control_kind::static_text:
        b.needed_width = static_cast<int>(std::ceil(text));
        break;
      case control_kind::combo:
        break;
    }
    boxes.push_back(b);
  }
  return boxes;
}
