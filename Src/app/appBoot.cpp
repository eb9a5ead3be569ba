/*
 * Builds the game's file-system stack and then runs the start-up loading as operations of an async
 * reader. MountFileSystems has to come first: it mounts the boot packs and the language through
 * the native folder, then puts the union of packs and native folder in that folder's place.
 * CreateReader must precede RunBootOps, whose operations wait for one another by their numbers,
 * while WaitBootOps draws the interface until the start-up script is done. SetBootFinished lets
 * the mesh operation go on, and ReleaseBootMemory drops the reader and unregisters the boot-only
 * packs.
 */
#include "Src/app/appBoot.h"

#include "Src/app/appGame.h"
#include "Src/app/appGameApp.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/entities/objEntity.h"
#include "KSL/codec/fsBlockDecompressFS.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/core/crText.h"
#include "KSL/core/crTiming.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crStatFS.h"
#include "KSL/data/crVersion.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsMultiFS.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsPath.h"
#include "KSL/io/ioAsyncReader.h"
#include "KSL/pack/fsPack.h"
#include "platform/sys/sysClock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KGE::Boot {

namespace {

// The file-system stack of the boot.
KSL::RCPtr<KSL::IFileSystem> s_native;
KSL::RCPtr<KSL::IDispatchFS> s_tableA; // under the decompressing root
KSL::RCPtr<KSL::IDispatchFS> s_tableB; // packs mounted by name
KSL::RCPtr<KSL::IMultiFS> s_union;
// Packs copied into memory for the boot only: released by the first world change.
std::mutex s_memoryPacksLock;
std::vector<KSL::RCPtr<KSL::IFileSystem>> s_memoryPacks;

// The packs of "Packs/Boot" and its folders: the only place precompiled script chunks are taken from
// outside developer mode.
std::vector<KSL::RCPtr<KSL::IFileSystem>> s_bootPacks;
bool s_mountingBootPacks = false;

std::unique_ptr<KSL::IAsyncReader> s_reader;
// 0 means not queued yet, and IsRunning answers false for it.
uint32_t s_entitiesOp = 0, s_persistOp = 0, s_packsOp = 0, s_preloadOp = 0, s_autorunOp = 0, s_grannyOp = 0,
         s_dirsOp = 0;
std::atomic<bool> s_bootFinished{false};
KSL::RCPtr<KSL::IVersion> s_version;

constexpr uint32_t kReadShared = KSL::FS::kRead | KSL::FS::kShareRead; // mode 17

const char* CopyToMemory(KSL::RCPtr<KSL::IBlock>& block)
{
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateMemBlock(memory, 256);
    if (!memory)
        return KSL::Error::AllocationError;
    if (const char* error = KSL::CopyBlock(block, memory))
        return error;
    // Replaced only after a full copy, so on an error the caller still holds the original block.
    block = memory;
    return nullptr;
}

// A pack folder operation of the boot reader. Flags: 8 list the folder's packs (else the path is
// one pack), 2 copy each into memory, 4 keep a copy for the whole run, 1 mount by name.
struct PackFolderOp {
    std::string folder;
    int flags;
    uint32_t* waitFor;
};

bool WaitForOp(uint32_t id)
{
    int status;
    while ((status = s_reader->Update(id)) == KSL::IAsyncReader::kPending)
        plat::SleepMs(1);
    // Any status but kPending and kFailed, kNone included, counts as finished. The callers here
    // ignore the result, so a failed operation does not hold back those that wait for it.
    return status != KSL::IAsyncReader::kFailed;
}

int RunPackFolderOp(const char*, uint32_t, uint32_t, void*, void* data)
{
    std::unique_ptr<PackFolderOp> op(static_cast<PackFolderOp*>(data));
    if (op->waitFor)
        WaitForOp(*op->waitFor);
    std::vector<std::string> packs;
    if (op->flags & 8)
        KSL::FS::ListFiles(op->folder.c_str(), packs, "*.kpk");
    else
        packs.push_back(op->folder);
    for (const std::string& pack : packs) {
        KSL::RCPtr<KSL::IBlock> block;
        if (KSL::FS::Open(block, pack.c_str(), kReadShared))
            continue;
        if ((op->flags & 2) && CopyToMemory(block))
            continue;
        // MountPack's third argument asks for a release after the boot, not for a copy: flags 14
        // (8 + 4 + 2) give false and the packs stay, while flags 26 have 8 and 2 without 4 and
        // give true.
        MountPack(pack.c_str(), block, (op->flags & 2) && !(op->flags & 4), (op->flags & 1) != 0);
    }
    return 0;
}

int RunEntitiesOp(const char*, uint32_t, uint32_t, void*, void*)
{
    KSL::RCPtr<KSL::IBlock> block;
    const char* unread = KSL::FS::Open(block, "Packs/Entities.dat", kReadShared);
    if (!unread)
        unread = CopyToMemory(block);
    // Without the pack no object is drawn: each class would be named for its entity, never the cause.
    if (unread) {
        KSL_ERROR(KSL::g_catDebug, "Packs/Entities.dat cannot be read (%s): no entity is drawn\n", unread);
        return 0;
    }
    // The file has been copied by now, so the game lock is not held while it is read.
    KSL::ScopedLock lock(g_GameLock);
    if (const char* error = LoadEntitiesFromStream(block))
        KSL_ERROR(KSL::g_catDebug, "Packs/Entities.dat: %s\n", error);
    return 0;
}

int RunAutorunOp(const char*, uint32_t, uint32_t, void*, void*)
{
    WaitForOp(s_entitiesOp);
    KSL_PRINTF(KSL::g_catDebug, "LuaAutorunOp started\n");
    std::string failure;
    {
        KSL::ScopedLock lock(g_GameLock);
        KSL::ScopeTimer timer("LuaAutoRun");
        lua_State* L = g_pLuaState;
        // The script's error is found by comparing with this height: if nothing new was pushed,
        // the top value would be some earlier one and not the error text.
        const int top = L ? lua_gettop(L) : 0;
        if (L && !LuaDoFile("data/KGE/autorun.lua", false))
            failure = lua_gettop(L) > top && lua_isstring(L, -1) ? lua_tostring(L, -1)
                                                                 : "data/KGE/autorun.lua: its error is not text";
        // Done only after the text was copied into failure, because Lua may free a string once it
        // is off the stack.
        if (L)
            lua_settop(L, top);
    }
    // The object classes are defined here: without them the realm would be entered empty and the
    // game maker left to guess why, so a script that does not run ends the start as the global
    // start-up scripts do, with the box naming the file and line.
    if (!failure.empty())
        KSL_FATAL("[[KGE_NO_AUTORUN][The game's start-up scripts could not be run: %%r1. Game will now close.][Error "
                  "Message]]%s%s",
                  kCriticalErrorArgument, failure.c_str());
    KSL_PRINTF(KSL::g_catDebug, "LuaAutorunOp ended\n");
    return 0;
}

int RunParticlesOp(const char*, uint32_t, uint32_t, void*, void*)
{
    WaitForOp(s_entitiesOp);
    std::unique_ptr<KSL::IProgressiveLoad> load(Renderer().CreateParticlesLoad("Particles"));
    KSL::RunProgressiveLoad(*load);
    return 0;
}

int RunGrannyOp(const char*, uint32_t, uint32_t, void*, void*)
{
    WaitForOp(s_preloadOp);
    // Holds this operation open until SetBootFinished is called, so IsGrannyOpRunning stays true
    // until then.
    while (!s_bootFinished)
        plat::SleepMs(1);
    KR::IRenderEngine& renderer = Renderer();
    if (const char* error = renderer.LoadGrannyMeshes())
        KSL_ERROR(KSL::g_catDebug, "Granny meshes: %s\n", error);
    if (const char* error = renderer.LoadGrannyAnimations())
        KSL_ERROR(KSL::g_catDebug, "Granny animations: %s\n", error);
    return 0;
}

int RunDirsOp(const char*, uint32_t, uint32_t, void*, void*)
{
    KSL_PRINTF(KSL::g_catDebug, "mounting packs in dirs/ start...\n");
    MountPackFolder("Packs/dirs", false, true);
    KSL_PRINTF(KSL::g_catDebug, "mounting packs in dirs/ finished\n");
    return 0;
}

uint32_t Queue(KSL::AsyncReadCallback callback, void* data = nullptr)
{
    // The request reads nothing; the reader serves here only as a queue that runs the callback.
    return s_reader->RequestEx("", 0, 0, nullptr, callback, data, 0);
}

uint32_t QueuePackFolder(const char* folder, int flags, uint32_t* waitFor)
{
    return Queue(&RunPackFolderOp, new PackFolderOp{folder, flags, waitFor});
}

bool IsRunning(uint32_t id)
{
    return s_reader && id && s_reader->Update(id) == KSL::IAsyncReader::kPending;
}

void MountLocalisation()
{
    KSL::ScopeTimer timer("Boot::Mount Localization Data");
    std::string language = KSL::GetLanguage();
    KSL::RCPtr<KSL::IBlock> block;
    if (KSL::FS::Open(block, KSL::FormatString("Local/%s.kpk", language.c_str()).c_str(), kReadShared)) {
        language = "English";
        // The fallback is stored too, and the voice pack below follows it: without
        // Local/French.kpk, the voices come from Local/voice/English.kpk as well.
        KSL::SetLanguage(language);
        KSL::FS::Open(block, "Local/English.kpk", kReadShared);
    }
    if (block && !CopyToMemory(block)) {
        KSL::RCPtr<KSL::IPool> pool;
        KSL::RCPtr<KSL::IFileSystem> pack;
        if (!KSL::OpenBlockPool(pool, block) && !KSL::CreatePackFS(pack, pool))
            s_union->Register(pack);
    }
    KSL::RCPtr<KSL::IBlock> voice;
    if (!KSL::FS::Open(voice, KSL::FormatString("Local/voice/%s.kpk", language.c_str()).c_str(), kReadShared)) {
        KSL::RCPtr<KSL::IPool> pool;
        KSL::RCPtr<KSL::IFileSystem> pack;
        // The fixed mount name keeps voice paths the same for every language.
        if (!KSL::OpenBlockPool(pool, voice) && !KSL::CreatePackFS(pack, pool))
            s_tableB->Mount(pack, "CurrentLanguage");
    }
}

} // namespace

