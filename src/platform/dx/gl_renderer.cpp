// The GL drawing of the rasteriser's calls: one shader program per stage
// combination, a framebuffer per renderer, textures shared by the context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/dx/gl_internal.h"

namespace {

// Turns the pre-transformed vertex into clip space: w = 1 / rhw, pixel
// centres at integer coordinates. Our top row is the GL's row 0: memory and
// framebuffer rows match, and the GL's edge rule for its bottom-left origin
// becomes the top-left rule of our rasteriser. Colour is screen-linear: rather
// than `noperspective`, which llvmpipe's clipper gets wrong for triangles
// crossing its guard band, colour * w and w are interpolated with
// perspective and divided per fragment.
const char* VERTEX_SHADER = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 uv0;
layout(location = 3) in vec2 uv1;
uniform vec2 size;
out vec4 colour_w;
out float w_only;
out vec2 uv;
void main() {
  float w = 1.0 / position.w;
  vec2 ndc = (position.xy + 0.5) / size * 2.0 - 1.0;
  gl_Position = vec4(ndc * w, (position.z * 2.0 - 1.0) * w, w);
  colour_w = diffuse * w;
  w_only = w;
  uv = COORD_SET == 1 ? uv1 : uv0;
}
)";

// Stage 0 as the rasteriser defines it: ops 0 disable, 1 select arg1,
// 2 modulate, 3 add; args 0 diffuse, 1 texture, 2 current (= diffuse). The
// state arrives as constants, one program per combination, so that the
// shader compiler drops whatever the combination does not use.
const char* FRAGMENT_SHADER = R"(
in vec4 colour_w;
in float w_only;
in vec2 uv;
uniform sampler2D map;
const int textured = TEXTURED;
const ivec3 colour_stage = COLOUR_STAGE;  // op, arg1, arg2
const ivec3 alpha_stage = ALPHA_STAGE;
out vec4 result;
vec4 colour;
vec4 arg(int a, vec4 tex) { return a == 1 ? tex : colour; }
vec4 op(int o, vec4 a, vec4 b) {
  if (o == 1) return a;
  if (o == 2) return a * b;
  if (o == 3) return min(a + b, vec4(1.0));
  return b;
}
void main() {
  colour = colour_w / w_only;
  vec4 tex = textured != 0 ? texture(map, uv) : vec4(1.0);
  if (colour_stage.x == 0) {
    result = colour;
    return;
  }
  vec3 rgb = op(colour_stage.x, arg(colour_stage.y, tex), arg(colour_stage.z, tex)).rgb;
  float a = alpha_stage.x == 0 ? colour.a
                               : op(alpha_stage.x, arg(alpha_stage.y, tex), arg(alpha_stage.z, tex)).a;
  result = vec4(rgb, a);
}
)";

