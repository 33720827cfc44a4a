/*
 * Exercises texture upload through the recording DirectDraw double: mask analysis, format choice,
 * per-format pixel conversion and the copy path. A first upload picks a format, creates the
 * texture in the next free slot of device_state.textures and stores that slot in the image's
 * texture_index. The pixels are written into a staging surface, which is locked, filled, unlocked
 * and blitted into the texture. Later uploads refill the same slot, and a staging surface kept in
 * device_state.staging serves repeated uploads until release_device gives it back.
 */
#include "render/texture.h"

#include <cstring>

#include "image/image.h"
#include "render/device.h"
#include "render_fixture.h"

using namespace zf_test;
using calls = std::vector<std::string>;

namespace {

// An image over caller-owned pixels (0xAARRGGBB words, rows without gaps).
struct test_image {
  // The image points into this vector, so the test_image must outlive every upload of img and the
  // vector must never grow; tests change single elements in place to alter the picture.
  std::vector<uint32_t> pixels;
  image img;
  test_image(int w, int h, std::vector<uint32_t> p) : pixels(std::move(p)) {
    img.width = w;
    img.height = h;
    img.pixel_count = w * h;
    // Both pixel pointers name the same words.
    img.pixels = img.pixels2 = reinterpret_cast<uint8_t*>(pixels.data());
  }
};

// Byte-for-byte comparison of the whole pixel format structure.
bool same_format(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

class texture_test : public render_test {
 protected:
  // A reference dynamic_cast throws std::bad_cast when the slot holds a surface that is not a
  // recording_surface.
  recording_surface& texture(int slot) {
    return *dynamic_cast<recording_surface*>(device_state.textures[slot]);
  }
};

// Shift is the lowest set bit and loss is 8 minus the bit count: 0xF800 covers bits 11 to 15, so
// shift 11, loss 3; the single bit 0x8000 loses 7; an empty mask gives shift 0, loss 8.
TEST(channel_layout, ShiftAndLossFollowTheMask) {
  struct row {
    DWORD mask;
    int shift, loss;
  };
  const row rows[] = {{0xF800, 11, 3},     {0x07E0, 5, 2},      {0x001F, 0, 3}, {0x8000, 15, 7},
                      {0xFF000000, 24, 0}, {0x00FF0000, 16, 0}, {0x0F00, 8, 4}, {0, 0, 8}};
  for (const row& r : rows) {
    const channel_layout c = analyse_mask(r.mask);
    EXPECT_EQ(c.shift, r.shift) << std::hex << r.mask;
    EXPECT_EQ(c.loss, r.loss) << std::hex << r.mask;
  }
}

TEST_F(texture_test, FirstUploadCreatesTextureAndCopiesThroughStaging) {
  dx.device.texture_formats = {fmt_R5G6B5()};
  // 0x00FF8040 becomes red 0xFF>>3 = 31 at bit 11 (0xF800), green 0x80>>2 = 32 at bit 5 (0x400)
  // and blue 0x40>>3 = 8, together 0xFC08.
  test_image t(1, 1, {0x00FF8040});

  EXPECT_EQ(upload_texture(&t.img), 0);

  // The texture is made through the render target's DirectDraw interface; the pixels then pass
  // through a staging surface that is locked, filled, unlocked, blitted into tex0 and released.
  EXPECT_EQ(dx.calls(),
            (calls{"EnumTextureFormats", "EnumTextureFormats", "GetRenderTarget",
                   "rt.GetDDInterface", "rt.Release", "ddraw.CreateSurface(texture)",
                   "ddraw.Release", "tex0.GetDDInterface", "tex0.GetSurfaceDesc",
                   "ddraw.CreateSurface(staging)", "staging0.Lock", "staging0.Unlock",
                   "tex0.Blt(staging0, 0x1000000)", "staging0.Release", "ddraw.Release"}));
  EXPECT_EQ(t.img.texture_index, 0);
  EXPECT_EQ(device_state.texture_count, 1);
  EXPECT_EQ(texture(0).texel(0, 0), 0xFC08u);  // the worked R5G6B5 example

  const DDSURFACEDESC2& tex = texture(0).desc;
  EXPECT_EQ(tex.dwFlags, 0x101007u);
  EXPECT_EQ(tex.ddsCaps.dwCaps, 0x1000u);
  EXPECT_EQ(tex.ddsCaps.dwCaps2, 0x10u);
  EXPECT_EQ(tex.dwWidth, 1u);
  EXPECT_EQ(tex.dwHeight, 1u);
  const DDSURFACEDESC2& staging = dx.ddraw.find("staging0")->desc;
  EXPECT_EQ(staging.dwFlags, 0x1007u);
  EXPECT_EQ(staging.ddsCaps.dwCaps, 0x1800u);
  EXPECT_EQ(staging.ddsCaps.dwCaps2, 0u);
  EXPECT_TRUE(same_format(staging.ddpfPixelFormat, fmt_R5G6B5()));

  // Every reference handed out was given back.
  EXPECT_EQ(dx.ddraw.refs, 1u);
  EXPECT_EQ(dx.render_target.refs, 1u);
  EXPECT_EQ(dx.ddraw.find("staging0")->refs, 0u);
}

TEST_F(texture_test, SecondUploadReusesTheSlotAndRefreshesContents) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  test_image t(2, 1, {0x00112233, 0x00445566});
  upload_texture(&t.img);
  // Changing one element in place keeps the pointer held by the image valid.
  t.pixels[1] = 0x00ABCDEF;
  dx.clear();

  // Because texture_index is already 0 the same slot is refilled, so no second texture appears and
  // texture_count stays 1.
  EXPECT_EQ(upload_texture(&t.img), 0);

  EXPECT_EQ(dx.ddraw.count("tex"), 1);
  EXPECT_EQ(device_state.texture_count, 1);
  EXPECT_EQ(t.img.texture_index, 0);
  EXPECT_EQ(dx.calls().front(), "tex0.GetDDInterface");  // no format search, no new texture
  EXPECT_EQ(texture(0).texel(0, 0), 0x00112233u);
  EXPECT_EQ(texture(0).texel(1, 0), 0x00ABCDEFu);
}

TEST_F(texture_test, FormatChoiceSkipsWhatCannotHoldThePixels) {
  struct row {
    const char* name;
    std::vector<DDPIXELFORMAT> listed;
    bool alpha;
    int chosen;  // index into listed; -1: no format fits
  };
  // Luminance, bump, bump-luminance and FourCC formats of 32 bits, put ahead of the usable ones to
  // show they are skipped.
  const std::vector<DDPIXELFORMAT> odd32 = {fmt_luminance(32), fmt_bump(32), fmt_bump_luminance(32),
                                            fmt_fourcc(32, 0xFF000000)};
  auto with = [](std::vector<DDPIXELFORMAT> a, std::initializer_list<DDPIXELFORMAT> b) {
    a.insert(a.end(), b);
    return a;
  };
  // The rows show the rules: 32-bit RGB wins over 16-bit whatever the order, an opaque image never
  // takes a format with alpha, an alpha image takes A8R8G8B8 or A1R5G5B5 but never A4R4G4B4, and
  // when nothing fits the upload is fatal.
  const row rows[] = {
      {"opaque after odd formats", with(odd32, {fmt_A8R8G8B8(), fmt_X8R8G8B8()}), false, 5},
      {"alpha after odd formats", with(odd32, {fmt_X8R8G8B8(), fmt_A8R8G8B8()}), true, 5},
      {"32 bits before 16", {fmt_R5G6B5(), fmt_X8R8G8B8()}, false, 1},
      {"opaque, 16-bit only",
       {fmt_A4R4G4B4(), fmt_A1R5G5B5(), fmt_X1R5G5B5(), fmt_R5G6B5()},
       false,
       2},
      {"alpha, 16-bit only", {fmt_A4R4G4B4(), fmt_R5G6B5(), fmt_A1R5G5B5()}, true, 2},
      {"16-bit odd formats",
       {fmt_luminance(16), fmt_bump(16), fmt_fourcc(16), fmt_A4R4G4B4(), fmt_R5G6B5()},
       false,
       4},
      {"alpha never 4-bit", {fmt_A4R4G4B4(), fmt_X8R8G8B8(), fmt_R5G6B5()}, true, -1},
      {"only odd formats", with(odd32, {fmt_luminance(16), fmt_fourcc(16)}), false, -1},
      {"opaque never with alpha", {fmt_A8R8G8B8(), fmt_A1R5G5B5()}, false, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row reads its counts and surface names from its own recording device, so the texture is
    // tex0 in every row.
    zf_test::recording_dx fresh;
    fresh.device.texture_formats = r.listed;
    test_image t(1, 1, {0});
    const auto upload = [&] { r.alpha ? upload_alpha_texture(&t.img) : upload_texture(&t.img); };
    // A row with no fitting format must end in the fatal message before any texture is created.
    if (r.chosen < 0) {
      EXPECT_EQ(fatal_message(upload), "The device doesn't support 32bpp nor 16bpp RGB texture");
      EXPECT_EQ(fresh.ddraw.count("tex"), 0);
      continue;
    }
    upload();
    ASSERT_EQ(fresh.ddraw.count("tex"), 1);
    EXPECT_TRUE(same_format(fresh.ddraw.find("tex0")->desc.ddpfPixelFormat, r.listed[r.chosen]));
  }
}

TEST_F(texture_test, ConversionPerFormat) {
  struct row {
    const char* name;
    DDPIXELFORMAT format;
    bool alpha;
    uint32_t pixel, texel;
  };
  // X1R5G5B5 keeps five bits per channel: 31 at bit 10, 16 at bit 5 and 8 give 0x7E08; A1R5G5B5
  // adds bit 15 only for alpha 128 or more, so 0x80 gives 0xFE08 and 0x7F leaves 0x7E08.
  const row rows[] = {
      {"R5G6B5", fmt_R5G6B5(), false, 0xFFFF8040, 0xFC08},
      {"X1R5G5B5", fmt_X1R5G5B5(), false, 0x00FF8040, 0x7E08},
      {"X8R8G8B8 drops alpha", fmt_X8R8G8B8(), false, 0x80FF8040, 0x00FF8040},
      {"A8R8G8B8 keeps alpha", fmt_A8R8G8B8(), true, 0x80FF8040, 0x80FF8040},
      {"A1R5G5B5 alpha 128 is opaque", fmt_A1R5G5B5(), true, 0x80FF8040, 0xFE08},
      {"A1R5G5B5 alpha 127 is transparent", fmt_A1R5G5B5(), true, 0x7FFF8040, 0x7E08},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    zf_test::recording_dx fresh;
    fresh.device.texture_formats = {r.format};
    test_image t(1, 1, {r.pixel});
    r.alpha ? upload_alpha_texture(&t.img) : upload_texture(&t.img);
    EXPECT_EQ(fresh.ddraw.find("tex0")->texel(0, 0), r.texel);
  }
}

TEST_F(texture_test, RowsFollowThePitchOfTheLockedSurface) {
  dx.device.texture_formats = {fmt_R5G6B5()};
  // Six extra bytes per row make the pitch 3 texels times 2 bytes plus 6, which is 12, so rows
  // must be placed by pitch, not by width.
  dx.ddraw.pitch_padding = 6;
  test_image t(3, 2, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x080408});

  upload_texture(&t.img);

  const recording_surface& tex = texture(0);
  ASSERT_EQ(tex.desc.lPitch, 12);
  // The last pixel 0x080408 keeps 1 in each field: red 0x08>>3 at bit 11, green 0x04>>2 at bit 5
  // and blue 0x08>>3, giving 0x0821.
  const uint32_t expected[2][3] = {{0x0000, 0x001F, 0x07E0}, {0xF800, 0xFFFF, 0x0821}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(tex.texel(x, y), expected[y][x]) << x << "," << y;
}

TEST_F(texture_test, LockIsRepeatedWhileTheSurfaceIsStillDrawing) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  // The first two locks report the surface still drawing; the upload retries until the third
  // succeeds and then copies.
  dx.log.still_drawing_locks = 2;
  test_image t(1, 1, {0x00123456});

  upload_texture(&t.img);

  EXPECT_EQ(std::count(dx.calls().begin(), dx.calls().end(), "staging0.Lock"), 3);
  EXPECT_EQ(texture(0).texel(0, 0), 0x00123456u);
}

TEST_F(texture_test, NoStagingSurfaceLeavesTheTextureAsItWas) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  test_image t(1, 1, {0x00111111});
  upload_texture(&t.img);
  t.pixels[0] = 0x00222222;
  // Only the staging surface fails, so the texture exists but cannot be refilled.
  dx.log.fail["ddraw.CreateSurface(staging)"] = DDERR_OUTOFMEMORY;
  dx.clear();

