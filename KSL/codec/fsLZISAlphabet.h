#pragma once
// The symbol alphabets shared by the LZIS encoder and decoder.
#include <algorithm>
#include <cstdint>

namespace KSL::LZIS {

inline constexpr uint32_t kLiteralSymbols = 286; // 256 bytes, 29 match lengths, the end of the page
inline constexpr uint32_t kDistanceSymbols = 60;
inline constexpr uint32_t kFirstLengthSymbol = 256;
inline constexpr uint32_t kEndSymbol = 285;
inline constexpr uint32_t kLongestCode = 31;
inline constexpr uint32_t kMinMatch = 3, kMaxMatch = 258, kWindow = 32768;

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance code c covers [kDistanceBase[c], kDistanceBase[c] + 2^kDistanceExtra[c]); its symbols are
// 2c and 2c + 1, the low bit of the offset inside the range, so one extra bit fewer follows.
inline constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline uint32_t RestBits(uint32_t distanceCode)
{
    return kDistanceExtra[distanceCode] > 0 ? kDistanceExtra[distanceCode] - 1u : 0u;
}

// Symbol of a match length (3 ... 258) and the value of its extra bits.
inline uint32_t LengthSymbol(uint32_t length)
{
    if (length == kMaxMatch)
        return kFirstLengthSymbol + 28;
    return kFirstLengthSymbol + uint32_t(std::upper_bound(kLengthBase, kLengthBase + 28, length) - kLengthBase) - 1;
}
inline uint32_t LengthExtraValue(uint32_t length)
{
    return length - kLengthBase[LengthSymbol(length) - kFirstLengthSymbol];
}

// Symbol of a distance (1 ... 32768) and the value of the extra bits that follow it.
inline uint32_t DistanceCode(uint32_t distance)
{
    return uint32_t(std::upper_bound(kDistanceBase, kDistanceBase + 30, distance) - kDistanceBase) - 1;
}
inline uint32_t DistanceSymbol(uint32_t distance)
{
    const uint32_t code = DistanceCode(distance);
    return 2 * code + ((distance - kDistanceBase[code]) & 1);
}
inline uint32_t DistanceRestValue(uint32_t distance)
{
    return (distance - kDistanceBase[DistanceCode(distance)]) >> 1;
}

// Assigns canonical codes (shorter codes first, then symbol order) to `count` symbols of the given
// lengths. Fails when the lengths overfill the code space or leave a code value after the longest
// length that is neither 0 nor a power of two.
inline bool AssignCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes)
{
    uint32_t perLength[kLongestCode + 1] = {};
    uint32_t longest = 0;
    for (uint32_t s = 0; s < count; ++s) {
        ++perLength[lengths[s]];
        if (lengths[s] > longest)
            longest = lengths[s];
    }
    uint32_t next[kLongestCode + 1] = {};
    uint64_t code = 0;
    for (uint32_t len = 1; len <= longest; ++len) {
        code <<= 1;
        next[len] = uint32_t(code);
        code += perLength[len];
        if (code > (uint64_t(1) << len))
            return false;
    }
    if (code != 0 && (code & (code - 1)) != 0)
        return false;
    for (uint32_t s = 0; s < count; ++s)
        codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
    return true;
}

} // namespace KSL::LZIS
