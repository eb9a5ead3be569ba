/*
 * Makes the application's functions callable from Lua and connects them to the game's state. Most
 * functions read their arguments through LuaArgs, report a bad one with LuaReportError and then
 * either query a subsystem or leave a request behind. Quitting, saving and loading work by
 * request: the script gets its answer before the work is carried out. RenderFrame is different and
 * blocks until a frame has been presented. LuaRegisterEngineExports puts everything into a Lua
 * state, along with the callbacks through which other Lua libraries reach the terrain types and
 * the render engine.
 */
#include "Src/app/appExports.h"

#include "Src/app/appBoot.h"
#include "Src/app/appFolders.h"
#include "Src/app/appGame.h"
#include "Src/app/appGameApp.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appGameState.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "Src/app/appRenderEngine.h"
#include "Src/app/appSaveGame.h"
#include "Src/app/appSaveTemporaries.h"
#include "Src/app/appWorldChange.h"
#include "KGE/lua/debug/luaDebugExports.h"
#include "KGE/lua/desktop/luaDesktopExports.h"
#include "KGE/lua/fs/luaFileExports.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaGeometryExports.h"
#include "KGE/lua/text/luaUtf8Lib.h"
#include "KGE/lua/utility/luaUtilityFiles.h"
#include "KGE/lua/web/luaWebExports.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crText.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crVersion.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsPath.h"
#include "KSL/term/crTerminal.h"
#include "platform/sys/sysThread.h"

#include <cstdlib>

