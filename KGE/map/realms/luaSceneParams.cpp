/*
 * Gives Lua scripts global functions to read and change the current realm's scene parameters. Most
 * of them share a few C functions: registration binds each name to a table index, and a call uses
 * that index to find the member it works on. A setter checks its arguments first, then changes the
 * scene under its lock at the current game time, and a getter evaluates the timed ranges at that
 * same clock. The realm and the registered sky are looked up on each call, so either may come and
 * go while the scripts run.
 */
#include "KGE/map/realms/luaSceneParams.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crTruncToInt.h"

#include <map>
#include <mutex>
#include <string>

namespace KGE {

namespace {

using Token = LuaArgs::Token::Int;
using KSL::LerpRange;

// Not owned: SetSceneSky only stores the pointer, so the sky must outlive its registration or be
// replaced with null first. Each use below tests for null.
ISceneSky* s_sky = nullptr;

// What the sun getters return while no realm is shown. It is already in script units and is not
// divided by kSunScale.
constexpr int32_t kNoSceneSun = 60;
// Sun positions are stored in thousandths of the script's unit, so a slow move is interpolated in
// fine steps. SetSunPos with 45 and 30 stores 45000 and 30000, and the getters divide again.
constexpr int32_t kSunScale = 1000;

SceneParams* Scene()
{
    // Asked anew on each call and not kept, because the session or its realm can change between
    // two script calls.
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return realm ? realm->GetSceneParams() : nullptr;
}

int32_t Now()
{
    // The callers here ask for the time only after Scene() has found a scene, so the 0 is just a
    // guard for a missing session.
    return g_pGameSession ? g_pGameSession->GetGameTime() : 0;
}

// A parameter with its getter and setter names ("" where the scripts have none).
template <class Member>
struct Named {
    const char* getter;
    const char* setter;
    // A pointer to member, not to a value: the table stays constant and is applied to whichever
    // scene is current when the script calls.
    Member SceneParams::*member;
};

// The single values.
const Named<LerpRange> kValues[] = {
    {"GetHeightFogDensity", "SetHeightFogDensity", &SceneParams::heightFogDensity},
    {"GetFarZ", "SetFarZ", &SceneParams::farZ},
    {"GetShadowDarkness", "SetShadowDarkness", &SceneParams::shadowDarkness},
    {"GetFogStart", "", &SceneParams::fogStart},
    {"GetFogEnd", "", &SceneParams::fogEnd},
    {"GetFogStart2", "", &SceneParams::fogStart2},
    {"GetFogEnd2", "", &SceneParams::fogEnd2},
};

const Named<SceneParams::Colour> kColours[] = {
    {"GetFogColor", "SetFogColor", &SceneParams::fogColor},
    {"GetFogColor2", "SetFogColor2", &SceneParams::fogColor2},
    {"GetHeightFogColor", "SetHeightFogColor", &SceneParams::heightFogColor},
    {"GetSunColor", "SetSunColor", &SceneParams::sunColor},
    {"GetSunBackColor", "SetSunBackColor", &SceneParams::sunBackColor},
    {"GetSkyColor", "SetSkyColor", &SceneParams::skyColor},
    {"GetEnv1Color", "SetEnv1Color", &SceneParams::env1Color},
    {"GetEnv2Color", "SetEnv2Color", &SceneParams::env2Color},
};

// Pairs set together, with the same duration and a factor.
struct Pair {
    const char* setter;
    LerpRange SceneParams::*first;
    LerpRange SceneParams::*second;
    // Multiplies both values before they are stored: 1 keeps the script's unit, kSunScale turns it
    // into thousandths.
    int32_t factor;
};
const Pair kPairs[] = {
    {"SetFogRange", &SceneParams::fogStart, &SceneParams::fogEnd, 1},
    {"SetFogRange2", &SceneParams::fogStart2, &SceneParams::fogEnd2, 1},
    {"SetSunPos", &SceneParams::sunWidth, &SceneParams::sunHeight, kSunScale},
    {"SetSunBeamsPos", &SceneParams::sunBeamsWidth, &SceneParams::sunBeamsHeight, kSunScale},
};

// Indexed parameter arrays with the text an index outside them reports.
struct Indexed {
    const char* getter;
    const char* setter;
    // A function and not a member pointer, because arrays of 4 and of 12 ranges are different
    // types. Each function lets its array decay to a pointer, which drops the length.
    LerpRange* (*ranges)(SceneParams&);
    // The only bound on the script's index, so it must not exceed the length of the array that
    // ranges returns.
    int32_t count;
    const char* rangeError;
};
const Indexed kIndexed[] = {
    {"GetPostProcessingParam", "SetPostProcessingParam", [](SceneParams& s) { return s.postProcessing; }, 4,
     "nParam>=0 && nParam<=3"},
    {"GetPostProcSSAOParam", "SetPostProcSSAOParam", [](SceneParams& s) { return s.ssao; }, 4,
     "nParam>=0 && nParam<ArrSize(p->m_ppSSAO)"},
    {"GetPostProcBloomParam", "SetPostProcBloomParam", [](SceneParams& s) { return s.bloom; }, 12,
     "nParam>=0 && nParam<ArrSize(p->m_ppBloom)"},
    {"", "SetShaderDebugConst", [](SceneParams& s) { return s.shaderDebug; }, 4, "nParam>=0 && nParam<=3"},
};

// The closures' upvalue is the index of the entry in its table.
template <class Entry, size_t N>
const Entry& EntryOf(lua_State* L, const Entry (&table)[N])
{
    // The index is not checked. It is right only if the function was registered from the same
    // table it reads here: index 1 is farZ in kValues but fogColor2 in kColours.
    return table[static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)))];
}

