/*
 * Turns one page into one complete zlib stream and back, and gives a size bound for the encoder's
 * destination buffer.
 */
#include "KSL/codec/fsZlibPage.h"

#include <zlib.h>

namespace KSL {

uint32_t ZlibMaxEncodedSize(uint32_t length)
{
    // A page of 65536 bytes gives 2 * (65536 + 4 + 16) + 22 = 131134.
    return 2 * (length + (length >> 14) + (length >> 12)) + 22;
}

bool ZlibEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, int32_t level)
{
    uLongf written = length;
    if (compress2(static_cast<Bytef*>(destination), &written, static_cast<const Bytef*>(source), sourceLength, level) !=
        Z_OK)
        return false;
    length = uint32_t(written);
    return true;
}

bool ZlibDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    // zlib checks the stream's own Adler-32; bytes left after the stream's end are damage too.
    uLongf written = length;
    // uncompress2 changes this to the bytes it used, which shows whether input was left over.
    uLong consumed = sourceLength;
    if (uncompress2(static_cast<Bytef*>(destination), &written, static_cast<const Bytef*>(source), &consumed) != Z_OK ||
        consumed != sourceLength)
        return false;
    length = uint32_t(written);
    return true;
}

} // namespace KSL
