// The scene renderer as the application sees it: the services it gives before and without an
// engine (the game camera's frame, the cursor state, the settings the frame reads, the game render
// objects' allocator) and the engine's cursor image.
#include "KR/support/KrVars.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/engine/krRenderEngine.h"
#include "KR/ui/krCursor.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/renderobjects/krGameRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the tests below, so what one test leaves set in the renderer or in the global settings
// is still there for the next; that is why they free, detach and reset what they use.
KR::IRenderEngine& Renderer()
{
    return KR::GetRenderEngine();
}

TEST(SceneRenderEngine, CameraFrameReachesTheCameraWithItsViewMatrix)
{
    KR::Camera* camera = Renderer().CreateCamera();
    KR::CameraFrame frame;
    Renderer().SetCameraFrame(*camera, frame);
    EXPECT_FALSE(camera->HasPosition());
    // The second argument is the eye and the first the point looked at: position.y comes back as
    // 20, not 25. The view runs from y 20 towards y 25, so row 2 of the frame has y = 1, and the
    // view matrix gets -(20 * 1) = -20.
    frame.LookAt({10, 25, 30}, {10, 20, 30}, {0, 0, 1});
    Renderer().SetCameraFrame(*camera, frame);
    EXPECT_TRUE(camera->HasPosition());
    EXPECT_EQ(camera->frame.position.y, 20.0f);
    EXPECT_EQ(camera->frame.rows[2].y, 1.0f);
    // The eye's distance along the view direction is the translation's third column.
    EXPECT_FLOAT_EQ(camera->view.m[14], -20.0f);
    Renderer().FreeCamera(camera);
}

TEST(SceneRenderEngine, TerrainCursorDrawnWhenItsSettingIsOn)
{
    krtest::ScriptValues vars;
    KR::CursorState* cursor = Renderer().CreateCursorState();
    int terrain = 0;
    Renderer().SetCursorRealm(*cursor, nullptr, &terrain);
    EXPECT_EQ(cursor->terrain, &terrain);
    EXPECT_FALSE(Renderer().IsTerrainCursorShown());
    vars.Set(KR::cv::kr_RenderTerrainCursor, 1);
    EXPECT_TRUE(Renderer().IsTerrainCursorShown());
    // Off again, so the marker traced below is drawn without help from this setting.
    vars.Set(KR::cv::kr_RenderTerrainCursor, 0);

    std::vector<std::string> steps;
    KR::RenderTrace::Attach(&steps);
    Renderer().DrawCursorDebug(*cursor);
    // Detached before the vector goes out of scope, as the trace holds a pointer to it.
    KR::RenderTrace::Attach(nullptr);
    EXPECT_EQ(steps, std::vector<std::string>{"DrawCursorMarker"}) << "nothing is picked, so no sphere";
    Renderer().FreeCursorState(cursor);
}

TEST(SceneRenderEngine, DistanceModifierChangesTakenOnePerCallBillboardsFirst)
{
    krtest::ScriptValues vars;
    // Uses up changes left pending by earlier code; a leftover would make the third call below
    // return true.
    while (Renderer().TakeDistanceModifierChange()) {}
    vars.Set(KR::cv::kr_DistanceModifier, 150);
    vars.Set(KR::cv::kr_BillboardDistanceModifier, 50);
    // Two settings are touched, so two calls succeed: the first clears only the billboard one, the
    // second the other, and the third finds nothing.
    EXPECT_TRUE(Renderer().TakeDistanceModifierChange());
    EXPECT_FALSE(KR::cv::kr_BillboardDistanceModifier.IsTouched());
    EXPECT_TRUE(KR::cv::kr_DistanceModifier.IsTouched());
    EXPECT_TRUE(Renderer().TakeDistanceModifierChange());
    EXPECT_FALSE(Renderer().TakeDistanceModifierChange());
    vars.Set(KR::cv::kr_DistanceModifier, 100);
    vars.Set(KR::cv::kr_BillboardDistanceModifier, 100);
}

TEST(SceneRenderEngine, GameRenderObjAllocatorOverTheApplicationsMemory)
{
    const size_t blockSize = Renderer().GetGameRenderObjBlockSize();
    ASSERT_GT(blockSize, 0u);
    // Room for exactly the two blocks asked for. The allocator works in this memory, so it is shut
    // down while the vector still exists.
    std::vector<unsigned char> storage(2 * blockSize);
    Renderer().InitGameRenderObjAllocator(2, storage.data());
    ASSERT_NE(KR::GameRenderObj::GetAllocator(), nullptr);
    EXPECT_EQ(KR::GameRenderObj::GetAllocator()->GetBlockCount(), 2u);
    Renderer().DoneGameRenderObjAllocator();
    EXPECT_EQ(KR::GameRenderObj::GetAllocator(), nullptr);
}

TEST(SceneRenderEngine, CursorImageReachesTheEnginesCursorOnceThereIsOne)
{
    struct RecordingCursor final : KR::Cursor {
        void Update() override {}
        void SetImage(const char* file) override { image = file; }
        std::string image;
    } cursor;
    EXPECT_FALSE(Renderer().IsEngineCreated());
    Renderer().SetCursorImage("ui/hand.tga"); // no engine: nothing to do
    KR::Engine engine;
    engine.SetCursor(&cursor);
    // IsEngineCreated follows this pointer. It is cleared at the end because the engine and its
    // cursor are locals.
    KR::g_pEngine = &engine;
    EXPECT_TRUE(Renderer().IsEngineCreated());
    Renderer().SetCursorImage("ui/hand.tga");
    EXPECT_EQ(cursor.image, "ui/hand.tga");
    KR::g_pEngine = nullptr;
}

} // namespace