const char* MountFileSystems()
{
    // The game's folder (the current folder) is the native root: no path of the engine's file
    // system reaches past it.
    if (const char* error = KSL::CreateNativeFS(s_native, "."))
        return error;
    KSL::CreateDispatchFS(s_tableA);
    KSL::CreateDispatchFS(s_tableB);
    KSL::CreateMultiFS(s_union);
    KSL::RCPtr<KSL::IBlockDecompressFS> decompress;
    KSL::CreateBlockDecompressFS(decompress, s_tableA);
    KSL::RegisterPageDecoders(*decompress);
    // For now the root shows only the native folder, which is where the boot packs are listed and
    // opened. What they contain is reached only once the union is mounted below.
    s_tableA->Mount(s_native, "");
    // Every file access goes through the statistics wrapper, which the scripts' GetFsStats reads.
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(new KSL::CStatFS(decompress)));
    s_union->Register(s_tableB);

    KGE::LuaSetBootPackTest(&IsInBootPack);
    s_mountingBootPacks = true;
    const char* error = MountPackFolder("Packs/Boot", false, false);
    if (!error)
        error = MountPackFolder("Packs/Boot/Persist", true, false);
    if (!error) {
        // The Persist packs were entered in the release list because they were copied to memory.
        // Emptying it here keeps them registered for the whole run, while the Preload packs
        // mounted next enter the list again and are unregistered by ReleaseBootMemory.
        std::lock_guard<std::mutex> lock(s_memoryPacksLock);
        s_memoryPacks.clear();
    }
    if (!error)
        error = MountPackFolder("Packs/Boot/Preload", true, false);
    // Cleared before the error return, so that later packs are not recorded as boot packs.
    s_mountingBootPacks = false;
    if (error)
        return error;
    MountLocalisation();

    // Table A stays under the root and only its mounts change, so the layers above it need no
    // rebuilding. Paths under "write" go straight to the native folder, past the packs.
    s_tableA->Unmount("");
    s_union->Register(s_native);
    s_tableA->Mount(s_union, "");
    s_tableA->Mount(s_native, "write");
    return nullptr;
}

