/*
 * Put appends the low bits of a value to a growing byte vector, and Get takes them out again in
 * the same order.
 */
#pragma once
// Builds and reads hand-made bit streams (most significant bit first) for the codec tests.
#include <cstddef>
#include <cstdint>
#include <vector>

class BitPacker {
public:
    // Bits of value above the given width are ignored. Put(5, 3) on an empty packer yields the
    // byte 0xA0.
    BitPacker& Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
            ++m_bits;
        }
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    // Reading past the end throws, through at().
    uint32_t Get(unsigned bits)
    {
        uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i, ++m_bit)
            value = value << 1 | ((m_bytes.at(m_bit / 8) >> (7 - m_bit % 8)) & 1);
        return value;
    }

private:
    // A reference: the vector must outlive the reader.
    const std::vector<uint8_t>& m_bytes;
    size_t m_bit = 0;
};
