/*
 * Follows an engine from Init through PostInit and LateInit to Shutdown, using TraceRecorder to
 * check which services are called and in what order, and state queries to check that each is up or
 * gone afterwards. The trace is cleared before each stage so that steps from an earlier stage
 * cannot satisfy a later list. The remaining cases use the fixture's engine: one swaps terrains
 * and watches when queued render objects are freed, the other makes a second thread request a
 * video mode while a change is running. Order matters throughout, since services share the
 * engine's device, buffers and textures.
 */
#include "EngineFixture.h"
#include "TraceRecorder.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyBinaryPack.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/views/krInstanceStream.h"
#include "KR/scene/sky/krSky.h"
#include "KR/support/CountedRenderObj.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrain.h"
#include "KR/ui/krDrawText.h"
#include "KR/ui/krMinimap.h"
#include "KR/ui/krUIL.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/overlays/krBillboardRenderer.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "support/LogCapture.h"

#include <thread>

TEST(EngineLifecycle, StagesCallTheirServicesInOrderAndDoneReleasesThemInOrder)
{
    // The recorder must exist before StartEngine, or the steps of Init would go unrecorded.
    krtest::TraceRecorder trace;
    KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
    ASSERT_TRUE(krtest::StartEngine(64, 48));
    KR::Engine* engine = KR::g_pEngine;
    EXPECT_TRUE(trace.InOrder({"CWinFontFace::LoadFontFiles", "TextureManager::Create", "TextureManager::SetDevice",
                               "VertexMeshFactory::Init", "StaticMeshFactory::Init", "SkinMeshFactory::Init",
                               "GrannyFactory::Init", "Shadowmap::Create", "UIL::Init", "GrInit"}));
    EXPECT_TRUE(KR::UIL::IsInitialised());
    EXPECT_TRUE(KR::GrIsInitialised());
    // The mesh factories use the engine's own buffer lists rather than lists of their own, so they
    // have to be finished before those lists go.
    EXPECT_EQ(KR::GrannyFactory::GetState().vertexBuffers, engine->m_pVertexBuffers);
    EXPECT_EQ(KR::StaticMeshFactory::GetIndexBuffers(), engine->m_pIndexBuffers);
    ASSERT_NE(engine->m_pShaderParams, nullptr);
    EXPECT_EQ(KR::g_pShaderParams, engine->m_pShaderParams);
    EXPECT_FLOAT_EQ(engine->m_pShaderParams->GetScalar(KR::ShaderScalar::FogEnd2), 430.0f);
    EXPECT_FLOAT_EQ(engine->m_pShaderParams->GetScalar(KR::ShaderScalar::ShadowmapRange), 120.0f);
    float sun[3];
    engine->m_pShaderParams->GetSunDirWorld(sun);
    EXPECT_FLOAT_EQ(sun[2], -1.0f);

    // Only the steps of PostInit are wanted in the next check.
    trace.steps.clear();
    EXPECT_TRUE(engine->PostInit());
    EXPECT_TRUE(
        trace.InOrder({"InitCodeRenderables", "InitSky", "Minimap::Init", "InitTrails", "CreateInstancingDeclaration",
                       "ShadowBias::Init", "ShadowBias::Reload", "GrannyBinaryPack::InitMeshes"}));
    EXPECT_NE(engine->m_pSky, nullptr);
    EXPECT_NE(engine->m_pRenderObjGC, nullptr);
    EXPECT_EQ(KR::Minimap::GetSize(), int(KR::cv::kr_MiniMapSize));
    EXPECT_TRUE(KR::HasInstanceStaging());
    EXPECT_FLOAT_EQ(engine->m_pDrawText->GetX(), 5.0f);
    EXPECT_FLOAT_EQ(engine->m_pDrawText->GetY(), 90.0f);
    EXPECT_TRUE(KR::GrannyBinaryPack::GetProgress().meshesInitialised);

    trace.steps.clear();
    EXPECT_TRUE(engine->LateInit());
    EXPECT_TRUE(trace.InOrder({"TextureManager::LoadTextureLists", "TextureManager::ApplyTextureSet",
                               "TextureManager::LoadAtlasPages", "MaterialManager::Create", "MaterialManager::LoadAll",
                               "InitPostProcessing", "Terrain::CreateMinimap", "PreciseSelection::Init",
                               "GrannyBinaryPack::EndLoad", "Entity::PrecacheAllLoadData", "ParRenderer::Create",
                               "BillboardObjects::Init", "BillboardRenderer::Init", "TextureManager::LoadTexture",
                               "TerrainRenderer::MeasureMapBorders", "ShaderCachePL::Begin"}));
    EXPECT_TRUE(engine->m_bLateInitDone);
    EXPECT_TRUE(KR::GrannyBinaryPack::GetProgress().loadEnded);
    // The expected value is worked out by calling LoadBillboardMap, so the check holds whether or
    // not the atlas index can be read where the test runs.
    EXPECT_EQ(KR::BillboardObjects::IsInitialised(), KR::BillboardObjects::LoadBillboardMap())
        << "set up once the atlas index has been read";
    EXPECT_TRUE(KR::BillboardRenderer::IsInitialised());
    EXPECT_TRUE(KR::PreciseSelection::IsInitialised());

    // The terrain is a local that outlives the Shutdown call, which still has to detach from it.
    KGE::Terrain terrain;
    engine->SetTerrain(nullptr, &terrain);
    // SetTerrain records steps too, Terrain::Release among them; clearing here keeps them from
    // passing for those of Shutdown.
    trace.steps.clear();
    engine->Shutdown();
    // Users go before what they use. Terrain patches are detached before the queued render objects
    // are released, and the queue is emptied a second time after ResetValueGraphs. The mesh
    // factories end in the reverse of their Init order: Granny, skin, static, vertex. Textures are
    // destroyed after the services that draw with them.
    EXPECT_TRUE(trace.InOrder({"TerrainRenderer::ReleaseStatics",
                               "PreciseSelection::Done",
                               "Terrain::ReleaseMinimap",
                               "TerrainPatchGrid::DetachAll",
                               "RenderObjGC::ReleaseAll",
                               "Terrain::Release",
                               "ResetValueGraphs",
                               "RenderObjGC::ReleaseAll",
                               "ParRenderer::Release",
                               "Particles::Done",
                               "ReleaseInstanceStaging",
                               "Shadowmap::Release",
                               "UIL::Shutdown",
                               "BillboardObjects::Done",
                               "Minimap::Shutdown",
                               "ReleaseSky",
                               "BillboardRenderer::Done",
                               "ClearCodeRenderables",
                               "ReleaseTrails",
                               "ReleaseInstancingDeclaration",
                               "ShutdownPostProcessing",
                               "ReleaseAllStateRenderData",
                               "GrannyFactory::Done",
                               "SkinMeshFactory::Done",
                               "StaticMeshFactory::Done",
                               "VertexMeshFactory::Done",
                               "GrShutdown",
                               "TextureManager::Destroy",
                               "ReleaseDebugRenderables"}));
    // Shutdown empties the engine but does not delete it, so its members can still be read here;
    // the object is deleted by hand at the end and the global pointer cleared.
    EXPECT_EQ(engine->m_pDevice, nullptr);
    EXPECT_EQ(KR::g_pTextureManager, nullptr);
    EXPECT_EQ(KR::g_pShaderParams, nullptr);
    EXPECT_EQ(KR::g_pShaderCache, nullptr);
    EXPECT_FALSE(KR::GrIsInitialised());
    EXPECT_FALSE(KR::HasInstanceStaging());
    EXPECT_EQ(KR::Minimap::GetSize(), 0);
    EXPECT_FALSE(KR::GrannyFactory::GetState().initialised);
    EXPECT_FALSE(KR::GrannyBinaryPack::GetProgress().meshesInitialised) << "freed with the Granny factory";
    EXPECT_FALSE(KR::BillboardObjects::IsInitialised());
    EXPECT_FALSE(KR::BillboardRenderer::IsInitialised());
    EXPECT_FALSE(KR::PreciseSelection::IsInitialised());
    delete engine;
    KR::g_pEngine = nullptr;
}

