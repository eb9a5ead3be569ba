/*
 * Checks how translated texts get their numbered placeholders filled and how malformed ones answer
 * with a visible error text. The fixture defines a small TranslateText function in the script
 * state, and the KSL calls look texts up through it. A text absent from its table comes back
 * unchanged.
 */
#include "KGE/lua/text/luaTranslation.h"
#include "ScriptStateFixture.h"

namespace {

class Translation : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KSL::ResetTranslationTable();
        // The raw string hands the \127 escape on untouched, so it is Lua that turns it into the
        // single byte 0x7f.
        Run(R"(
            local texts = {
              ["[[GREET][Hello %s1 and %d2][c]]"] = "Hello %s1 and %d2, 100%%",
              ["[[FAR][x][c]]"] = "a%s3b",
              ["[[BAD][%s1][c]]"] = "bad %x1",
              ["[[ZERO][x][c]]"] = "zero %s0",
              ["[[MARK][%r1][c]]"] = "mark\127%r1",
              ["[[TUPLE][x][c]]"] = "%r1-%r2-%r10",
              ["[[HUGE][x][c]]"] = "<%r4294967297|%s99999999999999999999|%r4294967295>",
              ["Name"] = "Nom",
            }
            function TranslateText(text) return texts[text] or text end)");
    }
};

TEST_F(Translation, PlaceholdersAreFilled)
{
    EXPECT_EQ(KSL::TranslateFormat("[[GREET][Hello %s1 and %d2][c]]", "Name", 7), "Hello Nom and 7, 100%");
    // FAR asks for a third argument that was not given, so its placeholder yields nothing.
    EXPECT_EQ(KSL::TranslateFormat("[[FAR][x][c]]"), "ab");
    EXPECT_EQ(KSL::TranslateFormat("[[MARK][%r1][c]]", "v"), "markv");
}

TEST_F(Translation, MalformedTextsStandOut)
{
    EXPECT_EQ(KSL::TranslateFormat("[[A][B]]"), "[[NOT_IN_BRACKETS][[[A][B]]][]]");
    // The reported position is the percent sign's zero-based offset plus two: 4 + 2 = 6 here, 5 +
    // 2 = 7 for ZERO.
    EXPECT_EQ(KSL::TranslateFormat("[[BAD][%s1][c]]", "v"), "Wrong formatting of text 'bad %x1' at pos 6!!!");
    EXPECT_EQ(KSL::TranslateFormat("[[ZERO][x][c]]"), "Wrong formatting of text 'zero %s0' at pos 7!!!");
    EXPECT_TRUE(KSL::IsBracketedText(""));
    EXPECT_FALSE(KSL::IsBracketedText("[[A][B]]"));
}

TEST_F(Translation, TuplesCarryTheirArguments)
{
    EXPECT_EQ(KSL::TranslateTuple("[[TUPLE][x][c]]@@@1@@@2@@@3@@@4@@@5@@@6@@@7@@@8@@@9@@@10@@@11"), "1-2-10");
    // Numbers past 32 bits are out of range like any other too large one, not wrapped round to 1.
    EXPECT_EQ(KSL::TranslateTuple("[[HUGE][x][c]]@@@one"), "<||>");
    EXPECT_EQ(KSL::TranslateTuple("Name"), "Nom");
    EXPECT_EQ(KSL::TranslateTuple(""), "");
}

TEST_F(Translation, TextReachesTheScriptAsAValue)
{
    // Pasted into script source inside a level-two long string, this would end the string and call
    // os_hook. Coming back intact shows it was passed as data.
    const char* hostile = "]==] .. os_hook() .. [==[";
    EXPECT_EQ(KSL::TranslateCStr(hostile), hostile);
    Run("TranslateText = nil");
    EXPECT_EQ(KSL::TranslateCStr("Name"), "");
}

TEST(TranslationPlaceholders, IndexSkipsMarkBytes)
{
    uint32_t number = 0;
    // The literal is split because a hex escape would swallow the digits after it. Two marks and
    // two digits are consumed, giving 4 bytes and the number 12.
    EXPECT_EQ(KSL::ParsePlaceholderIndex("\x7f"
                                         "1\x7f"
                                         "2x",
                                         number),
              4);
    EXPECT_EQ(number, 12u);
    EXPECT_EQ(KSL::ParsePlaceholderIndex("x", number), 0);
    EXPECT_EQ(KSL::ParsePlaceholderIndex("4294967297", number), 10);
    EXPECT_EQ(number, UINT32_MAX);
}

} // namespace
