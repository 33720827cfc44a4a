// Frame capture: every presented frame written as a PNG file.
#pragma once

#include <string>

// From now on presented frame n (counting from 0) is written as
// <dir>/frame_<n>.png, n zero-padded to `digits` digits. The directory is
// created when missing; false, and nothing captured, when that fails. A frame
// is written as <name>.part and renamed when whole; one that cannot be written
// is removed and fatal, naming the file and the cause.
bool capture_frames(const std::string& dir, int digits);
