/*
 * Tests the LZIS page codec in both directions: streams built bit by bit check the decoder, and
 * tables read back bit by bit check the encoder. A stream is two tables of code lengths, the first
 * for literals, match lengths and the end, the second for distances, followed by tokens up to the
 * end code. StreamBuilder writes tokens with the codes of its own tables, while TablesThen can
 * also write tables that form no valid code. Encoded pages kept as fixture files hold the encoder
 * to its exact output.
 */
#include "BitPacker.h"

#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsLZISAlphabet.h"

#include "support/SampleData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

using namespace KSL;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& plain, uint32_t method = kLZISDefaultMethod)
{
    const LZISEffort effort = LZISEffortOf(method);
    std::vector<uint8_t> out(LZISMaxEncodedSize(uint32_t(plain.size())));
    uint32_t length = uint32_t(out.size());
    // length goes in as the capacity of out and comes back as the bytes used, so the buffer starts
    // at the worst-case size and is cut afterwards.
    EXPECT_TRUE(LZISEncode(plain.data(), uint32_t(plain.size()), out.data(), length, effort.chainBits,
                           effort.niceLength, effort.lazyLimit));
    out.resize(length);
    return out;
}

bool Decode(const std::vector<uint8_t>& encoded, std::vector<uint8_t>& plain, uint32_t capacity = 32768)
{
    plain.assign(capacity, 0);
    uint32_t length = capacity;
    if (!LZISDecode(encoded.data(), uint32_t(encoded.size()), plain.data(), length))
        return false;
    plain.resize(length);
    return true;
}

// A hand-made stream: code lengths given per symbol (the others unused), then tokens.
class StreamBuilder {
public:
    StreamBuilder(const std::map<uint32_t, uint32_t>& literalLengths,
                  const std::map<uint32_t, uint32_t>& distanceLengths)
    {
        WriteTable(literalLengths, LZIS::kLiteralSymbols, m_literalCodes);
        WriteTable(distanceLengths, LZIS::kDistanceSymbols, m_distanceCodes);
    }
    StreamBuilder& Symbol(uint32_t symbol)
    {
        const auto [code, length] = m_literalCodes.at(symbol);
        m_bits.Put(code, length);
        return *this;
    }
    StreamBuilder& Match(uint32_t length, uint32_t distance)
    {
        // The order is length code, extra length bits, distance code, rest bits. Length 12 gives
        // symbol 264 with the extra value 1, since 264 covers 11 and 12.
        const uint32_t symbol = LZIS::LengthSymbol(length);
        Symbol(symbol).m_bits.Put(LZIS::LengthExtraValue(length), LZIS::kLengthExtra[symbol - 256]);
        const uint32_t distanceSymbol = LZIS::DistanceSymbol(distance);
        const auto [code, codeLength] = m_distanceCodes.at(distanceSymbol);
        m_bits.Put(code, codeLength).Put(LZIS::DistanceRestValue(distance), LZIS::RestBits(distanceSymbol >> 1));
        return *this;
    }
    std::vector<uint8_t> End() { return Symbol(LZIS::kEndSymbol).m_bits.Bytes(); }

private:
    // Writes a length for every symbol below count, zero for an unused one, then keeps the
    // assigned codes for the tokens. If AssignCodes refuses the lengths, codes stays empty and the
    // first token throws.
    void WriteTable(const std::map<uint32_t, uint32_t>& used, uint32_t count,
                    std::map<uint32_t, std::pair<uint32_t, uint32_t>>& codes)
    {
        std::vector<uint8_t> lengths(count, 0);
        for (const auto& [symbol, length] : used)
            lengths[symbol] = uint8_t(length);
        const uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
        // Picks the narrowest field, selector + 2 bits wide, that holds the longest length: 2
        // gives selector 0 and two-bit fields, 31 gives selector 3 and five-bit fields.
        const uint32_t selector = longest <= 3 ? 0 : longest <= 7 ? 1 : longest <= 15 ? 2 : 3;
        m_bits.Put(selector, 2);
        for (uint8_t length : lengths)
            m_bits.Put(length, selector + 2);
        std::vector<uint32_t> values(count);
        if (LZIS::AssignCodes(lengths.data(), count, values.data()))
            for (const auto& [symbol, length] : used)
                codes[symbol] = {values[symbol], length};
    }

    BitPacker m_bits;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_literalCodes, m_distanceCodes;
};

// Four codes of two bits, and two of one bit, fill their code spaces exactly. Distance symbols 0
// and 2 mean distances 1 and 2, so Match works here only with length 4 and one of these.
StreamBuilder SmallTables()
{
    return StreamBuilder({{'a', 2}, {'b', 2}, {LZIS::LengthSymbol(4), 2}, {LZIS::kEndSymbol, 2}}, {{0, 1}, {2, 1}});
}

