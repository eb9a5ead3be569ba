/*
 * Checks how terminal input reaches Lua and how controller functions behave with and without a
 * backend. A registered target turns each dispatched event into a call of a handler in the
 * terminal table. The dispatch functions return true when the event should go on to others and
 * false when the handler consumed it. The handlers here append to a Lua list that the tests
 * compare as one string, and errors are read from the captured console.
 */
#include "KGE/lua/term/luaTerminal.h"
#include "KGE/lua/term/luaXInput.h"
#include "KSL/term/crTerminalInput.h"
#include "KSL/term/xInput.h"
#include "ScriptStateFixture.h"

namespace {

using KSL::Terminal::MouseEvent;

// Registers a target whose handlers log their calls. Keys 32, 33 and 34 make the keyboard handler
// return "break", return "Break" or raise an error.
class TerminalEvents : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        CaptureConsole();
        KGE::LuaOpenTerminal(L);
        KSL::Terminal::RegisterTarget(&m_target);
        Run(R"(
            events = {}
            function terminal.KbEvent(name, char, key, repeated)
              table.insert(events, name .. ":" .. char .. ":" .. key .. ":" .. tostring(repeated))
              if key == 32 then return "break" end
              if key == 33 then return "Break" end
              if key == 34 then error("handler failed") end
            end
            function terminal.MouseEvent(name, pos)
              table.insert(events, name .. ":" .. type(pos))
            end
            function terminal.SysEvent(name) table.insert(events, name) end)");
    }
    void TearDown() override
    {
        // The target is a member of the fixture, so it has to leave the dispatcher before it is
        // destroyed, and before the state it calls is closed.
        KSL::Terminal::UnregisterTarget(&m_target);
        ScriptStateTest::TearDown();
    }
    std::string Events() { return Eval("table.concat(events, '|')"); }

    KGE::CLuaTerminalTarget m_target;
};

TEST_F(TerminalEvents, KeyConstantsForAlphanumericNames)
{
    EXPECT_EQ(Eval("const.vkLbutton"), "1");
    EXPECT_EQ(Eval("const.vkSpace"), "32");
    EXPECT_EQ(Eval("const.vkNumpad0"), "96");
    EXPECT_EQ(Eval("const.vkF1"), "112");
    // Names with characters other than letters and digits get no constant.
    EXPECT_EQ(Eval("const['vkNumpad*']"), "nil");
}

TEST_F(TerminalEvents, OnlyAnExactBreakConsumes)
{
    using KSL::Terminal::DispatchKbdEvent;
    // Just the exact, lower-case "break" stops an event. "Break", an error and no result let it
    // pass, so a failing handler does not block input.
    EXPECT_FALSE(DispatchKbdEvent(2, u' ', 32, false));
    EXPECT_TRUE(DispatchKbdEvent(2, u'!', 33, true));
    EXPECT_TRUE(DispatchKbdEvent(2, 0, 34, false));
    EXPECT_TRUE(DispatchKbdEvent(0, u'\u00e9', -1, false));
    // Character 0 arrives as an empty string, and other characters as UTF-8: U+00E9 becomes the
    // bytes C3 A9.
    EXPECT_EQ(Events(), "KbdKeyDown: :32:false|KbdKeyDown:!:33:true|KbdKeyDown::34:false|KbdChar:\xC3\xA9:-1:false");
    EXPECT_NE(ConsoleText().find("KbEvent error: "), std::string::npos);
    EXPECT_NE(ConsoleText().find("handler failed"), std::string::npos);
}

TEST_F(TerminalEvents, MouseAndSystemEvents)
{
    EXPECT_TRUE(KSL::Terminal::DispatchMouseEvent(MouseEvent::Pos, 1, 2, 0));
    EXPECT_EQ(Events(), "MousePos:userdata");
    Run("events = {}");
    // The new handler logs names alone and consumes the left button.
    Run("terminal.MouseEvent = function(name) table.insert(events, name) if name == 'LButtonDown' then return 'break' "
        "end end");
    using KSL::Terminal::DispatchMouseEvent;
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Move, 1, 2, 0)); // not passed while ReceiveMouseMove is 0
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Wheel, 1, 2, 120));
    // A wheel distance of 120 counts as forward, and 0 is reported as back.
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Wheel, 1, 2, 0));
    EXPECT_FALSE(DispatchMouseEvent(MouseEvent::LButtonDown, 1, 2, 0));
    Run("SetVar('terminal.ReceiveMouseMove', 1)");
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Move, 1, 2, 0));
    Run("SetVar('terminal.ReceiveMouseMove', 0)");
    EXPECT_TRUE(KSL::Terminal::DispatchSysEvent(1));
    // MouseMove appears once, from the dispatch made while the setting was 1.
    EXPECT_EQ(Events(), "MouseWheelForward|MouseWheelBack|LButtonDown|MouseMove|SystemActivate");
}

