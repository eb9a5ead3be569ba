#pragma once
#include <string>

namespace KSL {
namespace Debug {

constexpr char kConfigFile[] = "config.ini";

// Applies "config.ini": the crash, minidump and map-file paths of section "Debug" and the category
// switches of section "Debug Categories". A missing file changes nothing. Once, during boot.
void LoadConfig();

} // namespace Debug

// The operating-system path of an existing engine path, for console and assert texts; other texts,
// and texts beginning with ':', come back unchanged.
std::string ResolveDisplayPath(const char* text);

} // namespace KSL
