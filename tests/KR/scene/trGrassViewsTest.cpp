// Grass through the engine's views on the null back end: a meadow of one grass class packed into
// the terrain's records is built for the main view and drawn there and in the shadow view (the
// grass effect's shadow-map variant), never in the water's reflection; the class's mesh may be a
// static mesh or a skeletal model's rigid geometry.
#include "WorldFixture.h"

#include "KGE/lua/luaClassRecords.h"
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KR/dev/GrannyModels.h"
#include "KR/dev/MeshFiles.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderKey.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/views/krRenderQueue.h"
#include "KR/terrain/trGrassClasses.h"
#include "KR/terrain/trGrassGeometry.h"
#include "KR/terrain/trTerrain.h"

#include <algorithm>

namespace {

class GrassViews : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        WriteFile("world/tuft.smsh", meshtest::StaticFile(1, meshtest::kTriangle1, {0, 1, 2}).bytes);
        WriteFile("world/tuft.gr2", plat::MdlWriteImage(grannytest::ModelFile({grannytest::RigidTriangle()},
                                                                              {grannytest::Material(0, 0, 0)})));
        WriteFile("world/rig.gr2", plat::MdlWriteImage(grannytest::ModelFile({grannytest::SkinnedTriangle()},
                                                                             {grannytest::Material(0, 0, 0)},
                                                                             grannytest::TwoBoneSkeleton())));
        KGE::InstallClassInfoRegistry();
        for (KGE::LuaInt* variable :
             {&KR::cv::kr_MaxGrassSlots, &KR::cv::kr_GrassVertexBufferSize, &KR::cv::kr_GrassIndexBufferSize})
            vars.Set(*variable, 4);
        vars.Set(KR::cv::kr_MapRenderObjects, 1);
        // The map: 2 x 2 patches of ground at 10 m under water at 15 m.
        ground.SetSize(33, 33);
        std::fill(ground.VisibleHeights(), ground.VisibleHeights() + ground.HeightCount(), uint16_t(1000));
        std::fill(ground.Water(), ground.Water() + ground.WaterCount(), uint16_t(1500));
        // A camera 40 m up south of the map, looking at the first patch.
        camera.frame.LookAt({16, 16, 10}, {16, -20, 40}, {0, 0, 1});
        camera.frame.SetPosition({16, -20, 40});
        camera.UpdateMatrices();
        engine->SetGameCamera(&camera);
    }
    void TearDown() override
    {
        engine->SetTerrain(nullptr, nullptr);
        engine->SetGameCamera(nullptr);
        KGE::SetGrassClasses({});
        KGE::ClearClassInfos();
        for (KGE::LuaInt* variable :
             {&KR::cv::kr_MaxGrassSlots, &KR::cv::kr_GrassVertexBufferSize, &KR::cv::kr_GrassIndexBufferSize,
              &KR::cv::kr_MapRenderObjects, &KR::cv::kr_Shadowmap, &KR::cv::kr_WaterReflection})
            vars.Set(*variable, 0);
        KR::ApplyRenderSettings();
        WorldTest::TearDown();
    }
    // Grass classes named after their meshes, in this order.
    void GrassClasses(const std::vector<const char*>& meshes)
    {
        std::vector<KSL::StrID> names;
        for (const char* mesh : meshes) {
            KGE::LuaClassInfoRegistry()->SetScriptFields(KSL::StrID(mesh), KGE::ClassScriptFields());
            KGE::FindClassInfo(KSL::StrID(mesh))->entity = &MakeEntity(mesh, {State(mesh, nullptr)});
            names.emplace_back(mesh);
        }
        KGE::SetGrassClasses(names);
    }
    // `count` upright tufts of class 0 in the first patch.
    void Plant(int count)
    {
        std::vector<uint32_t> records;
        for (uint32_t code = 0; int(records.size()) < count; ++code) {
            const uint32_t record = (code % 256) << 24 | (code / 256 * 7 % 256) << 16 | 15u << 6 | 0x20u;
            if (KR::KeepGrassRecord(record, 100))
                records.push_back(record);
        }
        KGE::GrassInfo::SetTileRecords(ground, 0, 0, records);
    }
    void Frame()
    {
        KR::ApplyRenderSettings();
        Build();
        Draw();
    }
    // The grass entries of a view of the slot just built.
    static std::vector<const KR::RenderQueueEntry*> Grass(KR::FrameData& view)
    {
        std::vector<const KR::RenderQueueEntry*> found;
        auto& queue = static_cast<KR::RenderQueue&>(*view.m_pQueue);
        for (const KR::RenderQueueList& list : queue.GetBuckets())
            for (const KR::RenderQueueEntry& entry : list.entries)
                if (entry.shader && std::string(entry.shader->GetName().c_str()) == "shaders/KR/Grass.fx")
                    found.push_back(&entry);
        return found;
    }

    KGE::Terrain ground;
    KR::Camera camera;
};

