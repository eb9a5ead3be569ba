/*
 * Runs one set of tests over three codecs that keep a block as separately encoded pages inside a
 * target block. The target starts with signature, plain size and page size, four bytes each, then
 * the codec's extension bytes, a table with one four-byte offset per page, and the pages. Tests
 * change data through the paged block, flush it, and then inspect the target's raw bytes or open
 * it anew. Others damage the target first: a fault in header or table must show at open, a damaged
 * page only when it is read.
 */
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"

#include "support/SampleData.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace KSL;
using namespace testsupport;

namespace {

// One row per codec. extension is the number of bytes between the common 12-byte header and the
// page table, so it shifts every offset behind it.
struct PagedCodec {
    const char* name;
    const char* (*create)(RCPtr<IBlock>&, RCPtr<IBlock>);
    const char* (*open)(RCPtr<IBlock>&, RCPtr<IBlock>);
    uint32_t signature, extension, pageSize;
    const char* decodeDetail; // what a damaged page reports
};

// Lets the test framework print a failing parameter as the codec's name.
std::ostream& operator<<(std::ostream& out, const PagedCodec& codec)
{
    return out << codec.name;
}

const PagedCodec kCodecs[] = {
    {"LZSS", CreateLZSSBlock, OpenLZSSBlock, 0x53535A4C, 2, 32768, "Invalid Format -> no other information available"},
    {"LZIS", CreateLZISBlock, OpenLZISBlock, 0x53495A4C, 2, 32768, "Invalid Format -> unable to decompress"},
    {"ZLIB", CreateZlibBlock, OpenZlibBlock, 0x42494C5A, 0, 65536,
     "Invalid Format -> a page's compressed bytes are damaged: they do not expand to the bytes their checksum was made "
     "of"},
};

// Built from single bytes, so the fields are read as little-endian on every host. A failed read is
// reported and gives 0.
uint32_t U32At(IBlock& block, uint32_t offset)
{
    uint8_t b[4] = {};
    EXPECT_EQ(block.Read(offset, b, 4), nullptr);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void PutU32(IBlock& block, uint32_t offset, uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    ASSERT_EQ(block.Write(offset, b, 4), nullptr);
}

RCPtr<IBlock> NewMemBlock()
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 4096);
    return block;
}

std::vector<uint8_t> ReadAll(IBlock& block)
{
    std::vector<uint8_t> bytes(block.GetSize());
    EXPECT_EQ(block.Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

// Tests read this directly after the failing call, before another error on the thread can take its
// place.
std::string LastError()
{
    return Debug::FindThreadMessageBuffer();
}

class PagedBlocks : public testing::TestWithParam<PagedCodec> {
protected:
    const PagedCodec& codec = GetParam();
    // 14 for LZSS and LZIS, 12 for ZLIB.
    uint32_t TableStart() const { return 12 + codec.extension; }

    // A target holding `plain` stored through the codec.
    RCPtr<IBlock> Store(const std::vector<uint8_t>& plain)
    {
        // Only the target is returned, so the paged block is gone by then. The flush before that
        // matters, because written bytes can wait in the paged block. EXPECT is used since ASSERT
        // cannot return from a function with a result.
        RCPtr<IBlock> target = NewMemBlock(), block;
        EXPECT_EQ(codec.create(block, target), nullptr);
        EXPECT_EQ(block->SetSize(uint32_t(plain.size())), nullptr);
        EXPECT_EQ(block->Write(0, plain.data(), uint32_t(plain.size())), nullptr);
        EXPECT_EQ(block->Flush(), nullptr);
        return target;
    }
};

} // namespace

TEST_P(PagedBlocks, AFreshBlockIsOnlyItsHeader)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    // The header is already complete without a flush. With size 0 the table has no entries, so the
    // target ends where the table would start.
    block.Reset();
    EXPECT_EQ(target->GetSize(), TableStart());
    EXPECT_EQ(U32At(*target, 0), codec.signature);
    EXPECT_EQ(U32At(*target, 4), 0u);
    EXPECT_EQ(U32At(*target, 8), codec.pageSize);
    ASSERT_EQ(codec.open(block, target), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
}

TEST_P(PagedBlocks, LayoutOfAMultiPageBlock)
{
    // Three full pages and a part make four, so the table takes 16 bytes and the first page starts
    // at 14 + 16 = 30, or at 28 for ZLIB.
    const uint32_t size = codec.pageSize * 3 + 1696;
    const std::vector<uint8_t> plain = SampleText(size, 1);
    RCPtr<IBlock> target = Store(plain);
    const uint32_t first = TableStart() + 16;
    EXPECT_EQ(U32At(*target, 4), size);
    EXPECT_EQ(U32At(*target, TableStart()), first);
    uint32_t previous = first;
    for (uint32_t i = 1; i < 4; ++i) {
        // The table holds starts only: a page's stored length is the next start minus its own. The
        // last page has no next entry and runs to the end of the target, so this loop does not
        // measure it.
        const uint32_t offset = U32At(*target, TableStart() + 4 * i);
        EXPECT_GT(offset, previous);
        EXPECT_LT(offset - previous, codec.pageSize) << "a text page is stored encoded";
        previous = offset;
    }
    RCPtr<IBlock> block;
    ASSERT_EQ(codec.open(block, target), nullptr);
    EXPECT_EQ(ReadAll(*block), plain);
}

TEST_P(PagedBlocks, IncompressiblePagesAreStoredRaw)
{
    const std::vector<uint8_t> plain = SampleRandom(codec.pageSize + 100, 2);
    RCPtr<IBlock> target = Store(plain);
    // Two table entries take 8 bytes, so LZSS has its first page at 22 and its second at 22 +
    // 32768 = 32790. These exact positions leave no room for a marker per page: a stored length
    // equal to the plain length is what tells a raw page.
    const uint32_t first = TableStart() + 8;
    EXPECT_EQ(U32At(*target, TableStart() + 4), first + codec.pageSize);
    EXPECT_EQ(target->GetSize(), first + codec.pageSize + 100);
    std::vector<uint8_t> raw(100);
    ASSERT_EQ(target->Read(first + codec.pageSize, raw.data(), 100), nullptr);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), plain.end() - 100));
    RCPtr<IBlock> block;
    ASSERT_EQ(codec.open(block, target), nullptr);
    EXPECT_EQ(ReadAll(*block), plain);
}

