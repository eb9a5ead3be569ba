#pragma once
#include <cstdint>
#include <string>

namespace KSL {

// The attribute bits of a file or folder of the disk: a folder, read-only when its owner may not
// write it, hidden when its name begins with '.'. False (errno set) when it cannot be read.
bool NativeAttributes(const std::string& nativePath, uint32_t& attributes);

} // namespace KSL