  // The upload still returns 0 while copy_pixels reports -1; nothing is locked or blitted and the
  // texture keeps the old pixel.
  EXPECT_EQ(upload_texture(&t.img), 0);
  EXPECT_EQ(copy_pixels(&t.img, device_state.textures[0]), -1);

  EXPECT_EQ(texture(0).texel(0, 0), 0x00111111u);
  EXPECT_EQ(std::count_if(dx.calls().begin(), dx.calls().end(),
                          [](const std::string& c) {
                            return c.starts_with("tex0.Blt") || c.ends_with(".Lock");
                          }),
            0);
  EXPECT_EQ(dx.ddraw.refs, 1u);
}

TEST_F(texture_test, TextureCreationFailureIsFatalWithItsLabel) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  dx.log.fail["ddraw.CreateSurface(texture)"] = DDERR_OUTOFVIDEOMEMORY;
  test_image t(1, 1, {0});

  EXPECT_EQ(fatal_message([&] { upload_texture(&t.img); }),
            "ZF-DX Error: CreateSurface (Texture) - DDERR_OUTOFVIDEOMEMORY");
  // A failed creation claims no slot: texture_index stays -1 and texture_count 0.
  EXPECT_EQ(t.img.texture_index, -1);
  EXPECT_EQ(device_state.texture_count, 0);
}

