#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaConsole.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsOSPath.h"
#include "platform/sys/sysThread.h"

namespace KGE {

LuaBool g_LuaConsole("LuaConsole", nullptr, false);

namespace {

// Log and debugger only: a console echo of its lines would show every console line twice.
KSL::DebugCategory g_catConsole(5, "Console");

enum MessageType { kLogLine = 0, kErrorLine = 1, kConsoleOnly = 2, kConsoleOnlyFromErrorLog = 3 };

struct QueuedMessage {
    MessageType type;
    std::string text;
};

// Writers on several threads (the main thread and the boot's readers) queue before the console
// exists, so the queue has a lock of its own. Messages are taken out under it and written
// without it, because writing calls into the scripts under the game lock.
std::mutex g_queueLock;
std::deque<QueuedMessage> g_queue;
std::atomic<bool> g_gameFrameExists{false};

std::mutex g_terminalCallLock;
std::vector<std::string> g_terminalCalls;
std::atomic<uint32_t> g_renderThreadId{0};

bool ConsoleExists()
{
    return g_gameFrameExists.load() && g_LuaConsole.GetValue();
}

void Enqueue(MessageType type, const char* text)
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.push_back({type, text ? text : ""});
}

// The log's echoes come from any thread, often one that holds locks of its own, so they are only
// queued; the thread that runs the scripts delivers them. They are copies of log lines, and a game
// whose interface never sets up a console would queue them for ever: beyond the bound they are
// dropped.
constexpr size_t kMaxQueuedEchoes = 4096;

void QueueEcho(MessageType type, const char* text)
{
    std::lock_guard<std::mutex> lock(g_queueLock);
    if (g_queue.size() < kMaxQueuedEchoes)
        g_queue.push_back({type, text ? text : ""});
}

void ConsoleOutputQueued(const char* text)
{
    QueueEcho(kConsoleOnly, text);
}

// The console line, then the log line; a script file reference is moved to the front in the
// "path(line)" form that a development environment jumps to.
void WriteLogForm(const char* text)
{
    ConsoleWrite(text);
    if (!g_catConsole.enabled)
        return;
    char fileName[1024];
    int line = 0;
    const char* rest = nullptr;
    const char* reference = KSL::FindFileLineInText("lua", text, fileName, sizeof fileName, &line, &rest);
    if (!reference) {
        KSL_PRINTF(g_catConsole, "%s", text);
        return;
    }
    std::string remainder(text, static_cast<size_t>(reference - text));
    remainder += rest ? rest : "";
    if (remainder.size() > 4000)
        remainder.resize(4000);
    KSL_PRINTF(g_catConsole, "%s(%d)%s", KSL::ToOSPath(fileName).c_str(), line, remainder.c_str());
}

} // namespace

void ConsoleInstallLogSinks()
{
    KSL::Debug::SetConsoleSinks(ConsoleOutputQueued, ConsoleOutputLocked);
}

void ConsoleRemoveLogSinks()
{
    KSL::Debug::SetConsoleSinks(nullptr, nullptr);
}

void ConsoleSetGameFrameExists(bool exists)
{
    g_gameFrameExists = exists;
}

void ConsoleWrite(const char* text)
{
    KSL::ScopedLock lock(g_GameLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    int top = lua_gettop(L);
    LuaPushFunction(L, "UI", "AddConsoleLog");
    lua_pushstring(L, text);
    lua_pushboolean(L, 1);
    // A log line is written in the midst of any engine work.
    ScriptCallbackScope scope("AddConsoleLog");
    LuaProtectedCall(L, 2, 0, "AddConsoleLog");
    lua_settop(L, top);
}

void FlushConsoleQueue()
{
    // What the console's own script logs while a delivery runs is delivered by the next one, so a
    // console that logs into a category it shows cannot keep a delivery going for ever.
    static thread_local bool delivering = false;
    if (delivering || !ConsoleExists())
        return;
    std::deque<QueuedMessage> messages;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        messages.swap(g_queue);
    }
    delivering = true;
    for (const QueuedMessage& message : messages)
        switch (message.type) {
        case kLogLine:
        case kErrorLine: WriteLogForm(message.text.c_str()); break;
        case kConsoleOnly:
        case kConsoleOnlyFromErrorLog: ConsoleWrite(message.text.c_str()); break;
        }
    delivering = false;
}

void ConsoleError(const char* text)
{
    FlushConsoleQueue();
    if (ConsoleExists()) {
        WriteLogForm(text);
        return;
    }
    Enqueue(kErrorLine, text);
    KSL_ERROR(g_catConsole, "%s", text);
}

void ConsoleLog(const char* text)
{
    FlushConsoleQueue();
    if (ConsoleExists()) {
        WriteLogForm(text);
        return;
    }
    Enqueue(kLogLine, text);
    KSL_PRINTF(g_catConsole, "%s", text);
}

void ConsoleOutput(const char* text)
{
    FlushConsoleQueue();
    if (ConsoleExists())
        ConsoleWrite(text);
    else
        Enqueue(kConsoleOnly, text);
}

void ConsoleOutputLocked(const char* text)
{
    QueueEcho(kConsoleOnlyFromErrorLog, text);
}

namespace Game {

void SetRenderThreadId(uint32_t threadId)
{
    g_renderThreadId = threadId;
}

void CallTerminalFunction(const char* name)
{
    uint32_t renderThread = g_renderThreadId.load();
    if (renderThread != 0 && plat::CurrentThreadId() == renderThread) {
        std::lock_guard<std::mutex> lock(g_terminalCallLock);
        g_terminalCalls.emplace_back(name);
        return;
    }
    KSL::ScopedLock lock(g_GameLock);
    if (g_pLuaState)
        LuaCallFunction(g_pLuaState, "terminal", name);
}

void RunQueuedTerminalCalls()
{
    KSL::ScopedLock gameLock(g_GameLock);
    std::lock_guard<std::mutex> lock(g_terminalCallLock);
    // Called directly rather than through CallTerminalFunction, which would queue them again if
    // this ran on the render thread.
    for (const std::string& name : g_terminalCalls)
        if (g_pLuaState)
            LuaCallFunction(g_pLuaState, "terminal", name.c_str());
    g_terminalCalls.clear();
}

} // namespace Game

} // namespace KGE
