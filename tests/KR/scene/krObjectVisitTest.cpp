// Game objects through the terrain's object pass: render objects made later by the render thread,
// fades, submission to the views' queues, attachments, refreshes; and the deferred work itself.
#include "WorldFixture.h"

#include "KR/dev/GrannyModels.h"
#include "KR/dev/MeshFiles.h"
#include "KR/dev/TextureFixture.h"
#include "KR/dev/shaders/krWaterBumpSource.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/frame/krDeferredWork.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/views/krRenderQueue.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <atomic>
#include <thread>

namespace {

class ObjectVisit : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        WriteFile("world/box.smsh", meshtest::StaticFile(1, meshtest::kTriangle1, {0, 1, 2}).bytes);
        AddTexturedMaterial("world/box");
        box = &MakeClass("Box", &MakeEntity("box", {State("world/box.smsh", "world/box.mtl")}));
        engine->SetTerrain(&map, &terrain);
        // A camera at (0, -10, 2) metres looking north.
        krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 2});
        engine->SetGameCamera(&camera);
        Frame();
    }
    // The material `name`.mtl, drawn with `name`.dds (64 x 64, all seven levels).
    void AddTexturedMaterial(const std::string& name)
    {
        mtlset::StoredMaterial material;
        material.name = name + ".mtl";
        material.effect = "shaders/KR/SampleObject.fx";
        material.textures[0] = name + ".dds";
        WriteFile(material.textures[0], textest::DDSFile(plat::GfxFormat::A8R8G8B8, 64, 7));
        AddMaterials({material});
    }
    void TearDown() override
    {
        engine->SetGameCamera(nullptr);
        vars.Set(KR::cv::kr_Shadowmap, 0);
        KR::ApplyRenderSettings();
        WorldTest::TearDown();
    }
    void Frame()
    {
        KR::ApplyRenderSettings();
        Build();
        Draw();
    }
    // The count of the built slot's view, after a build and before its drawing.
    int Queued(int view = 0)
    {
        Build();
        const int count = engine->m_pBuildSlot.load()->m_Views[view].m_pQueue->GetCount();
        Draw();
        return count;
    }

    KGE::ClassInfo* box = nullptr;
    KR::Camera camera;
    KGE::Terrain terrain;
};

} // namespace

TEST_F(ObjectVisit, RenderObjectIsMadeByTheRenderThreadAndTheObjectQueuedFromTheNextBuild)
{
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    EXPECT_EQ(Queued(), 0) << "no render data yet: the creation is queued";
    ASSERT_NE(object.renderObj.load(), nullptr) << "made at the start of the render thread's frame";
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(engine->GetObjectTriangleCount(&object), 1);
    EXPECT_EQ(engine->GetObjectVertexCount(&object), 3);

    MakeObject(*box, {0, -3000, 200});
    Frame();
    EXPECT_EQ(Queued(), 1) << "an object behind the camera is culled before it gets a render object";
    EXPECT_EQ(objects[1]->renderObj.load(), nullptr);
}

TEST_F(ObjectVisit, ObjectsFadeOutLinearlyOverTheirFadeLength)
{
    KGE::GameObject& object = MakeObject(*box, {0, 0, 0});
    Build();
    KR::FrameData* view = engine->m_pBuildSlot.load()->MainView();
    // Fade end 40, length 10: full up to 30 metres from the camera (at y -10), nothing from 40.
    struct Case {
        int32_t y;
        float opacity;
    } cases[] = {{1000, 1.0f}, {1990, 1.0f}, {2500, 0.5f}, {3000, 0.0f}, {5000, 0.0f}};
    for (const Case& c : cases) {
        object.pos = {0, c.y, 0};
        EXPECT_NEAR(engine->DistanceFade(40, &object, 30, view), c.opacity, 1e-5f) << c.y;
    }
    object.SetOpacity(50, 0, 0);
    EXPECT_FLOAT_EQ(engine->DistanceFade(0, &object, 0, view), 0.5f) << "no fade range: the object's own opacity";
    Draw();
}