TEST_P(PagedBlocks, DamagedTargetsAreRefused)
{
    // Two full pages and ten bytes make three pages, so an intact table ends, and the first page
    // starts, at table + 12. The cases below are placed around that offset; the out-of-order pair
    // stays inside the block, so that only the order is wrong.
    const std::vector<uint8_t> plain = SampleText(codec.pageSize * 2 + 10, 3);
    const uint32_t table = TableStart();
    const struct {
        const char* what;
        std::function<void(IBlock&)> damage;
        const char* error;
    } cases[] = {
        {"eleven bytes", [](IBlock& t) { t.SetSize(11); },
         "Invalid Format -> the block is too small to be a valid PageCompressBlock"},
        {"another signature", [](IBlock& t) { PutU32(t, 0, 0x12345678); }, "Invalid Format -> not matching signature"},
        {"a wrong first offset", [&](IBlock& t) { PutU32(t, table, table + 8); }, "Invalid Format -> <>"},
        {"an offset past the end", [&](IBlock& t) { PutU32(t, table + 4, t.GetSize() + 1); },
         "Invalid Format -> page offeset exseeds block size"},
        {"offsets out of order",
         [&](IBlock& t) {
             PutU32(t, table + 4, table + 12 + 5);
             PutU32(t, table + 8, table + 12 + 2);
         },
         "Invalid Format -> pages must be ordered subsequently"},
        {"page size 0", [](IBlock& t) { PutU32(t, 8, 0); }, "Invalid Format -> page size 0 out of range"},
        {"page size above 1 MiB", [](IBlock& t) { PutU32(t, 8, (1u << 20) + 1); },
         "Invalid Format -> page size 1048577 out of range"},
        {"a page table larger than the block",
         [](IBlock& t) {
             PutU32(t, 4, 0xFFFFFFFF);
             PutU32(t, 8, 1);
         },
         "Invalid Format -> page table exceeds block size"},
    };
    // Each case damages a fresh target. The last one claims 4294967295 one-byte pages, whose table
    // of four times as many bytes does not fit in 32 bits, and it must still be refused as too
    // large.
    for (const auto& c : cases) {
        RCPtr<IBlock> target = Store(plain), block;
        c.damage(*target);
        EXPECT_EQ(codec.open(block, target), Error::InvalidFormat) << c.what;
        EXPECT_EQ(LastError(), c.error) << c.what;
        // A failed open must leave the caller's pointer empty.
        EXPECT_FALSE(block) << c.what;
    }
}

