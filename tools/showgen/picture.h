// Pictures of the generated show: a float RGB canvas with the few drawing tools the textures,
// sprites and captions need, and writers for JPEG (libjpeg) and PCX (our own RLE coder).
// Conventions: rows top to bottom, channels r, g, b in 0..1 (values outside are clamped on output).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace showgen {

struct rgb {
  float r = 0, g = 0, b = 0;
};

inline rgb operator+(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline rgb operator*(rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline rgb operator*(rgb a, rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline rgb mix(rgb a, rgb b, float t) { return a * (1 - t) + b * t; }

// Small deterministic generator: the same seed gives the same pictures on every machine.
class random_source {
 public:
  explicit random_source(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  float uniform() { return (next() >> 8) * (1.0f / 16777216.0f); }  // 0..1
  float range(float a, float b) { return a + (b - a) * uniform(); }

 private:
  uint32_t state_;
};

// Tileable gradient noise on a period of `period` cells; value about -1..1.
class noise2d {
 public:
  explicit noise2d(uint32_t seed);
  float at(float x, float y, int period) const;
  // Sum of octaves, each doubling the frequency; tiles when the base period does.
  float fractal(float x, float y, int period, int octaves, float gain = 0.5f) const;

 private:
  float grad_x_[256], grad_y_[256];
  uint8_t perm_[256];
};

class picture {
 public:
  picture(int width, int height, rgb fill = {});
  int width() const { return w_; }
  int height() const { return h_; }
  rgb& at(int x, int y) { return px_[size_t(y) * w_ + x]; }
  const rgb& at(int x, int y) const { return px_[size_t(y) * w_ + x]; }
  // Bilinear read with wrap-around.
  rgb sample_wrap(float x, float y) const;

  void blend(int x, int y, rgb c, float alpha);  // c over the pixel with coverage alpha
  void add(int x, int y, rgb c);                 // additive light
  // Filled polygon, anti-aliased by 4x4 supersampling of its coverage.
  void fill_polygon(const std::vector<std::pair<float, float>>& pts, rgb c, float alpha = 1.0f);
  void fill_ellipse(float cx, float cy, float rx, float ry, rgb c, float alpha = 1.0f);
  // Soft round glow added to the picture: c × falloff(distance / radius)^sharpness.
  void add_glow(float cx, float cy, float radius, rgb c, float sharpness = 2.0f);
  void box_blur(int radius);
  void scale_values(float s);

  // Writers; false when the file cannot be written.
  bool save_jpeg(const std::string& path, int quality = 92) const;
  // 24-bit PCX: three RLE planes per line (red, green, blue).
  bool save_pcx24(const std::string& path) const;

  std::vector<uint8_t> to_rgb8() const;  // r, g, b per pixel, rounded and clamped

 private:
  int w_, h_;
  std::vector<rgb> px_;
};

// PCX encoding, exposed for the 8-bit palette form and for tests.
// Encodes one plane line: runs of up to 63 equal bytes as (0xC0 | n, value); single bytes below
// 0xC0 as themselves.
void pcx_encode_line(const uint8_t* line, int n, std::vector<uint8_t>& out);
// Header of 128 bytes for a width x height picture with `planes` planes of 8 bits.
std::vector<uint8_t> pcx_header(int width, int height, int planes);
// 8-bit palette PCX: one plane of indices, then 0x0C and 256 r, g, b palette entries.
std::vector<uint8_t> pcx_encode_indexed(int width, int height, const std::vector<uint8_t>& indices,
                                        const std::vector<uint8_t>& palette_rgb);
std::vector<uint8_t> pcx_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb8);

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_text_file(const std::string& path, const std::string& text);

}  // namespace showgen