// The main view's visit flags tell the object code whether debug displays, shadows or the z-pass
// are on; the other views carry their pass.
TEST_F(ObjectVisit, VisitFlagsCarryThePassOrTheMainViewsSwitches)
{
    KR::IObjectVisitor* visitor = KR::GetObjectVisitor();
    ASSERT_NE(visitor, nullptr);
    KR::FrameSlot* slot = engine->m_pBuildSlot.load() ? engine->m_pBuildSlot.load() : engine->m_pRenderSlot.load();
    ASSERT_NE(slot, nullptr);
    bool reflection = false;
    EXPECT_EQ(visitor->GetVisitFlags(slot->MainView(), reflection), 0u);
    vars.Set(KR::cv::kr_ShowSurfaces, 1);
    EXPECT_EQ(visitor->GetVisitFlags(slot->MainView(), reflection), KR::VisitFlags::kDebugDisplay);
    vars.Set(KR::cv::kr_ShowSurfaces, 0);
    vars.Set(KR::cv::kr_RenderOBBs, 1);
    EXPECT_EQ(visitor->GetVisitFlags(slot->MainView(), reflection), KR::VisitFlags::kDebugDisplay);
    vars.Set(KR::cv::kr_RenderOBBs, 0);
    slot->ReflectionView()->m_nPass = 1;
    slot->ReflectionView()->m_bReflection = true;
    EXPECT_EQ(visitor->GetVisitFlags(slot->ReflectionView(), reflection), 1u);
    EXPECT_TRUE(reflection);
}

TEST_F(ObjectVisit, InvisibleObjectsAreNotQueuedAndOnlyCastersGoToTheShadowView)
{
    vars.Set(KR::cv::kr_Shadowmap, 1);
    KGE::GameObject& solid = MakeObject(*box, {0, 1000, 200});
    KGE::GameObject& faint = MakeObject(*box, {100, 1000, 200});
    KGE::GameObject& gone = MakeObject(*box, {-100, 1000, 200});
    faint.SetOpacity(50, 0, 0);
    gone.SetOpacity(0, 0, 0);
    Frame();
    Frame();
    Build();
    KR::FrameSlot* slot = engine->m_pBuildSlot;
    EXPECT_EQ(slot->MainView()->m_pQueue->GetCount(), 2) << "opacity 0 is not queued";
    auto* render = static_cast<KR::IRenderObj*>(solid.renderObj.load());
    EXPECT_TRUE(render->m_nLayerMask & 0x4) << "above 0.6 is a shadow caster";
    EXPECT_TRUE(render->CastsNoShadow()) << "a static mesh's material casts none";
    EXPECT_EQ(slot->ShadowView()->m_pQueue->GetCount(), 0) << "so the shadow view takes nothing";
    Draw();
}

TEST_F(ObjectVisit, AnAttachedObjectsParentIsVisitedFirstAndOnce)
{
    KGE::GameObject& child = MakeObject(*box, {0, 1000, 300});
    KGE::GameObject& sibling = MakeObject(*box, {0, 1000, 400});
    KGE::GameObject& parent = MakeObject(*box, {0, 1000, 200});
    ExOf(child).parent = &parent;
    ExOf(sibling).parent = &parent;
    Frame();
    EXPECT_EQ(Queued(), 3);
    Build();
    auto* queue = static_cast<KR::RenderQueue*>(engine->m_pBuildSlot.load()->MainView()->m_pQueue.get());
    auto* parentRender = static_cast<KR::GameRenderObj*>(static_cast<KR::IRenderObj*>(parent.renderObj.load()));
    ASSERT_FALSE(queue->GetBuckets().empty());
    const auto& entries = queue->GetBuckets()[0].entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].op, parentRender->GetOp(0)) << "the parent before the child that led to it";
    Draw();
}

TEST_F(ObjectVisit, AnObjectThatGoesLetsGoOfItsRenderObjectWhichTheCollectorKeeps)
{
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    auto* render = static_cast<KR::GameRenderObj*>(static_cast<KR::IRenderObj*>(object.renderObj.load()));
    ASSERT_NE(render, nullptr);
    const size_t live = engine->m_pRenderObjGC->GetLiveCount();
    map.objects.clear();
    objects.clear();
    delete &object;
    EXPECT_EQ(render->GetObject(), nullptr) << "no render object may reach the object once it is gone";
    EXPECT_EQ(engine->m_pRenderObjGC->GetLiveCount(), live) << "the collector destroys it later";
    Frame();
}

