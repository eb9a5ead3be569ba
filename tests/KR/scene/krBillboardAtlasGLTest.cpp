// The billboard atlas made on OpenGL from a realm's classes: a billboarded class's eight views fill
// its row of cells (face-on at 0 degrees, edge-on at 90), the index names its state and place, and
// classes that are not billboarded, or have nothing static to show, are left out.
#include "EngineGLFixture.h"
#include "WorldFixture.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaClassRecords.h"
#include "KR/dev/MeshFiles.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KSL/data/crIni.h"

namespace {

// Shows the test's classes, in this order.
class ListedClasses final : public KGE::IClassManager {
public:
    explicit ListedClasses(std::vector<KSL::StrID> names) : m_names(std::move(names)) {}
    bool HasAncestor(KSL::StrID, KSL::StrID) override { return false; }
    bool HasAnyAncestor(KSL::StrID, const KGE::ClassList&) override { return false; }
    void GetParents(KSL::StrID, KGE::ClassList&) override {}
    void GetAncestors(KSL::StrID, KGE::ClassList&) override {}
    bool ClassExists(KSL::StrID name) override { return std::count(m_names.begin(), m_names.end(), name) != 0; }
    // Passes the names on in list order, and the callback cannot end the walk early.
    void EnumClasses(KGE::IClassEnum* callback) override
    {
        for (KSL::StrID name : m_names)
            callback->OnClass(name);
    }

private:
    std::vector<KSL::StrID> m_names;
};

class BillboardAtlasGL : public EngineGL, public krtest::World {
protected:
    void SetUp() override
    {
        // A skip or fatal failure returns only from the base SetUp, so it is checked for here
        // before going on.
        EngineGL::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Comes before the files and entities below, because it deletes the world folder and
        // resets the entity tables. It also sets the world pointer that TearDown tests.
        StartWorld(engine);
        // A 2 x 2 metre quad facing south, about the origin.
        const std::vector<std::vector<float>> quad = {{-1, 0, -1, 0, -1, 0, 0, 0},
                                                      {1, 0, -1, 0, -1, 0, 1, 0},
                                                      {-1, 0, 1, 0, -1, 0, 0, 1},
                                                      {1, 0, 1, 0, -1, 0, 1, 1}};
        // Two triangles share the edge between vertices 1 and 2. Each vertex row holds position,
        // normal and texture coordinates.
        WriteFile("world/quad.smsh", meshtest::StaticFile(1, quad, {0, 1, 2, 2, 1, 3}).bytes);
        mtlset::StoredMaterial material;
        material.name = "world/quad.mtl";
        material.effect = "shaders/KR/SampleObject.fx";
        // Without this the quad would be culled from behind, and the view at 180 degrees would be
        // empty.
        material.options |= KR::MaterialOption::kTwoSided;
        AddMaterials({material});
        KGE::Entity& sign = MakeEntity("sign", {State("world/quad.smsh", "world/quad.mtl")});
        // The box is in hundredths of a metre while the mesh is in metres, so -1 to 1 becomes -100
        // to 100. The flat quad gets a depth of 1 unit to each side.
        sign.states[0].bboxMin = KSL::Point(-100, -1, -100);
        sign.states[0].bboxMax = KSL::Point(100, 1, 100);
        // Its only state has an animation, which leaves this entity nothing static to show.
        KGE::Entity& dancer = MakeEntity("dancer", {State("world/quad.smsh", "world/quad.mtl", "dance")});

        // Installed first, since define writes through the registry.
        KGE::InstallClassInfoRegistry();
        const auto define = [](const char* name, int32_t flags, const char* entity) {
            KGE::ClassScriptFields fields;
            fields.classFlags = flags;
            fields.entity = entity;
            KGE::LuaClassInfoRegistry()->SetScriptFields(KSL::StrID(name), fields);
        };
        // Sign and Wall share one entity, so only the flag sets them apart.
        define("Sign", KGE::cfHasBillboard, "sign");
        define("Wall", 0, "sign");
        define("Dancer", KGE::cfHasBillboard, "dancer");
        (void)dancer;
        // Wall is listed before Sign, so Sign at place 0 also shows that a class left out uses up
        // no place.
        KGE::g_pClassManager = new ListedClasses({KSL::StrID("Wall"), KSL::StrID("Sign"), KSL::StrID("Dancer")});
    }
    void TearDown() override
    {
        if (engine)
            KGE::ClearClassInfos();
        // The engine stops before StopWorld releases the allocators its render objects come from.
        // If SetUp ended before StartWorld, world is null and there is nothing to release.
        EngineGL::TearDown();
        if (world)
            StopWorld();
    }
};

TEST_F(BillboardAtlasGL, ABillboardedClassFillsItsRowOfViewsAndTheIndexNamesItsPlace)
{
    // Stands for a pending request; the call below must clear it as well as write the files.
    KR::g_bGenerateBillboards = true;
    KR::GenerateBillboards();
    EXPECT_FALSE(KR::g_bGenerateBillboards) << "the request is answered";

    KSL::RCPtr<KSL::IIni> index = KSL::LoadIni(KR::kBillboardIndexFile);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->GetInt(KR::kBillboardIndexSection, "Sign"), 0) << "state 0, place 0";
    EXPECT_FALSE(index->HasKey(KR::kBillboardIndexSection, "Wall")) << "not billboarded";
    EXPECT_FALSE(index->HasKey(KR::kBillboardIndexSection, "Dancer")) << "only animated states";

    // Both images share one layout and carry coverage in alpha, so the same checks serve for each.
    // Cells are 64 pixels wide and eight views take 512, which leaves room for four classes across
    // 2048.
    for (const char* file : {KR::kBillboardColourFile, KR::kBillboardNormalFile}) {
        const plat::Image atlas = ReadImage(file);
        ASSERT_EQ(atlas.Width(), 2048u) << file;
        ASSERT_EQ(atlas.Height(), 2048u);
        const auto alpha = [&](uint32_t x, uint32_t y) { return Pixel(atlas, x, y) >> 24; };
        EXPECT_EQ(alpha(32, 32), 0xFFu) << file << ": face-on, the quad fills its view";
        // Near a corner of the cell, to show that the quad reaches its edges and not just its
        // centre.
        EXPECT_EQ(alpha(4, 60), 0xFFu) << file;
        // Views are 45 degrees apart, so cell 2 is the one at 90. Column 138 is 10 pixels into
        // that cell, well clear of the thin line at its middle.
        EXPECT_EQ(alpha(64 * 2 + 10, 32), 0u) << file << ": edge-on at 90 degrees, only a line";
        EXPECT_EQ(alpha(64 * 4 + 32, 32), 0xFFu) << file << ": face-on again from behind at 180";
        // The next class would start at column 512. An unused cell keeps the background, mid grey
        // with zero alpha, in both files.
        EXPECT_EQ(Pixel(atlas, 512 + 32, 32), 0x007F7F7Fu) << file << ": no second class";
    }
}

} // namespace
