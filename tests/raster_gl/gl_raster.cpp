// Draws the rasteriser's work with OpenGL 3.3 core on a surfaceless EGL display into an offscreen
// framebuffer, so that GL pictures can be compared with the software ones. open must run first: it
// creates the context, the colour and depth renderbuffers and the vertex buffer that every other
// method uses through p_. use_program builds and caches one shader program per combination of
// stage constants. draw turns raster state into GL state and streams the vertices, while upload,
// clear and read manage textures and buffers. replay feeds a trace reader's events through these
// methods in order. compare and describe measure how far two ARGB pictures differ, including a
// measure that ignores one-pixel shifts of edges.
#define GL_GLEXT_PROTOTYPES 1
#include "gl_raster.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace raster_gl {

namespace {

// Turns the pre-transformed vertex into clip space: w = 1 / rhw, pixel
// centres at integer coordinates, y down. Colour is screen-linear: rather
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
  vec2 ndc = vec2((position.x + 0.5) / size.x * 2.0 - 1.0, 1.0 - (position.y + 0.5) / size.y * 2.0);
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

// The default case covers inverse source alpha.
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

// The fragment shader compares op numbers directly (0 disable, 1 select, 2 modulate, 3 add), so
// the enum's integer values must keep that order.
int op_code(raster::stage_op o) { return int(o); }
// Texture is 1 and current is 2. Any other argument, which is diffuse, is 0, and the shader reads
// both 0 and 2 as the vertex colour.
int arg_code(raster::stage_arg a) {
  return a == raster::stage_arg::texture ? 1 : a == raster::stage_arg::current ? 2 : 0;
}

// Returns 0 on a compile failure, with the GL info log in *error, and use_program treats 0 as
// failure.
GLuint compile(GLenum kind, const char* text, std::string* error) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader: ") + log;
    return 0;
  }
  return s;
}

}  // namespace

struct gl_raster::impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint fbo = 0, colour_rb = 0, depth_rb = 0, vao = 0, vbo = 0;
  // Keyed by the full define text, which encodes every stage constant. Equal combinations
  // therefore share one program.
  std::map<std::string, GLuint> programs;  // by their constants
  // The program last made current, so use_program skips redundant glUseProgram calls.
  GLuint current = 0;
  std::vector<GLuint> textures;
  // False for ids whose last upload carried no texels. draw treats those as unbound and samples
  // white.
  std::vector<bool> texture_valid;
  int width = 0, height = 0;
  // Capacity of the vertex buffer in bytes; it grows but never shrinks.
  size_t vbo_bytes = 0;
};

