/*
 * Builds small RDX5 files in memory and checks what the reader makes of them. PutU32 and PutBlock
 * append to a byte vector that File starts with a 16-byte header, so a test writes its data in the
 * order it is read. CreateReader judges the header, then each DecodeBlocks call yields one row of
 * blocks and moves the reader on. The reader is given a pointer into the vector, so the vector
 * stays alive and unchanged while rows are decoded.
 */
#include "KR/dev/textures/krRDX5.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first: 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> File(uint32_t flags, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> file;
    PutU32(file, KR::RDX5::kMagic);
    PutU32(file, flags);
    PutU32(file, width);
    PutU32(file, height);
    return file;
}

void PutBlock(std::vector<uint8_t>& out, uint8_t fill)
{
    out.insert(out.end(), 16, fill);
}

} // namespace

TEST(RDX5, RowsOfSkippedAndCopiedBlocks)
{
    // 16 x 8 pixels: two rows of four blocks.
    std::vector<uint8_t> file = File(0, 16, 8);
    // Counts are read from the lowest byte up, copy and skip by turns, so the leading 0 is an
    // empty copy that lets the row begin with a skip.
    PutU32(file, (1u << 24) | (2u << 16) | (1u << 8) | 0u); // skip 1, copy 2, skip 1
    PutBlock(file, 0xAA);
    PutBlock(file, 0xBB);
    PutU32(file, 4u); // copy 4
    for (uint8_t b = 1; b <= 4; ++b)
        PutBlock(file, b);
    auto reader = KR::RDX5::CreateReader(file.data(), file.size());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->blocksWide, 4u);
    EXPECT_EQ(reader->blocksHigh, 2u);
    uint8_t blocks[64], mask[4];
    ASSERT_TRUE(KR::RDX5::DecodeBlocks(*reader, blocks, mask));
    // A 1 marks a skipped block, whose 16 bytes come out as zero; the copied blocks fill bytes 16
    // to 47.
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(blocks[0], 0);
    EXPECT_EQ(blocks[16], 0xAA);
    EXPECT_EQ(blocks[47], 0xBB);
    EXPECT_EQ(blocks[63], 0);
    ASSERT_TRUE(KR::RDX5::DecodeBlocks(*reader, blocks, mask));
    EXPECT_EQ(blocks[63], 4);
    EXPECT_FALSE(KR::RDX5::DecodeBlocks(*reader, blocks, mask)) << "no data is left";
}

TEST(RDX5, BadHeadersAndDamagedRowsAreRefused)
{
    std::vector<uint8_t> flagged = File(1, 16, 8);
    EXPECT_EQ(KR::RDX5::CreateReader(flagged.data(), flagged.size()), nullptr);
    KR::RDX5::Header copy, source{KR::RDX5::kMagic, 2, 16, 8};
    KR::RDX5::CopyHeader(copy, source);
    EXPECT_EQ(copy.width, 0u);
    std::vector<uint8_t> empty = File(0, 0, 8);
    EXPECT_EQ(KR::RDX5::CreateReader(empty.data(), empty.size()), nullptr);

    std::vector<uint8_t> overlong = File(0, 16, 4);
    PutU32(overlong, 5u); // five literal blocks in a row of four
    auto reader = KR::RDX5::CreateReader(overlong.data(), overlong.size());
    ASSERT_NE(reader, nullptr);
    uint8_t blocks[64], mask[4];
    EXPECT_FALSE(KR::RDX5::DecodeBlocks(*reader, blocks, mask));

    // The row announces four blocks, 64 bytes, but 16 follow.
    std::vector<uint8_t> cut = File(0, 16, 4);
    PutU32(cut, 4u);
    PutBlock(cut, 7);
    reader = KR::RDX5::CreateReader(cut.data(), cut.size());
    EXPECT_FALSE(KR::RDX5::DecodeBlocks(*reader, blocks, mask)) << "literal blocks past the end of the data";
}
