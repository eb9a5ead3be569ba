// Objects' surfaces written into the realm's passability by the scripts.
#include "ObjectScriptFixture.h"

#include "KGE/map/geTerrain.h"

namespace {

using KSL::Point;

class ObjectSurfacesTest : public objtest::ObjectScriptTest {
protected:
    // Whether the 50-unit passability cell under a world point is passable on land.
    bool LandPassable(int32_t x, int32_t y) const
    {
        return realm->GetTerrain()->GetGrid(KGE::Terrain::kLandPassable)->Get(uint32_t(y / 50), uint32_t(x / 50));
    }
};

TEST_F(ObjectSurfacesTest, BlockpassSurfacesCloseTheGroundTheyCover)
{
    Named("t", "Tower", Point(2000, 2000));
    ASSERT_TRUE(LandPassable(2000, 2000));
    ExpectCalls({{"t:ApplySurfaces()", ""}});
    // The square of two triangles reaches 200 units to each side.
    EXPECT_FALSE(LandPassable(2000, 2000));
    EXPECT_FALSE(LandPassable(1820, 2180));
    EXPECT_TRUE(LandPassable(2300, 2000));
    EXPECT_TRUE(LandPassable(1600, 1600));
}

TEST_F(ObjectSurfacesTest, AttachedObjectsAreWrittenWithTheirParentOnly)
{
    Named("a", "Soldier", Point(1000, 1000));
    Named("t", "Tower", Point(1000, 1000));
    ExpectCalls({
        {"a:Attach(t, 0)", ""},
        {"t:ApplySurfaces()", ""},
    });
    EXPECT_TRUE(LandPassable(1000, 1000));
    // A parent without surfaces of its own writes those of what it carries.
    ExpectCalls({
        {"a:SetEnumFlags(const.efSurfaces)", ""},
        {"a:ApplySurfaces()", ""},
    });
    EXPECT_FALSE(LandPassable(1000, 1000));
    ExpectCalls({{"g_CObjectFuncs.ApplySurfaces(false)", "false"}});
}

} // namespace
