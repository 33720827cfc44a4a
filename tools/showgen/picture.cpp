/*
 * Implements the float canvas, the tileable gradient noise and the JPEG and PCX writers declared
 * in picture.h. Every drawing call writes into one row-major pixel vector: fill_ellipse becomes a
 * polygon for fill_polygon, which draws through blend, and add_glow draws through add. Both
 * writers first quantise through to_rgb8, and save_pcx24 hands the planar RLE bytes to write_file.
 * noise2d builds its gradient and permutation tables once from the seed, and at and fractal only
 * read them.
 */
#include "picture.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace showgen {

// Each of the 256 gradients is a unit vector at a random angle over a full turn. The permutation
// starts as the identity and is shuffled by a Fisher–Yates pass driven by the same generator, so a
// given seed always yields the same tables.
noise2d::noise2d(uint32_t seed) {
  random_source rnd(seed);
  for (int i = 0; i < 256; ++i) {
    float a = rnd.uniform() * 6.2831853f;
    grad_x_[i] = std::cos(a);
    grad_y_[i] = std::sin(a);
    perm_[i] = uint8_t(i);
  }
  for (int i = 255; i > 0; --i) std::swap(perm_[i], perm_[rnd.next() % (i + 1)]);
}

// Each of the four lattice corners gives the dot product of its hashed gradient with the offset to
// the point. The results are blended with the quintic fade, whose first and second derivatives are
// zero at 0 and 1, so cell edges show no creases.
float noise2d::at(float x, float y, int period) const {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float dx = x - fx, dy = y - fy;
  auto corner = [&](int cx, int cy, float ox, float oy) {
    // Wrapping the corner by period before hashing makes the noise repeat every period cells. The
    // double modulo keeps negatives in range: cx = -1 with period 4 gives (-1 + 4) % 4 = 3.
    int px = ((cx % period) + period) % period, py = ((cy % period) + period) % period;
    int h = perm_[(perm_[px & 255] + py) & 255];
    return grad_x_[h] * ox + grad_y_[h] * oy;
  };
  auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  float u = fade(dx), v = fade(dy);
  float a = corner(ix, iy, dx, dy), b = corner(ix + 1, iy, dx - 1, dy);
  float c = corner(ix, iy + 1, dx, dy - 1), d = corner(ix + 1, iy + 1, dx - 1, dy - 1);
  float top = a + (b - a) * u, bottom = c + (d - c) * u;
  return (top + (bottom - top) * v) * 1.4f;
}

// Frequency and period double together, so every octave tiles over the same input span as the
// first. Dividing by the summed amplitudes keeps the range of one octave: three octaves with gain
// 0.5 divide by 1.75.
float noise2d::fractal(float x, float y, int period, int octaves, float gain) const {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * at(x, y, period);
    norm += amp;
    amp *= gain;
    x *= 2;
    y *= 2;
    period *= 2;
  }
  return sum / norm;
}

picture::picture(int width, int height, rgb fill)
    : w_(width), h_(height), px_(size_t(width) * height, fill) {}

// Both corners wrap, so reads past an edge come from the opposite side: x = -0.25 on a 256-wide
// picture gives x0 = 255, x1 = 0 and u = 0.75.
rgb picture::sample_wrap(float x, float y) const {
  float fx = std::floor(x), fy = std::floor(y);
  int x0 = ((int(fx) % w_) + w_) % w_, y0 = ((int(fy) % h_) + h_) % h_;
  int x1 = (x0 + 1) % w_, y1 = (y0 + 1) % h_;
  float u = x - fx, v = y - fy;
  return mix(mix(at(x0, y0), at(x1, y0), u), mix(at(x0, y1), at(x1, y1), u), v);
}

void picture::blend(int x, int y, rgb c, float alpha) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || alpha <= 0) return;
  rgb& p = at(x, y);
  p = mix(p, c, std::min(alpha, 1.0f));
}

void picture::add(int x, int y, rgb c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  rgb& p = at(x, y);
  p = p + c;
}

