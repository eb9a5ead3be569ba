// Billboarded objects on the null back end: the cell grid of the map, the runs the builder makes
// for the cells the map reports changed, their hand-over to the render thread and the drawing of
// the cells under the visible patches.
#include "WorldFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KSL/data/crIni.h"
#include "platform/gfx/gfxNullBackend.h"

namespace {

using KR::BillboardObjects::CellRun;
using KR::BillboardObjects::Vertex;

class BillboardObjectsTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        WriteFile(KR::kBillboardIndexFile, {'[', 'B', ']', '\n'});
        vars.Set(KR::cv::kr_ObjectBillboards, 1);
        Start(257);
        // A 200 x 100 x 300 box standing on the object's place; atlas place 5, state 0.
        KGE::Entity& entity = MakeEntity("tree", {State("", nullptr)});
        entity.states[0].bboxMin = KSL::Point(-100, -50, 0);
        entity.states[0].bboxMax = KSL::Point(100, 50, 300);
        entity.billboardEntry = 5;
        tree = &MakeClass("tree", &entity);
        tree->classFlags = KGE::cfHasBillboard;
    }
    void TearDown() override
    {
        vars.Set(KR::cv::kr_ObjectBillboards, 0);
        vars.Set(KR::cv::kr_TerrainPatchesPerBbPatch, 4);
        engine->SetTerrain(nullptr, &emptyTerrain);
        WorldTest::TearDown();
    }
    void Start(int32_t points)
    {
        terrain = std::make_unique<KGE::Terrain>();
        terrain->SetSize(points, points);
        engine->SetTerrain(&map, terrain.get());
    }
    KGE::GameObject& Tree(KSL::Point at)
    {
        KGE::GameObject& object = MakeObject(*tree, at);
        object.enumFlags |= KGE::efHasBillboard;
        object.fadeDistances = uint16_t(30 << 6 | 10); // fades from 20 to 30 metres
        map.AddBillboardDirty(at);
        return object;
    }
    // One build and one hand-over.
    static void Frame()
    {
        KR::BillboardObjects::RebuildDirtyCells();
        KR::BillboardObjects::UpdateBuffers();
    }
    const Vertex* RunOf(const CellRun& run) { return &KR::BillboardObjects::GetVertexStore()[size_t(run.firstVertex)]; }

    std::unique_ptr<KGE::Terrain> terrain;
    KGE::Terrain emptyTerrain;
    KGE::ClassInfo* tree = nullptr;
};

TEST_F(BillboardObjectsTest, TheCellGridCoversTheMapInBlocksOfPatches)
{
    struct Case {
        int32_t points, perCell, across;
    } cases[] = {{257, 4, 4}, {250, 4, 4}, {257, 3, 6}, {129, 10, 1}};
    for (const Case& c : cases) {
        vars.Set(KR::cv::kr_TerrainPatchesPerBbPatch, c.perCell);
        Start(c.points);
        EXPECT_TRUE(KR::BillboardObjects::IsInitialised());
        EXPECT_EQ(KR::BillboardObjects::GetCellsAcross(), c.across) << c.points << " points, " << c.perCell;
        EXPECT_EQ(KR::BillboardObjects::GetCellsDown(), c.across);
    }
}

// Positions are shorts from the cell's origin: a cell 32,768 units wide or wider would wrap the
// far objects' positions to the other side of the cell, out of view.
TEST_F(BillboardObjectsTest, CellsStayNarrowerThanTheRangeOfTheirShortPositions)
{
    EXPECT_FALSE(vars.TrySet(KR::cv::kr_TerrainPatchesPerBbPatch, 11)) << "35,200 units with 3200-unit patches";
    // 250 samples make 15 patches of 3320 units: ten of them would be 33,200 units, so nine are used.
    vars.Set(KR::cv::kr_TerrainPatchesPerBbPatch, 10);
    Start(250);
    EXPECT_EQ(KR::BillboardObjects::GetCellsAcross(), 2);
    Tree({33000, 500, 40});
    Frame();
    const CellRun run = KR::BillboardObjects::GetCell(1, 0);
    ASSERT_EQ(run.count, 1);
    EXPECT_EQ(RunOf(run)[0].position[0], 33000 - 9 * 3320);
    // A later change of the setting does not change the grid the map was set up with.
    vars.Set(KR::cv::kr_TerrainPatchesPerBbPatch, 1);
    KR::FrameData view;
    view.m_Camera.frame.rows[2] = {0, 1, 0};
    KR::TerrainPatchRecord patch;
    patch.x = 9;
    patch.flags = 1;
    view.m_TerrainPatches.push_back(patch);
    auto& backend = static_cast<plat::GfxNullBackend&>(KR::s_pDevice->Backend());
    backend.trace.clear();
    KR::BillboardObjects::Render(&view);
    EXPECT_EQ(std::count_if(backend.trace.begin(), backend.trace.end(),
                            [](const std::string& line) { return line.rfind("Draw", 0) == 0; }),
              1)
        << "patch 9 lies in cell 1 of nine patches";
}

