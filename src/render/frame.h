// The bracket around one effect's drawing on the device. Each drawing effect
// opens the scene with End_ExclusiveTransparency, submits through the
// batchers (render/batch.h) and closes with end_frame; a frame holds one
// such bracket per drawing effect and is presented once by update_screen.
#pragma once

// Opens the device scene unless it is open: forgets the current material,
// empties the batch, alpha blending off, depth writes on.
void End_ExclusiveTransparency();
// Clears the render target to black and the depth buffer to 1.0.
void clear_frame();
// Draws the pending batch and closes the scene, if one is open.
void end_frame();
// Gives the device a new projection when the depth range changed.
void set_depth_range(float near_z, float far_z);
