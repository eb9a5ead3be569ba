#pragma once
// One line of the crash report's memory dump: the address, up to 16 bytes as hex, then the same
// bytes as characters (below 32 as '.'). A short last line is padded so that its characters stand
// in the same column as those of full lines. Signal-safe: it only fills the text.
#include "platform/crash/crashText.h"

#include <cstddef>
#include <cstdint>

namespace KSL::Debug {

constexpr size_t kMemoryLineBytes = 16;

void FormatMemoryLine(plat::CrashText& text, uintptr_t address, const uint8_t* bytes, size_t count);

} // namespace KSL::Debug
