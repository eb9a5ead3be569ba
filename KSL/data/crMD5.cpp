/*
 * Computes an MD5 digest over data that may arrive in pieces of various sizes. Init sets the
 * starting state, Update gathers input into 64-byte blocks and runs Transform on each full one,
 * and Final pads the message, then fills the binary and hexadecimal digests. The bit count does
 * double duty: it gives the message length for the padding and the fill level of the buffer. Final
 * leaves the state as it ended, so Init must come before another message.
 */
#include "KSL/data/crMD5.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace KSL {

namespace {

const uint8_t kPadding[64] = {0x80};

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t RotateLeft(uint32_t value, int bits)
{
    // Valid for 1 to 31 bits, since shifting a 32-bit value by 32 is undefined; the shifts used
    // here run from 4 to 23.
    return (value << bits) | (value >> (32 - bits));
}

uint32_t ReadLE32(const uint8_t* bytes)
{
    // The bytes widen to signed int, so the top one is cast first to keep its high bit out of the
    // sign.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
}

void WriteLE32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

void MD5Hash::Init()
{
    m_bitCount[0] = m_bitCount[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    memset(m_buffer, 0, sizeof(m_buffer));
    memset(m_digest, 0, sizeof(m_digest));
    m_hex[0] = 0;
}

void MD5Hash::Transform(const uint8_t block[64])
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = ReadLE32(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t mixed;
        int index;
        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            index = step;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            index = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            index = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            index = (7 * step) % 16;
            break;
        }
        const uint32_t rotated = RotateLeft(a + mixed + kSines[step] + words[index], kShifts[round][step % 4]);
        // The four registers change roles at each step: only b gets a newly computed value, the
        // others shift along by one.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5Hash::Update(const void* data, uint32_t length)
{
    const auto* input = static_cast<const uint8_t*>(data);
    uint32_t used = (m_bitCount[0] >> 3) & 63;
    const uint32_t bits = length << 3;
    m_bitCount[0] += bits;
    // A sum smaller than what was added means the low word wrapped, so one is carried.
    if (m_bitCount[0] < bits)
        ++m_bitCount[1];
    // Adds the three top bits that the shift by 3 lost: a length of 0x20000000 gives 0 low bits
    // and 1 here.
    m_bitCount[1] += length >> 29;

    uint32_t taken = 0;
    if (used + length >= 64) {
        // Tops up the buffered block first, then hashes whole blocks straight from the input. With
        // 60 bytes buffered and 100 new ones, 4 complete the block, 64 are hashed directly and 32
        // stay buffered.
        taken = 64 - used;
        memcpy(m_buffer + used, input, taken);
        Transform(m_buffer);
        for (; taken + 64 <= length; taken += 64)
            Transform(input + taken);
        used = 0;
    }
    memcpy(m_buffer + used, input + taken, length - taken);
}

void MD5Hash::Final()
{
    uint8_t lengthBytes[8];
    // The length is saved before padding, because the Update calls below also advance the bit
    // count.
    WriteLE32(lengthBytes, m_bitCount[0]);
    WriteLE32(lengthBytes + 4, m_bitCount[1]);
    const uint32_t used = (m_bitCount[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, so the 8 length bytes complete the last block. With 55 bytes
    // used 1 is added; with 56 used the length no longer fits and 64 are added.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        WriteLE32(m_digest + 4 * i, m_state[i]);
    for (int i = 0; i < 16; ++i)
        snprintf(m_hex + 2 * i, 3, "%02x", m_digest[i]);
}

IHash* CreateMD5Hash()
{
    return new (std::nothrow) MD5Hash();
}

} // namespace KSL
