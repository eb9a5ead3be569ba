// Road render objects on the null device: their meshes in the pool's buffers, rebuilt when the road
// system rebuilds the geometry, and their operation's geometry and queueing.
#include "RealmRoadsFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/roads/krRoadMesh.h"
#include "KR/world/roads/krRoadRenderObj.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using KGE::GameObject;
using KSL::Point;

// Records the operations it is given instead of drawing them, so a test can count what was queued.
// An operation added twice counts twice, and the pointers are not owned.
class CountingQueue final : public KR::IRenderQueue {
public:
    void SetPass(int) override {}
    int GetPass() override { return 0; }
    void Clear() override {}
    void Add(KR::IRenderOp* op, bool) override { ops.push_back(op); }
    void RenderOpaque() override {}
    void RenderZPass() override {}
    void RenderBlended() override {}
    int GetCount() override { return int(ops.size()); }
    void SetDrawHook(KR::IRenderQueueDrawHook*) override {}
    void Prepare() override {}
    std::vector<KR::IRenderOp*> ops;
};

// Materials by the names the entities' levels of detail give them.
class NamedMaterials final : public KR::IMaterialManager {
public:
    int LoadAll(KR::IShaderCache*) override { return 0; }
    KR::Material* FindMaterial(const char* name) override
    {
        const auto found = materials.find(name);
        return found == materials.end() ? nullptr : &found->second;
    }
    // A map keeps its elements in place when others are inserted, so references and pointers to a
    // material stay valid while more are added.
    std::map<std::string, KR::Material> materials;
};

class RoadRenderObjTest : public roadtest::RealmRoads {
protected:
    // Builds the realm first, then the device, then the road device objects, which need an
    // initialised device.
    void SetUp() override
    {
        RealmRoads::SetUp();
        KR::g_bResourceFailure = false;
        // The render thread's id is global, so it is noted before the device is made and put back
        // once the device is gone.
        savedRenderThread = KR::g_RenderThreadId.load();
        device = std::make_unique<KR::RenderDevice>();
        ASSERT_TRUE(device->Init(64, 64, 0, 0));
        KR::InitRoadDeviceObjects();
        ASSERT_TRUE(KR::IsRoadRenderingReady());
    }
    void TearDown() override
    {
        // Render objects go first: on destruction they give their buffers back to the pool and
        // clear the pointer in their road's segment, so the device objects and the realm must
        // still be there.
        objects.clear();
        KR::ReleaseRoadDeviceObjects();
        device.reset();
        KR::g_RenderThreadId = savedRenderThread;
        RealmRoads::TearDown();
    }
    // Makes the road's render object and keeps it in objects, which owns it. The returned pointer
    // is good until objects is cleared, and it is null if the road system made none.
    KR::RoadRenderObj* Draw(GameObject* road)
    {
        objects.emplace_back(Roads().CreateRenderObj(road));
        return objects.back().get();
    }
    // The vertices in the object's buffer, as many as the built mesh has.
    static std::vector<KR::RoadVertex> Drawn(KR::RoadRenderObj& object, int count)
    {
        KR::VertexBuffer* buffer = nullptr;
        uint32_t first = 0;
        object.GetVertexStream(buffer, first);
        std::vector<KR::RoadVertex> out(static_cast<size_t>(count));
        // NoOverwrite locks the range without discarding what the buffer holds, so the vertices
        // can be read back. If there is no buffer or the lock fails, the result stays all zeros
        // and does not match a real mesh.
        const void* data = buffer ? buffer->Lock(first, uint32_t(count), KR::BufferLock::NoOverwrite) : nullptr;
        if (data) {
            std::memcpy(out.data(), data, out.size() * sizeof(KR::RoadVertex));
            buffer->Unlock();
        }
        return out;
    }
    static bool SameVertices(const std::vector<KR::RoadVertex>& a, const KR::RoadMesh& mesh)
    {
        // The counts are compared first, so that memcmp never reads past the shorter of the two.
        return int(a.size()) == mesh.vertexCount &&
               std::memcmp(a.data(), mesh.vertices, a.size() * sizeof(KR::RoadVertex)) == 0;
    }

