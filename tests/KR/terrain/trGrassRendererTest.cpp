// The grass renderer builds the records of a cell into its slots, shows and hides what it built,
// takes back the least recently drawn slots and rebuilds after changes.
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/NullDeviceFixture.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/terrain/trGrassRenderObj.h"
#include "KR/terrain/trGrassRenderer.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "platform/gfx/gfxDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Gives each test a flat map, a patch grid and one class with a one-triangle mesh. Tests adjust
// classes and slot sizes before calling Make, because the constructor sets up the slots and the
// material entries from them.
class GrassRendererTest : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        map.SetSize(33, 33);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
        grid = std::make_unique<KR::TerrainPatchGrid>(map);
        // A slot holds 42 vertices: 13 triangles.
        vars.Set(KR::cv::kr_MaxGrassSlots, 2);
        // The sizes are in KB. A vertex takes 24 bytes, so 1024 / 24 gives 42 vertices, while the
        // 512 two-byte indices are far more than those need: the vertices are what fills a slot.
        vars.Set(KR::cv::kr_GrassVertexBufferSize, 1);
        vars.Set(KR::cv::kr_GrassIndexBufferSize, 1);
        auto mesh = std::make_shared<KR::MeshProperties>();
        mesh->vertices = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, //
                          0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        mesh->indices = {0, 1, 2};
        mesh->radius = 1;
        classes.push_back({KR::Material(), mesh});
    }
    void TearDown() override
    {
        // The renderer was built on the grid and holds device buffers, so it goes first, then the
        // grid, and the device last.
        renderer.reset();
        grid.reset();
        // The variables are global and outlive the fixture, so values left here would reach later
        // tests.
        for (KGE::LuaInt* variable :
             {&KR::cv::kr_MaxGrassSlots, &KR::cv::kr_GrassVertexBufferSize, &KR::cv::kr_GrassIndexBufferSize})
            vars.Set(*variable, 0);
        vars.Set(KR::cv::kr_GrassDensity, 100);
        NullRenderDevice::TearDown();
    }
    void Make() { renderer = std::make_unique<KR::GrassRenderer>(map, *grid, classes); }
    // `count` upright records of class 0 at full size in a cell, all kept at full density.
    void Plant(int32_t column, int32_t row, int count)
    {
        std::vector<uint32_t> records;
        for (uint32_t code = 0; int(records.size()) < count; ++code) {
            // The two upper bytes make the records differ: the top one counts through 256 codes,
            // then the next one moves by 7. As 7 is odd, no pair repeats within 65536 codes.
            const uint32_t record = (code % 256) << 24 | (code / 256 * 7 % 256) << 16 | 15u << 6 | 0x20u;
            // Records that even full density would drop are skipped, so a cell yields exactly
            // `count` instances and the tests can count on their vertices.
            if (KR::KeepGrassRecord(record, 100))
                records.push_back(record);
        }
        KGE::GrassInfo::SetTileRecords(map, column, row, records);
        // Leaves no change mark behind, so that ApplyChangedCells acts on what a test marks
        // itself.
        KGE::GrassInfo::ClearChangedTiles(map);
    }
    int SlotsOf(int32_t column, int32_t row) const
    {
        int count = 0;
        for (size_t i = 0; i < renderer->SlotCount(); ++i)
            count +=
                !renderer->GetSlot(i).free && renderer->GetSlot(i).column == column && renderer->GetSlot(i).row == row;
        return count;
    }

    KGE::Terrain map;
    std::unique_ptr<KR::TerrainPatchGrid> grid;
    std::vector<KR::GrassClassSource> classes;
    std::unique_ptr<KR::GrassRenderer> renderer;
};