// Maps a blend factor to GL's; any factor besides the four named cases falls to
// GL_ONE_MINUS_SRC_ALPHA.
GLenum gl_factor(raster::blend_factor f) {
  switch (f) {
    case raster::blend_factor::zero:
      return GL_ZERO;
    case raster::blend_factor::one:
      return GL_ONE;
    case raster::blend_factor::src_colour:
      return GL_SRC_COLOR;
    case raster::blend_factor::src_alpha:
      return GL_SRC_ALPHA;
    default:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
}

// The enum's integer value goes straight into COLOUR_STAGE and ALPHA_STAGE, where the fragment
// shader reads 0 as disable, 1 select arg1, 2 modulate and 3 add, so the stage_op values must keep
// that numbering.
int op_code(raster::stage_op o) { return int(o); }
// Texture becomes 1 and current 2; every other argument becomes 0. The shader's arg() tests only
// for 1, so 0 and 2 both yield the interpolated diffuse colour.
int arg_code(raster::stage_arg a) {
  return a == raster::stage_arg::texture ? 1 : a == raster::stage_arg::current ? 2 : 0;
}

// Returns the shader name, or 0 after printing up to 2048 bytes of the info log to stderr and
// deleting the shader; use_program tests both results for 0 before linking.
GLuint compile(GLenum kind, const std::string& text) {
  GLuint s = glCreateShader(kind);
  const char* source = text.c_str();
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "zfdemo: GL shader does not compile: %s\n", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// One cache slot per define text. A program of 0 stays in the map after a failed build, so the
// failure is printed once and never retried. Width and height start at 0, which no open renderer
// has, so the first use of a program always sets its size uniform.
struct program_entry {
  GLuint program = 0;  // 0: does not build (reported once)
  GLint size_at = -1;
  float width = 0, height = 0;  // the size uniform as last set
};

// Programs by their constants, shared by every renderer of the context.
std::map<std::string, program_entry>& programs() {
  // A function-local static, made on first use and never emptied, so the programs live as long as
  // the process's one context.
  static std::map<std::string, program_entry> p;
  return p;
}

// Mirrors glUseProgram so use_program can skip redundant binds; a program bound without going
// through use_program would leave this stale.
GLuint current_program = 0;
// The renderer whose framebuffer, vertex array, buffer, stencil state and viewport are bound now;
// while it matches, bind() does nothing beyond making the context current. The destructor and open
// reset it.
const gl_renderer* bound_renderer = nullptr;

// The program of a state; 0 when it cannot be built.
GLuint use_program(const raster::state& s, bool textured, int width, int height) {
  // The define text is both the shader prefix and the cache key; #version has to come first in
  // each source, so it lives here too. For example texcoord_index 1, a texture, and a colour stage
  // that modulates texture with diffuse give "COORD_SET 1", "TEXTURED 1" and "COLOUR_STAGE
  // ivec3(2, 1, 0)". Any texcoord_index other than 1 makes the vertex shader read uv0.
  char defines[256];
  std::snprintf(defines, sizeof defines,
                "#version 330 core\n#define COORD_SET %d\n#define TEXTURED %d\n"
                "#define COLOUR_STAGE ivec3(%d, %d, %d)\n#define ALPHA_STAGE ivec3(%d, %d, %d)\n",
                s.texcoord_index, int(textured), op_code(s.colour_op), arg_code(s.colour_arg1),
                arg_code(s.colour_arg2), op_code(s.alpha_op), arg_code(s.alpha_arg1),
                arg_code(s.alpha_arg2));
  auto found = programs().find(defines);
  if (found == programs().end()) {
    program_entry e;
    GLuint vs = compile(GL_VERTEX_SHADER, std::string(defines) + VERTEX_SHADER);
    GLuint fs = compile(GL_FRAGMENT_SHADER, std::string(defines) + FRAGMENT_SHADER);
    // Linking is tried only when both stages compiled; a link failure deletes the program and
    // leaves the entry at 0.
    if (vs && fs) {
      e.program = glCreateProgram();
      glAttachShader(e.program, vs);
      glAttachShader(e.program, fs);
      glLinkProgram(e.program);
      GLint linked = 0;
      glGetProgramiv(e.program, GL_LINK_STATUS, &linked);
      if (!linked) {
        std::fprintf(stderr, "zfdemo: GL program does not link\n");
        glDeleteProgram(e.program);
        e.program = 0;
      }
    }
    // The linked program keeps the compiled code, so the shader objects are deleted here whether
    // or not the link worked.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    // glUniform1i sets a uniform of the current program, so the new program is made current first;
    // the sampler "map" is fixed to unit 0, the unit that draw and gl_upload_texture bind their
    // textures on.
    if (e.program) {
      glUseProgram(e.program);
      current_program = e.program;
      glUniform1i(glGetUniformLocation(e.program, "map"), 0);
      e.size_at = glGetUniformLocation(e.program, "size");
    }
    // The entry is stored even when the build failed, which keeps the failure from being reported
    // again.
    found = programs().emplace(defines, e).first;
  }
  program_entry& e = found->second;
  // A state whose program cannot be built yields 0, and draw then drops the triangles.
  if (!e.program) return 0;
  if (e.program != current_program) {
    glUseProgram(e.program);
    current_program = e.program;
  }
  // The size uniform belongs to each program, so each entry remembers the size it last got: two
  // renderers of 640x480 and 320x240 drawing with one program in turn set it again at every
  // switch, while repeated draws of one renderer set it once.
  if (e.width != float(width) || e.height != float(height)) {
    e.width = float(width);
    e.height = float(height);
    glUniform2f(e.size_at, e.width, e.height);
  }
  return e.program;
}

}  // namespace

// Runs on the freshly opened context: refuses versions below 3.3, fetches the renderer name, sets
// the fixed state that draw and clear count on, and proves that a shader program builds.
bool gl_prepare_context(std::string& renderer, std::string& why) {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // major * 10 + minor folds the version into one number to compare with 33: 3.1 gives 31 and is
  // refused, 4.0 gives 40 and passes.
  if (major * 10 + minor < 33) {
    why = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + ", 3.3 needed";
    return false;
  }
  // glGetString may return null, in which case the name falls back to "OpenGL".
  const GLubyte* name = glGetString(GL_RENDERER);
  renderer = name ? reinterpret_cast<const char*>(name) : "OpenGL";
  // No dithering, and no culling so both windings are drawn; depth clamp holds z to 0..1 and
  // LEQUAL is the less-or-equal test; the scissor test stays on for good, since draw, clear and
  // write each set the rectangle they need.
  glDisable(GL_DITHER);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_CLAMP);
  glEnable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  // These alignments of 4 are the baseline that read_drawn restores after its byte-wide read.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // A fresh context has no program in use, so the cached name must not claim one.
  current_program = 0;
  // Build one program now: a GL that cannot compile ours is no use.
  if (!use_program(raster::state{}, false, 1, 1)) {
    why = "the shaders do not build";
    return false;
  }
  // Any error raised by the calls above, including those of the trial build, fails the set-up.
  if (glGetError() != GL_NO_ERROR) {
    why = "GL error during set-up";
    return false;
  }
  return true;
}

