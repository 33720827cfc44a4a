// What the GL file set shares among its files; private to platform/dx.
#pragma once

#include <string>

#include "platform/dx/gl_renderer.h"

// Makes the process's context current on this thread (after SDL's renderer or
// anyone else made theirs current). Only after gl_open_context succeeded.
void gl_make_current();
// Checks the fresh context (version, what we need of it) and sets the state
// every renderer relies on; names the renderer. False with the reason.
bool gl_prepare_context(std::string& renderer, std::string& why);
