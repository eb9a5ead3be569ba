#pragma once
#include <string>

namespace KSL {
class IPersistStream;
}

namespace KGE {

class GameState;
class GameSession;
class Realm;

// The frame's root: it names the run, owns its user folders and cursor files, and tears the script
// state and the file systems down at the end. Its virtual operations are where a game specialises
// the engine.
class CGameApp {
public:
    CGameApp();
    virtual ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // Names the application, creates its user folder with the logs and crash folders, opens the log.
    virtual void SetAppName(const char* name);
    // The game, under the crash guard unless a debugger is attached; returns the exit status.
    virtual int Run();
    virtual void RegisterScriptFunctions();
    virtual const char* PersistAppData(KSL::IPersistStream* stream);
    virtual GameState* CreateGameState();
    virtual GameSession* CreateGameSession();
    virtual Realm* CreateRealm(const char* name);
    // The realm's files read (KGE::ReadRealm), or null with the reason in the log.
    Realm* ReadRealm(const char* name);

    // Each setter hands the current file to the engine's cursor at once (when the engine exists).
    void SetWaitMouseCursor(bool on);
    void SetUIMouseCursor(const char* file);
    void SetWaitMouseCursorFile(const char* file);
    void SetAppMouseCursor(const char* file);
    // The wait cursor while waiting, else the interface's cursor when set, else the application's.
    const std::string& GetCurrentCursor() const;

private:
    void ApplyCursor();

    bool m_wait = false;
    std::string m_waitCursor = "Common/UI/waitcursor.tga";
    std::string m_uiCursor;
    std::string m_appCursor = "Common/UI/cursor.tga";
    std::string m_userFolder;
    // Only a named application owns the run's services and tears them down.
    bool m_named = false;
};

extern CGameApp* g_pApp;

// Lets every save game carry the running application's own data (its PersistAppData), between the
// session's handle tables and the realm. The boot installs it.
void InstallApplicationData();

// The fatal-error hook: shows the translated message, ends the logs and the file systems and ends
// the process with exit code -1, or with the start-up failure's status before the game started.
// The text the fatal-error box shows.
// A fatal message "key" + kCriticalErrorArgument + "text" shows the key with its placeholder %r1 filled
// with the text, which is not translated (a file name, a script error).
inline constexpr char kCriticalErrorArgument[] = "@@@";
std::string CriticalErrorText(const char* text, const char* file, int line);
[[noreturn]] void CriticalErrorHandler(const char* text, const char* file, int line);
// Logs the handle usage once after a crash report.
void CrashHook();

} // namespace KGE
