/*
 * Brings the program to a playable state in two stages, bootInit and then boot_start. The first
 * fills g_pGameState and g_pLuaState, and the scripts it runs leave a renderer behind; the second
 * relies on these and on an existing g_pGameFrame. Within boot_start, InitPreload comes before the
 * session and the boot operations, and InitPostLoad after them, once the patch packs have been
 * mounted. RegisterScriptLibraries fills the Lua state and ends with the global autorun script, so
 * what that script may call has to be in place by then. The stages hand objects on through global
 * pointers and the game frame, not through return values.
 */
#include "Src/app/appBoot.h"

#include "Src/app/appCameraHost.h"
#include "Src/app/appConfigVars.h"
#include "Src/app/appDeveloperMode.h"
#include "Src/app/appExports.h"
#include "Src/app/appFolders.h"
#include "Src/app/appGame.h"
#include "Src/app/appRenderedView.h"
#include "Src/app/appGameApp.h"
#include "Src/app/appGameKeyboard.h"
#include "Src/app/appGameRenderHook.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/collision/luaBounceController.h"
#include "KGE/map/grids/luaGrid.h"
#include "KGE/map/collision/luaCollision.h"
#include "KGE/map/passability/luaObjectTerrainMarks.h"
#include "KGE/map/passability/luaObjectTerrainSearch.h"
#include "KGE/map/queries/luaPlacementExports.h"
#include "KGE/map/queries/luaQueries.h"
#include "KGE/map/realms/luaRealm.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/map/realms/luaSceneParams.h"
#include "KGE/obj/realm/luaDiplomacy.h"
#include "KGE/obj/entities/luaEntityExports.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "Src/app/appGameState.h"
#include "Src/app/appWorldChange.h"
#include "Src/app/appKeybindings.h"
#include "Src/app/appReloadExports.h"
#include "Src/app/appRenderEngine.h"
#include "Src/app/appEditorCanvas.h"
#include "Src/app/appEditorHost.h"
#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditor.h"
#include "EDIT/core/edEditorLua.h"
#include "KGE/lua/debug/luaBacktrace.h"
#include "KGE/lua/desktop/luaXbox360.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaFinalizerGuard.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaDebugger.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaIntersectExports.h"
#include "KGE/lua/math/luaMathExports.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/lua/net/luaSerializer.h"
#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/lua/reload/luaChangeMonitor.h"
#include "KGE/lua/reload/luaFolderWatch.h"
#include "KGE/lua/term/luaTerminal.h"
#include "KGE/lua/term/luaXInput.h"
#include "KGE/lua/text/luaTranslation.h"
#include "KGE/lua/utility/luaUtilityLib.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/pf/grid/pfObjectPathLua.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/navmesh/pfGeometricPathfinder.h"
#include "KGE/obj/entities/luaEntityFlags.h"
#include "KR/world/cameras/krCameraLua.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KR/world/particles/parRealmQueries.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/luaGameObject.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/sound/geWorldSound.h"
#include "KGE/sound/luaSound.h"
#include "KGE/sound/luaSoundConfig.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crDebugHook.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crTiming.h"
#include "KSL/term/crDebugConfig.h"
#include "KSL/data/crRegistry.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/math/crRandom.h"
#include "KSL/snd/crSoundHost.h"
#include "KSL/snd/crSoundSystem.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/xInput.h"
#include "platform/audio/audOpenALSound.h"
#include "platform/sys/sysClock.h"

#include <algorithm>
#include <cstring>

using namespace KGE;

