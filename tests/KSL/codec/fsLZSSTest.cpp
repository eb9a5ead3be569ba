/*
 * Tests the LZSS codec against streams assembled token by token: a set bit and a byte for a
 * literal, or a clear bit, an offset and a length for a match. The same streams check the
 * encoder's exact choice of tokens and the decoder's result. There is no end code, so a stream
 * ends where its bytes do, and both sides must be given the same parameter, since it sets the
 * field widths.
 */
#include "BitPacker.h"

#include "KSL/codec/fsLZSS.h"

#include "support/SampleData.h"

#include <gtest/gtest.h>

#include <string>

using namespace KSL;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& plain, uint32_t parameter = kLZSSDefaultParameter)
{
    std::vector<uint8_t> out(LZSSMaxEncodedSize(uint32_t(plain.size())));
    uint32_t length = uint32_t(out.size());
    EXPECT_TRUE(LZSSEncode(plain.data(), uint32_t(plain.size()), out.data(), length, parameter));
    out.resize(length);
    return out;
}

bool Decode(const std::vector<uint8_t>& encoded, std::vector<uint8_t>& plain, uint32_t capacity,
            uint32_t parameter = kLZSSDefaultParameter)
{
    // The filling is not zero, so any zeros found in the result were written by the decoder.
    plain.assign(capacity, 0xCC);
    uint32_t length = capacity;
    if (!LZSSDecode(encoded.data(), uint32_t(encoded.size()), plain.data(), length, parameter))
        return false;
    plain.resize(length);
    return true;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Tokens of the default parameter: 12-bit offset field, 4-bit length field.
void Literal(BitPacker& bits, uint8_t byte)
{
    bits.Put(1, 1).Put(byte, 8);
}
// The fields hold 4096 - distance and length - 2, so lengths run from 2 to 17. Distance 2 with
// length 6 gives 4094 and 4. Distance 4096 would give an offset field of 0, which skips bytes
// instead of copying.
void Match(BitPacker& bits, uint32_t distance, uint32_t length)
{
    bits.Put(0, 1).Put(4096 - distance, 12).Put(length - 2, 4);
}

} // namespace

TEST(LZSS, KnownStreams)
{
    BitPacker fortyEqual;
    // One literal and copies of 17, 17 and 5 bytes make the 40.
    Literal(fortyEqual, 'x');
    Match(fortyEqual, 1, 17);
    Match(fortyEqual, 1, 17);
    Match(fortyEqual, 1, 5);
    const struct {
        std::vector<uint8_t> plain, encoded;
    } cases[] = {
        {Bytes("abc"), {0xb0, 0xd8, 0xac, 0x60}},
        {Bytes("abababab"), {0xb0, 0xd8, 0x9f, 0xfc, 0x80}},
        {std::vector<uint8_t>(40, 'x'), fortyEqual.Bytes()},
    };
    // In the second case a, b and a match of six bytes take 9 + 9 + 17 = 35 bits, so the fifth
    // byte ends in five zero bits.
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.plain), c.encoded);
        std::vector<uint8_t> plain;
        ASSERT_TRUE(Decode(c.encoded, plain, 100));
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(LZSS, AFullMatchReplacesTheOlderPositionSoTheNearestCopyIsUsed)
{
    // A full-length copy of the first 17 bytes replaces them in the tree, so the third copy refers to
    // the second (distance 21), not to the first (distance 40).
    const std::string a = "0123456789abcdefg";
    const std::vector<uint8_t> plain = Bytes(a + "XY" + a + "QRST" + a);
    BitPacker expected;
    for (char c : a + "XY")
        Literal(expected, uint8_t(c));
    // The copies start at 0, 19 and 40, so the third could use distance 40 or 21; both would
    // decode, but only 21 is what the encoder's tree yields.
    Match(expected, 19, 17);
    for (char c : std::string("QRST"))
        Literal(expected, uint8_t(c));
    Match(expected, 21, 17);
    EXPECT_EQ(Encode(plain), expected.Bytes());
}

TEST(LZSS, EveryParameterRoundTripsAndOthersAreRefused)
{
    const std::vector<uint8_t> plain = testsupport::SampleText(20000, 3);
    for (uint32_t window : {0xA0u, 0xB0u, 0xC0u}) {
        for (uint32_t bits = 1; bits <= 5; ++bits) {
            const uint32_t parameter = window | bits;
            std::vector<uint8_t> decoded;
            ASSERT_TRUE(Decode(Encode(plain, parameter), decoded, 20000, parameter)) << std::hex << parameter;
            EXPECT_EQ(decoded, plain) << std::hex << parameter;
        }
    }
    const std::vector<uint8_t> abc = {0xb0, 0xd8, 0xac, 0x60};
    std::vector<uint8_t> decoded;
    // The upper digit sets the offset bits and the lower one the length bits. Refused are 6 and 0
    // length bits, 13 and 9 offset bits, and a value wider than a byte.
    for (uint32_t parameter : {0xC6u, 0xD4u, 0xC0u, 0x94u, 0x1C4u}) {
        EXPECT_FALSE(Decode(abc, decoded, 100, parameter)) << std::hex << parameter;
        uint8_t out[16];
        uint32_t length = sizeof(out);
        EXPECT_FALSE(LZSSEncode("abc", 3, out, length, parameter)) << std::hex << parameter;
    }
    // An empty stream decodes to nothing even with a parameter that was refused above.
    EXPECT_TRUE(Decode({}, decoded, 100, 0xC6));
    EXPECT_TRUE(decoded.empty());
}

TEST(LZSS, DamagedStreamsAreRefused)
{
    const auto build = [](auto fill) {
        BitPacker bits;
        fill(bits);
        return bits.Bytes();
    };
    // A literal follows each bad match, so the refusal cannot be put down to the match standing at
    // the end of the stream.
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t capacity;
    } cases[] = {
        {"match before any output", build([](BitPacker& b) {
             Match(b, 1, 4);
             Literal(b, 'a');
         }),
         100},
        {"match reaching before the start", build([](BitPacker& b) {
             Literal(b, 'a');
             Match(b, 2, 4);
             Literal(b, 'a');
         }),
         100},
        {"literal beyond the capacity", build([](BitPacker& b) {
             Literal(b, 'a');
             Literal(b, 'b');
             Literal(b, 'c');
         }),
         2},
        {"match beyond the capacity", build([](BitPacker& b) {
             Literal(b, 'a');
             Match(b, 1, 17);
             Literal(b, 'b');
         }),
         10},
        {"token cut by the end of the stream",
         [&] {
             auto bytes = build([](BitPacker& b) {
                 Literal(b, 'a');
                 Match(b, 1, 4);
             });
             // The two tokens take 9 + 17 = 26 bits; without the fourth byte 24 remain and the
             // match is two bits short.
             bytes.pop_back();
             return bytes;
         }(),
         100},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> plain;
        EXPECT_FALSE(Decode(c.stream, plain, c.capacity)) << c.what;
    }
}

TEST(LZSS, AnOffsetFieldOfZeroSkipsBytesThatDecodeAsZeros)
{
    BitPacker bits;
    Literal(bits, 'a');
    bits.Put(0, 1).Put(0, 12).Put(1, 4); // three skipped bytes
    Literal(bits, 'b');
    std::vector<uint8_t> plain;
    ASSERT_TRUE(Decode(bits.Bytes(), plain, 100));
    EXPECT_EQ(plain, (std::vector<uint8_t>{'a', 0, 0, 0, 'b'}));
}