TEST_F(ObjectVisit, RefreshDropsTheRenderObjectAndTheNextVisitMakesANewOne)
{
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    KGE::IRenderObj* first = object.renderObj.load();
    ASSERT_NE(first, nullptr);
    engine->RefreshRenderObj(&object, false, false);
    EXPECT_EQ(object.renderObj.load(), nullptr);
    EXPECT_EQ(static_cast<KR::GameRenderObj*>(first)->GetObject(), nullptr)
        << "let go of: the collector frees it after the frames in flight";
    EXPECT_EQ(Queued(), 1) << "the state data is ready: made again at the visit";
    EXPECT_NE(object.renderObj.load(), nullptr);
}

// The builder reads an object's orientation and scale while it stands the object in the view; a
// script turns and scales it meanwhile, on its own thread.
TEST_F(ObjectVisit, AScriptTurnsAndScalesAnObjectWhileTheBuilderStandsItInTheView)
{
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    std::atomic<bool> done{false};
    std::thread script([&] {
        for (int i = 0; !done.load(); ++i) {
            object.SetAngle(i % 360 * 60, object.GetTime(), 0);
            object.SetAxis(i % 2 ? 1000 : 0, 0, 4096, object.GetTime(), 0);
            object.SetScale(100 + i % 2 * 100);
        }
        object.SetAxis(0, 0, 4096, object.GetTime(), 0);
        object.SetScale(300);
    });
    for (int i = 0; i < 20; ++i)
        Frame();
    done = true;
    script.join();
    EXPECT_EQ(Queued(), 1);
    EXPECT_NE(object.renderObj.load(), nullptr);
}

TEST_F(ObjectVisit, QueuedFillsCopyTheCallersDataAndAGivingUpLoaderTakesBackOnlyItsOwn)
{
    KR::VertexBuffer buffer;
    ASSERT_TRUE(engine->CreateVertexBuffer(buffer, 4, 4, 0, __FILE__, __LINE__, 1));
    uint32_t values[4] = {1, 2, 3, 4};
    int mark = 0;
    std::thread([&] {
        mark = engine->GetBufferUpdateCount();
        engine->UpdateVertexBuffer(&buffer, 4, values, KR::BufferOwnership::kCaller, false);
    }).join();
    values[0] = 99; // the fill keeps what it was given
    uint32_t other[4] = {5, 6, 7, 8};
    engine->UpdateVertexBuffer(&buffer, 2, other, KR::BufferOwnership::kCopied, false);
    EXPECT_TRUE(engine->HasDeferredWork());
    engine->TruncateBufferUpdates(mark);
    EXPECT_EQ(engine->GetBufferUpdateCount(), mark + 1) << "another thread's fill after the mark stays";
    engine->ProcessDeferredWork();
    EXPECT_FALSE(engine->HasDeferredWork());
    const auto* bytes = static_cast<const uint32_t*>(buffer.Lock(0, 4, KR::BufferLock::NoOverwrite));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 1u);
    EXPECT_EQ(bytes[1], 2u);
    buffer.Unlock();
    buffer.Release();
}

TEST_F(ObjectVisit, AnObjectKeptInViewIsPutWhereItWasSeenLast)
{
    // Ground of 64 x 64 metres, so that the terrain keeps its objects in cells.
    terrain.SetSize(33, 33);
    engine->SetTerrain(&map, &terrain);
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    auto* render = static_cast<KR::GameRenderObj*>(static_cast<KR::IRenderObj*>(object.renderObj.load()));
    ASSERT_NE(render, nullptr);
    KR::IRenderObj* inner = render->GetInner();
    ASSERT_NE(inner, nullptr);
    const int32_t before = inner->GetUserValue();
    // The terrain's object cells are 32 metres wide: (40, 40) metres lies in row 1, column 1.
    object.KeepRenderAt(KSL::Point(4000, 4000, 200));
    EXPECT_NE(inner->GetUserValue(), before);
    EXPECT_EQ(inner->GetUserValue() & 0xFFFF, 1 | 1 << 8);
    EXPECT_EQ(object.pos, KSL::Point(0, 1000, 200)) << "the object itself stays";
    Frame();
}

