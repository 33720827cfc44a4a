// Render-state presets and triangle batching.
//
// Triangles arrive projected and lit (screen_vertex, render/device.h) and are
// collected for the current material in device_state.vertex_buffer (tl_vertex,
// FVF 0x1C4) or vertex_buffer2 (tl_vertex2, FVF 0x204, texture and
// environment map). The batch is drawn by one DrawPrimitive when the material
// changes, when the transparent pass begins, at end_frame, or early when the
// array is full. States are set only when a batch is drawn.
//
// select_batchers picks once per material which add and flush routines it
// uses (stored in material.add_triangle / material.flush) and may rewrite its
// transparency: ADD becomes 255 and BLEND50 127 where the preset blends by
// the diffuse alpha.
#pragma once

#include "platform/dx/ddraw.h"
#include "render/device.h"
#include "render/material.h"

// -1 for a null material, else 0.
int select_batchers(material* m);
// The sprites' choice: the texture (else the environment map) blended by its own alpha.
// Leaves transparency alone. -1 for a null material, else 0.
int select_sprite_batchers(material* m);

// Makes m current (drawing the outgoing material's batch) and returns its add routine;
// add_nothing for null.
add_triangle_fn use_material(material* m);

// Draws the current batch, then alpha blending on and depth writes off.
void begin_transparency();
// Alpha blending off, depth writes on. Does not draw.
void end_transparency();

// Add routines: append the corners a, b, c; return the new vertex count.
int add_nothing(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_texture(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_texture_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_envmap(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_envmap_lit(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);
int add_dual(const screen_vertex* a, const screen_vertex* b, const screen_vertex* c);

// Flush routines: set the preset's states, bind, draw the batch if it holds anything.
HRESULT flush_nothing();
HRESULT flush_colour();
HRESULT flush_colour_add();
HRESULT flush_colour_multiply();
HRESULT flush_dual_texture();
HRESULT flush_dual_multiply();
HRESULT flush_dual_add();

// Which of the current material's maps a single-map preset binds.
enum class map_kind { texture, envmap };

template <map_kind M>
HRESULT flush_map();
template <map_kind M>
HRESULT flush_map_blend();
template <map_kind M>
HRESULT flush_map_alpha();
template <map_kind M>
HRESULT flush_map_add();
template <map_kind M>
HRESULT flush_map_lit();
template <map_kind M>
HRESULT flush_map_lit_add();
template <map_kind M>
HRESULT flush_map_lit_blend();
template <map_kind M>
HRESULT flush_map_lit_add_blend();
template <map_kind M>
HRESULT flush_map_lit_over();
template <map_kind M>
HRESULT flush_map_lit_add_over();