// Each pixel row is sampled on four scanlines. The edge crossings of each scanline are sorted and
// taken in pairs, which is the even-odd rule, so areas an outline covers twice stay empty.
void picture::fill_polygon(const std::vector<std::pair<float, float>>& pts, rgb c, float alpha) {
  if (pts.size() < 3) return;
  float miny = 1e9f, maxy = -1e9f;
  for (auto& p : pts) {
    miny = std::min(miny, p.second);
    maxy = std::max(maxy, p.second);
  }
  int y0 = std::max(0, int(std::floor(miny))), y1 = std::min(h_ - 1, int(std::ceil(maxy)));
  constexpr int kSub = 4;
  std::vector<float> coverage(w_);
  std::vector<float> xs;
  for (int y = y0; y <= y1; ++y) {
    std::fill(coverage.begin(), coverage.end(), 0.0f);
    for (int s = 0; s < kSub; ++s) {
      float sy = y + (s + 0.5f) / kSub;
      xs.clear();
      for (size_t i = 0; i < pts.size(); ++i) {
        auto a = pts[i], b = pts[(i + 1) % pts.size()];
        // The half-open test counts a vertex lying on the scanline for only one of its edges and
        // skips horizontal edges, so the divisor is never zero.
        if ((a.second <= sy) != (b.second <= sy)) {
          xs.push_back(a.first + (sy - a.second) / (b.second - a.second) * (b.first - a.first));
        }
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        for (int sx = 0; sx < kSub; ++sx) {
          float off = (sx + 0.5f) / kSub;
          // A sample at x + off counts when it lies between the two crossings. With crossings 10.3
          // and 12.0, off 0.875 covers pixels 10 and 11, while off 0.125 covers only pixel 11. The
          // 16 samples each add 1/16.
          int from = std::max(0, int(std::ceil(xs[i] - off)));
          int to = std::min(w_ - 1, int(std::floor(xs[i + 1] - off)));
          for (int x = from; x <= to; ++x) coverage[x] += 1.0f / (kSub * kSub);
        }
      }
    }
    for (int x = 0; x < w_; ++x) {
      if (coverage[x] > 0) blend(x, y, c, coverage[x] * alpha);
    }
  }
}

void picture::fill_ellipse(float cx, float cy, float rx, float ry, rgb c, float alpha) {
  std::vector<std::pair<float, float>> pts;
  int n = std::max(24, int((rx + ry) * 0.8f));
  for (int i = 0; i < n; ++i) {
    float a = 6.2831853f * i / n;
    pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  fill_polygon(pts, c, alpha);
}

// Only the clipped bounding square is visited. Distance is taken to pixel centres over radius, so
// the added light falls from c at the centre to zero at the rim.
void picture::add_glow(float cx, float cy, float radius, rgb c, float sharpness) {
  int x0 = std::max(0, int(cx - radius)), x1 = std::min(w_ - 1, int(cx + radius) + 1);
  int y0 = std::max(0, int(cy - radius)), y1 = std::min(h_ - 1, int(cy + radius) + 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
      if (d >= 1) continue;
      add(x, y, c * std::pow(1 - d, sharpness));
    }
  }
}

// Separable blur with edge pixels repeated: a horizontal pass into tmp, then a vertical pass back
// into the picture.
void picture::box_blur(int radius) {
  if (radius <= 0) return;
  std::vector<rgb> tmp(px_.size());
  int n = 2 * radius + 1;
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      rgb s;
      for (int k = -radius; k <= radius; ++k) s = s + at(std::clamp(x + k, 0, w_ - 1), y);
      tmp[size_t(y) * w_ + x] = s * (1.0f / n);
    }
  }
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      rgb s;
      for (int k = -radius; k <= radius; ++k)
        s = s + tmp[size_t(std::clamp(y + k, 0, h_ - 1)) * w_ + x];
      at(x, y) = s * (1.0f / n);
    }
  }
}