TEST_F(BillboardObjectsTest, AnObjectsCornersCarryItsPlaceFadeAtlasCellColourAndHeading)
{
    // Cells are 12800 units wide: the object stands in cell (1, 0).
    KGE::GameObject& object = Tree({13000, 500, 40});
    object.colorModifier = 0x00506070;
    Frame();
    const CellRun run = KR::BillboardObjects::GetCell(1, 0);
    ASSERT_EQ(run.count, 1);
    const Vertex* v = RunOf(run);
    EXPECT_EQ(v[0].position[0], 200) << "from the cell's origin";
    EXPECT_EQ(v[0].position[1], 500);
    EXPECT_EQ(run.baseHeight, 40) << "heights from the middle of the cell's objects";
    EXPECT_EQ(v[0].position[2], 150) << "the box centre's height above it";
    EXPECT_EQ(v[0].position[3], 4) << "20 metres squared x 0.01";
    const int16_t expected[4][6] = {// corner xyz, side, atlas u, v
                                    {0, 0, -150, 100, 2048, 256 + 256},
                                    {0, 0, -150, -100, 2048 + 256, 256 + 256},
                                    {0, 0, 145, -100, 2048, 256 + 4},
                                    {0, 0, 145, 100, 2048 + 256, 256 + 4}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].corner[2], expected[i][2]) << i;
        EXPECT_EQ(v[i].corner[3], expected[i][3]) << i;
        EXPECT_EQ(v[i].atlas[0], expected[i][4]) << i;
        EXPECT_EQ(v[i].atlas[1], expected[i][5]) << i;
        EXPECT_EQ(v[i].colour[0], 0x50);
        EXPECT_EQ(v[i].colour[1], 0x60);
        EXPECT_EQ(v[i].colour[2], 0x70);
        EXPECT_EQ(v[i].colour[3], 144) << "heading 0";
    }
    EXPECT_EQ(KR::BillboardObjects::GetCell(0, 0).count, 0);
}