// The scene's value at the present time under its lock, or `absent` while no realm is shown.
template <class Read>
int ReturnFromScene(lua_State* L, int32_t absent, Read read)
{
    SceneParams* scene = Scene();
    if (!scene)
        return LuaReturnInt(L, absent);
    // Held over the whole evaluation, so a range is not read while a setter is halfway through
    // changing it.
    std::lock_guard guard(scene->lock);
    return LuaReturnInt(L, read(*scene, Now()));
}

// Changes the scene at the present time under its lock; nothing while no realm is shown.
template <class Change>
int ChangeScene(Change change)
{
    if (SceneParams* scene = Scene()) {
        std::lock_guard guard(scene->lock);
        change(*scene, Now());
    }
    // Setters leave no result for the script, so it cannot tell from the return whether a realm
    // was there to change.
    return 0;
}

int32_t ColourAt(const SceneParams::Colour& ranges, int32_t now)
{
    // The cast keeps the bits, so a colour with bit 31 set reaches the script as a negative
    // number.
    return static_cast<int32_t>(LerpRange::EvalColor(now, ranges, false));
}

int GetValue(lua_State* L)
{
    const auto& entry = EntryOf(L, kValues);
    return ReturnFromScene(L, 0,
                           [&](SceneParams& scene, int32_t now) { return LerpRange::Eval(scene.*entry.member, now); });
}

