#include "KSL/crash/crMemoryLine.h"

namespace KSL::Debug {

void FormatMemoryLine(plat::CrashText& text, uintptr_t address, const uint8_t* bytes, size_t count)
{
    text.Hex(address).Add(": ");
    for (size_t i = 0; i < count; ++i)
        text.Hex(bytes[i], 2).Add(' ');
    // Each byte took three characters: a missing one leaves three blanks.
    for (size_t i = count; i < kMemoryLineBytes; ++i)
        text.Add("   ");
    text.Add(' ');
    for (size_t i = 0; i < count; ++i)
        text.Add(bytes[i] < 32 ? '.' : char(bytes[i]));
    text.Add("\r\n");
}

} // namespace KSL::Debug