// Name 0 makes a new texture object; any other name has its storage replaced. The texture is left
// bound on unit 0.
unsigned gl_upload_texture(unsigned name, const raster::texture& t) {
  gl_make_current();
  GLuint id = name;
  if (!id) glGenTextures(1, &id);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, id);
  // GL_UNPACK_ROW_LENGTH counts pixels, so pitch() is taken here as texels per row; it is set back
  // to 0 so later uploads read tight rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, t.pitch());
  // BGRA with UNSIGNED_INT_8_8_8_8_REV reads each 32-bit 0xAARRGGBB word as alpha, red, green,
  // blue. A zero width or height is raised to 1, and an empty texture passes no data, leaving the
  // contents undefined.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, std::max(1, t.width()), std::max(1, t.height()), 0,
               GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, t.empty() ? nullptr : t.texels());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // With only level 0 in use, the texture is complete even under GL's default mipmapped min
  // filter, which holds until draw sets its own.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return id;
}

// Name 0 is "no texture" and is ignored without touching the context.
void gl_delete_texture(unsigned name) {
  if (!name) return;
  gl_make_current();
  GLuint id = name;
  glDeleteTextures(1, &id);
}

// Only a renderer that got a framebuffer owns GL objects. Clearing bound_renderer keeps a later
// renderer made at the same address from being taken as already bound. Names never made are 0,
// which the delete calls ignore.
gl_renderer::~gl_renderer() {
  if (!fbo_) return;
  gl_make_current();
  if (bound_renderer == this) bound_renderer = nullptr;
  // The members are unsigned while the delete calls take GLuint pointers, hence the local copies.
  GLuint fbo = fbo_, colour = colour_, depth = depth_, vao = vao_, vbo = vbo_;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &colour);
  glDeleteRenderbuffers(1, &depth);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vbo);
}

