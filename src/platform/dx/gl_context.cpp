// The process's one GL context: SDL's when SDL's video can make one, else EGL
// without a surface. Both stay open until the process ends.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dx/display.h"
#include "platform/dx/gl_internal.h"

namespace {

struct context_state {
  bool tried = false, ok = false, forced_failure = false;
  std::string error;
  std::string renderer;
  int threads = 0;               // llvmpipe's drawing threads; 0 on a graphics card
  SDL_Window* window = nullptr;  // hidden, 1 x 1: only the context's home
  SDL_GLContext sdl = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext egl = EGL_NO_CONTEXT;
};

context_state& context() {
  static context_state c;
  return c;
}

bool sdl_video_has_gl() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0;
}

// SDL's GL attributes are shared with whoever makes the next context (SDL's
// own renderer among them): they are set for ours and put back at once.
bool open_sdl(context_state& c, std::string& why) {
  int old_profile = 0, old_major = 0, old_minor = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &old_profile);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &old_major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &old_minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  c.window = SDL_CreateWindow("zfdemo GL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (c.window) c.sdl = SDL_GL_CreateContext(c.window);
  if (!c.sdl) why = std::string("SDL: ") + SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, old_profile);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, old_major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, old_minor);
  if (c.sdl) return true;
  if (c.window) SDL_DestroyWindow(c.window);
  c.window = nullptr;
  return false;
}

bool open_egl(context_state& c, std::string& why) {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return why = "EGL has no eglGetPlatformDisplayEXT", false;
  c.display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (c.display == EGL_NO_DISPLAY) return why = "no surfaceless EGL display", false;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(c.display, &major, &minor)) {
    c.display = EGL_NO_DISPLAY;
    return why = "eglInitialize failed", false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return why = "eglBindAPI(OpenGL) failed", false;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  c.egl = eglCreateContext(c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (c.egl == EGL_NO_CONTEXT) return why = "eglCreateContext failed", false;
  return true;
}

void close(context_state& c) {
  if (c.sdl) SDL_GL_DeleteContext(c.sdl);
  if (c.window) SDL_DestroyWindow(c.window);
  if (c.egl != EGL_NO_CONTEXT) {
    eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(c.display, c.egl);
  }
  if (c.display != EGL_NO_DISPLAY) eglTerminate(c.display);
  c.sdl = nullptr;
  c.window = nullptr;
  c.egl = EGL_NO_CONTEXT;
  c.display = EGL_NO_DISPLAY;
}

}  // namespace

void gl_make_current() {
  context_state& c = context();
  if (c.sdl) {
    if (SDL_GL_GetCurrentContext() != c.sdl) SDL_GL_MakeCurrent(c.window, c.sdl);
    return;
  }
  if (c.egl == EGL_NO_CONTEXT || eglGetCurrentContext() == c.egl) return;
  // SDL must not believe its own context is still current once ours is.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext())
    SDL_GL_MakeCurrent(nullptr, nullptr);
  eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
}

bool gl_open_context(std::string* error) {
  context_state& c = context();
  if (c.forced_failure) {
    if (error) *error = "GL switched off";
    return false;
  }
  if (!c.tried) {
    c.tried = true;
    std::string why_sdl, why_egl;
    bool opened = sdl_video_has_gl() && open_sdl(c, why_sdl);
    if (!opened) {
      close(c);
      opened = open_egl(c, why_egl);
    }
    if (opened) {
      gl_make_current();
      std::string why;
      opened = gl_prepare_context(c.renderer, why);
      if (!opened) c.error = why;
    } else {
      c.error = why_sdl.empty() ? why_egl : why_sdl + "; EGL: " + why_egl;
    }
    if (!opened) close(c);
    c.ok = opened;
    // Mesa's software OpenGL reads LP_NUM_THREADS once, as its screen opens;
    // unset, it takes one thread per processor.
    if (opened && c.renderer.rfind("llvmpipe", 0) == 0) {
      const char* n = std::getenv("LP_NUM_THREADS");
      c.threads = n && *n ? std::atoi(n)
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
  }
  if (!c.ok && error) *error = c.error;
  return c.ok;
}

const char* gl_renderer_string() {
  const context_state& c = context();
  return c.ok ? c.renderer.c_str() : "";
}

int gl_drawing_threads() { return context().ok ? context().threads : 0; }

void gl_force_failure(bool fail) {
  context_state& c = context();
  c.forced_failure = fail;
  // A context that is open stays open; one that failed may be tried again.
  if (!fail && c.tried && !c.ok) c.tried = false;
}
