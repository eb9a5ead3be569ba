// The water and passability brushes, driven by strokes of the mouse and undone through the
// editor's script functions.
#include "KGE/editor/EditorFixture.h"

#include "KGE/map/geTerrain.h"

namespace {

using namespace edtest;

// Builds known ground and reads back single water points and passability cells, so the tests can
// check one place as well as whole snapshots.
class TerrainBrushTest : public EditorTest {
protected:
    // A basin of ground 200 inside points 6..10 of ground 1000.
    void MakeBasin()
    {
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x) {
                const bool inside = x >= 6 && x <= 10 && y >= 6 && y <= 10;
                // The visible heights are a second array and are kept equal to the real ones. Both
                // are stored row by row, 17 points to a row.
                terrain->Heights()[y * 17 + x] = terrain->VisibleHeights()[y * 17 + x] = inside ? 200 : 1000;
            }
        std::fill_n(terrain->Water(), terrain->WaterCount(), uint16_t(0));
    }
    uint16_t WaterAt(int32_t x, int32_t y) const { return terrain->Water()[y * terrain->WaterPointsAcross() + x]; }
    bool Forced(int grid, int32_t x, int32_t y) const
    {
        // The grid takes the row first, so y comes before x. A cell is 50 units wide: x 1800 and y
        // 1600 give row 32, column 36.
        return terrain->GetGrid(grid)->Get(uint32_t(y / 50), uint32_t(x / 50));
    }
};

TEST_F(TerrainBrushTest, AddWaterFloodsToTheGroundAtTheCursorAndUndoRestoresOnlyTheWater)
{
    MakeBasin();
    Activate("const.ebtAddWater");
    const Snapshot before = Take();
    Stroke({Point(1000, 1600, 0)}); // on the rim, ground 1000
    // The water takes the height of the ground under the cursor, 1000, and not that of the basin's
    // floor, 200.
    EXPECT_EQ(WaterAt(2, 2), 1000);
    const Snapshot after = Take();
    EXPECT_EQ(after.heights, before.heights);
    Run("editor.Undo()");
    EXPECT_TRUE(Take() == before);
    Run("editor.Redo()");
    EXPECT_TRUE(Take() == after);

    Activate("const.ebtRemoveWater");
    Stroke({Point(1600, 1600, 0)});
    EXPECT_EQ(WaterAt(2, 2), 0);
    Run("editor.Undo()");
    // Undoing the removal returns to the flooded state, not to the dry one before it.
    EXPECT_TRUE(Take() == after);
}

TEST_F(TerrainBrushTest, PassabilityPaintsTheChosenGridAndUndoRestoresBoth)
{
    Activate("const.ebtPassability", 400);
    // Both properties start as false. The comparison keeps only the first of the values that
    // select returns.
    EXPECT_EQ(Eval("select(1, editor.PassBrushGetProps()) == false and select(2, editor.PassBrushGetProps()) == false"),
              "true");
    Run("editor.PassBrushSetProps(true, false)");
    Stroke({Point(1600, 1600, 0), Point(2000, 1600, 0)});
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));
    // The brush size is 400, so it reaches 200 to each side. This point lies 300 from the stroke.
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedPassable, 1600, 1900)); // beyond the half size
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedImpassable, 1800, 1600));
    Run("editor.Undo()");
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));
    Run("editor.Redo()");
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1800, 1600));

    // Erasing the impassable grid leaves the passable one alone.
    terrain->GetGrid(KGE::Terrain::kForcedImpassable)->SetBit(32, 32, true);
    // With these values the stroke clears bits of the impassable grid, where true, false above set
    // bits of the passable one. The bit set directly beforehand, cell 32, 32, is the one under
    // 1600, 1600, so there is something to erase and to bring back.
    Run("editor.PassBrushSetProps(false, true)");
    EXPECT_EQ(Eval("select(2, editor.PassBrushGetProps())"), "true");
    Stroke({Point(1600, 1600, 0)});
    EXPECT_FALSE(Forced(KGE::Terrain::kForcedImpassable, 1600, 1600));
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1600, 1600));
    Run("editor.Undo()");
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedImpassable, 1600, 1600));
    EXPECT_TRUE(Forced(KGE::Terrain::kForcedPassable, 1600, 1600));
}

} // namespace