namespace {

uint32_t MsSinceStart()
{
    // The result is kept modulo 2^32, so it survives a wrap of the tick counter: a start at
    // 0xFFFFFFF0 and a present tick of 0x10 give 32.
    return plat::TickCount() - KSL::Debug::GetStartTickCount();
}

// The crash report names the realm being played; it reads without waiting or allocating.
const char* CurrentRealmFolder()
{
    // The global is read once into a local, so the null test and the call use the same pointer.
    // With no session or no realm the answer is null, which the user of this source has to accept.
    const GameSession* session = g_pGameSession;
    const IRealm* realm = session ? session->GetRealm() : nullptr;
    return realm ? realm->GetName().c_str() : nullptr;
}

// The realm functions' view of the game state: its world folder and selected realm.
class GameStateRealms final : public IRealmSelection {
public:
    // Both getters look at g_pGameState on every call and keep no pointer of their own, so they
    // answer null while there is no game state and follow a replacement of it.
    const char* GetWorld() override { return g_pGameState ? g_pGameState->GetRealmsFolder().c_str() : nullptr; }
    const RealmRecord* GetSelectedRealm() override { return g_pGameState ? g_pGameState->GetSelectedRealm() : nullptr; }
} s_gameStateRealms;

void RequestNewRealmTerrain(const NewRealmTerrain& terrain)
{
    // This is where positions become names. The four texts share one type, so a changed order in
    // NewRealmTerrain would still compile and would silently swap, say, the folder and the realm.
    Game::NewRealmRequest request;
    request.folder = terrain.texts[0];
    request.realm = terrain.texts[1];
    request.textA = terrain.texts[2];
    request.textB = terrain.texts[3];
    request.x = terrain.size.x;
    request.y = terrain.size.y;
    request.z = terrain.size.z;
    request.baseHeight = terrain.first;
    request.fill = terrain.second;
    Game::RequestNewRealm(request);
}

// The block size the game render objects' pool is reserved with.
constexpr uint32_t kGameRenderObjBlockSize = 476;

void ReserveObjectPools(Game::GameFrame& frame)
{
    // The configured maxima are read here, once, so a script has to set them before InitPostLoad.
    // The reserved pools are stored in the frame, and the allocators below are built from them.
    KR::IRenderEngine& renderer = Renderer();
    frame.objectPool = Game::ReservePool(AppVars::MaxGameObjectCount, kGameObjectBlockSize, "s_pGameObjectAllocator");
    frame.objectExPool =
        Game::ReservePool(AppVars::MaxGameObjectExCount, kGameObjectExBlockSize, "s_pGameObjectExAllocator");
    // The renderer reports its own block size, and the larger of the two is used so that its
    // objects fit: a reported 512 gives blocks of 512, a reported 300 still gives 476.
    const auto renderObjBlockSize = static_cast<uint32_t>(renderer.GetGameRenderObjBlockSize());
    frame.renderObjPool = Game::ReservePool(AppVars::MaxGameRenderObjCount,
                                            std::max(kGameRenderObjBlockSize, renderObjBlockSize), "GameRenderObj");
    // The allocators take count and start from the reserved pools, not from the configuration
    // variables, so both sides agree on what was really reserved.
    CreateGameObjectAllocators(frame.objectPool.count, frame.objectPool.start, frame.objectExPool.count,
                               frame.objectExPool.start);
    renderer.InitGameRenderObjAllocator(frame.renderObjPool.count, frame.renderObjPool.start);
}

} // namespace

void bootInit()
{
    KSL::ScopeTimer timer("bootInit");
    KSL_PRINTF(KSL::g_catDebug, "Language: %s\n", KSL::GetLanguage().c_str());
    g_pGameState = g_pApp->CreateGameState();
    {
        KSL::ScopeTimer fileSystems("bootInit_FileSystems");
        // MountFileSystems returns an error text, or null when it succeeded. The steps that
        // follow, such as loading the version and looking up the config file's path, come after it
        // because they go through the file systems.
        if (const char* error = Boot::MountFileSystems())
            KSL_ERROR(KSL::g_catDebug, "mounting the file systems: %s\n", error);
    }
    Boot::CreateReader();
    Boot::LoadVersion();
    g_pLuaState = LuaCreateState();
    KSL::ResetTranslationTable();
    // From here a critical error ends in CriticalErrorHandler, which shows a message box and
    // leaves the process with _exit. That handler writes the log entries itself, so the hook is
    // also marked as one that logs.
    KSL::Debug::SetMessageHook(&CriticalErrorHandler);
    KSL::Debug::SetMessageHookLogs(true);
    ConsoleInstallLogSinks();
    // The old generator is destroyed before the new one exists, so nothing may use g_pRandom
    // between these lines or hold on to the earlier pointer. Seeding from the tick count varies
    // the sequence from one start to the next.
    delete KSL::g_pRandom;
    KSL::g_pRandom = KSL::CreateSharedMersenneTwister();
    KSL::g_pRandom->Seed(plat::TickCount());
    // Needs LoadVersion to have run for the version text, and the mounted file systems to find
    // where config.lua lies.
    WriteInstallRegistry(KSL::GetAppName().c_str(), Boot::GetVersionText().c_str(), "config.lua");
    KSL::Debug::LoadConfig();
    ReadDeveloperMode();
    // How scripts reach objects, entities, class records and the realm's heights.
    InstallGameObjectScriptSources();
    // These sources and registries are installed before RegisterScriptFunctions because scripts
    // already run inside that call and may ask for them.
    InstallClassInfoRegistry();
    InstallRealmScriptSources();
    InstallGridPathfinding();
    InstallGeometricPathfinding();
    InstallApplicationData();
    {
        KSL::ScopeTimer registration("bootInit_RegisterScriptFuncitons");
        g_pApp->RegisterScriptFunctions();
        // The global autorun script has started the renderer on this thread.
        Game::SetRenderThread(plat::CurrentThreadId());
        LuaOpenFileSystemModule(g_pLuaState);
        // Every type is registered now, the renderer's among them.
        LuaGuardFinalizers(g_pLuaState);
    }
    // The folder is added before the watch starts. InitPostLoad later attaches the script monitor
    // to the watch, but only if it is running.
    AddWatchFolder(GetExecDirectory(), "");
    StartFolderWatch({"AppData/ShaderCache"});
}