namespace KGE {

namespace {

// Ends an export on an error: the text is reported and the script receives no results, so the call
// reads as nil in an assignment.
int ReportAndReturn(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

int SetRenderMode(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return ReportAndReturn(L, error);
    // An unknown name is only reported; the script carries on.
    if (!Game::SetRenderMode(name))
        LuaReportError(L, (std::string("Invalid render mode specified: ") + name).c_str(), 1);
    return 0;
}

int RenderFrame(lua_State* L)
{
    KR::IRenderEngine* engine = RenderEngine();
    // The render thread presents the frame this call waits for: it must not wait for itself.
    if (!engine || Game::IsRenderThread())
        return ReportAndReturn(L, "RenderFrame - not on the render thread");
    // Read before the frame is asked for: a frame presented straight after the request would
    // otherwise already be in the count, and the loop would wait for yet another one.
    const uint32_t presented = engine->PresentedFrames();
    Game::RenderMovieFrame();
    // The render thread may need the game lock to present the frame.
    const Game::GameLocksLetGo letGo;
    // Tests for a difference, not for a larger number, so a counter that wraps round still ends
    // the wait. Quitting ends it too, since no further frame may come.
    while (engine->PresentedFrames() == presented && !g_bQuit)
        plat::SleepMs(1);
    return 0;
}

// EngineChangeWorld(world [, realm]). The world is used as a folder path just as given, whereas
// ListRealms puts "Missions/" in front of its argument.
int EngineChangeWorld(lua_State* L)
{
    const char* world = nullptr;
    const char* realm = "";
    const char* error =
        lua_gettop(L) == 1 ? LuaArgs::Read_Str(L, world).error : LuaArgs::Read_Str_Str(L, world, realm).error;
    if (error) {
        LuaReportError(L, error, 1);
        return LuaReturnNilAndError(L, error);
    }
    // "Missions/A" and "Missions/A/" both become "Missions/A/", so that "realms.xml" can be
    // appended directly.
    std::string folder = world;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // An empty world skips this test and is passed on with an empty realm, whatever realm the
    // script named.
    if (!folder.empty() && !KSL::FS::Exists((folder + "realms.xml").c_str())) {
        const std::string missing = std::string("ChangeWorld - can't find world named ") + world;
        LuaReportError(L, missing.c_str(), 1);
        return LuaReturnNilAndError(L, missing.c_str());
    }
    // Like the engine's other loaders, the change says whether it was carried out: true, or nil and
    // why (the running realm then plays on).
    const std::string refused = Game::RequestWorldChange(folder, folder.empty() ? "" : realm);
    // An empty text means the request was accepted; any other text is the reason for the refusal.
    if (!refused.empty())
        return LuaReturnNilAndError(L, refused.c_str());
    return LuaReturnBool(L, true);
}

// True only while a world change asked for where it could not run at once waits for the "Lua"
// thread.
int IsChangingWorld(lua_State* L)
{
    return LuaReturnBool(L, Game::IsWorldChangePending());
}

int Quit(lua_State*)
{
    // Only raises the flag. The script runs on after the call, and a RenderFrame that is waiting
    // sees the flag and returns.
    g_bQuit = true;
    return 0;
}

int IsQuitInProcess(lua_State* L)
{
    return LuaReturnBool(L, g_bQuit);
}

int InvalidateMinimap(lua_State* L)
{
    KSL::Point* point = nullptr;
    if (const char* error = LuaArgs::Read_Point(L, point).error)
        return ReportAndReturn(L, error);
    GameSession* session = g_pGameSession;
    IRealm* realm = session ? session->GetRealm() : nullptr;
    // Without a session, realm or map there is no minimap to redraw, and the call quietly does
    // nothing.
    if (IMap* map = realm ? realm->GetMap() : nullptr)
        map->AddMinimapDirty(*point);
    return 0;
}

int IsShuttingDown(lua_State* L)
{
    GameSession* session = g_pGameSession;
    // False when there is no session or realm at all, not only while one is running normally.
    return LuaReturnBool(L, session && session->GetRealm() && session->GetRealm()->IsTearingDown());
}

// SaveGame(folder [, name]). Returns the path the save will have, or nil and the reason. A bad
// argument is reported instead and returns nothing.
int SaveGame(lua_State* L)
{
    const char* folder = nullptr;
    const char* name = nullptr;
    const char* error =
        lua_gettop(L) == 1 ? LuaArgs::Read_Str(L, folder).error : LuaArgs::Read_Str_Str(L, folder, name).error;
    if (error)
        return ReportAndReturn(L, error);
    // An empty folder stands for "AppData/". The name is appended without a separator, so a folder
    // given by the script has to end with its own slash: "AppData/" and "first" give
    // "AppData/first".
    std::string target = *folder ? folder : "AppData/";
    if (name) {
        target += name;
    } else if (const char* nameError = GetNextSaveFileName(target, target.c_str())) {
        lua_pushnil(L);
        lua_pushstring(L, nameError);
        return 2;
    }
    // Checked after the path is complete, so a generated name passes through the same test as one
    // from the script.
    if (const char* pathError = CheckSavePath(target)) {
        lua_pushnil(L);
        lua_pushstring(L, pathError);
        return 2;
    }
    // Nothing is written here. The returned path says where the save is meant to go, not that it
    // succeeded; scripts follow it with IsGameSaving and LastSaveError.
    Game::SetPendingSave(target);
    return LuaReturnString(L, target);
}

int LoadGame(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return ReportAndReturn(L, error);
    // The path is checked before it is stored, so a refused name leaves an earlier pending load as
    // it was.
    if (const char* error = KSL::CheckRelativePath(name))
        return ReportAndReturn(L, error);
    Game::SetPendingLoad(name);
    return 0;
}

int IsGameSaving(lua_State* L)
{
    return LuaReturnBool(L, Game::IsSaving());
}
int IsGameLoading(lua_State* L)
{
    return LuaReturnBool(L, Game::IsLoading());
}
int IsSettingNewTerrain(lua_State* L)
{
    return LuaReturnBool(L, Game::IsNewRealmRequested());
}

// Storage functions hand back an error text, with null for success. Scripts get true or false,
// followed by the numeric code for that text.
int ReturnOkAndCode(lua_State* L, const char* error)
{
    lua_pushboolean(L, error == nullptr);
    lua_pushinteger(L, LuaStorageResultCode(error));
    return 2;
}

int OpenAndMountSaveFileExport(lua_State* L)
{
    const char* file = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, file).error)
        return ReportAndReturn(L, error);
    // A refused path gives the script false and a code, like a failed mount, whereas a missing
    // argument is reported and returns nothing.
    if (const char* error = KSL::CheckRelativePath(file))
        return ReturnOkAndCode(L, error);
    return ReturnOkAndCode(L, OpenAndMountSaveFile(file, false));
}

int UnmountSaveFileExport(lua_State* L)
{
    return ReturnOkAndCode(L, UnmountSaveFile());
}
int LastSaveError(lua_State* L)
{
    return LuaReturnInt(L, LuaStorageResultCode(Game::GetLastSaveError()));
}

// The boot sets the user's folders up; outside developer mode a later script cannot move them (a
// mission would put "AppData" into the game's own folder).
int SetupDirectoriesExport(lua_State* L)
{
    // Static to the process, not to the Lua state: a newly created state finds the folders already
    // set up.
    static bool s_foldersSetUp = false;
    bool local = false;
    if (const char* error = LuaArgs::Read_Bool(L, local).error)
        return ReportAndReturn(L, error);
    if (s_foldersSetUp && !g_bDeveloper)
        return ReportAndReturn(L, "SetupDirectories: the user's folders are set up once, by the boot");
    // Taken before the flag changes, since the clean-up below must run for the first successful
    // set-up and not again when developer mode repeats the call.
    const bool first = !s_foldersSetUp;
    // A failed attempt leaves the flag false, so the set-up may be tried again.
    s_foldersSetUp = SetupDirectories(local);
    // At start, before anything can save: what a killed save left behind goes.
    if (s_foldersSetUp && first)
        RemoveAbandonedSaveTemporaries();
    return 0;
}

int Version(lua_State* L)
{
    KSL::IVersion* version = Boot::GetVersion();
    // Without version data the script gets no results at all.
    if (!version)
        return 0;
    // The minor number is padded to two digits and the build to three: 1, 2 and 34 read
    // "1.02.034". The plain number follows as the second result, which is easier to compare.
    lua_pushstring(
        L, KSL::FormatString("%d.%02d.%03d", version->GetMajor(), version->GetMinor(), version->GetBuild()).c_str());
    lua_pushinteger(L, version->GetNumber());
    return 2;
}

int GetAppName(lua_State* L)
{
    return LuaReturnString(L, KSL::GetRegistryAppName(false));
}
int GetExecName(lua_State* L)
{
    return LuaReturnString(L, KSL::GetFileName(GetExecFilename()));
}
int GetExecDirectoryExport(lua_State* L)
{
    return LuaReturnString(L, GetExecDirectory());
}
int GetAppCmdLine(lua_State* L)
{
    return LuaReturnString(L, KSL::GetCmdLine());
}
int GetUsername(lua_State* L)
{
    return LuaReturnString(L, KSL::GetUserName());
}
int IsFullScreen(lua_State* L)
{
    return LuaReturnBool(L, KSL::Terminal::IsFullScreen());
}
int IsVSync(lua_State* L)
{
    KR::IRenderEngine* engine = RenderEngine();
    return LuaReturnBool(L, engine && engine->IsVSync());
}

// Names the folders in "Missions" that hold a realms.xml. Other folders and loose files are passed
// over, and a folder that cannot be listed gives nil and the error.
int ListWorlds(lua_State* L)
{
    KSL::RCPtr<KSL::FS::IEnum> cursor;
    if (const char* error = KSL::FS::EnumFolder(cursor, "Missions")) {
        lua_pushnil(L);
        lua_pushstring(L, error);
        return 2;
    }
    std::vector<std::string> names;
    for (; cursor && cursor->IsValid(); cursor->Next())
        if ((cursor->GetAttributes() & KSL::FS::kFolder) &&
            KSL::FS::Exists((std::string(cursor->GetPath()) + "/realms.xml").c_str()))
            names.push_back(cursor->GetName());
    return LuaReturnStringVec(L, names);
}

// Copies the names, so the result does not depend on how long the records live.
std::vector<std::string> RealmNames(const std::vector<RealmRecord>& records)
{
    std::vector<std::string> names;
    for (const RealmRecord& record : records)
        names.push_back(record.name.c_str());
    return names;
}

int ListRealms(lua_State* L)
{
    // Tests for a real string: lua_isstring would also accept a number, which here selects the
    // global list just as a missing argument does.
    if (lua_type(L, 1) != LUA_TSTRING)
        return LuaReturnStringVec(L, RealmNames(RealmsBrowser::Get()));
    // Another world's list is read beside the global one: the running game's selected realm is a
    // record of the global list, which a reload would free under it.
    std::vector<RealmRecord> records;
    uint32_t defaultIndex = 0;
    // A list that fails to load is emptied of anything already read, so the script sees an empty
    // table, not half a world.
    if (!RealmsBrowser::Load((std::string("Missions/") + lua_tostring(L, 1) + "/realms.xml").c_str(), records,
                             defaultIndex))
        records.clear();
    return LuaReturnStringVec(L, RealmNames(records));
}

int RealmFilesName(lua_State* L)
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    // The realm's name is followed by what GetRealmFilesName gives for it; without a realm the
    // answer is the plain word "realm".
    return LuaReturnString(L, realm ? realm->GetName() + GetRealmFilesName(realm->GetName()) : std::string("realm"));
}

