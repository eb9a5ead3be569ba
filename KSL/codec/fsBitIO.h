#pragma once
// Bit packing shared by the page codecs: fields are stored most significant bit first, starting at
// bit 7 of the first byte. Reads never touch a byte outside the input; bits past its end read as 0,
// so a decoder checks its bit position against the input length instead of guarding every read.
#include <cstdint>
#include <cstring>

namespace KSL::BitIO {

// The 64 bits that start at bit `bitPos` of `data` (length `length` bytes), left-aligned.
inline uint64_t Peek64(const uint8_t* data, uint32_t length, uint64_t bitPos)
{
    const uint64_t byte = bitPos >> 3;
    uint64_t word;
    if (byte + 8 <= length) {
        std::memcpy(&word, data + byte, 8);
        word = __builtin_bswap64(word);
    } else {
        word = 0;
        for (uint64_t i = 0; i < 8 && byte + i < length; ++i)
            word |= uint64_t(data[byte + i]) << (56 - 8 * i);
    }
    // Up to 7 bits are lost to the shift, so at least 57 valid bits remain.
    return word << (bitPos & 7);
}

// Writes fields into a zero-filled buffer of fixed capacity and refuses any field that would pass it.
class Writer {
public:
    Writer(uint8_t* out, uint32_t capacity) : m_out(out), m_capacityBits(uint64_t(capacity) * 8) {}

    // `bits` is at most 32; the value's higher bits must be zero.
    bool Put(uint32_t value, unsigned bits)
    {
        if (m_bitPos + bits > m_capacityBits)
            return false;
        uint64_t pos = m_bitPos;
        m_bitPos += bits;
        while (bits > 0) {
            const unsigned free = 8 - unsigned(pos & 7);
            const unsigned take = bits < free ? bits : free;
            const uint32_t chunk = (value >> (bits - take)) & ((1u << take) - 1);
            m_out[pos >> 3] |= uint8_t(chunk << (free - take));
            pos += take;
            bits -= take;
        }
        return true;
    }

    uint64_t BitPosition() const { return m_bitPos; }
    // Bytes touched so far.
    uint32_t ByteLength() const { return uint32_t((m_bitPos + 7) >> 3); }

private:
    uint8_t* m_out;
    uint64_t m_capacityBits;
    uint64_t m_bitPos = 0;
};

} // namespace KSL::BitIO
