/*
 * Checks the named settings that scripts read and change with SetVar, GetVar, Touch and EnumVars.
 * The settings are objects of this program, so a value set through the script can also be read
 * directly from C++, and the other way round. They outlive the Lua state of a single test, so
 * several tests first set a known value. Refused values leave the setting alone and put a message
 * on the console, which the fixture captures.
 */
#include <string>

#include "KGE/lua/luaVars.h"
#include "ScriptStateFixture.h"

namespace {

// Shared by the two settings that name CountCallback, and set back to zero before each test.
int g_callbacks = 0;
void CountCallback(KGE::LuaVar*)
{
    ++g_callbacks;
}

KGE::LuaInt g_testInt("test.Int", CountCallback, 5);
KGE::LuaBool g_testBool("test.Bool", nullptr, true);
KGE::LuaFloat g_testFloat("test.Float", nullptr, 0.5f);
KGE::LuaStr g_testStr("test.Str", nullptr, "text");
KGE::LuaEngineBool g_testEngineBool("test.EngineBool", CountCallback, false);
// Within refuses a value outside its range and keeps the old one; Clamped, on the next line,
// accepts it and stores the nearer end.
KGE::LuaInt g_testSize("test.Size", nullptr, 256, KGE::Within(16, 4096));
KGE::LuaInt g_testPercent("test.Percent", nullptr, 30, KGE::Clamped(1, 100));
KGE::LuaFloat g_testDistance("test.Distance", nullptr, 10.0f, KGE::Within(0.0f, 5000.0f));

class ConfigurationVariables : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        CaptureConsole();
        g_callbacks = 0;
    }
};

TEST_F(ConfigurationVariables, SetVarConvertsByKind)
{
    // Conversion follows the kind of the setting, not Lua's own rules: 0 makes a flag false
    // although Lua treats it as true, while the text 'no' makes it true. Floats read back as text
    // with five decimals.
    struct Case {
        const char* set;
        const char* get;
    } cases[] = {
        {"SetVar('test.Int', '12')", "12"},     {"SetVar('test.Int', '0x10')", "16"},
        {"SetVar('test.Int', true)", "1"},      {"SetVar('test.Bool', 0)", "false"},
        {"SetVar('test.Bool', 'no')", "true"},  {"SetVar('test.Bool', nil)", "false"},
        {"SetVar('test.Float', 3)", "3.00000"}, {"SetVar('test.Str', 'other')", "other"},
    };
    for (const Case& c : cases) {
        Run(c.set);
        // "SetVar('" is 8 characters long, so the name starts at offset 8 and runs to the next
        // quote. For test.Int that quote is at 16, giving 16 - 8 = 8 characters.
        std::string name = std::string(c.set).substr(8, std::string(c.set).find('\'', 8) - 8);
        EXPECT_EQ(Eval(("GetVar('" + name + "')").c_str()), c.get) << c.set;
    }
    EXPECT_EQ(Eval("select(2, GetVar('test.Float'))"), "float");
    EXPECT_EQ(g_testStr.GetValue(), "other");
}

TEST_F(ConfigurationVariables, RefusedValuesAndWrongCallsAreReported)
{
    // A known value goes in first, so the check for 7 shows that the refused text changed nothing.
    Run("SetVar('test.Int', 7) result = SetVar('test.Int', 'abc')");
    EXPECT_EQ(Eval("result"), "nil");
    EXPECT_EQ(g_testInt.GetValue(), 7);
    // None of these wrong calls stops the script; the later ones still run and leave their own
    // messages.
    Run("GetVar('test.Int', 2) Touch('test.Int', 2) SetVar('nothing', 1) GetVar('nothing')");
    std::string console = ConsoleText();
    for (const char* text :
         {"SetVar(VarID, Value): Invalid Value for VarID test.Int", "Invalid number of arguments - 1 expected, got 2",
          "Touch(VarID): Invalid number of arguments (1 expected)", "SetVar(VarID, Value): Invalid VarID",
          "GetVar(VarID): Invalid VarID"})
        EXPECT_NE(console.find(text), std::string::npos) << text << " in " << console;
}

