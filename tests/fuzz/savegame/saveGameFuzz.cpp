// Feeds arbitrary bytes to the save game reader of a session with a few object classes. The first
// byte chooses the input: a whole save file (zlib pages, then the session, the handle tables, the
// realm with its map, objects and diplomacy, and the scripts' block), or the session's stream
// without the pages, so that the records behind them are reached without valid compression.
// Build and run:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//     -DENGINE_FUZZ=ON -DENGINE_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build/fuzz --target fuzz_savegame
//   build/fuzz/tests/fuzz/savegame/fuzz_savegame -max_total_time=300 -max_len=65536 CORPUS_FOLDER
// A save game (tools/run, then a save of the sample) makes a good first corpus entry.
// A load may refuse what it is given; it must never read or write out of bounds, leak, or hang.
#include "KGE/lua/luaClassRecords.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace KGE;

const char kClasses[] = R"(
  g_Classes = {
    CObject = {__parents = {}, __ancestors = {}, __gameflags = 0, __classflags = 0, __enumflags = 0},
    Unit = {__parents = {"CObject"}, __ancestors = {CObject = true}, __gameflags = 0, __classflags = 0,
            __enumflags = 0x200},
  }
  function ClassDescendants(name) return name == "CObject" and {Unit = true} or {} end
  function ClassDescendantsList(name) return {} end
)";

// The session and everything its reader needs, made once.
void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::RCPtr<KSL::IDispatchFS> root;
    KSL::CreateNativeFS(native);
    KSL::CreateDispatchFS(root);
    root->Mount(native, "");
    KSL::FS::SetRoot(root);
    g_pLuaState = LuaCreateState();
    InstallGameObjectScriptSources();
    InstallClassInfoRegistry();
    luaL_dostring(g_pLuaState, kClasses);
    ReloadStaticClasses();
    HandleManager::Create(4096, 8192);
    static std::vector<unsigned char> objects(size_t(1024) * kGameObjectBlockSize);
    static std::vector<unsigned char> extensions(size_t(256) * kGameObjectExBlockSize);
    CreateGameObjectAllocators(1024, objects.data(), 256, extensions.data());
    g_pGameSession = new GameSession;
}

KSL::RCPtr<KSL::IBlock> Block(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 256);
    block->SetSize(static_cast<uint32_t>(size));
    if (size)
        block->Write(0, data, static_cast<uint32_t>(size));
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetUpOnce();
    const bool wholeFile = data[0] % 2 == 0;
    ++data;
    --size;
    if (wholeFile) {
        static const std::string name = "fuzz-savegame-" + std::to_string(getpid()) + ".rlm";
        FILE* file = std::fopen(name.c_str(), "wb");
        if (!file)
            return 0;
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        g_pGameSession->LoadGame(name.c_str());
    } else {
        // What LoadGame does before it reads: no realm, fresh handle tables.
        g_pGameSession->ReleaseRealm();
        g_pHandleManager->Reset();
        KSL::RCPtr<KSL::IPersistStream> stream;
        KSL::CreatePersistStream(&stream, Block(data, size), KSL::kPersistRead);
        if (stream)
            g_pGameSession->Persist(stream.Get());
    }
    g_pGameSession->ReleaseRealm();
    return 0;
}