// Accepts any arguments and returns nothing, so scripts that call the device functions registered
// with it need no special case.
int DoNothing(lua_State*)
{
    return 0;
}
int ReturnTrue(lua_State* L)
{
    return LuaReturnBool(L, true);
}
int ReturnFalse(lua_State* L)
{
    return LuaReturnBool(L, false);
}

// The setter is a template argument, so each use becomes a separate plain function that Lua can
// register, with no upvalue to carry the choice. The argument is checked even when there is no
// application to receive it.
template <void (CGameApp::*Setter)(const char*)>
int SetCursorFile(lua_State* L)
{
    const char* file = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, file).error)
        return ReportAndReturn(L, error);
    if (g_pApp)
        (g_pApp->*Setter)(file);
    return 0;
}

// SetUIMouseCursor([file]): no file, or nil, clears the interface's cursor.
int SetUIMouseCursor(lua_State* L)
{
    // Handled before SetCursorFile, which insists on a string.
    if (lua_isnoneornil(L, 1)) {
        if (g_pApp)
            g_pApp->SetUIMouseCursor("");
        return 0;
    }
    return SetCursorFile<&CGameApp::SetUIMouseCursor>(L);
}

int SetWaitMouseCursor(lua_State* L)
{
    bool on = false;
    if (const char* error = LuaArgs::Read_Bool(L, on).error)
        return ReportAndReturn(L, error);
    if (g_pApp)
        g_pApp->SetWaitMouseCursor(on);
    return 0;
}