int SetValue(lua_State* L)
{
    const auto& entry = EntryOf(L, kValues);
    int32_t value = 0, duration = 0;
    // Arguments are read before the scene is looked up, so a wrong call is reported even while no
    // realm is shown.
    const LuaArgs::Result read = LuaArgs::Read<true, Token, Token>(L, value, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    return ChangeScene(
        [&](SceneParams& scene, int32_t now) { TimedParam::Set(now, scene.*entry.member, value, duration); });
}

int GetColour(lua_State* L)
{
    const auto& entry = EntryOf(L, kColours);
    return ReturnFromScene(L, 0, [&](SceneParams& scene, int32_t now) { return ColourAt(scene.*entry.member, now); });
}

// The scripts give 0xRRGGBB: the colour's alpha is left as it is, whatever bits 24-31 hold.
int SetColour(lua_State* L)
{
    const auto& entry = EntryOf(L, kColours);
    int32_t colour = 0, duration = 0;
    const LuaArgs::Result read = LuaArgs::Read<true, Token, Token>(L, colour, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    return ChangeScene([&](SceneParams& scene, int32_t now) {
        // A reference to the scene's own four ranges, so the writes below change the scene and not
        // a copy.
        LerpRange(&ranges)[4] = scene.*entry.member;
        // The whole range is saved, not its present value, so an alpha change already under way
        // keeps its own timing after the colour is set.
        const LerpRange alpha = ranges[3];
        // The time comes third here but first in TimedParam::Set. The time and the duration are
        // both plain integers, so swapping them would still compile.
        TimedColor::Set(ranges, static_cast<uint32_t>(colour), now, duration);
        ranges[3] = alpha;
    });
}

int SetPair(lua_State* L)
{
    const Pair& entry = EntryOf(L, kPairs);
    int32_t first = 0, second = 0, duration = 0;
    const LuaArgs::Result read = LuaArgs::Read<true, Token, Token, Token>(L, first, second, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    // Widened before multiplying: a sun position of 3000000 becomes 3000000000, which does not fit
    // 32 bits and is refused below instead of overflowing.
    const int64_t firstStored = int64_t(first) * entry.factor, secondStored = int64_t(second) * entry.factor;
    // Both products are checked before either is stored, so a refused call leaves the pair as it
    // was.
    if (firstStored != KSL::ClampToInt32(firstStored) || secondStored != KSL::ClampToInt32(secondStored))
        return ReportNothing(L, "value out of range");
    // One lock and one time for both values keep them in step: a reader does not find a new fog
    // start with the old fog end.
    return ChangeScene([&](SceneParams& scene, int32_t now) {
        TimedParam::Set(now, scene.*entry.first, int32_t(firstStored), duration);
        TimedParam::Set(now, scene.*entry.second, int32_t(secondStored), duration);
    });
}

int GetIndexed(lua_State* L)
{
    const Indexed& entry = EntryOf(L, kIndexed);
    int32_t n = 0;
    const LuaArgs::Result read = LuaArgs::Read<true, Token>(L, n);
    if (read.error)
        return ReportNothing(L, read.error);
    // For an array of 12, index 11 is the last one read and 12 is reported. Without this test the
    // index would run past the array.
    if (n < 0 || n >= entry.count)
        return ReportNothing(L, entry.rangeError);
    return ReturnFromScene(
        L, 0, [&](SceneParams& scene, int32_t now) { return LerpRange::Eval(entry.ranges(scene)[n], now); });
}

int SetIndexed(lua_State* L)
{
    const Indexed& entry = EntryOf(L, kIndexed);
    int32_t n = 0, value = 0, duration = 0;
    // With exactly two arguments the duration stays 0. Any other count goes through the
    // three-argument read, which then judges it.
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read<true, Token, Token>(L, n, value)
                                                    : LuaArgs::Read<true, Token, Token, Token>(L, n, value, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    if (n < 0 || n >= entry.count)
        return ReportNothing(L, entry.rangeError);
    return ChangeScene(
        [&](SceneParams& scene, int32_t now) { TimedParam::Set(now, entry.ranges(scene)[n], value, duration); });
}

int GetSun(lua_State* L, LerpRange SceneParams::*range)
{
    return ReturnFromScene(L, kNoSceneSun, [&](SceneParams& scene, int32_t now) {
        // Integer division drops the fraction: halfway between 45000 and 46000 the stored 45500
        // reads as 45.
        return LerpRange::Eval(scene.*range, now) / kSunScale;
    });
}

int GetSunWidth(lua_State* L)
{
    return GetSun(L, &SceneParams::sunWidth);
}

int GetSunHeight(lua_State* L)
{
    return GetSun(L, &SceneParams::sunHeight);
}

int SetDiffuseDesat(lua_State* L)
{
    int32_t colour = 0, duration = 0;
    const LuaArgs::Result read = LuaArgs::Read<true, Token, Token>(L, colour, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    return ChangeScene([&](SceneParams& scene, int32_t now) {
        // Unlike SetColour, the fourth range is not put back, so it keeps what TimedColor::Set
        // leaves in it.
        TimedColor::Set(scene.diffuseDesat, static_cast<uint32_t>(colour), now, duration);
    });
}

int GetDiffuseDesat(lua_State* L)
{
    return ReturnFromScene(L, 0, [](SceneParams& scene, int32_t now) { return ColourAt(scene.diffuseDesat, now); });
}

int GetNearZInGameUnits(lua_State* L)
{
    // One renderer unit is 100 game units, so a near plane of 0.5 gives 50. Saturating matters
    // because converting a float outside the integer range is undefined.
    return LuaReturnInt(L, s_sky ? KSL::SaturateToInt32(s_sky->GetNearZ() * 100.0f) : 0);
}

int SetSkybox(lua_State* L)
{
    const char* name = nullptr;
    // These initial values stand for the arguments a shorter call leaves out. The argument count
    // picks the read below, and no arguments at all or more than four fall to the longest form.
    int32_t duration = 0, value = 255;
    bool flag = true;
    LuaArgs::Result read{nullptr, L};
    switch (lua_gettop(L)) {
    case 1: read = LuaArgs::Read<true, LuaArgs::Token::Str>(L, name); break;
    case 2: read = LuaArgs::Read<true, LuaArgs::Token::Str, Token>(L, name, duration); break;
    case 3: read = LuaArgs::Read<true, LuaArgs::Token::Str, Token, Token>(L, name, duration, value); break;
    default:
        read = LuaArgs::Read<true, LuaArgs::Token::Str, Token, Token, LuaArgs::Token::Bool>(L, name, duration, value,
                                                                                            flag);
    }
    if (read.error)
        return ReportNothing(L, read.error);
    // The sky is told outside the scene's lock and even when no realm is shown; the name is kept
    // in the scene even when there is no sky.
    if (s_sky)
        s_sky->SetSkybox(name, duration, value, flag);
    return ChangeScene([&](SceneParams& scene, int32_t) { scene.skybox = name; });
}

int GetSkybox(lua_State* L)
{
    // The answer comes from the sky and not from the name kept in the scene, so without a sky it
    // is empty.
    return LuaReturnString(L, s_sky ? s_sky->GetSkybox() : std::string());
}

int SkyboxPrefetchStart(lua_State* L)
{
    const char* name = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<true, LuaArgs::Token::Str>(L, name);
    if (read.error)
        return ReportNothing(L, read.error);
    if (s_sky)
        s_sky->PrefetchStart(name);
    return 0;
}

int SkyboxPrefetchDone(lua_State* L)
{
    return LuaReturnBool(L, s_sky && s_sky->PrefetchDone());
}

int SkyboxPrefetchedName(lua_State* L)
{
    return LuaReturnString(L, s_sky ? s_sky->PrefetchedName() : std::string());
}

int SkyboxReset(lua_State*)
{
    if (s_sky)
        s_sky->Reset();
    return 0;
}

int SetCubemap(lua_State* L)
{
    const char* name = nullptr;
    int32_t duration = 0;
    // Remembered because a given duration of 0 and a missing one differ below: the first sets the
    // switch time to now, the second to 0.
    const bool timed = lua_gettop(L) >= 2;
    const LuaArgs::Result read = timed ? LuaArgs::Read<true, LuaArgs::Token::Str, Token>(L, name, duration)
                                       : LuaArgs::Read<true, LuaArgs::Token::Str>(L, name);
    if (read.error)
        return ReportNothing(L, read.error);
    return ChangeScene([&](SceneParams& scene, int32_t now) {
        scene.cubemap = name;
        // The name changes at once, while the switch time lies halfway through the duration: at
        // time 10000 with a duration of 2000 it is 11000.
        scene.cubemapSwitchTime = timed ? now + duration / 2 : 0;
    });
}

int GetCubemap(lua_State* L)
{
    SceneParams* scene = Scene();
    if (!scene)
        return LuaReturnString(L, "");
    std::lock_guard guard(scene->lock);
    return LuaReturnString(L, scene->cubemap);
}

int SetReverbParameters(lua_State* L)
{
    std::map<std::string, int32_t> values;
    int32_t duration = 0;
    const LuaArgs::Result read = LuaArgs::Read<false, LuaArgs::Token::MapStrInt, Token>(L, values, duration);
    if (read.error)
        return ReportNothing(L, read.error);
    return ChangeScene([&](SceneParams& scene, int32_t now) {
        // Walks the known names, not the script's table, so unknown keys are ignored and
        // parameters the script leaves out keep their present course.
        for (size_t i = 0; i < SceneParams::kReverbCount; ++i)
            if (const auto value = values.find(SceneParams::kReverbNames[i]); value != values.end())
                TimedParam::Set(now, scene.reverb[i], value->second, duration);
    });
}

int GetReverbParameters(lua_State* L)
{
    SceneParams* scene = Scene();
    // Without a realm the script gets no result at all, not an empty table.
    if (!scene)
        return 0;
    std::lock_guard guard(scene->lock);
    // Taken once, so all values in the table belong to the same moment.
    const int32_t now = Now();
    lua_createtable(L, 0, static_cast<int>(SceneParams::kReverbCount));
    for (size_t i = 0; i < SceneParams::kReverbCount; ++i) {
        lua_pushinteger(L, LerpRange::Eval(scene->reverb[i], now));
        // Takes the value off the stack and leaves the table on top, ready for the next name and
        // finally as the result.
        lua_setfield(L, -2, SceneParams::kReverbNames[i]);
    }
    return 1;
}

// These functions are registered without a table index, so they must not call EntryOf.
const luaL_Reg kGlobals[] = {
    {"GetSunWidth", GetSunWidth},
    {"GetSunHeight", GetSunHeight},
    {"SetDiffuseDesat", SetDiffuseDesat},
    {"GetDiffuseDesat", GetDiffuseDesat},
    {"GetNearZInGameUnits", GetNearZInGameUnits},
    {"SetSkybox", SetSkybox},
    {"GetSkybox", GetSkybox},
    {"SkyboxPrefetchStart", SkyboxPrefetchStart},
    {"SkyboxPrefetchDone", SkyboxPrefetchDone},
    {"SkyboxPrefetchedName", SkyboxPrefetchedName},
    {"SkyboxReset", SkyboxReset},
    {"SetCubemap", SetCubemap},
    {"GetCubemap", GetCubemap},
    {"SetReverbParameters", SetReverbParameters},
    {"GetReverbParameters", GetReverbParameters},
};

void RegisterEntry(lua_State* L, const char* name, lua_CFunction function, size_t index)
{
    // An empty name marks a missing getter or setter, as for the setter of GetFogStart, and must
    // not become a global.
    if (!*name)
        return;
    lua_pushinteger(L, static_cast<lua_Integer>(index));
    // Takes the index off the stack as the closure's upvalue, and setting the global then takes
    // the closure, so the stack ends as it began.
    lua_pushcclosure(L, function, 1);
    lua_setglobal(L, name);
}

} // namespace

void SetSceneSky(ISceneSky* sky)
{
    s_sky = sky;
}

void RegisterSceneParamsLua(lua_State* L)
{
    // The getter and setter of an entry share one index. No realm or sky is needed yet, since the
    // functions look for them when called.
    for (size_t i = 0; i < std::size(kValues); ++i) {
        RegisterEntry(L, kValues[i].getter, GetValue, i);
        RegisterEntry(L, kValues[i].setter, SetValue, i);
    }
    for (size_t i = 0; i < std::size(kColours); ++i) {
        RegisterEntry(L, kColours[i].getter, GetColour, i);
        RegisterEntry(L, kColours[i].setter, SetColour, i);
    }
    for (size_t i = 0; i < std::size(kPairs); ++i)
        RegisterEntry(L, kPairs[i].setter, SetPair, i);
    for (size_t i = 0; i < std::size(kIndexed); ++i) {
        RegisterEntry(L, kIndexed[i].getter, GetIndexed, i);
        RegisterEntry(L, kIndexed[i].setter, SetIndexed, i);
    }
    LuaRegisterGlobals(L, kGlobals);
}

} // namespace KGE
