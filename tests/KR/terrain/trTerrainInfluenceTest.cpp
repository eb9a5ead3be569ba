// The influence texture: values placed between low and high as bytes, requests handed over whole
// (the newest wins, long names are cut), dropped requests, and uploads only when a byte changed -
// anywhere, cell 0 and zero bytes included.
#include "KGE/map/grids/geFloatGrid.h"
#include "KR/dev/NullDeviceFixture.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/terrain/trTerrainVars.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace Influence = KR::TerrainInfluence;

TEST(Influence, ValuesBecomeBytesBetweenLowAndHigh)
{
    struct Case {
        float value;
        uint8_t byte;
    };
    // low 1, high 3 (in 1/1024): f = (v - 1/1024) * 1024 / 2.
    for (const Case& c : {Case{0.0f, 0}, Case{1.0f / 1024, 0}, Case{2.0f / 1024, 128}, Case{3.0f / 1024, 255},
                          Case{1.0f, 255}, Case{-5.0f, 0}})
        EXPECT_EQ(Influence::ToByte(c.value, 1, 3), c.byte) << c.value;
}

TEST(Influence, TheNewestRequestIsTakenOnceWithItsNameCut)
{
    KGE::FloatGrid first(2), second(3);
    std::fill(first.data, first.data + 4, 1.0f);
    std::fill(second.data, second.data + 9, 2.0f);
    Influence::RequestUpdate("palette", first, 0, 1024, 1);
    const std::string longName(80, 'n');
    Influence::RequestUpdate(longName.c_str(), second, 0, 2048, 2);
    Influence::Request request;
    ASSERT_TRUE(Influence::TakeRequest(request));
    EXPECT_EQ(request.name, std::string(Influence::kMaxNameLength, 'n'));
    EXPECT_EQ(request.side, 3);
    EXPECT_EQ(request.values, std::vector<float>(9, 2.0f));
    EXPECT_EQ(request.high, 2048);
    EXPECT_EQ(request.flag, 2);
    EXPECT_FALSE(Influence::TakeRequest(request));

    std::vector<uint8_t> bytes;
    request.low = request.high = 5;
    EXPECT_FALSE(Influence::ToBytes(request, 256, bytes)) << "low equal to high";
    request.high = 6;
    EXPECT_FALSE(Influence::ToBytes(request, 2, bytes)) << "a grid larger than the texture";
    EXPECT_TRUE(Influence::ToBytes(request, 3, bytes));
}

class InfluenceTexture : public NullRenderDevice {
protected:
    void TearDown() override
    {
        Influence::Release();
        NullRenderDevice::TearDown();
    }
    // The texture's corner cell (0, 0) after the frame's processing.
    uint8_t Corner()
    {
        float scale = 0;
        plat::GfxTexture* texture = Influence::GetTexture(scale);
        plat::GfxLockedRect locked;
        if (!texture || plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0)))
            return 0xAA;
        const uint8_t value = *static_cast<uint8_t*>(locked.bits);
        texture->UnlockRect(0);
        return value;
    }
    void Mark()
    {
        float scale = 0;
        plat::GfxLockedRect locked;
        ASSERT_FALSE(plat::GfxFailed(Influence::GetTexture(scale)->LockRect(0, &locked, nullptr, 0)));
        *static_cast<uint8_t*>(locked.bits) = 77;
        Influence::GetTexture(scale)->UnlockRect(0);
    }
};

TEST_F(InfluenceTexture, UploadsOnlyWhenABytesChangedIncludingCellZero)
{
    KGE::FloatGrid grid(4);
    std::fill(grid.data, grid.data + 16, 0.0f);
    grid.data[0] = 1.0f;
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    EXPECT_EQ(Corner(), 255);
    float scale = 0;
    Influence::GetTexture(scale);
    EXPECT_FLOAT_EQ(scale, 4.0f / float(int32_t(KR::cv::kr_TerrainInfluenceTextureSize)));

    // The same grid again leaves the texture alone.
    Mark();
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    EXPECT_EQ(Corner(), 77);

    // Cell 0 going to zero is a change.
    grid.data[0] = 0.0f;
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    EXPECT_EQ(Corner(), 0);
}

// At 0 the influence texture is gone, what is asked meanwhile is dropped, and turned on again only a
// new request fills it.
TEST_F(InfluenceTexture, SizeZeroTurnsTheTextureOffAndDropsRequests)
{
    KGE::FloatGrid grid(4);
    std::fill(grid.data, grid.data + 16, 1.0f);
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    ASSERT_EQ(Corner(), 255);

    auto& size = KR::cv::kr_TerrainInfluenceTextureSize;
    const int32_t before = size;
    ASSERT_TRUE(size.SetValue(0));
    Influence::Process();
    float scale = 1;
    EXPECT_EQ(Influence::GetTexture(scale), nullptr) << "the earlier grid is no longer drawn";
    EXPECT_EQ(scale, 0.0f);
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    EXPECT_EQ(Influence::GetTexture(scale), nullptr);

    ASSERT_TRUE(size.SetValue(before));
    Influence::Process();
    EXPECT_EQ(Influence::GetTexture(scale), nullptr) << "the request made while off was dropped";
    Influence::RequestUpdate("", grid, 0, 1024, 0);
    Influence::Process();
    EXPECT_EQ(Corner(), 255);
}

} // namespace
