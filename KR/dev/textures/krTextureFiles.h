#pragma once
// Texture-related files read through the engine's file system, whole or their first bytes.
#include <cstdint>
#include <vector>

namespace KR {

// Reads the file whole (read, shared read). On failure returns the error kind, reports it with
// the system library's error line and leaves `bytes` empty.
const char* ReadWholeTextureFile(const char* path, std::vector<uint8_t>& bytes);
// Reads at most `limit` bytes from the start of the file, as ReadWholeTextureFile reads it whole;
// `whole` tells whether they are the whole file.
const char* ReadTextureFileStart(const char* path, uint32_t limit, std::vector<uint8_t>& bytes, bool& whole);

} // namespace KR