// Runs after bootInit, since it draws with the renderer that the autorun script created. The order
// of the steps matters: RunBootOps starts work that WaitBootOps then waits for, and the boot
// counts as finished only after InitPostLoad has returned.
void boot_start()
{
    KSL_PRINTF(KSL::g_catDebug, "boot_start start: %u\n", MsSinceStart());
    InitPreload();
    g_pGameSession = g_pApp->CreateGameSession();
    LuaSetRealmNameSource(&CurrentRealmFolder);
    // The interface the start-up scripts recorded (a game's loading picture) is the boot's first
    // frame and every frame the boot draws after it.
    Renderer().UpdateUILPerFrame();
    Game::DrawUIFrame();
    // The packs go in before the native file system is remounted above the union, because a file
    // system registered in the union hides those registered earlier. The boot operations start
    // only when both steps are done.
    Boot::MountPackFolder("Packs", false, false);
    Boot::RemountNativeAboveUnion();
    KSL_PRINTF(KSL::g_catDebug, "boot_start packs mounted: %u\n", MsSinceStart());
    Boot::RunBootOps();
    KSL::InitXInput();
    Boot::WaitBootOps();
    // Mounted after the wait, so the autorun operation has ended before these packs appear, while
    // InitPostLoad already runs with them present.
    Boot::MountPackFolder("Packs/Patches", false, false);
    {
        KSL::ScopeTimer timer("InitPostLoad");
        InitPostLoad();
    }
    Boot::SetBootFinished();
}

// Prepares what the session and the boot frames build on: input targets, handles, terrain types
// and the camera. g_pGameFrame is dereferenced without a test, so it must exist before boot_start
// is called.
void InitPreload()
{
    KSL::ScopeTimer timer("InitPreload");
    Game::GameFrame& frame = *Game::g_pGameFrame;
    // Input targets are served in the order they are registered, so the game keyboard comes ahead
    // of the Lua terminal target, and both ahead of the editor and the key bindings added in
    // InitPostLoad.
    frame.gameKeyboard = new GameKeyboard;
    KSL::Terminal::RegisterTarget(frame.gameKeyboard);
    // The handle manager takes its sizes from the configuration at this moment, by default 500000
    // asynchronous handles and a pool of 501000. It is created before the session, whose objects
    // may need handles.
    HandleManager::Create(AppVars::AsyncHandles, AppVars::HandlePoolSize);
    ReadTerrainTypes();
    KR::IRenderEngine& renderer = Renderer();
    frame.camera = renderer.CreateCamera();
    renderer.SetCameraFrame(*frame.camera, frame.cameraFrame);
    if (KR::IRenderEngine* engine = RenderEngine()) {
        engine->SetGameCamera(frame.camera);
        engine->UpdateCamera();
    }
    // Publishes a first view with a default cursor state before the render hook is added, so code
    // asking for the rendered camera or cursor has something to copy before the hook has run.
    Game::PublishRenderedView(*frame.camera, KR::CursorState());
    frame.renderHook = new Game::GameRenderHook(frame);
    renderer.AddRenderHook(frame.renderHook);
    frame.luaTerminalTarget = new CLuaTerminalTarget;
    KSL::Terminal::RegisterTarget(frame.luaTerminalTarget);
}

