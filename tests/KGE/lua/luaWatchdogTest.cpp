// A script call of the engine that runs past the watchdog's limit is stopped with a script error
// that names the function and its line, wherever the time goes: a plain loop, a loop behind the
// script's own pcall, a loop in a coroutine. Time the thread does not work (a sleep) does not count.
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaWatchdog.h"
#include "ShortWatchdogFixture.h"
#include "support/LogCapture.h"

#include <dlfcn.h>
#include <netdb.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

class Watchdog : public ShortWatchdogTest {
protected:
    // Calls the global function as the engine calls a handler; the error text, or "" on success.
    std::string CallAsEngine(const char* name)
    {
        const int top = lua_gettop(L);
        KGE::LuaPushFunction(L, nullptr, name);
        const bool failed = KGE::LuaProtectedCall(L, 0, 0, name) != 0;
        std::string error = failed && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return error;
    }

    void Load(const char* text)
    {
        ASSERT_EQ(luaL_loadbuffer(L, text, std::strlen(text), "=spin"), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
};

TEST_F(Watchdog, RunawayCallsAreStoppedAndTheStateGoesOn)
{
    Load("function Spin()\n"
         "  local n = 0\n"
         "  while true do n = n + 1 end\n"
         "end\n"
         "function Shielded()\n"
         "  while true do pcall(function() while true do end end) end\n"
         "end\n"
         "function InCoroutine()\n"
         "  local co = coroutine.create(function() while true do end end)\n"
         "  while true do coroutine.resume(co) end\n"
         "end\n"
         "function Unhooked()\n"
         "  debug.sethook()\n"
         "  while true do end\n"
         "end\n"
         "function Quick() return 1 end");
    struct Case {
        const char* function;
        const char* where;
    };
    for (const Case& c : {Case{"Spin", "spin:3: the script ran for more than 1 s and was stopped in function <spin:1>"},
                          Case{"Shielded", "spin:6: the script ran for more than 1 s and was stopped in function <spin:6>"},
                          Case{"InCoroutine", "spin:9: the script ran for more than 1 s and was stopped in function <spin:9>"},
                          // Taking a script's own hook off gives the thread back to the watchdog.
                          Case{"Unhooked", "spin:14: the script ran for more than 1 s and was stopped in function <spin:12>"}}) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(CallAsEngine(c.function), c.where);
        EXPECT_EQ(CallAsEngine("Quick"), "");
    }
}

// Time spent in native code the script machine runs for the script, with hooks of its own or
// none: each call is stopped, and the state goes on.
TEST_F(Watchdog, TimeOutsideTheScriptMachineIsWatched)
{
    Load("function Backtracking() return string.find(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40)) end\n"
         "function BacktrackingGsub() return string.gsub(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40), '') end\n"
         "function BacktrackingMatch() return ('a'):rep(40):match(('a?'):rep(40) .. ('a'):rep(40)) end\n"
         "function BacktrackingGmatch() for m in ('a'):rep(40):gmatch(('a?'):rep(40) .. ('a'):rep(40)) do end end\n"
         "function Lazy() return ('a'):rep(20000000):find('.-b') end\n"
         "function Finalizer()\n"
         "  local p = newproxy(true)\n"
         "  getmetatable(p).__gc = function() while true do end end\n"
         "  p = nil\n"
         "  collectgarbage()\n"
         "end\n"
         "local function loop() while true do end end\n"
         "function Handler() return xpcall(loop, loop) end\n"
         "function Quick() return 1 end");
    for (const char* function :
         {"Backtracking", "BacktrackingGsub", "BacktrackingMatch", "BacktrackingGmatch", "Lazy", "Finalizer", "Handler"}) {
        SCOPED_TRACE(function);
        EXPECT_NE(CallAsEngine(function).find("the script ran for more than 1 s and was stopped"), std::string::npos);
        EXPECT_EQ(CallAsEngine("Quick"), "");
    }
}

// A script's own hook runs behind the watchdog, never in its place: with a count too large to
// come, with no count, on a coroutine, and when the hook itself loops. It still gets its events.
TEST_F(Watchdog, AScriptsHooksDoNotTakeTheWatchdogOff)
{
    Load("function Rare() debug.sethook(function() end, '', 1000000000) while true do end end\n"
         "function CallsOnly() debug.sethook(function() end, 'c') while true do end end\n"
         "function OnCoroutine()\n"
         "  local co = coroutine.create(function() while true do end end)\n"
         "  debug.sethook(co, function() end, '', 1000000000)\n"
         "  error(select(2, coroutine.resume(co)))\n"
         "end\n"
         "function LoopingHook() debug.sethook(function() while true do end end, '', 1000) while true do end end\n"
         "function Counted()\n"
         "  local counts, calls = 0, 0\n"
         "  debug.sethook(function(event) if event == 'count' then counts = counts + 1 else calls = calls + 1 end end, 'c', 1000)\n"
         "  for i = 1, 100000 do end\n"
         "  local function f() end\n"
         "  f() f()\n"
         "  debug.sethook()\n"
         "  return counts, calls\n"
         "end");
    for (const char* function : {"Rare", "CallsOnly", "OnCoroutine", "LoopingHook"}) {
        SCOPED_TRACE(function);
        EXPECT_NE(CallAsEngine(function).find("the script ran for more than 1 s and was stopped"), std::string::npos);
        lua_sethook(L, nullptr, 0, 0);
        Load("debug.sethook()");
    }
    lua_getglobal(L, "Counted");
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
    // 100000 loop steps of one instruction each, and the calls of f and sethook.
    EXPECT_GE(lua_tointeger(L, -2), 95);
    EXPECT_LE(lua_tointeger(L, -2), 110);
    EXPECT_GE(lua_tointeger(L, -1), 3);
    lua_pop(L, 2);
}

// A function stopped on every call (a frame handler that loops) is taken out once it was stopped
// three times in a row, with a script error that says so: later calls return at once. A stop of
// another function in between breaks the row.
TEST_F(Watchdog, AFunctionStoppedAgainAndAgainIsTakenOut)
{
    Load("calls = 0\n"
         "function Frame() calls = calls + 1 while true do end end\n"
         "function Other() while true do end end\n"
         "function Count() return calls end");
    for (const auto& [function, takenOut] : {std::pair{"Frame", false}, {"Frame", false}, {"Other", false},
                                             {"Frame", false}, {"Frame", false}, {"Frame", true}}) {
        const std::string error = CallAsEngine(function);
        EXPECT_NE(error.find("was stopped"), std::string::npos) << error;
        EXPECT_EQ(error.find("it is taken out") != std::string::npos, takenOut) << error;
    }
    EXPECT_EQ(CallAsEngine("Frame"), "");
    EXPECT_EQ(CallAsEngine("Frame"), "");
    lua_getglobal(L, "Count");
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_pop(L, 1);
}

// Only stops in a row take a function out: a call of it that returns normally in between breaks the
// row, whether the engine called it (a handler) or a script did (a helper several handlers share).
TEST_F(Watchdog, AGoodCallBreaksTheRow)
{
    Load("spin, calls = true, 0\n"
         "function Handler() calls = calls + 1 while spin do end end\n"
         "function Helper() while spin do end end\n"
         "function First() Helper() end\n"
         "function Second() Helper() end\n"
         "function Spin(on) spin = on end");
    const auto call = [&](const char* function, bool spinning) {
        lua_getglobal(L, "Spin");
        lua_pushboolean(L, spinning);
        lua_call(L, 1, 0);
        return CallAsEngine(function);
    };
    for (const char* function : {"Handler", "Handler"})
        EXPECT_NE(call(function, true).find("was stopped"), std::string::npos);
    EXPECT_EQ(call("Handler", false), "");
    for (const char* function : {"Handler", "Handler"})
        EXPECT_EQ(call(function, true).find("it is taken out"), std::string::npos);
    EXPECT_EQ(call("Handler", false), "");
    EXPECT_EQ(Eval("calls"), "6");

    for (const char* function : {"First", "Second"})
        EXPECT_NE(call(function, true).find("stopped in function 'Helper'"), std::string::npos);
    EXPECT_EQ(call("First", false), "");
    for (const auto& [function, takenOut] : {std::pair{"Second", false}, {"First", false}, {"Second", true}})
        EXPECT_EQ(call(function, true).find("it is taken out") != std::string::npos, takenOut) << function;
}

// The limit is a setting: what the watchdog cannot serve is brought into its range, and outside
// developer mode it cannot be turned off.
TEST_F(Watchdog, TheLimitIsClampedToASecondAndADay)
{
    for (const auto& [given, kept] : {std::pair{-1, 1}, {-2147483647 - 1, 1}, {0, 1}, {90000, 86400}, {2147483647, 86400}}) {
        m_limit->SetValue(given);
        EXPECT_EQ(m_limit->GetValue(), kept) << given;
    }
    KGE::g_bDeveloper = true;
    m_limit->SetValue(0);
    EXPECT_EQ(m_limit->GetValue(), 0);
    KGE::g_bDeveloper = false;
    Load("function Spin() while true do end end");
    EXPECT_NE(CallAsEngine("Spin").find("was stopped"), std::string::npos) << "0 from developer mode is no limit outside it";
}

// A call that sets the limit runs under the new one from then on.
TEST_F(Watchdog, ACallRunsUnderTheLimitItSets)
{
    m_limit->SetValue(3);
    lua_register(L, "Tighten", [](lua_State*) {
        static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"))->SetValue(1);
        return 0;
    });
    Load("function Spin() Tighten() while true do end end");
    EXPECT_EQ(CallAsEngine("Spin"), "spin:1: the script ran for more than 1 s and was stopped in function <spin:1>");
}

// Time the thread is kept from running outside the waits a call makes (the machine busy with other
// threads, a pause of a binding's own) is not the call's: a call held up so past the limit is not
// stopped.
TEST_F(Watchdog, TimeTheThreadDoesNotRunIsNotTheCalls)
{
    lua_register(L, "Nap", [](lua_State*) {
        usleep(1500 * 1000);
        return 0;
    });
    Load("function Napping() Nap() return 1 end");
    EXPECT_EQ(CallAsEngine("Napping"), "");
}

// A resolver that never answers for one name (but for the test's end, or after 30 s, so that a lookup
// nothing bounds fails the test instead of holding it). The socket library's lookups reach these in
// place of the system's (the program's own definitions come first); every other name is the system's.
constexpr char kSilentHost[] = "resolver.never.answers";
std::mutex g_silentLock;
std::condition_variable g_silentRelease;
bool g_silentReleased = false;

template <class Function>
Function SystemFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Silent(const char* name)
{
    if (!name || std::strcmp(name, kSilentHost) != 0)
        return false;
    std::unique_lock<std::mutex> lock(g_silentLock);
    g_silentRelease.wait_for(lock, std::chrono::seconds(30), [] { return g_silentReleased; });
    return true;
}

} // namespace

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** found)
{
    if (Silent(name))
        return EAI_AGAIN;
    static const auto system = SystemFunction<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    return system(name, service, hints, found);
}

