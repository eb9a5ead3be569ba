#include "Src/app/appWorldChange.h"

#include "Src/app/appGame.h"
#include "Src/app/appGameApp.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appGameState.h"
#include "Src/app/appRenderEngine.h"
#include "EDIT/core/edEditor.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace KGE::Game {

namespace {

// A world change checked and read while the running realm is still whole: the realm's name in its
// list (the default's when none was named) and its files read, or why it cannot be carried out.
struct WorldRead {
    std::string refused;
    KSL::StrID realm;
    std::unique_ptr<Realm> read;
    // The folder's realm list as it was read for the answer: installed as it is, not read again (a
    // mistake in it would be named twice).
    std::vector<RealmRecord> realms;
    uint32_t defaultIndex = 0;
};

std::string s_worldFolder, s_worldRealm;
std::mutex s_newRealmLock;
NewRealmRequest s_newRealm;
uint32_t s_newRealmSerial = 0; // counts requests, so one made during a creation is not lost
std::atomic<bool> s_newRealmRequested{false};
std::mutex s_pendingWorldLock;
bool s_worldPending = false;
std::string s_pendingWorldFolder;
WorldRead s_pendingWorld;
std::string s_pendingSave, s_pendingLoad;
const char* s_lastSaveError = nullptr;

void SetWaitCursor(bool on)
{
    if (g_pApp)
        g_pApp->SetWaitMouseCursor(on);
}

// Releases the game lock, lets the render thread drop the terrain, then takes the frame lock, the
// game lock and the map lock in their order.
class WorldLocks {
public:
    WorldLocks()
    {
        const int depth = g_GameLock.LeaveFully();
        RequestTerrainRelease();
        g_FrameLock.Enter();
        g_GameLock.Reenter(depth);
        g_MapLock.Enter();
    }
    ~WorldLocks()
    {
        g_MapLock.Leave();
        g_FrameLock.Leave();
        // The render thread makes its terrain from the new realm's grids once the frame lock is
        // free: the scripts, which edit those grids, go on when it is done.
        const int depth = g_GameLock.LeaveFully();
        AwaitRealmInstall();
        g_GameLock.Reenter(depth);
    }
    WorldLocks(const WorldLocks&) = delete;
    WorldLocks& operator=(const WorldLocks&) = delete;
};

void CallScript(const char* name)
{
    // Called while a world is being changed.
    ScriptCallbackScope scope(name);
    if (g_pLuaState)
        LuaCallFunction(g_pLuaState, nullptr, name);
}

} // namespace

void ReplaceGameSession()
{
    ClearCursorRealm();
    delete g_pGameSession;
    g_pGameSession = g_pApp ? g_pApp->CreateGameSession() : new GameSession;
    if (g_pGameSession)
        g_pGameSession->Init();
}

