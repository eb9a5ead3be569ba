/*
 * Expands a stream of flagged tokens into literals and copies of output already written.
 * LZSSDecode checks the parameter and picks the DecodeTokens instance built for its window and
 * length widths, which then does the work in one loop. Each token is checked against the input's
 * end and the output's capacity before it writes anything, so the loop can give up at any token;
 * `length` then still holds the capacity.
 */
#include "KSL/codec/fsBitIO.h"
#include "KSL/codec/fsLZSS.h"

#include <cstring>

namespace KSL {

bool IsValidLZSSParameter(uint32_t parameter)
{
    const uint32_t window = (parameter >> 4) & 0xF, lengthBits = parameter & 0xF;
    return (parameter & ~0xFFu) == 0 && window >= 0xA && window <= 0xC && lengthBits >= 1 && lengthBits <= 5;
}

uint32_t LZSSMaxEncodedSize(uint32_t length)
{
    return (9 * length) / 8 + 2;
}

namespace {

// One routine per parameter, with the field widths built in.
template <unsigned OffsetBits, unsigned LengthBits>
bool DecodeTokens(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t& length)
{
    constexpr uint32_t kWindow = 1u << OffsetBits;
    constexpr unsigned kMatchBits = 1 + OffsetBits + LengthBits;
    const uint32_t capacity = length;
    const uint64_t endBit = uint64_t(inLength) * 8;
    // Tokens are read while the next unread bit lies before the last byte: the last token always ends
    // in the last byte, and the padding bits after it are never read.
    const uint64_t lastByteBit = endBit - 8;
    uint64_t bitPos = 0;
    uint32_t produced = 0;
    // Two literals take 18 bits in 3 bytes: after the first, bit 9 lies before bit 16 and the loop
    // goes on; after the second, bit 18 does not, and the 6 padding bits stay unread.
    while (bitPos < lastByteBit) {
        const uint64_t bits = BitIO::Peek64(in, inLength, bitPos);
        if (bits >> 63) {
            bitPos += 9;
            if (bitPos > endBit || produced == capacity)
                return false;
            out[produced++] = uint8_t(bits >> 55);
            continue;
        }
        bitPos += kMatchBits;
        if (bitPos > endBit)
            return false;
        const uint32_t field = uint32_t(bits >> (63 - OffsetBits)) & (kWindow - 1);
        // The stored count is 2 less than the real one, so 4 length bits give 2 to 17 bytes.
        const uint32_t count = (uint32_t(bits >> (63 - OffsetBits - LengthBits)) & ((1u << LengthBits) - 1)) + 2;
        if (count > capacity - produced)
            return false;
        uint8_t* to = out + produced;
        if (field == 0) {
            std::memset(to, 0, count);
        } else {
            // With a window of 1024, a field of 1020 means 4 bytes back.
            const uint32_t distance = kWindow - field;
            if (distance > produced)
                return false;
            const uint8_t* from = to - distance;
            if (distance >= count) {
                std::memcpy(to, from, count);
            } else {
                // Source and target overlap here, so the bytes must be copied one by one, upwards:
                // distance 1 with count 5 repeats the last byte five times, which memcpy does not
                // promise.
                for (uint32_t i = 0; i < count; ++i)
                    to[i] = from[i];
            }
        }
        produced += count;
    }
    length = produced;
    return true;
}

using Decoder = bool (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t&);

template <unsigned OffsetBits>
constexpr Decoder DecoderFor(unsigned lengthBits)
{
    switch (lengthBits) {
    case 1: return DecodeTokens<OffsetBits, 1>;
    case 2: return DecodeTokens<OffsetBits, 2>;
    case 3: return DecodeTokens<OffsetBits, 3>;
    case 4: return DecodeTokens<OffsetBits, 4>;
    default: return DecodeTokens<OffsetBits, 5>;
    }
}

} // namespace

bool LZSSDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t parameter)
{
    if (sourceLength == 0) {
        length = 0;
        return true;
    }
    if (!IsValidLZSSParameter(parameter) || !source || (!destination && length > 0))
        return false;
    const unsigned lengthBits = parameter & 0xF;
    Decoder decode = nullptr;
    switch (parameter >> 4) {
    case 0xA: decode = DecoderFor<10>(lengthBits); break;
    case 0xB: decode = DecoderFor<11>(lengthBits); break;
    default: decode = DecoderFor<12>(lengthBits); break;
    }
    return decode(static_cast<const uint8_t*>(source), sourceLength, static_cast<uint8_t*>(destination), length);
}

} // namespace KSL