extern "C" int gethostbyname_r(const char* name, hostent* entry, char* buffer, size_t size, hostent** found, int* error)
{
    if (Silent(name)) {
        *found = nullptr;
        *error = TRY_AGAIN;
        return EAGAIN;
    }
    static const auto system =
        SystemFunction<int (*)(const char*, hostent*, char*, size_t, hostent**, int*)>("gethostbyname_r");
    return system(name, entry, buffer, size, found, error);
}

namespace {

// A call that waits is stopped by the same limit as one that works: a sleep, a socket that never
// answers, a host-name lookup whose resolver never answers and a program that never ends each last
// no longer than what is left of the call's time, and the call is stopped at the line that waited.
// A short wait is no more than that, and a lookup that answers in time answers as the system's does.
TEST_F(Watchdog, WaitsCountAgainstTheLimit)
{
    KGE::g_bDeveloper = true; // programs run in developer mode only
    Load("socket = require('socket.core')\n"
         "function LongSleep()\n  os.sleep(120000)\n  return 1\nend\n"
         "function ShortSleeps()\n  while true do os.sleep(50) end\nend\n"
         "function SocketSleep()\n  socket.sleep(120)\n  return 1\nend\n"
         "function Accept()\n  local s = socket.tcp() s:bind('127.0.0.1', 0) s:listen()\n  s:accept()\n  return 1\nend\n"
         "function Program()\n  os.exec({command = 'sleep 120', wait = true})\n  return 1\nend\n"
         "function Lookup()\n  socket.dns.getaddrinfo('resolver.never.answers')\n  return 1\nend\n"
         "function HostByName()\n  socket.dns.toip('resolver.never.answers')\n  return 1\nend\n"
         "function Connect()\n  socket.tcp():connect('resolver.never.answers', 80)\n  return 1\nend\n"
         "function Resolves()\n"
         "  local ip, entry = socket.dns.toip('localhost')\n"
         "  assert(ip == '127.0.0.1' and entry.name == 'localhost' and entry.ip[1] == ip, tostring(ip))\n"
         "  local name, back = socket.dns.tohostname('127.0.0.1')\n"
         "  assert(name == 'localhost' and back.ip[1] == '127.0.0.1', tostring(name))\n"
         "  local found = socket.dns.getaddrinfo('localhost')\n"
         "  assert(found and (found[1].addr == '127.0.0.1' or found[1].addr == '::1'), 'getaddrinfo')\n"
         "  local names = socket.dns.getnameinfo('127.0.0.1')\n"
         "  assert(names and names[1] == 'localhost', 'getnameinfo')\n"
         "end\n"
         "function Nap()\n  os.sleep(10) socket.sleep(0)\nend\n"
         "function Quick() return 1 end");
    struct Case {
        const char* function;
        const char* where; // "" when the call answers
    };
    for (const Case& c : {Case{"LongSleep", "spin:3: the script ran for more than 1 s and was stopped in function <spin:2>"},
                          Case{"ShortSleeps", "spin:7: the script ran for more than 1 s and was stopped in function <spin:6>"},
                          Case{"SocketSleep", "spin:10: the script ran for more than 1 s and was stopped in function <spin:9>"},
                          Case{"Accept", "spin:15: the script ran for more than 1 s and was stopped in function <spin:13>"},
                          Case{"Program", "spin:19: the script ran for more than 1 s and was stopped in function <spin:18>"},
                          Case{"Lookup", "spin:23: the script ran for more than 1 s and was stopped in function <spin:22>"},
                          Case{"HostByName", "spin:27: the script ran for more than 1 s and was stopped in function <spin:26>"},
                          Case{"Connect", "spin:31: the script ran for more than 1 s and was stopped in function <spin:30>"},
                          Case{"Resolves", ""},
                          Case{"Nap", ""}}) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(CallAsEngine(c.function), c.where);
        EXPECT_EQ(CallAsEngine("Quick"), "");
    }
    KGE::g_bDeveloper = false;
    // The lookups left waiting end.
    {
        std::lock_guard<std::mutex> lock(g_silentLock);
        g_silentReleased = true;
    }
    g_silentRelease.notify_all();
}

