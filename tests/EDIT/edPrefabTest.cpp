// The editor's prefab: its Base64 grids, its feathered working heights, its footprint, and stamps
// onto the realm's terrain undone through the editor's queue.
#include "EDIT/EditorFixture.h"

#include "EDIT/prefabs/edPrefab.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/world/picking/krPrefabFrame.h"
#include "KSL/core/crText.h"

#include <cmath>

namespace {

using namespace edtest;

// The cells go in as raw bytes in the machine's own order, so the byte count is twice the cell
// count: a 4 x 4 grid gives 32 bytes.
std::string Encode16(const std::vector<uint16_t>& grid)
{
    return KSL::Base64Encode(grid.data(), grid.size() * 2, true);
}

std::string Encode8(const std::vector<uint8_t>& grid)
{
    return KSL::Base64Encode(grid.data(), grid.size(), true);
}

// The text carries no grid size, so the caller has to pass the number of cells. The buffer is
// sized first, because the decoder is given its length in bytes.
std::vector<uint16_t> Decode16(const std::string& text, size_t count)
{
    std::vector<uint16_t> out(count);
    KSL::Base64Decode(text.c_str(), out.data(), int(count * 2));
    return out;
}

TEST(Prefab, GridsTravelAsBase64AndBadSizesLeaveItEmpty)
{
    EDIT::Prefab prefab;
    prefab.LoadGrids("AQACAAMABAA=", Point(2, 2, 0), "AQACAAMABAA=", "AAECAw==", Point(2, 2, 0));
    EDIT::Prefab::Grids grids;
    ASSERT_TRUE(prefab.GetGrids(grids));
    EXPECT_EQ(grids.heights, "AQACAAMABAA="); // 1, 2, 3, 4 as little-endian 16-bit values
    EXPECT_EQ(grids.types, "AAECAw==");
    // The world size is in map units: 2 cells of 200 units each way.
    EXPECT_EQ(grids.worldSize, Point(400, 400, Point::NoHeight));

    // The prefab still holds the grids of the first load here, so a refused size has to drop them,
    // not leave them in place.
    prefab.LoadGrids("AQACAAMABAA=", Point(-1, 2, 0), "", "", Point(2, 2, 0));
    EXPECT_TRUE(prefab.IsEmpty());
    EXPECT_FALSE(prefab.GetGrids(grids));
    // This test has no fixture and sets up no realm: an empty prefab has to answer with an empty
    // box without one.
    EXPECT_TRUE(prefab.Apply(Point(1600, 1600, 0), true).IsEmpty());
}

TEST(Prefab, WideGridsFallToTheirLowestHeightAtTheBorderAndNarrowOnesStayAsLoaded)
{
    std::vector<uint16_t> heights(36 * 36, 1000);
    // This one corner cell sets the grid's lowest height to 0, the level the border is expected to
    // fall to.
    heights[0] = 0;
    EDIT::Prefab prefab;
    prefab.LoadGrids(Encode16(heights).c_str(), Point(36, 36, 0), Encode16(heights).c_str(), "", Point(0, 0, 0));
    // The first position gives the height to measure from. The second is 100 above it, and that
    // difference raises the working heights from 1000 to 1100.
    prefab.SetPos(Point(1600, 1600, 500));
    prefab.SetPos(Point(1600, 1600, 600)); // lifted by 100
    EDIT::Prefab::Grids grids;
    ASSERT_TRUE(prefab.GetGrids(grids));
    const std::vector<uint16_t> working = Decode16(grids.heights, heights.size());
    EXPECT_EQ(working[18 * 36 + 18], 1100);
    EXPECT_EQ(working[18 * 36 + 0], 0); // the outermost column falls to the lowest height
    // The fall-off is a quarter of a sine wave over 6 cells: 3 cells in, sin(45 degrees) times
    // 1100 is 777.8, cut to 777.
    EXPECT_EQ(working[18 * 36 + 3], uint16_t(1100 * std::sin(3 * (M_PI / 2) / 6)));

    std::vector<uint16_t> small(10 * 10, 1000);
    prefab.LoadGrids(Encode16(small).c_str(), Point(10, 10, 0), Encode16(small).c_str(), "", Point(0, 0, 0));
    prefab.SetPos(Point(1600, 1600, 0));
    // A lift of 900 would read as 1900 in the grid if narrow grids followed the prefab's height.
    prefab.SetPos(Point(1600, 1600, 900));
    ASSERT_TRUE(prefab.GetGrids(grids));
    EXPECT_EQ(Decode16(grids.heights, small.size()), small);
}

TEST(Prefab, TheFootprintTurnsWithThePrefab)
{
    std::vector<uint16_t> heights(4 * 2, 0);
    EDIT::Prefab prefab;
    prefab.LoadGrids(Encode16(heights).c_str(), Point(4, 2, 0), Encode16(heights).c_str(),
                     Encode8(std::vector<uint8_t>(8, 1)).c_str(), Point(4, 2, 0));
    // The position is the prefab's centre: 4 x 2 cells cover x from 600 to 1400 and y from 800 to
    // 1200.
    prefab.SetPos(Point(1000, 1000, 0));
    EXPECT_TRUE(prefab.ContainsPoint(Point(1350, 1000, 0), false));
    prefab.SetAngle(90.0f);
    EXPECT_FALSE(prefab.ContainsPoint(Point(1350, 1000, 0), false)); // now 400 wide across x
    EXPECT_TRUE(prefab.ContainsPoint(Point(1000, 1350, 0), false));
    EXPECT_TRUE(prefab.ContainsPoint(Point(1350, 1000, 0), true)); // the solid test ignores turning
    KSL::Point corners[4];
    prefab.ComputeCorners(corners);
    // A quarter turn takes an offset (x, y) to (-y, x). The first corner lies at (-400, -200) from
    // the centre before the turn and at (200, -400) after it, hence (1200, 600).
    EXPECT_EQ(corners[0], Point(1200, 600, Point::NoHeight));
    EXPECT_EQ(corners[2], Point(800, 1400, Point::NoHeight));

    // The same turn takes (4, 2) to (-2, 4). The extent stays in the measure it was given, here
    // cells.
    EXPECT_EQ(EDIT::GetRotatedExtent(4, 2, 1.0f, 90.0f).minX, -2);
    EXPECT_EQ(EDIT::GetRotatedExtent(4, 2, 1.0f, 90.0f).maxY, 4);
}

// Gives the stamp tests the prefab brush and a ground where a misplaced cell shows. Stored and
// visible grids start equal, so a test compares against one known state.
class PrefabStampTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Activate("const.ebtSelectPrefab");
        // Each height differs from all others: cell (2, 2) holds 1000 + 2 * 17 + 2 = 1036. The
        // height grid is 17 wide, one more than the type grid's 16.
        for (size_t i = 0; i < terrain->HeightCount(); ++i)
            terrain->Heights()[i] = terrain->VisibleHeights()[i] = uint16_t(1000 + i);
        std::fill_n(terrain->Types(), terrain->TypeCount(), uint8_t(0));
        std::fill_n(terrain->VisibleTypes(), terrain->TypeCount(), uint8_t(0));
    }
};