// fail stores the message when error is non-null and returns false, so each check can return it
// directly.
bool gl_renderer::open(int width, int height, bool track_drawn, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  // fbo_ being set is what marks a renderer open, and an open one cannot be reopened.
  if (fbo_) return fail("the renderer is open");
  if (width <= 0 || height <= 0) return fail("empty framebuffer");
  // gl_open_context fills in error itself.
  if (!gl_open_context(error)) return false;
  gl_make_current();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  // GL_MAX_RENDERBUFFER_SIZE bounds the depth renderbuffer made below.
  if (width > largest || height > largest) return fail("framebuffer larger than GL allows");
  width_ = width;
  height_ = height;
  track_drawn_ = track_drawn;
  // One array is reused for every name; only its first slot is used.
  GLuint ids[2];
  glGenFramebuffers(1, ids);
  fbo_ = ids[0];
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glGenTextures(1, ids);
  colour_ = ids[0];
  glBindTexture(GL_TEXTURE_2D, colour_);
  // No data is passed: the colour contents are undefined until a clear or write fills them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  glGenRenderbuffers(1, ids);
  depth_ = ids[0];
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  // With track_drawn the depth buffer carries an 8-bit stencil beside its 32-bit float depth and
  // is attached as depth-stencil; otherwise it is depth only.
  glRenderbufferStorage(GL_RENDERBUFFER, track_drawn ? GL_DEPTH32F_STENCIL8 : GL_DEPTH_COMPONENT32F,
                        width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                            track_drawn ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                            GL_RENDERBUFFER, depth_);
  // On this and later failures the names already made stay in the members, so the destructor still
  // frees them, and fbo_ being set refuses a second open of this object.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail("framebuffer incomplete");
  glGenVertexArrays(1, ids);
  vao_ = ids[0];
  glBindVertexArray(vao_);
  glGenBuffers(1, ids);
  vbo_ = ids[0];
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The vertex array and buffer were bound directly above; clearing bound_renderer makes bind()
  // run in full and set this renderer's stencil state and viewport.
  bound_renderer = nullptr;
  bind();
  // fail returns false, so the result is true only when no GL error was raised.
  return glGetError() == GL_NO_ERROR || fail("GL error during set-up");
}

