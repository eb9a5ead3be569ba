/*
 * Checks the text stage that runs before the effect parser, and the integer expressions its #if
 * lines use. FxPreprocess expands includes, macros and conditionals into lines that each remember
 * their file and line number, which is what lets later errors point at the right place. The inputs
 * that recurse or double test that limits end the work with an error. Includes come from the
 * in-memory map, whose counters show that opened files are closed on failure too.
 */
#include "MapInclude.h"

#include "platform/fx/fxExpression.h"
#include "platform/fx/fxPreprocessor.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Joins the output lines with a "|" after each and drops those that are empty or only spaces, so
// the tests need not list the blank lines left by directives.
std::string Joined(const FxPreprocessed& p)
{
    std::string s;
    for (const FxSourceLine& l : p.lines)
        if (l.text.find_first_not_of(' ') != std::string::npos)
            s += l.text + "|";
    return s;
}

} // namespace

TEST(FxPreprocessor, IncludesKeepTheirFilesAndLines)
{
    MapInclude inc;
    inc.files["common.fh"] = "#define SCALE 2\nfloat common;\n#include \"deep.fh\"\n";
    inc.files["deep.fh"] = "\nfloat deep;\n";
    FxPreprocessed out;
    std::string messages;
    ASSERT_TRUE(FxPreprocess("#include \"common.fh\"\nfloat x = SCALE;\n", nullptr, &inc, &out, &messages)) << messages;
    EXPECT_EQ(Joined(out), "float common;|float deep;|float x = 2;|");
    // The main source comes first under the name "memory", followed by the two includes; each
    // line's file field is an index into this list.
    ASSERT_EQ(out.files.size(), 3u);
    EXPECT_EQ(out.files[0], "memory");
    for (const FxSourceLine& l : out.lines)
        if (l.text == "float deep;") {
            EXPECT_EQ(out.files[l.file], "deep.fh");
            EXPECT_EQ(l.line, 2u);
        }
    EXPECT_EQ(inc.opened, 2);
    EXPECT_EQ(inc.closed, 2);
}

TEST(FxPreprocessor, MacrosFromOutsideAndFunctionLikeMacros)
{
    // A macro given without a value expands to 1, as GPU_DX9 does in "int k = 1".
    const FxMacro macros[] = {{"GPU_DX9", nullptr}, {"MAX_INST", "32"}, {nullptr, nullptr}};
    FxPreprocessed out;
    std::string messages;
    const char* src = "#define MUL(a, b) ((a) * (b))\n"
                      "#define BONES MUL(MAX_INST, 3)\n"
                      "float4 Skeleton[BONES]; // BONES in a comment\n"
                      "/* a block\n comment */ int k = GPU_DX9;\n"
                      "#define LONG 1 + \\\n 2\n"
                      "int m = LONG;\n";
    ASSERT_TRUE(FxPreprocess(src, macros, nullptr, &out, &messages)) << messages;
    // BONES expands to a call of MUL, which is expanded in turn with MAX_INST replaced by 32. The
    // name inside the comment is gone.
    EXPECT_EQ(Joined(out), "float4 Skeleton[((32) * (3))]; |           int k = 1;|int m = 1 +  2;|");
    for (const FxSourceLine& l : out.lines)
        if (l.text.rfind("int m", 0) == 0) {
            EXPECT_EQ(l.line, 8u) << "continued lines still count";
        }
}

TEST(FxPreprocessor, ConditionalsChooseOneBranch)
{
    const FxMacro macros[] = {{"LEVEL", "2"}, {nullptr, nullptr}};
    FxPreprocessed out;
    std::string messages;
    // LEVEL is 2, so the first test fails and the #elif is taken. The "#if 1/0" sits in a skipped
    // branch: it must be counted for nesting but not evaluated, or its division by zero would be
    // an error. The last block uses defined without parentheses.
    const char* src = "#if LEVEL > 2\n a\n#elif LEVEL == 2 && defined(LEVEL)\n b\n#else\n c\n#endif\n"
                      "#ifdef MISSING\n d\n#if 1/0\n#endif\n#else\n e\n#endif\n"
                      "#ifndef MISSING\n f\n#endif\n"
                      "#if !defined MISSING && (1 << 3) == 8\n g\n#endif\n";
    ASSERT_TRUE(FxPreprocess(src, macros, nullptr, &out, &messages)) << messages;
    EXPECT_EQ(Joined(out), " b| e| f| g|");
}