TEST_F(PrefabStampTest, AnExactStampCopiesTheCapturedCellsAndIsUndone)
{
    terrain->Types()[2 * 16 + 2] = 1;
    EDIT::Prefab::Grids grids;
    // The box spans cells 1 to 4 each way, so the prefab's cell (0, 0) is the terrain's (1, 1).
    // The type is painted before this, or the capture would miss it.
    ASSERT_TRUE(EDIT::Prefab::Capture(*terrain, KSL::Box(Point(200, 200, 0), Point(1000, 1000, 0))).GetGrids(grids));
    EDIT::Prefab& prefab = editor->GetPrefab();
    prefab.LoadGrids(grids.heights.c_str(), grids.size, grids.visible.c_str(), grids.types.c_str(), grids.typeSize);
    // Both copies are taken after the set-up and before the stamp, so undo is measured against
    // exactly the state the stamp met.
    const Snapshot before = Take();
    const std::vector<uint8_t> typesBefore(terrain->Types(), terrain->Types() + terrain->TypeCount());

    const KSL::Box box = prefab.Apply(Point(2000, 2000, 0), true);
    EXPECT_EQ(box, KSL::Box(Point(1600, 1600, Point::NoHeight), Point(2400, 2400, Point::NoHeight)));
    // Cell (1, 1) of the prefab came from (2, 2) of the terrain and lands on (9, 9).
    EXPECT_EQ(HeightAt(9, 9), before.heights[2 * 17 + 2]);
    // Cell (9, 9) lies on the diagonal and would hide swapped axes. Here a swap would give 1035 in
    // place of 1019.
    EXPECT_EQ(HeightAt(9, 8), before.heights[1 * 17 + 2]);
    EXPECT_EQ(terrain->Types()[9 * 16 + 9], 1);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    EXPECT_TRUE(std::equal(typesBefore.begin(), typesBefore.end(), terrain->Types()));
}

