/*
 * Drives the frame calls against the recording device double and checks the exact device calls,
 * the batch state in device_state and the fatal messages. End_ExclusiveTransparency opens a scene,
 * end_frame draws the batch and closes it, clear_frame clears, and set_depth_range keeps the
 * projection in step with the planes. device_state.scene_closed decides which calls each step
 * issues.
 */
#include "render/frame.h"

#include <functional>

#include "render/batch.h"
#include "render/device.h"
#include "render/material.h"
#include "render_fixture.h"

using calls = std::vector<std::string>;

using frame_test = render_test;

// The second call issues nothing because scene_closed is already 0; the opening also drops the
// pending vertices and material.
TEST_F(frame_test, OpeningTwiceBeginsOneSceneAndEmptiesTheBatch) {
  material m;
  device_state.current_material = &m;
  device_state.vertex_count = 9;

  End_ExclusiveTransparency();
  End_ExclusiveTransparency();

  EXPECT_EQ(dx.calls(), (calls{"BeginScene", "SetRenderState(ALPHABLENDENABLE, FALSE)",
                               "SetRenderState(ZWRITEENABLE, TRUE)"}));
  EXPECT_EQ(device_state.scene_closed, 0);
  EXPECT_EQ(device_state.vertex_count, 0);
  EXPECT_EQ(device_state.current_material, nullptr);
}

// With no scene opened, neither the batch nor EndScene is sent, and the three pending vertices
// stay counted.
TEST_F(frame_test, EndFrameWithoutOpenSceneIssuesNothing) {
  material m;
  m.flush = flush_colour;
  device_state.current_material = &m;
  device_state.vertex_count = 3;

  end_frame();

  EXPECT_TRUE(dx.calls().empty());
  EXPECT_EQ(device_state.vertex_count, 3);
}

TEST_F(frame_test, EndFrameDrawsThePendingBatchThenEndsTheSceneOnce) {
  material m;
  m.flags = MAT_RGB;
  select_batchers(&m);
  End_ExclusiveTransparency();
  const screen_vertex v{};
  use_material (&m)(&v, &v, &v);
  // Drops the opening and batching calls so only what end_frame issues is compared.
  dx.clear();

  end_frame();
  end_frame();

  EXPECT_EQ(dx.calls(),
            (calls{"SetTextureStageState(0, COLORARG1, DIFFUSE)",
                   "SetTextureStageState(0, COLOROP, SELECTARG1)", "SetTexture(0, null)",
                   "DrawPrimitive(TRIANGLELIST, 0x1C4, vertex_buffer, 3, 0)", "EndScene"}));
  EXPECT_EQ(device_state.scene_closed, 1);
  EXPECT_EQ(device_state.current_material, &m);  // forgotten only by the next opening
  EXPECT_EQ(device_state.vertex_count, 0);
}

TEST_F(frame_test, ClearFillsTargetBlackAndDepthFar) {
  clear_frame();
  EXPECT_EQ(dx.calls(), (calls{"Clear(0, null, 0x3, 0x00000000, 1, 0)"}));
}

TEST_F(frame_test, DepthRangeRebuildsProjectionOnlyWhenItChanges) {
  set_depth_range(1.0f, 1000.0f);  // the range set at creation
  EXPECT_TRUE(dx.calls().empty());

  // With near 2 and far 1000, _33 is far/(far-near) = 1000/998 and _43 is -near times that; the
  // repeated range sets nothing.
  set_depth_range(2.0f, 1000.0f);
  set_depth_range(2.0f, 1000.0f);
  ASSERT_EQ(dx.calls(), (calls{"SetTransform(PROJECTION)"}));
  EXPECT_FLOAT_EQ(dx.device.projection._33, 1000.0f / 998.0f);
  EXPECT_FLOAT_EQ(dx.device.projection._43, -1000.0f / 998.0f * 2.0f);
  EXPECT_FLOAT_EQ(device_state.projection._33, dx.device.projection._33);

  set_depth_range(2.0f, 500.0f);
  // A new far plane alone is a change: _33 becomes 500/498.
  EXPECT_EQ(dx.device.projection_sets, 2);
  EXPECT_FLOAT_EQ(dx.device.projection._33, 500.0f / 498.0f);
  EXPECT_EQ(device_state.depth_near, 2.0f);
  EXPECT_EQ(device_state.depth_far, 500.0f);
}

TEST_F(frame_test, DepthRangeIgnoresDeviceFailures) {
  dx.log.fail["SetTransform"] = DDERR_GENERIC;
  // A failing SetTransform is not fatal, so the message is empty.
  EXPECT_EQ(fatal_message([] { set_depth_range(5.0f, 50.0f); }), "");
}

TEST_F(frame_test, FailuresEndTheProgramWithTheirLabels) {
  struct row {
    const char* failing_call;
    HRESULT code;
    std::function<void()> action;
    const char* message;
  };
  const auto open_then_end = [] {
    End_ExclusiveTransparency();
    end_frame();
  };
  const row rows[] = {
      {"BeginScene", DDERR_SURFACELOST, End_ExclusiveTransparency,
       "ZF-DX Error: BeginScene - DDERR_SURFACELOST"},
      {"SetRenderState(ALPHABLENDENABLE, FALSE)", DDERR_GENERIC, End_ExclusiveTransparency,
       "ZF-DX Error: End_ExclusiveTransparency: alphablend - DDERR_GENERIC"},
      {"SetRenderState(ZWRITEENABLE, TRUE)", DDERR_INVALIDPARAMS, End_ExclusiveTransparency,
       "ZF-DX Error: End_ExclusiveTransparency: zwriteenable - DDERR_INVALIDPARAMS"},
      {"Clear", DDERR_SURFACEBUSY, clear_frame,
       "ZF-DX Error: Device::Clear Zbuffer - DDERR_SURFACEBUSY"},
      {"EndScene", D3DERR_INVALIDVERTEXFORMAT, open_then_end,
       "ZF-DX Error: Device::EndScene - ? UNKNOWN DX ERROR"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.failing_call);
    // Each row starts from a closed scene; otherwise later rows would find the scene left open and
    // End_ExclusiveTransparency would skip BeginScene.
    device_state.scene_closed = 1;
    // Clears the previous row's failure so only this row's call fails.
    dx.log.fail.clear();
    dx.log.fail[r.failing_call] = r.code;
    EXPECT_EQ(fatal_message(r.action), r.message);
  }
}
