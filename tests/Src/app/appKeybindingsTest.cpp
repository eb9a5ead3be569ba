// Key bindings: the names a key event tries, and the calls into the script table "keybindings".
#include "Src/app/appGameKeyboard.h"
#include "Src/app/appKeybindings.h"
#include "KSL/term/crTerminal.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/term/crKeyNames.h"
#include "KSL/term/crTerminalInput.h"
#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KGE::KeybindingPrefixes;
using Strings = std::vector<std::string>;

namespace {

// These are Windows virtual-key codes, in which a letter key has the code of its upper-case
// character.
constexpr int kShift = 16, kCtrl = 17, kAlt = 18, kPrintScreen = 44, kKeyS = 'S', kReturn = 13, kF4 = 115;

TEST(KeybindingPrefixes, ModifiersGiveBothOrdersOfAPair)
{
    struct Case {
        bool release;
        int key;
        bool ctrl, shift, alt;
        Strings expected;
    };
    // Each row gives release, key, ctrl, shift, alt and the expected prefixes in the order they
    // are tried. A release puts "-" in front. With all three modifiers down only the ctrl and
    // shift pair is named, and alt is left out.
    const Case cases[] = {
        {false, kKeyS, false, false, false, {""}},
        {true, kKeyS, false, false, false, {"-"}},
        {false, kKeyS, true, false, false, {"ctrl-"}},
        {true, kKeyS, true, false, false, {"-ctrl-"}},
        {false, kKeyS, true, true, false, {"ctrl-shift-", "shift-ctrl-"}},
        {false, kKeyS, true, true, true, {"ctrl-shift-", "shift-ctrl-"}},
        {false, kKeyS, true, false, true, {"ctrl-alt-", "alt-ctrl-"}},
        {false, kKeyS, false, true, true, {"alt-shift-", "shift-alt-"}},
        {false, kKeyS, false, true, false, {"shift-"}},
        {false, kKeyS, false, false, true, {"alt-"}},
        // A modifier key itself is named without its own prefix.
        {false, kCtrl, true, false, false, {""}},
        {false, kShift, true, true, false, {"ctrl-"}},
        {true, kAlt, false, false, true, {"-"}},
        // Print Screen's press is never reported: its release has no "-".
        {true, kPrintScreen, false, false, false, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeybindingPrefixes(c.release, c.key, c.ctrl, c.shift, c.alt), c.expected)
            << c.key << " release " << c.release;
}

// The bindings target over a fresh script state; key events go through the terminal's queue, so
// that modifier keys are down as the script thread sees them.
class KeybindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script state comes first, since the registration and the bind helper below need it.
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        L = KGE::g_pLuaState;
        KSL::Terminal::ClearTargets();
        // The test's own thread takes the place of the script thread, so keys dispatched here
        // count as down for it.
        KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
        KGE::CreateKeybindings();
        KGE::LuaRegisterKeybindings(L);
        // Each bound entry appends its own name to calls. It looks the global up when it runs, so
        // Calls() may replace the table without breaking entries bound earlier.
        Run("calls = {} function bind(name) keybindings[name] = function() table.insert(calls, name) end end "
            "keybindings = {}");
    }
    void TearDown() override
    {
        // The bindings are deleted while the script state they call into still exists.
        KGE::DeleteKeybindings();
        KSL::Terminal::ClearTargets();
        KGE::LuaCloseState();
    }

    // A failed ASSERT only returns from this helper; the test that called it goes on.
    void Run(const char* text) { ASSERT_EQ(luaL_dostring(L, text), 0) << lua_tostring(L, -1); }

    // Returns the names recorded since the last call, in order and separated by spaces, and
    // empties the list.
    std::string Calls()
    {
        Run("result = table.concat(calls, ' ') calls = {}");
        lua_getglobal(L, "result");
        // Copied before the pop, because Lua may free the string once it has left the stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // Sends the event straight to the targets, past the queue. The result is false when a target
    // consumed the key and true when it was passed on.
    bool Key(int event, int key, uint16_t character = 0)
    {
        return KSL::Terminal::DispatchKbdEvent(event, character, key, false);
    }
    void Down(int key) { Queue(KSL::Terminal::KbdEvent::KeyDown, key); }
    void Up(int key) { Queue(KSL::Terminal::KbdEvent::KeyUp, key); }
    // The way for modifiers: going through the queue is what makes the key count as down for the
    // events that follow.
    void Queue(int event, int key)
    {
        KSL::Terminal::QueueKbdEvent(event, key, 0, false);
        KSL::Terminal::DispatchInput();
    }

    lua_State* L = nullptr;
};

TEST_F(KeybindingsTest, CtrlSCallsItsPressAndReleaseEntries)
{
    Run("bind('ctrl-S') bind('-ctrl-S') bind('S')");
    Down(kCtrl);
    Calls();
    Down(kKeyS);
    Up(kKeyS);
    Up(kCtrl);
    // The plain S entry stays silent: with ctrl down it is no fallback. The release of S comes
    // before that of ctrl, so it still carries the ctrl prefix.
    EXPECT_EQ(Calls(), "ctrl-S -ctrl-S");
}

TEST_F(KeybindingsTest, BothOrdersOfAPairFire)
{
    Run("bind('ctrl-shift-S') bind('shift-ctrl-S')");
    Down(kCtrl);
    Down(kShift);
    Calls();
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kKeyS));
    // One press runs both entries; the first match does not end the search.
    EXPECT_EQ(Calls(), "ctrl-shift-S shift-ctrl-S");
    Up(kShift);
    Up(kCtrl);
}

