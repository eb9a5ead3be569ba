#pragma once
// The LZSS page codec: a sliding window with one flag bit per token, fixed-width offset and length
// fields and no entropy coding. The parameter byte's high nibble chooses the window (0xA: 1024,
// 0xB: 2048, 0xC: 4096 bytes) and its low nibble the length field (1 ... 5 bits).
#include <cstdint>

namespace KSL {

inline constexpr uint32_t kLZSSDefaultParameter = 0xC4;

bool IsValidLZSSParameter(uint32_t parameter);

// Capacity that always holds the encoding of `length` bytes (9 bits per byte at worst).
uint32_t LZSSMaxEncodedSize(uint32_t length);

// `length` is in: the destination's capacity; out: the encoded length. Keeps all its state in its own
// allocations, so any number of encodings may run at once.
bool LZSSEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t parameter);

// `length` is in: the destination's capacity; out: the decoded length. Damaged input fails: nothing is
// read outside the source and nothing written outside the capacity. An offset field of 0 stands for
// bytes the stream skips; they decode as zeros.
bool LZSSDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t parameter);

} // namespace KSL
