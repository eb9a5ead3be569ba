#pragma once
#include <cstdint>

namespace KSL {

// 32-bit two's-complement arithmetic that wraps on overflow, for the values whose rules say so
// (coordinates, hashes, generators, the lockstep integers). It is computed in unsigned arithmetic,
// so it is defined without -fwrapv and every other signed overflow stays visible to the sanitizer.
constexpr int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Truncating division; INT32_MIN / -1 wraps to INT32_MIN.
constexpr int32_t WrapDiv(int32_t a, int32_t k) { return k == -1 ? WrapNeg(a) : a / k; }

} // namespace KSL