void picture::scale_values(float s) {
  for (auto& p : px_) p = p * s;
}

// Clamping comes before rounding, so 0.5 becomes lround(127.5) = 128 and light summed above 1
// becomes 255.
std::vector<uint8_t> picture::to_rgb8() const {
  std::vector<uint8_t> out(px_.size() * 3);
  auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (size_t i = 0; i < px_.size(); ++i) {
    out[3 * i] = q(px_[i].r);
    out[3 * i + 1] = q(px_[i].g);
    out[3 * i + 2] = q(px_[i].b);
  }
  return out;
}

// The colour space must be set before jpeg_set_defaults, because libjpeg derives its defaults from
// it. Errors inside libjpeg go to its standard error manager, so false comes only from fopen or
// fclose.
bool picture::save_jpeg(const std::string& path, int quality) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> rows = to_rgb8();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(w_);
  cinfo.image_height = JDIMENSION(h_);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rows.data() + size_t(cinfo.next_scanline) * w_ * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// The count sits in the low six bits of a byte whose top two bits mark a run, hence the cap of 63.
// A lone byte with those bits set must also be written as a run, or it would be read as a count:
// 5, 5, 5, 200 becomes 0xC3, 5, 0xC1, 200.
void pcx_encode_line(const uint8_t* line, int n, std::vector<uint8_t>& out) {
  int i = 0;
  while (i < n) {
    uint8_t v = line[i];
    int run = 1;
    while (i + run < n && run < 63 && line[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) {
      out.push_back(uint8_t(0xC0 | run));
      out.push_back(v);
    } else {
      out.push_back(v);
    }
    i += run;
  }
}

std::vector<uint8_t> pcx_header(int width, int height, int planes) {
  std::vector<uint8_t> h(128, 0);
  auto put16 = [&](int off, int v) {
    h[off] = uint8_t(v & 0xFF);
    h[off + 1] = uint8_t((v >> 8) & 0xFF);
  };
  h[0] = 0x0A;  // manufacturer
  h[1] = 5;     // version 3.0 with palette information
  h[2] = 1;     // run-length encoding
  h[3] = 8;     // bits per pixel and plane
  put16(4, 0);
  put16(6, 0);
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, 72);
  put16(14, 72);
  h[65] = uint8_t(planes);
  put16(66, width);  // bytes per plane line: our widths are even, so no padding byte
  put16(68, 1);      // colour palette
  return h;
}

std::vector<uint8_t> pcx_encode_indexed(int width, int height, const std::vector<uint8_t>& indices,
                                        const std::vector<uint8_t>& palette_rgb) {
  std::vector<uint8_t> out = pcx_header(width, height, 1);
  for (int y = 0; y < height; ++y) pcx_encode_line(indices.data() + size_t(y) * width, width, out);
  out.push_back(0x0C);
  // The palette block is always 768 bytes: a shorter palette is padded with zeros and a longer one
  // is truncated.
  for (int i = 0; i < 768; ++i) out.push_back(i < int(palette_rgb.size()) ? palette_rgb[i] : 0);
  return out;
}

// Each pixel row is split into its red, green and blue bytes. Each plane line is coded on its own,
// so no run crosses a plane.
std::vector<uint8_t> pcx_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb8) {
  std::vector<uint8_t> out = pcx_header(width, height, 3);
  std::vector<uint8_t> line(width);
  for (int y = 0; y < height; ++y) {
    for (int p = 0; p < 3; ++p) {
      for (int x = 0; x < width; ++x) line[x] = rgb8[(size_t(y) * width + x) * 3 + p];
      pcx_encode_line(line.data(), width, out);
    }
  }
  return out;
}

bool picture::save_pcx24(const std::string& path) const {
  return write_file(path, pcx_encode_rgb(w_, h_, to_rgb8()));
}

// The file is closed even after a short write, and either failure gives false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (std::fclose(f) == 0) && ok;
}

bool write_text_file(const std::string& path, const std::string& text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace showgen
