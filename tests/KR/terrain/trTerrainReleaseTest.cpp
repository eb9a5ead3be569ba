// Render objects the collector destroys leave the cells of the terrain shown at the time.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/world/renderobjects/krRenderObjGC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

struct Object : KR::IRenderObj {};

// Both objects share cell (0, 0), and the upper 16 bits of the user value give an object's place
// there. When the first is collected, the second must move from place 1 to 0 and the cell count
// drop from 2 to 1.
TEST(TerrainRelease, ACollectedObjectLeavesItsPatchCell)
{
    KGE::Terrain map;
    map.SetSize(33, 33);
    std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
    std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
    KR::RenderObjGC gc;
    auto terrain = std::make_unique<KR::Terrain>(nullptr, &map, nullptr);
    ASSERT_NE(terrain->GetPatchGrid(), nullptr);

    // On the heap because the collector destroys it; the object on the stack must never be queued.
    auto* released = new Object;
    Object kept;
    const float position[2] = {8.0f, 8.0f};
    terrain->AddObject(released, position);
    terrain->AddObject(&kept, position);
    ASSERT_EQ(kept.GetUserValue() >> 16, 1) << "second in its cell";

    KR::RenderObjGC::Add(released);
    // A present count six ahead of the current one makes the queued object due without presenting
    // a frame.
    gc.Collect(KR::g_PresentCount.load() + 6);
    EXPECT_EQ(gc.GetQueuedCount(), 0u);
    EXPECT_EQ(kept.GetUserValue() >> 16, 0) << "the released object no longer holds the first place";
    EXPECT_EQ(terrain->GetPatchGrid()->CellSize(0, 0), 1u);

    // Without a terrain the collector releases objects all the same.
    terrain.reset();
    gc.Add(new Object);
    gc.Collect(KR::g_PresentCount.load() + 6);
    EXPECT_EQ(gc.GetQueuedCount(), 0u);
}

} // namespace
