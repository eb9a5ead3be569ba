#pragma once
// A root file system over the disk (a mount table, as the boot builds it), a scratch folder, a
// script state with the application's exports, and a game state and session: the pieces the
// frame's flows need without a window or threads. Requests for the render thread are carried out
// on the test's thread.
#include "Src/app/appExports.h"
#include "Src/app/appFolders.h"
#include "Src/app/appGame.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appGameState.h"
#include "Src/app/appKeybindings.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/core/crGameLock.h"
#include "KSL/data/crRegistry.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"
#include "support/RealmFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        base = "scratch/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        table->Mount(native, "write");
        KSL::FS::SetRoot(table);

        KSL::SetAppName("VeltranaOnline");
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        L = KGE::g_pLuaState;
        KGE::LuaRegisterVarFunctions(L);
        KGE::LuaRegisterEngineExports(L);
        KGE::LuaRegisterTimeFunctions(L);
        KGE::LuaOpenFileSystemModule(L);
        KGE::LuaOpenPluto(L);
        KGE::LuaRegisterSavegamePermanents(L);
        // The sample game's save hooks (its table GameData travels with every save) and clocks.
        for (const char* script : {"savegame.lua", "time.lua"}) {
            const std::string path =
                std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/Data/KGE/Global/" + script;
            ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
        }

        // The handle tables and the object pools, as the boot makes them (smaller).
        KGE::HandleManager::Create(4096, 8192);
        m_objects.resize(size_t(kObjects) * KGE::kGameObjectBlockSize);
        m_extensions.resize(size_t(kObjects) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(kObjects, m_objects.data(), kObjects, m_extensions.data());

        KGE::Game::SetRenderThread(plat::CurrentThreadId());
        KGE::Game::g_pGameFrame = new KGE::Game::GameFrame;
        KGE::g_pGameSession = new KGE::GameSession;
        KGE::g_pGameState = new KGE::GameState;
        ASSERT_EQ(KGE::g_pGameState->Init(), nullptr);
        ASSERT_EQ(KGE::g_pGameState->Run(), nullptr);
    }

    void TearDown() override
    {
        delete KGE::g_pGameState;
        KGE::g_pGameState = nullptr;
        delete KGE::g_pGameSession;
        KGE::g_pGameSession = nullptr;
        KGE::ReleaseGameObjectAllocators();
        KGE::HandleManager::Destroy();
        delete KGE::Game::g_pGameFrame;
        KGE::Game::g_pGameFrame = nullptr;
        KGE::LuaCloseState();
        KSL::FS::Shutdown();
    }

    // A world folder with one realm "Meadow" (folder "meadow/"), the default.
    std::string MakeWorld()
    {
        testsupport::WriteWorld(folder / "world");
        return base + "world/";
    }

    void Run(const char* text) { ASSERT_EQ(luaL_dostring(L, text), 0) << lua_tostring(L, -1); }

    std::string Eval(const char* expression)
    {
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        const char* text = lua_tostring(L, -1);
        std::string result = text ? text : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil");
        lua_settop(L, 0);
        return result;
    }

    static constexpr uint32_t kObjects = 2048;
    std::vector<unsigned char> m_objects, m_extensions;
    std::filesystem::path folder;
    std::string base;
    lua_State* L = nullptr;
};
