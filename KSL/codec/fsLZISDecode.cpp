#include "KSL/codec/fsBitIO.h"
#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsLZISAlphabet.h"

#include <cstring>

namespace KSL {

using namespace LZIS;

namespace {

// Decodes the symbols of one alphabet. Codes up to kFastBits long are found with one look-up of the
// next kFastBits bits; longer ones (lengths reach 31) walk the canonical code length by length.
class SymbolTable {
public:
    static constexpr uint32_t kFastBits = 12;

    bool Build(const uint8_t* lengths, uint32_t count)
    {
        uint32_t codes[kLiteralSymbols];
        if (!AssignCodes(lengths, count, codes))
            return false;
        std::memset(m_fast, 0, sizeof(m_fast));
        std::memset(m_perLength, 0, sizeof(m_perLength));
        m_longest = 0;
        for (uint32_t s = 0; s < count; ++s) {
            const uint32_t len = lengths[s];
            if (len == 0)
                continue;
            ++m_perLength[len];
            if (len > m_longest)
                m_longest = len;
            if (len <= kFastBits) {
                const uint32_t first = codes[s] << (kFastBits - len), span = 1u << (kFastBits - len);
                const uint16_t entry = uint16_t(s | (len << 9));
                for (uint32_t i = 0; i < span; ++i)
                    m_fast[first + i] = entry;
            }
        }
        // Symbols ordered by code: by length, then by symbol.
        uint32_t start[kLongestCode + 2] = {};
        for (uint32_t len = 1; len <= kLongestCode; ++len)
            start[len + 1] = start[len] + m_perLength[len];
        for (uint32_t s = 0; s < count; ++s)
            if (lengths[s])
                m_byCode[start[lengths[s]]++] = uint16_t(s);
        return true;
    }

    // The fast-table entry of the next bits (symbol | length << 9), 0 when the code is longer.
    uint32_t FastEntry(uint64_t bits) const { return m_fast[bits >> (64 - kFastBits)]; }

    // `bits` holds the next stream bits, left-aligned. Returns the symbol and its length in `length`,
    // or -1 when the bits start no code of the table.
    int32_t Decode(uint64_t bits, uint32_t& length) const
    {
        const uint16_t entry = m_fast[bits >> (64 - kFastBits)];
        if (entry) {
            length = entry >> 9;
            return entry & 0x1FF;
        }
        uint64_t code = 0, first = 0;
        uint32_t index = 0;
        for (uint32_t len = 1; len <= m_longest; ++len) {
            code |= (bits >> (64 - len)) & 1;
            const uint32_t count = m_perLength[len];
            if (code >= first && code - first < count) {
                length = len;
                return m_byCode[index + uint32_t(code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    uint16_t m_fast[1u << kFastBits];
    uint16_t m_perLength[kLongestCode + 1];
    uint16_t m_byCode[kLiteralSymbols];
    uint32_t m_longest = 0;
};

// Reads one stored table of code lengths: a 2-bit width selector, then `count` fields of 2 + selector bits.
bool ReadLengths(const uint8_t* in, uint32_t inLength, uint64_t& bitPos, uint8_t* lengths, uint32_t count)
{
    const uint32_t width = uint32_t(BitIO::Peek64(in, inLength, bitPos) >> 62) + 2;
    bitPos += 2;
    for (uint32_t s = 0; s < count; ++s) {
        lengths[s] = uint8_t(BitIO::Peek64(in, inLength, bitPos) >> (64 - width));
        bitPos += width;
    }
    return bitPos <= uint64_t(inLength) * 8;
}

// Copies a match forwards, so that an overlapping match repeats its bytes. `room` is the space left
// in the output from `to`; whole 8-byte steps may write past the match but never past the room.
void CopyMatch(uint8_t* to, uint32_t distance, uint32_t count, uint32_t room)
{
    const uint8_t* from = to - distance;
    if (distance >= 8 && ((count + 7) & ~7u) <= room) {
        for (uint32_t i = 0; i < count; i += 8)
            std::memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(to, *from, count);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

} // namespace

bool LZISDecode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    if (sourceLength == 0) {
        length = 0;
        return true;
    }
    if (!source || (!destination && length > 0) || sourceLength <= 5)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint32_t capacity = length;
    const uint64_t endBit = uint64_t(sourceLength) * 8;

    uint8_t literalLengths[kLiteralSymbols], distanceLengths[kDistanceSymbols];
    uint64_t bitPos = 0;
    if (!ReadLengths(in, sourceLength, bitPos, literalLengths, kLiteralSymbols) ||
        !ReadLengths(in, sourceLength, bitPos, distanceLengths, kDistanceSymbols))
        return false;
    SymbolTable literals, distances;
    if (!literals.Build(literalLengths, kLiteralSymbols) || !distances.Build(distanceLengths, kDistanceSymbols))
        return false;

    uint32_t produced = 0;
    for (;;) {
        uint64_t bits = BitIO::Peek64(in, sourceLength, bitPos);
        // Runs of literals with short codes are taken from one load of the stream.
        uint32_t used = 0;
        for (;;) {
            const uint32_t entry = literals.FastEntry(bits << used);
            if (entry == 0 || (entry & 0x1FF) >= kFirstLengthSymbol || used + SymbolTable::kFastBits > 57)
                break;
            if (produced == capacity)
                return false;
            out[produced++] = uint8_t(entry);
            used += entry >> 9;
        }
        if (used > 0) {
            bitPos += used;
            if (bitPos > endBit)
                return false;
            // The next symbol and its extra bits need up to 36 of the 57 bits a load gives.
            if (used > 57 - 36)
                continue;
            bits <<= used;
        }
        uint32_t codeLength = 0;
        const int32_t symbol = literals.Decode(bits, codeLength);
        bitPos += codeLength;
        if (symbol < 0 || bitPos > endBit)
            return false;
        if (symbol < int32_t(kFirstLengthSymbol)) {
            if (produced == capacity)
                return false;
            out[produced++] = uint8_t(symbol);
            continue;
        }
        if (symbol == int32_t(kEndSymbol)) {
            // An empty page has no stream at all, and the end code must finish in the last byte.
            if (produced == 0 || bitPos <= endBit - 8)
                return false;
            break;
        }
        const uint32_t lengthCode = uint32_t(symbol) - kFirstLengthSymbol;
        const uint32_t extra = kLengthExtra[lengthCode];
        bits <<= codeLength;
        const uint32_t count = kLengthBase[lengthCode] + (extra ? uint32_t(bits >> (64 - extra)) : 0);
        bitPos += extra;

        bits = BitIO::Peek64(in, sourceLength, bitPos);
        const int32_t distanceSymbol = distances.Decode(bits, codeLength);
        if (distanceSymbol < 0)
            return false;
        bits <<= codeLength;
        const uint32_t distanceCode = uint32_t(distanceSymbol) >> 1, rest = RestBits(distanceCode);
        const uint32_t distance = kDistanceBase[distanceCode] + (uint32_t(distanceSymbol) & 1) +
                                  (rest ? uint32_t(bits >> (64 - rest)) << 1 : 0);
        bitPos += codeLength + rest;
        if (bitPos > endBit || distance > produced || count > capacity - produced)
            return false;
        CopyMatch(out + produced, distance, count, capacity - produced);
        produced += count;
    }
    length = produced;
    return true;
}

} // namespace KSL
