#include "KSL/codec/fsZlibPage.h"

#include <zlib.h>

namespace KSL {

uint32_t ZlibMaxEncodedSize(uint32_t length)
{
    return 2 * (length + (length >> 14) + (length >> 12)) + 22;
}

bool ZlibEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, int32_t level)
{
    uLongf written = length;
    if (compress2(static_cast<Bytef*>(destination), &written, static_cast<const Bytef*>(source), sourceLength,
                  level) != Z_OK)
        return false;
    length = uint32_t(written);
    return true;
}

bool ZlibDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    uLongf written = length;
    if (uncompress(static_cast<Bytef*>(destination), &written, static_cast<const Bytef*>(source), sourceLength) !=
        Z_OK)
        return false;
    length = uint32_t(written);
    return true;
}

} // namespace KSL
