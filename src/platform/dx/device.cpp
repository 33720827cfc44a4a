// The 3D devices' shared part (stored states, scene bracket, call checks, the
// translation of the states for the rasteriser) and the software device, which
// hands clears and triangle lists to the rasteriser.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dx/dx_internal.h"
#include "platform/raster/trace.h"

namespace {

// Returned by BeginScene when a scene is already open, and by EndScene or DrawPrimitive when none
// is.
constexpr HRESULT D3DERR_SCENE_IN_SCENE = MAKE_DDHRESULT(2177);
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MAKE_DDHRESULT(2178);

}  // namespace

// Takes a reference on the target, which the destructor releases. The viewport covers the whole
// target with depth 0..1. Depth test is on with LESSEQUAL and depth writes are on; blending
// ONE/ZERO leaves the source colour as it is; culling is off. Stage 0 modulates texture by current
// colour and takes alpha from the texture, while the other stages start disabled. Each stage reads
// the coordinate set of its own index. Every other state stays 0 from the member initialisers, so
// alpha blending and dithering start off.
state_device::state_device(memory_surface* t) : target(t) {
  target->AddRef();
  viewport = D3DVIEWPORT7{0, 0, t->width(), t->height(), 0.0f, 1.0f};
  render_states[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
  render_states[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
  render_states[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  render_states[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  render_states[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  render_states[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  render_states[D3DRENDERSTATE_CULLMODE] = D3DCULL_NONE;
  for (DWORD s = 0; s < D3D_MAX_STAGES; ++s) {
    stage_states[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    stage_states[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    stage_states[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    stage_states[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    stage_states[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    stage_states[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    stage_states[s][D3DTSS_TEXCOORDINDEX] = s;
    stage_states[s][D3DTSS_ADDRESS] = D3DTADDRESS_WRAP;
    stage_states[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
    stage_states[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
  }
}

// Drops the references SetTexture took and the one the constructor took on the target.
state_device::~state_device() {
  for (memory_surface*& t : textures)
    if (t) t->Release();
  target->Release();
}

// Keeps viewport_rect inside the target. With a target 640 wide, dwX 600 and dwWidth 50 reach 650
// > 640, so the call is refused and the old viewport stays.
HRESULT state_device::SetViewport(D3DVIEWPORT7* v) {
  if (!v) return DDERR_INVALIDPARAMS;
  if (v->dwX + v->dwWidth > target->width() || v->dwY + v->dwHeight > target->height())
    return DDERR_INVALIDPARAMS;
  viewport = *v;
  return DD_OK;
}

// The matrix is stored at the index of its state value, so only values in this range fit the
// four-entry array.
HRESULT state_device::SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_PROJECTION)
    return DDERR_INVALIDPARAMS;
  transforms[state] = *m;
  return DD_OK;
}

// Any state below the count is stored, though raster_state reads only a few of them.
HRESULT state_device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  render_states[state] = value;
  return DD_OK;
}

HRESULT state_device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                           DWORD value) {
  // Both indexes are checked against the array bounds before storing.
  if (stage >= D3D_MAX_STAGES || state >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
  stage_states[stage][state] = value;
  return DD_OK;
}

HRESULT state_device::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (stage >= D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
  // Takes any surface passed in to be a memory_surface. A surface that is not a texture is refused
  // and the stage keeps its texture.
  auto* t = static_cast<memory_surface*>(texture);
  if (t && t->kind != surface_kind::texture) return DDERR_INVALIDSURFACETYPE;
  // AddRef comes before Release so that setting the texture already bound cannot drop its last
  // reference and delete it. Null unbinds the stage.
  if (t) t->AddRef();
  if (textures[stage]) textures[stage]->Release();
  textures[stage] = t;
  return DD_OK;
}

HRESULT state_device::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (pixel_layout l : {pixel_layout::x8r8g8b8, pixel_layout::a8r8g8b8, pixel_layout::r5g6b5,
                         pixel_layout::a1r5g5b5, pixel_layout::a4r4g4b4}) {
    DDPIXELFORMAT f = format_of(l);
    // Offers the five colour layouts in this order. A cancel stops the walk early, and the result
    // is DD_OK either way.
    if (callback(&f, context) == D3DENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT state_device::GetRenderTarget(IDirectDrawSurface7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // The caller receives its own reference and must release it.
  target->AddRef();
  *out = target;
  return DD_OK;
}

HRESULT state_device::BeginScene() {
  // Scenes do not nest: a second BeginScene is refused and leaves the bracket open.
  if (in_scene) return D3DERR_SCENE_IN_SCENE;
  in_scene = true;
  return DD_OK;
}

HRESULT state_device::EndScene() {
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  in_scene = false;
  return DD_OK;
}

HRESULT state_device::Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                            DWORD) {
  // Only clears without a rectangle list are done, and the device limits them to the viewport. The
  // stencil value is ignored, and no open scene is required.
  if (count != 0 || rects) return DDERR_UNSUPPORTED;
  clear_target(flags, colour, z);
  return DD_OK;
}

raster::rect state_device::viewport_rect() const {
  // Left and top are inclusive, right and bottom one past the edge: dwX 10 with dwWidth 100 gives
  // left 10, right 110.
  return raster::rect{static_cast<int>(viewport.dwX), static_cast<int>(viewport.dwY),
                      static_cast<int>(viewport.dwX + viewport.dwWidth),
                      static_cast<int>(viewport.dwY + viewport.dwHeight)};
}

HRESULT state_device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                                    DWORD) {
  // Format errors are reported before the scene check. Null vertices pass when count is 0.
  if (type != D3DPT_TRIANGLELIST) return DDERR_UNSUPPORTED;
  if (fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1) &&
      fvf != (D3DFVF_XYZRHW | D3DFVF_TEX2))
    return D3DERR_INVALIDVERTEXFORMAT;
  if (!vertices && count) return DDERR_INVALIDPARAMS;
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  // Drops an incomplete last triangle: 8 vertices draw 6, two triangles. Fewer than 3 draw nothing
  // yet return DD_OK.
  if (count >= 3) draw_triangles(fvf, vertices, count - count % 3);
  return DD_OK;
}

namespace {

// Factors the rasteriser lacks fall back to the caller's default. raster_state passes ONE for
// source and ZERO for destination, matching the constructor's defaults.
raster::blend_factor blend_of(DWORD v, raster::blend_factor otherwise) {
  switch (v) {
    case D3DBLEND_ZERO:
      return raster::blend_factor::zero;
    case D3DBLEND_ONE:
      return raster::blend_factor::one;
    case D3DBLEND_SRCCOLOR:
      return raster::blend_factor::src_colour;
    case D3DBLEND_SRCALPHA:
      return raster::blend_factor::src_alpha;
    case D3DBLEND_INVSRCALPHA:
      return raster::blend_factor::inv_src_alpha;
    default:
      return otherwise;
  }
}

raster::stage_arg arg_of(DWORD v) {
  // Only the low four bits choose the argument, so modifier bits above them are dropped. Anything
  // but texture or current, diffuse included, reads the diffuse colour.
  switch (v & 0xF) {
    case D3DTA_TEXTURE:
      return raster::stage_arg::texture;
    case D3DTA_CURRENT:
      return raster::stage_arg::current;
    default:
      return raster::stage_arg::diffuse;
  }
}

// Stage operation and its first argument; SELECTARG2 becomes SELECTARG1 of arg2.
void stage_of(DWORD op, DWORD arg1, DWORD arg2, raster::stage_op& out_op,
              raster::stage_arg& out_arg1, raster::stage_arg& out_arg2) {
  // Both arguments are translated first so that SELECTARG2 can copy the second into the first.
  // Unknown operations disable the stage.
  out_arg1 = arg_of(arg1);
  out_arg2 = arg_of(arg2);
  switch (op) {
    case D3DTOP_SELECTARG1:
      out_op = raster::stage_op::select_arg1;
      break;
    case D3DTOP_SELECTARG2:
      out_op = raster::stage_op::select_arg1;
      out_arg1 = out_arg2;
      break;
    case D3DTOP_MODULATE:
      out_op = raster::stage_op::modulate;
      break;
    case D3DTOP_ADD:
      out_op = raster::stage_op::add;
      break;
    default:
      out_op = raster::stage_op::disable;
      break;
  }
}

// Draws with the rasteriser, straight into the target's memory.
struct software_device final : state_device {
  using state_device::state_device;

  void clear_target(DWORD flags, D3DCOLOR colour, D3DVALUE z) override {
    const raster::rect area = viewport_rect();
    raster::surface colour_view = target->view();
    raster::depth_surface depth_view{};
    // Depth is cleared only when asked and the target has a depth buffer. A null view leaves that
    // part uncleared.
    const bool clear_depth = (flags & D3DCLEAR_ZBUFFER) && target->attached_depth;
    if (clear_depth) depth_view = target->attached_depth->depth_view();
    rasteriser().clear((flags & D3DCLEAR_TARGET) ? &colour_view : nullptr, colour,
                       clear_depth ? &depth_view : nullptr, z, &area);
  }

  void draw_triangles(DWORD fvf, const void* vertices, DWORD count) override {
    raster::state s = raster_state();
    // Only stage 0's texture reaches the rasteriser. Depth testing was already switched off in
    // raster_state when there is no depth buffer.
    s.map = textures[0] ? &textures[0]->texels : nullptr;
    memory_surface* depth = target->attached_depth;
    raster::depth_surface depth_view{};
    if (depth) depth_view = depth->depth_view();
    rasteriser().draw_triangles(
        s, target->view(), depth ? &depth_view : nullptr, vertices, static_cast<int>(count),
        fvf == (D3DFVF_XYZRHW | D3DFVF_TEX2) ? raster::vertex_layout::tex2
                                             : raster::vertex_layout::diffuse_tex1);
  }
};

}  // namespace

raster::state state_device::raster_state() const {
  const DWORD* rs = render_states;
  const DWORD* st = stage_states[0];
  raster::state s;
  // Depth testing needs both the state and an attached depth buffer.
  s.z_enable = rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE && target->attached_depth;
  s.z_write = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  s.alpha_blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  s.dither = rs[D3DRENDERSTATE_DITHERENABLE] != 0;
  s.src_blend = blend_of(rs[D3DRENDERSTATE_SRCBLEND], raster::blend_factor::one);
  s.dest_blend = blend_of(rs[D3DRENDERSTATE_DESTBLEND], raster::blend_factor::zero);
  stage_of(st[D3DTSS_COLOROP], st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2], s.colour_op,
           s.colour_arg1, s.colour_arg2);
  stage_of(st[D3DTSS_ALPHAOP], st[D3DTSS_ALPHAARG1], st[D3DTSS_ALPHAARG2], s.alpha_op, s.alpha_arg1,
           s.alpha_arg2);
  // Any nonzero low half selects coordinate set 1, so index 2 gives 1 too. Bits above the low half
  // are ignored.
  s.texcoord_index = (st[D3DTSS_TEXCOORDINDEX] & 0xFFFF) ? 1 : 0;
  // Only the magnification filter is read; the minification filter has no effect.
  s.filter = st[D3DTSS_MAGFILTER] == D3DTFG_LINEAR ? raster::texture_filter::bilinear
                                                   : raster::texture_filter::point;
  s.viewport = viewport_rect();
  return s;
}

// The device comes with the single reference counted starts with.
IDirect3DDevice7* make_device(memory_surface* target) { return new software_device(target); }

namespace {
// 0 means one thread per processor.
int requested_threads = 0;
bool rasteriser_made = false;
}  // namespace

void set_raster_threads(int threads) {
  // The count is recorded only until the rasteriser is made, negatives becoming 0. A positive
  // count also overwrites LP_NUM_THREADS, capped at 64: 100 becomes "64".
  if (!rasteriser_made) requested_threads = std::max(0, threads);
  if (threads > 0) setenv("LP_NUM_THREADS", std::to_string(std::min(threads, 64)).c_str(), 1);
}

namespace {
int threads_to_make() {
  // hardware_concurrency may report 0, hence the floor of one thread.
  return requested_threads > 0
             ? std::min(requested_threads, 64)
             : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
}  // namespace

// Before the rasteriser exists this reports the count it would get, without making it.
int raster_threads() { return rasteriser_made ? rasteriser().threads() : threads_to_make(); }

double raster_drawing_seconds() {
  // The software part is read only once the rasteriser exists, so asking never creates it.
  return (rasteriser_made ? rasteriser().drawing_seconds() : 0.0) + gl_drawing_seconds();
}

raster::renderer& rasteriser() {
  // Made on first use with the count at that moment. The flag set after it stops
  // set_raster_threads from changing the count afterwards.
  static raster::renderer r(threads_to_make());
  rasteriser_made = true;
  return r;
}

void finish_drawing() { rasteriser().finish(); }

namespace {
raster::trace_writer* trace = nullptr;
std::string trace_path;
}  // namespace

void pause_raster_trace(bool paused) {
  if (!trace) return;
  // Queued drawing is finished before the pause setting changes.
  rasteriser().finish();
  trace->set_paused(paused);
}

bool set_raster_trace(const char* path) {
  // The rasteriser finishes and lets go of the trace before the old writer is closed and deleted.
  rasteriser().finish();
  rasteriser().set_trace(nullptr);
  bool written = true;
  if (trace) {
    const std::string part = trace_path + ".part";
    // The ".part" file takes the final name only when closing succeeded, and otherwise it is
    // removed. With a new path given, this result is not returned.
    written = trace->close() && std::rename(part.c_str(), trace_path.c_str()) == 0;
    if (!written) std::remove(part.c_str());
    delete trace;
    trace = nullptr;
  }
  if (!path) return written;
  trace_path = path;
  trace = new raster::trace_writer();
  // If the new file cannot be opened, no trace is left and the rasteriser keeps recording nothing.
  if (!trace->open((trace_path + ".part").c_str())) {
    delete trace;
    trace = nullptr;
    return false;
  }
  rasteriser().set_trace(trace);
  return true;
}