TEST_F(GrassRendererTest, ABuiltCellIsRegisteredUploadedShownAgainAndHidden)
{
    Plant(1, 0, 5);
    Make();
    renderer->BuildCell(1, 0, 10.0f);
    ASSERT_EQ(SlotsOf(1, 0), 1);
    const KR::GrassRenderer::Slot& slot = renderer->GetSlot(0);
    ASSERT_EQ(slot.objects.size(), 1u);
    KR::GrassRenderObj* object = slot.objects[0];
    EXPECT_EQ(grid->CellSize(1, 0), 1u) << "registered in its own cell";
    EXPECT_EQ(object->GetRange().endIndex, 15u);
    EXPECT_EQ(object->GetRange().vertexCount, 15u);
    EXPECT_FLOAT_EQ(object->m_fCameraDistance, 10.0f);
    // The game box: the instances from the cell's corner on, on the ground at 10 m, grown by the
    // mesh's radius of 1 m.
    EXPECT_NEAR(object->GetGameBox()[0], 3200.0f - 100.0f, 2.0f);
    EXPECT_NEAR(object->GetGameBox()[2], 1000.0f - 100.0f, 2.0f);
    EXPECT_LE(object->GetGameBox()[3], 6400.0f);

    // GetSlot gives a const slot but Lock is called on a mutable buffer, hence the cast. Reading
    // the vertices back shows that they reached the buffer: u = 1 of the mesh's second vertex is
    // stored as 5000.
    auto* uploaded = static_cast<KR::GrassVertex*>(
        const_cast<KR::VertexBuffer&>(slot.vertices).Lock(0, 15, KR::BufferLock::NoOverwrite));
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(uploaded[1].uv[0], 5000);
    const_cast<KR::VertexBuffer&>(slot.vertices).Unlock();

    // The block starts at cell (0, 0) and the last argument is its side in cells: 1 covers column
    // 0 alone, 2 reaches column 1.
    renderer->HideCells(0, 0, 1);
    EXPECT_FALSE(object->IsHidden()) << "outside the hidden block";
    renderer->HideCells(0, 0, 2);
    EXPECT_TRUE(object->IsHidden());
    EXPECT_TRUE(slot.hidden);
    renderer->BuildCell(1, 0, 20.0f);
    EXPECT_FALSE(object->IsHidden());
    EXPECT_EQ(slot.objects.size(), 1u) << "shown again, not rebuilt";
    EXPECT_FLOAT_EQ(object->m_fCameraDistance, 20.0f);
}

// 40 instances need 120 vertices. A slot takes 13 triangles, 39 vertices, because a 14th would
// bring it to its capacity of 42 and is refused. The two slots thus hold 26 instances and the
// other 14 are left out.
TEST_F(GrassRendererTest, ACellLargerThanTheFreeSlotsIsBuiltPartlyAndKept)
{
    Plant(0, 0, 40);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    ASSERT_EQ(SlotsOf(0, 0), 2);
    EXPECT_EQ(renderer->GetSlot(0).build.usedVertices, 39u);
    EXPECT_EQ(renderer->GetSlot(1).build.usedVertices, 39u);
    EXPECT_EQ(grid->CellSize(0, 0), 2u);
    // Both slots carry the bounds of the whole cell.
    EXPECT_FLOAT_EQ(renderer->GetSlot(0).build.radius, renderer->GetSlot(1).build.radius);
    KR::GrassRenderObj* first = renderer->GetSlot(0).objects.at(0);
    renderer->BuildCell(0, 0, 1.0f);
    EXPECT_EQ(renderer->GetSlot(0).objects.at(0), first) << "what was built is reused";
    EXPECT_EQ(grid->CellSize(0, 0), 2u);
}

// Two slots serve three cells, so the third finds room only by taking a slot that was not used in
// the current frame.
TEST_F(GrassRendererTest, TheLeastRecentlyUsedCellMakesRoomUnlessAllWereUsedThisFrame)
{
    Plant(0, 0, 3);
    Plant(1, 0, 3);
    Plant(0, 1, 3);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    renderer->BuildCell(1, 0, 1.0f);
    renderer->BuildCell(0, 1, 1.0f);
    EXPECT_EQ(SlotsOf(0, 1), 0) << "every slot was used in this frame";
    EXPECT_EQ(SlotsOf(0, 0), 1);

    // Nothing is presented here, so the frame count is moved by hand. Building (1, 0) again marks
    // it as used now, which leaves (0, 0) as the oldest.
    KR::g_PresentCount += 2;
    renderer->BuildCell(1, 0, 1.0f); // used now
    renderer->BuildCell(0, 1, 1.0f);
    EXPECT_EQ(SlotsOf(0, 1), 1);
    EXPECT_EQ(SlotsOf(0, 0), 0) << "the oldest cell was evicted";
    EXPECT_EQ(SlotsOf(1, 0), 1);
    EXPECT_EQ(grid->CellSize(0, 0), 0u);
}

TEST_F(GrassRendererTest, ChangedCellsAreReleasedAndDensityZeroBuildsNothing)
{
    Plant(0, 0, 3);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    ASSERT_EQ(SlotsOf(0, 0), 1);
    KGE::GrassInfo::MarkTileChanged(map, 0, 0);
    // Turns the mark into a release: the slot is free again and its object leaves the grid.
    renderer->ApplyChangedCells();
    EXPECT_EQ(SlotsOf(0, 0), 0);
    EXPECT_EQ(grid->CellSize(0, 0), 0u);

    // Density is checked when a cell is built, so the change works on a renderer that already
    // exists.
    vars.Set(KR::cv::kr_GrassDensity, 0);
    renderer->BuildCell(0, 0, 1.0f);
    EXPECT_EQ(SlotsOf(0, 0), 0);
}

