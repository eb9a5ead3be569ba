/*
 * Runs one set of properties over all three page codecs: round trips, empty input, compression
 * ratios, short buffers, cut streams and random damage. Most decoding goes through GuardedDecode,
 * which surrounds the decoder with checks on where it writes and what length it reports. A test
 * that only calls it, without looking at the result, therefore still checks something.
 */
#include "CodecTable.h"

#include "support/SampleData.h"

#include <gtest/gtest.h>

#include <random>

using namespace testsupport;

namespace {

class PageCodecs : public testing::TestWithParam<PageCodec> {};

// The unit must not be empty, since its size is the divisor.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = unit[i % unit.size()];
    return out;
}

// Decodes into a buffer with guard bytes past the capacity; a write beyond the capacity shows there.
bool GuardedDecode(const PageCodec& codec, const std::vector<uint8_t>& encoded, uint32_t capacity,
                   std::vector<uint8_t>& plain)
{
    constexpr uint8_t kGuard = 0xA5;
    // 64 guard bytes follow the capacity; the decoder is told only about the capacity.
    std::vector<uint8_t> out(capacity + 64, kGuard);
    // An exact-size copy of the input, so that a read past it is a read outside an allocation.
    const std::vector<uint8_t> in(encoded);
    uint32_t length = capacity;
    // Empty input is passed as a null pointer with length 0.
    const bool ok = codec.decode(in.empty() ? nullptr : in.data(), uint32_t(in.size()), out.data(), length);
    for (size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << codec.name << " wrote past its capacity at " << i;
    if (ok) {
        EXPECT_LE(length, capacity);
        // EXPECT_LE does not stop the function, so the minimum keeps the copy inside the buffer
        // even when a decoder reports too much.
        plain.assign(out.begin(), out.begin() + std::min(length, capacity));
    }
    return ok;
}

} // namespace

// The inputs range from a single byte to full pages, both well and badly compressible.
TEST_P(PageCodecs, RoundTripsEveryKindOfPage)
{
    const PageCodec& codec = GetParam();
    const uint32_t page = codec.pageSize;
    const struct {
        const char* what;
        std::vector<uint8_t> plain;
    } cases[] = {
        {"one byte", {0x5A}},
        {"two bytes", {7, 7}},
        {"text", SampleText(page, 1)},
        {"mesh", SampleMesh(page, 2)},
        {"incompressible", SampleRandom(page, 3)},
        {"one repeated byte", std::vector<uint8_t>(page, 0xEE)},
        {"short period", Repeat({1, 2, 3}, page)},
        {"period beyond the LZSS window", Repeat(SampleRandom(5000, 4), page)},
        {"page minus one", SampleText(page - 1, 5)},
        {"text then random",
         [&] {
             auto v = SampleText(page / 2, 6);
             auto r = SampleRandom(page / 2, 7);
             v.insert(v.end(), r.begin(), r.end());
             return v;
         }()},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> encoded = codec.Encode(c.plain);
        ASSERT_FALSE(encoded.empty()) << c.what;
        EXPECT_LE(encoded.size(), codec.maxEncodedSize(uint32_t(c.plain.size()))) << c.what;
        std::vector<uint8_t> plain;
        // The capacity is the whole page even for short inputs, so the right length has to come
        // from the stream.
        ASSERT_TRUE(GuardedDecode(codec, encoded, page, plain)) << c.what;
        EXPECT_EQ(plain, c.plain) << c.what;
    }
}

TEST_P(PageCodecs, EmptyInputEncodesAndDecodesToNothing)
{
    const PageCodec& codec = GetParam();
    // Parameters are copies of the table entries, but a copied function pointer still compares
    // equal, which identifies the codec.
    if (codec.encode == kZlibCodec.encode)
        GTEST_SKIP() << "an empty zlib page is still a stream; the paged block never stores one";
    uint8_t out[8];
    // Reset to the full capacity before each call, because the call overwrites it with the result.
    uint32_t length = sizeof(out);
    EXPECT_TRUE(codec.encode(out, 0, out, length));
    EXPECT_EQ(length, 0u);
    length = sizeof(out);
    EXPECT_TRUE(codec.decode(out, 0, out, length));
    EXPECT_EQ(length, 0u);
}

