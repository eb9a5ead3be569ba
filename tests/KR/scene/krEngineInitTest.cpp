/*
 * Starts the engine on a null window and checks what each start-up step leaves behind: the log of
 * phases, device settings derived from script variables, buffers, video mode state and texture
 * overrides. Plain TEST cases that need a running engine start and stop it themselves, while the
 * settings cases call the static FillDeviceSettings without one. The EngineTest cases work on the
 * fixture's engine and use SetFaultPlan to make device calls fail on demand. A video mode change
 * takes two steps: RequestVideoMode stores it and ChangeVideoMode carries it out.
 */
#include "KSL/data/crRegistry.h"
#include "EngineFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krShaderUpload.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krSystemTextures.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

TEST(EngineInit, PhasesRunInTheirOrder)
{
    testsupport::LogCapture log("kr_engine_phases");
    // The window backend has to be in place before StartEngine, which opens the terminal and
    // device on it.
    KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
    ASSERT_TRUE(krtest::StartEngine(64, 48));
    EXPECT_TRUE(KR::g_pEngine->PostInit());
    EXPECT_TRUE(KR::g_pEngine->LateInit());
    EXPECT_NE(KR::g_pEngine->m_pVertexBuffers, nullptr);
    int w = 0, h = 0;
    KR::g_pEngine->GetDevice()->GetRenderTargetSize(0, w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    krtest::StopEngine();

    // Scopes report when they close: nested phases before the phase around them.
    const std::string text = log.Text();
    const std::vector<std::string> order = {
        "Engine::Init::InitRenderDevice:",
        "Engine::Init::Terminal & Device:",
        "Engine::Init::TextureManager:",
        "Engine::Init::Shaders:",
        "Engine::Init::GeomBuffers:",
        "Engine::Init::Entities:",
        "Engine::Init::Shadowmap:",
        "Engine::Init::UIL:",
        "Engine :: Init:",
        "Engine :: PostInit:",
        "LateInit::TextureManager:",
        "LateInit::BillboardObjectRenderer:",
        "Engine :: LateInit:",
    };
    // Each search starts where the previous phase was found, so a phase logged only earlier is not
    // found and fails. Other log text may lie between two phases. Leaving the position at the
    // start of a match is enough, because no two neighbouring names are equal.
    size_t at = 0;
    for (const std::string& phase : order) {
        const size_t found = text.find(phase, at);
        ASSERT_NE(found, std::string::npos) << phase << " missing or out of order";
        at = found;
    }
}

TEST(EngineInit, DeviceSettingsFollowTheVideoVariables)
{
    krtest::ScriptValues vars;
    vars.Set(KR::cv::config_Align, "top,right");
    vars.Set(KR::cv::config_ColorBits, 16);
    KR::DeviceSettings settings;
    KR::Engine::FillDeviceSettings(settings);
    // The alignment accounts for both bits, 0x08 and 0x40, giving 0x48; the 16-bit colour depth
    // set above adds none.
    EXPECT_EQ(settings.m_nWindowFlags, 0x08u | 0x40u) << "colour depth counts only in full screen";
    EXPECT_EQ(settings.m_nDeviceFlags, KR::DeviceFlags::kDepth24);
    EXPECT_EQ(settings.m_nVertexChunkBytes, 1024 * 1024);
    vars.Set(KR::cv::config_Align, "");
    vars.Set(KR::cv::config_ColorBits, 32);

    // A chunk of no bytes, or one whose size in bytes passes 32 bits, would leave every mesh without
    // a buffer: such a size is refused and the chunk in force stays.
    for (int32_t kilobytes : {0, -1, 2097152, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(vars.TrySet(KR::cv::config_MeshVertexBufferChunkSizeKb, kilobytes)) << kilobytes;
        EXPECT_FALSE(vars.TrySet(KR::cv::config_MeshIndexBufferChunkSizeKb, kilobytes)) << kilobytes;
    }
    // Filling the settings again shows that no refused value was stored: both chunks are still
    // 1024 Kb, or 1048576 bytes.
    KR::Engine::FillDeviceSettings(settings);
    EXPECT_EQ(settings.m_nVertexChunkBytes, 1024 * 1024);
    EXPECT_EQ(settings.m_nIndexChunkBytes, 1024 * 1024);
}

TEST_F(EngineTest, BuffersReportTheirPoolAndSizeWhenCreationFails)
{
    testsupport::LogCapture log("kr_engine_buffers");
    // The third number makes one buffer creation fail. The plan is used up by that failure, so it
    // is set again before the vertex buffer, and the last creation succeeds without a new one.
    KR::s_pDevice->SetFaultPlan({0, 0, 1});
    KR::IndexBuffer indices;
    EXPECT_FALSE(engine->CreateIndexBuffer(indices, 1024, 0, "mesh.cpp", 7, 1));
    KR::s_pDevice->SetFaultPlan({0, 0, 1});
    KR::VertexBuffer vertices;
    // 100 vertices of 32 bytes are 3200 bytes, which the message reports as 3 Kb. Usage 520 is 512
    // + 8, the two bits it names DYNAMIC+WRITEONLY, and the final 0 selects the DEFAULT pool where
    // 1 gives MANAGED.
    EXPECT_FALSE(engine->CreateVertexBuffer(vertices, 100, 32, 520, "mesh.cpp", 9, 0));
    EXPECT_TRUE(KR::g_bResourceFailure);
    const std::string text = log.Text();
    // The double space is expected: with usage 0 there is no usage word between the pool and the
    // buffer kind.
    EXPECT_NE(text.find("mesh.cpp(7): Failed to allocate MANAGED  index buffer (2 Kb)"), std::string::npos) << text;
    EXPECT_NE(text.find("mesh.cpp(9): Failed to allocate DEFAULT DYNAMIC+WRITEONLY vertex buffer (3 Kb)"),
              std::string::npos);
    // The same buffer object can be created again after a failed attempt.
    EXPECT_TRUE(engine->CreateVertexBuffer(vertices, 100, 32, 8, "mesh.cpp", 11, 1));
    EXPECT_EQ(vertices.GetCount(), 100u);
}

TEST_F(EngineTest, VideoModeChangeRunsOnlyWhenRequested)
{
    const uint32_t resets = KR::g_ResetCount;
    // Without a pending request the call returns without resetting the device, so the counter
    // stays put.
    engine->ChangeVideoMode();
    EXPECT_EQ(KR::g_ResetCount.load(), resets);
    engine->RequestVideoMode(640, 480, 32, 60, false, false);
    EXPECT_EQ(KR::g_VideoModeRequest.state.load(), KR::VideoModeRequest::kPending);
    engine->ChangeVideoMode();
    EXPECT_EQ(KR::g_VideoModeRequest.state.load(), KR::VideoModeRequest::kIdle);
    EXPECT_EQ(KR::g_ResetCount.load(), resets + 1);
    EXPECT_EQ(KR::g_PresentParams.backBufferWidth, 640u);
}

TEST_F(EngineTest, FailedVideoModeChangeIsReportedToScripts)
{
    const int width = KSL::Terminal::GetScreenWidth(), height = KSL::Terminal::GetScreenHeight();
    // If the terminal were already 800 wide, the final size checks could not tell a restored size
    // from the requested one.
    ASSERT_NE(width, 800);
    const uint32_t deviceWidth = KR::g_PresentParams.backBufferWidth;
    // The second number makes the mode change itself fail once, leaving the request in kFailed
    // rather than kIdle.
    KR::s_pDevice->SetFaultPlan({0, 1, 0});
    engine->RequestVideoMode(800, 600, 32, 0, false, false);
    engine->ChangeVideoMode();
    EXPECT_EQ(KR::g_VideoModeRequest.state.load(), KR::VideoModeRequest::kFailed);
    EXPECT_FALSE(KR::g_bResourceFailure);
    // Taken after the failed change, so the comparison shows that CheckDevice finds a working
    // device and does not reset it again.
    const uint32_t resets = KR::g_ResetCount;
    EXPECT_TRUE(engine->GetDevice()->CheckDevice()) << "the device went back to the mode it had";
    EXPECT_EQ(KR::g_ResetCount.load(), resets);
    EXPECT_EQ(KR::g_PresentParams.backBufferWidth, deviceWidth);
    EXPECT_EQ(KSL::Terminal::GetScreenWidth(), width) << "the terminal keeps the size it had";
    EXPECT_EQ(KSL::Terminal::GetScreenHeight(), height);
}

TEST(EngineInit, TheWindowTitleIsTheRegisteredName)
{
    // The name is shared by the whole process, so a copy is kept and put back at the end for later
    // tests.
    const std::string appName = KSL::GetAppName();
    KSL::SetAppName("TitledGame");
    KR::DeviceSettings settings;
    KR::Engine::FillDeviceSettings(settings);
    EXPECT_STREQ(settings.m_szTitle, "TitledGame");
    KSL::SetAppName(appName.c_str());
}

TEST(EngineInit, OverrideTexturesAndShadowTechniqueLastWithTheEngine)
{
    KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
    ASSERT_TRUE(krtest::StartEngine());
    // Checked first because the equality below would also hold if neither texture had been
    // created.
    EXPECT_NE(KR::g_OverrideDiffuseTextures[0], KR::kNoTexture);
    EXPECT_EQ(KR::g_OverrideDiffuseTextures[0], KR::g_SystemTextures.disabledDiffuse.load());
    EXPECT_EQ(KR::g_OverrideDiffuseTextures[1], KR::g_SystemTextures.red.load());
    EXPECT_EQ(KR::g_OverrideDiffuseTextures[2], KR::g_SystemTextures.green.load());
    auto* cache = dynamic_cast<KR::ShaderCache*>(KR::g_pEngine->m_pShaderCache);
    ASSERT_NE(cache, nullptr);
    // Comparing the masked value with the whole mask requires every bit of kGpuShadowNV, not just
    // one of them.
    EXPECT_EQ(cache->GetGpuFlags() & KR::ShaderFlags::kGpuShadowNV, KR::ShaderFlags::kGpuShadowNV)
        << "the shadow map's depth-texture technique selects the shaders";
    krtest::StopEngine();
    for (KR::TextureId id : KR::g_OverrideDiffuseTextures)
        EXPECT_EQ(id, KR::kNoTexture);
}