// Out of range, hostile text, NaN and the infinities: each answers the error naming the setting
// and its range, and the setting reads back what it held; a clamping setting answers true and
// reads back the end it holds.
TEST_F(ConfigurationVariables, ValuesOutsideARangeOrAKindAreRefusedAndTheSettingReadsBackWhatItHolds)
{
    // Order matters, because a refused row reads back what the setting already held: the refusals
    // for test.Size come before the rows that change it. '0x100000010' is 2^32 + 16; cut to 32
    // bits it would become 16 and pass the range check, so it has to be refused while parsing.
    // '0xFFFFFFFF' fits in 32 bits and is taken as the bit pattern of -1. '1e40' is beyond the
    // largest float, about 3.4e38, while '1e30' is accepted and reads back as the nearest float.
    struct Case {
        const char* name;
        const char* value;
        const char* answer;
        const char* readBack;
    } cases[] = {
        {"test.Size", "-2147483647 - 1", "nil", "256"},
        {"test.Size", "2147483647", "nil", "256"},
        {"test.Size", "15", "nil", "256"},
        {"test.Size", "'4097'", "nil", "256"},
        {"test.Size", "'12abc'", "nil", "256"},
        {"test.Size", "'99999999999'", "nil", "256"},
        {"test.Size", "'0x100000010'", "nil", "256"},
        {"test.Size", "'-0x10'", "nil", "256"},
        {"test.Size", "'1e3'", "nil", "256"},
        {"test.Size", "''", "nil", "256"},
        {"test.Size", "' 1024 '", "true", "1024"},
        {"test.Size", "'0x20'", "true", "32"},
        {"test.Int", "'0xFFFFFFFF'", "true", "-1"},
        {"test.Int", "'-2147483648'", "true", "-2147483648"},
        {"test.Percent", "-2147483647 - 1", "true", "1"},
        {"test.Percent", "'2147483647'", "true", "100"},
        {"test.Distance", "'nan'", "nil", "10.00000"},
        {"test.Distance", "'inf'", "nil", "10.00000"},
        {"test.Distance", "'-inf'", "nil", "10.00000"},
        {"test.Distance", "'1e40'", "nil", "10.00000"},
        {"test.Distance", "'5000.5'", "nil", "10.00000"},
        {"test.Distance", "'2.5m'", "nil", "10.00000"},
        {"test.Distance", "-1", "nil", "10.00000"},
        {"test.Distance", "'4999.5'", "true", "4999.50000"},
        {"test.Float", "'1e30'", "true", "1000000015047466219876688855040.00000"},
    };
    for (const Case& c : cases) {
        // The value is inserted as Lua source, so entries with inner quotes arrive as strings and
        // the others as numbers.
        Run((std::string("result = SetVar('") + c.name + "', " + c.value + ")").c_str());
        EXPECT_EQ(Eval("result"), c.answer) << c.name << " = " << c.value;
        EXPECT_EQ(Eval((std::string("GetVar('") + c.name + "')").c_str()), c.readBack) << c.name << " = " << c.value;
    }
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("Invalid Value for VarID test.Size (a whole number from 16 to 4096)"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Invalid Value for VarID test.Distance (a finite number from 0 to 5000)"), std::string::npos)
        << console;
}

TEST_F(ConfigurationVariables, EngineOnlyFlagsAreReadButNeverSetByScripts)
{
    EXPECT_EQ(Eval("select(2, GetVar('test.EngineBool'))"), "bool");
    Run("result = SetVar('test.EngineBool', true)");
    EXPECT_EQ(Eval("result"), "nil");
    EXPECT_NE(ConsoleText().find("SetVar(VarID, Value): VarID test.EngineBool is read only"), std::string::npos);
    EXPECT_FALSE(g_testEngineBool.GetValue());
    // A refused write must not notify the engine either; the callback runs only once C++ sets the
    // flag below.
    EXPECT_EQ(g_callbacks, 0);
    g_testEngineBool.SetValue(true);
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(Eval("tostring(GetVar('test.EngineBool'))"), "true");
    // The flag outlives this test, so it goes back to its starting value.
    g_testEngineBool.SetValue(false);
}

TEST_F(ConfigurationVariables, CallbacksRunOnChangeAndTouch)
{
    Run("SetVar('test.Int', 40)");
    EXPECT_EQ(g_callbacks, 1);
    // Setting the value already held is no change and runs no callback, whereas Touch runs it
    // without any change.
    Run("SetVar('test.Int', 40)");
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(Eval("Touch('test.Int')"), "true");
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_TRUE(g_testInt.IsTouched());
}

TEST_F(ConfigurationVariables, EnumVarsDropsThePrefix)
{
    // The float is set first because other tests leave different values in it.
    Run("SetVar('test.Float', '0.5') vars = EnumVars('test.') all = EnumVars('')");
    // The expression gives the float's text only if the Str key exists, so one comparison checks
    // both shortened names. An empty prefix cuts nothing, so the full names remain as keys.
    EXPECT_EQ(Eval("vars.Str ~= nil and vars.Float"), "0.50000");
    EXPECT_EQ(Eval("vars['test.Str']"), "nil");
    EXPECT_EQ(Eval("all['test.Bool'] ~= nil"), "true");
}

} // namespace