// Stops with an error when the folder cannot be listed or a pack cannot be copied to memory; packs
// mounted before that stay mounted. A pack that fails to open or mount is only logged.
const char* MountPackFolder(const char* folder, bool toMemory, bool byName)
{
    std::vector<std::string> packs;
    if (const char* error = KSL::FS::ListFiles(folder, packs, "*.kpk"))
        return error;
    for (const std::string& pack : packs) {
        KSL::RCPtr<KSL::IBlock> block;
        if (const char* error = KSL::FS::Open(block, pack.c_str(), kReadShared)) {
            KSL_ERROR(KSL::g_catDebug, "could not open packfile %s : %s\n", pack.c_str(), error);
            continue;
        }
        if (toMemory)
            if (const char* error = CopyToMemory(block))
                return error;
        if (const char* error = MountPack(pack.c_str(), block, toMemory, byName))
            KSL_ERROR(KSL::g_catDebug, "could not load packfile %s : %s\n", pack.c_str(), error);
    }
    return nullptr;
}

const char* MountPack(const char* name, KSL::RCPtr<KSL::IBlock> block, bool toMemory, bool byName)
{
    KSL::RCPtr<KSL::IPool> pool;
    if (const char* error = KSL::OpenBlockPool(pool, block))
        return error;
    KSL::RCPtr<KSL::IFileSystem> pack;
    if (const char* error = KSL::CreatePackFS(pack, pool))
        return error;
    // A pack mounted by name leaves here, so it enters neither s_bootPacks nor s_memoryPacks.
    // Packs/dirs/maps.kpk is mounted as maps.
    if (byName) {
        std::string folder, file, extension;
        KSL::SplitPath(name, folder, file, extension);
        return s_tableB->Mount(pack, file.c_str());
    }
    if (const char* error = s_union->Register(pack))
        return error;
    if (s_mountingBootPacks)
        s_bootPacks.push_back(pack);
    if (toMemory) {
        std::lock_guard<std::mutex> lock(s_memoryPacksLock);
        s_memoryPacks.push_back(pack);
    }
    return nullptr;
}