// Finishes the set-up that needs the loaded packs and the ended boot operations. The editor is
// optional: CreateEditor may return null, and each use of frame.editor here is guarded for that.
void InitPostLoad()
{
    Game::GameFrame& frame = *Game::g_pGameFrame;
    if (RenderEngine())
        RenderEngine()->PostInit();
    // The host is set before Enter, so the editor can already reach the game through it while
    // entering.
    frame.editor = EDIT::CreateEditor();
    if (frame.editor) {
        EDIT::SetEditorHost(&Game::GameEditorHost());
        frame.editor->Enter();
    }
    // The outlines scripts lay on the terrain follow the ground as the editor's lines do.
    Renderer().SetTerrainLineDrawer([](const KSL::Point& from, const KSL::Point& to, uint32_t colour) {
        IRealm* realm = GameObject::GetRealm();
        if (const Terrain* terrain = realm ? realm->GetTerrain() : nullptr)
            EDIT::DrawTerrainLine(EDIT::GroundCanvas{Game::GameEditorCanvas(), *terrain}, from, to, colour);
    });
    ReserveObjectPools(frame);
    {
        // The game lock is held for the whole use of the Lua state. The call passes one argument,
        // the developer flag, and expects no results; restoring the saved top also drops an error
        // message left by a failed call.
        KSL::ScopedLock lock(g_GameLock);
        if (lua_State* L = g_pLuaState) {
            const int top = lua_gettop(L);
            LuaPushFunction(L, "UI", "ShowConsoleLog");
            lua_pushboolean(L, g_bDeveloper);
            LuaProtectedCall(L, 1, 0, "ShowConsoleLog");
            lua_settop(L, top);
        }
    }
    frame.cursorState = Renderer().CreateCursorState();
    frame.fileMonitor = new CLuaChangeNotificationsMonitor;
    if (IsFolderWatchRunning())
        AddFolderWatchListener(frame.fileMonitor);
    // The editor sees input before the key bindings.
    if (frame.editor)
        KSL::Terminal::RegisterTarget(frame.editor);
    CreateKeybindings();
    LuaRegisterSoundConfig();
    // A sound device that cannot be opened leaves the silent back end in place.
    KSL::CSoundSystem::Init(plat::CreateOpenALSound(KSL::SoundBackEndHost()).release(),
                            *KSL::Terminal::GetWindowHandle());
    // Created after the sound system is initialised. Its clock is the session's last tick, or 0
    // without a session, and is set before ReadConfig; the update period comes last, from the
    // configuration variable.
    g_pWorldSound = new WorldSound;
    SetObjectSoundListener(g_pWorldSound);
    // Save games carry the application's own data between the handles and the realm.
    SetAppDataPersister(
        [](KSL::IPersistStream* stream) { return g_pApp ? g_pApp->PersistAppData(stream) : nullptr; });
    g_pWorldSound->SetGameClock([]() -> uint32_t { return g_pGameSession ? g_pGameSession->GetLastTick() : 0; });
    g_pWorldSound->ReadConfig();
    g_pWorldSound->SetUpdatePeriod(AppVars::SoundListenerMinUpdatePeriod);
}