TEST_F(KeybindingsTest, UnboundKeysAndInactiveBindingsPassOn)
{
    Run("bind('S')");
    EXPECT_TRUE(Key(KSL::Terminal::KbdEvent::KeyDown, 'T'));
    Run("KeybindingsActivate(false)");
    EXPECT_TRUE(Key(KSL::Terminal::KbdEvent::KeyDown, kKeyS));
    Run("assert(AreKeybindingsActive() == false) KeybindingsActivate(true)");
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kKeyS));
    EXPECT_EQ(Calls(), "S");
    // Scripts may overwrite the table with something else. The key is then passed on as if nothing
    // were bound.
    Run("keybindings = 5");
    EXPECT_TRUE(Key(KSL::Terminal::KbdEvent::KeyDown, kKeyS));
}

TEST_F(KeybindingsTest, NamesInTableOrderThenTheCharacter)
{
    // A key may have several names, separated by commas; only the first is bound here.
    const std::string names = KSL::Terminal::GetKeyNames(kReturn);
    ASSERT_FALSE(names.empty());
    const std::string first = names.substr(0, names.find(','));
    Run(("bind('" + first + "') bind('x')").c_str());
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kReturn));
    EXPECT_EQ(Calls(), first);
    // A key without a binding of its name falls back to its character.
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, 'X', 'x'));
    EXPECT_EQ(Calls(), "x");
}

TEST_F(KeybindingsTest, AFailingBindingStillConsumesTheKey)
{
    Run("keybindings.S = function() error('broken') end");
    // The key counts as consumed because an entry was found, whatever became of the call.
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kKeyS));
}

TEST_F(KeybindingsTest, WheelStepsBecomePseudoKeys)
{
    Run("bind('MouseWheelUp') bind('MouseWheelDown')");
    // The sign of the wheel value picks the name: 120, one notch, is up and -120 is down. Other
    // mouse events, such as the move below, are passed on.
    EXPECT_FALSE(KSL::Terminal::DispatchMouseEvent(KSL::Terminal::MouseEvent::Wheel, 0, 0, 120));
    EXPECT_FALSE(KSL::Terminal::DispatchMouseEvent(KSL::Terminal::MouseEvent::Wheel, 0, 0, -120));
    EXPECT_TRUE(KSL::Terminal::DispatchMouseEvent(KSL::Terminal::MouseEvent::Move, 0, 0, 0));
    EXPECT_EQ(Calls(), "MouseWheelUp MouseWheelDown");
}

} // namespace

namespace {

TEST_F(KeybindingsTest, AltF4EndsTheGameBeforeAnyBinding)
{
    // The targets are registered anew so that only the keyboard and the bindings listen.
    KSL::Terminal::ClearTargets();
    KGE::GameKeyboard keyboard;
    KSL::Terminal::RegisterTarget(&keyboard);
    KSL::Terminal::RegisterTarget(KGE::g_pKeybindings);
    Run("bind('alt-F4') bind('F4')");
    // The pump still reports a running program here, so the false further down comes from alt-F4.
    EXPECT_TRUE(KSL::Terminal::PumpMessages());
    Down(kAlt);
    Calls();
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kF4));
    EXPECT_EQ(Calls(), "");
    // The pump turns the request into the window's quit.
    EXPECT_FALSE(KSL::Terminal::PumpMessages());
    // With alt released, the same key reaches its ordinary binding again.
    Up(kAlt);
    EXPECT_FALSE(Key(KSL::Terminal::KbdEvent::KeyDown, kF4));
    EXPECT_EQ(Calls(), "F4");
    // The keyboard is a local object and must leave the target list before it is destroyed.
    KSL::Terminal::UnregisterTarget(&keyboard);
}

} // namespace