// The number of each operation is stored before those that wait for it are queued. Entities,
// Packs/Persist, Packs and Packs/Preload follow one another; particles and autorun wait for the
// entities only, the meshes for Packs/Preload.
void RunBootOps()
{
    s_entitiesOp = Queue(&RunEntitiesOp);
    s_persistOp = QueuePackFolder("Packs/Persist", 14, &s_entitiesOp);
    s_packsOp = QueuePackFolder("Packs", 8, &s_persistOp);
    s_preloadOp = QueuePackFolder("Packs/Preload", 26, &s_packsOp);
    Queue(&RunParticlesOp);
    s_autorunOp = Queue(&RunAutorunOp);
    s_grannyOp = Queue(&RunGrannyOp);
}

bool WaitBootOps()
{
    // Only the autorun operation is waited for, and others may still be pending when this returns.
    // The result is false only when autorun failed.
    for (;;) {
        const int status = s_reader->Update(s_autorunOp);
        if (status == KSL::IAsyncReader::kDone || status == KSL::IAsyncReader::kNone)
            return true;
        if (status == KSL::IAsyncReader::kFailed)
            return false;
        Game::DrawUIFrame();
        plat::SleepMs(1);
    }
}

// True when the file the root serves for the path comes from a boot pack (not from a loose file or
// a later pack that hides it).
bool IsInBootPack(const char* path)
{
    // A null union casts to null, so the answer is false before MountFileSystems and after
    // ReleaseFileSystems.
    auto* unionFS = dynamic_cast<KSL::CMultiFS*>(s_union.Get());
    if (!unionFS || !path)
        return false;
    const KSL::RCPtr<KSL::IFileSystem> member = unionFS->FindMember(path);
    // Members are compared by identity: a loose file is served by s_native, which is not in the
    // list.
    for (const auto& pack : s_bootPacks)
        if (pack == member)
            return true;
    return false;
}