TEST_F(TerminalEvents, MissingHandlersPassEventsOn)
{
    // Calling a missing handler is reported as an error on the console, but the event still goes
    // on.
    Run("terminal.SysEvent = nil");
    EXPECT_TRUE(KSL::Terminal::DispatchSysEvent(0));
    EXPECT_NE(ConsoleText().find("SysEvent error: "), std::string::npos);
}

TEST_F(TerminalEvents, BindingsReportWrongArguments)
{
    // A wrong type or a wrong number of arguments gives false instead of a Lua error, and the
    // wrong number is also reported on the console.
    EXPECT_EQ(Eval("terminal.IsKeyPressed({})"), "false");
    EXPECT_EQ(Eval("terminal.IsKeyPressed(1, 2)"), "false");
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 2"), std::string::npos);
    EXPECT_EQ(Eval("select('#', terminal.IsLRMMouseButtonPressed())"), "3");
}

// No CXInput object is made here, yet the functions must answer: no controllers, none connected,
// and no values at all for a state.
TEST_F(ScriptStateTest, ControllerTableWithoutControllers)
{
    KGE::LuaOpenXInput(L);
    EXPECT_EQ(Eval("XInput.IsEnabled()"), "false");
    EXPECT_EQ(Eval("XInput.MaxControllers()"), "0");
    EXPECT_EQ(Eval("XInput.IsControllerConnected(0)"), "false");
    EXPECT_EQ(Eval("select('#', XInput.__GetState(0))"), "0");
}

// Remembers the motor speeds it was last given.
class RumbleRecorder : public plat::IPadBackend {
public:
    bool IsAvailable() const override { return true; }
    void Refresh() override {}
    bool GetState(int, plat::PadState&) override { return false; }
    bool SetRumble(int, uint16_t leftMotor, uint16_t rightMotor) override
    {
        speeds = {leftMotor, rightMotor};
        return true;
    }
    // Wider than the 16-bit arguments, so the initial -1 cannot be mistaken for a speed that was
    // really set.
    std::pair<int, int> speeds{-1, -1};
};

// The motors take 16-bit speeds: the whole range reaches them, and a speed beyond it is refused with
// an error instead of reaching them wrapped round (65536 as 0, -1 as full speed).
TEST_F(ScriptStateTest, RumbleSpeedsBeyondSixteenBitsAreRefused)
{
    CaptureConsole();
    auto backend = std::make_unique<RumbleRecorder>();
    // Taken before ownership moves into the input object; it stays usable as long as that object
    // keeps the backend.
    RumbleRecorder* pads = backend.get();
    KSL::CXInput* input = new KSL::CXInput(std::move(backend), false);
    KSL::g_pXInput = input;
    input->Init();
    KGE::LuaOpenXInput(L);
    Run("XInput.SetRumble(0, 65535, 0)");
    EXPECT_EQ(pads->speeds, (std::pair<int, int>{65535, 0}));
    // In the first two calls one speed is valid, but a single bad one must keep both from the
    // motors. The third uses the ends of the 32-bit range, with the lowest written as a
    // subtraction. After each call the recorder still holds the speeds of the first, valid one.
    for (const char* call : {"XInput.SetRumble(0, 65536, 1)", "XInput.SetRumble(0, 1, -1)",
                             "XInput.SetRumble(0, -2147483647 - 1, 2147483647)"}) {
        Run(call);
        EXPECT_EQ(pads->speeds, (std::pair<int, int>{65535, 0})) << call;
    }
    EXPECT_NE(ConsoleText().find("the motor speeds must lie in 0 .. 65535"), std::string::npos);
    // The reverse of the first call, which shows that the left and right speeds are not exchanged.
    Run("XInput.SetRumble(0, 0, 65535)");
    EXPECT_EQ(pads->speeds, (std::pair<int, int>{0, 65535}));
    input->Done();
    // The pointer is global; cleared, it leaves later tests without controllers again.
    KSL::g_pXInput = nullptr;
}

} // namespace