TEST_P(PagedBlocks, DamagedPagesFailToLoad)
{
    const std::vector<uint8_t> plain = SampleText(codec.pageSize * 2, 4);
    const uint32_t table = TableStart();
    {
        RCPtr<IBlock> target = Store(plain), block;
        // For LZSS a match reaching before the start, for the others broken headers.
        const uint8_t junk[2] = {0x7F, 0xFF};
        ASSERT_EQ(target->Write(U32At(*target, table), junk, 2), nullptr);
        // Opening checks the header and the table but decodes no page, so it succeeds here.
        ASSERT_EQ(codec.open(block, target), nullptr);
        uint8_t byte;
        EXPECT_EQ(block->Read(0, &byte, 1), Error::InvalidFormat);
        EXPECT_EQ(LastError(), codec.decodeDetail);
        EXPECT_EQ(block->Read(codec.pageSize, &byte, 1), nullptr) << "the next page still loads";
        EXPECT_EQ(byte, plain[codec.pageSize]);
    }
    {
        // A stored page longer than the page size.
        RCPtr<IBlock> target = Store(SampleRandom(codec.pageSize * 2, 5)), block;
        // Both pages are raw, so moving the second start up by one makes the first page pageSize +
        // 1 bytes long. The offsets stay in order and inside the block, which is why only the read
        // notices.
        PutU32(*target, table + 4, U32At(*target, table + 4) + 1);
        ASSERT_EQ(codec.open(block, target), nullptr);
        uint8_t byte;
        EXPECT_EQ(block->Read(0, &byte, 1), Error::InvalidFormat);
        EXPECT_EQ(LastError(), "Invalid Format -> does not supports encoded data larger than m_uPageSize bytes");
    }
    // A last page whose stream lost its last byte, or gained one: it no longer decodes to the page.
    for (const int change : {-1, +1}) {
        RCPtr<IBlock> target = Store(plain), block;
        const uint32_t size = target->GetSize();
        // The last page's length comes from the target's size, so resizing the target changes that
        // page without touching the table.
        ASSERT_EQ(target->SetSize(size + change), nullptr);
        ASSERT_EQ(codec.open(block, target), nullptr);
        uint8_t byte;
        EXPECT_EQ(block->Read(codec.pageSize, &byte, 1), Error::InvalidFormat) << change;
    }
}

TEST_P(PagedBlocks, GrowingReadsZerosAndShrinkingCutsTheTarget)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    ASSERT_EQ(block->SetSize(codec.pageSize * 2 + 500), nullptr);
    std::vector<uint8_t> expected(codec.pageSize * 2 + 500, 0);
    EXPECT_EQ(ReadAll(*block), expected);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Only the second page is written; the pages around it were never given data and must go on
    // reading as zeros.
    ASSERT_EQ(block->Write(codec.pageSize + 1000, ten, 10), nullptr);
    std::copy(ten, ten + 10, expected.begin() + codec.pageSize + 1000);
    EXPECT_EQ(ReadAll(*block), expected);

    const std::vector<uint8_t> text = SampleText(expected.size(), 6);
    ASSERT_EQ(block->Write(0, text.data(), uint32_t(text.size())), nullptr);
    // The last page keeps 7 bytes, so the target must end 7 bytes behind that page's start.
    ASSERT_EQ(block->SetSize(codec.pageSize + 7), nullptr);
    ASSERT_EQ(block->Flush(), nullptr);
    EXPECT_EQ(U32At(*target, 4), codec.pageSize + 7);
    EXPECT_EQ(target->GetSize(), U32At(*target, TableStart() + 4) + 7) << "the short last page is stored raw";
    // The cut bytes do not come back when the block grows again.
    ASSERT_EQ(block->SetSize(codec.pageSize + 20), nullptr);
    // Bytes 7 to 19 of the last page held text before the cut and must be zeros now.
    std::vector<uint8_t> grown(text.begin(), text.begin() + codec.pageSize + 7);
    grown.resize(codec.pageSize + 20, 0);
    EXPECT_EQ(ReadAll(*block), grown);
}

TEST_P(PagedBlocks, AccessesOutsideTheSizeAreRefused)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    ASSERT_EQ(block->SetSize(100), nullptr);
    uint8_t bytes[2] = {};
    EXPECT_EQ(block->Write(100, bytes, 1), Error::BlockError);
    EXPECT_EQ(LastError(), "Block Error -> boundary check error");
    // Offset 99 is inside but 99 + 2 passes 100, so the whole read fails. An empty access at
    // offset 100 is allowed, because it ends exactly at the size.
    EXPECT_EQ(block->Read(99, bytes, 2), Error::BlockError);
    EXPECT_EQ(block->Write(100, bytes, 0), nullptr);
    EXPECT_EQ(block->Read(100, bytes, 0), nullptr);
    RCPtr<IBlock> none;
    // create accepts a target that already holds a header; a null target is an error for open.
    EXPECT_EQ(codec.create(none, target), nullptr);
    EXPECT_EQ(codec.open(none, RCPtr<IBlock>()), Error::BlockError);
}