// A native call that works on without ever looking at the watchdog's flag cannot be stopped in it;
// once it has run for twice the limit the log says so, with the stop's message naming the line.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double g_grindUntil = 0;

TEST_F(Watchdog, ACallThatCouldNotBeStoppedInTimeIsNamedInTheLog)
{
    testsupport::LogCapture log("watchdog-overran");
    lua_register(L, "Grind", [](lua_State*) {
        while (ThreadSeconds() < g_grindUntil) {
        }
        return 0;
    });
    Load("function Grinding()\n  Grind()\nend");
    g_grindUntil = ThreadSeconds() + 2.5;
    EXPECT_EQ(CallAsEngine("Grinding"), "spin:2: the script ran for more than 1 s and was stopped in function <spin:1>");
    const std::string text = log.Text();
    // The line names the call, tells how its time went and where the stop came.
    const size_t named = text.find("A script call of Grinding ran for more than 2 s, twice its limit, before it "
                                   "could be stopped: ");
    EXPECT_NE(named, std::string::npos) << text;
    EXPECT_NE(text.find(" s until the watchdog saw it over its limit, ", named), std::string::npos) << text;
    EXPECT_NE(text.find(" s after that, 0.00 s of it waiting; spin:2: the script ran for more than 1 s", named),
              std::string::npos)
        << text;
    // A call stopped in time is not named.
    Load("function Spin() while true do end end");
    CallAsEngine("Spin");
    const std::string again = log.Text();
    EXPECT_EQ(again.find("before it could be stopped", again.find("before it could be stopped") + 1), std::string::npos)
        << again;
}

} // namespace
