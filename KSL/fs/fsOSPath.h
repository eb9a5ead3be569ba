#pragma once
#include <string>

namespace KSL {

// The operating-system path of an engine path that exists and does not begin with ':', so that a
// development environment can open it; otherwise the path itself.
std::string ToOSPath(const char* enginePath);

} // namespace KSL
