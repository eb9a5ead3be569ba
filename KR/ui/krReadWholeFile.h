#pragma once
// Whole files of the engine's file system, as the interface reads its images, fonts and cursors.
#include <cstdint>
#include <vector>

namespace KR::UIL {

// Opens the name for reading (shared) and reads it in one piece; null or the file layer's error,
// with `data` emptied on failure.
const char* ReadWholeFile(const char* name, std::vector<uint8_t>& data);

} // namespace KR::UIL