bool IsGrannyOpRunning()
{
    return IsRunning(s_grannyOp);
}
bool IsDirsOpRunning()
{
    return IsRunning(s_dirsOp);
}

void QueueDirsOp()
{
    if (s_reader)
        s_dirsOp = Queue(&RunDirsOp);
}

void ReleaseBootMemory()
{
    s_reader.reset();
    std::vector<KSL::RCPtr<KSL::IFileSystem>> packs;
    {
        std::lock_guard<std::mutex> lock(s_memoryPacksLock);
        packs.swap(s_memoryPacks);
    }
    for (auto& pack : packs)
        if (s_union)
            s_union->Unregister(pack);
    // The dynamic texture manager keeps no items for release at this point.
    KSL_PRINTF(KSL::g_catDebug, "Freeing %d items in DTM memory\n", 0);
}

void ReleaseFileSystems()
{
    s_bootPacks.clear();
    s_native = nullptr;
    s_tableA = nullptr;
    s_union = nullptr;
}

KSL::IVersion* GetVersion()
{
    return s_version.Get();
}
std::string GetVersionText()
{
    return s_version ? s_version->GetLongText() : std::string();
}

KSL::RCPtr<KSL::IDispatchFS> RootMountTable()
{
    // Goes down from the root through the wrapped file systems; in the stack built by
    // MountFileSystems the first mount table met is table A, below the statistics and
    // decompressing layers. The result is empty when there is none.
    for (KSL::RCPtr<KSL::IFileSystem> fs = KSL::FS::GetRoot(); fs; fs = fs->GetBaseFS())
        if (auto* table = dynamic_cast<KSL::IDispatchFS*>(fs.Get()))
            return KSL::RCPtr<KSL::IDispatchFS>(table);
    return {};
}

const char* RegisterInUnion(KSL::RCPtr<KSL::IFileSystem> fs)
{
    return s_union ? s_union->Register(fs) : KSL::Error::PathNotFound;
}

const char* UnregisterFromUnion(KSL::RCPtr<KSL::IFileSystem> fs)
{
    return s_union ? s_union->Unregister(fs) : KSL::Error::PathNotFound;
}

void SetBootFinished()
{
    s_bootFinished = true;
}

void CreateReader()
{
    s_reader = KSL::CreateAsyncReader("", 2);
}

void LoadVersion()
{
    s_version = KSL::Version::Load();
    KSL_PRINTF(KSL::g_catDebug, "Version: %s\n", GetVersionText().c_str());
}

void RemountNativeAboveUnion()
{
    // Registering again puts the native folder after the packs registered since MountFileSystems.
    // Call it only between MountFileSystems and ReleaseFileSystems, while the union exists.
    s_union->Unregister(s_native);
    s_union->Register(s_native);
}

} // namespace KGE::Boot