// The context is made current on every call because another party may have made its own current
// meanwhile; the rest is skipped while this renderer is still the bound one.
void gl_renderer::bind() {
  gl_make_current();
  if (bound_renderer == this) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The stencil marks every pixel a triangle wrote since its last clear.
  if (track_drawn_) {
    // The stencil test always passes, so it never discards; every fragment that passes the depth
    // test, or every fragment with the depth test off, replaces its stencil value with 1.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(0xFF);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  // The vertex array records attribute pointers but not the GL_ARRAY_BUFFER binding, so the buffer
  // is bound as well.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The viewport always covers the whole framebuffer, because the vertex shader maps pixels
  // through the size uniform; the state's viewport becomes a scissor in draw instead.
  glViewport(0, 0, width_, height_);
  bound_renderer = this;
}

void gl_renderer::draw(const raster::state& s, unsigned texture, const void* vertices, int count,
                       raster::vertex_layout layout) {
  // Vertices of an unfinished last triangle are dropped: 10 become 9, and 2 become 0, which draws
  // nothing.
  count -= count % 3;
  if (count <= 0 || !fbo_) return;
  bind();
  const bool textured = texture != 0;
  // The filter is stored on the texture object itself, so a texture shared by renderers keeps the
  // filter of its latest draw.
  if (textured) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint filter = s.filter == raster::texture_filter::bilinear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  // A program that cannot be built drops the whole list here without a message; the build failure
  // was printed when first tried.
  if (!use_program(s, textured, width_, height_)) return;
  if (s.z_enable) {
    glEnable(GL_DEPTH_TEST);
    // The depth mask is set only with the test on, since GL writes no depth while the test is off;
    // clear turns it on for its own use.
    glDepthMask(s.z_write ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  if (s.alpha_blend) {
    glEnable(GL_BLEND);
    glBlendFunc(gl_factor(s.src_blend), gl_factor(s.dest_blend));
  } else {
    glDisable(GL_BLEND);
  }
  // The viewport is clamped to the framebuffer and used as the scissor; GL's row 0 is our top row,
  // so top needs no flip. A viewport with left -10, top 20, right 700, bottom 500 on 640x480 gives
  // a scissor at 0, 20 of 640 by 460; an inverted one gives a zero-sized scissor and draws
  // nothing.
  const int left = std::max(0, s.viewport.left), top = std::max(0, s.viewport.top);
  const int right = std::min(width_, s.viewport.right);
  const int bottom = std::min(height_, s.viewport.bottom);
  glScissor(left, top, std::max(0, right - left), std::max(0, bottom - top));

  // Fresh storage for every list: the GL never waits for the previous draw to
  // finish reading the buffer.
  const GLsizeiptr bytes = GLsizeiptr(count) * raster::VERTEX_BYTES;
  glBufferData(GL_ARRAY_BUFFER, bytes, vertices, GL_STREAM_DRAW);
  // Both layouts share one stride, with position as four floats at offset 0. With diffuse, the
  // colour word at 16 is read with size GL_BGRA, normalised, which turns 0xAARRGGBB into red,
  // green, blue, alpha; both texture sets point at the pair at 24, so COORD_SET makes no
  // difference.
  const GLsizei stride = raster::VERTEX_BYTES;
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  if (layout == raster::vertex_layout::diffuse_tex1) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  } else {
    // Without a diffuse attribute the disabled array yields the constant set here, opaque white,
    // and the two texture sets lie at 16 and 24.
    glDisableVertexAttribArray(1);
    glVertexAttrib4f(1, 1, 1, 1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  }
  glDrawArrays(GL_TRIANGLES, 0, count);
}

// The area is intersected with the framebuffer and an empty result clears nothing; the scissor
// bounds glClear, since the scissor test is always on.
void gl_renderer::clear(bool target, uint32_t colour, bool depth, float z,
                        const raster::rect* area) {
  if (!fbo_) return;
  bind();
  raster::rect r{0, 0, width_, height_};
  if (area) {
    r.left = std::max(r.left, area->left);
    r.top = std::max(r.top, area->top);
    r.right = std::min(r.right, area->right);
    r.bottom = std::min(r.bottom, area->bottom);
  }
  if (r.right <= r.left || r.bottom <= r.top) return;
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  GLbitfield mask = 0;
  if (target) {
    // The 0xAARRGGBB word splits into channels of 0..1: 0x80FF0000 gives red 1, green 0, blue 0
    // and alpha 128/255, about 0.502.
    glClearColor(float((colour >> 16) & 255) / 255, float((colour >> 8) & 255) / 255,
                 float(colour & 255) / 255, float(colour >> 24) / 255);
    mask |= GL_COLOR_BUFFER_BIT;
    // Clearing the colour also clears the drawn marks, so read_drawn reports only what was drawn
    // after this clear.
    if (track_drawn_) {
      glClearStencil(0);
      mask |= GL_STENCIL_BUFFER_BIT;
    }
  }
  if (depth) {
    // glClear honours the depth mask, which a draw without z_write leaves off; it stays on
    // afterwards until a draw with the depth test sets it.
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) glClear(mask);
}

// glFinish waits for all the context's queued work, other renderers' included.
void gl_renderer::finish() {
  if (!fbo_) return;
  gl_make_current();
  glFinish();
}

// PACK_ROW_LENGTH counts pixels, matching pitch in pixels; the read comes from this renderer's
// colour buffer, whose row 0 is our top row, and BGRA with the reversed packing writes 0xAARRGGBB
// words.
void gl_renderer::read(uint32_t* argb, int pitch) {
  if (!fbo_) return;
  bind();
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch);
  glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void gl_renderer::read_drawn(uint8_t* drawn) {
  if (!fbo_ || !track_drawn_) return;
  bind();
  // One byte per pixel: with alignment 4 a width of 321 would pad every row to 324 bytes.
  // Afterwards it goes back to the 4 set in gl_prepare_context.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, drawn);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The picture goes straight into the colour texture, which is left bound on unit 0; draw binds its
// own texture there again whenever it needs one.
void gl_renderer::write(const uint32_t* argb, int pitch) {
  if (!fbo_) return;
  bind();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                  argb);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (track_drawn_) {
    // The scissor may still hold the last draw's or clear's rectangle, so it is widened to the
    // whole framebuffer before the stencil clear; written pixels then count as not drawn.
    glScissor(0, 0, width_, height_);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
  }
}
