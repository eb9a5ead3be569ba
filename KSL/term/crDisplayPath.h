#pragma once
#include <string>

namespace KSL {

// The operating-system path of an existing engine path, for console and assert texts; other texts,
// and texts beginning with ':', come back unchanged.
std::string ResolveDisplayPath(const char* text);

} // namespace KSL