TEST_F(GrassRendererTest, ChangedBufferSizesRebuildEverySlotAfterAFlush)
{
    Plant(0, 0, 3);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    int flushes = 0;
    renderer->UpdateSlots([&] { ++flushes; });
    EXPECT_EQ(flushes, 0) << "sizes unchanged";
    EXPECT_EQ(SlotsOf(0, 0), 1);

    vars.Set(KR::cv::kr_GrassVertexBufferSize, 2);
    vars.Set(KR::cv::kr_MaxGrassSlots, 3);
    // One flush covers both changed variables. The new slots start empty, and 2 KB / 24 bytes
    // gives each of them 85 vertices.
    renderer->UpdateSlots([&] { ++flushes; });
    EXPECT_EQ(flushes, 1);
    ASSERT_EQ(renderer->SlotCount(), 3u);
    EXPECT_EQ(renderer->GetSlot(0).vertexCapacity, 85u);
    EXPECT_TRUE(renderer->GetSlot(0).buffersCreated);
    EXPECT_EQ(SlotsOf(0, 0), 0);
    EXPECT_EQ(grid->CellSize(0, 0), 0u);
    renderer->BuildCell(0, 0, 1.0f);
    EXPECT_EQ(SlotsOf(0, 0), 1) << "built again in the new slots";
}

// Classes 0 and 2 differ just in the ignored bit and share entry 0, while the two-sided one gets
// entry 1. The added classes have no mesh, which the constructor accepts.
TEST_F(GrassRendererTest, ClassesSharingAMaterialShareItsEntry)
{
    KR::Material twoSided;
    twoSided.options |= KR::MaterialOption::kTwoSided;
    KR::Material other;
    other.options |= 0x4000; // a bit the comparison ignores
    classes.push_back({twoSided, nullptr});
    classes.push_back({other, nullptr});
    Make();
    ASSERT_EQ(renderer->Classes().size(), 3u);
    EXPECT_EQ(renderer->Materials().size(), 2u);
    EXPECT_EQ(renderer->Classes()[1].material, 1);
    EXPECT_EQ(renderer->Classes()[2].material, 0);
}

} // namespace

namespace {

TEST_F(GrassRendererTest, ALostDeviceReleasesEveryCellAndTheResetMakesTheBuffersAgain)
{
    Plant(0, 0, 3);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    renderer->OnLostDevice();
    EXPECT_EQ(SlotsOf(0, 0), 0);
    EXPECT_EQ(grid->CellSize(0, 0), 0u);
    EXPECT_FALSE(renderer->GetSlot(0).buffersCreated);
    EXPECT_EQ(renderer->GetSlot(0).vertices.GetBuffer(), nullptr);
    // The reset makes the buffers; the released cell gets a slot again from the BuildCell below.
    ASSERT_TRUE(renderer->OnResetDevice(2));
    EXPECT_TRUE(renderer->GetSlot(1).buffersCreated);
    renderer->BuildCell(0, 0, 1.0f);
    EXPECT_EQ(SlotsOf(0, 0), 1) << "built again";
}

} // namespace

namespace {

// The objects draw with the grass effect, one instance, and its single-pass variant unless the
// material asks for its own passes and kr.SinglePassGrass is off.
TEST_F(GrassRendererTest, ObjectsTakeTheGrassEffectAndItsSinglePassVariant)
{
    struct Case {
        uint32_t reserved;
        int singlePass;
        const char* defines;
    } cases[] = {{0, 0, "|LOD"}, {1, 0, ""}, {1, 1, "|LOD"}};
    for (const Case& c : cases) {
        classes[0].material.reserved = c.reserved;
        // Set to 4 to show that the object's material gets 1 whatever the class says.
        classes[0].material.instanceCount = 4;
        vars.Set(KR::cv::kr_SinglePassGrass, c.singlePass);
        Plant(0, 0, 3);
        Make();
        renderer->BuildCell(0, 0, 1.0f);
        ASSERT_EQ(renderer->GetSlot(0).objects.size(), 1u);
        const KR::Material& material = renderer->GetSlot(0).objects[0]->GetMaterial();
        EXPECT_STREQ(material.key.effect.c_str(), "shaders/KR/Grass.fx");
        EXPECT_STREQ(material.key.variant.defines.c_str(), c.defines) << c.reserved << ", " << c.singlePass;
        EXPECT_EQ(material.instanceCount, 1);
        // Make constructs a new renderer before its assignment destroys the old one, so without
        // this two of them would share the grid for a moment.
        renderer.reset();
    }
    // TearDown does not restore this variable.
    vars.Set(KR::cv::kr_SinglePassGrass, 0);
}

} // namespace

