/*
 * Matches input events against script functions and runs the ones that fit. OnKeyboard takes the
 * game lock, derives the prefixes from the modifiers held, and lets TryPrefix add the key's names
 * and then its character until a binding fires. OnMouse recasts a wheel step as a key press and
 * follows the same path. Both return false once a binding has fired and true otherwise. The
 * `active` flag, which scripts can read and switch, turns the matching off.
 */
#include "Src/app/appKeybindings.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crGameLock.h"
#include "KSL/term/crKeyNames.h"
#include "KSL/term/crTerminal.h"

namespace KGE {

CKeybindings* g_pKeybindings = nullptr;

namespace {

constexpr int kKeyShift = 16;
constexpr int kKeyCtrl = 17;
constexpr int kKeyAlt = 18;
constexpr int kKeyPrintScreen = 44;

// True when keybindings[name] is a function (it fires whether or not its call succeeds). The
// table is the scripts' own, so it is read inside the protected call.
bool CallBinding(lua_State* L, const std::string& name)
{
    // The stack is put back to this height after the call, so nothing a binding or its error
    // leaves behind piles up from key to key.
    const int top = lua_gettop(L);
    bool fired = false;
    // `fired` is filled in through its address during the protected call, so it means something
    // only after that call.
    LuaPushFunction(L, "keybindings", name.c_str(), &fired);
    ScriptCallbackScope scope("a key binding");
    LuaProtectedCall(L, 0, 0, name.c_str());
    lua_settop(L, top);
    return fired;
}

bool TryPrefix(lua_State* L, const std::string& prefix, int key, uint16_t character)
{
    std::vector<std::string> names;
    if (key == kKeyMouseWheelUp)
        names.push_back("MouseWheelUp");
    else if (key == kKeyMouseWheelDown)
        names.push_back("MouseWheelDown");
    else {
        const std::string list = KSL::Terminal::GetKeyNames(key);
        size_t start = 0;
        // Splits the comma-separated list: "A,B" gives "A" and "B". An empty list gives no names,
        // instead of one empty name that would look up the bare prefix.
        while (start <= list.size() && !list.empty()) {
            const size_t comma = list.find(',', start);
            names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // The first name with a binding ends the search, so a key with several names fires once per
    // prefix.
    for (const std::string& name : names)
        if (CallBinding(L, prefix + name))
            return true;
    if (character != 0)
        return CallBinding(L, prefix + static_cast<char>(character & 0xFF));
    return false;
}

int AreKeybindingsActive(lua_State* L)
{
    return LuaReturnBool(L, g_pKeybindings && g_pKeybindings->active);
}

int KeybindingsActivate(lua_State* L)
{
    bool on = false;
    // An argument that cannot be read is reported to the script and leaves the flag as it was.
    if (const char* error = LuaArgs::Read_Bool(L, on).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    if (g_pKeybindings)
        g_pKeybindings->active = on;
    return 0;
}

} // namespace

std::vector<std::string> KeybindingPrefixes(bool release, int key, bool ctrl, bool shift, bool alt)
{
    // A modifier does not prefix itself: pressing Ctrl alone looks up the key's own name without
    // "ctrl-" in front.
    ctrl = ctrl && key != kKeyCtrl;
    shift = shift && key != kKeyShift;
    alt = alt && key != kKeyAlt;
    const std::string base = release && key != kKeyPrintScreen ? "-" : "";
    std::vector<std::string> pairs;
    // The pairs are tested in order, so with all three modifiers held the prefixes are the ctrl
    // and shift ones, without alt. Releasing a key with Ctrl and Shift held gives "-ctrl-shift-"
    // and "-shift-ctrl-".
    if (ctrl && shift)
        pairs = {"ctrl-shift-", "shift-ctrl-"};
    else if (ctrl && alt)
        pairs = {"ctrl-alt-", "alt-ctrl-"};
    else if (ctrl)
        pairs = {"ctrl-"};
    else if (shift && alt)
        pairs = {"alt-shift-", "shift-alt-"};
    else if (shift)
        pairs = {"shift-"};
    else if (alt)
        pairs = {"alt-"};
    else
        pairs = {""};
    for (std::string& prefix : pairs)
        prefix = base + prefix;
    return pairs;
}

bool CKeybindings::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    // Held through the script calls below, since the Lua state is shared with code that runs under
    // the same lock.
    KSL::ScopedLock lock(g_GameLock);
    const bool release = event.event == KSL::Terminal::KbdEvent::KeyUp;
    if (!active || !g_pLuaState || (!release && event.event != KSL::Terminal::KbdEvent::KeyDown))
        return true;
    using KSL::Terminal::GetKeyState;
    bool fired = false;
    // Both orders of a pair are tried, even when the first fired.
    for (const std::string& prefix :
         KeybindingPrefixes(release, event.key, GetKeyState(kKeyCtrl), GetKeyState(kKeyShift), GetKeyState(kKeyAlt)))
        fired = TryPrefix(g_pLuaState, prefix, event.key, event.character) || fired;
    return !fired;
}

bool CKeybindings::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    if (event.event != KSL::Terminal::MouseEvent::Wheel)
        return true;
    // The character is 0, so only the wheel's name is tried. Held modifiers still count: Ctrl with
    // a step up looks up "ctrl-MouseWheelUp".
    KSL::Terminal::KbdEvent key{KSL::Terminal::KbdEvent::KeyDown,
                                event.extra >= 1 ? kKeyMouseWheelUp : kKeyMouseWheelDown, 0, 0};
    return OnKeyboard(key);
}

void CreateKeybindings()
{
    // A second call replaces the first object instead of leaking it.
    DeleteKeybindings();
    g_pKeybindings = new CKeybindings;
    KSL::Terminal::RegisterTarget(g_pKeybindings);
}

void DeleteKeybindings()
{
    delete g_pKeybindings;
    g_pKeybindings = nullptr;
}

void LuaRegisterKeybindings(lua_State* L)
{
    lua_register(L, "AreKeybindingsActive", AreKeybindingsActive);
    lua_register(L, "KeybindingsActivate", KeybindingsActivate);
}

} // namespace KGE
