// The boot's service steps and their teardown: the handle manager, the render hook, the editor,
// the three object pools with their allocators, the cursor state and the file-change monitor.
#include "AppFixture.h"
#include "RecordingRenderer.h"

#include "Src/app/appBoot.h"
#include "EDIT/core/edEditor.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/handles/objObjList.h"
#include "KSL/data/crPersistFactory.h"
#include "KGE/sound/geWorldSound.h"
#include "support/LoopbackHttpServer.h"

#include <cstdint>
#include <filesystem>

namespace {

// The start lies strictly past the block's address, by 1 to 128 bytes. A block at 0x1010 may start
// at 0x1080, 112 bytes in; a block already on a boundary, at 0x1000, starts a full 128 bytes in,
// at 0x1080.
bool StartsOnABoundaryInsideItsBlock(const KGE::Game::PoolMemory& pool)
{
    const auto start = reinterpret_cast<uintptr_t>(pool.start);
    const auto block = reinterpret_cast<uintptr_t>(pool.block.get());
    return start % 128 == 0 && start > block && start - block <= 128;
}

TEST_F(AppTest, BootStepsMakeTheServicesAndShutdownReleasesThem)
{
    // Set before InitPreload and InitPostLoad, which are expected to take their sizes from here.
    // The fixture has already made handle tables and pools, so unusual sizes such as 1001 and 10
    // tell the boot's own from the fixture's.
    Run("SetVar('config.HandlePoolSize', 1001) SetVar('config.AsyncHandles', 1000)"
        "SetVar('config.MaxGameObjectCount', 10) SetVar('config.MaxGameObjectExCount', 3)"
        "SetVar('config.MaxGameRenderObjCount', 2)");
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    // Still read after Shutdown below, so the frame object has to survive that call; the fixture
    // deletes it in TearDown.
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    InitPreload();
    ASSERT_NE(KGE::g_pHandleManager, nullptr);
    EXPECT_EQ(KGE::g_pHandleManager->GetPoolSize(), 1001);
    EXPECT_EQ(KGE::g_pHandleManager->GetAsyncCount(), 1000);
    EXPECT_NE(frame.renderHook, nullptr);

    InitPostLoad();
    ASSERT_NE(frame.editor, nullptr);
    EXPECT_EQ(EDIT::g_pEditor, frame.editor);
    EXPECT_EQ(frame.objectPool.count, 10u);
    EXPECT_EQ(frame.objectExPool.count, 3u);
    EXPECT_EQ(frame.renderObjPool.count, 2u);
    for (const auto* pool : {&frame.objectPool, &frame.objectExPool, &frame.renderObjPool})
        EXPECT_TRUE(StartsOnABoundaryInsideItsBlock(*pool));
    ASSERT_NE(KGE::GameObjectAllocator(), nullptr);
    EXPECT_EQ(KGE::GameObjectAllocator()->GetBlockCount(), 10u);
    EXPECT_EQ(KGE::GameObjectExAllocator()->GetBlockCount(), 3u);
    EXPECT_EQ(renderer.renderObjCount, 2u);
    // The renderer must get the aligned start, not the address of the block around it.
    EXPECT_EQ(renderer.renderObjStorage, frame.renderObjPool.start);
    EXPECT_NE(frame.cursorState, nullptr);
    EXPECT_NE(frame.fileMonitor, nullptr);
    ASSERT_NE(KGE::g_pWorldSound, nullptr);
    EXPECT_EQ(KGE::g_pWorldSound->GetUpdatePeriod(), 10);

    // A class registered while running is gone with the factory that shutdown deletes.
    const uint32_t runtimeTag = KSL::MakeClassTag("rtcl");
    KSL::GetPersistFactory()->Register(runtimeTag, []() -> KSL::IPersistent* { return new KGE::ObjList; });
    KGE::Game::Shutdown();
    // The factory is asked for anew here, because a pointer kept from before Shutdown would point
    // to a deleted object.
    EXPECT_EQ(KSL::GetPersistFactory()->Create(runtimeTag), nullptr);
    EXPECT_EQ(KGE::g_pHandleManager, nullptr);
    EXPECT_EQ(EDIT::g_pEditor, nullptr);
    EXPECT_EQ(frame.editor, nullptr);
    EXPECT_EQ(frame.renderHook, nullptr);
    EXPECT_EQ(KGE::GameObjectAllocator(), nullptr);
    EXPECT_EQ(renderer.renderObjStorage, nullptr);

    // Replaces the small sizes with large ones for whatever reads the settings next. This needs
    // the script state to work after Shutdown; the fixture closes it later.
    Run("SetVar('config.HandlePoolSize', 501000) SetVar('config.AsyncHandles', 500000)"
        "SetVar('config.MaxGameObjectCount', 200000) SetVar('config.MaxGameObjectExCount', 10000)"
        "SetVar('config.MaxGameRenderObjCount', 20000)");
}

// Quitting during a download ends it: its thread stops and its temporary file is deleted.
TEST_F(AppTest, ShutdownEndsTheDownloadInProgress)
{
    // 200000 bytes in chunks of 1000 make 200 chunks, and at 20 ms each the answer takes about 4
    // seconds, so the download is still running when Shutdown comes.
    testsupport::LoopbackHttpServer server([](const testsupport::LoopbackHttpServer::Request&) {
        auto answer = testsupport::LoopbackHttpServer::Answer(200, std::string(200000, 'd'));
        answer.chunkBytes = 1000;
        answer.chunkDelayMs = 20;
        return answer;
    });
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    std::filesystem::create_directories("AppData");
    const std::string begin = "tostring(DownloadBegin('" + server.Url("/slow") + "', 200000))";
    EXPECT_EQ(Eval(begin.c_str()), "true");
    EXPECT_TRUE(std::filesystem::exists("AppData/download.tmp"));
    EXPECT_EQ(Eval("tostring(DownloadStatus())"), "true"); // running

    KGE::Game::Shutdown();
    EXPECT_FALSE(std::filesystem::exists("AppData/download.tmp"));
    // Counts the results, since no download means none at all, and tostring called without an
    // argument would raise an error.
    EXPECT_EQ(Eval("select('#', DownloadStatus())"), "0");
    EXPECT_EQ(Eval(begin.c_str()), "true"); // nothing holds the one download any more
    // Ends the second download while the server, declared first and so destroyed last, is still
    // there.
    KGE::Game::Shutdown();
}

} // namespace