TEST_F(EngineTest, TerrainChangesReleaseTheQueuedRenderObjectsOnlyWhenTheTerrainGoes)
{
    krtest::TraceRecorder trace;
    int live = 0;
    // The collector takes over the object, and live returns to 0 once it has been deleted, which
    // is how the cases below detect a release.
    engine->m_pRenderObjGC->Add(new krtest::CountedRenderObj(live));
    // Only the address of this variable matters: it is handed over as an untyped pointer and
    // compared with GetFirst.
    int map = 0;
    KGE::Terrain terrain;

    // Queued objects are released exactly when the second pointer is null, whatever the first one
    // is. The engine counts as having a terrain when either pointer is set, so {&map, nullptr}
    // both releases the queue and leaves a terrain.
    struct Case {
        void* first;
        void* terrain;
        bool releases, hasTerrain;
    } cases[] = {
        {&map, &terrain, false, true},
        {&map, nullptr, true, true},
        {nullptr, &terrain, false, true},
        {nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        // A case that released the queue leaves nothing to observe, so the next one starts with a
        // new object. The second case empties the queue and the third refills it; the third keeps
        // its object, which the fourth then releases.
        if (live == 0)
            engine->m_pRenderObjGC->Add(new krtest::CountedRenderObj(live));
        trace.steps.clear();
        engine->SetTerrain(c.first, c.terrain);
        EXPECT_EQ(trace.Has("TerrainPatchGrid::DetachAll"), c.releases);
        EXPECT_EQ(live == 0, c.releases);
        EXPECT_EQ(engine->HasTerrain(), c.hasTerrain);
        EXPECT_EQ(trace.Has("BillboardObjects::Init"), c.hasTerrain);
        // The old terrain is released and the value graphs are reset in all four cases, even when
        // a new terrain takes its place.
        EXPECT_TRUE(trace.InOrder({"Terrain::Release"}));
        EXPECT_TRUE(trace.Has("ResetValueGraphs"));
        if (c.hasTerrain) {
            EXPECT_EQ(engine->m_pTerrain->GetFirst(), c.first);
            EXPECT_EQ(engine->m_pTerrain->GetGameTerrain(), c.terrain);
        }
    }
}

namespace {

// Asks for another mode from a second thread while a mode change is in progress; the request waits
// for the change to end.
std::thread s_requester;

// Runs as a device-lost callback inside ChangeVideoMode. Making the request directly here would
// block the very change it waits for, hence the separate thread.
void RequestDuringChange()
{
    // The callback may run more than once in a change. Assigning to a std::thread that is still
    // joinable ends the program, so only the first call starts a thread.
    if (!s_requester.joinable())
        s_requester = std::thread([] { KR::g_pEngine->RequestVideoMode(400, 300, 32, 0, false, false); });
}

} // namespace

TEST_F(EngineTest, VideoModeRequestMadeDuringAChangeIsCarriedOutAfterwards)
{
    testsupport::LogCapture log("kr_engine_video_mode");
    // The event is cleared first so that the zero-timeout waits show whether ChangeVideoMode
    // signalled it: not without a request, but after a real change.
    engine->m_hFrameEvent.Reset();
    engine->ChangeVideoMode();
    EXPECT_EQ(log.Text().find("ChangeVideoMode"), std::string::npos) << "no request, no change";
    EXPECT_FALSE(engine->m_hFrameEvent.Wait(0));

    KR::RenderDevice::AddLostCallback(&RequestDuringChange);
    engine->RequestVideoMode(640, 480, 32, 0, false, false);
    engine->ChangeVideoMode();
    EXPECT_TRUE(engine->m_hFrameEvent.Wait(0));
    // Joining makes sure the second request has been stored before its state is checked. It also
    // leaves s_requester unjoinable, so the callback has to be removed before the next change, or
    // it would start another thread that nobody joins.
    s_requester.join();
    KR::RenderDevice::RemoveLostCallback(&RequestDuringChange);
    // The running change finishes with its own 640 and is not overwritten by the waiting request
    // for 400.
    EXPECT_EQ(KR::g_PresentParams.backBufferWidth, 640u);
    EXPECT_EQ(KR::g_VideoModeRequest.state.load(), KR::VideoModeRequest::kPending) << "the later request is kept";

    // The kept request needs a call of its own: this second change applies 400 by 300 and returns
    // the state to kIdle.
    engine->ChangeVideoMode();
    EXPECT_EQ(KR::g_VideoModeRequest.state.load(), KR::VideoModeRequest::kIdle);
    EXPECT_EQ(KR::g_PresentParams.backBufferWidth, 400u);
    EXPECT_EQ(KR::UIL::GetScreenSize(), (KSL::Box{{0, 0}, {400, 300}}));
    EXPECT_EQ(KR::UIL::GetClipRect(), (KSL::Box{{0, 0}, {400, 300}})) << "the clip rectangle follows the screen";
}
