#pragma once
// Image files of the engine's file system decoded to 32-bit ARGB pixels, rows top down: what the
// cursors and the frame images read pixel by pixel.
#include <cstdint>
#include <vector>

namespace KR {

// False when the file cannot be read or decoded.
bool LoadArgbImage(const char* file, std::vector<uint32_t>& pixels, int& width, int& height);

} // namespace KR
