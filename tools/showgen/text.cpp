/*
 * Renders and measures single lines of UTF-8 text with FreeType. Each thread owns a holder with
 * its own library and lazily opened faces, one per font_face value, and a face is resized on every
 * request. layout walks the code points, applies kerning and advances a pen in pixels; with a null
 * picture it only measures. draw_text runs it twice, first to measure for alignment, then to blend
 * glyph coverage into the picture.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace showgen {
namespace {

const char* font_file(font_face f) {
  switch (f) {
    case font_face::sans:
      return SHOWGEN_FONT_DIR "/DejaVuSans.ttf";
    case font_face::sans_bold:
      return SHOWGEN_FONT_DIR "/DejaVuSans-Bold.ttf";
    case font_face::serif:
      return SHOWGEN_FONT_DIR "/DejaVuSerif.ttf";
    case font_face::serif_bold:
      return SHOWGEN_FONT_DIR "/DejaVuSerif-Bold.ttf";
    case font_face::mono:
      return SHOWGEN_FONT_DIR "/DejaVuSansMono-Bold.ttf";
  }
  return SHOWGEN_FONT_DIR "/DejaVuSans.ttf";
}

// One library per thread keeps FreeType usage free of locks.
struct face_holder {
  FT_Library lib = nullptr;
  // Indexed by the font_face value, so the five slots follow the enumerators' order; null until
  // get first opens that face.
  FT_Face faces[5] = {};
  face_holder() {
    if (FT_Init_FreeType(&lib) != 0) {
      std::fprintf(stderr, "showgen: cannot initialise FreeType\n");
      std::exit(1);
    }
  }
  ~face_holder() {
    for (FT_Face f : faces)
      if (f) FT_Done_Face(f);
    FT_Done_FreeType(lib);
  }
  FT_Face get(font_face f, int size) {
    FT_Face& face = faces[int(f)];
    if (!face && FT_New_Face(lib, font_file(f), 0, &face) != 0) {
      std::fprintf(stderr, "showgen: cannot open font %s\n", font_file(f));
      std::exit(1);
    }
    // The size is set on every call because one cached face serves all pixel sizes.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    return face;
  }
};

thread_local face_holder fonts;

uint32_t next_codepoint(const std::string& s, size_t& i) {
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte: for "é" (C3 A9), 0xC3 & 0x1F = 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) cp = (cp << 6) | (s[i++] & 0x3F);
  return cp;
}

float layout(const std::string& text, FT_Face face, picture* pic, float x, float y, rgb colour) {
  float pen = x;
  FT_UInt prev = 0;
  for (size_t i = 0; i < text.size();) {
    FT_UInt glyph = FT_Get_Char_Index(face, next_codepoint(text, i));
    if (prev && glyph && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, prev, glyph, FT_KERNING_DEFAULT, &k);
      // Kerning and advances come in 26.6 fixed point, hence the division by 64.
      pen += k.x / 64.0f;
    }
    // A glyph that fails to load adds no advance and does not become the kerning predecessor.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    if (pic) {
      // bitmap_top is measured upward from the baseline, so it is subtracted from the rounded
      // baseline row.
      int gx = int(pen + 0.5f) + g->bitmap_left, gy = int(y + 0.5f) - g->bitmap_top;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
          float a = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0f;
          pic->blend(gx + int(c), gy + int(r), colour, a);
        }
      }
    }
    pen += g->advance.x / 64.0f;
    prev = glyph;
  }
  return pen - x;
}

}  // namespace

float measure_text(const std::string& text, font_face f, int pixel_size) {
  return layout(text, fonts.get(f, pixel_size), nullptr, 0, 0, {});
}

float draw_text(picture& pic, const std::string& text, font_face f, int pixel_size, float cx,
                float y, rgb colour, int align) {
  FT_Face face = fonts.get(f, pixel_size);
  float w = layout(text, face, nullptr, 0, 0, {});
  // With width 100 and cx 200, align 0 starts at 150, align -1 at 200 and align 1 at 100.
  float x = align == 0 ? cx - w * 0.5f : align < 0 ? cx : cx - w;
  return layout(text, face, &pic, x, y, colour);
}

}  // namespace showgen
