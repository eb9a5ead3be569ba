// The scripts' table "terrain" over a 17 x 17-point realm at height 100: sizes, heights and normals
// inside and outside the map, intersections, water, area statistics, passability, and the editing
// of heights, water, types, underwater edges and new realms.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KGE/lua/luaBase.h"
#include "KGE/map/queries/luaPlacementExports.h"
#include "KGE/map/terrain/luaTerrain.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

class TerrainLuaTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterTerrainLua(L);
        terrain = realm->GetTerrain();
    }
    void TearDown() override
    {
        KGE::g_bDeveloper = false;
        ObjectScriptTest::TearDown();
    }
    KGE::Terrain* terrain = nullptr;
};

TEST_F(TerrainLuaTest, SizesHeightsAndNormals)
{
    ExpectCalls({
        {"terrain.GameUnitsInMeter(), terrain.PassTileSize(), terrain.HeightTileSize(), terrain.WaterTileSize()",
         "100, 50, 200, 800"},
        {"terrain.GetMapSize()", "3200, 3200"},
        {"terrain.GetGrassMapSize()", "1, 1"},
        {"terrain.IsPointInBounds(point(3199, 0)), terrain.IsPointInBounds(point(3200, 0))", "true, false"},
        {"terrain.GetHeight(point(1000, 1000)), terrain.GetHeight(point(-1, 1000))", "100, 0"},
        {"terrain.GetHeight(false)", "0"},
        {"terrain.GetTerrainNormal(point(1000, 1000))", "(0, 0, 100)"},
        {"terrain.GetTerrainNormal(point(4000, 1000))", "(0, 0, 4096)"},
        // Both above the ground: the nearer one, dropped onto it.
        {"terrain.GetIntersection(point(500, 500, 300), point(900, 900, 150))", "(900, 900, 100)"},
        {"terrain.GetIntersection(point(500, 500, 300), point(900, 500, -100)):z()", "100"},
        {"terrain.GetLowestWaterLevel()", "-1"},
        {"terrain.GetAreaHeight(point(1600, 1600), 300), terrain.GetAreaHeightRange(point(1600, 1600), 300)", "100, 0"},
        {"terrain.IsForcedImpassable(point(1000, 1000)), terrain.IsRoad(point(9000, 9000))", "false, false"},
    });
    ExpectCalls({{"select('#', terrain.HashTerrain())", "3"}});
    KGE::g_pGameSession->ReleaseRealm();
    ExpectCalls({{"terrain.GetMapSize()", ""}, {"terrain.IsPointInBounds(point(1, 1))", "false"}});
}

TEST_F(TerrainLuaTest, WaterLevelsAndUnderwaterEdges)
{
    Run("terrain.SetWaterLevel(150)");
    ExpectCalls({
        {"terrain.GetWaterHeight(point(1000, 1000)), terrain.GetSurfaceHeight(point(1000, 1000))", "150, 150"},
        {"terrain.IsPointUnderWater(point(1000, 1000))", "true"},
        {"terrain.GetLowestWaterLevel()", "150"},
        {"terrain.SetWaterLevel('x')", "false"},
        {"terrain.ComputeUnderwaterTerrainEdgesHeight('x', 1, 1)", "false"},
        {"terrain.CalcDeepWaterPass({})", "false"},
        {"terrain.SetTerrainType(7, 1)", "0"},
    });
    // The outer ring lies more than 10 below the water: it rises to 10 below, the inside stays.
    Run("terrain.SetWaterLevel(300) terrain.RaiseUnderwaterEdges()");
    ExpectCalls({{"terrain.GetHeight(point(0, 1600)), terrain.GetHeight(point(1600, 1600))", "290, 100"}});
    Run("terrain.ComputeUnderwaterTerrainEdgesHeight(1, 50, 20)");
    ExpectCalls({{"terrain.GetHeight(point(0, 1600)), terrain.GetHeight(point(1600, 1600))", "250, 100"}});
    Run("terrain.ScaleHeight(1, 2)");
    ExpectCalls({{"terrain.GetHeight(point(1600, 1600))", "50"}, {"terrain.ScaleHeight(1, 0)", ""}});
}

