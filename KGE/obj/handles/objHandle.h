#pragma once
// Game objects are referred to by handles wherever a reference must survive the object: a table
// index in bits 31..8 (signed) and the slot's generation byte in bits 7..0.
#include <cstdint>

namespace KSL {
class IPersistStream;
}

namespace KGE {

using Handle = int32_t;

constexpr int HandleIndex(Handle handle)
{
    return handle >> 8;
}

constexpr uint8_t HandleGeneration(Handle handle)
{
    return static_cast<uint8_t>(handle & 0xFF);
}

// The one persistence routine of a stored handle. Writing: a handle that no longer names a live
// slot (index out of range, generation byte changed) is cleared to 0 in place and written as 0.
// Reading: the slot's generation byte is set from the handle, so that the object that owns the
// slot resolves again once it is read; an index outside the table changes nothing.
const char* PersistHandle(Handle& handle, KSL::IPersistStream* stream);

} // namespace KGE