namespace {

// A load or world change that failed once the running realm was let go starts that realm again, so
// that the game plays on; only a realm that cannot be started again leaves the game without one.
void RestartRealm(GameState& state, const std::string& folder, KSL::StrID realm)
{
    if (state.GetState() >= GameState::kRealmCreated)
        state.DoneRealm();
    state.ClearRealms();
    const char* error = folder.empty() ? KSL::Error::PathNotFound : state.LoadRealms(folder.c_str());
    if (!error)
        error = state.CreateRealm(realm);
    if (!error)
        error = state.Run();
    if (!error) {
        KSL_PRINTF(KSL::g_catDebug, "The realm %s was started again\n", realm.c_str());
        return;
    }
    if (g_pGameSession)
        g_pGameSession->ReleaseRealm();
    PostTerrainRelease();
}

WorldRead ReadWorld(const std::string& folder, const std::string& realmName)
{
    WorldRead world;
    std::vector<RealmRecord> realms;
    uint32_t defaultIndex = 0;
    const RealmRecord* record = nullptr;
    SkippedRealms skipped;
    // The list's reader has logged why it left a realm out: the log's line then points there, while
    // the refusal the menu shows keeps the reason.
    std::string logged;
    // A realm the file names but the list left out is refused with the reason it was left out.
    const auto whySkipped = [&](KSL::StrID name) -> std::string {
        for (const auto& [skippedName, reason] : skipped.realms)
            if (skippedName == name)
                return reason;
        return {};
    };
    if (!RealmsBrowser::Load((folder + "realms.xml").c_str(), realms, defaultIndex, &skipped)) {
        world.refused = folder + "realms.xml is no realm list";
    } else if (realmName.empty()) {
        record = defaultIndex < realms.size() ? &realms[defaultIndex] : nullptr;
        const std::string reason = whySkipped(skipped.missingDefault);
        if (!record && !reason.empty()) {
            logged = folder + "realms.xml names " + skipped.missingDefault.c_str() +
                     " as the default realm, which cannot be played";
            world.refused = logged + ": " + reason;
        } else if (!record && skipped.missingDefault != KSL::g_EmptyStrID)
            world.refused = folder + "realms.xml names " + skipped.missingDefault.c_str() +
                            " as the default realm but lists no realm of that name";
        else if (!record)
            world.refused = folder + "realms.xml has no realm marked as the default";
    } else {
        for (const RealmRecord& listed : realms)
            if (listed.name == KSL::StrID(realmName.c_str()))
                record = &listed;
        const std::string reason = whySkipped(KSL::StrID(realmName.c_str()));
        if (!record && !reason.empty()) {
            logged = folder + "realms.xml lists the realm " + realmName + ", which cannot be played";
            world.refused = logged + ": " + reason;
        } else if (!record)
            world.refused = folder + "realms.xml has no realm named " + realmName;
    }
    if (record) {
        world.realm = record->name;
        const char* error = nullptr;
        world.read.reset(g_pApp ? g_pApp->ReadRealm(record->dir.c_str()) : KGE::ReadRealm(record->dir, error));
        if (!world.read) {
            const char* detail = KSL::Debug::FindThreadMessageBuffer();
            world.refused = "the realm " + record->dir + " does not read: " +
                            (detail && *detail ? detail
                             : error           ? error
                                               : kGameStateError);
            // The application's reader has logged the reason: the line says only what became of it.
            if (g_pApp) {
                KSL_ERROR(KSL::g_catDebug, "Can't change world: the realm %s does not read (the line above says why)\n",
                          record->dir.c_str());
                return world;
            }
        }
    }
    if (!logged.empty())
        KSL_ERROR(KSL::g_catDebug, "Can't change world: %s (the line above says why)\n", logged.c_str());
    else if (!world.refused.empty())
        KSL_ERROR(KSL::g_catDebug, "Can't change world: %s\n", world.refused.c_str());
    world.realms = std::move(realms);
    world.defaultIndex = defaultIndex;
    return world;
}

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

// An empty folder only lets the running realm go; any other comes read (ReadWorld).
std::string CarryOutWorldChange(const std::string& folder, WorldRead world)
{
    s_worldFolder = folder;
    s_worldRealm = world.realm.c_str();
    GameState* state = g_pGameState;
    const std::string runningFolder = state->GetRealmsFolder();
    const KSL::StrID running = state->GetSelectedRealm() ? state->GetSelectedRealm()->name : KSL::g_EmptyStrID;
    WorldLocks locks;
    Renderer().ResetParticleClocks();
    const char* error = nullptr;
    if (state->GetState() == GameState::kRunning)
        if (!(error = state->Stop()) && !(error = state->DoneRealm()))
            error = state->ClearRealms();
    if (error) {
        KSL_ERROR(KSL::g_catDebug, "Can't change world\n");
        ReplaceGameSession();
        SetWaitCursor(false);
        return error;
    }
    if (!s_worldFolder.empty()) {
        state->InstallRealms(s_worldFolder, std::move(world.realms), world.defaultIndex);
        error = state->CreateRealm(world.realm, world.read.release());
        if (!error)
            error = state->Run();
    }
    if (error) {
        // The realm asked for did not start though it read: the one that ran before starts again.
        const char* detail = KSL::Debug::FindThreadMessageBuffer();
        const std::string reason = std::string(error) + (detail && *detail ? std::string(" (") + detail + ")" : "");
        KSL_ERROR(KSL::g_catDebug, "Can't change world: %s%s: %s\n", s_worldFolder.c_str(), s_worldRealm.c_str(),
                  reason.c_str());
        RestartRealm(*state, runningFolder, running);
        SetWaitCursor(false);
        return reason;
    }
    // The scripts resume the clocks when their new world is ready.
    if (g_pGameSession) {
        g_pGameSession->Time().gamePaused = 1;
        g_pGameSession->Time().animPaused = 1;
    }
    return {};
}

} // namespace

std::string ChangeWorld(const std::string& folder, const std::string& realmName)
{
    const std::string world = WithSlash(folder);
    WorldRead read;
    if (!world.empty() && !(read = ReadWorld(world, realmName)).refused.empty())
        return read.refused;
    return CarryOutWorldChange(world, std::move(read));
}

