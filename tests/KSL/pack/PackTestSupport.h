/*
 * Tests can build a block from bytes with MemBlockOf, take its raw image back with BytesOf, and
 * compare that with a fixture or read extents out of it. CountingBlock wraps a block to show how
 * often it is read or changed. RecordExtents and StoredExtents decode the pool layout themselves,
 * so they have to change along with it. The functions are inline so that several test sources can
 * include them.
 */
#pragma once
// Helpers shared by the pool and pack tests: pools over memory blocks, their raw bytes, and byte
// fixtures under $ENGINE_FIXTURES/pack.
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsLittleEndian.h"
#include "KSL/pack/fsPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace packtest {

using Bytes = std::vector<uint8_t>;

inline KSL::RCPtr<KSL::IBlock> NewMemBlock()
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 256);
    return block;
}

inline KSL::RCPtr<KSL::IBlock> MemBlockOf(const Bytes& bytes)
{
    auto block = NewMemBlock();
    // EXPECT and not ASSERT, because ASSERT returns without a value and so needs a void function.
    EXPECT_EQ(block->SetSize(uint32_t(bytes.size())), nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(block->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    }
    return block;
}

inline Bytes BytesOf(KSL::IBlock* block)
{
    Bytes bytes(block->GetSize());
    // An empty vector may have a null data pointer, so nothing is read for an empty block.
    if (!bytes.empty()) {
        EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    }
    return bytes;
}

// Forwards to a memory block and counts the reads and what would change it.
class CountingBlock : public KSL::IBlock, public KSL::CRefCounted {
public:
    explicit CountingBlock(KSL::RCPtr<KSL::IBlock> inner) : m_inner(std::move(inner)) {}
    const char* Read(uint32_t offset, void* buffer, uint32_t length) override
    {
        // Counted before forwarding, so a read that fails counts too.
        ++reads;
        return m_inner->Read(offset, buffer, length);
    }
    const char* Write(uint32_t offset, const void* data, uint32_t length) override
    {
        ++changes;
        return m_inner->Write(offset, data, length);
    }
    uint32_t GetSize() override { return m_inner->GetSize(); }
    const char* SetSize(uint32_t size) override
    {
        ++changes;
        return m_inner->SetSize(size);
    }
    // Not passed on to the inner block and not counted as a change.
    const char* Flush() override { return nullptr; }
    int changes = 0;
    int reads = 0;

private:
    KSL::RCPtr<KSL::IBlock> m_inner;
};

inline std::string LastError()
{
    // Null is turned into an empty string, since a std::string must not be built from null.
    const char* text = KSL::Debug::FindThreadMessageBuffer();
    return text ? text : "";
}

// Compares with a stored fixture; with ENGINE_REGENERATE_FIXTURES set, stores the bytes instead.
inline void ExpectFixture(const Bytes& bytes, const std::string& name)
{
    const char* root = std::getenv("ENGINE_FIXTURES");
    ASSERT_NE(root, nullptr);
    const std::filesystem::path path = std::filesystem::path(root) / "pack" / name;
    // Being set is what counts, even to an empty value. The stream creates the file but not its
    // directory.
    if (std::getenv("ENGINE_REGENERATE_FIXTURES")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const Bytes stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, stored) << "bytes differ from " << path;
}

inline Bytes ReadFixture(const std::string& name)
{
    const char* root = std::getenv("ENGINE_FIXTURES");
    std::ifstream file(std::filesystem::path(root ? root : "") / "pack" / name, std::ios::binary);
    // A file that cannot be opened gives empty bytes and no failure here, so callers notice it
    // only by the contents.
    return Bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Extent {
    uint32_t offset, length;
    bool operator==(const Extent&) const = default;
};

inline std::vector<Extent> RecordExtents(const uint8_t* record, uint32_t slots)
{
    std::vector<Extent> extents;
    for (uint32_t i = 0; i < slots; ++i) {
        // A slot is 8 bytes: the offset, then the length, both little-endian.
        const Extent extent{KSL::LE::Load32(record + 8 * i), KSL::LE::Load32(record + 8 * i + 4)};
        // A zero length ends the record before all its slots are used.
        if (extent.length == 0)
            break;
        extents.push_back(extent);
    }
    return extents;
}

// The stored extents of a handle in a flushed pool image.
inline std::vector<Extent> StoredExtents(const Bytes& pool, uint32_t handle)
{
    const uint32_t slots = KSL::LE::Load32(&pool[8]);
    Bytes table;
    // The handle table can itself be split over several extents; joining them in order makes it
    // indexable.
    for (const Extent& extent : RecordExtents(&pool[28], slots))
        table.insert(table.end(), pool.begin() + extent.offset, pool.begin() + extent.offset + extent.length);
    // Handles count from 1. With 4 slots a record takes 32 bytes, so handle 2 is at bytes 32 to 63
    // and needs a table of 64. The size_t keeps the product from wrapping at 32 bits.
    if (size_t(handle) * 8 * slots > table.size())
        return {};
    return RecordExtents(&table[(handle - 1) * 8 * slots], slots);
}

// Lets a failed comparison print extents readably; it has to be in the namespace of Extent to be
// found.
inline std::ostream& operator<<(std::ostream& out, const Extent& extent)
{
    return out << "{" << extent.offset << ", " << extent.length << "}";
}

} // namespace packtest
