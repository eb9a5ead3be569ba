/*
 * Drives the navigation mesh's script functions from Lua text and checks both what they return and
 * what they leave in the engine's global state. The fixture resets that state, publishes the two
 * function tables in a script state and makes a flat ground current, so each test begins without a
 * mesh. Polygon queries find something only after generation has run, while the debug setters work
 * without a mesh and are checked by reading the globals they write.
 */
#include "GridGround.h"
#include "KGE/lua/ScriptStateFixture.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/pf/navmesh/pfNavMeshExports.h"
#include "NavMeshFixture.h"

using namespace KGE;

namespace {

// The tables published as globals of a fresh script state, over a flat 33 x 33 ground.
class NavMeshExportsTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        NavMeshTest::ResetNavMeshState();
        ScriptStateTest::SetUp();
        LuaRegisterPoint(L);
        LuaRegisterPointFunctions(L);
        LuaRegisterGlobals(L, g_NavMeshFunctions);
        LuaRegisterGlobals(L, g_NavMeshDebugFunctions);
        // The ground goes in by address, so heights a test sets on it later are still seen by
        // generation.
        SetCurrentNavGround(&m_ground);
    }
    void TearDown() override
    {
        // The map holds addresses of flags local to a test body, which are gone by now, so the
        // entries must not outlive the test.
        g_NavDebugDrawModes.clear();
        ScriptStateTest::TearDown();
        NavMeshTest::ResetNavMeshState();
    }

    // Runs script text and gives its error, or "" when it ran.
    std::string Error(const char* text)
    {
        int top = lua_gettop(L);
        std::string error;
        // A failed load and a failed call both leave their message on top of the stack; it is
        // copied out before the stack is cut back.
        if (luaL_loadstring(L, text) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    GridGround m_ground{33, 33};
};

} // namespace

TEST_F(NavMeshExportsTest, GenerationAndQueries)
{
    // Counting the results tells "no polygon" from polygon 0, which also prints as "0".
    EXPECT_EQ(Eval("select('#', GetContainingPolygon(point(100, 100, 0)))"), "0");
    // Points stand 200 units apart, so this spike rises at (3200, 3200), well clear of the queried
    // (100, 100).
    m_ground.SetHeight(16, 16, 2000);
    m_ground.subtractSlope = true;
    Run("GenerateRealmMeshes()");
    EXPECT_FALSE(g_RealmNavMesh.footprints.empty()); // the realm's setting cut the steep terrain
    EXPECT_EQ(Eval("GetContainingPolygon(point(100, 100, 0))"), "0");
    EXPECT_EQ(Eval("select('#', GetContainingPolygon(point(-100, 100, 0)))"), "0");
    EXPECT_NE(Error("GetContainingPolygon(5)").find("'point' expected"), std::string::npos);
    EXPECT_EQ(Eval("IsPFGeometric()"), "false");
    EXPECT_EQ(Eval("GetNumPFClasses()"), "1");
    EXPECT_EQ(Eval("GetPFClassRadius(3)"), "70");
    EXPECT_EQ(Eval("GetPFClassHeight(0)"), "200");

    // Only the working tile is emptied. The base copy stays, which lets the restore below bring
    // polygon 0 back. Clearing the list directly does not mark the links stale, so the flag is set
    // by hand.
    g_RealmNavMesh.tiles[0].clear();
    g_NavNeighbourhoodDirty = true;
    EXPECT_EQ(Eval("select('#', GetContainingPolygon(point(100, 100, 0)))"), "0");
    Run("RestoreRealmBaseMeshes() RebuildGlobalNeighbourhoodInformation()");
    EXPECT_EQ(Eval("GetContainingPolygon(point(100, 100, 0))"), "0");
    EXPECT_FALSE(g_NavNeighbourhoodDirty);
    Run("ApplyAllObjects() TryWings()");
    EXPECT_FALSE(g_NavNeighbourhoodDirty);
}

TEST_F(NavMeshExportsTest, DebugDrawModesOnlyOnceEntered)
{
    EXPECT_EQ(Eval("GetDebugDrawMode('Enabled')"), "nil");
    bool enabled = false;
    g_NavDebugDrawModes[KSL::StrID("Enabled")] = &enabled;
    // 'Normals' has no entry in the map, so setting it passes without an error.
    Run("SetDebugDrawMode('Enabled', true) SetDebugDrawMode('Normals', true)");
    EXPECT_TRUE(enabled);
    EXPECT_EQ(Eval("GetDebugDrawMode('Enabled')"), "true");
    CaptureConsole();
    Run("GetDebugDrawMode('Enabled', 2)");
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 2"), std::string::npos);
    Run("SetDebugDrawMode('Enabled', 7)");
    EXPECT_TRUE(enabled);
}

TEST_F(NavMeshExportsTest, DebugVertsAreEnginePointsOnly)
{
    Run("SetDebugVerts({point(1, 2, 3), point(4, 5, 6)})");
    EXPECT_EQ(g_NavDebugVerts.size(), 2u);
    Run("SetDebugVerts({})");
    EXPECT_TRUE(g_NavDebugVerts.empty());
    EXPECT_NE(Error("SetDebugVerts({point(1, 2, 3), 5})").find("'point' expected"), std::string::npos);
}

TEST_F(NavMeshExportsTest, DebugStoreAndParameters)
{
    Run("SetDebugNavMesh(6)");
    EXPECT_EQ(g_NavDebugMesh, &g_RealmNavMeshes[6]);
    // Stores run from 0 to 6; the numbers just outside on either side keep the earlier choice.
    Run("SetDebugNavMesh(7) SetDebugNavMesh(-1)");
    EXPECT_EQ(g_NavDebugMesh, &g_RealmNavMeshes[6]);

    Run("SetDebugParams(point(1, 2, 3), point(4, 5, 6), 7, 8, 9)");
    EXPECT_EQ(g_NavDebugPointA, (KSL::VecF{1, 2, 3}));
    EXPECT_EQ(g_NavDebugPointB, (KSL::VecF{4, 5, 6}));
    EXPECT_EQ(g_NavDebugValues[2], 9);
    EXPECT_EQ(g_NavDebugPointC[0], 0);
    Run("SetDebugParams(point(1, 2, 3), point(4, 5, 6), 7, 8, 9, point(10, 11, 12))");
    EXPECT_EQ(g_NavDebugPointC[2], 12);
    // Any other sixth value is not read as three integers.
    Run("SetDebugParams(point(1, 2, 3), point(4, 5, 6), 7, 8, 9, {13, 14, 15})");
    EXPECT_EQ(g_NavDebugPointC[0], 10);
    // A type error at the fourth argument leaves the third value set and nothing else.
    Run("SetDebugParams(point(0, 0, 0), point(0, 0, 0), 1, 'x', 2)");
    EXPECT_EQ(g_NavDebugValues[0], 1);
    EXPECT_EQ(g_NavDebugValues[1], 8);
    // The points are stored only after all three values have been read, so point A keeps the
    // earlier call's 1, 2, 3.
    EXPECT_EQ(g_NavDebugPointA, (KSL::VecF{1, 2, 3}));
}
