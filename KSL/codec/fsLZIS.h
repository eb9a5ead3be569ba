#pragma once
// The LZIS page codec: LZ77 over a 32 KiB window with hash chains and lazy matching, whose literals,
// match lengths and distances are written with canonical Huffman codes built for each page.
#include <cstdint>

namespace KSL {

// Encoder effort of the stored method numbers 1 ... 3.
struct LZISEffort {
    uint32_t chainBits;  // 2^chainBits candidates per hash bucket
    uint32_t niceLength; // a match this long ends the search
    uint32_t lazyLimit;  // matches up to this long are checked against the next position
};

inline constexpr uint32_t kLZISDefaultMethod = 2;

bool IsValidLZISMethod(uint32_t method);
// The effort of a valid method.
LZISEffort LZISEffortOf(uint32_t method);

// Capacity that always holds the encoding of `length` bytes, code tables included.
uint32_t LZISMaxEncodedSize(uint32_t length);

// `length` is in: the destination's capacity; out: the encoded length.
bool LZISEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t chainBits,
                uint32_t niceLength, uint32_t lazyLimit);

// `length` is in: the destination's capacity; out: the decoded length. Damaged input fails: nothing is
// read outside the source and nothing written outside the capacity.
bool LZISDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length);

} // namespace KSL