TEST_F(TerrainLuaTest, HeightCirclesAndTypes)
{
    Run("terrain.SetHeightCircle(point(1600, 1600), 400, 400, 300)");
    ExpectCalls({
        {"terrain.GetHeight(point(1600, 1600)), terrain.GetHeight(point(1600, 1200))", "300, 300"},
        {"terrain.GetHeight(point(1600, 600))", "100"},
    });
    EXPECT_EQ(terrain->Heights()[8 * 17 + 8], 300);
    Run("terrain.ChangeHeightCircle(point(1600, 1600), 200, 200, 0)");
    ExpectCalls({{"terrain.GetHeight(point(1600, 1600))", "300"}});
    // The average plus the change is a 16-bit height whatever the change.
    Run("terrain.ChangeHeightCircle(point(1600, 1600), 200, 200, 2147483647)");
    ExpectCalls({{"terrain.GetHeight(point(1600, 1600))", "299"}});
    Run("terrain.ChangeHeightCircle(point(1600, 1600), 200, 200, -2147483647 - 1)");
    ExpectCalls({{"terrain.GetHeight(point(1600, 1600))", "299"}});
    // A circle far beyond the map's corner leaves the corner as it was.
    Run("terrain.SetHeightCircle(point(-2147483647 - 1, -2147483647 - 1), 10, 10, 900)");
    ExpectCalls({{"terrain.GetHeight(point(0, 0))", "100"}});

    Run("terrain.SetTerrainType(point(450, 250), 7)");
    EXPECT_EQ(terrain->Types()[1 * terrain->TypeCellsAcross() + 2], 7);
    const uint8_t before = terrain->Types()[0];
    ExpectCalls({{"terrain.ClearType('x')", ""}});
    EXPECT_EQ(terrain->Types()[0], before);
    Run("terrain.ClearType(3)");
    EXPECT_EQ(terrain->Types()[5], 3);
    EXPECT_EQ(terrain->VisibleTypes()[5], 3);
    Run("terrain.RemapType({[3] = 4})");
    EXPECT_EQ(terrain->Types()[5], 4);
}

class RecordingRendering final : public KGE::ITerrainRendering {
public:
    void MarkLayersChanged() override { calls += "layers;"; }
    void SaveBakedDiffuseToTGA(const char* path) override { calls += std::string("diffuse ") + path + ";"; }
    void SaveNormalMapToTGA() override { calls += "normals;"; }
    void InvalidateBakedTerrain(const char* savePath) override
    {
        calls += std::string("baked ") + (savePath ? savePath : "-") + ";";
    }
    const char* LoadBakedTexture(const char* path) override
    {
        calls += std::string("load baked ") + path + ";";
        return nullptr;
    }
    const char* BakeAO(const char* folder) override
    {
        calls += std::string("bake ao ") + folder + ";";
        return nullptr;
    }
    const char* LoadAO(const char* path) override
    {
        calls += std::string("load ao ") + path + ";";
        return nullptr;
    }
    void RebuildLods() override { calls += "lods;"; }
    std::string calls;
};

KGE::NewRealmTerrain g_requested;

TEST_F(TerrainLuaTest, NewRealmsAndRendererCalls)
{
    KGE::SetNewRealmRequester([](const KGE::NewRealmTerrain& request) { g_requested = request; });
    ExpectCalls({
        {"terrain.SetNewRealmTerrain(point(1000, 256), 0, 1, 'f', 'r', 'a', 'b')", "513, 129"},
        {"terrain.SetNewRealmTerrain(point(100000, 256), 0, 1, 'f', 'r', 'a', 'b')", ""},
    });
    KGE::SetNewRealmRequester(nullptr);
    EXPECT_EQ(g_requested.width, 513);
    EXPECT_EQ(g_requested.texts[1], "r");
    EXPECT_EQ(KGE::NewRealmPoints(32), 17);

    RecordingRendering rendering;
    KGE::SetTerrainRendering(&rendering);
    Run("terrain.ResetTerrains() terrain.RemapTerrain(0, 0)");
    // The surfaces' terrain remaps change what the surfaces paint too.
    KGE::LuaRegisterPlacementExports(L);
    Run("SetSurfacesTerrainRemap('bridge') AddSurfacesTerrainRemap('bridge', {[1] = 2})");
    KGE::SetTerrainRendering(nullptr);
    EXPECT_EQ(rendering.calls, "layers;layers;layers;layers;");
}

