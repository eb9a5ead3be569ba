// Mouse cursors: the hotspot rule, window cursors built once per image and set every frame, and the
// drawn cursor over the interface.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/ui/krCursor.h"

namespace {

// Puts a null window under the interface fixture, so that a test can read back which colour cursor
// was set last without a real window on the screen.
class Cursors : public InterfaceTest {
protected:
    void SetUp() override
    {
        auto window = std::make_unique<plat::NullWindow>();
        // The terminal takes the window over two lines down, which empties the unique_ptr, so the
        // raw pointer has to be taken first.
        nullWindow = window.get();
        KSL::Terminal::SetWindowBackend(std::move(window));
        // The base fixture opens a window for OpenGL tests only, so this one is opened here,
        // before the render device is made.
        ASSERT_TRUE(RenderWindow::Init("cursor test", kWidth, kHeight, 0));
        InterfaceTest::SetUp();
        uitest::WriteImage("Common/ui/cursor.tga", 16, 16, 0xFFFF0000u);
        std::vector<uint32_t> hotspot(16 * 16, 0xFF000000u);
        // The one lit pixel is at row 3, column 7, which is the hotspot (7, 3) the tests expect.
        hotspot[3 * 16 + 7] = 0xFFFFFFFFu;
        uitest::WriteImage("Common/ui/cursor.hotspot.tga", 16, 16, hotspot);
    }
    void TearDown() override
    {
        // Cursors go first, while the texture manager and the device that the base TearDown
        // destroys still exist.
        KR::ReleaseCursors();
        vars.Set(KR::cv::config_UseDXCursor, 0);
        InterfaceTest::TearDown();
        // The base calls Done for OpenGL tests only, so the window opened in SetUp is closed here.
        KSL::Terminal::Done();
    }

    plat::NullWindow* nullWindow = nullptr;
};

TEST_F(Cursors, TheHotspotIsTheMeanOfTheLitPixelsOfItsImage)
{
    int x = -1, y = -1;
    KR::LoadHotspot("Common/ui/cursor.tga", x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 3);
    std::vector<uint32_t> two(8 * 8, 0xFF000000u);
    // The lit pixels are (0, 0) and (3, 5). Their mean is (1.5, 2.5), which comes out as (1, 2) in
    // whole pixels.
    two[0] = two[5 * 8 + 3] = 0xFF010000u; // alpha is not looked at, any colour counts
    uitest::WriteImage("ui/two.hotspot.tga", 8, 8, two);
    KR::LoadHotspot("ui/two.tga", x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    uitest::WriteImage("ui/dark.hotspot.dds.tga", 4, 4, 0xFF000000u);
    uitest::WriteImage("ui/dark.hotspot.tga", 4, 4, 0x00000000u);
    // x and y still hold 1 and 2 from the call before, so the zeros show that they are written
    // even when nothing is lit.
    KR::LoadHotspot("ui/dark.tga", x, y);
    EXPECT_EQ(x, 0) << "no lit pixel: (0, 0)";
    EXPECT_EQ(y, 0);
    KR::LoadHotspot("ui/missing.tga", x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(KR::GetHotspotFileName("ui/arrow.png"), "ui/arrow.png");
    EXPECT_EQ(KR::GetHotspotFileName("ui/arrow.DDS"), "ui/arrow.hotspot.DDS");
}

TEST_F(Cursors, WindowCursorsAreBuiltOnceAndSetEveryFrame)
{
    KR::Cursor* cursor = KR::CreateCursor();
    cursor->Update();
    EXPECT_EQ(nullWindow->GetColorCursor(), nullptr) << "nothing set yet";
    cursor->SetImage("Common/ui/cursor.tga");
    cursor->Update();
    const plat::NullWindow::ColorCursor* built = nullWindow->GetColorCursor();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->width, 16);
    EXPECT_EQ(built->hotX, 7);
    EXPECT_EQ(built->hotY, 3);
    // Clearing the window's cursor by hand means the next check passes only if Update sets it
    // again, and the equal pointer shows that no second cursor was built.
    nullWindow->SetColorCursor(nullptr);
    cursor->SetImage("Common/ui/cursor.tga");
    cursor->Update();
    EXPECT_EQ(nullWindow->GetColorCursor(), built) << "taken from the cache and set again";
    cursor->SetImage("ui/missing.tga");
    cursor->Update();
    EXPECT_EQ(nullWindow->GetColorCursor(), nullptr) << "no image to show";
}

TEST_F(Cursors, TheDrawnCursorIsChosenOnRequestAndHidesTheWindowsOwn)
{
    vars.Set(KR::cv::config_UseDXCursor, 1);
    KSL::Terminal::SetActive(true);
    KR::Cursor* cursor = KR::CreateCursor();
    EXPECT_EQ(nullWindow->GetColorCursor(), nullptr);
    device->BeginScene();
    cursor->Update();
    // The counter runs on through the scene, so the same 1 after the second Update means that
    // nothing was added.
    EXPECT_EQ(KR::s_pDevice->Counters().draws, 1u);
    KSL::Terminal::HideCursor();
    cursor->Update();
    EXPECT_EQ(KR::s_pDevice->Counters().draws, 1u) << "hidden by script: not drawn";
    KSL::Terminal::ShowCursor();
    device->EndScene();
}

} // namespace
