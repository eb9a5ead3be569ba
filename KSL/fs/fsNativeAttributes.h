#pragma once
#include <cstdint>

namespace KSL {

// The attribute bits of a file or folder of the disk, the name looked up in the folder with the
// given fstatat flags: a folder, read-only when its owner may not write it, hidden when its name
// begins with '.'. False (errno set) when it cannot be read.
bool NativeAttributes(int folder, const char* name, int flags, uint32_t& attributes);

} // namespace KSL
