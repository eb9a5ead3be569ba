// The instance-index stream: its contents and its return after a device reset.
#include "EngineFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/scene/views/krInstanceStream.h"

#include <cstring>

namespace {

// The 16-bit value at the start of each 4-byte vertex; empty without a buffer.
std::vector<uint16_t> Indices(KR::InstStreamData& stream)
{
    std::vector<uint16_t> indices;
    KR::VertexBuffer* buffer = stream.GetBuffer();
    // The count is in bytes: 256 of them hold 64 vertices.
    const uint32_t vertices = buffer->GetCount() / 4;
    if (const auto* bytes = static_cast<const uint8_t*>(buffer->Lock(0, 0, KR::BufferLock::NoOverwrite))) {
        for (uint32_t i = 0; i < vertices; ++i) {
            uint16_t value;
            // Copying the bytes avoids reading a uint16_t through a byte pointer. If the lock
            // fails the list stays empty and the comparison in the test fails.
            std::memcpy(&value, bytes + 4 * i, sizeof value);
            indices.push_back(value);
        }
        buffer->Unlock();
    }
    return indices;
}

} // namespace

TEST_F(EngineTest, InstanceStreamHoldsEachInstancesIndexAndComesBackAfterAReset)
{
    const int savedMaximum = KR::g_MaxInstances;
    // Must be set before the stream is made, since its size follows from it: 64 instances of 4
    // bytes are 256. The inner scope destroys the stream before the old maximum returns.
    KR::g_MaxInstances = 64;
    {
        KR::InstStreamData stream;
        EXPECT_EQ(stream.GetBuffer()->GetCount(), 256u);
        std::vector<uint16_t> expected(64);
        for (uint16_t i = 0; i < 64; ++i)
            expected[i] = i;
        EXPECT_EQ(Indices(stream), expected);
        EXPECT_FALSE(stream.Fits(1)) << "nothing is ever staged";

        // Raising the value by one makes it differ from the last, which CheckDevice answers with a
        // reset.
        vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
        ASSERT_TRUE(engine->GetDevice()->CheckDevice());
        EXPECT_FALSE(KR::g_bResourceFailure);
        // Indices asks the stream for its buffer again, so no pointer from before the reset is
        // used.
        EXPECT_EQ(Indices(stream), expected) << "re-created and filled again by the reset";
    }
    KR::g_MaxInstances = savedMaximum;
}