TEST_F(TerrainLuaTest, GridFilesStayInTheRealmFolder)
{
    const std::string typeMap = base + "realm/saved.type";
    Run("terrain.ClearType(5)");
    // The realm's folder lies in the game's: a developer's to write, whatever folder the realm has.
    EXPECT_EQ(Call("terrain.SaveTypeMap('" + typeMap + "')"), "");
    realm->SetName("Data/");
    EXPECT_EQ(Call("terrain.SaveHeightMap('Data/heights')"), "");
    realm->SetName(base + "realm/");
    EXPECT_FALSE(std::filesystem::exists(folder / "realm/saved.type"));
    KGE::g_bDeveloper = true;
    EXPECT_EQ(Call("terrain.SaveTypeMap('" + typeMap + "', 1)"), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "realm/saved.type"));
    Run(("terrain.SaveTypeMap('" + typeMap + "')").c_str());
    EXPECT_TRUE(std::filesystem::exists(folder / "realm/saved.type"));
    Run("terrain.ClearType(1)");
    Run(("terrain.LoadTypeMap('" + typeMap + "')").c_str());
    EXPECT_EQ(terrain->Types()[3], 5);

    // Out of the realm's folder, or climbing out of it, nothing is written.
    Call("terrain.SaveTypeMap('" + base + "elsewhere.type')");
    Call("terrain.SaveTypeMap('" + base + "realm/../escaped.type')");
    // A folder beside the realm's whose name starts with the realm's is not the realm's.
    std::filesystem::create_directories(folder / "realmBeside");
    Call("terrain.SaveTypeMap('" + base + "realmBeside/sibling.type')");
    Call("terrain.SaveSplatTextures('" + base + "realm/splat')");
    KGE::g_bDeveloper = false;
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.type"));
    EXPECT_FALSE(std::filesystem::exists(folder / "escaped.type"));
    EXPECT_FALSE(std::filesystem::exists(folder / "realmBeside/sibling.type"));
    EXPECT_FALSE(std::filesystem::exists(folder / "realm/splat"));

    RecordingRendering rendering;
    KGE::SetTerrainRendering(&rendering);
    Run("terrain.SaveTerrainTextures() terrain.InvalidateBakedTerrain() terrain.LoadAOTexture('ao')"
        "terrain.RecreateLOD() terrain.LoadBakedTexture('b/')");
    const std::string baked = "terrain.SaveBakedTexture('" + base + "realm/baked.tga')";
    Run(baked.c_str());
    // The terrain's texture files go into the game's own folder: a developer's only, also when the
    // realm was given that folder as its own.
    const std::string realmName = realm->GetName();
    realm->SetName("write/");
    Run("terrain.SaveTerrainTextures()");
    realm->SetName(realmName);
    KGE::g_bDeveloper = true;
    Run(baked.c_str());
    Run("terrain.SaveTerrainTextures()");
    KGE::g_bDeveloper = false;
    KGE::SetTerrainRendering(nullptr);
    EXPECT_EQ(rendering.calls, "baked -;load ao ao;lods;load baked b/;baked " + base +
                                   "realm/baked.tga;diffuse write/terrain.diff.tga;normals;");

    // Without a realm the error is reported and nothing comes back.
    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_EQ(Call("terrain.LoadTypeMap('x')"), "");
}

// The ambient occlusion is baked into the realm's folder where the scripts may write it, else into
// the folder a saved realm of its name has under AppData/Realms; the call answers.
TEST_F(TerrainLuaTest, AmbientOcclusionGoesWhereTheRealmMayBeSaved)
{
    RecordingRendering rendering;
    KGE::SetTerrainRendering(&rendering);
    const struct {
        const char* realmFolder;
        bool developer;
        const char* bakedInto;
    } cases[] = {
        {"Data/Realms/Greenvale/", false, "AppData/Realms/Greenvale/"},
        {"Data/Realms/Greenvale/", true, "Data/Realms/Greenvale/"},
        {"AppData/Realms/Edited/", false, "AppData/Realms/Edited/"},
        {"write/", false, "AppData/Realms/write/"},
        {"/elsewhere/Vale", true, "AppData/Realms/Vale/"},
    };
    for (const auto& c : cases) {
        rendering.calls.clear();
        realm->SetName(c.realmFolder);
        KGE::g_bDeveloper = c.developer;
        EXPECT_EQ(Call("terrain.SaveAOTexture('ignored')"), "true") << c.realmFolder;
        EXPECT_EQ(rendering.calls, std::string("bake ao ") + c.bakedInto + ";") << c.realmFolder;
    }
    KGE::g_bDeveloper = false;
    realm->SetName("..");
    EXPECT_EQ(Call("terrain.SaveAOTexture('x')"), "nil, the realm's folder has no name");
    realm->SetName("AppData/Realms/Edited/");
    KGE::SetTerrainRendering(nullptr);
    EXPECT_EQ(Call("terrain.SaveAOTexture('x')"), "nil, pTerrain != 0");
    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_EQ(Call("terrain.SaveAOTexture('x')"), "nil, pRealm != 0");
}

