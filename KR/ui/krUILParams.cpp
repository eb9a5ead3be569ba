/*
 * Reads the Lua tables that describe frame animations and transitions into their records. Small
 * readers fetch one key each; the two table readers lay down defaults and then let the keys that
 * are present override them. For a transition the flags also record which values and switches were
 * given. Reading order matters there, because the dependent rectangle keys test flags set by the
 * keys read before them. Animations default to the KSL clock, while transitions are timed by the
 * scripts' RealTime.
 */
#include "KR/ui/krUILParams.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaStackTop.h"
#include "KSL/core/crSystem.h"

#include <algorithm>

namespace KGE {

namespace {

using namespace KR::UIL;
using namespace KR::UIL::TransitionFlags;

// The value of a key, read leniently: a number or a numeric string.
bool Number(lua_State* L, int table, const char* key, int32_t& out)
{
    // The field pushed below is left to this guard, so no return path pops it by hand. `out` is
    // written only on success: callers share one `value` variable, which still holds the previous
    // key's number after a failed read.
    LuaStackTop top(L);
    lua_getfield(L, table, key);
    if (!lua_isnumber(L, -1))
        return false;
    out = int32_t(lua_tointeger(L, -1));
    return true;
}

bool True(lua_State* L, int table, const char* key)
{
    LuaStackTop top(L);
    lua_getfield(L, table, key);
    // Only a real boolean counts: lua_toboolean alone would also take 0, 1 or "false" as true.
    return lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
}

// A present rectangle key: false when absent, raises when it is no box.
bool Rect(lua_State* L, int table, const char* key, KSL::Box& out)
{
    LuaStackTop top(L);
    lua_getfield(L, table, key);
    if (lua_isnil(L, -1))
        return false;
    const auto* box = static_cast<const KSL::Box*>(LuaToUserdataByKey(L, -1, kLuaBoxMetaKey));
    // luaL_argerror does not return, so the copy below never sees a null box. It is given the
    // table's stack index, so the message points at the table argument and not at the key.
    if (!box)
        luaL_argerror(L, table, "'box' expected");
    out = *box;
    return true;
}

uint16_t U16(int32_t value)
{
    // Keeps the low 16 bits: 65536 becomes 0 and -1 becomes 65535. The minimum of 1 for columns,
    // rows and interval is therefore applied after this narrowing, where it also catches the 65536
    // case.
    return uint16_t(value);
}

} // namespace

std::unique_ptr<AnimationRecord> ReadUilAnimationParams(lua_State* L, int index)
{
    // Makes a relative index absolute, so that pushes cannot shift it: with three values on the
    // stack, -1 becomes 3. Pseudo-indices such as the registry do not survive this and must not be
    // passed.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (!lua_istable(L, index))
        luaL_error(L, "%s", LuaArgs::TypeError(L, index, "table"));
    auto a = std::make_unique<AnimationRecord>();
    a->currentCell = -1;
    int32_t value = 0;
    a->startTime = Number(L, index, "startTime", value) ? uint32_t(value) : KSL::GetTimeMs();
    a->framesPerInterval = 24;
    a->interval = 1000;
    // The rate is kept as frames per interval, by default 24 per 1000. The two interval keys are
    // read later and each replaces its own half: framesPerSecond 10 with intervalDuration 500 ends
    // as 10 frames per 500.
    if (Number(L, index, "framesPerSecond", value))
        a->framesPerInterval = U16(value), a->interval = 1000;
    if (Number(L, index, "intervalFrames", value))
        a->framesPerInterval = U16(value);
    if (Number(L, index, "intervalDuration", value))
        a->interval = U16(value);
    a->startFrame = U16(Number(L, index, "startFrame", value) ? value : 1);
    a->loops = U16(Number(L, index, "loops", value) ? value : 0);
    a->columns = U16(Number(L, index, "columns", value) ? value : 1);
    a->rows = U16(Number(L, index, "rows", value) ? value : 1);
    a->activeFrame = int16_t(Number(L, index, "active_frame", value) ? value : -1);
    // A sheet without cells or an interval of no time would divide by zero.
    a->columns = std::max<uint16_t>(a->columns, 1);
    a->rows = std::max<uint16_t>(a->rows, 1);
    a->interval = std::max<uint16_t>(a->interval, 1);
    a->flags = 0;
    if (True(L, index, "revert"))
        a->flags |= AnimationFlags::kRevert;
    // Both "realtime" and "sequential" restart the clock at the present time, so a "startTime" in
    // the same table has no effect.
    if (True(L, index, "realtime")) {
        a->flags |= AnimationFlags::kRealtime;
        a->startTime = KSL::GetTimeMs();
    }
    if (True(L, index, "sequential")) {
        a->flags |= AnimationFlags::kSequential;
        a->startTime = KSL::GetTimeMs();
    }
    if (True(L, index, "reverse"))
        a->flags |= AnimationFlags::kReverse;
    return a;
}

// Resets flags, boxes and progress only. Colours, alpha, desaturation, angles and the channels'
// times are not touched, so a caller that needs them must set them itself.
void InitUilTransitionParams(TransitionRecord& record)
{
    record.flags = 0;
    for (KSL::Box* box : {&record.referenceBox, &record.startBox, &record.endBox, &record.clipBox,
                          &record.referenceBox2, &record.startBox2, &record.endBox2})
        *box = KSL::Box();
    record.pausedAt = -1;
    record.started = 0;
    record.finished = 0;
}

int32_t CallRealTime(lua_State* L)
{
    int32_t time = 0;
    LuaCallNumberFunction(L, "RealTime", time);
    return time;
}

std::unique_ptr<TransitionRecord> ReadUilTransitionParams(lua_State* L, int index, bool requireRect)
{
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    auto t = std::make_unique<TransitionRecord>();
    InitUilTransitionParams(*t);
    // The colour channel, which no key starts, starts from white: the plain drawing colour.
    t->startColor = 0xFFFFFFFFu;
    // Read once, so that channels with equal delays start at the same instant.
    const uint32_t now = uint32_t(CallRealTime(L));
    int32_t value = 0;
    const int32_t time = Number(L, index, "time", value) ? value : 0;
    static const char* const kTimes[kChannels] = {"colorTime", "desatTime", "alphaTime", "rectTime",
                                                  "rect2Time", "angleTime", "angle2Time"};
    // A channel without its own key takes "time": with time 500 and alphaTime 200, alpha runs for
    // 200 and the others for 500. The key order must match the channel numbers of the record.
    for (int channel = 0; channel < kChannels; ++channel)
        t->durations[channel] = uint32_t(Number(L, index, kTimes[channel], value) ? value : time);
    const int32_t delay = Number(L, index, "delay", value) ? value : 0;
    static const char* const kDelays[kChannels] = {"colorDelay", "desatDelay", "alphaDelay", "rectDelay",
                                                   "rect2Delay", "angleDelay", "angle2Delay"};
    // Delays become absolute times: at clock 10000, delay 100 and rectDelay 300 start the
    // rectangle at 10300 and the other channels at 10100.
    for (int channel = 0; channel < kChannels; ++channel)
        t->startTimes[channel] = uint32_t(Number(L, index, kDelays[channel], value) ? value : delay) + now;
    // The fades set both ends of the alpha channel, and "fadeIn" wins over "fadeOut". With either
    // one, "alpha" and "srcalpha" are not read at all.
    if (True(L, index, "fadeIn")) {
        t->flags |= kAlpha | kSrcAlpha;
        t->startAlpha = 0, t->endAlpha = 255;
    } else if (True(L, index, "fadeOut")) {
        t->flags |= kAlpha | kSrcAlpha;
        t->startAlpha = 255, t->endAlpha = 0;
    } else {
        if (Number(L, index, "alpha", value))
            t->flags |= kAlpha, t->endAlpha = uint8_t(value);
        if (Number(L, index, "srcalpha", value))
            t->flags |= kSrcAlpha, t->startAlpha = uint8_t(value);
    }
    if (Number(L, index, "color", value))
        t->flags |= kColor, t->endColor = uint32_t(value);
    if (Number(L, index, "desat", value))
        t->flags |= kDesat, t->endDesat = uint8_t(value);
    if (Number(L, index, "srcdesat", value))
        t->flags |= kSrcDesat, t->startDesat = uint8_t(value);
    KSL::Box box;
    if (Rect(L, index, "rect", box))
        t->flags |= kRect, t->endBox = box;
    // Tells whether a dependent rectangle key is given and, when `requireRect` is set, raises if
    // its target is missing. It tests the flag and not the table, so "rect" and "rect2" must be
    // read before the keys that need them.
    const auto present = [&](const char* key, uint32_t bit, const char* error) {
        lua_getfield(L, index, key);
        const bool given = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (given && requireRect && !(t->flags & bit))
            luaL_error(L, "%s", error);
        return given;
    };
    // "transrect" fills both the reference and the start box. "srcrect" comes after it and
    // replaces only the start, so with both keys the reference stays that of "transrect"; swapping
    // the two reads would lose the "srcrect" value.
    if (present("transrect", kRect, "'transrect' without 'rect'") && Rect(L, index, "transrect", box))
        t->flags |= kTransRect, t->referenceBox = t->startBox = box;
    if (present("srcrect", kRect, "'srcrect' without 'rect'") && Rect(L, index, "srcrect", box))
        t->flags |= kSrcRect, t->startBox = box;
    if (Rect(L, index, "rect2", box))
        t->flags |= kRect2, t->endBox2 = box;
    if (present("transrect2", kRect2, "'rect2' without 'destrect2'") && Rect(L, index, "transrect2", box))
        t->flags |= kTransRect2, t->referenceBox2 = t->startBox2 = box;
    if (present("srcrect2", kRect2, "'srcrect2' without 'destrect2'") && Rect(L, index, "srcrect2", box))
        t->flags |= kSrcRect2, t->startBox2 = box;
    if (Rect(L, index, "cliprect", box))
        t->flags |= kClipRect, t->clipBox = box;
    if (True(L, index, "keeprender"))
        t->flags |= kKeepRender;
    if (Number(L, index, "angle", value))
        t->flags |= kAngle, t->endAngle = int16_t(value);
    if (Number(L, index, "srcangle", value))
        t->flags |= kSrcAngle, t->startAngle = int16_t(value);
    if (Number(L, index, "angle2", value))
        t->flags |= kAngle2, t->endAngle2 = int16_t(value);
    if (Number(L, index, "srcangle2", value))
        t->flags |= kSrcAngle2, t->startAngle2 = int16_t(value);
    static const struct {
        const char* key;
        uint32_t bit;
    } kBits[] = {{"alphaRevert", kAlphaRevert},   {"alphaReverse", kAlphaReverse},  {"colorRevert", kColorRevert},
                 {"colorReverse", kColorReverse}, {"desatRevert", kDesatRevert},    {"desatReverse", kDesatReverse},
                 {"rectRevert", kRectRevert},     {"rectReverse", kRectReverse},    {"rect2Revert", kRect2Revert},
                 {"rect2Reverse", kRect2Reverse}, {"angleRevert", kAngleRevert},    {"angleReverse", kAngleReverse},
                 {"angle2Revert", kAngle2Revert}, {"angle2Reverse", kAngle2Reverse}};
    for (const auto& entry : kBits)
        if (True(L, index, entry.key))
            t->flags |= entry.bit;
    return t;
}

} // namespace KGE