int GetMouseCursor(lua_State* L)
{
    // Lua copies the string while pushing it, so the text need not outlive this statement.
    lua_pushstring(L, g_pApp ? g_pApp->GetCurrentCursor().c_str() : "");
    return 1;
}

// The hidden cursor is the terminal's request, which the editor's brushes share.
int HideMouseCursor(lua_State*)
{
    KSL::Terminal::HideCursor();
    return 0;
}
int ShowMouseCursor(lua_State*)
{
    KSL::Terminal::ShowCursor();
    return 0;
}
int IsMouseCursorHidden(lua_State* L)
{
    return LuaReturnBool(L, KSL::Terminal::IsCursorOff());
}

// WriteScreenshot(file [, width, height]). With the file alone, both sizes are passed on as 0. The
// picture is requested from the engine, not written before the call returns.
int WriteScreenshot(lua_State* L)
{
    const char* file = nullptr;
    int32_t width = 0, height = 0;
    const char* error =
        lua_gettop(L) == 1 ? LuaArgs::Read_Str(L, file).error : LuaArgs::Read_Str_Int_Int(L, file, width, height).error;
    if (error)
        return ReportAndReturn(L, error);
    // Screenshots go to the user's writable folders only, never into the game's.
    std::string target;
    if (const char* pathError = LuaCheckScriptWritePath(file, target))
        return ReportAndReturn(L, pathError);
    if (KR::IRenderEngine* engine = RenderEngine()) {
        // Loaded once, so both comparisons below see the same mode even if another thread changes
        // it meanwhile.
        const int mode = Game::g_RenderMode.load();
        if (!engine->RequestScreenshot(target, width, height, mode == Game::kModeScene || mode == Game::kModeMovie))
            return ReportAndReturn(L, "the screenshot was refused: too many are waiting, or the name is no picture's");
    }
    return 0;
}

// os.getenv, while the operating-system library of the scripts does not exist yet.
int GetEnv(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return ReportAndReturn(L, error);
    const char* value = getenv(name);
    // An unset variable returns no result, which a script reads as nil; a variable set to nothing
    // returns an empty string.
    if (!value)
        return 0;
    return LuaReturnString(L, value);
}

// Adds getenv only where it is missing, creating the "os" table if need be. A getenv that is
// already there is kept.
void RegisterGetEnv(lua_State* L)
{
    lua_getglobal(L, "os");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops the value it stores, so a second reference to the new table is pushed
        // first; the one left over receives the field below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "os");
    }
    lua_getfield(L, -1, "getenv");
    const bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing) {
        lua_pushcfunction(L, GetEnv);
        lua_setfield(L, -2, "getenv");
    }
    // Removes the table, leaving the stack as it was on entry.
    lua_pop(L, 1);
}