// The context is released from the thread before it is destroyed, and the display is terminated
// last.
gl_raster::~gl_raster() {
  if (!p_) return;
  if (p_->context != EGL_NO_CONTEXT) {
    eglMakeCurrent(p_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(p_->display, p_->context);
  }
  if (p_->display != EGL_NO_DISPLAY) eglTerminate(p_->display);
  delete p_;
}

// A second open on the same object returns false and changes nothing.
bool gl_raster::open(int width, int height, std::string* error) {
  if (p_) return false;
  p_ = new impl;
  p_->width = width;
  p_->height = height;
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  // The surfaceless platform needs the extension entry point, and no window or surface is
  // involved.
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return fail("EGL has no eglGetPlatformDisplayEXT");
  p_->display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (p_->display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
  EGLint major, minor;
  if (!eglInitialize(p_->display, &major, &minor)) return fail("eglInitialize failed");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(OpenGL) failed");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // With no config and no surface, all drawing goes to the framebuffer object built below.
  p_->context = eglCreateContext(p_->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (p_->context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
  if (!eglMakeCurrent(p_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, p_->context))
    return fail("eglMakeCurrent failed");

  glGenFramebuffers(1, &p_->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, p_->fbo);
  glGenRenderbuffers(1, &p_->colour_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, p_->colour_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, p_->colour_rb);
  glGenRenderbuffers(1, &p_->depth_rb);
  glBindRenderbuffer(GL_RENDERBUFFER, p_->depth_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, p_->depth_rb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail("framebuffer incomplete");

  // The core profile draws only with a vertex array object bound. The VBO stays bound for draw's
  // buffer calls.
  glGenVertexArrays(1, &p_->vao);
  glBindVertexArray(p_->vao);
  glGenBuffers(1, &p_->vbo);
  glBindBuffer(GL_ARRAY_BUFFER, p_->vbo);
  glViewport(0, 0, width, height);
  // Dithering is off so that output levels are exact. Culling is off so triangles draw in either
  // winding.
  glDisable(GL_DITHER);
  glDisable(GL_CULL_FACE);
  // Depth clamp keeps geometry with z outside 0..1 instead of clipping it. The scissor stays on
  // except while clearing, and the depth test is less-or-equal.
  glEnable(GL_DEPTH_CLAMP);
  glEnable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  // Builds the default program so that a program is current from the start.
  if (!use_program(raster::state{}, false, error)) return false;
  // If any set-up call raised a GL error, this reports it and returns false.
  return glGetError() == GL_NO_ERROR || fail("GL error during set-up");
}

bool gl_raster::use_program(const raster::state& s, bool textured, std::string* error) {
  char defines[256];
  // #version must come first in the shader text, so the defines begin with it. The same text then
  // serves as the cache key.
  std::snprintf(defines, sizeof defines,
                "#version 330 core\n#define COORD_SET %d\n#define TEXTURED %d\n"
                "#define COLOUR_STAGE ivec3(%d, %d, %d)\n#define ALPHA_STAGE ivec3(%d, %d, %d)\n",
                s.texcoord_index, int(textured), op_code(s.colour_op), arg_code(s.colour_arg1),
                arg_code(s.colour_arg2), op_code(s.alpha_op), arg_code(s.alpha_arg1),
                arg_code(s.alpha_arg2));
  auto found = p_->programs.find(defines);
  if (found == p_->programs.end()) {
    const std::string vs_text = std::string(defines) + VERTEX_SHADER;
    const std::string fs_text = std::string(defines) + FRAGMENT_SHADER;
    GLuint vs = compile(GL_VERTEX_SHADER, vs_text.c_str(), error);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fs_text.c_str(), error);
    if (!vs || !fs) return false;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      if (error) *error = "program does not link";
      return false;
    }
    // The size and sampler unit never change, so they are set once, at link time. The program must
    // be in use for glUniform to reach it.
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "size"), float(p_->width), float(p_->height));
    glUniform1i(glGetUniformLocation(program, "map"), 0);
    found = p_->programs.emplace(defines, program).first;
  }
  if (found->second != p_->current) {
    glUseProgram(found->second);
    p_->current = found->second;
  }
  return true;
}

std::string gl_raster::renderer_name() const {
  const GLubyte* s = glGetString(GL_RENDERER);
  // "?" when GL returns no renderer string.
  return s ? reinterpret_cast<const char*>(s) : "?";
}

// Negative ids are ignored. A larger id grows both arrays and generates GL names only for the new
// slots.
void gl_raster::upload(int id, const raster::texture& t) {
  if (id < 0) return;
  if (size_t(id) >= p_->textures.size()) {
    const size_t old = p_->textures.size();
    p_->textures.resize(id + 1);
    p_->texture_valid.resize(id + 1);
    glGenTextures(GLsizei(id + 1 - old), p_->textures.data() + old);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, p_->textures[id]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, t.pitch());
  // BGRA with 8_8_8_8_REV reads each 32-bit ARGB word as one texel in host order.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width(), t.height(), 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, t.empty() ? nullptr : t.texels());
  // Repeat wrapping matches the wrapping sampler. Max level 0 makes the texture complete without
  // mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // An empty texture still gets storage but is marked invalid, so draws with it go untextured.
  p_->texture_valid[id] = !t.empty();
}

void gl_raster::draw(const raster::state& s, int map_id, const void* vertices, int count,
                     raster::vertex_layout layout) {
  // Drops a trailing partial triangle, so 7 vertices draw 6.
  count -= count % 3;
  if (count <= 0) return;
  const bool textured =
      map_id >= 0 && size_t(map_id) < p_->textures.size() && p_->texture_valid[map_id];
  if (textured) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p_->textures[map_id]);
    // The filter comes with each draw's state, so it is set on the texture every time the texture
    // is bound.
    const GLint filter = s.filter == raster::texture_filter::bilinear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  if (!use_program(s, textured, nullptr)) return;
  if (s.z_enable) {
    glEnable(GL_DEPTH_TEST);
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
  // The viewport is clamped to the framebuffer. GL's y runs upward, so the scissor's base is
  // height minus bottom. For example, a 240-high target with top 10 and bottom 100 gives y 140 and
  // height 90.
  const int left = std::max(0, s.viewport.left), top = std::max(0, s.viewport.top);
  const int right = std::min(p_->width, s.viewport.right);
  const int bottom = std::min(p_->height, s.viewport.bottom);
  glScissor(left, p_->height - std::max(top, bottom), std::max(0, right - left),
            std::max(0, bottom - top));

  const size_t bytes = size_t(count) * raster::VERTEX_BYTES;
  if (bytes > p_->vbo_bytes) {
    // Grows to at least 1 MiB and reallocates with no data, after which glBufferSubData fills the
    // front.
    p_->vbo_bytes = std::max(bytes, size_t(1) << 20);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(p_->vbo_bytes), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), vertices);
  const GLsizei stride = raster::VERTEX_BYTES;
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  // Position takes bytes 0..15 and the colour word follows at 16. GL_BGRA as the size reads the
  // colour's bytes in B, G, R, A order as normalised RGBA. Both uv inputs read offset 24, so
  // COORD_SET makes no difference for this layout.
  if (layout == raster::vertex_layout::diffuse_tex1) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  } else {
    // This layout has no colour, so the constant white vertex colour stands in. uv0 is at 16 and
    // uv1 is at 24.
    glDisableVertexAttribArray(1);
    glVertexAttrib4f(1, 1, 1, 1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  }
  glDrawArrays(GL_TRIANGLES, 0, count);
}