TEST(FxPreprocessor, ErrorsNameFileAndLine)
{
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"\n\n#include \"nothere.fh\"\n", "memory(3): error: cannot open include file 'nothere.fh'\n"},
        {"#if 1\nfloat x;\n", "memory(1): error: #if without #endif\n"},
        {"#endif\n", "memory(1): error: #endif without #if\n"},
        {"\n#error no shadows here\n", "memory(2): error: #error no shadows here\n"},
        {"#if (1\n#endif\n", "memory(1): error: missing ')' in #if\n"},
        {"#frobnicate\n", "memory(1): error: unknown directive #frobnicate\n"},
    };
    for (const Case& c : cases) {
        FxPreprocessed out;
        std::string messages;
        EXPECT_FALSE(FxPreprocess(c.source, nullptr, nullptr, &out, &messages)) << c.source;
        EXPECT_EQ(messages, c.message);
    }
    MapInclude inc;
    inc.files["self.fh"] = "\n#include \"self.fh\"\n";
    FxPreprocessed out;
    std::string messages;
    EXPECT_FALSE(FxPreprocess("#include \"self.fh\"\n", nullptr, &inc, &out, &messages));
    EXPECT_NE(messages.find("self.fh(2): error: includes nested too deeply"), std::string::npos) << messages;
    // Every level opened before the limit was hit must be closed while the error unwinds.
    EXPECT_EQ(inc.opened, inc.closed);
}

TEST(FxPreprocessor, MacrosThatDoubleAtEveryLevelStopWithAnError)
{
    std::string source = "#define M0 x x\n";
    // M0 gives two words and each level doubles that, so M40 would give 2 to the 41st, far more
    // than memory holds.
    for (int i = 1; i <= 40; ++i)
        source += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    source += "M40\n";
    FxPreprocessed out;
    std::string messages;
    EXPECT_FALSE(FxPreprocess(source, nullptr, nullptr, &out, &messages));
    EXPECT_EQ(messages, "memory(42): error: macro expansion too large\n");
}

TEST(FxExpression, ArithmeticAndPrecedence)
{
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {{"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"7 % 4 == 3", 1},    {"1 < 2 && 2 <= 2", 1}, {"0x10 | 1", 17},
                 {"-3 + ~0", -4},  {"1 ? 5 : 6", 5},   {"UNDEFINED + 1", 1}, {"2 >= 3 || !0", 1}};
    for (const Case& c : cases) {
        int64_t v = 0;
        std::string error;
        ASSERT_TRUE(FxEvaluate(c.text, &v, &error)) << c.text << ": " << error;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int64_t v;
    std::string error;
    EXPECT_FALSE(FxEvaluate("4 / 0", &v, &error));
    EXPECT_FALSE(FxEvaluate("1 +", &v, &error));
}

TEST(FxExpression, DeepNestingIsAnErrorNotACrash)
{
    int64_t v;
    std::string error;
    EXPECT_TRUE(FxEvaluate(std::string(100, '(') + "1" + std::string(100, ')'), &v, &error)) << error;
    // Each parenthesis goes one level deeper, so the evaluator has to stop at a limit before the
    // stack runs out, yet still accept 100 levels.
    EXPECT_FALSE(FxEvaluate(std::string(200000, '(') + "1" + std::string(200000, ')'), &v, &error));
    EXPECT_NE(error.find("nested"), std::string::npos);
    // Unary operators nest as well, so a long run of them must meet a limit even without
    // parentheses.
    EXPECT_FALSE(FxEvaluate(std::string(200000, '!') + "0", &v, &error));
}
