// The scene renderer as the application sees it: the services it gives before and without an
// engine (the game camera's frame, the cursor state, the settings the frame reads, the game render
// objects' allocator) and the engine's cursor image.
#include "KR/support/KrVars.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/device/krCamera.h"
#include "KR/scene/krEngine.h"
#include "KR/scene/krRenderEngine.h"
#include "KR/ui/krCursor.h"
#include "KR/world/krCursorState.h"
#include "KR/world/krGameRenderObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

KR::IRenderEngine& Renderer()
{
    return KR::GetRenderEngine();
}

TEST(SceneRenderEngine, CameraFrameReachesTheCameraRowByRow)
{
    KR::Camera* camera = Renderer().CreateCamera();
    const float unset[3] = {std::nanf(""), 0, 0};
    float rotation[9];
    for (int i = 0; i < 9; ++i)
        rotation[i] = static_cast<float>(i);
    Renderer().SetCameraFrame(*camera, rotation, unset, 1);
    EXPECT_FALSE(camera->HasPosition());
    const float position[3] = {10, 20, 30};
    Renderer().SetCameraFrame(*camera, rotation, position, 2);
    EXPECT_TRUE(camera->HasPosition());
    EXPECT_EQ(camera->frame.right[2], 2.0f);
    EXPECT_EQ(camera->frame.up[0], 3.0f);
    EXPECT_EQ(camera->frame.dir[2], 8.0f);
    EXPECT_EQ(camera->frame.eye[1], 20.0f);
    EXPECT_EQ(camera->frame.factor, 2.0f);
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
    vars.Set(KR::cv::kr_RenderTerrainCursor, 0);

    std::vector<std::string> steps;
    KR::RenderTrace::Attach(&steps);
    Renderer().DrawCursorDebug(*cursor);
    KR::RenderTrace::Attach(nullptr);
    EXPECT_EQ(steps, std::vector<std::string>{"DrawCursorMarker"}) << "nothing is picked, so no sphere";
    Renderer().FreeCursorState(cursor);
}

TEST(SceneRenderEngine, DistanceModifierChangesTakenOnePerCallBillboardsFirst)
{
    krtest::ScriptValues vars;
    while (Renderer().TakeDistanceModifierChange()) {}
    vars.Set(KR::cv::kr_DistanceModifier, 150);
    vars.Set(KR::cv::kr_BillboardDistanceModifier, 50);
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
    std::vector<unsigned char> storage(2 * blockSize);
    Renderer().InitGameRenderObjAllocator(2, storage.data());
    ASSERT_NE(KR::GameRenderObj::GetAllocator(), nullptr);
    EXPECT_EQ(KR::GameRenderObj::GetAllocator()->GetBlockCount(), 2u);
    Renderer().DoneGameRenderObjAllocator();
    EXPECT_EQ(KR::GameRenderObj::GetAllocator(), nullptr);
}

TEST(SceneRenderEngine, CursorImageReachesTheEnginesCursorOnceThereIsOne)
{
    EXPECT_FALSE(Renderer().IsEngineCreated());
    Renderer().SetCursorImage("ui/hand.tga"); // no engine: nothing to do
    KR::Engine engine;
    KR::ICursor* cursor = KR::CreateCursor();
    engine.AdoptCursor(std::unique_ptr<KR::ICursor>(cursor));
    KR::g_pEngine = &engine;
    EXPECT_TRUE(Renderer().IsEngineCreated());
    Renderer().SetCursorImage("ui/hand.tga");
    EXPECT_EQ(cursor->GetImage(), "ui/hand.tga");
    KR::g_pEngine = nullptr;
}

} // namespace