// Code tables with two-bit length fields, then one byte of token bits.
std::vector<uint8_t> TablesThen(const std::map<uint32_t, uint32_t>& literalLengths, uint32_t tokenByte)
{
    BitPacker b;
    // Selector 0 means two-bit fields, so the given lengths can be at most 3. No codes are
    // assigned here, which is why an overfull table can be written.
    b.Put(0, 2);
    for (uint32_t s = 0; s < LZIS::kLiteralSymbols; ++s)
        b.Put(literalLengths.count(s) ? literalLengths.at(s) : 0, 2);
    b.Put(0, 2);
    for (uint32_t s = 0; s < LZIS::kDistanceSymbols; ++s)
        b.Put(0, 2);
    b.Put(tokenByte, 8);
    return b.Bytes();
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string FixturePath(const std::string& name)
{
    const char* root = std::getenv("ENGINE_FIXTURES");
    return std::string(root ? root : "tests/fixtures") + "/codec/" + name;
}

// A file that cannot be opened gives an empty vector, which no encoded page equals.
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream file(FixturePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(LZIS, HandMadeStreamDecodesExactly)
{
    // The first match is longer than its distance, so it reads bytes it has just written: ab grows
    // to ababab. After the next a, distance 1 repeats that a four times.
    const std::vector<uint8_t> stream = SmallTables().Symbol('a').Symbol('b').Match(4, 2).Symbol('a').Match(4, 1).End();
    std::vector<uint8_t> plain;
    ASSERT_TRUE(Decode(stream, plain));
    EXPECT_EQ(plain, Bytes("abababaaaaa"));
}

TEST(LZIS, CodesOfThirtyOneBitsDecode)
{
    // A complete code with one symbol of each length 1 ... 30 and two of length 31.
    std::map<uint32_t, uint32_t> lengths;
    for (uint32_t len = 1; len <= 30; ++len)
        lengths[len - 1 + 'A'] = len;
    lengths[LZIS::LengthSymbol(3)] = 31;
    lengths[LZIS::kEndSymbol] = 31;
    StreamBuilder stream(lengths, {{0, 1}, {2, 1}});
    // Codes of 1, 30 and 16 bits give A, ^ and P. The match then copies ^P^ from two bytes back;
    // its length symbol and the end code use the 31-bit codes.
    stream.Symbol('A').Symbol('A' + 29).Symbol('A' + 15).Match(3, 2);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(Decode(stream.End(), plain));
    EXPECT_EQ(plain, Bytes(std::string("A^P^P^")));
}

TEST(LZIS, SymbolsOfLengthsAndDistances)
{
    const struct {
        uint32_t length, symbol, extra;
    } lengths[] = {{3, 256, 0}, {10, 263, 0}, {11, 264, 0}, {12, 264, 1}, {257, 283, 30}, {258, 284, 0}};
    for (const auto& c : lengths) {
        EXPECT_EQ(LZIS::LengthSymbol(c.length), c.symbol) << c.length;
        EXPECT_EQ(LZIS::LengthExtraValue(c.length), c.extra) << c.length;
    }
    // Twelve rest bits give 4096 distances to a symbol, so 58 starts at 24577 and 59 ends at 24576
    // + 2 * 4096 = 32768.
    const struct {
        uint32_t distance, symbol, rest, restBits;
    } distances[] = {{1, 0, 0, 0}, {2, 2, 0, 0}, {3, 4, 0, 0},       {4, 6, 0, 0},
                     {5, 8, 0, 0}, {6, 9, 0, 0}, {24577, 58, 0, 12}, {32768, 59, 4095, 12}};
    for (const auto& c : distances) {
        EXPECT_EQ(LZIS::DistanceSymbol(c.distance), c.symbol) << c.distance;
        EXPECT_EQ(LZIS::DistanceRestValue(c.distance), c.rest) << c.distance;
        EXPECT_EQ(LZIS::RestBits(c.symbol >> 1), c.restBits) << c.distance;
    }
}

TEST(LZIS, APageWithoutMatchesHasAnEmptyDistanceTable)
{
    const std::vector<uint8_t> encoded = Encode(Bytes("the quick brown fox jumps"));
    BitReader bits(encoded);
    const uint32_t width = bits.Get(2) + 2;
    bits.Get(0);
    for (uint32_t s = 0; s < LZIS::kLiteralSymbols; ++s)
        bits.Get(width);
    // No three bytes of the text occur twice, so there is no distance to code; the table is still
    // present, with selector 0 and two-bit fields.
    EXPECT_EQ(bits.Get(2), 0u);
    for (uint32_t s = 0; s < LZIS::kDistanceSymbols; ++s)
        ASSERT_EQ(bits.Get(2), 0u) << s;
}

TEST(LZIS, ARepeatedBytePageUsesThreeLiteralSymbolsAndDistanceOne)
{
    const std::vector<uint8_t> plain(1000, 'z');
    const std::vector<uint8_t> encoded = Encode(plain);
    BitReader bits(encoded);
    uint32_t width = bits.Get(2) + 2;
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < LZIS::kLiteralSymbols; ++s)
        if (bits.Get(width))
            used.push_back(s);
    EXPECT_EQ(used.front(), uint32_t('z'));
    EXPECT_EQ(used.back(), LZIS::kEndSymbol);
    // After the first z, 999 bytes are left, which is 3 * 258 + 225, so more than one length
    // symbol may be in use.
    EXPECT_GE(used.size(), 3u);
    width = bits.Get(2) + 2;
    uint32_t distanceOne = 0, others = 0;
    for (uint32_t s = 0; s < LZIS::kDistanceSymbols; ++s)
        (s == 0 ? distanceOne : others) += bits.Get(width) ? 1 : 0;
    EXPECT_EQ(distanceOne, 1u);
    // A single used distance symbol is paired with one unused one so that both get one bit.
    EXPECT_EQ(others, 1u);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Decode(encoded, decoded));
    EXPECT_EQ(decoded, plain);
}