TEST_P(PageCodecs, RepetitiveDataShrinksAndRandomDataDoesNot)
{
    const PageCodec& codec = GetParam();
    // For a page of 32768 bytes the limit is 4681, for one of 65536 it is 9362.
    EXPECT_LT(codec.Encode(std::vector<uint8_t>(codec.pageSize, 0)).size(), codec.pageSize / 7);
    EXPECT_LT(codec.Encode(SampleText(codec.pageSize, 8)).size(), codec.pageSize * 3 / 4);
    EXPECT_GE(codec.Encode(SampleRandom(codec.pageSize, 9)).size(), codec.pageSize);
}

TEST_P(PageCodecs, DecodingRefusesOutputBeyondTheCapacity)
{
    const PageCodec& codec = GetParam();
    const std::vector<uint8_t> plain = SampleText(4000, 10);
    const std::vector<uint8_t> encoded = codec.Encode(plain);
    std::vector<uint8_t> out;
    // One byte short of the plain size must fail as surely as no room at all.
    EXPECT_FALSE(GuardedDecode(codec, encoded, 3999, out));
    EXPECT_FALSE(GuardedDecode(codec, encoded, 0, out));
    EXPECT_TRUE(GuardedDecode(codec, encoded, 4000, out));
}

TEST_P(PageCodecs, TruncatedStreamsNeverYieldThePage)
{
    const PageCodec& codec = GetParam();
    const std::vector<uint8_t> encoded = codec.Encode(SampleText(3000, 11));
    std::vector<uint8_t> out;
    // Bytes taken off the end; the last cut leaves just two.
    for (size_t cut : {size_t(1), size_t(2), encoded.size() / 2, encoded.size() - 2}) {
        const std::vector<uint8_t> shorter(encoded.begin(), encoded.end() - cut);
        // A decoder may accept a cut stream, but then it must return fewer than the 3000 original
        // bytes.
        if (GuardedDecode(codec, shorter, codec.pageSize, out)) {
            EXPECT_LT(out.size(), 3000u) << "cut " << cut;
        }
    }
}

// Random damage to valid pages: whatever a decoder makes of it, it stays inside its buffers.
TEST_P(PageCodecs, SurvivesRandomDamage)
{
    const PageCodec& codec = GetParam();
    const std::vector<std::vector<uint8_t>> samples = {
        codec.Encode(SampleText(6000, 12)), codec.Encode(SampleMesh(6000, 13)),
        codec.Encode(std::vector<uint8_t>(3000, 9)), codec.Encode(SampleRandom(700, 14))};
    // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(20261212);
    std::vector<uint8_t> out;
    for (int round = 0; round < 1500; ++round) {
        // Takes the four samples in turn, 375 rounds each, always from an undamaged copy.
        std::vector<uint8_t> damaged = samples[round % samples.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !damaged.empty(); ++e) {
            const size_t at = random() % damaged.size();
            switch (random() % 4) {
            case 0: damaged[at] ^= uint8_t(1u << (random() % 8)); break;
            case 1: damaged[at] = uint8_t(random()); break;
            // Keeps at least one byte, so the modulo above never divides by zero.
            case 2: damaged.resize(at + 1); break;
            default: damaged.insert(damaged.begin() + long(at), uint8_t(random())); break;
            }
        }
        // The capacity varies from 1 to a full page. Success or failure is of no interest; the
        // checks lie inside the call.
        GuardedDecode(codec, damaged, 1 + random() % codec.pageSize, out);
    }
}

// The name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(All, PageCodecs, testing::Values(kLZSSCodec, kLZISCodec, kZlibCodec),
                         [](const testing::TestParamInfo<PageCodec>& info) { return std::string(info.param.name); });