// A render object kept where its object was seen last lies in its patch cell: while
// kr.MapRenderObjects is on the cell draws it, though the map no longer shows its object.
TEST_F(ObjectVisit, AKeptRenderObjectIsDrawnFromItsCellWhileTheSwitchIsOn)
{
    terrain.SetSize(33, 33);
    engine->SetTerrain(&map, &terrain);
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    ASSERT_EQ(Queued(), 1);
    object.KeepRenderAt(object.pos);
    object.enumFlags &= ~KGE::efVisible;
    EXPECT_EQ(Queued(), 0) << "off by default";
    vars.Set(KR::cv::kr_MapRenderObjects, 1);
    EXPECT_EQ(Queued(), 1);
    vars.Set(KR::cv::kr_MapRenderObjects, 0);
}

// An object a script shows at full resolution asks, each frame, for its material's textures at the
// largest size, whatever the size it is drawn at; once let go it asks no more.
TEST_F(ObjectVisit, AnObjectShownAtFullResolutionAsksForItsMaterialsTexturesAtTheLargestSize)
{
    KR::g_pTextureManager->EnableDtm(true);
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    const KR::TextureId id = KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Dynamic, "world/box.dds");
    const float drawn = KR::g_pDtm->GetRequest(id);
    EXPECT_LT(drawn, 20000.0f);
    KR::g_pTextureManager->AddHiResObject(&object);
    Frame();
    EXPECT_EQ(KR::g_pDtm->GetRequest(id), 20000.0f);
    KR::g_pTextureManager->RemoveHiResObject(&object);
    Frame();
    EXPECT_EQ(KR::g_pDtm->GetRequest(id), drawn);
    KR::g_pTextureManager->EnableDtm(false);
}

// The material asked for is the one the object showed when the frame was built: the render thread
// never reads the object, which scripts change meanwhile.
TEST_F(ObjectVisit, AFullResolutionObjectAsksForTheMaterialVariantItShowedWhenTheFrameWasBuilt)
{
    AddTexturedMaterial("world/red");
    KGE::Entity::State state = State("world/box.smsh", "world/box.mtl");
    KGE::Entity::State::MtlPair variant;
    variant.id = KSL::StrID("red");
    variant.file = "world/red.mtl";
    state.lods[0].materials.push_back(variant);
    KGE::GameObject& object = MakeObject(MakeClass("Crate", &MakeEntity("crate", {state})), {0, 1000, 200});
    KR::g_pTextureManager->EnableDtm(true);
    Frame();
    KR::g_pTextureManager->AddHiResObject(&object);
    const KR::TextureId boxId = KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Dynamic, "world/box.dds");
    const KR::TextureId redId = KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Dynamic, "world/red.dds");
    Build();
    ExOf(object).idMaterial = KSL::StrID("red");
    Draw();
    EXPECT_EQ(KR::g_pDtm->GetRequest(boxId), 20000.0f) << "the variant of the built frame";
    EXPECT_LT(KR::g_pDtm->GetRequest(redId), 20000.0f);
    Frame();
    EXPECT_EQ(KR::g_pDtm->GetRequest(redId), 20000.0f) << "the new variant from the next built frame";
    KR::g_pTextureManager->RemoveHiResObject(&object);
    KR::g_pTextureManager->EnableDtm(false);
}

// A model the loader thread reads reaches its buffers through the render thread: nothing is in them
// until the render thread's next frame, which fills vertices and indices.
TEST_F(ObjectVisit, AModelLoadedOffTheRenderThreadIsFilledByTheRenderThreadsNextFrame)
{
    WriteFile("world/rock.gr2", plat::MdlWriteImage(grannytest::RigidModel()));
    KSL::RCPtr<KR::IMesh> mesh;
    std::thread([&] { mesh = KR::GetGrannyMesh("world/rock.gr2", 1); }).join();
    auto* granny = dynamic_cast<KR::GrannyMesh*>(mesh.Get());
    ASSERT_NE(granny, nullptr);
    KR::GrannyMesh::SubMesh& sub = granny->GetSubMesh(0);
    const auto indices = [&] {
        const uint16_t* at = sub.indices.Lock(KR::BufferLock::NoOverwrite, 0, 3);
        std::vector<uint16_t> read(at, at + 3);
        sub.indices.Unlock();
        return read;
    };
    EXPECT_TRUE(engine->HasDeferredWork());
    EXPECT_EQ(indices(), std::vector<uint16_t>({0, 0, 0})) << "the frame being drawn keeps its buffers";
    Frame();
    EXPECT_EQ(indices(), std::vector<uint16_t>({0, 1, 2}));
}

