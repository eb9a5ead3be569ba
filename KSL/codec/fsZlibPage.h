#pragma once
// Zlib page coding: each page is one complete zlib stream made and read by zlib's one-call functions.
#include <cstdint>

namespace KSL {

inline constexpr int32_t kZlibDefaultLevel = -1;

// Twice zlib's own bound for one call, so a page always fits.
uint32_t ZlibMaxEncodedSize(uint32_t length);

// `length` is in: the destination's capacity; out: the encoded length.
bool ZlibEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, int32_t level);
// `length` is in: the destination's capacity; out: the decoded length.
bool ZlibDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length);

} // namespace KSL
