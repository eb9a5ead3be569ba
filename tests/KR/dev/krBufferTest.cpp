/*
 * Tests the allocators that hand out ranges of shared vertex and index buffers, and the packing of
 * vertex values. The chunked lists place ranges one after another and open a further chunk when a
 * request does not fit, up to a fixed number; the dynamic stack has one buffer and reclaims its
 * space only once all ranges are back. A wrapper whose allocation failed must be left without a
 * buffer. The packing test needs no device and stands outside the fixture.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/device/krDynVBStack.h"
#include "KR/dev/meshes/krVertexPack.h"

#include <memory>

class Buffers : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        KR::g_pBufferDevice = KR::s_pDevice;
    }
    void TearDown() override
    {
        // Cleared before the base class destroys the device it points to.
        KR::g_pBufferDevice = nullptr;
        NullRenderDevice::TearDown();
    }
};

TEST_F(Buffers, VertexRangesStartOn32ByteBoundariesAndExactFitsOpenAChunk)
{
    std::unique_ptr<KR::VertexBufferChunkedList> list(KR::VertexBufferChunkedList::Create(1024));
    KR::VertexBuffer a, b, c;
    ASSERT_TRUE(list->Allocate(&a, 25, 4)); // 100 bytes
    ASSERT_TRUE(list->Allocate(&b, 1, 4));
    EXPECT_EQ(a.GetOffset(), 0);
    // The first range ends at byte 100, and the next multiple of 32 is 128.
    EXPECT_EQ(b.GetOffset(), 128);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    // Asks for exactly the bytes left in chunk 0, the boundary case that has to go to a new chunk.
    const uint32_t free = uint32_t(1024 - list->GetBytesUsed(0));
    ASSERT_TRUE(list->Allocate(&c, free, 1));
    EXPECT_EQ(list->GetChunksInUse(), 2) << "a request as large as the free space does not fit";
    EXPECT_NE(c.GetBuffer(), a.GetBuffer());
    list->ReleaseAll();
}

TEST_F(Buffers, IndexRangesArePackedAndTheListStopsAtSixtyChunks)
{
    std::unique_ptr<KR::IndexBufferChunkedList> list(KR::IndexBufferChunkedList::Create(256));
    KR::IndexBuffer a, b;
    ASSERT_TRUE(list->Allocate(&a, 50, 0));
    ASSERT_TRUE(list->Allocate(&b, 10, 0));
    // 50 indices of 2 bytes end at 100, and the next range starts there with no rounding.
    EXPECT_EQ(b.GetOffset(), 100);
    std::vector<std::unique_ptr<KR::IndexBuffer>> ranges;
    // Counts from 1 because chunk 0 is already open. Each request takes 240 of 256 bytes, so no
    // two share a chunk, and the 136 bytes left in chunk 0 are too few as well.
    for (int i = 1; i < KR::kBufferListChunks; ++i) {
        ranges.push_back(std::make_unique<KR::IndexBuffer>());
        ASSERT_TRUE(list->Allocate(ranges.back().get(), 120, 0));
    }
    EXPECT_EQ(list->GetChunksInUse(), KR::kBufferListChunks);
    KR::IndexBuffer extra;
    EXPECT_FALSE(list->Allocate(&extra, 120, 0));
    EXPECT_EQ(extra.GetBuffer(), nullptr);
    list->ReleaseAll();
}

TEST_F(Buffers, RangesLargerThanAChunkAreRefusedWithoutOpeningOne)
{
    std::unique_ptr<KR::VertexBufferChunkedList> vertices(KR::VertexBufferChunkedList::Create(1024));
    std::unique_ptr<KR::IndexBufferChunkedList> indices(KR::IndexBufferChunkedList::Create(256));
    KR::VertexBuffer v;
    KR::IndexBuffer i;
    // 1024 bytes equal the chunk size, which is already too much; 1023 is accepted below.
    EXPECT_FALSE(vertices->Allocate(&v, 1024, 1));
    EXPECT_FALSE(vertices->Allocate(&v, 0x40000000, 4)) << "a product that wraps to 0 is still too large";
    EXPECT_FALSE(indices->Allocate(&i, 128, 0));
    // 0x80000000 indices of 2 bytes are 2^32 bytes, which also wraps to 0 in 32 bits.
    EXPECT_FALSE(indices->Allocate(&i, 0x80000000u, 0));
    EXPECT_EQ(vertices->GetChunksInUse(), 0);
    EXPECT_EQ(indices->GetChunksInUse(), 0);
    EXPECT_EQ(v.GetBuffer(), nullptr);
    EXPECT_EQ(i.GetBuffer(), nullptr);
    // The largest requests that fit: 1023 bytes and 127 indices, which take 254 of 256 bytes.
    ASSERT_TRUE(vertices->Allocate(&v, 1023, 1));
    ASSERT_TRUE(indices->Allocate(&i, 127, 0));
    vertices->ReleaseAll();
    indices->ReleaseAll();
}

TEST_F(Buffers, DynamicStackReusesItsSpaceOnlyWhenEmpty)
{
    std::unique_ptr<KR::IDynVbStack> owner(KR::DynVBStack::CreateBuffer(64));
    // The factory returns the interface; the counters checked below are read through the concrete
    // class.
    auto* stack = static_cast<KR::DynVBStack*>(owner.get());
    ASSERT_NE(stack, nullptr);
    KR::VertexBuffer a, b, outsider;
    ASSERT_TRUE(stack->Allocate(&a, 16, 16));
    ASSERT_TRUE(stack->Allocate(&b, 16, 16));
    // The first range takes 16 * 16 = 256 bytes. Two of them leave 512 of the 1024 bytes that 64
    // vertices of 16 bytes need.
    EXPECT_EQ(b.GetOffset(), 256);
    EXPECT_EQ(stack->GetFreeBytes(), 512u);
    // A wrapper that holds no range of this stack must not lower its count, or the space would be
    // reused while `a` and `b` are in use.
    stack->Free(&outsider);
    EXPECT_EQ(stack->GetAllocationCount(), 2);
    a.Free();
    EXPECT_EQ(stack->GetFreeBytes(), 512u) << "freed space waits until every range is back";
    b.Free();
    EXPECT_EQ(stack->GetFreeBytes(), 1024u);
    EXPECT_TRUE(stack->IsEmpty());
    KR::VertexBuffer big;
    EXPECT_FALSE(stack->Allocate(&big, 65, 16));
    EXPECT_FALSE(stack->Allocate(&big, 0x10000000, 16)) << "a product that wraps to 0 is still too large";
    EXPECT_EQ(big.GetBuffer(), nullptr);
}

TEST_F(Buffers, AttachingNothingLeavesTheWrapperEmptyAndCountsNothing)
{
    // The counter is global, so the test compares it with its value beforehand instead of with 0.
    const uint32_t live = KR::g_BufferCounters.vertexBuffers;
    KR::VertexBuffer empty;
    empty.Attach(nullptr, 0, 10, 4);
    // The offset of 0 passed in is dropped along with the missing buffer; -1 marks an empty
    // wrapper.
    EXPECT_EQ(empty.GetOffset(), -1);
    EXPECT_EQ(KR::g_BufferCounters.vertexBuffers.load(), live);
}

TEST(VertexPack, NormalsAndShortsRoundHalvesToEven)
{
    const float up[3] = {0, 0, 1};
    // Components map from -1..1 to 0..255: 0 lands on 127.5 and rounds to the even 128, 0x80,
    // while 1 gives 0xFF in the lowest byte. The top byte stays 0.
    EXPECT_EQ(KR::PackNormalToColor(up), 0x008080FFu);
    // All three are halves: rounding away from zero would give 1, 2 and -3 instead of 0, 2 and -2.
    const float v[3] = {0.5f, 1.5f, -2.5f};
    const KR::Short4 s = KR::QuantizeVectorToShort4(v, 1);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 2);
    EXPECT_EQ(s.z, -2);
    EXPECT_EQ(s.w, 1);
}