TEST_F(texture_test, NullImageIsRefusedWithoutDeviceCalls) {
  // A null image returns -1 before any device call.
  EXPECT_EQ(upload_texture(nullptr), -1);
  EXPECT_EQ(upload_alpha_texture(nullptr), -1);
  EXPECT_TRUE(dx.calls().empty());
}

TEST_F(texture_test, TableHoldsAHundredTextures) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  std::vector<std::unique_ptr<test_image>> images;
  // unique_ptr keeps every image alive to the end of the test; each pixel value is its own index,
  // so slot 99 can be seen to hold the last image.
  for (int i = 0; i < MAX_TEXTURES; ++i) {
    images.push_back(std::make_unique<test_image>(1, 1, std::vector<uint32_t>{uint32_t(i)}));
    upload_texture(&images.back()->img);
  }
  EXPECT_EQ(images.back()->img.texture_index, 99);
  EXPECT_EQ(texture(99).texel(0, 0), 99u);

  test_image one_more(1, 1, {0});
  // The 101st upload is fatal and leaves the count at MAX_TEXTURES.
  EXPECT_EQ(fatal_message([&] { upload_texture(&one_more.img); }),
            "Too many textures (at most 100)");
  EXPECT_EQ(device_state.texture_count, MAX_TEXTURES);
}

