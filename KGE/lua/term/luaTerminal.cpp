/*
 * Connects terminal input to Lua in both directions. Scripts read keys and the mouse through the
 * terminal table, while CLuaTerminalTarget receives events, names them and calls the table's
 * KbEvent, MouseEvent or SysEvent through the shared CallHandler. The reply decides the return
 * value: true lets the event go on, false stops it. The event methods hold the game lock while
 * they use the Lua state, and pass the event on when there is no state.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/term/luaTerminal.h"
#include "KGE/lua/term/luaTestInput.h"

#include <cctype>
#include <cstring>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crText.h"
#include "KSL/term/crKeyNames.h"
#include "KSL/term/crTerminal.h"

namespace KGE {

namespace {

// Off by default, so scripts get no MouseMove events until it is set.
LuaInt g_receiveMouseMove("terminal.ReceiveMouseMove", nullptr, 0, kOnOff);

int IsKeyPressed(lua_State* L)
{
    int32_t key = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, key);
    if (args.error) {
        // After a bad argument is reported, the result is still one boolean: false, as for a key
        // that is up.
        LuaReportError(args.state, args.error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, KSL::Terminal::GetKeyState(key));
}

int IsKeyToggled(lua_State* L)
{
    int32_t key = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, key);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, KSL::Terminal::IsKeyToggled(key));
}

int IsLRMMouseButtonPressed(lua_State* L)
{
    lua_pushboolean(L, KSL::Terminal::IsLButtonDown());
    lua_pushboolean(L, KSL::Terminal::IsRButtonDown());
    lua_pushboolean(L, KSL::Terminal::IsMButtonDown());
    return 3;
}

int GetMousePos(lua_State* L)
{
    int x = 0, y = 0;
    KSL::Terminal::GetLastMousePoint(x, y);
    return LuaReturnPoint(L, KSL::Point(x, y));
}

int SetMousePos(lua_State* L)
{
    KSL::Point* point = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Point(L, point);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    KSL::Terminal::SetMousePos(point->x, point->y);
    return 0;
}

const luaL_Reg kTerminalFunctions[] = {
    {"IsKeyPressed", IsKeyPressed},
    {"IsKeyToggled", IsKeyToggled},
    {"IsLRMMouseButtonPressed", IsLRMMouseButtonPressed},
    {"GetMousePos", GetMousePos},
    {"SetMousePos", SetMousePos},
    {nullptr, nullptr},
};

// An empty name gives false, so LuaOpenTerminal can take name[0] of a name that passes. The cast
// is needed because isalnum is undefined for negative char values.
bool IsAlphanumeric(const std::string& name)
{
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return !name.empty();
}

// Calls terminal.<handler> with the arguments `push` leaves on the stack, and reads the reply.
template <class PushArgs>
bool CallHandler(lua_State* L, const char* handler, const char*& reply, PushArgs push)
{
    reply = nullptr;
    int top = lua_gettop(L);
    LuaPushFunction(L, "terminal", handler);
    // The arguments have to lie above the function, so push runs after it is on the stack. Its
    // return value must equal the number of values it pushed.
    int argCount = push();
    // The terminal's events are handled while the platform's event queue is being read.
    ScriptCallbackScope scope(handler);
    bool ok = LuaProtectedCall(L, argCount, 1, handler) == 0;
    if (ok)
        LuaArgs::GetString(L, -1, reply);
    // This drops the result too, so reply has to be used before more Lua code runs and the string
    // can be collected.
    lua_settop(L, top);
    return ok;
}

// True when the event goes on to later targets: anything but a successful "break".
bool PassesOn(bool called, const char* reply)
{
    return !(called && reply && std::strcmp(reply, "break") == 0);
}

const char* MouseEventName(const KSL::Terminal::MouseEvent& event)
{
    using E = KSL::Terminal::MouseEvent;
    switch (event.event) {
    case E::Move: return "MouseMove";
    case E::Pos: return "MousePos";
    // Scripts learn the wheel's direction from the name alone: 1 and up is forward, 0 and below is
    // back, and the amount is not passed on.
    case E::Wheel: return event.extra >= 1 ? "MouseWheelForward" : "MouseWheelBack";
    case E::LButtonDown: return "LButtonDown";
    case E::LButtonUp: return "LButtonUp";
    case E::LButtonDblClk: return "LButtonDoubleClick";
    case E::RButtonDown: return "RButtonDown";
    case E::RButtonUp: return "RButtonUp";
    case E::RButtonDblClk: return "RButtonDoubleClick";
    case E::MButtonDown: return "MButtonDown";
    case E::MButtonUp: return "MButtonUp";
    case E::MButtonDblClk: return "MButtonDoubleClick";
    default: return nullptr;
    }
}

} // namespace

void LuaOpenTerminal(lua_State* L)
{
    luaL_register(L, "terminal", kTerminalFunctions);
    lua_pop(L, 1);
    LuaOpenTestInput(L);
    KSL::Terminal::BuildKeyNameTable();
    const KSL::Terminal::KeyNameTable names = KSL::Terminal::GetKeyNameTable();
    for (const auto& [name, key] : names) {
        // A name with a space or a sign could not be written as a plain Lua field after const, so
        // it gets no constant.
        if (!IsAlphanumeric(name))
            continue;
        // The first letter stays as it is and the rest is lowered: "PAGEUP" would become vkPageup.
        std::string constant = "vk";
        constant += name[0];
        for (size_t i = 1; i < name.size(); ++i)
            constant += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        LuaSetConst(L, constant.c_str(), key);
    }
}

bool LuaTerminalKbEvent(lua_State* L, const char* eventName, const char* character, int key, bool repeat,
                        const char*& reply)
{
    return CallHandler(L, "KbEvent", reply, [&] {
        lua_pushstring(L, eventName);
        lua_pushstring(L, character);
        lua_pushinteger(L, key);
        lua_pushboolean(L, repeat);
        return 4;
    });
}

bool LuaTerminalMouseEvent(lua_State* L, const char* eventName, int x, int y, const char*& reply)
{
    return CallHandler(L, "MouseEvent", reply, [&] {
        lua_pushstring(L, eventName);
        // Called here for the value it pushes; with the event name that makes two arguments.
        LuaReturnPoint(L, KSL::Point(x, y));
        return 2;
    });
}

bool LuaTerminalSysEvent(lua_State* L, const char* eventName, const char*& reply)
{
    return CallHandler(L, "SysEvent", reply, [&] {
        lua_pushstring(L, eventName);
        return 1;
    });
}

bool CLuaTerminalTarget::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    static const char* const kNames[] = {"KbdChar", "KbdKeyUp", "KbdKeyDown"};
    // The lock comes before the test of g_pLuaState, so the pointer is checked and used under the
    // same lock.
    KSL::ScopedLock lock(g_GameLock);
    if (event.event < 0 || event.event > 2 || !g_pLuaState)
        return true;
    char character[8] = "";
    if (event.character != 0) {
        // The zero ends the one-unit string. One UTF-16 unit needs at most three UTF-8 bytes, so
        // eight bytes hold it with its terminator; an event without a character passes an empty
        // string.
        const char16_t unit[2] = {static_cast<char16_t>(event.character), 0};
        KSL::WideToUtf8(unit, character, character + sizeof character);
    }
    const char* reply = nullptr;
    bool called = LuaTerminalKbEvent(g_pLuaState, kNames[event.event], character, event.key, event.repeat != 0, reply);
    return PassesOn(called, reply);
}

bool CLuaTerminalTarget::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    // Tested before locking, so unwanted mouse moves do not wait for the game lock.
    if (event.event == KSL::Terminal::MouseEvent::Move && g_receiveMouseMove.GetValue() == 0)
        return true;
    KSL::ScopedLock lock(g_GameLock);
    const char* name = MouseEventName(event);
    if (!name || !g_pLuaState)
        return true;
    const char* reply = nullptr;
    bool called = LuaTerminalMouseEvent(g_pLuaState, name, event.x, event.y, reply);
    return PassesOn(called, reply);
}

bool CLuaTerminalTarget::OnSystem(int event)
{
    static const char* const kNames[] = {"SystemSize", "SystemActivate", "SystemInactivate"};
    KSL::ScopedLock lock(g_GameLock);
    // The range test protects the index into kNames: 1 selects SystemActivate, while 3 goes on to
    // later targets without a script call.
    if (event < 0 || event > 2 || !g_pLuaState)
        return true;
    const char* reply = nullptr;
    bool called = LuaTerminalSysEvent(g_pLuaState, kNames[event], reply);
    return PassesOn(called, reply);
}

} // namespace KGE