TEST_F(PrefabStampTest, ATurnedStampAddsItsHeightsAboveItsLowestAndTypeCopiesAreUndoable)
{
    std::vector<uint16_t> heights(4 * 4, 100);
    // One cell stands 200 above the grid's lowest height of 100. Only this difference is added to
    // the ground; the cells at 100 add nothing.
    heights[1 + 4 * 1] = 300;
    EDIT::Prefab& prefab = editor->GetPrefab();
    prefab.LoadGrids(Encode16(heights).c_str(), Point(4, 4, 0), Encode16(heights).c_str(),
                     Encode8(std::vector<uint8_t>(16, 2)).c_str(), Point(4, 4, 0));
    prefab.SetPos(Point(1600, 1600, 0));
    const Snapshot before = Take();
    prefab.Apply(Point(1600, 1600, 0), false);
    // The 4 x 4 cells centred on 1600 start at cell 6, so the prefab's raised cell (1, 1) lands on
    // (7, 7).
    EXPECT_EQ(HeightAt(7, 7), before.heights[7 * 17 + 7] + 200);
    EXPECT_EQ(HeightAt(8, 7), before.heights[7 * 17 + 8]);
    EXPECT_EQ(terrain->Types()[7 * 16 + 7], 2);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);

    // The copy is laid round the point it is given, not where the prefab was last put: (400, 400)
    // is cell (2, 2), far from (1600, 1600).
    prefab.CopyTypeInCircle(Point(400, 400, 0), Point(0, 0, 0), 200, 0);
    EXPECT_EQ(terrain->Types()[2 * 16 + 2], 2);
    Run("editor.Undo()");
    EXPECT_EQ(terrain->Types()[2 * 16 + 2], 0);
}

// A circle of any radius copies only the prefab's cells that fall on the map, and undo takes them back.
TEST_F(PrefabStampTest, TypesCopiedInAHugeCircleStayOnTheMap)
{
    EDIT::Prefab& prefab = editor->GetPrefab();
    const std::vector<uint16_t> heights(4 * 4, 100);
    prefab.LoadGrids(Encode16(heights).c_str(), Point(4, 4, 0), Encode16(heights).c_str(),
                     Encode8(std::vector<uint8_t>(16, 2)).c_str(), Point(4, 4, 0));
    // The second radius is the largest 32-bit signed value. Adding a coordinate to it, or squaring
    // either radius, no longer fits in 32 bits.
    for (const int32_t radius : {2000000000, 2147483647}) {
        Run(("editor.PrefabCopyType(point(1600, 1600), point(0, 0), " + std::to_string(radius) + ", 0)").c_str());
        // The prefab's 4 x 4 cells from cell (6, 6) to (9, 9), and nothing beside them.
        EXPECT_EQ(terrain->Types()[6 * 16 + 6], 2) << radius;
        EXPECT_EQ(terrain->Types()[9 * 16 + 9], 2) << radius;
        EXPECT_EQ(terrain->Types()[5 * 16 + 5], 0) << radius;
        EXPECT_EQ(terrain->Types()[10 * 16 + 10], 0) << radius;
        // Undone inside the loop, so that the second radius starts from type 0 again and cannot
        // pass on what the first one left.
        Run("editor.Undo()");
        EXPECT_EQ(terrain->Types()[8 * 16 + 8], 0) << radius;
    }
}

// The minimap draws the frame the editor's frame step leaves: only while the editor is active with
// a prefab, turned as the prefab is turned.
TEST_F(PrefabStampTest, TheMinimapSeesTheFrameOfTheShownPrefabOnly)
{
    Point corners[4];
    editor->Update();
    EXPECT_FALSE(KR::GetPrefabFrame(corners)) << "no prefab";

    EDIT::Prefab& prefab = editor->GetPrefab();
    prefab.LoadGrids(Encode16(std::vector<uint16_t>(8, 0)).c_str(), Point(4, 2, 0),
                     Encode16(std::vector<uint16_t>(8, 0)).c_str(), Encode8(std::vector<uint8_t>(8, 1)).c_str(),
                     Point(4, 2, 0));
    prefab.SetPos(Point(1000, 1000, 0));
    prefab.SetAngle(90.0f);
    // The frame is renewed by the editor's step, so the new position and angle reach the minimap
    // only after this call.
    editor->Update();
    ASSERT_TRUE(KR::GetPrefabFrame(corners));
    // The corners run round the outline, each next one sharing an edge with the last: a long side,
    // a short side, then back.
    EXPECT_EQ(corners[0], Point(1200, 600, Point::NoHeight));
    EXPECT_EQ(corners[1], Point(1200, 1400, Point::NoHeight));
    EXPECT_EQ(corners[2], Point(800, 1400, Point::NoHeight));
    EXPECT_EQ(corners[3], Point(800, 600, Point::NoHeight));

    // Reload makes the editor take up the changed state. The test has not cleared the prefab yet,
    // so this checks the editor's activity alone.
    SetInt("EditorState.Active", 0);
    Run("editor.Reload()");
    editor->Update();
    EXPECT_FALSE(KR::GetPrefabFrame(corners)) << "the editor left";
    SetInt("EditorState.Active", 1);
    // The editor is active again here, which leaves the cleared prefab as the reason for no frame.
    Run("editor.Reload() editor.ClearPrefab()");
    editor->Update();
    EXPECT_FALSE(KR::GetPrefabFrame(corners)) << "the prefab cleared";
}

