#pragma once
// An engine started the way InitRenderEngine starts it, on a null window and the null back end;
// the test's thread is the render thread.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/support/KrVars.h"
#include "KSL/term/crTerminal.h"
#include "platform/window/winNullWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace krtest {

// Places a camera, as the application does: the rows of its frame (right, up and view direction)
// and its eye, in metres, and the matrices made from them.
inline void PlaceCamera(KR::Camera& camera, KR::Vec3F right, KR::Vec3F up, KR::Vec3F direction, KR::Vec3F eye)
{
    camera.frame.rows[0] = right;
    camera.frame.rows[1] = up;
    camera.frame.rows[2] = direction;
    camera.frame.position = eye;
    camera.frame.scale = 1.0f;
    camera.UpdateMatrices();
}

// A new engine as KR::g_pEngine, started on the window back end in force at the size given (0: the
// video variables' size). False when the start failed; the engine stays for StopEngine either way.
inline bool StartEngine(int width = 0, int height = 0)
{
    KR::g_pEngine = new KR::Engine();
    KR::DeviceSettings settings;
    KR::Engine::FillDeviceSettings(settings);
    if (width > 0) {
        settings.m_nWidth = width;
        settings.m_nHeight = height;
    }
    return KR::Engine::Init(settings);
}

// Shuts the running engine down, if any, and deletes it.
inline void StopEngine()
{
    if (!KR::g_pEngine)
        return;
    KR::g_pEngine->Shutdown();
    delete KR::g_pEngine;
    KR::g_pEngine = nullptr;
}

} // namespace krtest

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
        KR::g_bResourceFailure = false;
        ASSERT_TRUE(krtest::StartEngine(320, 240));
        engine = KR::g_pEngine;
        engine->SetCursor(KR::CreateCursor());
        ASSERT_TRUE(engine->PostInit());
        ASSERT_TRUE(engine->LateInit());
        static KGE::Terrain terrain;
        engine->SetTerrain(nullptr, &terrain);
    }
    void TearDown() override
    {
        krtest::StopEngine();
        KR::g_bResourceFailure = false;
    }

    // One build on another thread, as the "Build frames" thread makes it.
    void Build()
    {
        std::thread builder([this] { engine->RenderFrame(); });
        builder.join();
    }
    // One pass of the render thread; true when a frame was presented.
    bool Draw()
    {
        const uint32_t presented = KR::g_PresentCount;
        engine->RenderFrame();
        return KR::g_PresentCount != presented;
    }

    KR::Engine* engine = nullptr;
    krtest::ScriptValues vars;
};
