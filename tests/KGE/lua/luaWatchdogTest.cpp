// A script call of the engine that runs past the watchdog's limit is stopped with a script error
// that names the function and its line, wherever the time goes: a plain loop, a loop behind the
// script's own pcall, a loop in a coroutine. Time the thread does not work (a sleep) does not count.
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaWatchdog.h"
#include "ScriptStateFixture.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

class Watchdog : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        m_limit = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
        ASSERT_NE(m_limit, nullptr);
        m_usual = m_limit->GetValue();
        m_limit->SetValue(1);
    }
    void TearDown() override
    {
        if (m_limit)
            m_limit->SetValue(m_usual);
        ScriptStateTest::TearDown();
    }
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
    KGE::LuaInt* m_limit = nullptr;
    int32_t m_usual = 0;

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

// The limit is a setting: what the watchdog cannot serve is brought into its range.
TEST_F(Watchdog, TheLimitIsClampedToADay)
{
    for (const auto& [given, kept] : {std::pair{-1, 0}, {-2147483647 - 1, 0}, {0, 0}, {90000, 86400}, {2147483647, 86400}}) {
        m_limit->SetValue(given);
        EXPECT_EQ(m_limit->GetValue(), kept) << given;
    }
}

// A sleep inside the call (a binding that waits, the script thread's clock) is no work: a call
// that sleeps past the limit is not stopped.
TEST_F(Watchdog, SleepsDoNotCount)
{
    lua_register(L, "Nap", [](lua_State*) {
        usleep(1500 * 1000);
        return 0;
    });
    Load("function Napping() Nap() return 1 end");
    EXPECT_EQ(CallAsEngine("Napping"), "");
}

} // namespace