TEST_F(PrefabStampTest, ScriptsSelectCarryPlaceAndStampAPrefab)
{
    // ApplyPrefabGrids hands the script a box, whose minx and maxx are read below.
    KGE::LuaRegisterBox(L);
    Stroke({Point(300, 300, 0), Point(900, 700, 0)});
    EXPECT_EQ(Eval("editor.IsPrefabSelectionEmpty()"), "false");
    Run("h, size, v, t, tsize, world, pos = editor.GetPrefabGrids()");
    EXPECT_EQ(Eval("size:x() .. ' ' .. size:y() .. ' ' .. world:x()"), "4 3 800"); // grown to whole cells
    // The centre is that of the grown box, (200, 200) to (1000, 800). For this stroke it equals
    // the centre of the drawn one.
    EXPECT_EQ(Eval("pos:x() .. ' ' .. pos:y()"), "600 500");

    host.hasCentre = true;
    host.centre = Point(2000, 2000, 1500);
    // No position is passed: the prefab goes to the centre the host reports.
    Run("editor.SetPrefabGrids(h, size, v, t, tsize)");
    EXPECT_EQ(Eval("editor.IsPrefabActive()"), "true");
    EXPECT_EQ(Eval("editor.GetPrefabPos():x()"), "2000");
    EXPECT_EQ(Eval("editor.PrefabContainsPoint(point(2350, 2000), false)"), "true");
    const Snapshot before = Take();
    Run("box = editor.ApplyPrefabGrids(point(2000, 2000, 1500), true)");
    EXPECT_EQ(Eval("box:minx() .. ' ' .. box:maxx()"), "1600 2400");
    // Three rows centred on y = 2000 would start at 1700, between two cells. Row 1 landing on 10
    // shows that the stamp starts at row 9, which is y = 1800.
    EXPECT_EQ(HeightAt(8, 10), before.heights[2 * 17 + 1]); // cell (0, 1) of the selection, from (1, 2)
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    Run("editor.ClearPrefab()");
    EXPECT_EQ(Eval("editor.IsPrefabActive()"), "false");

    // A click without a drag selects nothing.
    Stroke({Point(300, 300, 0)});
    Run("h, size = editor.GetPrefabGrids()");
    EXPECT_EQ(Eval("h == '' and size:x() == 0"), "true");
}

TEST_F(PrefabStampTest, CapturedObjectsFollowThePrefabsMoveAndTurn)
{
    std::vector<uint16_t> heights(4 * 4, 0);
    EDIT::Prefab& prefab = editor->GetPrefab();
    prefab.LoadGrids(Encode16(heights).c_str(), Point(4, 4, 0), Encode16(heights).c_str(), "", Point(0, 0, 0));
    prefab.SetPos(Point(2000, 2000, 0));
    prefab.SetAngle(90.0f);
    prefab.SetScale(2.0f);
    int32_t angle = 10, scale = 100;
    Point axis(0, 0, 4096), pos(1200, 1000, Point::NoHeight);
    // The second argument is where the prefab stood at capture. The object's offset (200, 0) from
    // it is doubled to (400, 0), turned to (0, 400) and added to (2000, 2000).
    prefab.TransformObject(*terrain, Point(1000, 1000, 0), angle, axis, scale, pos);
    EXPECT_EQ(pos.x, 2000);
    EXPECT_EQ(pos.y, 2400);
    EXPECT_EQ(pos.z, HeightAt(10, 12)); // on the ground where it lands
    // Degrees here: the prefab's 90 are added to the object's 10, while the scale is multiplied,
    // 100 by 2.
    EXPECT_EQ(angle, 100);
    EXPECT_EQ(scale, 200);
}

} // namespace
