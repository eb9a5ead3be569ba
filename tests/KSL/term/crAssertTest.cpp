/*
 * Checks the dialogs for script errors and failed script asserts without showing a window. A hook
 * takes the place of the user: it stores each request in g_shown and returns g_answer, so a test
 * sets the answer, raises a report and then looks at the return value and the stored text. The
 * switches behind these dialogs are global, which is why SetUp resets them before each test.
 */
#include "KSL/term/crAssert.h"
#include "platform/dialog/dlgMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace D = KSL::Debug;

namespace {

struct Shown {
    std::string title, message;
};
std::vector<Shown> g_shown;
int g_answer = D::kAssertIgnore;

// Installed as a plain function, so it can reach the test only through the two globals above.
int Answer(const plat::MessageBoxRequest& request)
{
    g_shown.push_back({request.title, request.message});
    return g_answer;
}

class AssertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_answer = D::kAssertIgnore;
        // An ignore-all answer given in one test would otherwise silence the reports of the next.
        D::ResetAssertSwitches();
        D::g_LuaErrorMessage = true;
        plat::SetHeadless(true);
        plat::SetAnswerHook(Answer);
    }
    void TearDown() override { plat::SetAnswerHook(nullptr); }
};

} // namespace

TEST_F(AssertTest, HeadlessDialogAnswersIgnoreWithoutBlocking)
{
    // Without the hook, the headless mode itself has to supply the answer.
    plat::SetAnswerHook(nullptr);
    EXPECT_EQ(D::ShowAssertDialog("boom", "Lua error"), D::kAssertIgnore);
    EXPECT_FALSE(D::LuaError("boom"));
}

TEST_F(AssertTest, AnswersOfTheScriptErrorDialog)
{
    g_answer = D::kAssertDebug;
    // LuaError returns true for the debug answer and false for ignore.
    EXPECT_TRUE(D::LuaError("bad call"));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Lua error");
    EXPECT_EQ(g_shown[0].message, "bad call");

    g_answer = D::kAssertIgnore;
    EXPECT_FALSE(D::LuaError("again"));
    EXPECT_EQ(g_shown.size(), 2u);
}

TEST_F(AssertTest, NoDialogWhileLuaErrorMessageIsOff)
{
    D::g_LuaErrorMessage = false;
    g_answer = D::kAssertDebug;
    EXPECT_FALSE(D::LuaError("x"));
    EXPECT_FALSE(D::LuaAssert("@a.lua", 1, "x"));
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(AssertTest, IgnoreAllSilencesOnlyItsOwnKindOfReport)
{
    g_answer = D::kAssertIgnoreAll;
    EXPECT_FALSE(D::LuaError("first"));
    g_answer = D::kAssertDebug;
    EXPECT_FALSE(D::LuaError("second"));
    EXPECT_EQ(g_shown.size(), 1u);
    // Ignore-all was answered to an error report, so the second error is dropped unseen, while an
    // assert still opens its own dialog.
    EXPECT_TRUE(D::LuaAssert("@x.lua", 2, "still asks"));
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1].title, "Lua assert failed");
}

TEST_F(AssertTest, AssertTextUsesTheShortSourceName)
{
    struct Case {
        const char* chunk;
        const char* text;
    } cases[] = {
        {"@data/scripts/x.lua", "data/scripts/x.lua(7): boom"},
        {"Data\\Scripts\\AI\\unit.lua", "AI\\unit.lua(7): boom"},
        {"", "(7): boom"},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        D::LuaAssert(c.chunk, 7, "boom");
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].message, c.text);
    }
}

TEST_F(AssertTest, LongMessagesAreCutToTheDialogArea)
{
    D::LuaError(std::string(2000, 'x').c_str());
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].message.size(), 447u);
}

TEST_F(AssertTest, AbortEndsTheProgramWithAFailureCode)
{
    g_answer = D::kAssertAbort;
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test
    // program; the empty pattern accepts any error output.
    EXPECT_EXIT(D::LuaError("fatal"), ::testing::ExitedWithCode(3), "");
}