// A model whose submesh names a material past the entity's list (here index 2 of one) draws with the
// entity's material, never with a record beside it in the material set.
TEST_F(ObjectVisit, AModelNamingAMaterialPastItsEntitysListDrawsWithTheEntitysOwn)
{
    WriteFile("world/rock.gr2", plat::MdlWriteImage(grannytest::RigidModel()));
    std::vector<mtlset::StoredMaterial> set(3);
    for (size_t i = 0; i < set.size(); ++i) {
        set[i].name = "world/rock" + std::to_string(i) + ".mtl";
        set[i].effect = "shaders/KR/SampleObject.fx";
    }
    AddMaterials(set);
    KGE::ClassInfo& rock = MakeClass("Rock", &MakeEntity("rock", {State("world/rock.gr2", "world/rock0.mtl")}));
    KGE::GameObject& object = MakeObject(rock, {0, 1000, 200});
    Frame();
    Frame();
    auto* render = static_cast<KR::GameRenderObj*>(object.renderObj.load());
    ASSERT_NE(render, nullptr);
    ASSERT_NE(render->GetInner(), nullptr);
    ASSERT_EQ(render->GetInner()->GetOpCount(), 1u);
    EXPECT_EQ(render->GetInner()->GetOp(0)->m_pMaterial, engine->m_pMaterials->FindMaterial("world/rock0.mtl"));
}

// The particle step of each built frame keeps the game camera's view and the one of the step before.
TEST_F(ObjectVisit, TheParticleStepKeepsThisAndTheLastViewOfTheCamera)
{
    Frame();
    const KR::Matrix4 before = camera.view;
    krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {3, -10, 2});
    Frame();
    EXPECT_EQ(std::memcmp(&engine->m_mPrevView, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&engine->m_mView, &camera.view, sizeof camera.view), 0);
    EXPECT_NE(std::memcmp(&engine->m_mView, &before, sizeof before), 0);
}

// The engine hands objects with water materials the terrain's animated water: the frame a time shows.
TEST_F(ObjectVisit, WaterMaterialsOfObjectsAreBumpedByTheTerrainsAnimatedWater)
{
    for (const char* file : {"waves/w_00.dds", "waves/w_01.dds"})
        WriteFile(file, textest::DDSFile(plat::GfxFormat::DXT1, 16, 1));
    KR::cv::kr_WaterFilename.Assign("waves/w_");
    KR::cv::kr_WaterAnimFrames.SetValue(2);
    KR::cv::kr_WaterAnimDuration.SetValue(1000);
    KR::TerrainRenderer::LoadWaterAnimation();
    for (int32_t time : {0, 700}) {
        EXPECT_NE(KR::GetWaterBumpTexture(time), nullptr) << time;
        EXPECT_EQ(KR::GetWaterBumpTexture(time), KR::TerrainRenderer::GetAnimatedWaterTexture(time)) << time;
    }
    EXPECT_NE(KR::GetWaterBumpTexture(0), KR::GetWaterBumpTexture(700));
    KR::TerrainRenderer::ReleaseWaterAnimation();
    KR::cv::kr_WaterFilename.Assign("Textures/Water/Waves/water_00");
    KR::cv::kr_WaterAnimFrames.SetValue(65);
    KR::cv::kr_WaterAnimDuration.SetValue(1300);
}

// A move is drawn from the matrix the render thread builds before it draws the frame that moved the
// object; frames flushed in between still bring the matrix up to date.
TEST_F(ObjectVisit, AMovedObjectsWorldMatrixFollowsOnTheRenderThreadAndThroughAFlush)
{
    KGE::GameObject& object = MakeObject(*box, {0, 1000, 200});
    Frame();
    Frame();
    auto* render = static_cast<KR::GameRenderObj*>(object.renderObj.load());
    ASSERT_NE(render, nullptr);
    EXPECT_FLOAT_EQ(render->m_mWorld.m[12], 0.0f);
    object.SetPosImmediate({300, 1000, 200});
    Build();
    EXPECT_FLOAT_EQ(render->m_mWorld.m[12], 0.0f) << "the frame being drawn keeps its matrix";
    Draw();
    EXPECT_FLOAT_EQ(render->m_mWorld.m[12], 3.0f);
    object.SetPosImmediate({500, 1000, 200});
    Build();
    engine->FlushFrames();
    EXPECT_FLOAT_EQ(render->m_mWorld.m[12], 5.0f);
    Draw();
}