TEST_P(PagedBlocks, AReadThatLeavesADirtyPageStoresIt)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    ASSERT_EQ(block->SetSize(codec.pageSize * 2), nullptr);
    // Stores the zero pages first, so that later growth or shrinkage of the target comes from the
    // text alone.
    ASSERT_EQ(block->Flush(), nullptr);
    const uint32_t before = target->GetSize();
    const std::vector<uint8_t> text = SampleText(codec.pageSize, 7);
    ASSERT_EQ(block->Write(0, text.data(), uint32_t(text.size())), nullptr);
    // The written page is still held in the paged block, so the target has not changed.
    EXPECT_EQ(target->GetSize(), before);
    uint8_t bytes[2];
    // The two bytes lie on either side of the page border. Loading the second page makes the block
    // give up the first, which has to be stored on the way; bytes[0] must still come from the new
    // text.
    ASSERT_EQ(block->Read(codec.pageSize - 1, bytes, 2), nullptr);
    EXPECT_EQ(bytes[0], text.back());
    EXPECT_NE(target->GetSize(), before);
}

// With one-byte pages a size near 4 GB needs a table the 32-bit block cannot hold: the resize is
// refused and the block keeps working at its old size.
TEST_P(PagedBlocks, APageTableBeyondTheBlocksReachIsRefused)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    // The paged block is released before its header is patched, so that the page size is read
    // afresh by the open below.
    block.Reset();
    PutU32(*target, 8, 1);
    ASSERT_EQ(codec.open(block, target), nullptr) << LastError();
    // With four bytes per entry 0x40000000 pages need 2^32 bytes, which wraps to exactly 0 in 32
    // bits; the other two wrap to large values. Each must be refused, leaving the size at 0.
    for (const uint32_t huge : {0xFFFFFFFFu, 0xFFFFFFF8u, 0x40000000u}) {
        EXPECT_EQ(block->SetSize(huge), Error::BlockError) << huge;
        EXPECT_EQ(block->GetSize(), 0u);
    }
    // Forty one-byte pages need a table of 160 bytes, which fits, so the same block must still
    // store and reload them.
    const std::vector<uint8_t> text = SampleText(40, 3);
    ASSERT_EQ(block->SetSize(uint32_t(text.size())), nullptr);
    ASSERT_EQ(block->Write(0, text.data(), uint32_t(text.size())), nullptr);
    ASSERT_EQ(block->Flush(), nullptr);
    RCPtr<IBlock> reopened;
    ASSERT_EQ(codec.open(reopened, target), nullptr) << LastError();
    EXPECT_EQ(ReadAll(*reopened), text);
}

// Each added or removed page changes the table in front of the pages, so every flush moves all
// stored pages; the table must always end where the first page begins.
TEST_P(PagedBlocks, GrowingAndShrinkingPageByPage)
{
    const uint32_t page = codec.pageSize;
    const std::vector<uint8_t> text = SampleText(page * 6, 11);
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    // Flushes first, since the target is inspected and reopened next. With six LZSS pages the
    // first must start at 14 + 24 = 38. The comparison covers all pages, so one that was moved
    // wrongly shows up even if it was not the one just changed.
    const auto check = [&](uint32_t pages) {
        ASSERT_EQ(block->Flush(), nullptr);
        EXPECT_EQ(U32At(*target, 4), pages * page);
        EXPECT_EQ(U32At(*target, TableStart()), TableStart() + 4 * pages) << pages << " pages";
        RCPtr<IBlock> reopened;
        ASSERT_EQ(codec.open(reopened, target), nullptr) << LastError();
        EXPECT_EQ(ReadAll(*reopened), std::vector<uint8_t>(text.begin(), text.begin() + pages * page));
    };
    for (uint32_t pages = 1; pages <= 6; ++pages) {
        ASSERT_EQ(block->SetSize(pages * page), nullptr);
        // Only the new page is written; the earlier ones have to survive the move by four bytes.
        ASSERT_EQ(block->Write((pages - 1) * page, text.data() + (pages - 1) * page, page), nullptr);
        check(pages);
    }
    // Nothing is written on the way down, so what remains comes from pages stored earlier.
    for (uint32_t pages = 5; pages >= 1; --pages) {
        ASSERT_EQ(block->SetSize(pages * page), nullptr);
        check(pages);
    }
}

