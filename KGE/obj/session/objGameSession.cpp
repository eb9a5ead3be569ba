/*
 * Runs the session's clocks and holds its realm. Advance turns the ticks passed into a step of
 * real time, lets the scripts store the new real and game time through setters, and moves the
 * local and animation clocks by the real time that was accepted. The speed functions only change
 * the rate that later steps use. StartRealm restarts the clocks for a realm, and ReleaseRealm
 * deletes it.
 */
#include "KGE/obj/session/objGameSession.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crTiming.h"
#include "platform/sys/sysClock.h"

#include <algorithm>

namespace KGE {

GameSession* g_pGameSession = nullptr;

namespace {

// Milliseconds. A step that is no positive time would stop the clocks or turn them back for good.
LuaInt s_maxGameTimeDelta("const.MaxGameTimeDelta", nullptr, 1000, Within(1, 60 * 60 * 1000));

// The time record being advanced, which the setters handed to the scripts write into.
GameSession::TimeState* s_advancing = nullptr;

// Writes one clock of the record being advanced. Outside Advance there is no record and the call
// does nothing; an argument that is no number stores 0.
int SetTimeValue(lua_State* L, std::atomic<int32_t> GameSession::TimeState::*clock)
{
    if (s_advancing)
        (s_advancing->*clock) = lua_isnumber(L, 1) ? static_cast<int32_t>(lua_tointeger(L, 1)) : 0;
    return 0;
}

int SetRealTime(lua_State* L)
{
    return SetTimeValue(L, &GameSession::TimeState::realTime);
}

int SetGameTime(lua_State* L)
{
    return SetTimeValue(L, &GameSession::TimeState::gameTime);
}

// Calls the script's advance function with the new time and the setter, found inside the protected
// call; a failure is reported on the console and the step goes on.
void CallAdvance(const char* function, int32_t time, lua_CFunction setter, void (*report)(const char*))
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int top = lua_gettop(L);
    LuaPushNamedFunction(L, nullptr, function);
    lua_pushinteger(L, time);
    lua_pushcfunction(L, setter);
    ScriptCallbackScope scope(function);
    const int status = LuaWatchedPcall(L, 2, 0, 0);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        report(text ? text : function);
    }
    // Drops the error message too, which is why it is reported before this point: the text belongs
    // to the Lua stack.
    lua_settop(L, top);
}

int32_t ClampSpeed(int32_t speed)
{
    return std::clamp(speed, 100, 100000);
}

} // namespace

GameSession::GameSession() : m_random(KSL::CreateMersenneTwister())
{
    m_time.lastTick = plat::TickCount();
    LuaSetSyncRandom(m_random.get());
}

GameSession::~GameSession()
{
    // The script side holds a bare pointer to the generator, so it is withdrawn here, before the
    // member is destroyed.
    LuaSetSyncRandom(nullptr);
}

// Takes over the realm, which ReleaseRealm later deletes. A realm still held is not deleted here,
// so it has to be released first. With a null realm nothing changes and the result is still true.
bool GameSession::StartRealm(IRealm* realm)
{
    KSL::ScopeTimer timer("InitRealm");
    if (!realm)
        return true;
    ResetGameTime();
    ResetLocalTime();
    ResetAnimTime();
    int32_t realTime = 0;
    if (lua_State* L = g_pLuaState)
        LuaCallNumberFunction(L, "RealTime", realTime);
    // Counting from now keeps the time spent before the start out of the first step.
    m_time.lastTick = plat::TickCount();
    m_time.realTime = realTime;
    m_time.gameTime = 0;
    m_time.animTime = 0;
    m_time.localTime = 0;
    m_time.speed = 1000;
    m_time.gameRemainder = 0;
    m_time.animRate = 10000;
    m_time.animRemainder = 0;
    m_time.gamePaused = 0;
    m_realm = realm;
    return true;
}

bool GameSession::ReleaseRealm()
{
    delete m_realm;
    m_realm = nullptr;
    return true;
}

void GameSession::Advance(uint32_t tick)
{
    s_advancing = &m_time;
    // The unsigned difference stays right when the tick counter wraps past 32 bits. The upper
    // limit keeps a long stall from becoming one huge step.
    const int32_t step = std::min(static_cast<int32_t>(tick - m_time.lastTick), s_maxGameTimeDelta.GetValue());
    const int32_t oldReal = m_time.realTime;
    CallAdvance("AdvanceRealTime", oldReal + step, &SetRealTime, &ConsoleLog);
    // The script decides how much time passes: if it never calls the setter, this is 0 and the
    // clocks below gain nothing.
    const int32_t applied = m_time.realTime - oldReal;
    // The products run in 64 bits: a rate near its upper bound times a step passes 32 bits.
    if (!m_time.gamePaused) {
        // Speed is in thousandths, and the remainder carries the lost fraction on: speed 1200, 16
        // ms and a remainder of 900 make 20100, so 20 ms pass and 100 is kept.
        const int64_t total = int64_t(m_time.speed) * applied + m_time.gameRemainder;
        m_time.gameRemainder = static_cast<int32_t>(total % 1000);
        CallAdvance("AdvanceGameTime", static_cast<int32_t>(m_time.gameTime + total / 1000), &SetGameTime,
                    &ConsoleError);
    }
    if (!m_time.localPaused)
        m_time.localTime += applied;
    if (!m_time.animPaused) {
        // The animation rate counts in ten-thousandths: rate 15000 over 5 ms makes 75000, which is
        // 7 ms with 5000 carried over.
        const int64_t total = int64_t(m_time.animRate) * applied + m_time.animRemainder;
        m_time.animTime += static_cast<int32_t>(total / 10000);
        m_time.animRemainder = static_cast<int32_t>(total % 10000);
    }
    // Adding the accepted time instead of storing the tick keeps the rest owed: after a gap of
    // 2500 ms with a limit of 1000, 1500 ms remain for the next calls.
    m_time.lastTick += static_cast<uint32_t>(applied);
    s_advancing = nullptr;
}

void GameSession::SetSpeed(int32_t perMille)
{
    m_time.speed = ClampSpeed(perMille);
}

void GameSession::SetAnimRate(int32_t rate)
{
    m_time.animRate = std::clamp(rate, 1, 1000000000);
}

// SlowDown does not exactly undo this: 1000 goes up to 1200 and then down to 960. The upper clamp
// of 100000 also keeps the product within 32 bits.
void GameSession::SpeedUp()
{
    SetSpeed(m_time.speed * 1200 / 1000);
}

void GameSession::SlowDown()
{
    SetSpeed(m_time.speed * 800 / 1000);
}

// The earlier speed is not remembered: 800 goes to 10000, and the next call gives 1000.
void GameSession::ToggleFastSpeed()
{
    m_time.speed = m_time.speed <= 1000 ? 10000 : 1000;
}

void GameSession::ToggleDoubleSpeed()
{
    m_time.speed = m_time.speed == 1000 ? 3000 : 1000;
}

std::string GameSession::GetRealmName() const
{
    return m_realm ? m_realm->GetName() : std::string();
}

} // namespace KGE
