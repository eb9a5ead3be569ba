/*
 * Gives Lua scripts a small profiler and control over the session's clocks. A script sets one
 * shared marker, then adds the time since it to numbered slots, which keep a total, minimum and
 * maximum in nanoseconds and are read back in milliseconds. The pause and speed functions act on
 * the current game session and do nothing while there is none; their getters then answer fixed
 * defaults. LuaRegisterTimeFunctions publishes it all and must run before slots are used, since it
 * sets their starting minimums.
 */
#include "Src/app/appExports.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KSL/core/crSystem.h"
#include "platform/sys/sysClock.h"

#include <algorithm>

namespace KGE {

namespace PerformanceTimers {

namespace {

// The monotonic clock in nanoseconds stands for the performance counter.
constexpr int64_t kFrequency = 1000000000;
// Starting minimum, large so that the first ordinary interval replaces it. A slot never added to
// reports this value as its minimum and 0 as its maximum.
constexpr int64_t kMinimumReset = 0xFFFFFFFFFFLL;
// Zero until SetMarker is first called; an interval taken before that is the whole clock value.
int64_t s_marker = 0;
int64_t s_maximum[kSlots];
int64_t s_minimum[kSlots];
int64_t s_total[kSlots];

// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is above
// any slot count.
bool IsSlot(int32_t slot)
{
    return static_cast<uint32_t>(slot) < static_cast<uint32_t>(kSlots);
}

} // namespace

void Reset()
{
    std::fill(std::begin(s_maximum), std::end(s_maximum), 0);
    std::fill(std::begin(s_minimum), std::end(s_minimum), kMinimumReset);
    std::fill(std::begin(s_total), std::end(s_total), 0);
}

void SetMarker()
{
    s_marker = static_cast<int64_t>(plat::MonotonicNanoseconds());
}

void Add(int64_t interval, int32_t slot)
{
    if (!IsSlot(slot))
        return;
    if (interval < s_minimum[slot])
        s_minimum[slot] = interval;
    if (interval > s_maximum[slot])
        s_maximum[slot] = interval;
    // Summed as unsigned because signed overflow is undefined in C++; a total that grows too large
    // wraps instead.
    s_total[slot] = static_cast<int64_t>(static_cast<uint64_t>(s_total[slot]) + static_cast<uint64_t>(interval));
}

int64_t Total(int32_t slot)
{
    return IsSlot(slot) ? s_total[slot] : 0;
}
int64_t Minimum(int32_t slot)
{
    return IsSlot(slot) ? s_minimum[slot] : 0;
}
int64_t Maximum(int32_t slot)
{
    return IsSlot(slot) ? s_maximum[slot] : 0;
}

int32_t ToMilliseconds(int64_t ticks)
{
    // Multiplying first keeps times below a second: 2500000 ticks give 2 ms, the rest cut off,
    // while dividing first would give 0.
    return static_cast<int32_t>(ticks * 1000 / kFrequency);
}

int64_t SinceMarker()
{
    return static_cast<int64_t>(plat::MonotonicNanoseconds()) - s_marker;
}

} // namespace PerformanceTimers

namespace {

namespace PT = PerformanceTimers;

// Timer arguments are taken as numbers without a type check: anything else counts as 0.
int32_t SlotArg(lua_State* L, int index)
{
    return static_cast<int32_t>(lua_tointeger(L, index));
}

int SetPerformanceTimeMarker(lua_State*)
{
    PT::SetMarker();
    return 0;
}

int PerformanceTimeAdd(lua_State* L)
{
    // Read once, so that two named slots get the same interval. The marker stays put: set at 10
    // ms, calls at 14 and 19 ms add 4 and 9 ms, not 4 and 5.
    const int64_t interval = PT::SinceMarker();
    PT::Add(interval, SlotArg(L, 1));
    if (lua_gettop(L) != 1)
        PT::Add(interval, SlotArg(L, 2));
    return 0;
}

int GetPerformanceTime(lua_State* L)
{
    return LuaReturnInt(L, PT::ToMilliseconds(PT::Total(SlotArg(L, 1))));
}

int GetPerformanceTimesMinMax(lua_State* L)
{
    const int32_t slot = SlotArg(L, 1);
    lua_pushinteger(L, PT::ToMilliseconds(PT::Minimum(slot)));
    lua_pushinteger(L, PT::ToMilliseconds(PT::Maximum(slot)));
    return 2;
}

int ResetPerformanceTimes(lua_State*)
{
    PT::Reset();
    return 0;
}

int QueryPerformanceCounterPrecise(lua_State* L)
{
    return LuaReturnInt(L, static_cast<int32_t>(KSL::GetPreciseTime()));
}

// Pauses by PauseRef still waiting for their ResumeRef. It is kept apart from the session, so
// replacing the session does not reset it, and it never falls below zero.
int32_t s_pauseCount = 0;

GameSession::TimeState* Time()
{
    return g_pGameSession ? &g_pGameSession->Time() : nullptr;
}

// One function is made for each pause byte and value. These leave s_pauseCount alone, so Resume
// ends a pause at once even if PauseRef made it.
template <uint8_t GameSession::TimeState::*Byte, uint8_t Value>
int SetPauseByte(lua_State*)
{
    if (GameSession::TimeState* time = Time())
        time->*Byte = Value;
    return 0;
}

int IsPaused(lua_State* L)
{
    GameSession::TimeState* time = Time();
    return LuaReturnBool(L, time && time->gamePaused);
}

int PauseRef(lua_State*)
{
    // Nested pauses count up: two PauseRef and two ResumeRef calls take the count through 1, 2, 1,
    // 0, and only the last clears the byte. The byte is written on each call, so a pause ended by
    // Resume is made again here.
    if (++s_pauseCount > 0)
        if (GameSession::TimeState* time = Time())
            time->gamePaused = 1;
    return 0;
}

// Only the resume that brings the count back to zero ends the pause. A resume without its pause
// changes nothing: it neither counts ahead (the next pause still pauses) nor ends a pause made
// with Pause.
int ResumeRef(lua_State*)
{
    if (s_pauseCount > 0 && --s_pauseCount == 0)
        if (GameSession::TimeState* time = Time())
            time->gamePaused = 0;
    return 0;
}

template <void (GameSession::*Change)()>
int ChangeSpeed(lua_State*)
{
    if (g_pGameSession)
        (g_pGameSession->*Change)();
    return 0;
}

int GetTimeFactor(lua_State* L)
{
    GameSession::TimeState* time = Time();
    // Without a session the answer is 1000, so scripts still get a number.
    return LuaReturnInt(L, time ? time->speed : 1000);
}

int SetTimeFactor(lua_State* L)
{
    int32_t factor = 0;
    // An argument that does not read as an integer is reported and the session's speed stays as it
    // was.
    if (const char* error = LuaArgs::Read_Int(L, factor).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    if (g_pGameSession)
        g_pGameSession->SetSpeed(factor);
    return 0;
}

int GetAnimTimeFactor(lua_State* L)
{
    GameSession::TimeState* time = Time();
    return LuaReturnInt(L, time ? time->animRate : 10000);
}

int SetAnimTimeFactor(lua_State* L)
{
    int32_t factor = 0;
    if (const char* error = LuaArgs::Read_Int(L, factor).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    if (g_pGameSession)
        g_pGameSession->SetAnimRate(factor);
    return 0;
}

int GetFrameNo(lua_State* L)
{
    return LuaReturnInt(L, RenderEngine() ? static_cast<int32_t>(RenderEngine()->PresentedFrames()) : 0);
}

int GetFrameMark(lua_State* L)
{
    return LuaReturnInt(L, RenderEngine() ? static_cast<int32_t>(RenderEngine()->BuiltFrames()) : 0);
}

using TS = GameSession::TimeState;

const luaL_Reg kTimeFunctions[] = {
    {"SetPerformanceTimeMarker", SetPerformanceTimeMarker},
    {"PerformanceTimeAdd", PerformanceTimeAdd},
    {"GetPerformanceTime", GetPerformanceTime},
    {"GetPerformanceTimesMinMax", GetPerformanceTimesMinMax},
    {"ResetPerformanceTimes", ResetPerformanceTimes},
    {"QueryPerformanceCounterPrecise", QueryPerformanceCounterPrecise},
    {"IsPaused", IsPaused},
    {"Pause", SetPauseByte<&TS::gamePaused, 1>},
    {"Resume", SetPauseByte<&TS::gamePaused, 0>},
    {"PauseLocal", SetPauseByte<&TS::localPaused, 1>},
    {"ResumeLocal", SetPauseByte<&TS::localPaused, 0>},
    {"PauseAnim", SetPauseByte<&TS::animPaused, 1>},
    {"ResumeAnim", SetPauseByte<&TS::animPaused, 0>},
    {"PauseRef", PauseRef},
    {"ResumeRef", ResumeRef},
};

const luaL_Reg kSpeedFunctions[] = {
    {"GameSpeedUp", ChangeSpeed<&GameSession::SpeedUp>},
    {"GameSpeedDown", ChangeSpeed<&GameSession::SlowDown>},
    {"ToggleHighSpeed", ChangeSpeed<&GameSession::ToggleFastSpeed>},
    {"ToggleSpeed", ChangeSpeed<&GameSession::ToggleDoubleSpeed>},
    {"GetTimeFactor", GetTimeFactor},
    {"SetTimeFactor", SetTimeFactor},
    {"GetAnimTimeFactor", GetAnimTimeFactor},
    {"SetAnimTimeFactor", SetAnimTimeFactor},
    {"GetFrameNo", GetFrameNo},
    {"GetFrameMark", GetFrameMark},
};

} // namespace

void LuaRegisterTimeFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kTimeFunctions);
    LuaRegisterGlobals(L, kSpeedFunctions);
    // Static storage starts the minimums at zero, which no positive interval could lower; this
    // gives them their large start. Registering again also discards the times gathered so far, but
    // keeps the marker and the pause count.
    PT::Reset();
}

} // namespace KGE