std::string RequestWorldChange(const std::string& folder, const std::string& realmName)
{
    // A change that cannot be carried out is answered at once, also where it would wait; the realm
    // read for the answer is the one started.
    const std::string world = WithSlash(folder);
    WorldRead read;
    if (!world.empty() && !(read = ReadWorld(world, realmName)).refused.empty())
        return read.refused;
    const bool scriptThread = IsScriptThread();
    const bool singleThreaded = IsRenderThread() && !(g_pGameFrame && g_pGameFrame->threadsRunning) && g_pGameState &&
                                g_pGameState->GetState() >= GameState::kInitialised;
    // Engine work that called the script (an object's delete, a filter, a key binding) holds the
    // realm's objects and the frame's locks: the change waits for the frame's end there.
    if ((scriptThread || singleThreaded) && !ScriptCallbackScope::Current())
        return CarryOutWorldChange(world, std::move(read));
    std::lock_guard<std::mutex> lock(s_pendingWorldLock);
    s_pendingWorldFolder = world;
    s_pendingWorld = std::move(read);
    s_worldPending = true;
    return {};
}

bool IsWorldChangePending()
{
    std::lock_guard<std::mutex> lock(s_pendingWorldLock);
    return s_worldPending;
}

void DropPendingWorldChange()
{
    std::lock_guard<std::mutex> lock(s_pendingWorldLock);
    s_worldPending = false;
    s_pendingWorld = {};
}

void RunPendingWorldChange()
{
    std::string folder;
    WorldRead read;
    {
        std::lock_guard<std::mutex> lock(s_pendingWorldLock);
        if (!s_worldPending)
            return;
        s_worldPending = false;
        folder = std::move(s_pendingWorldFolder);
        read = std::move(s_pendingWorld);
    }
    CarryOutWorldChange(folder, std::move(read));
}

void RequestNewRealm(const NewRealmRequest& request)
{
    std::lock_guard<std::mutex> lock(s_newRealmLock);
    s_newRealm = request;
    ++s_newRealmSerial;
    s_newRealmRequested = true;
}

bool IsNewRealmRequested()
{
    return s_newRealmRequested.load();
}

int32_t NewRealmTerrainPoints(int32_t size)
{
    return NewRealmPoints(size);
}

namespace {

// Carried out once: the flag ends with the creation, so IsSettingNewTerrain turns false again,
// unless another request came in meanwhile; that one is carried out next.
void EndNewRealmRequest(uint32_t serial)
{
    std::lock_guard<std::mutex> lock(s_newRealmLock);
    if (serial == s_newRealmSerial)
        s_newRealmRequested = false;
}

// The new realm's heights: the base height is in renderer units, 100 world units each.
uint16_t NewRealmHeight(int32_t baseHeight)
{
    return uint16_t(std::clamp<int64_t>(int64_t(baseHeight) * 100, 0, UINT16_MAX));
}

} // namespace

void CreateNewRealm(IRealm& realm)
{
    NewRealmRequest request;
    uint32_t serial;
    {
        std::lock_guard<std::mutex> lock(s_newRealmLock);
        request = s_newRealm;
        serial = s_newRealmSerial;
    }
    const int32_t across = NewRealmTerrainPoints(request.x), down = NewRealmTerrainPoints(request.y);
    if (!Terrain::IsValidSize(across, down)) {
        KSL_ERROR(KSL::g_catDebug, "new realm %s: %d x %d terrain points is no terrain size\n", request.realm.c_str(),
                  across, down);
        EndNewRealmRequest(serial);
        return;
    }
    {
        // The frame builder may be reading the terrain: the rebuild runs under the frame lock with
        // the built frames flushed and the renderer's terrain released, like any other terrain switch.
        KSL::ScopedLock frameLock(g_FrameLock);
        // The renderer's terrain is made from the realm's grids, which the scripts edit under the game
        // lock.
        KSL::ScopedLock gameLock(g_GameLock);
        if (RenderEngine()) {
            RenderEngine()->FlushFrames();
            RenderEngine()->SetTerrain(nullptr, nullptr);
        }
        // Only the ground's own change holds the map lock: the renderer's terrain is released and
        // made under the interface and grass locks, which scripts hold before the map lock.
        {
            KSL::ScopedLock mapLock(g_MapLock);
            if (auto* ground = dynamic_cast<Realm*>(&realm))
                ground->ResetGround(across, down, NewRealmHeight(request.baseHeight), uint8_t(request.fill));
            if (g_pGameFrame && g_pGameFrame->editor)
                g_pGameFrame->editor->ResetTerrain();
        }
        if (RenderEngine())
            RenderEngine()->SetTerrain(realm.GetMap(), realm.GetTerrain());
    }
    // The names reach the scripts as values, never as script text.
    {
        KSL::ScopedLock lock(g_GameLock);
        ScriptCallbackScope scope("game.SaveRealm");
        if (lua_State* L = g_pLuaState) {
            const int top = lua_gettop(L);
            LuaPushFunction(L, "game", "SaveRealm");
            lua_pushstring(L, request.realm.c_str());
            lua_pushstring(L, request.textA.c_str());
            LuaProtectedCall(L, 2, 0, "game.SaveRealm");
            lua_settop(L, top);
            LuaPushFunction(L, "game", "SetRealmFolder");
            lua_pushstring(L, request.textB.c_str());
            LuaProtectedCall(L, 1, 0, "game.SetRealmFolder");
            lua_settop(L, top);
        }
    }
    EndNewRealmRequest(serial);
}

