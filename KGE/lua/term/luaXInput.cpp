/*
 * Exposes game controllers to Lua through the XInput table and two config variables. The functions
 * fetch the device pointer from g_pXInput on each call, and a null pointer stands for a machine
 * without controller support, so they answer false, 0 or nothing instead of failing. Reading a pad
 * latches its state first, then copies the latched and current states under g_XInputLock, and
 * builds the Lua tables from those copies after the lock is released.
 */
#include "KGE/lua/term/luaXInput.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaVars.h"
#include "KSL/term/xInput.h"

namespace KGE {

namespace {

// The callback copies the script's value into the engine's own setting. Its cast to LuaBool holds
// because the callback is registered for this variable alone.
LuaBool g_xinputSetting(
    "config.XInput", [](LuaVar* v) { KSL::g_XInputSetting = static_cast<LuaBool*>(v)->GetValue(); }, true);
LuaInt g_vibrationSetting(
    "config.Vibration", [](LuaVar* v) { KSL::g_VibrationSetting = static_cast<LuaInt*>(v)->GetValue(); }, 1, kOnOff);

struct ButtonName {
    uint16_t mask;
    const char* name;
};
constexpr ButtonName kButtons[] = {
    {plat::kPadUp, "Up"},
    {plat::kPadDown, "Down"},
    {plat::kPadLeft, "Left"},
    {plat::kPadRight, "Right"},
    {plat::kPadStart, "Start"},
    {plat::kPadBack, "Back"},
    {plat::kPadLeftThumb, "LeftThumbClick"},
    {plat::kPadRightThumb, "RightThumbClick"},
    {plat::kPadLeftShoulder, "LeftShoulder"},
    {plat::kPadRightShoulder, "RightShoulder"},
    {plat::kPadA, "A"},
    {plat::kPadB, "B"},
    {plat::kPadX, "X"},
    {plat::kPadY, "Y"},
};

// Pushes exactly one value, nil for a null state, so the caller's count of results holds either
// way. A released button has no key in the table and reads as nil, which Lua takes as false: with
// kPadA and kPadUp set, the table has A and Up and no other button key.
void PushState(lua_State* L, const KSL::XInputState* state)
{
    if (!state) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    // A packet number above 2147483647 arrives negative, so scripts can compare two of them for
    // equality but not for order.
    lua_pushinteger(L, static_cast<int32_t>(state->packetNumber));
    lua_setfield(L, -2, "packetId");
    for (const ButtonName& button : kButtons) {
        if (state->buttons & button.mask) {
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, button.name);
        }
    }
    lua_pushinteger(L, state->leftTrigger);
    lua_setfield(L, -2, "LeftTrigger");
    lua_pushinteger(L, state->rightTrigger);
    lua_setfield(L, -2, "RightTrigger");
    // LuaReturnPoint leaves the point on top of the stack, where lua_setfield takes it; its result
    // count is of no use here.
    LuaReturnPoint(L, KSL::Point(state->thumbLX, state->thumbLY));
    lua_setfield(L, -2, "LeftThumb");
    LuaReturnPoint(L, KSL::Point(state->thumbRX, state->thumbRY));
    lua_setfield(L, -2, "RightThumb");
}

int IsEnabled(lua_State* L)
{
    return LuaReturnBool(L, KSL::g_pXInput.Get() != nullptr);
}

int MaxControllers(lua_State* L)
{
    KSL::IXInput* pads = KSL::g_pXInput.Get();
    return LuaReturnInt(L, pads ? pads->GetMaxControllers() : 0);
}

int IsControllerConnected(lua_State* L)
{
    int32_t index = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, index);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return LuaReturnBool(L, false);
    }
    KSL::IXInput* pads = KSL::g_pXInput.Get();
    return LuaReturnBool(L, pads && pads->IsControllerConnected(index));
}

int SetRumble(lua_State* L)
{
    int32_t index = 0, left = 0, right = 0;
    LuaArgs::Result args = LuaArgs::Read_Int_Int_Int(L, index, left, right);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    // The motors take 16-bit speeds: a speed beyond them is refused, not wrapped round to another.
    if (left < 0 || left > UINT16_MAX || right < 0 || right > UINT16_MAX) {
        LuaReportError(L, "the motor speeds must lie in 0 .. 65535", 1);
        return 0;
    }
    if (KSL::IXInput* pads = KSL::g_pXInput.Get())
        pads->SetRumble(index, static_cast<uint16_t>(left), static_cast<uint16_t>(right));
    return 0;
}

int GetState(lua_State* L)
{
    int32_t index = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, index);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    KSL::IXInput* pads = KSL::g_pXInput.Get();
    if (!pads)
        return 0;
    // The latch comes before the copies, so the latched state read below already reflects this
    // call.
    pads->LatchState(index);
    // A pointer stays null when the device has no state for this index, and PushState then gives
    // nil in that place.
    KSL::XInputState latched{}, current{};
    const KSL::XInputState* latchedState = nullptr;
    const KSL::XInputState* currentState = nullptr;
    {
        // The poll thread writes the states; copies are taken under its lock.
        KSL::ScopedLock lock(KSL::g_XInputLock);
        if (const KSL::XInputState* state = pads->GetLatchedState(index))
            latched = *state, latchedState = &latched;
        if (const KSL::XInputState* state = pads->GetState(index))
            current = *state, currentState = &current;
    }
    // Building tables allocates, which can run the collector or raise a Lua error, so it waits
    // until the lock is gone.
    PushState(L, latchedState);
    PushState(L, currentState);
    return 2;
}

const luaL_Reg kXInputFunctions[] = {
    {"IsEnabled", IsEnabled}, {"MaxControllers", MaxControllers}, {"IsControllerConnected", IsControllerConnected},
    {"SetRumble", SetRumble}, {"__GetState", GetState},           {nullptr, nullptr},
};

} // namespace

void LuaOpenXInput(lua_State* L)
{
    // luaL_register leaves the library table on the stack, and the pop restores the balance.
    luaL_register(L, "XInput", kXInputFunctions);
    lua_pop(L, 1);
}

} // namespace KGE