    std::unique_ptr<KR::RenderDevice> device;
    uint32_t savedRenderThread = 0;
    std::vector<std::unique_ptr<KR::RoadRenderObj>> objects;
};

TEST_F(RoadRenderObjTest, ARoadIsDrawnFromItsMeshAndFollowsItsRebuilds)
{
    GameObject* road = Road({200, 200}, {1700, 200});
    GameObject* cross = Place("Crossroad", Point(1700, 200));
    Roads().Update();
    KR::RoadRenderObj* drawn = Draw(road);
    KR::RoadRenderObj* square = Draw(cross);
    ASSERT_TRUE(drawn && square);
    ASSERT_TRUE(drawn->IsBuilt());
    EXPECT_EQ(Roads().GetSegment(road)->renderObj, drawn);
    // Update raised this flag; making the render object built the mesh and took the flag down.
    EXPECT_EQ(Roads().GetSegment(road)->flags & KR::RoadSystem::kGeometryRebuilt, 0u);

    KR::RoadMesh mesh;
    // The expected vertices come from running the same builder again on the unchanged road, so
    // this checks the upload and not the shape.
    ASSERT_TRUE(KR::BuildRoadMesh(Roads(), Roads().GetSegmentIndex(road), mesh));
    EXPECT_TRUE(SameVertices(Drawn(*drawn, mesh.vertexCount), mesh));
    EXPECT_FLOAT_EQ(drawn->GetBoundSphere()[3], mesh.radius);
    struct Case {
        KR::RoadRenderObj* object;
        uint32_t vertices, indices;
    };
    // The road has 20 cross-sections of 3 vertices, 60 in all, and 19 strips of 4 triangles, 228
    // indices. The crossroad is a grid of 3 by 3 vertices with 4 cells of 2 triangles, 24 indices.
    for (const Case& c : {Case{drawn, 60, 228}, Case{square, 9, 24}}) {
        KR::RenderOpGeometry geometry;
        c.object->GetGeometry(geometry);
        EXPECT_EQ(geometry.vertexCount, c.vertices);
        EXPECT_EQ(geometry.indexCount, c.indices);
        EXPECT_NE(geometry.indices, nullptr);
    }

    // The road turns north at its end: the system rebuilds it and the next frame's update follows.
    KGE::PushLuaTable(road);
    lua_setglobal(L, "moved");
    // Lua counts from 1, so entry 4 is the last of the spline's four points, the road's end.
    Run("moved.RoadSpline[4] = point(1700, 1400, 0)");
    // The edit is made straight in the object's table, so the road is invalidated by hand before
    // Update reads the spline again.
    Roads().InvalidateRoad(road);
    Roads().Update();
    ASSERT_NE(Roads().GetSegment(road)->flags & KR::RoadSystem::kGeometryRebuilt, 0u);
    // UpdateBounds is where the render object notices the raised flag, rebuilds its mesh into the
    // buffer and clears the flag.
    drawn->UpdateBounds();
    EXPECT_EQ(Roads().GetSegment(road)->flags & KR::RoadSystem::kGeometryRebuilt, 0u);
    // The mesh still holds the old shape, so it is built again before the comparison.
    ASSERT_TRUE(KR::BuildRoadMesh(Roads(), Roads().GetSegmentIndex(road), mesh));
    EXPECT_TRUE(SameVertices(Drawn(*drawn, mesh.vertexCount), mesh));
}

TEST_F(RoadRenderObjTest, ATransitionRoadRunsFromItsNeighbourThatIsNotIdle)
{
    Road({200, 200}, {1700, 200});
    GameObject* next = Road({1700, 200}, {3000, 200}, "Transition");
    Roads().Update();
    // The first cross-section's middle vertex, in centimetres east of the road's origin (its start).
    const auto firstRowX = [&] {
        KR::RoadMesh mesh;
        EXPECT_TRUE(KR::BuildRoadMesh(Roads(), Roads().GetSegmentIndex(next), mesh));
        // A cross-section has three vertices, left, middle and right, so index 1 is the middle of
        // the first one.
        return mesh.vertices[1].position[0];
    };
    EXPECT_NEAR(firstRowX(), 0, 10) << "idle: from its start";
    // No road update runs between the two builds; the mesh builder takes the direction from the
    // state the road has when it is called.
    next->SetState(KGE::Entity::StateIndex(KSL::StrID("transition")));
    // The road is 3000 - 1700 = 1300 units long, so a first row at 1300 means the mesh starts at
    // the far end and runs back towards the idle neighbour.
    EXPECT_NEAR(firstRowX(), 1300, 10) << "in transition beside an idle road: from its end";
}

