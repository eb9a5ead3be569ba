/*
 * Checks render ops and the objects that own them: constant tables, sort keys, light set keys,
 * distances, bounds and layer masks. OpsObject supplies a real IRenderObj over a vector of ops, so
 * calls on the object can be followed into each op. Several tests steer shared globals, namely the
 * render thread id, the frame buffer index and the deferral hooks, to play both sides of the
 * thread split. Those tests put the globals back at their end, because the values outlive the test
 * and would change how later ones behave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/materials/krRenderObj.h"
#include "platform/sys/sysThread.h"
#include "NullDeviceFixture.h"

using namespace KR;

namespace {

// An object over a list of plain ops whose preparation can be made to fail.
class OpsObject : public IRenderObj {
public:
    struct Op : IRenderOp {
        bool refuse = false;
        // A refusal returns before the base class runs, so the op's stored mask stays as it was.
        bool PrepareMaterial(uint32_t mask) override { return refuse ? false : IRenderOp::PrepareMaterial(mask); }
    };
    // The vector gets its full size here and is not resized afterwards, so the pointers GetOp
    // hands out stay valid.
    explicit OpsObject(int count) : ops(count) {}
    uint32_t GetOpCount() override { return uint32_t(ops.size()); }
    IRenderOp* GetOp(uint32_t index) override { return &ops[index]; }
    const float* GetBoundSphere() override { return sphere; }

    std::vector<Op> ops;
    // Centre (1, 0, 0) and radius 2. The centre is off the origin so that rotation and scale show
    // in the world sphere.
    float sphere[4] = {1, 0, 0, 2};
};

} // namespace

TEST(RenderOp, ConstantTableKeepsTheFirstBindingAndIgnoresAnEleventh)
{
    IRenderOp op;
    float data[12] = {};
    const KSL::StrID first("Tint");
    op.AddShaderConstant(first, ShaderConstantKind::Vector, &data[0], 1);
    // The name is already bound, so this call changes neither the data, the kind nor the count.
    op.AddShaderConstant(first, ShaderConstantKind::Matrix, &data[1], 4);
    EXPECT_EQ(op.m_nConstantCount, 1u);
    EXPECT_EQ(op.m_Constants[0].data, &data[0]);
    EXPECT_EQ(op.m_Constants[0].kind, ShaderConstantKind::Vector);
    EXPECT_EQ(op.m_Constants[0].count, 1u);
    // "Tint" holds slot 0, so C1 to C9 fill slots 1 to 9 and C10 finds the table of ten full.
    for (int i = 1; i < 11; ++i)
        op.AddShaderConstant(KSL::StrID(("C" + std::to_string(i)).c_str()), ShaderConstantKind::Float, &data[i], 1);
    EXPECT_EQ(op.m_nConstantCount, 10u);
    EXPECT_EQ(op.m_Constants[9].name, KSL::StrID("C9"));
}

TEST(RenderOp, StartsWithoutShadersAndPreparesWithoutAMaterial)
{
    IRenderOp op;
    EXPECT_EQ(op.m_nLayerMask, kNoLayerMask);
    EXPECT_EQ(op.m_nSortGroup, 1);
    EXPECT_EQ(op.GetStencilRef(), kNoStencilRef);
    // With no material there are no shaders to wait for: the call succeeds, stores the mask and
    // leaves the shader slots null.
    EXPECT_TRUE(op.PrepareMaterial(0x21));
    EXPECT_EQ(op.m_nLayerMask, 0x21u);
    EXPECT_EQ(op.m_pShaders[0], nullptr);
}

class RenderOpSortKey : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        // The chunked lists get their buffers through this global, which can be set once the base
        // fixture has made the device. TearDown clears it before the device goes, so it never
        // points at a dead one.
        g_pBufferDevice = s_pDevice;
    }
    void TearDown() override
    {
        g_pBufferDevice = nullptr;
        NullRenderDevice::TearDown();
    }
};

// Folds 32 bits to 16 by XOR of the halves: 0x00010003 gives 0x0002. The 64-bit return type lets
// the caller shift the result by up to 48 without losing bits.
uint64_t Fold16(uint32_t x)
{
    return (x >> 16) ^ (x & 0xFFFF);
}

TEST_F(RenderOpSortKey, FoldsBuffersAndOffsets)
{
    std::unique_ptr<VertexBufferChunkedList> vertexList(VertexBufferChunkedList::Create(1024));
    std::unique_ptr<IndexBufferChunkedList> indexList(IndexBufferChunkedList::Create(1024));
    VertexBuffer first, vertices;
    IndexBuffer skipped, indices;
    // Each list serves another buffer first, so the key is tested on second allocations, where the
    // offsets have a part to play.
    ASSERT_TRUE(vertexList->Allocate(&first, 25, 4));
    ASSERT_TRUE(vertexList->Allocate(&vertices, 10, 32));
    ASSERT_TRUE(indexList->Allocate(&skipped, 4, 0));
    ASSERT_TRUE(indexList->Allocate(&indices, 30, 0));
    IRenderOp a, b, c;
    MakeRenderOpSortKey(&vertices, &indices, &a, 3, 6);
    MakeRenderOpSortKey(&vertices, &indices, &b, 3, 6);
    MakeRenderOpSortKey(&vertices, &indices, &c, 4, 6);
    EXPECT_EQ(a.m_nSortKey, b.m_nSortKey);
    EXPECT_NE(a.m_nSortKey, c.m_nSortKey);
    // Four 16-bit fields, from the top: vertex buffer, vertex offset plus 3, index buffer, index
    // offset plus 6. The index offset is halved before the 6 is added. Ops that share buffers and
    // offsets therefore get equal keys.
    const uint64_t expected =
        Fold16(uint32_t(uintptr_t(vertices.GetBuffer()))) << 48 | Fold16(uint32_t(vertices.GetOffset()) + 3) << 32 |
        Fold16(uint32_t(uintptr_t(indices.GetBuffer()))) << 16 | Fold16(uint32_t(indices.GetOffset()) / 2 + 6);
    EXPECT_EQ(a.m_nSortKey, expected);
    uint64_t answered = 0;
    a.GetSortKey(answered);
    EXPECT_EQ(answered, expected);
    vertexList->ReleaseAll();
    indexList->ReleaseAll();
}

// Each light index flips bit (index mod 64). 67 mod 64 is 3, so 3 and 67 give the same key alone
// and cancel to 0 together; in {5, 9, 5} the two fives cancel and bit 9 remains. Different sets
// can thus share a key.
TEST(RenderOp, LightSetKeyTogglesBitsModulo64)
{
    const int same[] = {3, 67};
    const int twice[] = {5, 9, 5};
    const int nine[] = {9};
    EXPECT_EQ(MakeLightSetKey(same, 1), MakeLightSetKey(same + 1, 1));
    EXPECT_EQ(MakeLightSetKey(same, 2), 0u);
    EXPECT_EQ(MakeLightSetKey(twice, 3), MakeLightSetKey(nine, 1));
    EXPECT_EQ(MakeLightSetKey(nine, 1), uint64_t(1) << 9);
}

TEST(RenderObj, DefaultsAndHiding)
{
    // The count covers the whole process, so it is compared with its value at the start and not
    // with zero.
    const int live = IRenderObj::GetLiveCount();
    {
        OpsObject object(1);
        EXPECT_EQ(IRenderObj::GetLiveCount(), live + 1);
        EXPECT_FALSE(object.m_Transform.IsPlaced());
        EXPECT_EQ(object.GetUserValue(), -1);
        EXPECT_FLOAT_EQ(object.GetEffectiveOpacity(), 1.0f);
        EXPECT_EQ(object.GetLOD(), -1);
        object.Hide();
        EXPECT_TRUE(object.IsHidden());
        object.Show();
        EXPECT_FALSE(object.IsHidden());
        EXPECT_EQ(object.m_nLayerMask, kNoLayerMask);
    }
    EXPECT_EQ(IRenderObj::GetLiveCount(), live);
}

// An op keeps two distances, one for each frame half. The render thread writes the half named by
// g_FrameBufferIndex and other threads write the opposite one, so neither overwrites the other's
// value.
TEST(RenderObj, DistanceGoesToTheCallersFrameHalf)
{
    OpsObject object(2);
    const uint32_t savedRenderThread = g_RenderThreadId;
    g_RenderThreadId = plat::CurrentThreadId();
    g_FrameBufferIndex = 1;
    object.SetOpsDistance(5);                              // the render thread: the named half
    // Joining at once makes the writes sequential, so 7 is surely the later one.
    std::thread([&] { object.SetOpsDistance(7); }).join(); // any other thread: the other half
    for (auto& op : object.ops) {
        EXPECT_FLOAT_EQ(op.GetDistance(1), 5);
        EXPECT_FLOAT_EQ(op.GetDistance(0), 7);
    }
    // The object's own distance is not split in halves, so the last write wins.
    EXPECT_FLOAT_EQ(object.m_fCameraDistance, 7);
    g_FrameBufferIndex = 0;
    g_RenderThreadId = savedRenderThread;
    object.SetOpsSize(3);
    EXPECT_FLOAT_EQ(object.ops[1].m_fSize, 3);
}

TEST(RenderObj, SharedConstantsReachEveryOp)
{
    OpsObject object(3);
    const float tint[4] = {1, 2, 3, 4};
    object.AddShaderConstantToOps(KSL::StrID("Tint"), tint);
    for (auto& op : object.ops) {
        ASSERT_EQ(op.m_nConstantCount, 1u);
        EXPECT_EQ(op.m_Constants[0].kind, ShaderConstantKind::Vector);
        // The op stores the pointer and not a copy of the four floats, so the array must live as
        // long as ops use it.
        EXPECT_EQ(op.m_Constants[0].data, tint);
    }
    object.ClearOpsShaderConstants();
    EXPECT_EQ(object.ops[2].m_nConstantCount, 0u);
}

// The centre (1, 0, 0) picks out row 0, which is (0, 1, 0). Scaled by 3 and moved by (10, 20, 30)
// it becomes (10, 23, 30), and the radius 2 grows to 6. No ops are needed for this.
TEST(RenderObj, WorldSphereFollowsThePlacement)
{
    OpsObject object(0);
    object.m_Transform.rows[0] = {0, 1, 0};
    object.m_Transform.rows[1] = {-1, 0, 0};
    object.m_Transform.SetPosition({10, 20, 30});
    object.m_Transform.SetScale(3);
    object.UpdateBounds();
    EXPECT_FLOAT_EQ(object.m_vWorldSphere[0], 10);
    EXPECT_FLOAT_EQ(object.m_vWorldSphere[1], 23);
    EXPECT_FLOAT_EQ(object.m_vWorldSphere[2], 30);
    EXPECT_FLOAT_EQ(object.m_vWorldSphere[3], 6);
}

TEST(RenderObj, LayerMaskIsKeptUntilEveryOpCanTakeIt)
{
    // Static, so that the lambda can reach them without a capture.
    static IRenderObj* deferredObject;
    static uint32_t deferredMask;
    g_RenderObjDeferrals.layerMask = [](IRenderObj* object, uint32_t mask) {
        deferredObject = object;
        deferredMask = mask;
    };
    OpsObject object(2);
    object.SetLayerMask(0x5);
    EXPECT_EQ(object.m_nLayerMask, 0x5u);
    // One refusing op is enough: the object keeps 0x5, and the new mask goes with the object to
    // the hook, to be applied later.
    object.ops[1].refuse = true;
    object.SetLayerMask(0x7);
    EXPECT_EQ(object.m_nLayerMask, 0x5u);
    EXPECT_EQ(deferredObject, &object);
    EXPECT_EQ(deferredMask, 0x7u);
    g_RenderObjDeferrals = {};
}

TEST(RenderOp, AShaderNotMadeYetDefersTheChoiceOffTheRenderThreadOnly)
{
    static IRenderObj* deferredOwner;
    static uint32_t deferredValue;
    g_RenderObjDeferrals.shaderSelect = [](uint32_t value, IRenderObj* owner) {
        deferredOwner = owner;
        deferredValue = value;
    };
    const uint32_t savedRenderThread = g_RenderThreadId;
    // Any id other than this thread's own makes the test run as a thread that is not the render
    // thread.
    g_RenderThreadId = plat::CurrentThreadId() + 1;
    Material material; // no shader cache: its shaders are never ready
    OpsObject owner(1);
    IRenderOp& op = owner.ops[0];
    // The material is stored at once, but choosing shaders is handed to the hook with the owner
    // and the value 42. The op's mask stays unset until that choice is made.
    op.SetMaterial(&material, &owner, 42);
    EXPECT_EQ(op.m_pMaterial, &material);
    EXPECT_EQ(deferredOwner, &owner);
    EXPECT_EQ(deferredValue, 42u);
    EXPECT_EQ(op.m_nLayerMask, kNoLayerMask);

    // The render thread takes what there is and stores the mask.
    g_RenderThreadId = plat::CurrentThreadId();
    // Cleared so that a second call of the hook would show.
    deferredOwner = nullptr;
    EXPECT_TRUE(op.PrepareMaterial(0x3));
    EXPECT_EQ(op.m_nLayerMask, 0x3u);
    EXPECT_EQ(deferredOwner, nullptr);
    g_RenderThreadId = savedRenderThread;
    g_RenderObjDeferrals = {};
}