const luaL_Reg kExports[] = {
    {"SetRenderMode", SetRenderMode},
    {"RenderFrame", RenderFrame},
    {"EngineChangeWorld", EngineChangeWorld},
    {"IsChangingWorld", IsChangingWorld},
    {"quit", Quit},
    {"IsQuitInProcess", IsQuitInProcess},
    {"SaveGame", SaveGame},
    {"LoadGame", LoadGame},
    {"IsGameSaving", IsGameSaving},
    {"IsGameLoading", IsGameLoading},
    {"IsSettingNewTerrain", IsSettingNewTerrain},
    {"InvalidateMinimap", InvalidateMinimap},
    {"OpenAndMountSaveFile", OpenAndMountSaveFileExport},
    {"UnmountSaveFile", UnmountSaveFileExport},
    {"LastSaveError", LastSaveError},
    {"SetupDirectories", SetupDirectoriesExport},
    {"Version", Version},
    {"GetAppName", GetAppName},
    {"GetExecName", GetExecName},
    {"GetExecDirectory", GetExecDirectoryExport},
    {"GetAppCmdLine", GetAppCmdLine},
    {"GetUsername", GetUsername},
    {"IsFullScreen", IsFullScreen},
    {"IsVSync", IsVSync},
    {"ListWorlds", ListWorlds},
    {"ListRealms", ListRealms},
    {"GetRealmFilesName", RealmFilesName},
    {"XboxDeviceSuspend", DoNothing},
    {"XboxDeviceResume", DoNothing},
    {"XboxDeviceSuspended", ReturnTrue},
    {"IsDemoMode", ReturnFalse},
    {"SetUIMouseCursor", SetUIMouseCursor},
    {"SetWaitMouseCursor", SetWaitMouseCursor},
    {"GetMouseCursor", GetMouseCursor},
    {"HideMouseCursor", HideMouseCursor},
    {"ShowMouseCursor", ShowMouseCursor},
    {"IsMouseCursorHidden", IsMouseCursorHidden},
    {"SetWaitMouseCursorFile", SetCursorFile<&CGameApp::SetWaitMouseCursorFile>},
    {"SetAppMouseCursor", SetCursorFile<&CGameApp::SetAppMouseCursor>},
    {"WriteScreenshot", WriteScreenshot},
};

} // namespace

// Called with the Lua state that is to receive the exports. The callbacks set here look up the
// terrain types and the engine when they are called, so neither has to be ready at registration.
void LuaRegisterEngineExports(lua_State* L)
{
    LuaRegisterGlobals(L, kExports);
    lua_register(L, "IsShuttingDown", IsShuttingDown);
    LuaRegisterGeometryFunctions(L);
    Renderer().RegisterRenderExports(L);
    LuaRegisterFileExports(L);
    // A script's index is a position of the terrain type table: the record that position shows.
    LuaSetTerrainTextureSource([](int index, std::vector<std::string>& files) {
        // Negative indices are turned away before the cast to an unsigned type. With ten records,
        // 0 to 9 are accepted and 10 is not.
        if (index < 0 || static_cast<size_t>(index) >= g_TerrainTypes.Count())
            return false;
        const TerrainType& type = g_TerrainTypes.RecordAt(static_cast<size_t>(index));
        // The order is fixed: diffuse, normal, specular.
        files = {type.diffuse, type.normal, type.specular};
        return true;
    });
    LuaSetScreenshotWrittenTest([] {
        KR::IRenderEngine* engine = RenderEngine();
        // Without an engine no screenshot counts as written.
        return engine && engine->IsScreenshotWritten();
    });
    LuaRegisterDesktopFunctions(L);
    LuaOpenUtf8(L);
    LuaRegisterDebugFunctions(L);
    LuaRegisterWebFunctions(L);
    // Comes after the libraries above, so a getenv registered by one of them would take
    // precedence.
    RegisterGetEnv(L);
    static const struct {
        const char* name;
        int32_t value;
    } kConstants[] = {{"sibmAdd", 1},          {"sibmMul", 0},         {"sibmPremul", 2},        {"ptLineList", 1},
                      {"ptLineStrip", 2},      {"ptTriList", 3},       {"ptTriStrip", 4},        {"ptTriFan", 5},
                      {"ptPointList", 6},      {"ErrorNoError", 0},    {"ErrorGeneralError", 1}, {"ErrorDiskFull", 2},
                      {"ErrorFileCorrupt", 3}, {"ErrorNoSuchUser", 4}, {"ErrorNotFound", 5},     {"ErrorNoDevice", 6}};
    for (const auto& constant : kConstants)
        LuaSetConst(L, constant.name, constant.value);
}

} // namespace KGE