TEST_F(RoadRenderObjTest, QueueingFollowsRenderRoadsAndBuffersReturnToThePool)
{
    GameObject* road = Road({200, 200}, {1700, 200});
    Roads().Update();
    KR::RoadRenderObj* drawn = Draw(road);
    ASSERT_TRUE(drawn);
    CountingQueue queue;
    EXPECT_TRUE(drawn->AddToQueue(&queue));
    EXPECT_EQ(queue.ops.size(), 1u);
    // The setting outlives the test, so its value is kept and put back.
    const int32_t saved = KR::cv::kr_RenderRoads.GetValue();
    KR::cv::kr_RenderRoads.SetValue(0);
    // True is returned although nothing is queued, so the result does not tell whether the road
    // will be drawn.
    EXPECT_TRUE(drawn->AddToQueue(&queue));
    EXPECT_EQ(queue.ops.size(), 1u) << "not queued, though its mesh is kept";
    KR::cv::kr_RenderRoads.SetValue(saved);

    KR::VertexBuffer* first = nullptr;
    uint32_t offset = 0;
    drawn->GetVertexStream(first, offset);
    // Destroying the render object returns its buffer and clears the segment's renderObj. From
    // here on, first is only compared, not followed.
    objects.clear();
    EXPECT_EQ(Roads().GetSegment(road)->renderObj, nullptr);
    KR::VertexBuffer* again = nullptr;
    Draw(road)->GetVertexStream(again, offset);
    EXPECT_EQ(again, first) << "the freed buffer is taken again";
}

// The brick picture of the road entity's idle material is the texture every road's second pass
// draws, looked up once the first road is drawn and given back when the device objects go; the
// transition's dirt material is compiled with TRANSITION, so that it blends into the bricks.
TEST_F(RoadRenderObjTest, RoadsDrawTheIdleRoadsTextureAndTheTransitionMaterialBlendsIntoIt)
{
    KR::TextureManager::Create(false);
    {
        // The inner block makes the materials go before the texture manager that gave them their
        // texture ids.
        NamedMaterials named;
        KR::Material& brick = named.materials["Roads/RoadSpline/brick.mtl"];
        KR::Material& dirt = named.materials["Roads/RoadSpline/dirt.mtl"];
        brick.textures[KR::MaterialSlot::Diffuse] =
            KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Static, "Roads/brick.tga");
        dirt.textures[KR::MaterialSlot::Diffuse] =
            KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Static, "Roads/dirt.tga");
        KR::g_pMaterialManager = &named;
        // SetUp made the device objects before these materials could be found, so they are
        // released and made again to look the materials up by name.
        KR::ReleaseRoadDeviceObjects();
        KR::InitRoadDeviceObjects();
        EXPECT_EQ(dirt.key.variant.defines, KSL::StrID("|TRANSITION"));
        EXPECT_EQ(brick.key.variant.defines, KSL::g_EmptyStrID);
        EXPECT_EQ(KR::GetRoadTexture(), KR::kNoTexture) << "no road drawn yet";

        GameObject* road = Road({200, 200}, {1700, 200});
        Roads().Update();
        ASSERT_TRUE(Draw(road));
        EXPECT_EQ(KR::GetRoadTexture(), brick.textures[KR::MaterialSlot::Diffuse]);
        // The render objects go before the device objects they draw with, in the same order as in
        // TearDown.
        objects.clear();
        KR::ReleaseRoadDeviceObjects();
        EXPECT_EQ(KR::GetRoadTexture(), KR::kNoTexture);
        // The pointer is cleared before named goes out of scope. TearDown then releases the road
        // device objects a second time, which must do no harm.
        KR::g_pMaterialManager = nullptr;
    }
    KR::TextureManager::Destroy();
}

} // namespace