namespace {

TEST_F(GrassRendererTest, AMeshLargerThanASlotIsLeftOutWithoutTakingTheOtherSlots)
{
    auto large = std::make_shared<KR::MeshProperties>(*classes[0].mesh);
    // Adds copies of the first vertex until there are 50, more than the 42 a slot can take. The
    // three indices stay, so it is the vertex count that does not fit.
    while (large->vertices.size() / KR::MeshProperties::kFloatsPerVertex < 50)
        large->vertices.insert(large->vertices.end(), classes[0].mesh->vertices.begin(),
                               classes[0].mesh->vertices.begin() + KR::MeshProperties::kFloatsPerVertex);
    classes[0].mesh = large;
    Plant(0, 0, 5);
    Make();
    renderer->BuildCell(0, 0, 1.0f);
    // The cell may hold one slot without an object, or none. What matters is that a mesh too large
    // for an empty slot does not use up the next one too.
    EXPECT_LE(SlotsOf(0, 0), 1);
    EXPECT_EQ(grid->CellSize(0, 0), 0u) << "nothing to draw";
    EXPECT_TRUE(renderer->GetSlot(1).free);
}

} // namespace

namespace {

// The sizes are settings from outside: past what a slot addresses they are refused, so that a
// script's 3,000,000 KB (or 2^31 - 1, or a negative count) neither wraps the byte counts nor asks for
// gigabytes, and the largest they take fill a slot that 16-bit indices address; a slot whose buffer
// cannot be made is reported as the device's failures are, and the grass goes on without it.
TEST_F(GrassRendererTest, SizesPastWhatASlotAddressesAreRefusedAndAFailedBufferIsReported)
{
    // 4194304 KB is 2^32 bytes, which a 32-bit count would turn into 0. The lowest int is written
    // as a subtraction because 2147483648 does not fit an int.
    for (const int32_t wrong : {3000000, 4194304, 2147483647, -1, -2147483647 - 1}) {
        EXPECT_FALSE(vars.TrySet(KR::cv::kr_GrassVertexBufferSize, wrong)) << wrong;
        EXPECT_FALSE(vars.TrySet(KR::cv::kr_GrassIndexBufferSize, wrong)) << wrong;
        EXPECT_FALSE(vars.TrySet(KR::cv::kr_MaxGrassSlots, wrong)) << wrong;
    }
    // 1536 KB / 24 bytes is 65536 vertices, as many as 16-bit indices can reach, and 1024 KB / 2
    // bytes is 524288 indices, 8 x 65536.
    vars.Set(KR::cv::kr_GrassVertexBufferSize, 1536);
    vars.Set(KR::cv::kr_GrassIndexBufferSize, 1024);
    vars.Set(KR::cv::kr_MaxGrassSlots, 256);
    Make();
    EXPECT_EQ(renderer->SlotCount(), 256u);
    EXPECT_EQ(renderer->GetSlot(0).vertexCapacity, 65536u);
    EXPECT_EQ(renderer->GetSlot(0).indexCapacity, 8u * 65536u);
    EXPECT_TRUE(renderer->GetSlot(0).buffersCreated);
    renderer.reset();

    vars.Set(KR::cv::kr_GrassVertexBufferSize, 1);
    vars.Set(KR::cv::kr_GrassIndexBufferSize, 1);
    vars.Set(KR::cv::kr_MaxGrassSlots, 2);
    testsupport::LogCapture log("grass-failed-buffer");
    plat::GfxFaultPlan plan;
    plan.failCreateAt = 3; // the declaration, the first slot's vertex buffer, then its index buffer
    // The plan has to be set before Make, because the constructor creates the buffers that it
    // counts.
    device->GetDevice()->SetFaultPlan(plan);
    Plant(0, 0, 3);
    Make();
    EXPECT_FALSE(renderer->GetSlot(0).buffersCreated);
    EXPECT_TRUE(renderer->GetSlot(1).buffersCreated);
    EXPECT_TRUE(KR::g_bResourceFailure);
    EXPECT_NE(log.Text().find("Failed to allocate MANAGED WRITEONLY index buffer (1 Kb)"), std::string::npos)
        << log.Text();
    renderer->BuildCell(0, 0, 1.0f);
    EXPECT_EQ(SlotsOf(0, 0), 1) << "built in the slot that has its buffers";
}

} // namespace
