#pragma once
// Whole texture-related files read through the engine's file system.
#include <cstdint>
#include <vector>

namespace KR {

// Reads the file whole (read, shared read). On failure returns the error kind, reports it with
// the system library's error line and leaves `bytes` empty.
const char* ReadWholeTextureFile(const char* path, std::vector<uint8_t>& bytes);

} // namespace KR