// Writes and resizes at random places, so that pages change their stored length (moving the pages
// behind them) and the page count changes (moving all pages behind the table); after each step the
// block and a reopened copy of its target read like a plain buffer that saw the same changes.
TEST_P(PagedBlocks, RandomEditsMatchAPlainBuffer)
{
    const uint32_t page = codec.pageSize;
    // Text, random bytes, one repeated byte and mesh data encode to very different lengths, so
    // overwriting a page with another source shifts the pages behind it.
    const std::vector<uint8_t> pool[] = {SampleText(page * 3, 8), SampleRandom(page * 3, 9),
                                         std::vector<uint8_t>(page * 3, 0x41), SampleMesh(page * 3, 10)};
    // The seed is fixed and the engine's sequence is set by the C++ standard. Plain remainders are
    // used because the results of the library's distributions may differ between implementations.
    std::mt19937 random(1212);
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(codec.create(block, target), nullptr);
    std::vector<uint8_t> expected;
    for (int step = 0; step < 40; ++step) {
        // An empty buffer forces a resize, as there is nothing to write into. The new size can
        // itself be 0, up to five full pages.
        if (random() % 3 == 0 || expected.empty()) {
            const uint32_t size = random() % (page * 5 + 1);
            ASSERT_EQ(block->SetSize(size), nullptr);
            expected.resize(size, 0);
        }
        // Skipped when empty, because the offset is a remainder by the size.
        if (!expected.empty()) {
            const std::vector<uint8_t>& source = pool[random() % 4];
            const uint32_t offset = random() % uint32_t(expected.size());
            // Cut at the end of the buffer, so the write never passes the block's size. It stays
            // below two pages, so it touches at most three.
            const uint32_t length = std::min<uint32_t>(random() % (page * 2), uint32_t(expected.size()) - offset);
            const uint32_t from = random() % (uint32_t(source.size()) - length + 1);
            ASSERT_EQ(block->Write(offset, source.data() + from, length), nullptr);
            std::copy(source.begin() + from, source.begin() + from + length, expected.begin() + offset);
        }
        // Steps 3, 7 and so on to 39, ten in all. A copy of the target is opened, so the block
        // under test keeps its own target to itself.
        if (step % 4 == 3) {
            ASSERT_EQ(block->Flush(), nullptr);
            RCPtr<IBlock> copy = NewMemBlock(), reopened;
            ASSERT_EQ(copy->SetSize(target->GetSize()), nullptr);
            ASSERT_EQ(copy->Write(0, target->GetMemory(), target->GetSize()), nullptr);
            ASSERT_EQ(codec.open(reopened, copy), nullptr) << LastError();
            ASSERT_EQ(ReadAll(*reopened), expected) << "step " << step;
        }
        // Reading everything also walks through the pages, so a page changed in this step is
        // stored once another is loaded.
        ASSERT_EQ(ReadAll(*block), expected) << "step " << step;
    }
}

// The codec's name ends each test's name, so it may hold only letters, digits and underscores and
// must be unique.
INSTANTIATE_TEST_SUITE_P(All, PagedBlocks, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<PagedCodec>& info) { return std::string(info.param.name); });

// Not run per codec, because ZLIB has no extension bytes and the other two use theirs differently.
TEST(PagedBlocks, CodecSettingsInTheHeader)
{
    RCPtr<IBlock> target = NewMemBlock(), block;
    ASSERT_EQ(CreateLZSSBlock(block, target), nullptr);
    uint8_t extension[2];
    ASSERT_EQ(target->Read(12, extension, 2), nullptr);
    EXPECT_EQ(extension[0], 0xC4);
    EXPECT_EQ(extension[1], 0);

    // Creating over the same target replaces the LZSS header, so the bytes at 12 now belong to
    // LZIS.
    ASSERT_EQ(CreateLZISBlock(block, target), nullptr);
    ASSERT_EQ(target->Read(12, extension, 2), nullptr);
    EXPECT_EQ(extension[0], 2);
    // Only the method byte changes, from 2 to 4, so signature and table still pass and the refusal
    // must come from the codec's own check.
    extension[0] = 4;
    ASSERT_EQ(target->Write(12, extension, 1), nullptr);
    EXPECT_EQ(OpenLZISBlock(block, target), Error::InvalidFormat);
    EXPECT_EQ(LastError(), "Invalid Format -> invalid LZIS compression method");
}