void gl_raster::clear(bool target, uint32_t colour, bool depth, float z) {
  // The scissor would limit glClear to the last viewport, so it is off while clearing and restored
  // afterwards.
  glDisable(GL_SCISSOR_TEST);
  GLbitfield mask = 0;
  if (target) {
    glClearColor(float((colour >> 16) & 255) / 255, float((colour >> 8) & 255) / 255,
                 float(colour & 255) / 255, float(colour >> 24) / 255);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    // glClear obeys the depth mask, and a previous draw may have turned depth writes off.
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) glClear(mask);
  glEnable(GL_SCISSOR_TEST);
}

void gl_raster::finish() { glFinish(); }

void gl_raster::read(std::vector<uint32_t>& argb) {
  const int w = p_->width, h = p_->height;
  argb.resize(size_t(w) * h);
  // glReadPixels returns rows from the bottom up, so the copy below flips them into top-down
  // order.
  std::vector<uint32_t> rows(size_t(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
  for (int y = 0; y < h; ++y)
    std::memcpy(argb.data() + size_t(y) * w, rows.data() + size_t(h - 1 - y) * w, size_t(w) * 4);
}

void replay(const raster::trace_reader& reader, size_t first, size_t last, gl_raster& gl) {
  // A texture reused across uploads, one per thread, to hold each converted picture before it goes
  // to GL.
  static thread_local raster::texture scratch;
  const auto& events = reader.events();
  // last is inclusive and is capped at the number of events. frame_end waits for GL to finish the
  // frame.
  for (size_t i = first; i <= last && i < events.size(); ++i) {
    const raster::trace_event& e = events[i];
    switch (e.kind) {
      case raster::trace_event::upload:
        scratch.assign(e.picture);
        gl.upload(e.texture_id, scratch);
        break;
      case raster::trace_event::draw:
        gl.draw(e.s, e.map_id, e.vertices, e.count, e.layout);
        break;
      case raster::trace_event::clear:
        gl.clear(e.clear_target, e.colour, e.clear_depth, e.z);
        break;
      case raster::trace_event::frame_end:
        gl.finish();
        break;
    }
  }
}

difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width,
                   int height, bool with_alpha) {
  const int channels = with_alpha ? 4 : 3;
  // Largest absolute difference over blue, green and red, and over alpha too when with_alpha is
  // set.
  auto diff = [&](uint32_t x, uint32_t y) {
    int m = 0;
    for (int c = 0; c < channels; ++c)
      m = std::max(m, std::abs(int((x >> (8 * c)) & 255) - int((y >> (8 * c)) & 255)));
    return m;
  };
  // Smallest difference between p's pixel and any of q's pixels in the 3 x 3 block around it. An
  // edge that moved by one pixel therefore still finds its match nearby.
  auto tolerant = [&](const std::vector<uint32_t>& p, const std::vector<uint32_t>& q, int x,
                      int y) {
    int best = 256;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        best = std::min(best, diff(p[size_t(y) * width + x], q[size_t(ny) * width + nx]));
      }
    return best;
  };
  difference d;
  double sum = 0;
  int n1 = 0, n4 = 0, n16 = 0, t4 = 0, t16 = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = diff(a[size_t(y) * width + x], b[size_t(y) * width + x]);
      d.max = std::max(d.max, v);
      sum += v;
      n1 += v > 1;
      n4 += v > 4;
      n16 += v > 16;
      // Taking the larger of the two directions means a feature present only in one picture still
      // counts.
      const int t = std::max(tolerant(a, b, x, y), tolerant(b, a, x, y));
      d.tolerant_max = std::max(d.tolerant_max, t);
      t4 += t > 4;
      t16 += t > 16;
    }
  // Counts become shares of all pixels, and the mean is over all pixels.
  const double n = double(width) * height;
  d.mean = sum / n;
  d.over1 = n1 / n;
  d.over4 = n4 / n;
  d.over16 = n16 / n;
  d.tolerant_over4 = t4 / n;
  d.tolerant_over16 = t16 / n;
  return d;
}

// Shares are printed as percentages, with edge-tolerant figures after the bar.
std::string describe(const difference& d) {
  char text[256];
  std::snprintf(text, sizeof text,
                "max %d mean %.3f over1 %.3f%% over4 %.3f%% over16 %.3f%% | edge-tolerant max %d "
                "over4 %.4f%% over16 %.4f%%",
                d.max, d.mean, 100 * d.over1, 100 * d.over4, 100 * d.over16, d.tolerant_max,
                100 * d.tolerant_over4, 100 * d.tolerant_over16);
  return text;
}

}  // namespace raster_gl
