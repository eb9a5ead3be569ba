/*
 * Brackets one run of the game with the process-wide services it needs, and picks the cursor image
 * the renderer shows. SetAppName must come first: it opens the user folder and the logs and
 * publishes the object through g_pApp. Run then enters the game, and the destructor takes the
 * services down in a fixed order. Realm creation reads the files and then prepares the result,
 * while the state and session factories return plain defaults for a derived class to replace. The
 * cursor setters store one value each and then let ApplyCursor work out the winner again.
 */
#include "Src/app/appGameApp.h"
#include "KSL/core/crThreadError.h"

#include "Src/app/appBoot.h"
#include "Src/app/appConfigVars.h"
#include "Src/app/appFolders.h"
#include "Src/app/appGame.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appGameState.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/reload/luaFolderWatch.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/lua/luaState.h"
#include "KSL/settings/crConfigVar.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crTiming.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSystem.h"
#include "KSL/crash/crCrash.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crTranslation.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/settings/crConfigVar.h"

#include <sys/stat.h>

#include <filesystem>

namespace KGE {

CGameApp* g_pApp = nullptr;

namespace {

constexpr char kCredentialsCache[] = "AppData/cvdata._cl";

int RunGame()
{
    return Game::Run();
}

std::string WithSlash(std::string folder)
{
    // An empty name gets a slash too, so the result can be joined directly with a file name:
    // "AppData" becomes "AppData/", while "AppData\" stays as it is.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    return folder;
}

} // namespace

void InstallApplicationData()
{
    // The lambda looks g_pApp up at each call, so it can be installed before an application is
    // named, and it yields null once the destructor has cleared the pointer.
    SetAppDataPersister([](KSL::IPersistStream* stream) { return g_pApp ? g_pApp->PersistAppData(stream) : nullptr; });
}

CGameApp::CGameApp() = default;

void CGameApp::SetAppName(const char* name)
{
    KSL::SetAppName(name);
    std::string appData = KSL::GetSpecialFolderPath(KSL::CSIDL_APPDATA);
    if (appData.empty())
        appData = ".";
    appData = WithSlash(appData);
    m_userFolder = WithSlash(appData + KSL::GetRegistryAppName(false));
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, so a folder that cannot be
    // created does not end the start-up here.
    std::filesystem::create_directories(m_userFolder, ignored);
    KSL::Debug::InitRoot();
    KSL::Debug::Init((m_userFolder + "logs/").c_str(), (m_userFolder + "crashes/default.dmp").c_str(),
                     (m_userFolder + "crashes/").c_str());
    KSL_PRINTF(KSL::g_catDebug, "%s started, command line: %s\n", name, KSL::GetCmdLine());
    m_named = true;
    g_pApp = this;
}

int CGameApp::Run()
{
    KSL::Debug::SetCrashHook(&CrashHook);
    if (KSL::IsDebuggerPresent())
        return RunGame();
    return KSL::Debug::GuardedCall(&RunGame);
}

void CGameApp::RegisterScriptFunctions()
{
    RegisterScriptLibraries();
}

const char* CGameApp::PersistAppData(KSL::IPersistStream*)
{
    return nullptr;
}

GameState* CGameApp::CreateGameState()
{
    return new GameState;
}

GameSession* CGameApp::CreateGameSession()
{
    return new GameSession;
}

Realm* CGameApp::CreateRealm(const char* name)
{
    KSL::ScopeTimer timer("CreateRealm");
    Realm* realm = ReadRealm(name);
    // A failed read passes through as null, already logged by ReadRealm; only a realm that was
    // read is prepared.
    if (realm)
        PrepareRealm(*realm);
    return realm;
}

Realm* CGameApp::ReadRealm(const char* name)
{
    const char* error = nullptr;
    Realm* realm = KGE::ReadRealm(name ? name : "", error);
    if (!realm) {
        // The realm's reader left the reason in the thread's message, such as which file is missing.
        const char* reason = KSL::Debug::FindThreadMessageBuffer();
        // The thread's message is preferred when it holds text; otherwise the reader's own error
        // is logged. A null name is read and logged as "".
        KSL_ERROR(KSL::g_catDebug, "realm %s: %s\n", name ? name : "", reason && *reason ? reason : error);
    }
    return realm;
}

CGameApp::~CGameApp()
{
    if (!m_named)
        return;
    // The order matters: later steps free what earlier ones still use.
    g_pApp = nullptr;
    // Scripts get their last call while the Lua state is still open; it is closed further down.
    // The lock covers this call alone and is free again before the folder watch is stopped.
    if (g_pLuaState) {
        KSL::ScopedLock lock(g_GameLock);
        LuaCallFunction(g_pLuaState, nullptr, "LuaAutoDone");
    }
    StopFolderWatch();
    KSL::Debug::Done();
    LuaCloseState();
    KSL::Debug::SetMessageHook(nullptr);
    delete KSL::g_pTranslationTable;
    KSL::g_pTranslationTable = nullptr;
    // The deletion goes through KSL::FS, so it has to come before FS::Shutdown. In developer mode
    // the file is kept.
    if (!AppVars::Developer && KSL::FS::Exists(kCredentialsCache))
        KSL::FS::Delete(kCredentialsCache);
    UnmountTransFS();
    Boot::ReleaseBootMemory();
    KSL::FS::Shutdown();
    delete g_pGameState;
    g_pGameState = nullptr;
    LuaVar::DoneRegistry();
    KSL::StrID::Done();
}

void CGameApp::SetWaitMouseCursor(bool on)
{
    m_wait = on;
    ApplyCursor();
}

void CGameApp::SetUIMouseCursor(const char* file)
{
    // Null and "" both mean that the interface has no cursor of its own, which lets the
    // application's cursor show again.
    m_uiCursor = file ? file : "";
    ApplyCursor();
}

void CGameApp::SetWaitMouseCursorFile(const char* file)
{
    m_waitCursor = file ? file : "";
    ApplyCursor();
}

void CGameApp::SetAppMouseCursor(const char* file)
{
    m_appCursor = file ? file : "";
    ApplyCursor();
}

void CGameApp::ApplyCursor()
{
    Renderer().SetCursorImage(GetCurrentCursor().c_str());
}

const std::string& CGameApp::GetCurrentCursor() const
{
    // The result refers to a member, so a later setter call can change the text behind a reference
    // the caller kept.
    if (m_wait)
        return m_waitCursor;
    return m_uiCursor.empty() ? m_appCursor : m_uiCursor;
}

void CrashHook()
{
    // The crash path neither allocates nor waits: the line is formatted on the stack.
    const HandleManager* manager = g_pHandleManager;
    if (!manager || !g_catHandle.enabled)
        return;
    char line[160];
    const size_t length = manager->FormatUsage(line, sizeof line);
    KSL::Debug::WriteLogFromCrash(line, length);
}

} // namespace KGE
