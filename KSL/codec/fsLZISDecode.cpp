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

// The stream seen through a window of up to 57 bits, loaded again only when a step needs more
// than it still holds.
class BitWindow {
public:
    BitWindow(const uint8_t* in, uint32_t length, uint64_t bitPos) : m_in(in), m_length(length), m_pos(bitPos) {}

    void Need(uint32_t count)
    {
        if (m_valid < count) {
            m_bits = BitIO::Peek64(m_in, m_length, m_pos);
            m_valid = 57;
        }
    }
    // The next bits, left-aligned.
    uint64_t Bits() const { return m_bits; }
    void Skip(uint32_t count)
    {
        m_bits <<= count;
        m_valid -= count;
        m_pos += count;
    }
    uint32_t Take(uint32_t count)
    {
        const uint32_t value = count ? uint32_t(m_bits >> (64 - count)) : 0;
        Skip(count);
        return value;
    }
    uint64_t Position() const { return m_pos; }

private:
    const uint8_t* m_in;
    uint32_t m_length;
    uint64_t m_pos;
    uint64_t m_bits = 0;
    uint32_t m_valid = 0;
};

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

    BitWindow window(in, sourceLength, bitPos);
    uint32_t produced = 0;
    for (;;) {
        // A symbol and its extra bits take at most 36 bits.
        window.Need(36);
        uint32_t codeLength = 0;
        const int32_t symbol = literals.Decode(window.Bits(), codeLength);
        window.Skip(codeLength);
        if (symbol < int32_t(kFirstLengthSymbol)) {
            // Bits past the input read as zeros; such a stream cannot end where it must, so it
            // fails at its end code at the latest.
            if (symbol < 0 || produced == capacity)
                return false;
            out[produced++] = uint8_t(symbol);
            continue;
        }
        if (symbol == int32_t(kEndSymbol)) {
            // An empty page has no stream at all, and the end code must finish in the last byte.
            if (produced == 0 || window.Position() > endBit || window.Position() <= endBit - 8)
                return false;
            break;
        }
        const uint32_t lengthCode = uint32_t(symbol) - kFirstLengthSymbol;
        const uint32_t count = kLengthBase[lengthCode] + window.Take(kLengthExtra[lengthCode]);

        // A distance code and its extra bits take at most 43 bits.
        window.Need(43);
        const int32_t distanceSymbol = distances.Decode(window.Bits(), codeLength);
        if (distanceSymbol < 0)
            return false;
        window.Skip(codeLength);
        const uint32_t distanceCode = uint32_t(distanceSymbol) >> 1;
        const uint32_t distance =
            kDistanceBase[distanceCode] + (uint32_t(distanceSymbol) & 1) + (window.Take(RestBits(distanceCode)) << 1);
        if (window.Position() > endBit || distance > produced || count > capacity - produced)
            return false;
        CopyMatch(out + produced, distance, count, capacity - produced);
        produced += count;
    }
    length = produced;
    return true;
}

} // namespace KSL
