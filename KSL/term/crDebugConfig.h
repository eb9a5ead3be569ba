#pragma once

namespace KSL {
namespace Debug {

constexpr char kConfigFile[] = "config.ini";

// Applies "config.ini": the crash, minidump and map-file paths of section "Debug" and the category
// switches of section "Debug Categories". A missing file changes nothing. Once, during boot.
void LoadConfig();

} // namespace Debug
} // namespace KSL