// Effects that rewrite a texture every frame: from the second upload on, the staging surface
// is kept and reused, so later uploads create nothing; release_device gives it back.
TEST_F(texture_test, RepeatedUploadsReuseOneStagingSurface) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  test_image t(2, 1, {0x00112233, 0x00445566});
  upload_texture(&t.img);
  upload_texture(&t.img);
  // Each of the first two uploads made a staging surface, and the second one stays in
  // device_state.staging[0].
  EXPECT_EQ(dx.ddraw.count("staging"), 2);
  ASSERT_NE(device_state.staging[0], nullptr);
  dx.clear();

  for (uint32_t value : {0x00ABCDEFu, 0x00010203u, 0x00F0E0D0u}) {
    t.pixels[1] = value;
    EXPECT_EQ(upload_texture(&t.img), 0);
    EXPECT_EQ(texture(0).texel(1, 0), value);
  }
  EXPECT_EQ(dx.ddraw.count("staging"), 2);
  // None of the later uploads created a surface or asked for a DirectDraw interface.
  for (const std::string& c : dx.calls()) {
    EXPECT_EQ(c.find("CreateSurface"), std::string::npos) << c;
    EXPECT_EQ(c.find("GetDDInterface"), std::string::npos) << c;
  }

  // A picture of another size needs a surface of its own.
  test_image larger(3, 1, {1, 2, 3});
  // Sharing the texture index makes copy_pixels target the same texture, while the new width no
  // longer matches the kept staging surface, so a third one is made.
  larger.img.texture_index = t.img.texture_index;
  EXPECT_EQ(copy_pixels(&larger.img, device_state.textures[0]), 0);
  EXPECT_EQ(dx.ddraw.count("staging"), 3);

  auto* kept = dynamic_cast<recording_surface*>(device_state.staging[0]);
  ASSERT_NE(kept, nullptr);
  // The kept surface holds one reference until release_device drops it and clears the slot.
  EXPECT_EQ(kept->refs, 1u);
  release_device();
  EXPECT_EQ(kept->refs, 0u);
  EXPECT_EQ(device_state.staging[0], nullptr);
}

TEST_F(texture_test, KeptStagingSurfaceServesEveryLaterUpload) {
  dx.device.texture_formats = {fmt_X8R8G8B8()};
  test_image t(2, 2, {1, 2, 3, 4});
  // Before any upload there is no texture to keep a staging surface for, so the call returns -1.
  EXPECT_EQ(keep_staging_surface(&t.img), -1);  // no texture yet
  upload_texture(&t.img);
  EXPECT_EQ(keep_staging_surface(&t.img), 0);
  const int made = dx.ddraw.count("staging");
  t.pixels[3] = 0x00777777;
  EXPECT_EQ(upload_texture(&t.img), 0);
  // The kept surface serves this upload, and no further staging surface is created.
  EXPECT_EQ(dx.ddraw.count("staging"), made);
  EXPECT_EQ(texture(0).texel(1, 1), 0x00777777u);
}