// A grid file that is missing, damaged or of another kind answers nil and why, and leaves the
// heights and types as they were; one that is read or written answers true.
TEST_F(TerrainLuaTest, GridFilesAnswerWhetherTheyWereReadOrWritten)
{
    const std::string realmFolder = base + "realm/";
    std::ofstream(folder / "realm/damaged.grid", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n not a grid", 20);
    Run("terrain.ClearType(5)");
    KGE::g_bDeveloper = true;
    EXPECT_EQ(Call("terrain.SaveTypeMap('" + realmFolder + "saved.type')"), "true");
    EXPECT_EQ(Call("terrain.SaveHeightMapUncompressed('" + realmFolder + "saved.heights')"), "true");
    const std::vector<uint16_t> heights(terrain->Heights(), terrain->Heights() + terrain->HeightCount());
    const std::vector<uint8_t> types(terrain->Types(), terrain->Types() + terrain->TypeCount());
    for (const char* loader : {"LoadHeightMap", "LoadTypeMap", "LoadWaterHeightMap", "LoadDeepWaterMap",
                               "LoadForcedImpassableMap", "LoadForcedPassableMap"}) {
        // The water map resamples a grid of any size: any file that is there is one of its own.
        const bool water = std::string(loader) == "LoadWaterHeightMap";
        const char* foreign = std::string(loader) == "LoadTypeMap" ? "saved.heights" : "saved.type";
        for (const char* file : {"missing.grid", "damaged.grid", foreign}) {
            if (water && std::string(file) != "missing.grid")
                continue;
            const std::string answer = Call("terrain." + std::string(loader) + "('" + realmFolder + file + "')");
            EXPECT_EQ(answer.rfind("nil, ", 0), 0u) << loader << " of " << file << ": " << answer;
            EXPECT_GT(answer.size(), 5u) << loader << " of " << file << " says why";
        }
    }
    EXPECT_TRUE(std::equal(heights.begin(), heights.end(), terrain->Heights()));
    // The realm's map data beside a height file that is not read leaves the base layer in force.
    terrain->baseLayer = 2;
    Call("terrain.LoadHeightMap('" + realmFolder + "missing.grid')");
    EXPECT_EQ(terrain->baseLayer, 2);
    EXPECT_TRUE(std::equal(types.begin(), types.end(), terrain->Types()));
    EXPECT_EQ(Call("terrain.LoadTypeMap('" + realmFolder + "saved.type')"), "true");
    EXPECT_EQ(Call("terrain.SaveTypeMap('" + base + "elsewhere.type')"), "") << "a refused path is reported";
}

// Pathfinding classes 0 (land, flag 1) and 1 (water, flag 2); no others.
class TwoClasses final : public KGE::IRealmPathfinders {
public:
    void InvalidateArea(const KSL::Box&) override {}
    const char* PersistPathfinders(KGE::PersistFields&) override { return nullptr; }
    bool GetPassFlags(int32_t pfClass, uint32_t& flags) const override
    {
        if (pfClass < 0 || pfClass > 1)
            return false;
        flags = pfClass == 0 ? 1u : 2u;
        return true;
    }
};

TEST_F(TerrainLuaTest, PassabilityFollowsTheFlagsOfThePathfindingClass)
{
    KGE::SetRealmPathfindersMaker(
        [](KGE::Realm&) -> std::unique_ptr<KGE::IRealmPathfinders> { return std::make_unique<TwoClasses>(); });
    realm->MakePathfinders();
    KGE::SetRealmPathfindersMaker(nullptr);
    terrain->GetGrid(KGE::Terrain::kLandPassable)->SetBit(20, 20, true);
    terrain->GetGrid(KGE::Terrain::kWaterPassable)->SetBit(20, 20, false);
    ExpectCalls({
        {"terrain.IsPassable(point(1010, 1010)), terrain.IsPassable(point(1010, 1010), 1)", "true, false"},
        {"terrain.IsPassable(point(5000, 1010))", "false"},
        {"terrain.IsPassable(point(1010, 1010), 7)", "false"},
    });
    realm->MakePathfinders();
}

} // namespace
