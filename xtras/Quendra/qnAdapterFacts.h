// What the launcher learns of the display adapter. The graphics library is asked through a context
// of its own made without any window; the kernel's device files answer first where they know.
#pragma once

#include <cstdint>
#include <string>

namespace quendra {

// Failures, as the launcher's scripts tell them apart.
constexpr int32_t kGraphicsLibraryMissing = -1;
constexpr int32_t kGraphicsEntryMissing = -2;
constexpr int32_t kGraphicsContextFailed = -3;
constexpr int32_t kAdapterFactUnknown = -4;

// Total video memory in MiB, or one of the failures above.
int32_t VideoMemoryMiB();

// "adapter##driver##product.version.subversion.build", or one of the failures above.
int32_t AdapterDescription(std::string& description);

} // namespace quendra