TEST_F(GrassViews, GrassIsDrawnInTheMainAndShadowViewsButNotInTheReflection)
{
    GrassClasses({"world/tuft.smsh"});
    Plant(5);
    vars.Set(KR::cv::kr_Shadowmap, 1);
    vars.Set(KR::cv::kr_WaterReflection, 1);
    engine->SetTerrain(&map, &ground);
    for (int i = 0; i < 3; ++i)
        Frame();
    Build();
    KR::FrameSlot& slot = *engine->m_pBuildSlot.load();
    const auto sees = [](const KR::FrameData& view) {
        return std::any_of(view.m_TerrainPatches.begin(), view.m_TerrainPatches.end(),
                           [](const KR::TerrainPatchRecord& record) { return record.x == 0 && record.y == 0; });
    };
    ASSERT_TRUE(slot.ReflectionView()->m_bEnabled);
    ASSERT_TRUE(slot.ShadowView()->m_bEnabled);
    ASSERT_TRUE(sees(*slot.ReflectionView()) && sees(*slot.ShadowView())) << "each view walks the meadow's patch";

    EXPECT_EQ(Grass(*slot.MainView()).size(), 1u);
    EXPECT_TRUE(Grass(*slot.ReflectionView()).empty()) << "grass stays out of reflections";
    // The shadow queue draws the grass effect's own shadow-map variant.
    const std::vector<const KR::RenderQueueEntry*> shadow = Grass(*slot.ShadowView());
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_TRUE(shadow[0]->shader->GetVariant().materialFlags & KR::ShaderFlags::kMaterialShadowMap);
    EXPECT_EQ(shadow[0]->shader, shadow[0]->op->m_pShaders[KR::QueuePass::Scene]->GetShadowVariant().Get());
    Draw();
}

// Only the static meshes and the rigid geometry of skeletal models are read for grass; a skinned
// model or another mesh kind gives its class no grass.
TEST_F(GrassViews, AClassOfASkeletalModelGrowsGrassFromItsRigidGeometry)
{
    GrassClasses({"world/tuft.gr2", "world/tuft.smsh", "world/rig.gr2", "world/tuft.vmsh"});
    const std::vector<KR::GrassClassSource> classes = KR::LoadGrassClasses();
    ASSERT_EQ(classes.size(), 4u);
    ASSERT_NE(classes[0].mesh, nullptr);
    EXPECT_EQ(classes[0].mesh->vertexCount, 3);
    EXPECT_EQ(classes[0].mesh->vertices[KR::MeshProperties::kFloatsPerVertex + 0], 2.0f) << "the triangle's corner";
    EXPECT_NE(classes[1].mesh, nullptr);
    EXPECT_EQ(classes[2].mesh, nullptr) << "skinned";
    EXPECT_EQ(classes[3].mesh, nullptr) << "another kind";

    // Planted, the skeletal class's tufts are built and drawn.
    KGE::SetGrassClasses({KSL::StrID("world/tuft.gr2")});
    Plant(5);
    engine->SetTerrain(&map, &ground);
    for (int i = 0; i < 3; ++i)
        Frame();
    Build();
    const std::vector<const KR::RenderQueueEntry*> entries = Grass(*engine->m_pBuildSlot.load()->MainView());
    ASSERT_EQ(entries.size(), 1u);
    KR::RenderOpGeometry geometry;
    entries[0]->op->GetGeometry(geometry);
    EXPECT_EQ(geometry.indexCount, 15u) << "five triangles";
    Draw();
}

} // namespace