void SetPendingSave(const std::string& path)
{
    s_pendingSave = path;
}
void SetPendingLoad(const std::string& name)
{
    s_pendingLoad = name;
}
bool IsSaving()
{
    return !s_pendingSave.empty();
}
bool IsLoading()
{
    return !s_pendingLoad.empty();
}
const char* GetLastSaveError()
{
    return s_lastSaveError;
}

void RunPendingSave()
{
    if (s_pendingSave.empty())
        return;
    SetWaitCursor(true);
    s_lastSaveError = nullptr;
    s_lastSaveError = g_pGameState->SaveGame(s_pendingSave.c_str());
    s_pendingSave.clear();
    if (s_lastSaveError)
        KSL_ERROR(KSL::g_catDebug, "Failed saving game: %s\n", s_lastSaveError);
    SetWaitCursor(false);
}

namespace {

// Logs the failed load; the reason the reader gave, for the scripts to show the player.
std::string LogFailedLoad(const std::string& name, const char* error)
{
    const char* detail = KSL::Debug::FindThreadMessageBuffer();
    KSL_ERROR(KSL::g_catDebug, "Loading of file failed: %s: %s (%s)\n", name.c_str(), error, detail ? detail : "");
    // The thread's message reads "<error> -> <reason>" when the reader that failed gave one.
    const std::string prefix = std::string(error) + " -> ";
    if (detail && strncmp(detail, prefix.c_str(), prefix.size()) == 0 && detail[prefix.size()])
        return detail + prefix.size();
    return error;
}

// The scripts learn which file was not loaded and why, so that the player is told the game goes on
// as it was.
void TellLoadFailed(const std::string& name, const std::string& reason)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int top = lua_gettop(L);
    LuaPushFunction(L, nullptr, "LoadGameFailed");
    lua_pushstring(L, name.c_str());
    lua_pushstring(L, reason.c_str());
    ScriptCallbackScope scope("LoadGameFailed");
    LuaProtectedCall(L, 2, 0, "LoadGameFailed");
    lua_settop(L, top);
}

} // namespace

void RunPendingLoad()
{
    if (s_pendingLoad.empty())
        return;
    const std::string name = std::move(s_pendingLoad);
    s_pendingLoad.clear();
    s_lastSaveError = nullptr;
    // A missing file leaves the running game alone, and the scripts learn that nothing was loaded.
    if (!KSL::FS::Exists(name.c_str())) {
        s_lastSaveError = KSL::Error::FileNotFound;
        LogFailedLoad(name, s_lastSaveError);
        return;
    }
    GameState* state = g_pGameState;
    // A damaged or foreign save is refused while the running game is still whole.
    if (const char* error = state->CheckSave(name.c_str())) {
        s_lastSaveError = error;
        TellLoadFailed(name, LogFailedLoad(name, error));
        return;
    }
    CallScript("MissionAutodone");
    const std::string folder = state->GetRealmsFolder();
    const KSL::StrID realm = state->GetSelectedRealm() ? state->GetSelectedRealm()->name : KSL::g_EmptyStrID;
    WorldLocks locks;
    Renderer().ResetParticleClocks();
    if (state->GetState() == GameState::kRunning) {
        if (state->Stop() || state->DoneRealm()) {
            KSL_ERROR(KSL::g_catDebug, "Loading of file failed\n");
            ReplaceGameSession();
            SetWaitCursor(false);
            return;
        }
        state->ClearRealms();
    }
    s_lastSaveError = state->LoadGame(name.c_str());
    if (s_lastSaveError) {
        const std::string reason = LogFailedLoad(name, s_lastSaveError);
        RestartRealm(*state, folder, realm);
        TellLoadFailed(name, reason);
    }
}

} // namespace KGE::Game
