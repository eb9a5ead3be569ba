#include "KGE/lua/term/luaTerminal.h"
#include "KGE/lua/term/luaXInput.h"
#include "KSL/term/crTerminalInput.h"
#include "ScriptStateFixture.h"

namespace {

using KSL::Terminal::MouseEvent;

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
    EXPECT_EQ(Eval("const['vkNumpad*']"), "nil");
}

TEST_F(TerminalEvents, OnlyAnExactBreakConsumes)
{
    using KSL::Terminal::DispatchKbdEvent;
    EXPECT_FALSE(DispatchKbdEvent(2, u' ', 32, false));
    EXPECT_TRUE(DispatchKbdEvent(2, u'!', 33, true));
    EXPECT_TRUE(DispatchKbdEvent(2, 0, 34, false));
    EXPECT_TRUE(DispatchKbdEvent(0, u'\u00e9', -1, false));
    EXPECT_EQ(Events(), "KbdKeyDown: :32:false|KbdKeyDown:!:33:true|KbdKeyDown::34:false|KbdChar:\xC3\xA9:-1:false");
    EXPECT_NE(ConsoleText().find("KbEvent error: "), std::string::npos);
    EXPECT_NE(ConsoleText().find("handler failed"), std::string::npos);
}

TEST_F(TerminalEvents, MouseAndSystemEvents)
{
    EXPECT_TRUE(KSL::Terminal::DispatchMouseEvent(MouseEvent::Pos, 1, 2, 0));
    EXPECT_EQ(Events(), "MousePos:userdata");
    Run("events = {}");
    Run("terminal.MouseEvent = function(name) table.insert(events, name) if name == 'LButtonDown' then return 'break' "
        "end end");
    using KSL::Terminal::DispatchMouseEvent;
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Move, 1, 2, 0)); // not passed while ReceiveMouseMove is 0
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Wheel, 1, 2, 120));
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Wheel, 1, 2, 0));
    EXPECT_FALSE(DispatchMouseEvent(MouseEvent::LButtonDown, 1, 2, 0));
    Run("SetVar('terminal.ReceiveMouseMove', 1)");
    EXPECT_TRUE(DispatchMouseEvent(MouseEvent::Move, 1, 2, 0));
    Run("SetVar('terminal.ReceiveMouseMove', 0)");
    EXPECT_TRUE(KSL::Terminal::DispatchSysEvent(1));
    EXPECT_EQ(Events(), "MouseWheelForward|MouseWheelBack|LButtonDown|MouseMove|SystemActivate");
}

TEST_F(TerminalEvents, MissingHandlersPassEventsOn)
{
    Run("terminal.SysEvent = nil");
    EXPECT_TRUE(KSL::Terminal::DispatchSysEvent(0));
    EXPECT_NE(ConsoleText().find("SysEvent error: "), std::string::npos);
}

TEST_F(TerminalEvents, BindingsReportWrongArguments)
{
    EXPECT_EQ(Eval("terminal.IsKeyPressed({})"), "false");
    EXPECT_EQ(Eval("terminal.IsKeyPressed(1, 2)"), "false");
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 2"), std::string::npos);
    EXPECT_EQ(Eval("select('#', terminal.IsLRMMouseButtonPressed())"), "3");
}

TEST_F(ScriptStateTest, ControllerTableWithoutControllers)
{
    KGE::LuaOpenXInput(L);
    EXPECT_EQ(Eval("XInput.IsEnabled()"), "false");
    EXPECT_EQ(Eval("XInput.MaxControllers()"), "0");
    EXPECT_EQ(Eval("XInput.IsControllerConnected(0)"), "false");
    EXPECT_EQ(Eval("select('#', XInput.__GetState(0))"), "0");
}

} // namespace