// Heights are shorts from the cell's base height: objects of one cell some 65,000 units apart in
// height keep their own, wherever in the range they stand; one farther out is still drawn, at the
// nearest height the cell's shorts hold. Each height is the object's own plus the box centre's 150.
TEST_F(BillboardObjectsTest, ObjectsOfACellKeepTheirHeightsAcrossTheRangeOfShorts)
{
    const struct {
        int32_t heights[3];
        int64_t drawn[3]; // base height + the vertex's height
    } cases[] = {
        {{40040, 40040, 40}, {40190, 40190, 190}},
        {{-20000, 45000, 0}, {-19850, 45150, 150}},
        {{2147483000, 2147483600, 2147483300}, {2147483150, 2147483750, 2147483450}},
        {{-2147483000, -2147418000, -2147450000}, {-2147482850, -2147417850, -2147449850}},
        {{-40000, 40000, 0}, {-32768, 32767, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heights[0] << ", " << c.heights[1] << ", " << c.heights[2]);
        std::vector<KGE::GameObject*> trees;
        for (int i = 0; i < 3; ++i)
            trees.push_back(&Tree({1000 + 2000 * i, 500, c.heights[i]}));
        Frame();
        const CellRun run = KR::BillboardObjects::GetCell(0, 0);
        ASSERT_EQ(run.count, 3) << "every billboard of the cell is drawn";
        const Vertex* v = RunOf(run);
        for (int i = 0; i < 3; ++i) {
            // Collection order need not be placement order: each is found by its place.
            const Vertex* of =
                std::find_if(v, v + 12, [&](const Vertex& vertex) { return vertex.position[0] == 1000 + 2000 * i; });
            ASSERT_NE(of, v + 12) << i;
            if (c.drawn[i] == -32768 || c.drawn[i] == 32767)
                EXPECT_EQ(of->position[2], c.drawn[i]) << "the nearest height the shorts hold, " << i;
            else
                EXPECT_EQ(int64_t(run.baseHeight) + of->position[2], c.drawn[i]) << i;
        }
        // Out of sight before the next case.
        for (KGE::GameObject* tree : trees)
            tree->enumFlags &= ~KGE::efVisible;
        map.AddBillboardDirty(trees[0]->pos);
        Frame();
    }
}

TEST_F(BillboardObjectsTest, TheFadeIsTheStartSquaredOverAHundredUpToTheFarthestPackedStart)
{
    struct Case {
        uint16_t packed;
        int16_t fade;
    } cases[] = {{30 << 6, 9}, {1023 << 6, 10465}, {1023 << 6 | 63, 9216}, {1 << 6, 0}};
    const KSL::Point at(13000, 500, 40);
    KGE::GameObject& object = Tree(at);
    for (const Case& c : cases) {
        object.fadeDistances = c.packed;
        map.AddBillboardDirty(at);
        Frame();
        const CellRun run = KR::BillboardObjects::GetCell(1, 0);
        ASSERT_EQ(run.count, 1) << c.packed;
        EXPECT_EQ(RunOf(run)[0].position[3], c.fade) << c.packed;
    }
}

TEST_F(BillboardObjectsTest, TheHeadingByteIsTheAngleInTurnsOf256ShiftedByHalfATurnAndHalfAView)
{
    const std::pair<int32_t, int> cases[] = {{0, 144}, {45, 176}, {90, 208}, {180, 16}, {-45, 112}, {359, 143}};
    for (const auto& [degrees, byte] : cases)
        EXPECT_EQ(KR::BillboardObjects::HeadingByte(degrees), byte) << degrees;
}

TEST_F(BillboardObjectsTest, CellsChangeOnlyWhenTheMapReportsThemAndAnEmptiedCellStopsDrawing)
{
    KGE::GameObject& object = Tree({500, 500});
    vars.Set(KR::cv::kr_ObjectBillboards, 0);
    Frame();
    EXPECT_EQ(KR::BillboardObjects::GetCell(0, 0).count, 0);
    EXPECT_TRUE(map.billboardDirty.has_value()) << "switched off, the box is not taken";
    vars.Set(KR::cv::kr_ObjectBillboards, 1);
    KR::BillboardObjects::RebuildDirtyCells();
    EXPECT_EQ(KR::BillboardObjects::GetCell(0, 0).count, 0) << "the render thread has not taken it yet";
    KR::BillboardObjects::UpdateBuffers();
    EXPECT_EQ(KR::BillboardObjects::GetCell(0, 0).count, 1);

    // Without an atlas entry, or without a fade distance, an object gets no vertices.
    KGE::Entity& bare = MakeEntity("bush", {State("", nullptr)});
    KGE::ClassInfo& bush = MakeClass("bush", &bare);
    bush.classFlags = KGE::cfHasBillboard;
    KGE::GameObject& noEntry = MakeObject(bush, {600, 600});
    noEntry.enumFlags |= KGE::efHasBillboard;
    noEntry.fadeDistances = 30 << 6;
    Tree({700, 700}).fadeDistances = 0;
    map.AddBillboardDirty({600, 600});
    Frame();
    EXPECT_EQ(KR::BillboardObjects::GetCell(0, 0).count, 1);

    for (KGE::GameObject* gone : map.objects)
        gone->enumFlags &= ~KGE::efVisible;
    map.AddBillboardDirty(object.pos);
    Frame();
    const CellRun emptied = KR::BillboardObjects::GetCell(0, 0);
    EXPECT_EQ(emptied.count, 0);
    EXPECT_EQ(emptied.firstVertex, 0);
}

TEST_F(BillboardObjectsTest, TheMapOfARealmThatEndedIsNotReadAgain)
{
    Tree({500, 500});
    engine->SetTerrain(nullptr, nullptr);
    KR::BillboardObjects::RebuildDirtyCells();
    EXPECT_TRUE(map.billboardDirty.has_value()) << "its box stays untaken";
}

TEST_F(BillboardObjectsTest, EachCellUnderTheSelectedPatchesIsDrawnOncePerView)
{
    Tree({500, 500});
    Tree({13000, 500});
    Frame();
    KR::FrameData view;
    view.m_Camera.frame.rows[2] = {0, 1, 0};
    auto& backend = static_cast<plat::GfxNullBackend&>(KR::s_pDevice->Backend());
    const auto draws = [&] {
        backend.trace.clear();
        KR::BillboardObjects::Render(&view);
        return std::count_if(backend.trace.begin(), backend.trace.end(),
                             [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
    };
    EXPECT_EQ(draws(), 0) << "no visible patch";
    // Four single patches of cell (0, 0), one unselected block over cell (1, 0), and a block of
    // four patches reaching into it.
    for (const auto& [x, y, size, flags] :
         {std::tuple{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {4, 0, 1, 0}})
        view.m_TerrainPatches.push_back({x, y, 0, 0, 0, 0x0fffffff, size, {}, uint8_t(flags)});
    EXPECT_EQ(draws(), 1) << "cell (0, 0) once";
    view.m_TerrainPatches.push_back({2, 0, 0, 0, 0, 0x0fffffff, 4, {}, 1});
    EXPECT_EQ(draws(), 2) << "and cell (1, 0) under the larger block";
}

TEST_F(BillboardObjectsTest, TheIndexGivesBillboardedClassesWithEntitiesTheirEntries)
{
    KSL::RCPtr<KSL::IIni> index = KSL::CreateIni();
    index->SetInt(KR::kBillboardIndexSection, "tree", 3 * 65536 + 7);
    index->SetInt(KR::kBillboardIndexSection, "rock", 9);
    KGE::Entity& stone = MakeEntity("stone", {State("", nullptr)});
    KGE::ClassInfo& rock = MakeClass("rock", &stone);
    KGE::ClassInfo& bush = MakeClass("bush", &stone);
    bush.classFlags = KGE::cfHasBillboard;
    for (KGE::ClassInfo* info : {tree, &rock, &bush})
        KR::BillboardObjects::ApplyBillboardIndex(*index, *info);
    EXPECT_EQ(tree->entity->billboardEntry, 3 * 65536 + 7);
    EXPECT_EQ(stone.billboardEntry, -1) << "not billboarded, or billboarded but absent from the index";
}

} // namespace
