// Text drawn into pictures with FreeType and the DejaVu fonts.
#pragma once

#include <string>

#include "picture.h"

namespace showgen {

enum class font_face { sans, sans_bold, serif, serif_bold, mono };

// Draws UTF-8 `text` (one line) with its baseline at y, centred on cx (align 0), starting at cx
// (align -1) or ending at cx (align 1); pixel_size is the em size. Returns the advance width.
float draw_text(picture& pic, const std::string& text, font_face face, int pixel_size, float cx,
                float y, rgb colour, int align = 0);
float measure_text(const std::string& text, font_face face, int pixel_size);

}  // namespace showgen
