// The atlas on the null back end: what goes into it and what gets a texture of its own, the white
// block, incremental placement, full rebuilds that drop what is no longer drawn and keep the
// pixels of what is, and the image table's queries.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"

namespace {

using namespace KR::UIL;

class Atlas : public InterfaceTest {
protected:
    // Records an image of the file with a source box, so that it is an interface image.
    ImageID Draw(const char* name, const KSL::Box& target = {{0, 0}, {8, 8}})
    {
        DrawImage(target, name, {{0, 0}, {1, 1}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        return FindImage(name);
    }
    uint32_t AtlasPixel(int x, int y)
    {
        plat::GfxLockedRect locked;
        EXPECT_TRUE(plat::GfxOk(State().systemAtlas->LockRect(0, &locked, nullptr, plat::GfxLock::ReadOnly)));
        const uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                 ptrdiff_t(y) * locked.pitch)[x];
        State().systemAtlas->UnlockRect(0);
        return pixel;
    }
    // Restarts the interface with an atlas of the size given.
    void Restart(int width, int height)
    {
        Shutdown();
        vars.Set(KR::cv::kr_uiTextureWidth, width);
        vars.Set(KR::cv::kr_uiTextureHeight, height);
        Init();
    }
    void TearDown() override
    {
        vars.Set(KR::cv::kr_uiTextureWidth, 2048);
        vars.Set(KR::cv::kr_uiTextureHeight, 1024);
        InterfaceTest::TearDown();
    }
};

TEST_F(Atlas, HalfTheAtlasFitsAndLargerImagesGetTexturesOfTheirOwn)
{
    uitest::WriteImage("ui/half.tga", 1024, 512, 0xFF112233u);
    uitest::WriteImage("ui/wide.tga", 1025, 10, 0xFF445566u);
    Draw("ui/half.tga");
    Draw("ui/wide.tga");
    Frame();
    // The first rebuild is a full one, which numbers the images again.
    const ImageID half = FindImage("ui/half.tga"), wide = FindImage("ui/wide.tga");
    EXPECT_GE(State().images[size_t(half)].cell, 0);
    EXPECT_EQ(State().images[size_t(half)].texture, nullptr);
    EXPECT_EQ(State().images[size_t(wide)].cell, -1);
    EXPECT_NE(State().images[size_t(wide)].texture, nullptr);
    EXPECT_TRUE(State().images[size_t(half)].fileData.empty()) << "the file is freed once uploaded";
    EXPECT_EQ(AtlasPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(AtlasPixel(1, 1), 0xFFFFFFFFu) << "the white block";
    const KSL::Box cell = State().packer->GetCellBox(State().images[size_t(half)].cell);
    EXPECT_EQ(AtlasPixel(cell.min.x + 5, cell.min.y + 5), 0xFF112233u);
}

TEST_F(Atlas, AnImageNoLongerDrawnKeepsItsCellUntilAFullRebuild)
{
    uitest::WriteImage("ui/a.tga", 16, 16, 0xFFAA0000u);
    uitest::WriteImage("ui/b.tga", 16, 16, 0xFF00BB00u);
    Draw("ui/a.tga");
    Frame();
    State().records.clear();
    Draw("ui/b.tga");
    Frame();
    EXPECT_TRUE(IsImageCached("UI/A.tga")) << "an incremental rebuild drops nothing";

    OnDeviceLost(); // the next rebuild is a full one
    Frame();
    EXPECT_FALSE(IsImageCached("ui/a.tga"));
    const ImageID now = FindImage("ui/b.tga");
    EXPECT_EQ(State().records[0].item, now) << "records follow their image's new number";
    const KSL::Box cell = State().packer->GetCellBox(State().images[size_t(now)].cell);
    EXPECT_EQ(AtlasPixel(cell.min.x, cell.min.y), 0xFF00BB00u) << "re-read after the device was lost";
}

TEST_F(Atlas, AFullAtlasRebuildsAndCopiesWhatItKeeps)
{
    Restart(64, 64);
    uitest::WriteImage("ui/c.tga", 20, 20, 0xFF0000CCu);
    for (int i = 1; i <= 3; ++i)
        uitest::WriteImage("ui/big" + std::to_string(i) + ".tga", 31, 31, 0xFF010101u * uint32_t(i));
    Draw("ui/c.tga");
    Draw("ui/big1.tga");
    Frame();
    // Its pixels can now come only from its old cell.
    std::filesystem::remove(std::string(uitest::kRoot) + "ui/c.tga");
    State().records.clear();
    Draw("ui/c.tga");
    Draw("ui/big2.tga");
    Draw("ui/big3.tga");
    Frame(); // the new images fit only once the first big one is gone
    EXPECT_FALSE(IsImageCached("ui/big1.tga"));
    for (const char* name : {"ui/c.tga", "ui/big2.tga", "ui/big3.tga"})
        EXPECT_GE(State().images[size_t(FindImage(name))].cell, 0) << name;
    const ImageEntry& c = State().images[size_t(FindImage("ui/c.tga"))];
    const KSL::Box cell = State().packer->GetCellBox(c.cell);
    EXPECT_EQ(AtlasPixel(cell.min.x + 19, cell.min.y + 19), 0xFF0000CCu) << "copied from its old cell";
    EXPECT_GT(GetImageCacheUsage(), 50);
}

TEST_F(Atlas, RefetchingReplacesAnImageOnlyWhenItIsKnown)
{
    uitest::WriteImage("ui/old.tga", 4, 4, 0xFF000001u);
    uitest::WriteImage("ui/new.tga", 6, 2, 0xFF000002u);
    EXPECT_FALSE(RefetchImage("ui/old.tga", "ui/new.tga"));
    EXPECT_FALSE(IsImageCached("ui/old.tga")) << "unknown names change nothing";
    const ImageID id = FindImage("ui/old.tga");
    EXPECT_TRUE(RefetchImage("ui/old.tga", "UI/NEW.tga"));
    EXPECT_EQ(FindImage("ui/new.tga"), id);
    EXPECT_EQ(MeasureImage("ui/new.tga"), (KSL::Box{{0, 0}, {6, 2}}));
    EXPECT_FALSE(IsImageCached("ui/old.tga"));
    EXPECT_EQ(MeasureImage("ui/nothing.tga"), KSL::Box());
}

} // namespace
