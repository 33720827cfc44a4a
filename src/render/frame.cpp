/*
 * Brackets one effect's drawing in a device scene. End_ExclusiveTransparency opens the scene and
 * resets blending and depth writes; end_frame flushes the current material's batch and closes it.
 * device_state.scene_closed keeps each of the two from acting twice in a row.
 */
#include "render/frame.h"

#include "render/device.h"
#include "render/material.h"

void End_ExclusiveTransparency() {
  device_record& d = device_state;
  // Acts only after end_frame has set scene_closed to 1, so a second call in a row changes
  // nothing.
  if (d.scene_closed != 1) return;
  d.current_material = nullptr;
  d.scene_closed = 0;
  dx_check(d.window, d.device->BeginScene(), "BeginScene");
  d.vertex_count = 0;
  dx_check(d.window, d.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE),
           "End_ExclusiveTransparency: alphablend");
  dx_check(d.window, d.device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE),
           "End_ExclusiveTransparency: zwriteenable");
}

void clear_frame() {
  device_record& d = device_state;
  dx_check(d.window, d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
           "Device::Clear Zbuffer");
}

void end_frame() {
  device_record& d = device_state;
  // The batch is flushed before EndScene so that its triangles belong to the scene being closed.
  if (d.scene_closed != 0) return;
  d.scene_closed = 1;
  // The material stays current; the next End_ExclusiveTransparency forgets it.
  if (d.current_material && d.current_material->flush) d.current_material->flush();
  dx_check(d.window, d.device->EndScene(), "Device::EndScene");
}

void set_depth_range(float near_z, float far_z) {
  device_record& d = device_state;
  // When near and far are the same as last time, no projection is rebuilt.
  if (near_z == d.depth_near && far_z == d.depth_far) return;
  d.depth_near = near_z;
  d.depth_far = far_z;
  // The device draws pre-transformed vertices only, so failures here change nothing visible.
  build_projection(&d.projection, PROJECTION_FOV, 1.0f, near_z, far_z);
  d.device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &d.projection);
}
