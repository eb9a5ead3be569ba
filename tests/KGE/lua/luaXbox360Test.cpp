/*
 * Calls the Xbox 360 script functions from Lua and compares their answers, and the console text,
 * with tables of expected values. The Lua helper Answers, defined in SetUp, turns the results of a
 * call into one string, so that their number and values are checked together. Valid calls must
 * leave the console empty, while wrong arguments must leave a report there and give no results.
 */
#include "KGE/lua/desktop/luaXbox360.h"
#include "ScriptStateFixture.h"

namespace {

class ConsoleServices : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterXbox360(L);
        CaptureConsole();
        // The count comes from select('#'), so nil results are counted too, and tostring makes
        // each value fit for table.concat. Two true results give "2:true,true", and none give
        // "0:".
        Run("function Answers(...) local t = {n = select('#', ...), ...} for i = 1, t.n do t[i] = tostring(t[i]) end "
            "return t.n .. ':' .. table.concat(t, ',') end");
    }
};

TEST_F(ConsoleServices, AnswerThatEverythingIsPresentAndDone)
{
    struct Case {
        const char* call;
        const char* answers;
    };
    // Extra parentheses or type() around a call reduce it to one value, which is why the
    // achievements case counts 3 and checks the call's own two results through select.
    const Case cases[] = {
        {"Xbox360ShowSignInUI()", "0:"},
        {"Xbox360GetSignInStatus()", "1:true"},
        {"Xbox360IsUIOpen()", "1:false"},
        {"type(Xbox360GetSaveGameFiles())", "1:table"},
        {"Xbox360UnlockAchievement(3)", "1:true"},
        {"Xbox360IsAchievementUnlockFinished(3)", "2:true,true"},
        {"(Xbox360GetAchievements()), type(select(2, Xbox360GetAchievements())), select('#', Xbox360GetAchievements())",
         "3:true,table,2"},
        {"Xbox360MountContent('dlc', true)", "1:0"},
        {"Xbox360DeleteContent('dlc')", "1:true"},
        {"Xbox360HasLive(), Xbox360HasStorage(), Xbox360AllowUserContent(), Xbox360IsOwnContent()",
         "4:true,true,true,true"},
        {"Xbox360IsGameStarted()", "0:"},
        {"Xbox360GetGameClipDownloadProgress()", "2:100,0"},
        {"Xbox360GetGameClipUploadProgress()", "2:100,0"},
        {"Xbox360IsGameClipDownloaded()", "1:false"},
        {"Xbox360IsTitleStorageDownloaded()", "0:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval((std::string("Answers(") + c.call + ")").c_str()), c.answers) << c.call;
    // Tables compare by identity here, so each call must hand out a new one.
    EXPECT_EQ(Eval("select(2, Xbox360GetAchievements()) ~= select(2, Xbox360GetAchievements())"), "true");
    EXPECT_EQ(Eval("next(select(2, Xbox360GetAchievements()))"), "nil");
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ConsoleServices, ArgumentErrorsAreReportedAndAnswerNothing)
{
    struct Case {
        const char* call;
        const char* report;
    };
    const Case cases[] = {
        {"Xbox360DeleteContent('a', 'b')", "Invalid number of arguments - 1 expected, got 2"},
        {"Xbox360DeleteContent({})", "arg 1 - 'string' expected, got 'table'"},
        {"Xbox360MountContent('a', 5)", "arg 2 - 'boolean' expected, got 'number'"},
        {"Xbox360UnlockAchievement()", "Invalid number of arguments - 1 expected, got 0"},
        {"Xbox360IsAchievementUnlockFinished('x')", "arg 1 - 'number' expected, got 'string'"},
    };
    for (const Case& c : cases) {
        // Emptied before each case, so that a report from an earlier call cannot satisfy this one.
        Run("consoleLines = {}");
        EXPECT_EQ(Eval((std::string("Answers(") + c.call + ")").c_str()), "0:") << c.call;
        EXPECT_NE(ConsoleText().find(c.report), std::string::npos) << c.call << ": " << ConsoleText();
    }
}

} // namespace