namespace KGE {

void RegisterScriptLibraries()
{
    lua_State* L = g_pLuaState;
    KR::IRenderEngine& renderer = Renderer();
    // Scripts are located through this mapping, so it precedes the autorun script. The stack is
    // then grown for up to 256 more values, and the saved top lets everything the libraries leave
    // behind be removed at the end in one step.
    MapScriptFolder();
    lua_checkstack(L, 256);
    const int top = lua_gettop(L);
    // In this order: where two libraries define one global, the later one's stands. The utility
    // globals take in the maths, intersection and texture functions; the main engine exports open
    // the interface library with the render exports.
    LuaRegisterUtilityFunctions(L);
    LuaRegisterMathFunctions(L);
    LuaRegisterIntersectionFunctions(L);
    renderer.RegisterTextureScriptFunctions(L);
    LuaRegisterPoint(L);
    LuaRegisterBox(L);
    LuaRegisterEntityFlags(L);
    LuaRegisterSoundLibrary(L);
    LuaRegisterEngineExports(L);
    LuaRegisterVarFunctions(L);
    LuaRegisterTimeFunctions(L);
    LuaRegisterSoundFunctions(L);
    LuaRegisterEntityExports(L);
    LuaRegisterPlacementExports(L);
    RegisterGameObjectLua(L);
    LuaRegisterDiplomacy(L);
    RegisterObjectTerrainSearchLua(L);
    RegisterObjectTerrainMarksLua(L);
    RegisterTerrainLua(L);
    SetNewRealmRequester(RequestNewRealmTerrain);
    RegisterRealmLua(L);
    // Only the address is handed over; the object is a static of this file, so it outlives the Lua
    // state's use of it.
    SetRealmSelection(&s_gameStateRealms);
    RegisterSceneParamsLua(L);
    LuaRegisterQueries(L);
    // Returns false and leaves both points untouched when there is no game frame, no controller,
    // or a controller of another kind than RtsCam; the cast yields null in the last two cases.
    SetDragRectCameraSource([](KSL::Point& eye, KSL::Point& lookAt) {
        const Game::GameFrame* frame = Game::g_pGameFrame;
        const auto* camera = frame ? dynamic_cast<const KR::RtsCam*>(frame->controller) : nullptr;
        if (!camera)
            return false;
        camera->GetPosLookAt(eye, lookAt);
        return true;
    });
    LuaOpenXInput(L);
    LuaRegisterBacktrace();
    LuaRegisterDebugger(L);
    LuaRegisterDebuggerTrace(L);
    LuaRegisterKeybindings(L);
    RegisterGridLua(L);
    // The host and the realm queries are set before the camera functions are registered, so no
    // script can call those functions without them.
    KR::SetCameraHost(&Game::GameCameraHost());
    KR::Particles::SetRealmQueries(&KR::Particles::GameRealm());
    KR::RegisterCameraLua(L);
    renderer.RegisterEngineScriptFunctions(L);
    renderer.RegisterDtmScriptTable(L);
    LuaOpenTerminal(L);
    LuaRegisterReload(L);
    RegisterBounceControllerLua(L);
    LuaRegisterSavegamePermanents(L);
    LuaRegisterXbox360(L);
    // Set before the autorun script runs, so scripts can test these constants from their first
    // line.
    LuaSetConst(L, "GoldMaster", 1);
    LuaSetConst(L, "KGE_EDITOR", 1);
    LuaSetConst(L, "TCFG_USE_VISIBLE_HEIGHTMAP", 1);
    RegisterPathLua(L);
    RegisterObjectPathLua(L);
    RegisterRealmPathLua(L);
    RegisterCollisionLua(L);
    LuaRegisterSerializer(L);
    EDIT::RegisterEditorLua(L);
    LuaOpenPluto(L);
    constexpr char kGlobalAutorun[] = "Data/KGE/Global/autorun.lua";
    const bool ran = LuaDoFile(kGlobalAutorun, false);
    // The box says where the scripts stopped, as the script error names it (file and line), so that
    // a game maker need not look for it in the log.
    std::string where;
    // A failed run leaves its error on top of the stack. If nothing lies above the saved top, or
    // the value is neither a string nor a number, the file's name with a fixed remark is used
    // instead.
    if (!ran)
        where = lua_gettop(L) > top && lua_isstring(L, -1) ? lua_tostring(L, -1)
                                                           : std::string(kGlobalAutorun) + ": its error is not text";
    // `where` holds its own copy, since Lua may free the error text once it is popped. In the
    // fatal text below, %%r1 becomes %r1 after formatting; CriticalErrorText cuts at
    // kCriticalErrorArgument, translates the key before it and fills %r1 with `where`.
    lua_settop(L, top);
    // The global autorun script creates the window and the renderer: the game cannot go on without it.
    if (!ran)
        KSL_FATAL("[[KGE_NO_AUTORUN][The game's start-up scripts could not be run: %%r1. Game will now close.][Error "
                  "Message]]%s%s",
                  kCriticalErrorArgument, where.c_str());
}

// The version is written first and stands even if the install path cannot be found; in that case
// the path and the last-run values are left as they were.
void WriteInstallRegistry(const char* appName, const char* version, const char* configFile)
{
    const KSL::RegKey root(KSL::kLocalMachine);
    KSL::RegKey application;
    application.Open(root, (std::string("SOFTWARE\\Corvanth Games\\") + appName).c_str(), KSL::RegKey::kWrite);
    application.SetString("Version", version);
    std::string path;
    // A non-null result is an error. A path no longer than the file name has no folder part, so it
    // is refused too, which also keeps the subtraction below from wrapping.
    if (KSL::FS::GetPropertyString(configFile, KSL::FS::g_PropOSPath, path) || path.size() <= strlen(configFile))
        return;
    // Cuts the file name off and keeps the separator: "/opt/game/config.lua" has 20 characters,
    // config.lua has 10, and "/opt/game/" remains. This relies on the path ending in configFile.
    path.resize(path.size() - strlen(configFile));
    application.SetString("Path", path.c_str());
    KSL::RegKey vendor;
    vendor.Open(root, "SOFTWARE\\Corvanth Games", KSL::RegKey::kWrite);
    vendor.SetString("LastRun", GetExecFilename());
    vendor.SetString("LastRunPath", path.c_str());
}

} // namespace KGE