// The end code must lie in the last byte and follow at least one byte of output. The overfull
// table asks for 4 * 1/2 + 1/4 = 2.25 times the code space.
TEST(LZIS, DamagedStreamsAreRefused)
{
    const std::vector<uint8_t> good = SmallTables().Symbol('a').Symbol('b').Match(4, 2).End();
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t capacity;
    } cases[] = {
        {"five bytes", {good.begin(), good.begin() + 5}, 100},
        {"a byte after the end code",
         [&] {
             auto s = good;
             s.push_back(0);
             return s;
         }(),
         100},
        {"cut before the end code", {good.begin(), good.end() - 1}, 100},
        {"the end code first", SmallTables().End(), 100},
        {"a distance before the start", SmallTables().Symbol('a').Match(4, 2).End(), 100},
        {"output beyond the capacity", good, 5},
        {"an overfull code table", TablesThen({{'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}, {LZIS::kEndSymbol, 2}}, 0), 100},
        // 'a' has the code 00 and the end 01, which leaves 10 and 11 unassigned.
        {"bits that start no code", TablesThen({{'a', 2}, {LZIS::kEndSymbol, 2}}, 0x30), 100},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> plain;
        EXPECT_FALSE(Decode(c.stream, plain, c.capacity)) << c.what;
    }
    std::vector<uint8_t> plain;
    ASSERT_TRUE(Decode(good, plain, 6));
    EXPECT_EQ(plain, Bytes("ababab"));
    // 0x04 is 00 00 01 00: a, a, end and two padding bits. Half the code space is unassigned, yet
    // the stream is accepted because no token runs into it, as 00 11 from 0x30 does above.
    ASSERT_TRUE(Decode(TablesThen({{'a', 2}, {LZIS::kEndSymbol, 2}}, 0x04), plain)) << "a, a, end in the last byte";
    EXPECT_EQ(plain, Bytes("aa"));
}

TEST(LZIS, EncoderArgumentsAreChecked)
{
    uint8_t out[64];
    uint32_t length = sizeof(out);
    EXPECT_FALSE(LZISEncode("abc", 3, out, length, 0, 50, 4));
    EXPECT_FALSE(LZISEncode("abc", 3, out, length, 9, 50, 4));
    EXPECT_FALSE(LZISEncode("abc", 3, out, length, 5, 3, 4));
    length = 5;
    EXPECT_FALSE(LZISEncode("abc", 3, out, length, 5, 50, 4));
    // Two-bit lengths for the 256 byte values alone take 64 bytes, so 60 cannot hold the tables
    // whatever the text.
    length = 60;
    EXPECT_FALSE(LZISEncode("abc", 3, out, length, 5, 50, 4)) << "the code tables alone need more";
}

// The encoder's output is fixed by its search rules and the exact order of its code-length sort;
// these pages pin it for each method.
TEST(LZIS, EncoderOutputMatchesStoredPages)
{
    const std::vector<uint8_t> plain = testsupport::SampleText(32768, 77);
    for (uint32_t method = 1; method <= 3; ++method) {
        const std::string name = "lzis-text-method" + std::to_string(method) + ".bin";
        const std::vector<uint8_t> encoded = Encode(plain, method);
        // With this variable set the pages are written before they are compared, so such a run
        // records the encoder's present output instead of checking it.
        if (std::getenv("ENGINE_WRITE_FIXTURES")) {
            std::ofstream(FixturePath(name), std::ios::binary)
                .write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
        }
        EXPECT_EQ(encoded, ReadFixture(name)) << name;
        std::vector<uint8_t> decoded;
        // The stored page is decoded, not the fresh one, so the decoder stays bound to existing
        // pages even when the encoder's output changes.
        ASSERT_TRUE(Decode(ReadFixture(name), decoded)) << name;
        EXPECT_EQ(decoded, plain) << name;
    }
}
